#include "account/PasswordCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace glp {
namespace {

[[noreturn]] void Fail(const std::string& command, const std::string& what) {
    throw Exception("the password command '" + command + "' " + what);
}

// Reads the child's output until its end; false when it goes past the limit.
bool ReadOutput(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true;
        if (output.size() + static_cast<size_t>(got) > kMaxPasswordCommandOutput) return false;
        output.append(buffer, static_cast<size_t>(got));
    }
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::string RunPasswordCommand(const std::string& command) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        Fail(command, std::string("cannot run: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        Fail(command, std::string("cannot run: ") + std::strerror(spawned));
    }
    std::string output;
    const bool whole = ReadOutput(pipeFds[0], output);
    // A command still writing past the limit ends on the closed pipe.
    close(pipeFds[0]);
    const int status = WaitFor(pid);
    if (!whole) {
        std::fill(output.begin(), output.end(), '\0');
        Fail(command, "printed more than " + std::to_string(kMaxPasswordCommandOutput) + " bytes");
    }
    const size_t lineEnd = output.find('\n');
    std::string line = output.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::fill(output.begin(), output.end(), '\0');
    if (WIFSIGNALED(status)) {
        Fail(command, "was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        Fail(command, "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
    if (line.empty()) Fail(command, "printed no password");
    return line;
}

}  // namespace glp
