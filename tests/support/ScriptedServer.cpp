/*
 * Plays a script against one client connection at a time. The test thread queues steps through
 * Add; the server thread loops in Run, takes a step with NextStep, plays it with Execute and
 * counts it, and Done waits until the counts match. Client bytes pass through ReadSome into
 * received_ and lines_, from which TakeLine feeds Expect and Answer steps. lock_ guards what both
 * threads use; the client descriptor, tls_ and clientEnded_ belong to the server thread and need
 * no lock. A failed step is recorded and the script goes on.
 */
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace glp::test {

namespace {

// How long the server thread waits at a time, so that it notices new steps
// and a stop request promptly.
constexpr int kPollSliceMs = 20;
// Pending connects tried while filling the accept queue of an
// UnansweredListener; the kernel needs far fewer.
constexpr int kMaxFillers = 16;
// How long a filler connect may take to count as answered.
constexpr int kFillerAnswerMs = 200;

// The zeroed address asks for port 0, so the kernel picks a free port and getsockname reads it
// back into port. A negative backlog skips listen. The caller owns the returned descriptor.
int MakeLoopbackSocket(uint16_t& port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// True also for an error or hang-up, which poll reports unasked, so the read that follows finds
// out. A timeout and an interrupted poll both give false.
bool PollFd(int fd, short events, int waitMs) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, waitMs) > 0;
}

}  // namespace

ScriptedServer::ScriptedServer() {
    // The socket listens before the thread starts, so Port() is valid and a client can connect at
    // once; the backlog holds it until the first step accepts it.
    listenFd_ = MakeLoopbackSocket(port_, 8);
    thread_ = std::thread([this] { Run(); });
}

// NextStep looks at stop_ before the queue, so steps still queued are dropped. The listening
// socket is closed after the join because the thread polls it.
ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

ScriptedServer& ScriptedServer::Add(StepKind kind, std::string bytes, size_t count,
                                    std::chrono::milliseconds duration, Responder responder) {
    {
        // Queueing and counting happen under one lock, so Done cannot see a queued step that is
        // not yet counted.
        std::lock_guard<std::mutex> guard(lock_);
        pending_.push_back({kind, std::move(bytes), count, duration, std::move(responder)});
        ++stepsAdded_;
    }
    changed_.notify_all();
    return *this;
}

ScriptedServer& ScriptedServer::Send(std::string bytes) {
    return Add(StepKind::Send, std::move(bytes));
}
ScriptedServer& ScriptedServer::Drip(std::string bytes, std::chrono::milliseconds pause) {
    return Add(StepKind::Drip, std::move(bytes), 0, pause);
}
ScriptedServer& ScriptedServer::Expect(std::string line) {
    return Add(StepKind::Expect, std::move(line));
}
ScriptedServer& ScriptedServer::Close() {
    return Add(StepKind::Close, {});
}
ScriptedServer& ScriptedServer::CloseAfter(std::string bytes, size_t n) {
    return Add(StepKind::CloseAfter, std::move(bytes), n);
}
ScriptedServer& ScriptedServer::Reset() {
    return Add(StepKind::Reset, {});
}
ScriptedServer& ScriptedServer::Stall(std::chrono::milliseconds bound) {
    return Add(StepKind::Stall, {}, 0, bound);
}
ScriptedServer& ScriptedServer::AwaitClientClose() {
    return Add(StepKind::AwaitClose, {});
}
// Both paths travel in the step's one string, so certFile must not contain a newline. Queue this
// step before the client can begin its handshake: with an empty queue NextStep reads the socket as
// plain text and would swallow the handshake bytes.
ScriptedServer& ScriptedServer::StartTls(std::string certFile, std::string keyFile) {
    return Add(StepKind::StartTls, std::move(certFile) + '\n' + std::move(keyFile));
}
ScriptedServer& ScriptedServer::AcceptNext() {
    return Add(StepKind::Accept, {});
}
ScriptedServer& ScriptedServer::Answer(Responder responder) {
    return Add(StepKind::Answer, {}, 0, std::chrono::milliseconds(0), std::move(responder));
}

