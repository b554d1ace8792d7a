// A user's hook command: data reaches it through the environment only, its
// end and output are reported, and its time is bounded for all it started.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/ShellCommand.h"

namespace glp {
namespace {

using namespace std::chrono_literals;
using TEnd = TShellCommandRun::TEnd;

TEST(ShellCommand, ValuesReachTheCommandAsDataNeverAsCommandText) {
    const std::string hostile = "$(echo RAN) `echo RAN` \"q\" 'q'; echo RAN\nsecond line";
    const TShellCommandRun run =
        RunShellCommand(R"(printf '%s|%s' "$GLP_TEXT" "$GLP_OTHER")",
                        {{"GLP_TEXT", hostile}, {"GLP_OTHER", std::string("a\0b", 3)}}, 10s, 4096);
    ASSERT_EQ(run.End, TEnd::Exited) << run.Error;
    EXPECT_EQ(run.ExitStatus, 0);
    // A NUL ends a value where the C string does.
    EXPECT_EQ(run.Output, hostile + "|a");
}

TEST(ShellCommand, EndsAndOutputAreReported) {
    struct Row {
        const char* command;
        TEnd end;
        int status;
        const char* output;
    };
    const Row rows[] = {
        {"echo out; echo err >&2; exit 3", TEnd::Exited, 3, "out\nerr\n"},
        {"kill -9 $$", TEnd::Signalled, 0, ""},
        // Standard input is empty, not ours.
        {"cat; echo done", TEnd::Exited, 0, "done\n"},
        // What it leaves running in the background is not waited for.
        {"sleep 3 & echo left", TEnd::Exited, 0, "left\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const auto started = std::chrono::steady_clock::now();
        const TShellCommandRun run = RunShellCommand(row.command, {}, 20s, 4096);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_EQ(run.End, row.end);
        if (row.end == TEnd::Exited) {
            EXPECT_EQ(run.ExitStatus, row.status);
        }
        if (row.end == TEnd::Signalled) {
            EXPECT_EQ(run.Signal, 9);
        }
        EXPECT_EQ(run.Output, row.output);
    }
}

TEST(ShellCommand, TimeUpEndsTheWholeGroupAndOutputIsBounded) {
    const auto started = std::chrono::steady_clock::now();
    TShellCommandRun run = RunShellCommand("sleep 30 & sleep 30", {}, 300ms, 4096);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.End, TEnd::TimedOut);
    EXPECT_EQ(ShellCommandEndText(run, 30s), "no end within 30 s; it was ended");

    run = RunShellCommand("head -c 100000 /dev/zero | tr '\\0' x", {}, 20s, 1000);
    EXPECT_EQ(run.End, TEnd::Exited);
    EXPECT_EQ(run.Output, std::string(1000, 'x'));
    EXPECT_TRUE(run.OutputCut);
}

}  // namespace
}  // namespace glp
