#include "cli/MailboxSession.h"

namespace glp {

MailboxSession::MailboxSession(const CliOptions& options, std::string password, LogSink log)
    : log_(std::move(log)) {
    client_.Host = options.Host;
    client_.Port = options.Port;
    client_.Username = options.User;
    client_.Password = std::move(password);
    client_.APOP = options.Apop;
    client_.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) {
        log_("[POP] " + text);
    };
}

MailboxSession::~MailboxSession() {
    try {
        if (client_.IsOpen()) client_.EndConnection();
    } catch (const Exception&) {
    }
    client_.OnStatus = nullptr;
}

void MailboxSession::Open() {
    log_("Connecting to " + client_.Host + ":" + IntToStr(client_.Port) + "...");
    client_.StartConnection(-1);
    log_("connected.");
}

void MailboxSession::Close() {
    client_.EndConnection();
}

void MailboxSession::Abandon() {
    // The connection's own end: status lines and close, but no "QUIT".
    client_.TIdTCPConnection::EndConnection();
}

}  // namespace glp
