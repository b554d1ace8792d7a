#include "cli/MailboxSession.h"

#include <algorithm>

#include "cli/DisplayText.h"

namespace glp {

namespace {
// glp has no window from which a person could abandon a wait, so a server
// that stops answering must not keep it waiting forever.
constexpr int32_t kReadTimeoutMs = 60000;
// Limit for establishing the TCP connection.
constexpr int32_t kConnectTimeoutMs = 30000;
}  // namespace

MailboxSession::MailboxSession(const CliOptions& options, std::string password, LogSink log)
    : log_(std::move(log)) {
    client_.Host = options.Host;
    client_.Port = options.Port;
    client_.Username = options.User;
    // With OAuth2 the secret handed in is the access token.
    if (options.SignIn == TSignInChoice::OAuth2) {
        client_.AccessToken = std::move(password);
    } else {
        client_.Password = std::move(password);
    }
    client_.APOP = options.Apop;
    client_.SignIn = options.SignIn;
    client_.UsePipelining = options.Pipelining;
    client_.Security = options.Security;
    client_.TLSOptions.CAFile = options.CAFile;
    client_.TLSOptions.AcceptedFingerprint = options.Fingerprint;
    client_.ReadTimeout = kReadTimeoutMs;
    // Counts from here, after the password prompt.
    client_.SetCommandDeadline(options.TimeoutSeconds);
    // A status line is one line; the host it may name comes from the
    // command line, and a line break there must not make two log lines.
    client_.OnStatus = [this](TIdComponent*, TIdStatus, const std::string& text) {
        log_("[POP] " + TerminalText(text));
    };
    client_.OnCommandSent = [this](const std::string& line) { log_("> " + line); };
}

MailboxSession::~MailboxSession() {
    try {
        if (client_.IsOpen()) client_.EndConnection();
    } catch (const Exception&) {
    }
    client_.OnStatus = nullptr;
}

void MailboxSession::Open() {
    log_("Connecting to " + TerminalText(client_.Host) + ":" + IntToStr(client_.Port) + "...");
    const int32_t left = client_.MsBeforeDeadline();
    client_.StartConnection(left > 0 ? std::min(left, kConnectTimeoutMs) : kConnectTimeoutMs);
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
