// Runs a command the user wrote (a hook such as glp watch --on-new) with
// /bin/sh, bounded in time and in the output kept. What we pass to it goes
// through its environment only, never into its text, so data from a message
// can never become part of a command.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace glp {

struct TShellCommandRun {
    enum class TEnd { Exited, Signalled, TimedOut, NotStarted };
    TEnd End = TEnd::NotStarted;
    int ExitStatus = 0;  // Exited
    int Signal = 0;      // Signalled
    // Standard output and standard error together, at most the bytes asked
    // for; OutputCut when more came (the rest was read and dropped).
    std::string Output;
    bool OutputCut = false;
    // NotStarted: why.
    std::string Error;
};

// Names and values added to (or replacing) the program's environment.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs "/bin/sh -c command" in a process group of its own, standard input
// from /dev/null, standard output and error into one pipe, environment as
// ours plus environment (a NUL in a value cuts it there). Waits until the
// command itself ends, or kills its whole group when limit runs out. What
// it started in the background and left running is not waited for. Never
// raises for the command's own faults; they are in the result.
TShellCommandRun RunShellCommand(const std::string& command, const TEnvironment& environment,
                                 std::chrono::milliseconds limit, size_t maxOutput);

// "exit status 3", "signal 9", "no end within 30 s", "not run: reason".
std::string ShellCommandEndText(const TShellCommandRun& run, std::chrono::milliseconds limit);

}  // namespace glp
