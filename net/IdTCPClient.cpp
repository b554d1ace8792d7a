#include "net/IdTCPClient.h"

namespace glp {

void TIdTCPClient::StartConnection(int32_t timeout) {
    PrepareSocketHandler();
    try {
        IOHandler()->Open();
        ResetInput();
        IOHandler()->Connect(Host, Port, BoundIP, BoundPort, timeout);
        ReportStatus(hsConnected, Host);
        NotifyConnected();
    } catch (...) {
        DropSocket();
        throw;
    }
}

void TIdTCPClient::NotifyConnected() {
    if (OnConnected) OnConnected(this);
}

}  // namespace glp
