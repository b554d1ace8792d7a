#include "tools/Pop3Server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "base/SysUtils.h"

namespace glp {

namespace {

// Longest command line accepted, line end included. RFC 2449 allows 255
// octets; the margin tolerates long user names. Longer lines are discarded
// up to their line end and answered with -ERR, so memory stays bounded.
constexpr size_t kMaxCommandLine = 512;
// A client silent this long is disconnected (RFC 1939's minimum auto-logout
// time), so a stuck client cannot hold the server forever. The same bound
// applies to a send that the client does not read.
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

// Waits until fd is readable. False when a stop signal arrived or the wait
// timed out (timeoutSeconds < 0: no limit).
bool WaitReadable(int fd, int timeoutSeconds) {
    pollfd pfd{fd, POLLIN, 0};
    timespec limit{timeoutSeconds, 0};
    for (;;) {
        if (g_stopRequested) return false;
        const int n = ppoll(&pfd, 1, timeoutSeconds < 0 ? nullptr : &limit, &g_waitMask);
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads CR LF (or LF) terminated command lines from a client, never holding
// more than kMaxCommandLine bytes of one line.
class CommandReader {
public:
    enum class Result { Line, Overlong, Ended };

    explicit CommandReader(int fd) : fd_(fd) {}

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
            if (!WaitReadable(fd_, kIdleTimeoutSeconds)) return Result::Ended;
            char chunk[kReadChunk];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return Result::Ended;
            pending_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int fd_;
    std::string pending_;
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

void ServeClient(int fd, Pop3Mailbox& mailbox, const Pop3Account& account, bool offerApop) {
    timeval sendLimit{kIdleTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);

    Pop3Session session(mailbox, account, offerApop ? ApopTimestamp() : std::string());
    if (!SendAll(fd, session.Greeting())) return;
    CommandReader reader(fd);
    std::string line;
    while (!session.Finished()) {
        const auto result = reader.Next(line);
        if (result == CommandReader::Result::Ended) return;
        const std::string reply = result == CommandReader::Result::Overlong
                                      ? std::string("-ERR line too long\r\n")
                                      : session.Handle(line);
        if (!SendAll(fd, reply)) return;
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

void RunServer(int listenFd, Pop3Mailbox& mailbox, const Pop3Account& account, bool offerApop) {
    while (WaitReadable(listenFd, -1)) {
        const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ServeClient(client, mailbox, account, offerApop);
        close(client);
    }
}

}  // namespace glp