ScriptedServer& ScriptedServer::GreetAndAcceptLogIn(const std::string& user,
                                                    const std::string& password) {
    return Send("+OK ready\r\n")
        .Expect("USER " + user)
        .Send("+OK\r\n")
        .Expect("PASS " + password)
        .Send("+OK\r\n");
}

// The flag stays set until a Stall consumes it, so a call made before the stall begins is not
// lost; two calls before one Stall count as one.
void ScriptedServer::Release() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
    }
    changed_.notify_all();
}

::testing::AssertionResult ScriptedServer::Done(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    // The wait gives up lock_ while it sleeps, so the server thread can go on counting. Failed
    // steps count as run too, so a mismatch is reported without waiting for the bound. An empty
    // script succeeds at once (0 of 0).
    const bool allRan =
        changed_.wait_for(guard, bound, [this] { return stepsRun_ == stepsAdded_; });
    if (allRan && failures_.empty()) return ::testing::AssertionSuccess();
    auto result = ::testing::AssertionFailure();
    if (!allRan)
        result << "script not finished: " << stepsRun_ << " of " << stepsAdded_ << " steps ran\n";
    for (const std::string& failure : failures_) result << failure << "\n";
    return result;
}

std::vector<std::string> ScriptedServer::ReceivedLines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

std::string ScriptedServer::ReceivedBytes() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

// Takes lock_ itself, so never call it with lock_ held: the mutex is not recursive.
void ScriptedServer::Fail(const std::string& what) {
    std::lock_guard<std::mutex> guard(lock_);
    failures_.push_back(what);
}

void ScriptedServer::Run() {
    // OpenSSL writes with write(): a client that went away must give this
    // thread EPIPE, not end the test process with SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Step step;
    while (NextStep(step)) {
        // The step is counted after it has been played, so a successful Done means its effects are
        // complete, not just begun.
        Execute(step);
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++stepsRun_;
        }
        changed_.notify_all();
    }
    DropClient();
}

bool ScriptedServer::NextStep(Step& step) {
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            if (stop_) return false;
            if (!pending_.empty()) {
                step = std::move(pending_.front());
                pending_.pop_front();
                return true;
            }
            // With no client to read, ReadSome would return at once and this loop would spin, so
            // sleep until Add or the destructor notifies, or the slice ends. The loop checks
            // everything again, which makes a spurious wake-up harmless.
            if (clientFd_ < 0 || clientEnded_) {
                changed_.wait_for(guard, std::chrono::milliseconds(kPollSliceMs));
                continue;
            }
        }
        // Script used up for now: keep recording what the client sends.
        ReadSome(kPollSliceMs);
    }
}

// Accepts lazily, on the first step that needs a client. A connection whose client has already
// closed still counts as present; AcceptNext or Reset makes room for a new one.
bool ScriptedServer::EnsureClient() {
    if (clientFd_ >= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) return false;
        }
        if (!PollFd(listenFd_, POLLIN, kPollSliceMs)) continue;
        clientFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (clientFd_ < 0) continue;
        // Only the end mark starts afresh; received_, lines_ and linesTaken_ run on across
        // connections.
        clientEnded_ = false;
        // Without this the kernel may merge small writes, and the single bytes of Drip would
        // arrive together.
        const int on = 1;
        ::setsockopt(clientFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return true;
    }
    Fail("no client connected");
    return false;
}

