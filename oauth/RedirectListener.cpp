/*
 * Waits on a loopback port for the browser to come back from the provider and returns the
 * authorization code. AwaitCode alternates ServeReady with poll, for which AddWaits and
 * NextExpiryMs supply the descriptors and the longest sleep. ServeReady accepts what is waiting
 * and lets Serve read each connection as far as its bytes go, without blocking on a slow peer.
 * connections_ keeps the partly read requests between rounds, each with its own deadline. A wrong
 * state finishes just that connection, while a refusal by the provider ends the wait.
 */
#include "oauth/RedirectListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"

namespace glp {
namespace {

// How often AwaitCode asks keepWaiting.
constexpr int32_t kAwaitSliceMs = 200;
// Connections waiting to be accepted: a browser opens a few at once (the
// page, a favicon, one ahead), other local processes may open more; they
// wait in the kernel until the next ServeReady takes them.
constexpr int kListenBacklog = 64;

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

void Answer(int fd, const char* status, const std::string& body) {
    const std::string reply = std::string("HTTP/1.1 ") + status +
                              "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) +
                              "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" + body;
    size_t sent = 0;
    // A short page fits the socket's buffer; a peer that does not take it
    // is not waited for.
    while (sent < reply.size()) {
        // Without MSG_NOSIGNAL, writing to a connection the browser has closed would raise
        // SIGPIPE, which by default ends the process. A full buffer fails with EAGAIN, as the
        // accepted sockets are non-blocking.
        const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the browser left; the code is ours all the same
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

TRedirectListener::TRedirectListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw EOAuthError(kOAuthListenerFailed);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads it back into address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // A constructor that throws gets no destructor call, so the failure branch closes fd_ itself.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, kListenBacklog) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd_);
        throw EOAuthError(kOAuthListenerFailed);
    }
    port_ = ntohs(address.sin_port);
}

TRedirectListener::~TRedirectListener() {
    for (const TConnection& connection : connections_) ::close(connection.Fd);
    if (fd_ >= 0) ::close(fd_);
}

std::string TRedirectListener::RedirectUri() const {
    // Names the very address the socket is bound to; "localhost" could resolve to IPv6, where this
    // socket does not listen.
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

TRedirectRequest ParseRedirectRequest(std::string_view head) {
    TRedirectRequest request;
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const size_t firstBlank = line.find(' ');
    if (firstBlank == std::string_view::npos || line.substr(0, firstBlank) != "GET") return request;
    const size_t secondBlank = line.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) return request;
    // For "GET /?code=a HTTP/1.1" the blanks are at 3 and 12, so the target is the 8 characters
    // from 4 on.
    const std::string_view target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    request.Kind = target.find('?') == std::string_view::npos ? TRedirectRequest::TKind::NoQuery
                                                              : TRedirectRequest::TKind::Redirect;
    request.Target = std::string(target);
    return request;
}

void TRedirectListener::AddWaits(std::vector<pollfd>& waits) const {
    waits.push_back({fd_, POLLIN, 0});
    for (const TConnection& connection : connections_) waits.push_back({connection.Fd, POLLIN, 0});
}

int TRedirectListener::NextExpiryMs() const {
    if (connections_.empty()) return -1;
    auto first = connections_.front().Deadline;
    for (const TConnection& connection : connections_) first = std::min(first, connection.Deadline);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          first - std::chrono::steady_clock::now())
                          .count();
    // duration_cast drops the fraction, so 0.4 ms left gives 0; the added 1 makes poll sleep past
    // the deadline instead of waking just short of it again and again. The clamp keeps an overdue
    // deadline from going negative, which poll would take as no limit.
    return static_cast<int>(std::clamp<int64_t>(left + 1, 0, kRedirectRequestTimeoutMs + 1));
}

void TRedirectListener::AcceptWaiting() {
    // Bounded, so a stream of connections cannot keep this call going.
    for (size_t accepted = 0; accepted < kMaxRedirectConnections; ++accepted) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // none waiting (or it left again)
        }
        // New connections are appended, so the front one is the oldest; it gives way, and idle
        // peers filling the list do not shut out a browser that comes later.
        if (connections_.size() >= kMaxRedirectConnections) {
            ::close(connections_.front().Fd);
            connections_.erase(connections_.begin());
        }
        connections_.push_back({fd,
                                {},
                                std::chrono::steady_clock::now() +
                                    std::chrono::milliseconds(kRedirectRequestTimeoutMs)});
    }
}

