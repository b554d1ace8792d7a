#include "net/IdIOHandlerSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/SysUtils.h"
#include "net/IdAntiFreeze.h"
#include "net/IdExceptions.h"
#include "net/IdStack.h"

namespace glp {

namespace {

bool IsTcpPort(int32_t port) {
    return port >= 0 && port <= 65535;
}

constexpr const char* kLoopbackName = "localhost";
constexpr const char* kLoopbackAddress = "127.0.0.1";

bool ParseDottedIPv4(const std::string& text, in_addr& address) noexcept {
    uint32_t value = 0;
    int fields = 0;
    size_t i = 0;
    while (fields < 4) {
        size_t digits = 0;
        uint32_t field = 0;
        // Three digits at most, so the field cannot overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
            field = field * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || field > 255) return false;
        value = (value << 8) | field;
        ++fields;
        if (fields < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    address.s_addr = htonl(value);
    return true;
}

int LastSocketError() {
    return SocketErrorFromErrno(errno);
}

// Polls one descriptor for up to timeoutMs (< 0: no limit). A signal that
// interrupts the poll does not end the wait: it resumes for the time left,
// so a signal never passes for a timeout; unless the signal's handler asked
// the handler's waits to be abandoned, which ends the poll with false.
bool PollFor(int fd, short events, int timeoutMs, const TIdIOHandler* abandonable = nullptr) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The process-wide abandon's pipe wakes the poll even when its signal
    // came just before the poll began.
    const int wake = abandonable != nullptr ? TIdIOHandler::AbandonAllWakeFd() : -1;
    for (;;) {
        pollfd entries[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int rc = ::poll(entries, wake >= 0 ? 2 : 1, timeoutMs);
        if (rc > 0 && entries[0].revents == 0) return false;  // only the wake pipe
        if (rc >= 0 || errno != EINTR) return rc > 0;
        if (abandonable != nullptr && abandonable->AbandonRequested()) return false;
        if (timeoutMs > 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            timeoutMs = left > 0 ? static_cast<int>(left) : 0;
        }
    }
}

// The step of connect and name-resolution waits: the anti-freeze's slice
// when that is shorter.
int32_t ConnectStep() {
    int32_t step = kConnectStepMs;
    if (TIdAntiFreeze::InUse()) {
        const int32_t slice = TIdAntiFreeze::SliceLength();
        if (slice > 0 && slice < step) step = slice;
    }
    return step;
}

// Shared between the window thread and a lookup thread. The lookup thread
// holds its own reference, so an abandoned lookup finishes on memory that
// is still alive and is then freed by that thread.
struct LookupState {
    explicit LookupState(std::string h) : host(std::move(h)) {}
    const std::string host;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int errorNumber = 0;
    std::vector<std::string> addresses;
};

// The numeric text of an IPv4 or IPv6 socket address, empty for others.
std::string AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address->sa_family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
    else if (address->sa_family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (bytes == nullptr || ::inet_ntop(address->sa_family, bytes, text, sizeof text) == nullptr)
        return {};
    // A link-local address is reachable only through its interface.
    if (address->sa_family == AF_INET6) {
        const uint32_t scope = reinterpret_cast<const sockaddr_in6*>(address)->sin6_scope_id;
        if (scope != 0) return std::string(text) + "%" + std::to_string(scope);
    }
    return text;
}

void RunLookup(LookupState& state) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(state.host.c_str(), nullptr, &hints, &result);
    const int osError = errno;
    int errorNumber = 0;
    std::vector<std::string> addresses;
    if (rc != 0) {
        errorNumber = SocketErrorFromResolver(rc, osError);
    } else {
        // In the resolver's order, each address once.
        for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
            std::string text = AddressText(entry->ai_addr);
            if (!text.empty() &&
                std::find(addresses.begin(), addresses.end(), text) == addresses.end())
                addresses.push_back(std::move(text));
        }
        ::freeaddrinfo(result);
        if (addresses.empty()) errorNumber = Id_WSAHOST_NOT_FOUND;
    }
    std::lock_guard<std::mutex> guard(state.lock);
    state.errorNumber = errorNumber;
    state.addresses = std::move(addresses);
    state.done = true;
    state.finished.notify_all();
}

// An IPv6 address without brackets, with or without a zone id after "%"
// (RFC 4007: an interface name or index, as "fe80::1%eth0"); false for any
// other text.
bool ParseIPv6(const std::string& text, in6_addr& address, std::string& zone) {
    const size_t percent = text.find('%');
    zone.clear();
    if (percent != std::string::npos) {
        zone = text.substr(percent + 1);
        if (zone.empty() || zone.size() >= IF_NAMESIZE) return false;
        for (const char c : zone)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
                return false;
    }
    return ::inet_pton(AF_INET6, text.substr(0, percent).c_str(), &address) == 1;
}

// The interface index a zone id names (a number or an interface name); 0
// for none.
uint32_t ScopeIdOf(const std::string& zone) {
    if (std::all_of(zone.begin(), zone.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        uint32_t index = 0;
        const auto [end, error] = std::from_chars(zone.data(), zone.data() + zone.size(), index);
        return error == std::errc() && end == zone.data() + zone.size() ? index : 0;
    }
    return ::if_nametoindex(zone.c_str());
}

// A numeric address with its port as a socket address; false for text
// that is not an IPv4 or IPv6 address (or names an unknown zone).
bool NumericSocketAddress(const std::string& address, int32_t port, sockaddr_storage& target,
                          socklen_t& length) {
    target = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&target);
    if (ParseDottedIPv4(address, v4->sin_addr)) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&target);
    std::string zone;
    if (ParseIPv6(address, v6->sin6_addr, zone)) {
        if (!zone.empty()) {
            v6->sin6_scope_id = ScopeIdOf(zone);
            if (v6->sin6_scope_id == 0) return false;
        }
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

}  // namespace

bool IsDottedIPv4(const std::string& host) noexcept {
    in_addr ignored{};
    return ParseDottedIPv4(host, ignored);
}

std::string HostWithoutBrackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

bool IsLoopbackAddress(const std::string& address) noexcept {
    in_addr v4{};
    if (ParseDottedIPv4(address, v4)) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, AddressWithoutZone(address).c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsIPAddressLiteral(const std::string& host) noexcept {
    if (IsDottedIPv4(host)) return true;
    in6_addr ignored{};
    std::string zone;
    return ParseIPv6(HostWithoutBrackets(host), ignored, zone);
}

std::string AddressWithoutZone(const std::string& host) {
    std::string bare = HostWithoutBrackets(host);
    in6_addr ignored{};
    std::string zone;
    if (ParseIPv6(bare, ignored, zone) && !zone.empty()) bare.resize(bare.find('%'));
    return bare;
}

TIdIOHandlerSocket::~TIdIOHandlerSocket() {
    Close();
}

void TIdIOHandlerSocket::Close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

void TIdIOHandlerSocket::Open() {
    Close();
    peerAddress_.clear();
}

void TIdIOHandlerSocket::CheckAbandon() {
    if (!AbandonRequested()) return;
    Close();
    throw EIdOperationAbandoned();
}

void TIdIOHandlerSocket::Connect(const std::string& host, int32_t port, const std::string& boundIP,
                                 int32_t boundPort, int32_t timeout) {
    Close();
    // A TCP port is 16 bits; wrapping 70000 to 4464 would reach another service.
    if (!IsTcpPort(port) || !IsTcpPort(boundPort)) throw EIdSocketError(Id_WSAEADDRNOTAVAIL);
    if (!IsIPAddressLiteral(host)) ReportStatus(hsResolving, host);
    ConnectToAddresses(Resolve(host), port, boundIP, boundPort, timeout);
}

void TIdIOHandlerSocket::ConnectToAddresses(const std::vector<std::string>& addresses, int32_t port,
                                            const std::string& boundIP, int32_t boundPort,
                                            int32_t timeout) {
    Close();
    if (!IsTcpPort(port) || !IsTcpPort(boundPort)) throw EIdSocketError(Id_WSAEADDRNOTAVAIL);
    if (addresses.empty()) throw EIdSocketError(Id_WSAHOST_NOT_FOUND);
    using Clock = std::chrono::steady_clock;
    const int32_t limit = timeout > 0 ? timeout : (TIdAntiFreeze::InUse() ? ConnectLimit : 0);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit);
    // A refused or unreachable address passes on to the next one; a timeout
    // has used up the limit and an abandon ends the connect at once.
    std::exception_ptr lastFailure;
    for (const std::string& address : addresses) {
        int32_t remaining = 0;
        if (limit > 0) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                Close();
                throw EIdConnectTimeout();
            }
            remaining = static_cast<int32_t>(left);
        }
        try {
            ConnectOne(address, port, boundIP, boundPort, remaining);
            peerAddress_ = address;
            return;
        } catch (const EIdSocketError&) {
            lastFailure = std::current_exception();
        } catch (const EIdConnectException&) {
            lastFailure = std::current_exception();
        }
        Close();
    }
    std::rethrow_exception(lastFailure);
}

