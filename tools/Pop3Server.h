// The socket side of the demo server: listening sockets (plain, where STLS
// may be offered, and TLS from the first byte) and a loop that serves one
// client after another until SIGTERM or SIGINT.
#pragma once

#include <string>
#include <vector>

#include "tools/Pop3Mailbox.h"
#include "tools/Pop3Session.h"
#include "tools/TlsServerContext.h"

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

struct Listener {
    ListenSocket socket;
    bool implicitTls = false;  // TLS from the first byte (needs ServerSettings::tls)
};

struct ServerSettings {
    Pop3Account account;
    bool offerApop = false;  // every greeting carries a fresh APOP timestamp
    // Certificate and key; when set, plain listeners offer STLS.
    const TlsServerContext* tls = nullptr;
};

// Serves clients one after another, from whichever listener has one, until
// a stop signal arrives. A failed TLS handshake is reported on standard
// error and ends only that client's connection.
void RunServer(const std::vector<Listener>& listeners, Pop3Mailbox& mailbox,
               const ServerSettings& settings);

}  // namespace glp