// Returns true when the connection is finished and can be closed, false when it has to wait for
// more bytes; code is set just when the redirect was accepted. Head carries the bytes over to the
// next call, so a request arriving in pieces is put together across rounds.
bool TRedirectListener::Serve(TConnection& connection, const std::string& expectedState,
                              std::optional<std::string>& code) {
    // Untrusted: whoever on this machine connected.
    char buffer[2048];
    for (;;) {
        const ssize_t n = ::recv(connection.Fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) return true;  // gone before its request was whole
        connection.Head.append(buffer, static_cast<size_t>(n));
        // Tested before the search for the blank line, so a head over the limit is dropped
        // unanswered even if it is complete.
        if (connection.Head.size() > kMaxRedirectRequestBytes) return true;
        if (connection.Head.find("\r\n\r\n") != std::string::npos) break;
    }
    const TRedirectRequest request = ParseRedirectRequest(connection.Head);
    switch (request.Kind) {
        case TRedirectRequest::TKind::Malformed:
            Answer(connection.Fd, "400 Bad Request", "");
            return true;
        case TRedirectRequest::TKind::NoQuery:
            Answer(connection.Fd, "404 Not Found", "");
            return true;
        case TRedirectRequest::TKind::Redirect:
            break;
    }
    try {
        // The code is stored before the page is sent, and Answer simply returns on a failed send,
        // so a browser that has left misses the page but the sign-in goes on.
        code = CodeFromRedirect(request.Target, expectedState);
        Answer(connection.Fd, "200 OK", kClosePage);
    } catch (const EOAuthWrongState&) {
        // Not the answer to this sign-in: the real redirect may still come.
        Answer(connection.Fd, "400 Bad Request", kRefusedPage);
    } catch (const EOAuthError&) {
        const bool providerSaidNo = request.Target.find("?error=") != std::string::npos ||
                                    request.Target.find("&error=") != std::string::npos;
        Answer(connection.Fd, "400 Bad Request", providerSaidNo ? kNotSignedInPage : kRefusedPage);
        // Rethrown once the page is out: ServeReady closes the connection and the error leaves
        // AwaitCode, unlike a wrong state, after which the listener keeps waiting.
        throw;
    }
    return true;
}

std::optional<std::string> TRedirectListener::ServeReady(const std::string& expectedState) {
    AcceptWaiting();
    std::optional<std::string> code;
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < connections_.size() && !code;) {
        bool done = false;
        try {
            // Serve runs first, so a request that is already complete counts even past its
            // deadline; one that is still unfinished by then is dropped.
            done = Serve(connections_[i], expectedState, code) || now >= connections_[i].Deadline;
        } catch (...) {
            ::close(connections_[i].Fd);
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
            throw;
        }
        if (done) {
            ::close(connections_[i].Fd);
            // erase moves the next connection to index i, so i is not advanced here.
            connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return code;
}

std::string TRedirectListener::AwaitCode(const std::string& expectedState, int32_t timeoutMs,
                                         const std::function<bool()>& keepWaiting) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pollfd> waits;
    for (;;) {
        // Served before the clock is checked, so a redirect that came in during the last sleep
        // still counts.
        if (std::optional<std::string> code = ServeReady(expectedState)) return std::move(*code);
        // -1 lets poll sleep without limit; the steps below only shorten the slice. With timeoutMs
        // 1000 and 900 ms spent, 200 becomes 100.
        int32_t slice = keepWaiting ? kAwaitSliceMs : -1;
        if (timeoutMs > 0) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            if (spent >= timeoutMs) throw EOAuthError(kOAuthRedirectTimeout);
            const auto left = static_cast<int32_t>(timeoutMs - spent);
            slice = slice < 0 ? left : std::min(slice, left);
        }
        const int expiry = NextExpiryMs();
        // Without this, an idle connection would outlive its deadline until something else woke
        // poll.
        if (expiry >= 0) slice = slice < 0 ? expiry : std::min(slice, expiry);
        waits.clear();
        AddWaits(waits);
        const int ready = ::poll(waits.data(), waits.size(), slice);
        // EINTR counts as an early wake-up: keepWaiting is asked and the next round works out a
        // new slice.
        if (ready < 0 && errno != EINTR) throw EOAuthError(kOAuthListenerFailed);
        if (keepWaiting && !keepWaiting()) throw EOAuthError(kOAuthAbandoned);
    }
}

}  // namespace glp
