#include "tools/Pop3Server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/SysUtils.h"

namespace glp {

namespace {

// Longest command line accepted, line end included. RFC 2449 allows 255
// octets; the margin tolerates long user names. Longer lines are discarded
// up to their line end and answered with -ERR, so memory stays bounded.
constexpr size_t kMaxCommandLine = 512;
// A client silent this long is disconnected (RFC 1939's minimum auto-logout
// time), so a stuck client cannot hold the server forever. The same bound
// applies to a send that the client does not read, and to each wait of a
// TLS handshake.
constexpr int kIdleTimeoutSeconds = 600;
// Pending connections the kernel queues while one client is served.
constexpr int kListenBacklog = 16;
// Bytes read from the socket per call.
constexpr size_t kReadChunk = 512;

volatile sig_atomic_t g_stopRequested = 0;
sigset_t g_waitMask;  // the signal mask while waiting: stop signals let through

void OnStopSignal(int) {
    g_stopRequested = 1;
}

bool IsLoopback(const sockaddr* sa) {
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

std::string NumericAddress(const sockaddr* sa, socklen_t length) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    if (getnameinfo(sa, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "?";
    }
    if (sa->sa_family == AF_INET6) return "[" + std::string(host) + "]:" + service;
    return std::string(host) + ":" + service;
}

// Waits until one of fds is ready for what it asks. False when a stop signal
// arrived or the wait timed out (timeoutSeconds < 0: no limit).
bool WaitReady(pollfd* fds, nfds_t count, int timeoutSeconds) {
    timespec limit{timeoutSeconds, 0};
    for (;;) {
        if (g_stopRequested) return false;
        const int n = ppoll(fds, count, timeoutSeconds < 0 ? nullptr : &limit, &g_waitMask);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool WaitFor(int fd, short events) {
    pollfd pfd{fd, events, 0};
    return WaitReady(&pfd, 1, kIdleTimeoutSeconds);
}

// The bytes of one client connection, plain or under TLS, on a non-blocking
// socket. Both wait in ppoll (so a stop signal ends the wait) within the
// idle limit.
class ClientStream {
public:
    virtual ~ClientStream() = default;
    // Up to size bytes; 0 when the client closed, went silent past the idle
    // limit, the connection failed or a stop signal arrived.
    virtual size_t Read(char* buffer, size_t size) = 0;
    virtual bool SendAll(const std::string& data) = 0;
};

class PlainStream : public ClientStream {
public:
    explicit PlainStream(int fd) : fd_(fd) {}

    size_t Read(char* buffer, size_t size) override {
        for (;;) {
            if (!WaitFor(fd_, POLLIN)) return 0;
            const ssize_t n = recv(fd_, buffer, size, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return n > 0 ? static_cast<size_t>(n) : 0;
        }
    }

    bool SendAll(const std::string& data) override {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                if (!WaitFor(fd_, POLLOUT)) return false;
                continue;
            }
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
};

// A TLS session on the client's socket. Any OpenSSL call may need to read
// or write first (TLS 1.3 may read while writing), so each one is repeated
// after waiting for what it asked.
class TlsStream : public ClientStream {
public:
    TlsStream(int fd, const TlsServerContext& context) : fd_(fd) {
        ssl_ = SSL_new(context.Context());
        if (ssl_ != nullptr) SSL_set_fd(ssl_, fd);
    }
    ~TlsStream() override {
        if (handshakeDone_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Runs the server side of the handshake; on failure writes the reason
    // to standard error and returns false.
    bool Handshake(const std::string& peer) {
        ERR_clear_error();
        for (;;) {
            const int rc = ssl_ != nullptr ? SSL_accept(ssl_) : -1;
            if (rc == 1) return handshakeDone_ = true;
            if (ssl_ == nullptr || !WaitAfter(rc)) {
                std::fprintf(stderr, "glp-pop3d: TLS handshake with %s failed: %s\n", peer.c_str(),
                             TakeTlsErrorText("connection closed").c_str());
                return false;
            }
        }
    }

    size_t Read(char* buffer, size_t size) override {
        for (;;) {
            size_t read = 0;
            if (SSL_read_ex(ssl_, buffer, size, &read) == 1) return read;
            if (!WaitAfter(0)) return 0;
        }
    }

    bool SendAll(const std::string& data) override {
        size_t sent = 0;
        while (sent < data.size()) {
            size_t written = 0;
            if (SSL_write_ex(ssl_, data.data() + sent, data.size() - sent, &written) == 1) {
                sent += written;
            } else if (!WaitAfter(0)) {
                return false;
            }
        }
        return true;
    }

private:
    // After a call that did not succeed (result rc): waits for what OpenSSL
    // asked for; false when the session cannot go on.
    bool WaitAfter(int rc) {
        switch (SSL_get_error(ssl_, rc)) {
            case SSL_ERROR_WANT_READ:
                return WaitFor(fd_, POLLIN);
            case SSL_ERROR_WANT_WRITE:
                return WaitFor(fd_, POLLOUT);
            default:
                return false;
        }
    }

    int fd_;
    SSL* ssl_ = nullptr;
    bool handshakeDone_ = false;
};

std::string ApopTimestamp() {
    static unsigned long sequence = 0;
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::string safeHost;
    for (const char* p = host; *p; ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '.' || c == '-') {
            safeHost += c;
        }
    }
    if (safeHost.empty()) safeHost = "localhost";
    // The sequence number keeps two greetings within one second distinct.
    return "<" + IntToStr(getpid()) + "." + IntToStr(static_cast<int64_t>(time(nullptr))) + "." +
           IntToStr(static_cast<int64_t>(++sequence)) + "@" + safeHost + ">";
}

// Reads CR LF (or LF) terminated command lines from a client, never holding
// more than kMaxCommandLine bytes of one line.
class CommandReader {
public:
    enum class Result { Line, Overlong, Ended };

    explicit CommandReader(ClientStream* stream) : stream_(stream) {}

    // Reads from stream from now on. What arrived before is dropped: after
    // STLS, commands sent in plain text together with it must not be run
    // as if they came under TLS.
    void SwitchTo(ClientStream* stream) {
        stream_ = stream;
        pending_.clear();
    }

    Result Next(std::string& line) {
        bool overlong = false;
        for (;;) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return overlong || line.size() + 2 > kMaxCommandLine ? Result::Overlong
                                                                     : Result::Line;
            }
            if (pending_.size() >= kMaxCommandLine) {
                overlong = true;
                pending_.clear();
            }
            char chunk[kReadChunk];
            const size_t n = stream_->Read(chunk, sizeof chunk);
            if (n == 0) return Result::Ended;
            pending_.append(chunk, n);
        }
    }

private:
    ClientStream* stream_;
    std::string pending_;
};

void ServeClient(int fd, const std::string& peer, bool implicitTls, Pop3Mailbox& mailbox,
                 const ServerSettings& settings) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    PlainStream plain(fd);
    std::unique_ptr<TlsStream> tls;
    if (implicitTls) {
        tls = std::make_unique<TlsStream>(fd, *settings.tls);
        if (!tls->Handshake(peer)) return;
    }
    ClientStream* stream = tls ? static_cast<ClientStream*>(tls.get()) : &plain;

    const bool offerStls = !implicitTls && settings.tls != nullptr;
    Pop3Session session(mailbox, settings.account,
                        settings.offerApop ? ApopTimestamp() : std::string(), offerStls);
    if (!stream->SendAll(session.Greeting())) return;
    CommandReader reader(stream);
    std::string line;
    while (!session.Finished()) {
        const auto result = reader.Next(line);
        if (result == CommandReader::Result::Ended) return;
        const std::string reply = result == CommandReader::Result::Overlong
                                      ? std::string("-ERR line too long\r\n")
                                      : session.Handle(line);
        if (!stream->SendAll(reply)) return;
        if (session.TlsRequested()) {
            tls = std::make_unique<TlsStream>(fd, *settings.tls);
            reader.SwitchTo(tls.get());
            if (!tls->Handshake(peer)) return;
            stream = tls.get();
            session.TlsStarted();
        }
    }
}

}  // namespace

ListenSocket OpenListenSocket(const std::string& address, int port, bool allowAnyAddress) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = IntToStr(port);
    if (const int rc = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw Exception("cannot resolve " + address + ": " + gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);
    if (!allowAnyAddress && !IsLoopback(found->ai_addr)) {
        throw Exception("refusing to listen on non-loopback address " + address +
                        " (use --any-address to allow it)");
    }
    const int fd = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) throw Exception(std::string("socket: ") + strerror(errno));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || listen(fd, kListenBacklog) != 0) {
        const std::string reason = strerror(errno);
        close(fd);
        throw Exception("cannot listen on " + address + ":" + service + ": " + reason);
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return {fd, NumericAddress(reinterpret_cast<sockaddr*>(&bound), length)};
}

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A client that closes while we write must not end the server; writes
    // under TLS go through OpenSSL, which cannot pass MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);
    // Blocked everywhere except inside ppoll, so a signal can never slip in
    // between checking the flag and starting to wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &g_waitMask);
    sigdelset(&g_waitMask, SIGTERM);
    sigdelset(&g_waitMask, SIGINT);
}

void RunServer(const std::vector<Listener>& listeners, Pop3Mailbox& mailbox,
               const ServerSettings& settings) {
    std::vector<pollfd> fds;
    for (const auto& listener : listeners) fds.push_back({listener.socket.fd, POLLIN, 0});
    while (WaitReady(fds.data(), fds.size(), -1)) {
        for (size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            const int client =
                accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (client < 0) continue;
            ServeClient(client, NumericAddress(reinterpret_cast<sockaddr*>(&peer), length),
                        listeners[i].implicitTls, mailbox, settings);
            close(client);
        }
    }
}

}  // namespace glp
