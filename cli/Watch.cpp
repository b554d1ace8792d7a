/*
 * Runs the short mailbox sessions of status and watch, and the loop that repeats them. RunWatch
 * builds one check round and reuses it; for each target the round makes a mailbox through a
 * factory that finds the target by name, then hands the outcome to a callback that prints new
 * messages, runs the user's command or reports the failure. The stop is state of the whole
 * process: the signal handler sets a flag and wakes the network waits, and the loop asks for that
 * flag between targets, between commands and during the pause.
 */
#include "cli/Watch.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <sstream>

#include "base/ShellCommand.h"
#include "base/SysUtils.h"
#include "cli/DateText.h"
#include "cli/DisplayText.h"
#include "cli/JsonOutput.h"
#include "cli/Password.h"
#include "cli/TextOutput.h"
#include "mailbox/Pop3Mailbox.h"
#include "net/IdIOHandler.h"

namespace glp {

namespace {

// At namespace scope because a signal handler is given no object. Nothing sets it back to false,
// so once a stop is noted, a StopSignals made later reports it at once.
std::atomic<bool> stopRequested{false};

// Only async-signal-safe work: two lock-free stores and a write.
void NoteStop(int) {
    // The flag comes first: code woken by the abandon then already sees the stop. The other way
    // round, RunWatch could report an abandoned check as a failed one.
    stopRequested.store(true);
    TIdIOHandler::RequestAbandonAll();
}

}  // namespace

StopSignals::StopSignals() {
    // Must come before the handlers are installed, since a signal may arrive right after sigaction
    // and NoteStop uses the abandon at once.
    TIdIOHandler::EnableAbandonAll();
    // The empty braces leave sa_flags at 0, so SA_RESTART is not set and system calls interrupted
    // by the signal may fail with EINTR instead of resuming.
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt_);
    ::sigaction(SIGTERM, &action, &previousTerm_);
}

// Puts back the handlers this object found. Two objects destroyed out of order would therefore
// leave the wrong ones installed. A stop already noted stays noted.
StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
}

bool StopSignals::Requested() noexcept {
    return stopRequested.load();
}