void ScriptedServer::AcceptTls(const std::string& certFile, const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // tls_ is still null here, so the connection stays plain.
        SSL_CTX_free(ctx);
        Fail("cannot load " + certFile);
        return;
    }
    // A client that never completes the handshake must not hold the thread.
    const timeval bound{static_cast<time_t>(kWaitBound.count() / 1000), 0};
    ::setsockopt(clientFd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(clientFd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    tls_ = SSL_new(ctx);
    SSL_CTX_free(ctx);  // the session keeps its own reference
    SSL_set_fd(tls_, clientFd_);
    if (SSL_accept(tls_) != 1) {
        // SSL_get_error consults this thread's error queue, so an old entry left there could
        // distort the result of a later call.
        ERR_clear_error();
        SSL_free(tls_);
        tls_ = nullptr;
        // Marks the stream as ended so that leftover handshake bytes are not recorded as text
        // lines.
        clientEnded_ = true;
        Fail("TLS handshake failed");
    }
}

void ScriptedServer::DropClient() {
    if (tls_ != nullptr) {
        // SSL_free leaves a descriptor given by SSL_set_fd open, hence the separate close below. A
        // second call finds nothing to do.
        SSL_free(tls_);
        tls_ = nullptr;
    }
    if (clientFd_ < 0) return;
    ::close(clientFd_);
    clientFd_ = -1;
}

void ScriptedServer::SendAll(const char* data, size_t n) {
    // With TLS this loop sends everything and leaves n at 0, which skips the plain loop; without
    // TLS only the plain loop runs.
    while (n > 0 && tls_ != nullptr) {
        const int k = SSL_write(tls_, data, static_cast<int>(n));
        if (k <= 0) {
            ERR_clear_error();
            Fail("TLS send to the client failed");
            return;
        }
        data += k;
        n -= static_cast<size_t>(k);
    }
    while (n > 0) {
        const ssize_t k = ::send(clientFd_, data, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            Fail("send to the client failed");
            return;
        }
        // A send may take only part: of 10 bytes with 4 accepted, the next round starts at byte 4
        // with 6 left.
        data += k;
        n -= static_cast<size_t>(k);
    }
}

// True means the stream is still open, even if nothing arrived in time, so callers that loop on it
// need their own deadline.
bool ScriptedServer::ReadSome(int waitMs) {
    if (clientFd_ < 0 || clientEnded_) return false;
    // Bytes that OpenSSL has already decrypted are invisible to poll, which could wait although
    // data is at hand.
    const bool pending = tls_ != nullptr && SSL_pending(tls_) > 0;
    if (!pending && !PollFd(clientFd_, POLLIN, waitMs)) return true;
    char buffer[65536];
    ssize_t n;
    if (tls_ != nullptr) {
        n = SSL_read(tls_, buffer, sizeof buffer);
        if (n <= 0) {
            const int error = SSL_get_error(tls_, static_cast<int>(n));
            ERR_clear_error();
            // No application data yet, which is not the end of the stream.
            if (error == SSL_ERROR_WANT_READ) return true;
            // Any other TLS error becomes an end of stream; 0 rather than a negative value keeps
            // the errno test below out of it.
            n = 0;
        }
    } else {
        n = ::recv(clientFd_, buffer, sizeof buffer, 0);
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
        clientEnded_ = true;
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    received_.append(buffer, static_cast<size_t>(n));
    // Cuts off complete lines and leaves the rest for the next read: "USER a\r\nPA" yields "USER
    // a" and moves lineScanStart_ to 8, where "PA" waits for its line end. A bare LF ends a line
    // too.
    for (size_t lf; (lf = received_.find('\n', lineScanStart_)) != std::string::npos;) {
        std::string line = received_.substr(lineScanStart_, lf - lineScanStart_);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(std::move(line));
        lineScanStart_ = lf + 1;
    }
    return true;
}

bool ScriptedServer::TakeLine(std::string& line, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Lines already recorded come first, so commands sent in one burst are handed out one
            // by one. The line is copied, which keeps it in ReceivedLines().
            if (linesTaken_ < lines_.size()) {
                line = lines_[linesTaken_++];
                return true;
            }
            if (stop_) return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!ReadSome(kPollSliceMs)) {
            std::lock_guard<std::mutex> guard(lock_);
            if (linesTaken_ < lines_.size()) continue;
            return false;
        }
    }
}

