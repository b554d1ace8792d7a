// glp-pop3d as a client sees it: the real binary on an ephemeral port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/Md5Hex.h"

namespace glp {
namespace {

namespace fs = std::filesystem;

// Guards every read from the server, so a hanging server fails the test
// instead of blocking it; no result depends on this value.
constexpr int kReadGuardSeconds = 20;

struct ExitResult {
    std::string firstLine;  // first line on standard output
    int status = -1;        // exit status, -1 while running
};

// A glp-pop3d child process with its standard output on a pipe.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDERR_FILENO);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(GLP_POP3D_PATH)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') firstLine_ += c;
        close(out[0]);
    }
    ~ServerProcess() { Stop(); }

    const std::string& FirstLine() const { return firstLine_; }
    int Port() const { return std::atoi(firstLine_.substr(firstLine_.rfind(':') + 1).c_str()); }
    // Waits for the process to end on its own; returns its exit status.
    int WaitExit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        return WaitExit();
    }

private:
    pid_t pid_ = -1;
    std::string firstLine_;
};

class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval guard{kReadGuardSeconds, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { close(fd_); }

    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) { send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // One line including its CR LF; empty when the server closed.
    std::string ReadLine() {
        std::string line;
        char c;
        while (recv(fd_, &c, 1, 0) == 1) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    }
    // The raw bytes of a multi-line reply after its first line, "." line included.
    std::string ReadBlock() {
        std::string block, line;
        do {
            line = ReadLine();
            block += line;
        } while (!line.empty() && line != ".\r\n");
        return block;
    }
    std::string Command(const std::string& line) {
        Send(line + "\r\n");
        return ReadLine();
    }
    bool ServerClosed() {
        char c;
        return recv(fd_, &c, 1, 0) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

bool IsOk(const std::string& reply) {
    return reply.rfind("+OK", 0) == 0;
}
bool IsErr(const std::string& reply) {
    return reply.rfind("-ERR", 0) == 0;
}

// A mailbox directory of three small messages with different line ends.
class GlpPop3dTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("glp-pop3d-test-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // Written out of order: the mailbox order is the file name order.
        Write("c.eml", "Subject: third\r\n\r\nlast\r\n");
        Write("a.eml", "Subject: first\r\nFrom: a@example.com\r\n\r\nline 1\r\n.hidden\r\n..\r\n");
        Write("b.eml", "Subject: second\n\nLF only\rlone CR\nno final newline");
        Write("notes.txt", "Subject: not a message\n\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::unique_ptr<ServerProcess> Start(std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), {"--port", "0"});
        extra.push_back(dir_.string());
        auto server = std::make_unique<ServerProcess>(extra);
        EXPECT_EQ(server->FirstLine().rfind("listening on 127.0.0.1:", 0), 0u)
            << server->FirstLine();
        return server;
    }
    static std::unique_ptr<Client> LoggedIn(int port) {
        auto client = std::make_unique<Client>(port);
        EXPECT_TRUE(IsOk(client->ReadLine()));
        EXPECT_TRUE(IsOk(client->Command("USER demo")));
        EXPECT_TRUE(IsOk(client->Command("PASS demo")));
        return client;
    }

    fs::path dir_;
};

TEST_F(GlpPop3dTest, ListsAndSendsMessagesWithCrLfAndDotStuffing) {
    auto server = Start();
    auto client = LoggedIn(server->Port());

    // Sizes count CR LF line ends: a.eml 60, b.eml 55, c.eml 24.
    EXPECT_EQ(client->Command("STAT"), "+OK 3 139\r\n");
    EXPECT_TRUE(IsOk(client->Command("LIST")));
    EXPECT_EQ(client->ReadBlock(), "1 60\r\n2 55\r\n3 24\r\n.\r\n");
    EXPECT_EQ(client->Command("LIST 2"), "+OK 2 55\r\n");

    EXPECT_TRUE(IsOk(client->Command("RETR 1")));
    EXPECT_EQ(client->ReadBlock(),
              "Subject: first\r\nFrom: a@example.com\r\n\r\nline 1\r\n..hidden\r\n...\r\n.\r\n");
    EXPECT_TRUE(IsOk(client->Command("retr 2")));
    EXPECT_EQ(client->ReadBlock(),
              "Subject: second\r\n\r\nLF only\r\nlone CR\r\nno final newline\r\n.\r\n");

    EXPECT_TRUE(IsOk(client->Command("TOP 1 0")));
    EXPECT_EQ(client->ReadBlock(), "Subject: first\r\nFrom: a@example.com\r\n\r\n.\r\n");
    EXPECT_TRUE(IsOk(client->Command("TOP 2 1")));
    EXPECT_EQ(client->ReadBlock(), "Subject: second\r\n\r\nLF only\r\n.\r\n");

    EXPECT_TRUE(IsOk(client->Command("UIDL")));
    const std::string uids = client->ReadBlock();
    const std::string uid2 = client->Command("UIDL 2");
    EXPECT_NE(uids.find(uid2.substr(4)), std::string::npos) << uids << uid2;
    EXPECT_EQ(uid2.size(), std::string("+OK 2 \r\n").size() + 32);
}

TEST_F(GlpPop3dTest, OffersPipeliningAndAnswersCommandsSentTogetherInOrder) {
    auto server = Start();
    auto client = LoggedIn(server->Port());
    EXPECT_TRUE(IsOk(client->Command("CAPA")));
    EXPECT_EQ(client->ReadBlock(), "USER\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    client->Send("LIST 1\r\nTOP 3 0\r\nLIST 9\r\nLIST 3\r\n");
    EXPECT_EQ(client->ReadLine(), "+OK 1 60\r\n");
    EXPECT_TRUE(IsOk(client->ReadLine()));
    EXPECT_EQ(client->ReadBlock(), "Subject: third\r\n\r\n.\r\n");
    EXPECT_TRUE(IsErr(client->ReadLine()));
    EXPECT_EQ(client->ReadLine(), "+OK 3 24\r\n");
}

TEST_F(GlpPop3dTest, RejectsBadArgumentsAndWrongState) {
    auto server = Start();
    Client client(server->Port());
    ASSERT_TRUE(IsOk(client.ReadLine()));
    EXPECT_TRUE(IsErr(client.Command("STAT"))) << "before log-in";
    EXPECT_TRUE(IsErr(client.Command("PASS demo"))) << "PASS without USER";
    EXPECT_TRUE(IsErr(client.Command("APOP demo 0123"))) << "no APOP timestamp offered";
    EXPECT_TRUE(IsOk(client.Command("USER demo")));
    EXPECT_TRUE(IsOk(client.Command("PASS demo")));
    EXPECT_TRUE(IsErr(client.Command("USER demo"))) << "USER after log-in";

    for (const char* command : {"RETR 0", "RETR 4", "RETR -1", "RETR +1", "RETR x", "RETR",
                                "LIST 99999999999", "TOP 1", "TOP 1 -1", "DELE 4", "XYZZY", ""}) {
        EXPECT_TRUE(IsErr(client.Command(command))) << command;
    }
    EXPECT_EQ(client.Command("NOOP"), "+OK\r\n");
}

TEST_F(GlpPop3dTest, FailedLoginsAreRefusedAndTheThirdClosesTheConnection) {
    auto server = Start();
    Client client(server->Port());
    ASSERT_TRUE(IsOk(client.ReadLine()));
    EXPECT_TRUE(IsOk(client.Command("USER demo")));
    EXPECT_TRUE(IsErr(client.Command("PASS wrong")));
    EXPECT_TRUE(IsOk(client.Command("USER other")));
    EXPECT_TRUE(IsErr(client.Command("PASS demo")));
    EXPECT_TRUE(IsErr(client.Command("PASS demo"))) << "USER is forgotten after a failure";
    EXPECT_TRUE(IsOk(client.Command("USER demo")));
    EXPECT_TRUE(IsErr(client.Command("PASS Demo")));
    EXPECT_TRUE(client.ServerClosed());
}

TEST(Md5HexTest, MatchesTheApopExampleDigest) {
    EXPECT_EQ(Md5Hex("<1896.697170952@dbc.mtview.ca.us>tanstaaf"),
              "c4c9334bac560ecc979e58001b3e22fb");
}

TEST_F(GlpPop3dTest, ApopWithCustomAccount) {
    auto server = Start({"--apop", "--user", "ann", "--password", "pw with space"});
    std::string timestamps[2];
    for (auto& timestamp : timestamps) {
        Client client(server->Port());
        const std::string greeting = client.ReadLine();
        const size_t open = greeting.find('<'), close = greeting.find('>');
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << greeting;
        timestamp = greeting.substr(open, close - open + 1);
        EXPECT_TRUE(IsErr(client.Command("APOP ann " + Md5Hex(timestamp + "wrong"))));
        EXPECT_TRUE(IsErr(client.Command("APOP demo " + Md5Hex(timestamp + "pw with space"))));
        EXPECT_TRUE(IsOk(client.Command("APOP ann " + Md5Hex(timestamp + "pw with space"))));
        EXPECT_EQ(client.Command("STAT"), "+OK 3 139\r\n");
        EXPECT_EQ(client.Command("QUIT").rfind("+OK", 0), 0u);
    }
    EXPECT_NE(timestamps[0], timestamps[1]) << "each greeting needs its own timestamp";

    Client plain(server->Port());
    plain.ReadLine();
    EXPECT_TRUE(IsOk(plain.Command("USER ann")));
    EXPECT_TRUE(IsOk(plain.Command("PASS pw with space"))) << "USER/PASS works beside APOP";
}

TEST_F(GlpPop3dTest, DeletionsApplyOnlyAfterQuitAndNeverTouchTheDirectory) {
    auto server = Start();
    {
        auto client = LoggedIn(server->Port());
        EXPECT_TRUE(IsOk(client->Command("DELE 1")));
        EXPECT_TRUE(IsErr(client->Command("DELE 1")));
        EXPECT_TRUE(IsErr(client->Command("RETR 1")));
        EXPECT_EQ(client->Command("STAT"), "+OK 2 79\r\n");
        EXPECT_TRUE(IsOk(client->Command("LIST")));
        EXPECT_EQ(client->ReadBlock(), "2 55\r\n3 24\r\n.\r\n") << "numbers stay in a session";
        EXPECT_TRUE(IsOk(client->Command("RSET")));
        EXPECT_EQ(client->Command("STAT"), "+OK 3 139\r\n");
        EXPECT_TRUE(IsOk(client->Command("DELE 3")));
    }  // dropped without QUIT: nothing deleted
    {
        auto client = LoggedIn(server->Port());
        EXPECT_EQ(client->Command("STAT"), "+OK 3 139\r\n");
        EXPECT_TRUE(IsOk(client->Command("DELE 1")));
        EXPECT_TRUE(IsOk(client->Command("QUIT")));
        EXPECT_TRUE(client->ServerClosed());
    }
    auto client = LoggedIn(server->Port());
    EXPECT_EQ(client->Command("STAT"), "+OK 2 79\r\n");
    EXPECT_EQ(client->Command("LIST 1"), "+OK 1 55\r\n") << "renumbered in the next session";
    EXPECT_TRUE(fs::exists(dir_ / "a.eml"));
}

TEST_F(GlpPop3dTest, SurvivesOverlongLinesGarbageAndAbruptCloses) {
    auto server = Start();
    {
        Client client(server->Port());
        client.ReadLine();
        client.Send("USER de");  // closes in the middle of a line
    }
    {
        Client client(server->Port());
        client.ReadLine();
        client.Send("RETR 1\r\n");  // closes without reading the reply
    }
    auto client = LoggedIn(server->Port());
    EXPECT_EQ(client->Command(std::string(100000, 'A')), "-ERR line too long\r\n");
    EXPECT_TRUE(IsErr(client->Command(std::string("\0\xff\x01 \x7f", 5))));
    EXPECT_EQ(client->Command(std::string(510, 'B')), "-ERR unknown command\r\n")
        << "the longest accepted line";
    EXPECT_EQ(client->Command(std::string(511, 'B')), "-ERR line too long\r\n");
    client->Send("NOOP\r\nSTAT\nNOOP\r\n");  // pipelined, one with a bare LF
    EXPECT_EQ(client->ReadLine(), "+OK\r\n");
    EXPECT_EQ(client->ReadLine(), "+OK 3 139\r\n");
    EXPECT_EQ(client->ReadLine(), "+OK\r\n");
}

TEST_F(GlpPop3dTest, EndsCleanlyOnSigtermEvenWithAClientConnected) {
    auto server = Start();
    auto client = LoggedIn(server->Port());
    EXPECT_EQ(server->Stop(), 0);
    EXPECT_TRUE(client->ServerClosed());
}

TEST_F(GlpPop3dTest, RefusesBadStartOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
    };
    const std::string dir = dir_.string();
    const Case cases[] = {
        {"non-loopback address", {"--listen", "0.0.0.0", "--port", "0", dir}, 1},
        {"missing directory", {"--port", "0"}, 2},
        {"unreadable directory", {"--port", "0", dir + "/absent"}, 1},
        {"port out of range", {"--port", "65536", dir}, 2},
        {"unknown option", {"--verbose", dir}, 2},
    };
    for (const auto& c : cases) {
        ServerProcess server(c.args);
        EXPECT_EQ(server.FirstLine(), "") << c.name;
        EXPECT_EQ(server.WaitExit(), c.exitStatus) << c.name;
    }
}

}  // namespace
}  // namespace glp