bool StopSignals::WaitForStop(int32_t seconds) {
    using Clock = std::chrono::steady_clock;
    // A fixed end on the steady clock: polls that end early do not lengthen the wait, and setting
    // the system time does not change it.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    // One poll may not cover the whole wait, because its timeout is an int. For example, 3,000,000
    // s are 3,000,000,000 ms, more than INT32_MAX; the poll is cut to that maximum and the next
    // pass waits for the rest.
    for (;;) {
        if (Requested()) return true;
        // Rounded up so that the wait never ends early: with 0.4 ms left, cutting off would give 0
        // and return, while ceil polls for 1 ms more.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        // The abandon's wake pipe turns readable with the stop; a signal
        // that interrupts the poll is looked at by the loop.
        pollfd wake{TIdIOHandler::AbandonAllWakeFd(), POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    }
}

TIdPOP3::TMailboxStat QueryStatus(const CliOptions& options, const std::string& password,
                                  const LogSink& log) {
    MailboxSession session(options, password, log);
    session.Open();
    const TIdPOP3::TMailboxStat stat = session.Client().QueryStat();
    session.Close();
    return stat;
}

CheckResult CheckOnce(const CliOptions& options, const std::string& password, const LogSink& log,
                      MailCheck& check) {
    // A session of its own per check; its destructor sends "QUIT" when the
    // check failed half way.
    MailboxSession session(options, password, log);
    session.Open();
    TIdMessage msg;
    CheckResult result = check.Run(session.Client(), msg);
    session.Close();
    return result;
}

namespace {

// glp has no window from which a person could abandon a wait: each read
// and the connect have limits of their own within the look's bound.
constexpr int32_t kReadTimeoutMs = 60000;
constexpr int32_t kConnectTimeoutMs = 30000;

// Carries over the name, the server and the way to sign in. The fingerprint, CA file and password
// are not copied; MakeCheckRound takes them from the target, which it finds again by Name.
TAccount AccountOf(const WatchTarget& target) {
    TAccount account;
    account.Name = target.Account;
    account.Host = target.Options.Host;
    account.Port = target.Options.Port;
    account.User = target.Options.User;
    account.Security = target.Options.Security;
    account.Authentication = target.Options.SignIn;
    account.OAuth2 = target.Options.OAuth2;
    return account;
}

// Returns the element itself, so a password stored through it is kept for later rounds. The first
// match wins, so names must be unique. The unnamed target of the command line is found by its
// empty name.
WatchTarget& TargetNamed(std::vector<WatchTarget>& targets, const std::string& name) {
    for (WatchTarget& target : targets)
        if (target.Account == name) return target;
    throw Exception("no account \"" + name + "\"");
}

// GLP_ACCOUNT of the one mailbox of the command line, which has no name:
// USER@HOST.
std::string MailboxName(const std::vector<WatchTarget>& targets) {
    // front() on an empty vector is undefined, hence the test.
    if (targets.empty()) return "";
    return targets.front().Options.User + "@" + targets.front().Options.Host;
}

// Prints one check's new messages to out.
void PrintNewMessages(const std::string& account, const CheckResult& result, bool json,
                      std::ostream& out) {
    const std::string prefix = account.empty() ? "" : TerminalText(account) + ": ";
    for (const NewMessage& row : result.NewMessages) {
        if (!json) {
            out << prefix << NewMessageLine(row) << '\n';
        } else if (account.empty()) {
            out << NewMessageJson(row).dump() << '\n';
        } else {
            JsonDocument named{{"account", DisplayText(account)}};
            // Adds the message's keys to the object; a key "account" among them would replace the
            // name set above.
            named.update(NewMessageJson(row));
            out << named.dump() << '\n';
        }
    }
    // Into a pipe or a file, the lines could otherwise sit in the buffer through many pauses
    // before a reader sees them.
    out.flush();
}

}  // namespace

std::vector<TRoundEntry> RoundEntries(const std::vector<WatchTarget>& targets) {
    std::vector<TRoundEntry> entries;
    for (const WatchTarget& target : targets) entries.push_back({AccountOf(target)});
    return entries;
}

TCheckRound MakeCheckRound(std::vector<WatchTarget>& targets, const CheckSecrets& secrets,
                           const LogSink& log) {
    // The first target's timeout counts for the whole round; those of the others are not looked
    // at. Zero or less selects kCheckBoundSeconds below.
    const int32_t timeout = targets.empty() ? 0 : targets.front().Options.TimeoutSeconds;
    // The round keeps this lambda after the function returns, so secrets and log are copied, while
    // targets is only referred to. The lambdas inside hold a reference to one element: the vector
    // must not be resized while a mailbox made here is in use.
    auto makeMailbox = [&targets, secrets, log](const TAccount& account) {
        WatchTarget& target = TargetNamed(targets, account.Name);
        TPop3Access access;
        // The password is asked for once; an access token before each
        // check (its source keeps it while it is good).
        access.Password = [&target, secrets](const TAccount&) -> std::optional<std::string> {
            // When the source throws, Password stays unset, so the next check asks again. A
            // password once stored is not asked for again, even if the server refuses it.
            if (!target.Password) target.Password = secrets.Password(target.Options);
            return target.Password;
        };
        // Only lends the source: its owner, behind secrets.Tokens, must keep it alive while the
        // mailbox uses it.
        access.BorrowTokens = [&target, secrets](const TAccount&) {
            return &secrets.Tokens(target.Options);
        };
        access.Adjust = [&target, log](TIdPOP3& client) {
            const CliOptions& options = target.Options;
            // Relies on the user name and the secret being in the client before Adjust is called.
            // Only the secret that the chosen sign-in uses is checked.
            CheckCredentials(client.Username, options.SignIn == TSignInChoice::OAuth2
                                                  ? client.AccessToken
                                                  : client.Password);
            client.APOP = options.Apop;
            client.UsePipelining = options.Pipelining;
            client.TLSOptions.CAFile = options.CAFile;
            client.TLSOptions.AcceptedFingerprint = options.Fingerprint;
            client.ReadTimeout = kReadTimeoutMs;
            client.OnStatus = [log](TIdComponent*, TIdStatus, const std::string& text) {
                log("[POP] " + TerminalText(text));
            };
            client.OnCommandSent = [log](const std::string& line) { log("> " + line); };
            log("Connecting to " + TerminalText(client.Host) + ":" + IntToStr(client.Port) + "...");
        };
        access.ConnectLimitMs = kConnectTimeoutMs;
        access.Log = log;
        return std::make_unique<TPop3Mailbox>(std::move(access));
    };
    return TCheckRound(std::move(makeMailbox), timeout > 0 ? timeout : kCheckBoundSeconds);
}

void RunOnNewCommand(const std::string& command, const std::string& account,
                     const NewMessage& message, const LogSink& log, std::ostream& err) {
    // Unknown values are set to empty text, not left out: a Date of 0 and a negative Size become
    // "". A Size of 0 is known and is passed as "0", so a command can tell the two apart.
    const TEnvironment environment{
        {"GLP_ACCOUNT", DisplayText(account)},
        {"GLP_NUMBER", IntToStr(message.Number)},
        {"GLP_UID", DisplayText(message.Uid)},
        {"GLP_FROM", DisplayText(message.From)},
        {"GLP_SUBJECT", DisplayText(message.Subject)},
        {"GLP_DATE", message.Date == 0 ? "" : DateTimeText(message.Date, 'T')},
        {"GLP_SIZE", message.Size < 0 ? "" : IntToStr(message.Size)}};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kOnNewCommandLimit);
    // The watch waits here for the command to end. With the limit of 30 s per message, ten new
    // messages can hold up the next target for about 300 s.
    const TShellCommandRun run = RunShellCommand(command, environment, limit, kOnNewCommandOutput);
    const std::string prefix = "on-new (message " + IntToStr(message.Number) + "): ";
    // Split so that each line of output gets the prefix in the log. A last line without a line
    // break is logged too, and empty output logs nothing here.
    std::istringstream lines(run.Output);
    for (std::string line; std::getline(lines, line);) log(prefix + TerminalText(line));
    if (run.OutputCut) log(prefix + "(more output left out)");
    const std::string end = ShellCommandEndText(run, limit);
    log(prefix + end);
    // ExitStatus is looked at only after a normal exit. Exit status 0 stays in the log alone;
    // status 3, or an end by the limit, is also reported on err.
    if (run.End != TShellCommandRun::TEnd::Exited || run.ExitStatus != 0) {
        err << (account.empty() ? "" : TerminalText(account) + ": ") << prefix << TerminalLine(end)
            << std::endl;
    }
}

