// A scripted POP3-style server on 127.0.0.1 for tests: it plays the server
// side of a connection step by step, records every line the client sent,
// and produces faults on cue.
//
// Usage:
//   ScriptedServer server;                         // listens on an ephemeral port
//   server.Send("+OK ready\r\n")
//         .Expect("USER a").Send("+OK\r\n")
//         .Expect("QUIT").Close();
//   client.Host = "127.0.0.1"; client.Port = server.Port();
//   ... run the client ...
//   EXPECT_TRUE(server.Done());                    // every step ran, no mismatch
//   EXPECT_THAT(server.ReceivedLines(), ElementsAre("USER a", "QUIT"));
//
// The script runs on the server's own thread: the first step (whatever it
// is) waits for the client and accepts it (AcceptNext accepts another one later). Steps may be
// added before or while the client runs; they run in order. When the script is used up the server
// keeps reading and recording what the client sends until it closes, so lines sent after the last
// step show up in ReceivedLines().
//
// Nothing here can hang a test: every wait (accept, an expected line, a
// stall) gives up after a bound and records a failure, and the destructor
// stops the thread and joins it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_st;

namespace glp::test {

class ScriptedServer {
public:
    // Longest a single step waits (for the client to connect, for an
    // expected line, for the client to close) before it records a failure.
    static constexpr std::chrono::milliseconds kWaitBound{10000};
    // Default pause between the bytes of Drip.
    static constexpr std::chrono::milliseconds kDripPause{1};

    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    static const char* Host() { return "127.0.0.1"; }
    uint16_t Port() const { return port_; }

    // Sends the bytes as they are (add "\r\n" yourself).
    ScriptedServer& Send(std::string bytes);
    // Sends the bytes one at a time with a pause between them, so the client
    // sees them arrive in many small pieces.
    ScriptedServer& Drip(std::string bytes, std::chrono::milliseconds pause = kDripPause);
    // Reads the next line the client sent (without CR LF) and records a
    // failure unless it equals line.
    ScriptedServer& Expect(std::string line);
    // Orderly close: the client reads the end of the stream. The server still
    // records what the client sends afterwards.
    ScriptedServer& Close();
    // Sends the first n bytes of bytes, then closes (a close mid-line).
    ScriptedServer& CloseAfter(std::string bytes, size_t n);
    // Aborts the connection: the client gets a reset, not an orderly close.
    // A later step waits for (and accepts) a new client.
    ScriptedServer& Reset();
    // Stops answering until Release() is called (or bound passes).
    ScriptedServer& Stall(std::chrono::milliseconds bound = kWaitBound);
    // Reads until the client closes; records a failure if it does not
    // within the bound.
    ScriptedServer& AwaitClientClose();
    // Drops the current client (if any) and accepts the next connection.
    ScriptedServer& AcceptNext();
    // Runs the server side of a TLS handshake on the current client with the
    // certificate (PEM chain) and key files; later Send, Expect and Close
    // steps go through TLS. A failed handshake is recorded as a failure.
    ScriptedServer& StartTls(std::string certFile, std::string keyFile);
    // What a responder does with one line the client sent: send bytes, then
    // (with close) shut down the sending side, ending the Answer step.
    struct Reply {
        std::string bytes;
        bool close = false;
    };
    using Responder = std::function<Reply(const std::string& line)>;
    // Answers every line the client sends with responder(line), however many
    // lines arrive ahead of their replies, until the responder closes, the
    // client sends "QUIT" (answered with "+OK" first) or closes. For a
    // dialogue whose command lines depend on the client's choices.
    ScriptedServer& Answer(Responder responder);
    // The usual opening of a POP3 session: greets with "+OK ready" and
    // accepts "USER user" and "PASS password".
    ScriptedServer& GreetAndAcceptLogIn(const std::string& user, const std::string& password);

    // Ends a running or future Stall. Callable from any thread.
    void Release();

    // Waits (up to bound) until every step has run; success when all ran
    // and none recorded a failure, else the failures as the message.
    ::testing::AssertionResult Done(std::chrono::milliseconds bound = kWaitBound);

    // Complete lines the client sent so far, without their line end.
    std::vector<std::string> ReceivedLines() const;
    // Every byte the client sent so far.
    std::string ReceivedBytes() const;

private:
    enum class StepKind {
        Send,
        Drip,
        Expect,
        Close,
        CloseAfter,
        Reset,
        Stall,
        AwaitClose,
        Accept,
        Answer,
        StartTls
    };
    struct Step {
        StepKind kind;
        std::string bytes;
        size_t count = 0;
        std::chrono::milliseconds duration{0};
        Responder responder;
    };

    ScriptedServer& Add(StepKind kind, std::string bytes = {}, size_t count = 0,
                        std::chrono::milliseconds duration = {}, Responder responder = {});
    void Run();
    bool NextStep(Step& step);
    void Execute(const Step& step);
    bool EnsureClient();
    void DropClient();
    void AcceptTls(const std::string& certFile, const std::string& keyFile);
    void SendAll(const char* data, size_t n);
    // Reads what the client sent within wait ms; false at the end of stream
    // or on error.
    bool ReadSome(int waitMs);
    bool TakeLine(std::string& line, std::chrono::milliseconds bound);
    void Fail(const std::string& what);

    int listenFd_ = -1;
    int clientFd_ = -1;
    ::ssl_st* tls_ = nullptr;
    bool clientEnded_ = false;
    uint16_t port_ = 0;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Step> pending_;
    size_t stepsAdded_ = 0;
    size_t stepsRun_ = 0;
    bool stepRunning_ = false;
    bool released_ = false;
    bool stop_ = false;
    std::vector<std::string> failures_;
    std::string received_;
    std::vector<std::string> lines_;
    size_t linesTaken_ = 0;     // lines consumed by Expect
    size_t lineScanStart_ = 0;  // where the next complete line starts in received_

    std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens (a connect is refused).
uint16_t UnusedLoopbackPort();

// A listening socket on 127.0.0.1 whose accept queue is full, so a further
// connect gets no answer and stays pending.
class UnansweredListener {
public:
    UnansweredListener();
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;
    uint16_t Port() const { return port_; }

private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
};

}  // namespace glp::test
