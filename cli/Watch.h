// glp watch and glp status: short sessions that look at the mailbox and end
// with "QUIT", so the mailbox is never held between two looks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <signal.h>

#include "cli/CliOptions.h"
#include "cli/MailboxSession.h"
#include "mailbox/CheckRound.h"
#include "mailbox/TokenSource.h"
#include "pop3/MailCheck.h"

namespace glp {

// While it lives, SIGINT and SIGTERM end the watch: the handler notes the
// stop and abandons every network wait of the process, so a check in
// progress ends at once (its connection dropped without "QUIT") and the
// pause between checks ends too. Only one may live at a time.
class StopSignals {
public:
    // Raises Exception when the signal handling cannot be set up.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // True once SIGINT or SIGTERM came.
    static bool Requested() noexcept;
    // Waits up to seconds for SIGINT or SIGTERM; true when one came (also
    // one that arrived before the call).
    bool WaitForStop(int32_t seconds);

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

// One session: connects, logs in, "STAT", "QUIT"; the count and size.
TIdPOP3::TMailboxStat QueryStatus(const CliOptions& options, const std::string& password,
                                  const LogSink& log);

// One short session with check: connects, logs in, runs it, "QUIT". Raises
// what the connection or the check raises; the session is ended anyway.
CheckResult CheckOnce(const CliOptions& options, const std::string& password, const LogSink& log,
                      MailCheck& check);

// A mailbox watch looks at: the account's name ("" for the one mailbox of
// the command line, whose lines carry no name), its options, and its
// password once it is known.
struct WatchTarget {
    std::string Account;
    CliOptions Options;
    std::optional<std::string> Password;
};

// Gives the password for options' mailbox; raises what its source raises.
using PasswordSource = std::function<std::string(const CliOptions&)>;

// Where glp's checks find their secrets: the password of a mailbox that
// does not sign in with OAuth2 (asked once per target), and the token
// source of one that does (kept by the caller, asked before each check).
struct CheckSecrets {
    PasswordSource Password;
    std::function<TOAuthTokenSource&(const CliOptions&)> Tokens;
};

// The check round over targets (which must outlive it): each target's
// mailbox with glp's session settings (CA file, the fingerprint given,
// pipelining, 30 s to connect, 60 s per read, "[POP] " and "> " lines to
// log), each look bounded by --timeout, else kCheckBoundSeconds.
TCheckRound MakeCheckRound(std::vector<WatchTarget>& targets, const CheckSecrets& secrets,
                           const LogSink& log);
// The round's entries for targets, in their order.
std::vector<TRoundEntry> RoundEntries(const std::vector<WatchTarget>& targets);

// The longest a --on-new command may run for one message before its process
// group is ended, and the bytes of its output kept for the log.
inline constexpr std::chrono::seconds kOnNewCommandLimit{30};
inline constexpr size_t kOnNewCommandOutput = 16 * 1024;

// glp watch --on-new CMD: runs command once for a new message with what it
// is about in the environment only (GLP_ACCOUNT, GLP_NUMBER, GLP_UID,
// GLP_FROM, GLP_SUBJECT, GLP_DATE, GLP_SIZE; texts as UTF-8), so nothing of
// a message is ever read as part of a command. Its output lines and its end
// go to the log; an end other than exit status 0 also to err. Bounded by
// kOnNewCommandLimit.
void RunOnNewCommand(const std::string& command, const std::string& account,
                     const NewMessage& message, const LogSink& log, std::ostream& err);

// Checks every target in turn (a short session each, bounded as a whole,
// so one silent server delays the others by at most its bound), prints
// every new message to out (one line each, a JSON object per line with
// json; with the account's name in front of a named target's line, and as
// "account" in its object; onNewCommand, when not empty, runs for each as
// RunOnNewCommand does), waits interval seconds, and again, until stop
// says so. A failed check (or password) goes to err ("NAME: check failed:
// ...") and the other targets go on; the next round tries it again. A stop
// during a check ends it at once without a word. Returns 0.
int RunWatch(std::vector<WatchTarget>& targets, const CheckSecrets& secrets, bool json,
             int32_t intervalSeconds, const std::string& onNewCommand, const LogSink& log,
             std::ostream& out, std::ostream& err, StopSignals& stop);

}  // namespace glp