void TIdIOHandlerSocket::ConnectOne(const std::string& address, int32_t port,
                                    const std::string& boundIP, int32_t boundPort, int32_t limit) {
    sockaddr_storage remote{};
    socklen_t remoteLength = 0;
    if (!NumericSocketAddress(address, port, remote, remoteLength))
        throw EIdSocketError(Id_WSAEADDRNOTAVAIL);
    const int family = remote.ss_family;
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw EIdInvalidSocket();

    if (!boundIP.empty() || boundPort != 0) {
        sockaddr_storage local{};
        socklen_t localLength = 0;
        // Any local address of the family, or the one asked for, which has
        // to be of the same family as the address connected to.
        const std::string localText =
            !boundIP.empty() ? boundIP : (family == AF_INET6 ? "::" : "0.0.0.0");
        if (!NumericSocketAddress(localText, boundPort, local, localLength) ||
            local.ss_family != family)
            throw EIdSocketError(Id_WSAEADDRNOTAVAIL);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), localLength) != 0) {
            const int error = LastSocketError();
            if (error == Id_WSAEADDRINUSE) throw EIdCouldNotBindSocket();
            throw EIdSocketError(error);
        }
    }

    ReportStatus(hsConnecting, address);
    ConnectSocket(reinterpret_cast<const sockaddr*>(&remote), remoteLength, limit);
}

