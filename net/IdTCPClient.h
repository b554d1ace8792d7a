// A connection that knows its server's address and connects to it.
#pragma once

#include <cstdint>
#include <string>

#include "net/IdIOHandlerTLS.h"
#include "net/IdTCPConnection.h"

namespace glp {

// Which socket handler a connection makes for itself.
enum TIdTLSMode {
    tlsNone,      // plain socket handler
    tlsExplicit,  // TLS handler, plain until StartTLS
    tlsImplicit,  // TLS handler, TLS from the first byte
};

class TIdTCPClient : public TIdTCPConnection {
public:
    std::string Host;
    int32_t Port = 0;
    std::string BoundIP;    // empty = any local address
    int32_t BoundPort = 0;  // 0 = any local port
    TIdNotifyEvent OnConnected;
    // Read at each connect that makes its own socket handler.
    TIdTLSMode TLSMode = tlsNone;
    TIdTLSOptions TLSOptions;

    // Connects to Host:Port. timeout in ms: -1 = default (the connect limit
    // while the anti-freeze is in use, else none). Raises
    // EIdAlreadyConnected while open (the connection stays open); any
    // failure of the connect (EIdSocketError, EIdConnectException,
    // EIdConnectTimeout, EIdOperationAbandoned, ...) leaves the connection
    // Closed and passes on. Reports hsResolving/hsConnecting (from the
    // socket handler) and hsConnected.
    virtual void StartConnection(int32_t timeout = -1);

    // Switches the open connection to TLS for Host: everything received so
    // far is dropped first (it came before the handshake and cannot be
    // trusted as part of the protected session), then the handler's
    // StartTLS runs within ReadTimeout and the command deadline. A failure
    // leaves the connection Closed and passes on (EIdTLSError,
    // EIdTLSCertificateError, EIdConnectTimeout, EIdOperationAbandoned).
    void StartTLS();
    // True when the handler in use carries a TLS session.
    bool TLSActive() const { return IOHandler() != nullptr && IOHandler()->TLSActive(); }

protected:
    std::unique_ptr<TIdIOHandler> MakeSocketHandler() override;
    // Raises OnConnected.
    virtual void NotifyConnected();
};

}  // namespace glp
