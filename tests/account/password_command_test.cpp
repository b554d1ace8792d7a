// The password command: its first output line, and a clear error when it
// fails, prints nothing or is ended by a signal.
#include <gtest/gtest.h>

#include "account/PasswordCommand.h"

namespace glp {
namespace {

TEST(PasswordCommand, TakesTheFirstLineWithoutItsEnd) {
    EXPECT_EQ(RunPasswordCommand("printf 'secret one\\r\\nsecond line\\n'").Reveal(), "secret one");
    EXPECT_EQ(RunPasswordCommand("printf 'no line end'").Reveal(), "no line end");
}

TEST(PasswordCommand, FailingOrSilentCommandIsAClearErrorWithoutItsOutput) {
    struct Row {
        const char* command;
        const char* expected;
    };
    const Row rows[] = {
        {"echo leaked; exit 3", "failed (exit status 3)"},
        {"true", "printed no password"},
        {"echo", "printed no password"},
        {"kill -TERM $$", "ended by signal 15"},
        {"/nonexistent/program", "failed (exit status 127)"},
        {"echo first; head -c 200000 /dev/zero", "printed more than 65536 bytes"},
    };
    for (const Row& row : rows) {
        try {
            RunPasswordCommand(row.command);
            ADD_FAILURE() << row.command << " raised nothing";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(row.expected), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(row.command), std::string::npos) << e.Message();
            EXPECT_EQ(e.Message().find("leaked\n"), std::string::npos) << e.Message();
        }
    }
}

}  // namespace
}  // namespace glp
