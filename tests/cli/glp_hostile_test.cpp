// glp against a scripted server that misbehaves: deletions the server did
// not confirm, a listing whose connection is lost, and a signal while an
// attachment is being written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
// (its default would ask CAPA first).
std::vector<std::string> Args(const ScriptedServer& server, std::vector<std::string> command) {
    std::vector<std::string> args{
        "--host", ScriptedServer::Host(), "--port", std::to_string(server.Port()), "--user",
        "alice",  "--security",           "none"};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

struct QuitCase {
    const char* name;
    std::function<void(ScriptedServer&)> answer;
    int exitCode;
};

TEST(GlpHostileTest, DeleteSucceedsOnlyWhenTheServerConfirmsQuit) {
    const QuitCase cases[] = {
        {"confirmed", [](ScriptedServer& s) { s.Send("+OK bye\r\n"); }, 0},
        {"refused", [](ScriptedServer& s) { s.Send("-ERR mailbox locked\r\n"); }, 1},
        {"dropped without a reply", [](ScriptedServer& s) { s.Close(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.GreetAndAcceptLogIn("alice", "pw").Expect("DELE 2").Send("+OK\r\n").Expect("QUIT");
        c.answer(server);
        const auto result = RunGlp(Args(server, {"--json", "delete", "2"}), "pw");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.out, "{\n  \"deleted\": [\n    2\n  ]\n}\n");
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find("did not confirm the deletions"), std::string::npos)
                << result.err;
        }
    }
}

TEST(GlpHostileTest, AListingThatLosesItsConnectionFailsTheRestAtOnce) {
    ScriptedServer server;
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
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    server.Release();
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("\"subject\": \"one\""), std::string::npos) << result.out;
    // Messages 3 and 4 were never asked for on the dropped connection.
    EXPECT_NE(result.out.find("not read: the connection was lost"), std::string::npos);
    EXPECT_NE(result.err.find("not read: the connection was lost"), std::string::npos);
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(GlpHostileTest, ASignalRemovesThePartialAttachment) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ScriptedServer server;
        server.GreetAndAcceptLogIn("alice", "pw")
            .Expect("RETR 1")
            .Send(
                "+OK\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                "Content-Type: application/octet-stream; name=a.bin\r\n\r\npartial\r\nmore\r\n")
            .Stall(std::chrono::seconds(10));
        const std::string tmp = MakeTempDirectory();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("GLP_PASSWORD", "pw", 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const auto args = Args(server, {"show", "1"});
            std::vector<char*> argv{const_cast<char*>(GLP_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(GLP_PATH, argv.data());
            _exit(127);
        }
        // Wait until the storage file exists, then interrupt.
        for (int i = 0; i < 500 && FilesIn(tmp).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(FilesIn(tmp).size(), 1u);
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        server.Release();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_TRUE(FilesIn(tmp).empty());
    }
}

}  // namespace
}  // namespace glp::testing
