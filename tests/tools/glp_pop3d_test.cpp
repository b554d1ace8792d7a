// glp-pop3d as a client sees it: the real binary on an ephemeral port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestCertificates.h"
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

// A glp-pop3d child process with its standard output on a pipe and its
// standard error in a temporary file.
class ServerProcess {
public:
    // Starts the binary and returns once it has printed its listening lines, so a port read from
    // them can be connected to at once. A server that ends before printing closes the pipe and
    // leaves the lines empty, which RefusesBadStartOptions relies on.
    explicit ServerProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) std::abort();
        std::string errPattern = ::testing::TempDir() + "glp-pop3d-err-XXXXXX";
        const int errFd = mkstemp(errPattern.data());
        if (errFd < 0) std::abort();
        errPath_ = errPattern;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(errFd, STDERR_FILENO);
            close(out[0]);
            std::vector<char*> argv{const_cast<char*>(GLP_POP3D_PATH)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and stream buffers copied from the test process; 127
            // shows up in WaitExit when the binary could not be run.
            _exit(127);
        }
        // The parent must drop its copy of the write end, or the reads below would never see end
        // of file when the server exits without printing.
        close(out[1]);
        close(errFd);
        // One "listening on" line per listener.
        const bool tlsPort = std::find(args.begin(), args.end(), "--tls-port") != args.end();
        for (std::string* line : {&firstLine_, &secondLine_}) {
            // Without --tls-port just one line is expected; waiting for a second would block for
            // as long as the server keeps its standard output open.
            if (line == &secondLine_ && !tlsPort) break;
            char c;
            while (read(out[0], &c, 1) == 1 && c != '\n') *line += c;
        }
        close(out[0]);
    }
    ~ServerProcess() {
        Stop();
        unlink(errPath_.c_str());
    }

    // What it wrote to standard error so far.
    std::string ErrorText() const {
        std::ifstream file(errPath_);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    const std::string& FirstLine() const { return firstLine_; }
    int Port() const { return PortOf(firstLine_); }
    const std::string& SecondLine() const { return secondLine_; }
    int TlsPort() const { return PortOf(secondLine_); }
    // Waits for the process to end on its own; returns its exit status.
    int WaitExit() {
        int status = 0;
        waitpid(pid_, &status, 0);
        // Forgetting the pid makes a later Stop, including the one in the destructor, a no-op
        // instead of a signal to a process already reaped.
        pid_ = -1;
        // A normal exit gives its own status; death by a signal gives 128 plus the number, so an
        // unhandled SIGTERM (15) reads as 143 and cannot pass for 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int Stop() {
        // Besides a process already waited for, this covers a failed fork: kill with -1 would
        // signal every process the user may reach.
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        return WaitExit();
    }

private:
    static int PortOf(const std::string& line) {
        return std::atoi(line.substr(line.rfind(':') + 1).c_str());
    }

    pid_t pid_ = -1;
    std::string errPath_;
    std::string firstLine_;
    std::string secondLine_;
};

