// A connection that knows its server's address and connects to it.
#pragma once

#include <cstdint>
#include <string>

#include "net/IdTCPConnection.h"

namespace glp {

class TIdTCPClient : public TIdTCPConnection {
public:
    std::string Host;
    int32_t Port = 0;
    std::string BoundIP;    // empty = any local address
    int32_t BoundPort = 0;  // 0 = any local port
    TIdNotifyEvent OnConnected;

    // Connects to Host:Port. timeout in ms: -1 = default (the connect limit
    // while the anti-freeze is in use, else none). Raises
    // EIdAlreadyConnected while open (the connection stays open); any
    // failure of the connect (EIdSocketError, EIdConnectException,
    // EIdConnectTimeout, EIdOperationAbandoned, ...) leaves the connection
    // Closed and passes on. Reports hsResolving/hsConnecting (from the
    // socket handler) and hsConnected.
    virtual void StartConnection(int32_t timeout = -1);

protected:
    // Raises OnConnected.
    virtual void NotifyConnected();
};

}  // namespace glp
