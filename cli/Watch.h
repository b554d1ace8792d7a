// glp watch and glp status: short sessions that look at the mailbox and end
// with "QUIT", so the mailbox is never held between two looks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <signal.h>

#include "cli/CliOptions.h"
#include "cli/MailboxSession.h"
#include "pop3/MailCheck.h"

namespace glp {

// While it lives, SIGINT and SIGTERM are held back for this thread instead
// of ending the process, so that a check in progress finishes its session
// and a stop waits for the next pause.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Waits up to seconds for SIGINT or SIGTERM; true when one came (also
    // one that arrived before the call).
    bool WaitForStop(int32_t seconds);

private:
    sigset_t stopSet_;
    sigset_t previous_;
};

// One session: connects, logs in, "STAT", "QUIT"; the count and size.
TIdPOP3::TMailboxStat QueryStatus(const CliOptions& options, const std::string& password,
                                  const LogSink& log);

// One short session with check: connects, logs in, runs it, "QUIT". Raises
// what the connection or the check raises; the session is ended anyway.
CheckResult CheckOnce(const CliOptions& options, const std::string& password, const LogSink& log,
                      MailCheck& check);

// Checks, prints every new message to out (one line each, a JSON object per
// line with --json), waits the interval, and again, until stop says so; a
// failed check goes to err and the next one tries again. Returns 0.
int RunWatch(const CliOptions& options, const std::string& password, const LogSink& log,
             std::ostream& out, std::ostream& err, StopSignals& stop);

}  // namespace glp
