#include "oauth/RedirectListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"

namespace glp {
namespace {

// How often AwaitCode asks keepWaiting.
constexpr int32_t kAwaitSliceMs = 200;
// Connections waiting to be accepted: a browser opens a few at once (the
// page, a favicon, one ahead); more only queue in the kernel.
constexpr int kListenBacklog = 8;

constexpr const char* kClosePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Glimmerpost</title></head>"
    "<body><p>You can close this tab.</p></body></html>";
// The provider sent the person back without a code (they declined, or the
// provider refused): nothing went wrong on this machine.
constexpr const char* kNotSignedInPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Glimmerpost</title></head>"
    "<body><p>The sign-in was not completed at your mail provider, so Glimmerpost is not "
    "signed in. You can close this tab and connect again whenever you like.</p></body></html>";
constexpr const char* kRefusedPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Glimmerpost</title></head>"
    "<body><p>Glimmerpost did not accept this sign-in. You can close this tab.</p></body></html>";

class TFd {
public:
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

void Answer(int fd, const char* status, const std::string& body) {
    const std::string reply = std::string("HTTP/1.1 ") + status +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) +
                              "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the browser left; the code is ours all the same
        sent += static_cast<size_t>(n);
    }
}

// The head of the request on fd (up to the blank line), or nothing when it
// is too large, too slow or cut off.
std::optional<std::string> ReadRequestHead(int fd) {
    std::string head;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kRedirectRequestTimeoutMs);
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return std::nullopt;
        head.append(buffer, static_cast<size_t>(n));
        if (head.size() > kMaxRedirectRequestBytes) return std::nullopt;
    }
    return head;
}

}  // namespace

TRedirectListener::TRedirectListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw EOAuthError(kOAuthListenerFailed);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, kListenBacklog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd_);
        throw EOAuthError(kOAuthListenerFailed);
    }
    port_ = ntohs(address.sin_port);
}

TRedirectListener::~TRedirectListener() {
    if (fd_ >= 0) ::close(fd_);
}

std::string TRedirectListener::RedirectUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::optional<std::string> TRedirectListener::ServeOne(const std::string& expectedState) {
    const TFd connection(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0) return std::nullopt;
    // Untrusted: whoever on this machine connected.
    const std::optional<std::string> head = ReadRequestHead(connection.get());
    if (!head) return std::nullopt;
    const std::string_view line = std::string_view(*head).substr(0, head->find("\r\n"));
    const size_t firstBlank = line.find(' ');
    const size_t secondBlank = line.find(' ', firstBlank + 1);
    if (firstBlank == std::string_view::npos || secondBlank == std::string_view::npos ||
        line.substr(0, firstBlank) != "GET") {
        Answer(connection.get(), "400 Bad Request", "");
        return std::nullopt;
    }
    const std::string_view target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    if (target.find('?') == std::string_view::npos) {
        Answer(connection.get(), "404 Not Found", "");
        return std::nullopt;
    }
    try {
        std::string code = CodeFromRedirect(target, expectedState);
        Answer(connection.get(), "200 OK", kClosePage);
        return code;
    } catch (const EOAuthError&) {
        const bool providerSaidNo = target.find("?error=") != std::string_view::npos ||
                                    target.find("&error=") != std::string_view::npos;
        Answer(connection.get(), "400 Bad Request", providerSaidNo ? kNotSignedInPage : kRefusedPage);
        throw;
    }
}

std::string TRedirectListener::AwaitCode(const std::string& expectedState, int32_t timeoutMs,
                                         const std::function<bool()>& keepWaiting) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int32_t slice = keepWaiting ? kAwaitSliceMs : -1;
        if (timeoutMs > 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            if (spent >= timeoutMs) throw EOAuthError(kOAuthRedirectTimeout);
            const auto left = static_cast<int32_t>(timeoutMs - spent);
            slice = slice < 0 ? left : std::min(slice, left);
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, slice);
        if (ready < 0 && errno != EINTR) throw EOAuthError(kOAuthListenerFailed);
        if (ready > 0)
            if (std::optional<std::string> code = ServeOne(expectedState)) return std::move(*code);
        if (keepWaiting && !keepWaiting()) throw EOAuthError(kOAuthAbandoned);
    }
}

}  // namespace glp
