// The password command: its first output line, and a clear error when it
// fails, prints nothing or is ended by a signal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "account/PasswordCommand.h"

namespace glp {
namespace {

// Runs real shell commands through RunPasswordCommand and checks either the revealed first line or
// the message of the Exception raised. The failure tables pair a command with a piece of the
// message it must cause. The last test sets a limit of one second and has a background helper
// write its process number to a file, so that /proc can tell afterwards whether the helper was
// ended.
TEST(PasswordCommand, TakesTheFirstLineWithoutItsEnd) {
    EXPECT_EQ(RunPasswordCommand("printf 'secret one\\r\\nsecond line\\n'").Reveal(), "secret one");
    EXPECT_EQ(RunPasswordCommand("printf 'no line end'").Reveal(), "no line end");
}

TEST(PasswordCommand, FailingOrSilentCommandIsAClearErrorWithoutItsOutput) {
    struct Row {
        const char* command;
        const char* expected;
    };
    // An empty line counts as no password, just like no output. $$ is the shell's own number, so
    // that row ends itself with signal 15. The last row prints a good first line, yet still fails
    // because the output passes 65536 bytes.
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
            // The message quotes the command, which itself contains "leaked". Only the printed
            // output has a line end right after the word.
            EXPECT_EQ(e.Message().find("leaked\n"), std::string::npos) << e.Message();
        }
    }
}

// A command that keeps running: its first line is taken, or the wait ends
// at the timeout; either way nothing of its process group is left running.
TEST(PasswordCommand, ACommandThatKeepsRunningIsEndedWithEverythingItStarted) {
    const std::string folder = ::testing::TempDir();
    const std::string pidFile = folder + "/glp-password-command-" + std::to_string(getpid());
    // The inner sh writes its own number, and exec then turns it into sleep under that same
    // number.
    const std::string startsHelper = "sh -c 'echo $$ > " + pidFile + "; exec sleep 30' & ";
    struct Row {
        const char* name;
        std::string command;
        const char* password;  // nullptr: raises
        const char* expected;
    };
    const Row rows[] = {
        {"first line, then stays", "echo pw; exec sleep 30", "pw", ""},
        {"first line, a helper stays", startsHelper + "echo pw; wait", "pw", ""},
        {"no line before the timeout", startsHelper + "exec sleep 30", nullptr,
         "printed no password within 1 s"},
        {"half a line before the timeout", "printf p; exec sleep 30", nullptr,
         "printed no password within 1 s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A file left by an earlier row would make a row without a helper check the wrong process.
        std::remove(pidFile.c_str());
        try {
            EXPECT_EQ(RunPasswordCommand(row.command, 1).Reveal(),
                      row.password ? row.password : "");
            // Catches a row that should raise but returned an empty password, which the comparison
            // above accepts.
            EXPECT_NE(row.password, nullptr);
        } catch (const Exception& e) {
            EXPECT_EQ(row.password, nullptr) << e.Message();
            EXPECT_NE(e.Message().find(row.expected), std::string::npos) << e.Message();
        }
        std::ifstream written(pidFile);
        pid_t helper = 0;
        if (written >> helper) {
            // Ended (perhaps not yet reaped by its new parent): gone or a zombie.
            std::string state;
            // Waits at most 200 times 10 ms, about 2 s, far less than the helper's 30 s sleep.
            for (int i = 0; i < 200; ++i) {
                std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
                std::string pidText, name;
                if (!(stat >> pidText >> name >> state) || state == "Z") break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(state.empty() || state == "Z") << "helper still " << state;
        }
    }
    std::remove(pidFile.c_str());
}

}  // namespace
}  // namespace glp