// One client connection, in plain text until StartTls sets ssl_; from then on Send, ReadByte and
// ServerClosed choose the TLS path by that pointer. Replies have to be read in the order of the
// commands, as nothing here matches one to the other.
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
    ~Client() {
        if (ssl_ != nullptr) SSL_free(ssl_);
        if (ctx_ != nullptr) SSL_CTX_free(ctx_);
        close(fd_);
    }

    bool Connected() const { return connected_; }
    // Runs the client side of a TLS handshake, verifying the server as
    // "localhost" against caFile; from then on everything goes through TLS.
    bool StartTls(const std::string& caFile) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        // SSL_VERIFY_PEER alone checks the chain; the host name is compared with the certificate
        // only because it is set here, before SSL_connect.
        SSL_set1_host(ssl_, "localhost");
        SSL_set_fd(ssl_, fd_);
        return SSL_connect(ssl_) == 1;
    }
    void Send(const std::string& bytes) {
        if (ssl_ != nullptr) {
            SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
        } else {
            // MSG_NOSIGNAL turns a write to a connection the server has closed into an error
            // return; SIGPIPE would end the whole test program.
            send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    // One line including its CR LF; empty when the server closed. Reads one
    // byte at a time, so nothing after the line is taken from the socket.
    std::string ReadLine() {
        std::string line;
        char c;
        while (ReadByte(c)) {
            line += c;
            if (c == '\n') break;
        }
        return line;
    }
    // The raw bytes of a multi-line reply after its first line, "." line included.
    std::string ReadBlock() {
        // A content line of a single dot arrives stuffed as "..", so ".\r\n" can only be the end.
        // The test for an empty line ends the loop when the connection is lost.
        std::string block, line;
        do {
            line = ReadLine();
            block += line;
        } while (!line.empty() && line != ".\r\n");
        return block;
    }
    // Returns the first reply line only. After a multi-line reply the caller must also call
    // ReadBlock, or the rest is taken for the answer to the next command.
    std::string Command(const std::string& line) {
        Send(line + "\r\n");
        return ReadLine();
    }
    // Takes a byte from the connection, so replies still wanted must be read first. In plain text
    // only an orderly close counts: recv gives 0 then, but -1 when the read guard expires.
    bool ServerClosed() {
        char c;
        return ssl_ != nullptr ? SSL_read(ssl_, &c, 1) <= 0 : recv(fd_, &c, 1, 0) == 0;
    }

private:
    bool ReadByte(char& c) {
        return ssl_ != nullptr ? SSL_read(ssl_, &c, 1) == 1 : recv(fd_, &c, 1, 0) == 1;
    }

    int fd_ = -1;
    bool connected_ = false;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

// rfind with start 0 can match only at the beginning. For an empty reply, as from a closed
// connection, both IsOk and IsErr are false.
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
        // LF, lone CR and a missing final line end must all come out as CR LF: 15, 0, 7, 7 and 16
        // characters plus 2 for each of the five lines make 55.
        Write("b.eml", "Subject: second\n\nLF only\rlone CR\nno final newline");
        Write("notes.txt", "Subject: not a message\n\n");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
    }
    std::unique_ptr<ServerProcess> Start(std::vector<std::string> extra = {}) {
        // Port 0 lets the system choose a free port, which Port then reads from the listening
        // line; the directory goes last, after the options.
        extra.insert(extra.begin(), {"--port", "0"});
        extra.push_back(dir_.string());
        auto server = std::make_unique<ServerProcess>(extra);
        EXPECT_EQ(server->FirstLine().rfind("listening on 127.0.0.1:", 0), 0u)
            << server->FirstLine();
        return server;
    }
    // Reads the greeting before the first command, since otherwise each reply would be taken one
    // step late. The account demo/demo has to work without --user and --password, which Start does
    // not pass by itself.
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
    // Each line that begins with a dot gets one more: ".hidden" becomes "..hidden" and ".."
    // becomes "...". The size 60 in LIST leaves these added dots out.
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
    // substr(4) cuts "+OK ", leaving number, uid and CR LF, which must appear like that in the
    // full listing.
    EXPECT_NE(uids.find(uid2.substr(4)), std::string::npos) << uids << uid2;
    EXPECT_EQ(uid2.size(), std::string("+OK 2 \r\n").size() + 32);
}