int RunWatch(std::vector<WatchTarget>& targets, const CheckSecrets& secrets, bool json,
             int32_t intervalSeconds, const std::string& onNewCommand, const LogSink& log,
             std::ostream& out, std::ostream& err, StopSignals& stop) {
    // Each mailbox remembers its own listing.
    TCheckRound round = MakeCheckRound(targets, secrets, log);
    const std::vector<TRoundEntry> entries = RoundEntries(targets);
    // The first round starts at once, and the pause counts from the end of a round: with an
    // interval of 300 s and rounds of 20 s, checks start about every 320 s.
    do {
        bool stopped = false;
        // The first lambda lets the round go on while no stop was noted. The second receives each
        // target's outcome; a return in it ends only that target's handling, not the watch.
        round.Run(
            entries, TLook::NewMail, [] { return !StopSignals::Requested(); },
            [&](const TAccountCheck& check) {
                const std::string& name = check.Account;
                if (check.Outcome == TCheckOutcome::Checked) {
                    log((name.empty() ? "" : TerminalText(name) + ": ") +
                        CheckSummary(check.Result));
                    PrintNewMessages(name, check.Result, json, out);
                    if (onNewCommand.empty()) return;
                    for (const NewMessage& message : check.Result.NewMessages) {
                        // Asked before each command, so a stop during one keeps the rest from
                        // starting. Their messages have already been printed above.
                        if (StopSignals::Requested()) return;
                        RunOnNewCommand(onNewCommand, name.empty() ? MailboxName(targets) : name,
                                        message, log, err);
                    }
                    return;
                }
                // The check was abandoned for the stop, not failed.
                if (StopSignals::Requested()) {
                    stopped = true;
                    return;
                }
                // A named account's failure stays on its one line.
                const std::string error = Trim(check.Error);
                err << (name.empty() ? "" : TerminalText(name) + ": ") << "check failed: "
                    << (name.empty() ? TerminalLines(error) : TerminalLine(error)) << std::endl;
            });
        // A stop is a normal end, so the result is 0 here as well, without entering the pause.
        if (stopped || StopSignals::Requested()) return 0;
    } while (!stop.WaitForStop(intervalSeconds));
    return 0;
}

}  // namespace glp
