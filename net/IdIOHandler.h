// The socket handler interface the connection reaches its socket through.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/IdComponent.h"
#include "net/IdExceptions.h"

namespace glp {

class TIdIOHandler : public TIdComponent {
public:
    // Result of Receive/Send when the socket call failed; LastError() holds
    // the socket error number.
    static constexpr int32_t kSocketFailed = -1;

    // If the socket is open: marks it closed, shuts down sending, closes it.
    virtual void Close() = 0;
    // Creates a socket, binds it, resolves host (hsResolving unless dotted)
    // and connects (hsConnecting with the address). timeout in ms: -1 or 0
    // = no own limit (the connect limit applies while the anti-freeze is in
    // use), > 0 = that limit. Raises EIdInvalidSocket, EIdCouldNotBindSocket,
    // EIdSocketError, EIdConnectTimeout, EIdConnectException,
    // EIdOperationAbandoned.
    virtual void Connect(const std::string& host, int32_t port, const std::string& boundIP,
                         int32_t boundPort, int32_t timeout) = 0;
    // True while the socket exists and is not closed.
    virtual bool IsSocketOpen() const = 0;
    // Prepares a fresh socket handle with no addresses.
    virtual void Open() = 0;
    // Waits until data (or the peer's close) can be read. timeout in ms,
    // < 0 = no limit. Raises EIdConnClosedGracefully on a closed socket and
    // EIdOperationAbandoned when abandoning was requested.
    virtual bool WaitReadable(int32_t timeout) = 0;
    // Waits until at least one byte can be sent. timeout in ms, < 0 = no
    // limit. Same errors as WaitReadable. This base has no send buffer to
    // wait for and answers true at once.
    virtual bool WaitWritable(int32_t timeout) {
        (void)timeout;
        return true;
    }
    // Bytes received, 0 when the peer closed, kSocketFailed on error.
    // Raises EIdClosedSocket when the socket is already closed.
    virtual int32_t Receive(void* buffer, int32_t size) = 0;
    // Bytes accepted (0 when the send buffer is full right now) or
    // kSocketFailed. Never blocks for long. Raises EIdClosedSocket when
    // closed.
    virtual int32_t Send(const void* buffer, int32_t size) = 0;

    // Runs a TLS handshake over the open socket with host (name or IP
    // literal; its certificate is checked for it) within timeout ms (< 0 =
    // no limit); from then on everything goes through TLS. This base has no
    // TLS and raises EIdTLSError.
    virtual void StartTLS(const std::string& host, int32_t timeout) {
        (void)timeout;
        throw EIdTLSError(host, "TLS ist für diese Verbindung nicht verfügbar");
    }
    // True once StartTLS (or an implicit TLS connect) succeeded.
    virtual bool TLSActive() const { return false; }

    // Socket error number of the last failed Receive/Send.
    int LastError() const noexcept { return lastError_; }

    // Asks the running (or next) wait to give up: it drops the socket and
    // raises EIdOperationAbandoned. Safe from a nested window event and from
    // a signal handler.
    void RequestAbandon() noexcept { abandonRequested_.store(true); }
    void ClearAbandon() noexcept { abandonRequested_.store(false); }
    bool AbandonRequested() const noexcept {
        return abandonRequested_.load() || abandonAll_.load();
    }
    // Asks every wait of the process, running now or to come, to give up as
    // RequestAbandon does, for the rest of the run. Async-signal-safe: a
    // program without windows calls it from its SIGINT/SIGTERM handler, so a
    // command waiting on a silent or endless server ends at once.
    static void RequestAbandonAll() noexcept;
    // Makes RequestAbandonAll wake a wait that is blocked at that moment (a
    // pipe that every wait also polls, so no signal can slip in between the
    // check and the poll). Call once before a handler may call it; raises
    // EIdException when no pipe can be made.
    static void EnableAbandonAll();
    // The pipe's read end, readable once RequestAbandonAll ran; -1 before
    // EnableAbandonAll.
    static int AbandonAllWakeFd() noexcept { return abandonAllWake_[0].load(); }

protected:
    int lastError_ = 0;

private:
    // Set from signal handlers: must be lock-free to be async-signal-safe.
    static_assert(std::atomic<bool>::is_always_lock_free);
    std::atomic<bool> abandonRequested_{false};
    static inline std::atomic<bool> abandonAll_{false};
    // Read and write end of the wake pipe, -1 until EnableAbandonAll.
    static inline std::atomic<int> abandonAllWake_[2] = {-1, -1};
};

}  // namespace glp
