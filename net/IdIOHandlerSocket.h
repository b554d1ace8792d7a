// The socket handler over POSIX sockets (IPv4 TCP).
#pragma once

#include <cstdint>
#include <string>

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
    void Connect(const std::string& host, int32_t port, const std::string& boundIP,
                 int32_t boundPort, int32_t timeout) override;
    bool IsSocketOpen() const override { return fd_ >= 0; }
    void Open() override;
    bool WaitReadable(int32_t timeout) override;
    bool WaitWritable(int32_t timeout) override;
    int32_t Receive(void* buffer, int32_t size) override;
    int32_t Send(const void* buffer, int32_t size) override;

    // The address connected to (dotted form), empty before a connect.
    const std::string& PeerAddress() const noexcept { return peerAddress_; }

private:
    std::string Resolve(const std::string& host);
    void ConnectSocket(const std::string& address, int32_t port, int32_t timeout);
    void CheckAbandon();
    // WaitReadable/WaitWritable for poll events.
    bool WaitFor(short events, int32_t timeout);

    int fd_ = -1;
    std::string peerAddress_;
};

// True for exactly four dot-separated decimal fields, each 0 to 255.
bool IsDottedIPv4(const std::string& host) noexcept;

}  // namespace glp
