// glp against a scripted server that misbehaves: deletions the server did
// not confirm, a listing whose connection is lost, and a signal while an
// attachment is being written; and glp's own input: a password typed
// before the prompt, control characters in options shown in the log.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/GlpProcess.h"
#include "tests/support/ScriptedServer.h"

namespace glp::testing {
namespace {

using test::ScriptedServer;

// The scripts play the plain dialogue, so glp is asked for exactly that
// (its defaults would ask CAPA first).
std::vector<std::string> Args(const ScriptedServer& server, std::vector<std::string> command) {
    // The user name has to be the one the scripts expect. The command goes last and may start with
    // more options, such as --json or --timeout 2.
    std::vector<std::string> args{"--host",     ScriptedServer::Host(),
                                  "--port",     std::to_string(server.Port()),
                                  "--user",     "alice",
                                  "--security", "none",
                                  "--auth",     "password"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

struct QuitCase {
    const char* name;
    // Adds the server's last step, what it does once QUIT has arrived.
    std::function<void(ScriptedServer&)> answer;
    int exitCode;
};

// In POP3 a DELE only marks a message, and the removal happens after QUIT. The +OK to DELE is
// therefore no proof, and the exit code has to follow the answer to QUIT.
TEST(GlpHostileTest, DeleteSucceedsOnlyWhenTheServerConfirmsQuit) {
    const QuitCase cases[] = {
        {"confirmed", [](ScriptedServer& s) { s.Send("+OK bye\r\n"); }, 0},
        {"refused", [](ScriptedServer& s) { s.Send("-ERR mailbox locked\r\n"); }, 1},
        {"dropped without a reply", [](ScriptedServer& s) { s.Close(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        // The script is complete before glp starts, because RunGlp returns only when glp has
        // ended.
        server.GreetAndAcceptLogIn("alice", "pw").Expect("DELE 2").Send("+OK\r\n").Expect("QUIT");
        c.answer(server);
        const auto result = RunGlp(Args(server, {"--json", "delete", "2"}), "pw");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.out, "{\n  \"deleted\": [\n    2\n  ]\n}\n");
        } else {
            // Nothing may be printed here, or a program reading the JSON would take the message
            // for deleted.
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("did not confirm the deletions"), std::string::npos)
                << result.err;
        }
    }
}

TEST(GlpHostileTest, AListingThatLosesItsConnectionFailsTheRestAtOnce) {
    ScriptedServer server;
    // STAT announces four messages and CAPA is refused, so pipelining is not offered and the
    // commands come one at a time. Message 1 is answered in full; the server goes silent at the
    // TOP for message 2.
    server.GreetAndAcceptLogIn("alice", "pw")
        .Expect("STAT")
        .Send("+OK 4 400\r\n")
        .Expect("CAPA")
        .Send("-ERR unknown command\r\n")
        .Expect("TOP 1 0")
        .Send("+OK\r\nSubject: one\r\n\r\n.\r\n")
        .Expect("LIST 1")
        .Send("+OK 1 100\r\n")
        .Expect("TOP 2 0")
        .Stall(std::chrono::seconds(8));
    const auto started = std::chrono::steady_clock::now();
    const auto result = RunGlp(Args(server, {"--timeout", "2", "--json", "list"}), "pw");
    // Seven seconds lie between glp's own limit of 2 and the server's silence of 8, so glp must
    // have given up by itself and not have been freed by the server.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    server.Release();
    EXPECT_EQ(result.exitCode, 1);
    // What was read before the loss is still printed, although the exit code reports a failure.
    EXPECT_NE(result.out.find("\"subject\": \"one\""), std::string::npos) << result.out;
    // Messages 3 and 4 were never asked for on the dropped connection.
    EXPECT_NE(result.out.find("not read: the connection was lost"), std::string::npos);
    EXPECT_NE(result.err.find("not read: the connection was lost"), std::string::npos);
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, the same as an empty folder. Names with
    // a leading dot are left out, which covers the entries "." and "..".
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Stops glp while an attachment is half received and checks both what is left on disk and how the
// process ended.
TEST(GlpHostileTest, ASignalRemovesThePartialAttachment) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScriptedServer server;
        // The part has no closing boundary and the server then stalls, so the attachment is still
        // open when the signal comes.
        server.GreetAndAcceptLogIn("alice", "pw")
            .Expect("RETR 1")
            .Send(
                "+OK\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                "Content-Type: application/octet-stream; name=a.bin\r\n\r\npartial\r\nmore\r\n")
            .Stall(std::chrono::seconds(10));
        // A new folder for each signal, so a file left by one round cannot be counted in the next.
        const std::string tmp = MakeTempDirectory();
        // Started by hand and not through RunGlp, because the test needs the process id while glp
        // is still running.
        const pid_t pid = fork();
        if (pid == 0) {
            // Set after the fork, so only the child's environment changes.
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("GLP_PASSWORD", "pw", 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const auto args = Args(server, {"show", "1"});
            // The pointers lead into GLP_PATH and the strings of args, so args must stay unchanged
            // until execv has taken them over.
            std::vector<char*> argv{const_cast<char*>(GLP_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(GLP_PATH, argv.data());
            // Reached only when execv fails. _exit leaves out the exit handlers and buffered
            // output that the child has inherited from the test program.
            _exit(127);
        }
        // Wait until the storage file exists, then interrupt.
        for (int i = 0; i < 500 && FilesIn(tmp).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The file has to be there before the signal; otherwise the empty folder at the end would
        // prove nothing. The wait above gives up after 500 times 10 ms, that is 5 seconds.
        ASSERT_EQ(FilesIn(tmp).size(), 1u);
        kill(pid, signal);
        int status = 0;
        // Waits while the server is still stalled, so it is the signal that ends glp and not the
        // end of the connection.
        waitpid(pid, &status, 0);
        server.Release();
        // glp must die of the signal itself and not exit with a code, so that a shell which
        // started it can see the interruption.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(FilesIn(tmp).empty());
    }
}

// A password typed before the prompt appears is kept: the echo is turned
// off without throwing away what the terminal holds already.
TEST(GlpHostileTest, APasswordTypedAheadOfThePromptIsKept) {
    ScriptedServer server;
    // The log-in succeeds only with the full password, so a single lost character breaks the
    // script.
    server.GreetAndAcceptLogIn("alice", "typed-ahead")
        .Expect("STAT")
        .Send("+OK 0 0\r\n")
        .Expect("QUIT")
        .Send("+OK\r\n");
    int master = -1;
    // The child gets a terminal of its own, and the test holds the other end: what it writes to
    // master arrives as typed keys, and what glp shows can be read from it.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With this variable set there would be no need to prompt.
        unsetenv("GLP_PASSWORD");
        const auto args = Args(server, {"status"});
        std::vector<char*> argv{const_cast<char*>(GLP_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(GLP_PATH, argv.data());
        _exit(127);
    }
    // Typed at once, while glp is still starting.
    const std::string typed = "typed-ahead\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string shown;
    // Stays at -1 until waitpid has collected the child, since a real wait status is not negative.
    // The code after the loop tells a timeout by it.
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Keeps emptying the terminal while it waits, as a child whose output nobody reads could
    // block. Each round waits at most 50 ms for output before it looks at the process again.
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        pollfd readable{master, POLLIN, 0};
        char buffer[256];
        if (poll(&readable, 1, 50) > 0) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            // Once the child has closed its side, read on Linux can fail with -1; that is passed
            // over, and waitpid ends the loop.
            if (n > 0) shown.append(buffer, static_cast<size_t>(n));
        }
    }
    if (status == -1) {
        // Time is up: the child is killed and collected, and the status it leaves makes the exit
        // check below fail with the text shown so far.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find("Password: "), std::string::npos) << shown;
    EXPECT_TRUE(server.Done());
}

// Whatever the command line holds, a log line stays one line: control
// characters are shown replaced, line breaks included.
TEST(GlpHostileTest, ControlCharactersFromTheCommandLineStayInsideTheirLogLine) {
    const auto result = RunGlp({"-v", "--host", "bad\r\nhost\x1b[2J", "--port", "1", "--user",
                                "alice", "--security", "none", "status"},
                               "pw");
    EXPECT_EQ(result.exitCode, 1);
    // Carriage return, line feed and escape each become one U+FFFD, the bytes EF BF BD, so two
    // stand before "host" and one after it. The "[2J" is printable and stays. Both texts end in a
    // line break, which shows that the line was not cut.
    for (const char* line : {"Connecting to bad\xEF\xBF\xBD\xEF\xBF\xBDhost\xEF\xBF\xBD[2J:1...\n",
                             "[POP] Host-Name bad\xEF\xBF\xBD\xEF\xBF\xBDhost\xEF\xBF\xBD[2J "
                             "wird aufgelöst.\n"})
        EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("\nhost"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << result.err;
}

}  // namespace
}  // namespace glp::testing

namespace glp::testing {
namespace {

TEST(GlpHostileTest, APasswordTheServerRepeatsIsMaskedInTextAndJson) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        ScriptedServer server;
        // The log-in is written out step by step because it has to fail, with a reply that repeats
        // the PASS line.
        server.Send("+OK ready\r\n")
            .Expect("USER alice")
            .Send("+OK\r\n")
            .Expect("PASS s3cret")
            .Send("-ERR [AUTH] rejected: PASS s3cret\r\n");
        std::vector<std::string> command{"status"};
        // Options stand before the command, so --json goes to the front.
        if (json) command.insert(command.begin(), "--json");
        const auto result = RunGlp(Args(server, command), "s3cret");
        EXPECT_NE(result.exitCode, 0);
        // The text form and the JSON form may use different streams, so both are searched
        // together.
        const std::string shown = result.out + result.err;
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        // The reply must still be shown with only the password replaced; leaving it out altogether
        // would satisfy the check above.
        EXPECT_NE(shown.find("rejected: PASS ****"), std::string::npos) << shown;
    }
}

}  // namespace
}  // namespace glp::testing

namespace glp::testing {
namespace {

// glp's memory is its own: another process of the same user cannot read
// /proc/PID/environ (nor mem) of it. Run as root, glp runs as nobody for
// this, since root reads every process's files anyway.
TEST(GlpHostileTest, OtherProcessesOfTheUserCannotReadGlpsMemory) {
    std::string folder = MakeTempDirectory();
    // Under root glp runs as a different user, and that user has to be able to create the result
    // file here.
    chmod(folder.c_str(), 0777);
    const std::string seen = folder + "/seen";
    // glp runs this as its password command, so $PPID in it is the process that started the shell.
    // It notes whether the read worked and then prints a password, as such a command must. It
    // holds no single quotes, because it is put between single quotes below, which also keep the
    // outer shell from filling in $PPID.
    const std::string check = "cat /proc/$PPID/environ >/dev/null 2>&1 && echo readable > " + seen +
                              " || echo private > " + seen + "; echo pw";
    std::string command = std::string(getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 "
                                                      "--clear-groups "
                                                    : "") +
                          "env -i HOME=" + folder + " XDG_CONFIG_HOME=" + folder + " " + GLP_PATH +
                          " --host 127.0.0.1 --port 1 --security none " + "--password-command '" +
                          check + "' status >/dev/null 2>&1";
    // Only a failure to start the shell matters here. How glp itself ends is not looked at, since
    // the answer is written before it connects.
    EXPECT_NE(std::system(command.c_str()), -1);
    std::ifstream result(seen);
    std::string word;
    result >> word;
    // If the password command never ran, there is no file, word stays empty and the test fails.
    EXPECT_EQ(word, "private");
}

}  // namespace
}  // namespace glp::testing
