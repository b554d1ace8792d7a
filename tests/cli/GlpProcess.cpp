/*
 * Starts the glp and glp-pop3d binaries as child processes and hands exit code and output back to
 * the tests. Output of glp goes to files instead of pipes, so a child that writes much cannot
 * block and its error text can be read while it runs. RunGlp covers a whole run in one call;
 * GlpChild keeps the pid, so a test can wait for some error text and then stop the child.
 * DemoServer learns its ports from the server's first output lines inside the constructor, so they
 * are ready as soon as it returns.
 */
#include "tests/cli/GlpProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace glp::testing {
namespace {

// A glp that has not ended after this long is killed, so a hanging client
// fails its test instead of blocking it; no result depends on this value.
constexpr std::chrono::seconds kRunGuard{30};
constexpr std::chrono::milliseconds kExitPoll{5};

// Blocks until pid ends and reaps it. Death by a signal is given the way a shell does, as 128 plus
// the signal: SIGTERM (15) becomes 143.
int WaitForExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// With WNOHANG, waitpid returns 0 as long as the child runs. Past the deadline the child is killed
// and still reaped, which gives 128 + 9 = 137.
int WaitForExitGuarded(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kRunGuard;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            return WaitForExit(pid);
        }
        std::this_thread::sleep_for(kExitPoll);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// For a forked child only: it replaces the process. argv points into path and args, so both must
// live until execv, which does not change the strings.
[[noreturn]] void Exec(const char* path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path, argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test program; 127 is the shell's code for a command not found.
    _exit(127);
}

}  // namespace

std::string MakeTempDirectory() {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string pattern = ::testing::TempDir() + "glp-cli-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void SettingsFolder::Put(const std::string& name, const std::string& text) const {
    // Fails harmlessly when an earlier Put has made the folder.
    mkdir((config + "/glimmerpost").c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // glp starts.
    std::ofstream(config + "/glimmerpost/" + name) << text;
}

std::string SettingsFolder::Read(const std::string& name) const {
    return ReadFile(config + "/glimmerpost/" + name);
}

std::string AccountSection(const std::string& name, int port, const std::string& more) {
    return "[account \"" + name + "\"]\nhost = 127.0.0.1\nport = " + std::to_string(port) +
           "\nsecurity = none\nuser = demo\n" + more;
}

namespace {

// Starts glp with standard output and error going to the two files.
pid_t StartGlp(const std::vector<std::string>& args, const std::optional<std::string>& password,
               const std::string& outPath, const std::string& errPath,
               const Environment& environment) {
    const std::string home = MakeTempDirectory();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home + "/no-bus").c_str(), 1);
        // Comes after the defaults so that a test can override them, such as XDG_CONFIG_HOME from
        // SettingsFolder::Env.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        dup2(open("/dev/null", O_RDONLY), STDIN_FILENO);
        dup2(open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        // Done last, so password decides even if environment names GLP_PASSWORD. Without a
        // password the variable is removed, or one inherited from the caller would reach glp.
        if (password) {
            setenv("GLP_PASSWORD", password->c_str(), 1);
        } else {
            unsetenv("GLP_PASSWORD");
        }
        Exec(GLP_PATH, args);
    }
    return pid;
}

}  // namespace

GlpResult RunGlp(const std::vector<std::string>& args, const std::optional<std::string>& password,
                 const Environment& environment) {
    const std::string dir = MakeTempDirectory();
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    const pid_t pid = StartGlp(args, password, outPath, errPath, environment);
    GlpResult result;
    result.exitCode = WaitForExitGuarded(pid);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

GlpChild::GlpChild(const std::vector<std::string>& args, const std::optional<std::string>& password,
                   const Environment& environment) {
    const std::string dir = MakeTempDirectory();
    outPath_ = dir + "/out";
    errPath_ = dir + "/err";
    pid_ = StartGlp(args, password, outPath_, errPath_, environment);
}

GlpChild::~GlpChild() {
    if (pid_ > 0) Stop(SIGKILL);
}

bool GlpChild::WaitForError(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + kRunGuard;
    while (ReadFile(errPath_).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kExitPoll);
    }
    return true;
}

GlpResult GlpChild::Stop(int signal) {
    GlpResult result;
    kill(pid_, signal);
    result.exitCode = WaitForExitGuarded(pid_);
    // Marks the child as reaped. The destructor then does not signal it again; its pid could by
    // now belong to another process.
    pid_ = -1;
    result.out = ReadFile(outPath_);
    result.err = ReadFile(errPath_);
    return result;
}

DemoServer::DemoServer(const std::string& directory, std::vector<std::string> options) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
        close(out[0]);
        // Port 0 lets the system choose a free port, so tests can run side by side.
        options.insert(options.begin(), {"--port", "0"});
        options.push_back(directory);
        Exec(GLP_POP3D_PATH, options);
    }
    // The parent's copy of the write end has to go, or read would never see the end of the pipe if
    // the server died early.
    close(out[1]);
    // One "listening on ADDR:PORT" line per listener, the TLS one second.
    const bool tlsPort = std::find(options.begin(), options.end(), "--tls-port") != options.end();
    // The child changed only its own copy of options, so the search above sees what the caller
    // passed. Without a TLS listener there is no second line to wait for.
    for (int* port : {&port_, &tlsPort_}) {
        if (port == &tlsPort_ && !tlsPort) break;
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // The port follows the last colon, so "[::1]:1110" gives 1110 too. If the server ends
        // without a line, the port stays 0.
        if (line.starts_with("listening on "))
            *port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    }
    close(out[0]);
}

DemoServer::~DemoServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        WaitForExit(pid_);
    }
}

std::vector<std::string> DemoServer::Args(std::vector<std::string> more) const {
    std::vector<std::string> args{"--port", std::to_string(port_), "--user", "demo"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace glp::testing
