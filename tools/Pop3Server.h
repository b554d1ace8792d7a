// The socket side of the demo server: a listening socket on one address and
// a loop that serves one client after another until SIGTERM or SIGINT.
#pragma once

#include <string>

#include "tools/Pop3Mailbox.h"
#include "tools/Pop3Session.h"

namespace glp {

struct ListenSocket {
    int fd = -1;
    std::string addressText;  // numeric address and port as bound, "127.0.0.1:1110"
};

// Opens a listening TCP socket. Without allowAnyAddress, an address that is
// not a loopback address is refused. Raises glp::Exception on failure.
ListenSocket OpenListenSocket(const std::string& address, int port, bool allowAnyAddress);

// Makes SIGTERM and SIGINT end RunServer: blocks them except while the
// server waits. Call once before RunServer.
void InstallStopSignals();

// Serves clients one after another on listenFd until a stop signal arrives.
// With offerApop, every greeting carries a fresh APOP timestamp.
void RunServer(int listenFd, Pop3Mailbox& mailbox, const Pop3Account& account, bool offerApop);

}  // namespace glp