void ScriptedServer::Execute(const Step& step) {
    // Dropping the old client first forces EnsureClient to accept a new one, so the Accept case
    // below has nothing left to do.
    if (step.kind == StepKind::Accept) DropClient();
    // The step still counts as run; EnsureClient has recorded the timeout.
    if (!EnsureClient()) return;

    switch (step.kind) {
        case StepKind::Send:
            SendAll(step.bytes.data(), step.bytes.size());
            break;
        case StepKind::Drip:
            for (char c : step.bytes) {
                SendAll(&c, 1);
                std::this_thread::sleep_for(step.duration);
            }
            break;
        case StepKind::Expect: {
            std::string line;
            // A line that does not match is consumed as well, so the next Expect is compared with
            // the line after it.
            if (!TakeLine(line, kWaitBound))
                Fail("expected \"" + step.bytes + "\", but the client sent no further line");
            else if (line != step.bytes)
                Fail("expected \"" + step.bytes + "\", got \"" + line + "\"");
            break;
        }
        case StepKind::CloseAfter:
            // A count beyond the string sends all of it: 10 of 4 bytes sends 4, then closes.
            SendAll(step.bytes.data(), std::min(step.count, step.bytes.size()));
            [[fallthrough]];
        case StepKind::Close:
            // Shut down only the sending side: the client sees the end of the
            // stream, and what it still sends is recorded, not answered by a
            // reset.
            if (tls_ != nullptr) SSL_shutdown(tls_);
            ::shutdown(clientFd_, SHUT_WR);
            break;
        case StepKind::Reset: {
            // Lingering for zero seconds makes close discard unsent data and send a reset.
            const linger abort{1, 0};
            ::setsockopt(clientFd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            DropClient();
            clientEnded_ = true;
            break;
        }
        case StepKind::Stall: {
            std::unique_lock<std::mutex> guard(lock_);
            // Nothing is read meanwhile, so client bytes wait in the socket. Reaching the bound is
            // not a failure.
            changed_.wait_for(guard, step.duration, [this] { return released_ || stop_; });
            released_ = false;
            break;
        }
        case StepKind::AwaitClose: {
            const auto deadline = std::chrono::steady_clock::now() + kWaitBound;
            // A client that has already closed ends this loop at once; the deadline also stops one
            // that keeps sending.
            while (ReadSome(kPollSliceMs)) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    Fail("the client did not close the connection");
                    break;
                }
            }
            break;
        }
        case StepKind::Accept:
            break;
        case StepKind::StartTls: {
            // "c.pem\nk.pem" splits at 5 into "c.pem" and, from 6, "k.pem".
            const size_t split = step.bytes.find('\n');
            AcceptTls(step.bytes.substr(0, split), step.bytes.substr(split + 1));
            break;
        }
        case StepKind::Answer:
            for (std::string line; TakeLine(line, kWaitBound);) {
                if (line == "QUIT") {
                    SendAll("+OK\r\n", 5);
                    // The connection stays open after QUIT; a following Close step ends it.
                    return;
                }
                // Runs on the server thread without lock_, so the responder may call
                // ReceivedLines(), but data it shares with the test needs its own guard.
                const Reply reply = step.responder(line);
                SendAll(reply.bytes.data(), reply.bytes.size());
                if (reply.close) {
                    ::shutdown(clientFd_, SHUT_WR);
                    return;
                }
            }
            // The client closed, or went silent past the bound.
            if (!clientEnded_) Fail("the client sent no further line to answer");
            break;
    }
}

uint16_t UnusedLoopbackPort() {
    uint16_t port = 0;
    // Bound but never listening: a connect to it is refused.
    const int fd = MakeLoopbackSocket(port, -1);
    ::close(fd);
    return port;
}

UnansweredListener::UnansweredListener() {
    // With a backlog of 0 the kernel queues one connection; further SYNs are
    // dropped, so connects stay pending until the listener goes away.
    listenFd_ = MakeLoopbackSocket(port_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    // Connects until one stays unanswered, the sign that the queue is full. The sockets are kept
    // open until the destructor, the pending one included.
    for (int i = 0; i < kMaxFillers; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) break;
        fillers_.push_back(fd);
        const bool answered =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ||
            (errno == EINPROGRESS && PollFd(fd, POLLOUT, kFillerAnswerMs));
        if (!answered) break;
    }
}

UnansweredListener::~UnansweredListener() {
    for (int fd : fillers_) ::close(fd);
    ::close(listenFd_);
}

}  // namespace glp::test
