// The socket handler over POSIX sockets (TCP over IPv4 and IPv6).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "net/IdIOHandler.h"

namespace glp {

// Longest wait for a connect while the anti-freeze is in use, in ms.
inline constexpr int32_t kConnectLimitMs = 120000;
// Step of the connect and name-resolution waits, in ms: how often window
// events are processed while connecting.
inline constexpr int32_t kConnectStepMs = 125;

class TIdIOHandlerSocket : public TIdIOHandler {
public:
    TIdIOHandlerSocket() = default;
    ~TIdIOHandlerSocket() override;

    // Limit used for timeout -1/0 while the anti-freeze is in use.
    int32_t ConnectLimit = kConnectLimitMs;

    void Close() override;
    // Resolves host (a name, dotted IPv4, or IPv6 with or without
    // brackets) to every address it has and connects to the first that
    // answers (ConnectToAddresses).
    void Connect(const std::string& host, int32_t port, const std::string& boundIP,
                 int32_t boundPort, int32_t timeout) override;
    // Tries each numeric address in order (hsConnecting for each) until one
    // connects. All attempts share one limit: the timeout, else the connect
    // limit while the anti-freeze is in use. A refused or unreachable
    // address passes on to the next; when all fail, the last failure is
    // raised. A timeout or an abandon ends the attempts at once.
    void ConnectToAddresses(const std::vector<std::string>& addresses, int32_t port,
                            const std::string& boundIP, int32_t boundPort, int32_t timeout);
    bool IsSocketOpen() const override { return fd_ >= 0; }
    void Open() override;
    bool WaitReadable(int32_t timeout) override;
    bool WaitWritable(int32_t timeout) override;
    int32_t Receive(void* buffer, int32_t size) override;
    int32_t Send(const void* buffer, int32_t size) override;

    // The address connected to (numeric form), empty before a connect.
    const std::string& PeerAddress() const noexcept { return peerAddress_; }

protected:
    int SocketHandle() const noexcept { return fd_; }
    // Closes and raises EIdOperationAbandoned when abandoning was requested.
    void CheckAbandon();
    // WaitReadable/WaitWritable for poll events.
    bool WaitFor(short events, int32_t timeout);

private:
    std::vector<std::string> Resolve(const std::string& host);
    // Socket, bind and connect for one address within limit ms (0 = none).
    void ConnectOne(const std::string& address, int32_t port, const std::string& boundIP,
                    int32_t boundPort, int32_t limit);
    void ConnectSocket(const sockaddr* target, socklen_t targetLength, int32_t limit);

    int fd_ = -1;
    std::string peerAddress_;
};

// True for exactly four dot-separated decimal fields, each 0 to 255.
bool IsDottedIPv4(const std::string& host) noexcept;
// True for a dotted IPv4 address or an IPv6 address ("::1" or "[::1]"),
// the latter also with a zone id ("fe80::1%eth0", "[::1%1]").
bool IsIPAddressLiteral(const std::string& host) noexcept;
// host without brackets and without an IPv6 zone id: the address a
// certificate names ("[fe80::1%eth0]" -> "fe80::1"); other text as
// HostWithoutBrackets gives it.
std::string AddressWithoutZone(const std::string& host);
// True for a numeric loopback address: 127.0.0.0/8, ::1, and 127.x.x.x
// mapped into IPv6 (::ffff:127.0.0.1). Names are never loopback here: the
// decision is about the address a name resolved to.
bool IsLoopbackAddress(const std::string& address) noexcept;
// host without the brackets of "[::1]"; any other text unchanged.
std::string HostWithoutBrackets(const std::string& host);

}  // namespace glp
