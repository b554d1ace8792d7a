/*
 * Opens and connects the socket handler, plain or TLS by TLSMode, and can switch an open
 * connection to TLS. A failure in either drops the socket before the error passes on.
 */
#include "net/IdTCPClient.h"

#include "net/IdExceptions.h"

namespace glp {

void TIdTCPClient::StartConnection(int32_t timeout) {
    // A handler kept from an earlier connect may be of the other kind.
    if (OwnsSocketHandler() && !IOHandler()->IsSocketOpen()) SetIOHandler(nullptr);
    PrepareSocketHandler();
    try {
        IOHandler()->Open();
        // Must precede Connect: a peerClosed_ left from the last dialogue would make NoticeClosure
        // close the new socket.
        ResetInput();
        IOHandler()->Connect(Host, Port, BoundIP, BoundPort, timeout);
        ReportStatus(hsConnected, Host);
        NotifyConnected();
    } catch (...) {
        // Also reached when the status or connect event raises.
        DropSocket();
        throw;
    }
}

std::unique_ptr<TIdIOHandler> TIdTCPClient::MakeSocketHandler() {
    if (TLSMode == tlsNone) return TIdTCPConnection::MakeSocketHandler();
    auto handler = std::make_unique<TIdIOHandlerTLS>();
    handler->Options = TLSOptions;
    handler->ImplicitTLS = TLSMode == tlsImplicit;
    return handler;
}

void TIdTCPClient::StartTLS() {
    if (!IsOpen()) throw EIdNotConnected();
    ResetInput();
    try {
        IOHandler()->StartTLS(Host, WaitLimit(ReadTimeout));
    } catch (...) {
        DropSocket();
        throw;
    }
}

void TIdTCPClient::NotifyConnected() {
    if (OnConnected) OnConnected(this);
}

}  // namespace glp
