#include "account/PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace glp {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& command, const std::string& what) {
    throw Exception("the password command '" + command + "' " + what);
}

enum class TOutputEnd { Closed, TooLarge, TimeUp };

int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60000));
}

// Reads the child's output until its end, past the limit, or the time is
// up: the deadline until a line end arrives, then at most afterLine more.
TOutputEnd ReadOutput(int fd, std::string& output, Clock::time_point deadline,
                      std::chrono::milliseconds afterLine) {
    bool lineSeen = false;
    char buffer[4096];
    for (;;) {
        if (!lineSeen && output.find('\n') != std::string::npos) {
            lineSeen = true;
            deadline = std::min(deadline, Clock::now() + afterLine);
        }
        pollfd ready{fd, POLLIN, 0};
        const int waited = poll(&ready, 1, MillisecondsUntil(deadline));
        if (waited < 0 && errno == EINTR) continue;
        if (waited == 0) {
            if (Clock::now() < deadline) continue;
            return TOutputEnd::TimeUp;
        }
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return TOutputEnd::Closed;
        if (output.size() + static_cast<size_t>(got) > kMaxPasswordCommandOutput)
            return TOutputEnd::TooLarge;
        output.append(buffer, static_cast<size_t>(got));
    }
}

// Whether pid has ended by the deadline; it is left to be reaped, so its
// number (and its process group's) stays ours until then.
bool EndsBy(pid_t pid, Clock::time_point deadline) {
    constexpr auto kStep = std::chrono::milliseconds(10);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kStep);
    }
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Gives the terminal to the command's process group while it runs, so a
// command that asks for a passphrase on it can read it, and takes it back.
class TTerminalLend {
public:
    explicit TTerminalLend(pid_t group) {
        if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
        lent_ = SetForeground(group);
        // A read of the terminal before it was lent stopped the command.
        if (lent_) kill(-group, SIGCONT);
    }
    ~TTerminalLend() {
        if (lent_) SetForeground(getpgrp());
    }
    TTerminalLend(const TTerminalLend&) = delete;
    TTerminalLend& operator=(const TTerminalLend&) = delete;

private:
    // A group not in the foreground that sets it is stopped by SIGTTOU
    // unless it blocks it.
    static bool SetForeground(pid_t group) {
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &block, &old);
        const bool set = tcsetpgrp(STDIN_FILENO, group) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return set;
    }
    bool lent_ = false;
};

}  // namespace

std::string RunPasswordCommand(const std::string& command, int32_t timeoutSeconds) {
    const auto deadline =
        Clock::now() +
        std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : kPasswordCommandTimeoutSeconds);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        Fail(command, std::string("cannot run: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // A group of its own, so whatever it starts ends with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                    const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        Fail(command, std::string("cannot run: ") + std::strerror(spawned));
    }
    std::string output;
    TOutputEnd end;
    bool ended = false;
    int status = 0;
    {
        const TTerminalLend terminal(pid);
        end = ReadOutput(pipeFds[0], output, deadline,
                         std::chrono::milliseconds(kPasswordCommandAfterLineMs));
        // A command still writing ends on the closed pipe.
        close(pipeFds[0]);
        // Once its output is closed it has a moment to end on its own, so its
        // exit status counts; otherwise the time it had is up.
        const auto endBy =
            end == TOutputEnd::Closed
                ? std::min(deadline,
                           Clock::now() + std::chrono::milliseconds(kPasswordCommandAfterLineMs))
                : Clock::now();
        ended = end != TOutputEnd::TooLarge && EndsBy(pid, endBy);
        // Whatever of its group is left (the command itself when it did not
        // end, or what it started) is ended before the command is reaped.
        kill(-pid, SIGKILL);
        status = Reap(pid);
    }
    const size_t lineEnd = output.find('\n');
    std::string line = output.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::fill(output.begin(), output.end(), '\0');
    if (end == TOutputEnd::TooLarge) {
        std::fill(line.begin(), line.end(), '\0');
        Fail(command, "printed more than " + std::to_string(kMaxPasswordCommandOutput) + " bytes");
    }
    if (!ended) {
        // Ended by us: a whole first line is taken, anything less is not.
        if (lineEnd == std::string::npos || line.empty()) {
            std::fill(line.begin(), line.end(), '\0');
            Fail(command, "printed no password within " +
                              std::to_string(timeoutSeconds > 0 ? timeoutSeconds
                                                                : kPasswordCommandTimeoutSeconds) +
                              " s; it was ended");
        }
        return line;
    }
    if (WIFSIGNALED(status)) {
        std::fill(line.begin(), line.end(), '\0');
        Fail(command, "was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        std::fill(line.begin(), line.end(), '\0');
        Fail(command, "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
    if (line.empty()) Fail(command, "printed no password");
    return line;
}

}  // namespace glp
