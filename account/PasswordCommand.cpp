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
    bool whole = true;
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output.size() + static_cast<size_t>(got) > kMaxPasswordCommandOutput) {
            whole = false;
            break;
        }
        output.append(buffer, static_cast<size_t>(got));
    }
    WipeBytes(buffer, sizeof buffer);
    return whole;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

Secret RunPasswordCommand(const std::string& command) {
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
    // Reserved whole, so the buffer holding the password never moves.
    std::string output;
    output.reserve(kMaxPasswordCommandOutput);
    const bool whole = ReadOutput(pipeFds[0], output);
    // A command still writing past the limit ends on the closed pipe.
    close(pipeFds[0]);
    const int status = WaitFor(pid);
    if (!whole) {
        WipeSecret(output);
        Fail(command, "printed more than " + std::to_string(kMaxPasswordCommandOutput) + " bytes");
    }
    std::string_view firstLine(output);
    firstLine = firstLine.substr(0, firstLine.find('\n'));
    if (firstLine.ends_with('\r')) firstLine.remove_suffix(1);
    Secret line(firstLine);
    WipeSecret(output);
    if (WIFSIGNALED(status)) {
        Fail(command, "was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (WEXITSTATUS(status) != 0) {
        Fail(command, "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
    }
    if (line.Empty()) Fail(command, "printed no password");
    return line;
}

}  // namespace glp
