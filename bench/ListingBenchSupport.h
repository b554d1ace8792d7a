// What the listing benchmarks share: a generated mailbox on disk, the demo
// server and the delay relay as child processes, and timed runs of glp.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace glp::bench {

// Messages of the timed listings, and of the peak memory run.
inline constexpr int kListingMessages = 2000;
inline constexpr int kMemoryMessages = 8000;
// Added by the relay in each direction: a round trip of about 20 ms.
inline constexpr int kRelayDelayMs = 10;

// A directory of count messages with a header block of everyday size
// (Received lines, addresses, an encoded subject, MIME fields) and a
// short body; removed with the object.
class GeneratedMailbox {
public:
    explicit GeneratedMailbox(int count) {
        dir_ = std::filesystem::temp_directory_path() /
               ("glp-bench-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        std::filesystem::create_directories(dir_);
        for (int n = 1; n <= count; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d.eml", n);
            std::ofstream(dir_ / name, std::ios::binary) << Message(n);
        }
    }
    ~GeneratedMailbox() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    GeneratedMailbox(const GeneratedMailbox&) = delete;
    GeneratedMailbox& operator=(const GeneratedMailbox&) = delete;
    std::string Path() const { return dir_.string(); }

private:
    static std::string Message(int n) {
        const std::string k = std::to_string(n);
        return "Received: from mx" + k + ".example.net (mx" + k +
               ".example.net [192.0.2.7])\r\n"
               "\tby mail.example.org with ESMTPS id 4Xk" +
               k +
               "\r\n"
               "\tfor <reader@example.org>; Tue, 1 Dec 2026 10:00:00 +0100\r\n"
               "From: \"Sender " +
               k + "\" <sender" + k +
               "@example.net>\r\n"
               "To: Reader <reader@example.org>\r\n"
               "Subject: =?UTF-8?Q?Nachricht_Nummer_" +
               k +
               "_=C3=BCber_alles?=\r\n"
               "Date: Tue, 1 Dec 2026 10:" +
               std::to_string(10 + n % 50) +
               ":00 +0100\r\n"
               "Message-ID: <" +
               k +
               ".bench@example.net>\r\n"
               "MIME-Version: 1.0\r\n"
               "Content-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: 8bit\r\n"
               "\r\n"
               "Hello, this is message " +
               k + ".\r\n";
    }
    std::filesystem::path dir_;
};

// A child process whose first output line is read; killed with the object.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + args[0]);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
        ::close(fds[0]);
    }
    ~Child() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The number after the last ":" or blank of the first line.
    int Port() const {
        const size_t at = firstLine_.find_last_of(": ");
        return at == std::string::npos ? 0 : std::atoi(firstLine_.c_str() + at + 1);
    }

private:
    pid_t pid_ = -1;
    std::string firstLine_;
};

// glp-pop3d serving directory on an ephemeral port, user and password "demo".
inline std::unique_ptr<Child> StartDemoServer(const std::string& directory) {
    return std::make_unique<Child>(
        std::vector<std::string>{GLP_POP3D_PATH, "--port", "0", directory});
}

// The delay relay in front of port.
inline std::unique_ptr<Child> StartRelay(int port) {
    return std::make_unique<Child>(std::vector<std::string>{
        GLP_DELAY_RELAY_PATH, std::to_string(port), std::to_string(kRelayDelayMs)});
}

struct RunFigures {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKb = 0;        // largest resident size of the child
    int exitCode = -1;
};

// Runs args[0] with args and the environment env, its output thrown away;
// the wall time from start to exit, its processor time and peak memory.
inline RunFigures RunProgram(const std::vector<std::string>& args,
                             const std::vector<std::string>& env) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    RunFigures figures;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto toSeconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    figures.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    figures.peakKb = usage.ru_maxrss;
    figures.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

// Runs "glp --host 127.0.0.1 --port port --user demo [--no-pipelining] list"
// (the host given, so no accounts file is read) with its output
// thrown away; the wall time from start to exit and the child's peak memory.
inline RunFigures RunGlpList(int port, bool pipelining) {
    std::vector<std::string> args = {
        GLP_PATH, "--host", "127.0.0.1", "--port", std::to_string(port), "--user", "demo"};
    if (!pipelining) args.push_back("--no-pipelining");
    args.push_back("list");
    return RunProgram(args, {"GLP_PASSWORD=demo", "LC_ALL=C"});
}

}  // namespace glp::bench
