/*
 * Runs a command through /bin/sh with a time limit and collects its standard output and error,
 * mixed in one pipe, up to a maximum size. RunShellCommand merges the environment, spawns the
 * shell in its own process group, then alternates between asking waitpid for the end and letting
 * TOutputCollector empty the pipe. The outcome is gathered in one TShellCommandRun, which
 * ShellCommandEndText turns into words.
 */
#include "base/ShellCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace glp {
namespace {

using Clock = std::chrono::steady_clock;

// Our environment with the additions in place of the entries of the same name.
std::vector<std::string> MergedEnvironment(const TEnvironment& additions) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // An entry without '=' is compared whole, since substr takes everything when find returns
        // npos.
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(additions.begin(), additions.end(),
                        [name](const auto& added) { return added.first == name; });
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : additions) {
        // A C string ends at the first NUL: the value is cut there.
        entries.push_back(name + "=" + std::string(value.c_str()));
    }
    return entries;
}

// Appends pipe data to the run's Output up to the maximum. It keeps a reference, so the run must
// outlive it.
class TOutputCollector {
public:
    TOutputCollector(TShellCommandRun& run, size_t maxOutput) : run_(run), max_(maxOutput) {}

    // Reads what is there; false once the pipe is closed or broken.
    bool ReadAvailable(int fd) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return true;
            if (got <= 0) return false;
            // Reading goes on when the room is used up, so the command does not block on a full
            // pipe. With a maximum of 10, 8 bytes held and 5 read, room is 2: two bytes are kept
            // and OutputCut is set.
            const size_t room = max_ - std::min(max_, run_.Output.size());
            run_.Output.append(buffer, std::min(room, static_cast<size_t>(got)));
            if (static_cast<size_t>(got) > room) run_.OutputCut = true;
        }
    }

private:
    TShellCommandRun& run_;
    size_t max_;
};

int MillisecondsUntil(Clock::time_point deadline, int most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, not a negative value, which poll would take as waiting
    // without end.
    return static_cast<int>(std::clamp<int64_t>(left, 0, most));
}

}  // namespace

TShellCommandRun RunShellCommand(const std::string& command, const TEnvironment& environment,
                                 std::chrono::milliseconds limit, size_t maxOutput) {
    TShellCommandRun run;
    const auto deadline = Clock::now() + limit;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.Error = std::strerror(errno);
        return run;
    }
    // Only our end: the command writes to a pipe that blocks as usual.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    std::vector<std::string> entries = MergedEnvironment(environment);
    std::vector<char*> envp;
    // envp points into the strings of entries, which must stay unchanged until posix_spawn has
    // returned.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates lose the close-on-exec flag and stay open in the shell, while the original
    // pipe descriptors close there.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // A group of its own, so a command that runs too long ends with all it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                    const_cast<char* const*>(argv), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While our copy of the write end is open, the read end would never report end of file.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        // posix_spawn returns the error number itself, so errno is not consulted.
        run.Error = std::strerror(spawned);
        return run;
    }

    TOutputCollector output(run, maxOutput);
    bool pipeOpen = true;
    int status = 0;
    for (;;) {
        // Asked before the deadline is checked, so a command that has ended by then counts as
        // ended, not as timed out.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            // What it wrote before it ended; a background child still
            // writing is not waited for.
            if (pipeOpen) output.ReadAvailable(pipeFds[0]);
            run.End = WIFSIGNALED(status) ? TShellCommandRun::TEnd::Signalled
                                          : TShellCommandRun::TEnd::Exited;
            run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            break;
        }
        if (Clock::now() >= deadline) {
            // Group 0 at the spawn made the shell's pid the group's id; the negative pid therefore
            // reaches the processes still in that group. The waitpid after it reaps the shell, so
            // no zombie stays.
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            run.End = TShellCommandRun::TEnd::TimedOut;
            break;
        }
        // Short steps: the command's end is seen by waitpid, not by the pipe,
        // which something it started may keep open.
        const int wait = MillisecondsUntil(deadline, 20);
        // A closed pipe would make poll return at once, so sleeping keeps this loop from spinning
        // while the command still runs.
        if (!pipeOpen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            continue;
        }
        pollfd ready{pipeFds[0], POLLIN, 0};
        if (poll(&ready, 1, wait) > 0) pipeOpen = output.ReadAvailable(pipeFds[0]);
    }
    close(pipeFds[0]);
    return run;
}

std::string ShellCommandEndText(const TShellCommandRun& run, std::chrono::milliseconds limit) {
    switch (run.End) {
        case TShellCommandRun::TEnd::Exited:
            return "exit status " + std::to_string(run.ExitStatus);
        case TShellCommandRun::TEnd::Signalled:
            return "signal " + std::to_string(run.Signal);
        case TShellCommandRun::TEnd::TimedOut:
            // The cast drops fractions: a limit of 1500 ms is shown as 1 s.
            return "no end within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                   " s; it was ended";
        case TShellCommandRun::TEnd::NotStarted:
            break;
    }
    return "not run: " + run.Error;
}

}  // namespace glp