std::vector<std::string> TIdIOHandlerSocket::Resolve(const std::string& host) {
    if (SameText(host, kLoopbackName)) return {kLoopbackAddress};
    if (IsIPAddressLiteral(host)) return {HostWithoutBrackets(host)};

    auto state = std::make_shared<LookupState>(host);
    bool threaded = false;
    if (TIdAntiFreeze::InUse()) {
        try {
            std::thread([state] { RunLookup(*state); }).detach();
            threaded = true;
        } catch (const std::system_error&) {
            // No thread to be had: look up on this thread instead.
        }
    }
    if (!threaded) {
        RunLookup(*state);
    } else {
        const int32_t step = ConnectStep();
        for (;;) {
            {
                std::unique_lock<std::mutex> guard(state->lock);
                if (state->finished.wait_for(guard, std::chrono::milliseconds(step),
                                             [&] { return state->done; }))
                    break;
            }
            TIdAntiFreeze::DoProcess(true);
            CheckAbandon();
        }
    }
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->errorNumber != 0) throw EIdSocketError(state->errorNumber);
    return state->addresses;
}

void TIdIOHandlerSocket::ConnectSocket(const sockaddr* target, socklen_t targetLength,
                                       int32_t limit) {
    if (limit <= 0) {
        // No limit of our own and no window to keep alive: a plain blocking
        // connect, its failure reported as the socket error it is.
        if (::connect(fd_, target, targetLength) == 0) return;
        if (errno != EINTR) throw EIdSocketError(LastSocketError());
        // A signal ended the wait, not the connect, which goes on in the
        // background: wait for its outcome like the other waits do.
        while (!PollFor(fd_, POLLOUT, -1, this)) CheckAbandon();
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error != 0) throw EIdSocketError(SocketErrorFromErrno(error));
        return;
    }

    // A non-blocking connect polled in steps: nothing is left running when
    // the limit expires or the wait is abandoned, closing the socket ends it.
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    bool finished = ::connect(fd_, target, targetLength) == 0;
    if (!finished && errno != EINPROGRESS && errno != EINTR)
        throw EIdConnectException(EIdSocketError(LastSocketError()).Message());

    const int32_t step = ConnectStep();
    int32_t remaining = limit;
    while (!finished && remaining > step) {
        finished = PollFor(fd_, POLLOUT, step, this);
        if (finished) break;
        remaining -= step;
        TIdAntiFreeze::DoProcess(true);
        CheckAbandon();
    }
    if (!finished) finished = PollFor(fd_, POLLOUT, remaining, this);
    CheckAbandon();
    if (!finished) {
        Close();
        throw EIdConnectTimeout();
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0)
        throw EIdConnectException(EIdSocketError(SocketErrorFromErrno(error)).Message());
    ::fcntl(fd_, F_SETFL, flags);
}