TEST_F(GlpPop3dTest, OffersPipeliningAndAnswersCommandsSentTogetherInOrder) {
    auto server = Start();
    auto client = LoggedIn(server->Port());
    EXPECT_TRUE(IsOk(client->Command("CAPA")));
    EXPECT_EQ(client->ReadBlock(), "USER\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    // All four commands go out before any reply is read. The refused LIST 9 must not make the
    // server drop the LIST 3 behind it.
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

    // With three messages, 0 and 4 lie just outside the range; signs are refused even before a
    // valid number, and the eleven-digit number must not wrap into a valid one.
    for (const char* command : {"RETR 0", "RETR 4", "RETR -1", "RETR +1", "RETR x", "RETR",
                                "LIST 99999999999", "TOP 1", "TOP 1 -1", "DELE 4", "XYZZY", ""}) {
        EXPECT_TRUE(IsErr(client.Command(command))) << command;
    }
    // Shows that the refusals left the session open and that each command got exactly one reply
    // line; an extra line would turn up here.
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
    // This refusal must not count as a failed log-in: it would be the third and close the
    // connection before the next USER.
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
        // The angle brackets belong to the hashed text, hence the + 1: with < at 10 and > at 30,
        // 21 characters are taken.
        timestamp = greeting.substr(open, close - open + 1);
        // Two failures stay below the limit of three, so the right digest is still accepted on the
        // same connection.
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
        // 139 - 60 = 79: marked messages leave the totals at once, while the others keep their
        // numbers.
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

// Each session sees the directory as it is at log-in, as a real maildrop:
// a file added meanwhile is a new message; a deleted one stays gone though
// its file stays.
TEST_F(GlpPop3dTest, EachLogInReadsTheDirectoryAgain) {
    auto server = Start();
    {
        auto client = LoggedIn(server->Port());
        EXPECT_EQ(client->Command("STAT"), "+OK 3 139\r\n");
        EXPECT_TRUE(IsOk(client->Command("DELE 2")));
        EXPECT_TRUE(IsOk(client->Command("QUIT")));
    }
    Write("d.eml", "Subject: fourth\r\n\r\nnew\r\n");
    auto client = LoggedIn(server->Port());
    // 139 - 55 for b.eml + 24 for d.eml = 108. d.eml sorts last and so becomes number 3.
    EXPECT_EQ(client->Command("STAT"), "+OK 3 108\r\n");
    EXPECT_TRUE(IsOk(client->Command("TOP 3 0")));
    EXPECT_EQ(client->ReadBlock(), "Subject: fourth\r\n\r\n.\r\n");
    EXPECT_TRUE(fs::exists(dir_ / "b.eml"));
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
        // The server may be writing when the connection goes away; the log-in below shows that it
        // still runs.
        client.Send("RETR 1\r\n");  // closes without reading the reply
    }
    auto client = LoggedIn(server->Port());
    EXPECT_EQ(client->Command(std::string(100000, 'A')), "-ERR line too long\r\n");
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once.
    EXPECT_TRUE(IsErr(client->Command(std::string("\0\xff\x01 \x7f", 5))));
    // 510 characters plus CR LF make 512 bytes, the limit; one more character is refused as too
    // long.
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
    // 0 proves that the server handled SIGTERM and exited; ended by the signal itself it would
    // give 143.
    EXPECT_EQ(server->Stop(), 0);
    EXPECT_TRUE(client->ServerClosed());
}

// Writes a fresh private key to path, encrypted with passPhrase unless it
// is empty.
void WriteNewKey(const fs::path& path, const std::string& passPhrase) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    FILE* file = std::fopen(path.c_str(), "w");
    // ASSERT_TRUE returns from this function only, which has to be void for it; the calling test
    // goes on.
    ASSERT_TRUE(key != nullptr && file != nullptr);
    const auto* phrase = reinterpret_cast<const unsigned char*>(passPhrase.data());
    PEM_write_PrivateKey(file, key, passPhrase.empty() ? nullptr : EVP_aes_256_cbc(),
                         passPhrase.empty() ? nullptr : phrase, static_cast<int>(passPhrase.size()),
                         nullptr, nullptr);
    std::fclose(file);
    EVP_PKEY_free(key);
}

