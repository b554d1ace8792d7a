// One POP3 session of glp: the client set up from the command line, its
// status lines routed to the log, and a clean end on every way out.
#pragma once

#include <functional>
#include <string>

#include "cli/CliOptions.h"
#include "pop3/IdPOP3.h"

namespace glp {

// Receives the application's log lines and the "[POP] " status lines.
using LogSink = std::function<void(const std::string& line)>;

class MailboxSession {
public:
    // Sets Host, Port, Username, Password (AccessToken for --auth oauth2), APOP, Security and the
    // TLS options (CA file, accepted fingerprint); status notifications go to log as
    // "[POP] " + text, each command sent as "> " + line ("PASS ****"). No anti-freeze exists in
    // glp, so the connection waits blocking, but bounded: 30 s to connect, 60 s for each read
    // ("Zeitüberschreitung beim Lesen" when a server goes silent).
    MailboxSession(const CliOptions& options, Secret password, LogSink log);
    // Ends a session still open with "QUIT" (errors of that last step are
    // dropped: the command's own outcome is what counts).
    ~MailboxSession();
    MailboxSession(const MailboxSession&) = delete;
    MailboxSession& operator=(const MailboxSession&) = delete;

    // Connects and logs in; raises what StartConnection raises.
    void Open();
    // "QUIT" (the server now removes the messages marked for deletion) and
    // close; raises when sending "QUIT" fails.
    void Close();
    // Closes without "QUIT", so the server keeps every message.
    void Abandon();

    TIdPOP3& Client() noexcept { return client_; }
    const LogSink& Log() const noexcept { return log_; }

private:
    TIdPOP3 client_;
    LogSink log_;
};

}  // namespace glp