bool TIdIOHandlerSocket::WaitReadable(int32_t timeout) {
    return WaitFor(POLLIN, timeout);
}

bool TIdIOHandlerSocket::WaitWritable(int32_t timeout) {
    return WaitFor(POLLOUT, timeout);
}

bool TIdIOHandlerSocket::WaitFor(short events, int32_t timeout) {
    if (fd_ < 0) throw EIdConnClosedGracefully();
    CheckAbandon();
    // About to wait for the server: what was read is acknowledged at once.
    // Left to the delayed-acknowledgement timer (up to 40 ms), the missing
    // acknowledgement holds back a server's next small replies (Nagle's
    // rule), so every batch of pipelined replies would stall. Best effort:
    // the socket option is only a hint.
    if ((events & POLLIN) != 0) {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    if (!TIdAntiFreeze::InUse()) {
        // Without slices, only a signal whose handler abandons the waits
        // ends the poll early.
        for (;;) {
            if (PollFor(fd_, events, timeout, this)) return true;
            CheckAbandon();
            if (timeout >= 0) return false;
        }
    }
    const int32_t slice = std::max<int32_t>(1, TIdAntiFreeze::SliceLength());
    int32_t remaining = timeout;
    while (timeout < 0 || remaining > 0) {
        const int32_t wait = timeout < 0 ? slice : std::min(slice, remaining);
        if (PollFor(fd_, events, wait)) return true;
        if (timeout >= 0) remaining -= wait;
        TIdAntiFreeze::DoProcess(true);
        CheckAbandon();
        // A window event closed the socket under the wait.
        if (fd_ < 0) throw EIdConnClosedGracefully();
    }
    return false;
}

int32_t TIdIOHandlerSocket::Receive(void* buffer, int32_t size) {
    if (fd_ < 0) throw EIdClosedSocket();
    ssize_t n;
    do n = ::recv(fd_, buffer, static_cast<size_t>(size), 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        lastError_ = LastSocketError();
        return kSocketFailed;
    }
    return static_cast<int32_t>(n);
}

int32_t TIdIOHandlerSocket::Send(const void* buffer, int32_t size) {
    if (fd_ < 0) throw EIdClosedSocket();
    ssize_t n;
    // MSG_NOSIGNAL: a send to a closed peer fails with EPIPE instead of
    // killing the process with SIGPIPE. MSG_DONTWAIT: a server that does not
    // read must not hold us in send; the caller waits with a limit instead.
    do n = ::send(fd_, buffer, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0) {
        lastError_ = LastSocketError();
        return kSocketFailed;
    }
    return static_cast<int32_t>(n);
}

}  // namespace glp