TEST_F(GlpPop3dTest, RefusesBadStartOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitStatus;
        std::string message;  // on standard error
    };
    const std::string dir = dir_.string();
    const std::string cert = test::Certificates().ServerCert;
    const std::string key = test::Certificates().ServerKey;
    const std::string otherKey = (dir_ / "other.key").string();
    const std::string encryptedKey = (dir_ / "encrypted.key").string();
    WriteNewKey(otherKey, "");
    WriteNewKey(encryptedKey, "secret");
    const auto tls = [&](std::string certFile, std::string keyFile) {
        return std::vector<std::string>{"--port",    "0",     "--tls-cert", certFile,
                                        "--tls-key", keyFile, dir};
    };
    // Status 2 stands for a command line that is wrong in itself, 1 for one whose values fail once
    // they are used.
    const Case cases[] = {
        {"non-loopback address", {"--listen", "0.0.0.0", "--port", "0", dir}, 1, "--any-address"},
        {"missing directory", {"--port", "0"}, 2, "mailbox directory missing"},
        {"unreadable directory", {"--port", "0", dir + "/absent"}, 1, "absent"},
        {"port out of range", {"--port", "65536", dir}, 2, "invalid port 65536"},
        {"unknown option", {"--verbose", dir}, 2, "unexpected argument --verbose"},
        {"certificate without key", {"--port", "0", "--tls-cert", cert, dir}, 2, "go together"},
        {"TLS port without certificate",
         {"--port", "0", "--tls-port", "0", dir},
         2,
         "--tls-port needs --tls-cert and --tls-key"},
        {"missing certificate", tls(dir + "/absent.pem", key), 1,
         "cannot read certificate " + dir + "/absent.pem: No such file or directory"},
        {"missing key", tls(cert, dir + "/absent.key"), 1,
         "cannot read key " + dir + "/absent.key: No such file or directory"},
        {"key that is no certificate", tls(key, key), 1, "holds no usable certificate"},
        {"certificate that is no key", tls(cert, cert), 1, "holds no usable private key"},
        {"key of another certificate", tls(cert, otherKey), 1,
         "key " + otherKey + " does not belong to certificate " + cert},
        {"encrypted key", tls(cert, encryptedKey), 1, "is encrypted"},
    };
    for (const auto& c : cases) {
        ServerProcess server(c.args);
        EXPECT_EQ(server.FirstLine(), "") << c.name;
        EXPECT_EQ(server.WaitExit(), c.exitStatus) << c.name;
        // Read after WaitExit, when the process can write no more, so the message is complete.
        const std::string error = server.ErrorText();
        EXPECT_TRUE(error.starts_with("glp-pop3d: ")) << c.name << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

// With a certificate: STLS on the plain port, TLS from the first byte on
// the TLS port, the dialogue over both as without TLS.
class GlpPop3dTlsTest : public GlpPop3dTest {
protected:
    std::unique_ptr<ServerProcess> StartTls() {
        // Start puts --port 0 in front and the directory behind. --tls-port also makes
        // ServerProcess wait for the second listening line.
        auto server = Start({"--tls-cert", test::Certificates().ServerCert, "--tls-key",
                             test::Certificates().ServerKey, "--tls-port", "0"});
        EXPECT_EQ(server->SecondLine().rfind("listening on 127.0.0.1:", 0), 0u);
        EXPECT_TRUE(server->SecondLine().ends_with(" (TLS)")) << server->SecondLine();
        return server;
    }
};

TEST_F(GlpPop3dTlsTest, StlsStartsTheDialogueOverUnderTlsAndDropsWhatCameWithIt) {
    auto server = StartTls();
    Client client(server->Port());
    ASSERT_TRUE(IsOk(client.ReadLine()));
    EXPECT_TRUE(IsErr(client.Command("STAT")));
    EXPECT_TRUE(IsOk(client.Command("CAPA")));
    EXPECT_EQ(client.ReadBlock(), "STLS\r\nUSER\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    // A command injected in plain text behind STLS must not count under TLS.
    client.Send("STLS\r\nUSER demo\r\n");
    // The reply to STLS must be taken off the socket before the handshake, or SSL_connect would
    // read it as TLS data.
    ASSERT_TRUE(IsOk(client.ReadLine()));
    ASSERT_TRUE(client.StartTls(test::Certificates().CAFile));
    // If the server had kept the USER sent with STLS, demo would log in here; the refusal shows
    // that it was dropped.
    EXPECT_TRUE(IsErr(client.Command("PASS demo"))) << "the plain USER was run";
    EXPECT_TRUE(IsOk(client.Command("CAPA")));
    EXPECT_EQ(client.ReadBlock(), "USER\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    EXPECT_EQ(client.Command("STLS"), "-ERR STLS not offered\r\n");
    EXPECT_TRUE(IsOk(client.Command("USER demo")));
    EXPECT_TRUE(IsOk(client.Command("PASS demo")));
    EXPECT_EQ(client.Command("STAT"), "+OK 3 139\r\n");
    EXPECT_TRUE(IsOk(client.Command("RETR 1")));
    EXPECT_EQ(client.ReadBlock(),
              "Subject: first\r\nFrom: a@example.com\r\n\r\nline 1\r\n..hidden\r\n...\r\n.\r\n");
    EXPECT_TRUE(IsOk(client.Command("QUIT")));
    EXPECT_TRUE(client.ServerClosed());
}

TEST_F(GlpPop3dTlsTest, TlsPortGreetsUnderTlsAndSurvivesAClientThatSpeaksPlainText) {
    auto server = StartTls();
    {
        Client plain(server->TlsPort());
        plain.Send("USER demo\r\n");
        EXPECT_FALSE(IsOk(plain.ReadLine())) << "no greeting, at most a TLS alert";
        EXPECT_TRUE(plain.ServerClosed());
    }
    Client client(server->TlsPort());
    // Here the handshake comes first and the greeting after it; on the plain port it is the other
    // way round.
    ASSERT_TRUE(client.StartTls(test::Certificates().CAFile));
    EXPECT_TRUE(IsOk(client.ReadLine()));
    EXPECT_TRUE(IsOk(client.Command("CAPA")));
    EXPECT_EQ(client.ReadBlock(), "USER\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n");
    EXPECT_TRUE(IsErr(client.Command("STLS")));
    EXPECT_TRUE(IsOk(client.Command("USER demo")));
    EXPECT_TRUE(IsOk(client.Command("PASS demo")));
    EXPECT_EQ(client.Command("LIST 3"), "+OK 3 24\r\n");
    // The plain port still works beside it.
    Client second(server->Port());
    // second connects while the TLS session is open, but its greeting is awaited only after QUIT,
    // so the test does not demand that both are served at once.
    EXPECT_TRUE(client.Command("QUIT").starts_with("+OK"));
    EXPECT_TRUE(IsOk(second.ReadLine()));
}

}  // namespace
}  // namespace glp
