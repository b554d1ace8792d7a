#include "cli/Watch.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/SysUtils.h"
#include "cli/DisplayText.h"
#include "cli/JsonOutput.h"
#include "cli/TextOutput.h"
#include "net/IdIOHandler.h"

namespace glp {

namespace {

std::atomic<bool> stopRequested{false};

// Only async-signal-safe work: two lock-free stores and a write.
void NoteStop(int) {
    stopRequested.store(true);
    TIdIOHandler::RequestAbandonAll();
}

}  // namespace

StopSignals::StopSignals() {
    TIdIOHandler::EnableAbandonAll();
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt_);
    ::sigaction(SIGTERM, &action, &previousTerm_);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &previousInt_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
}

bool StopSignals::Requested() noexcept {
    return stopRequested.load();
}

bool StopSignals::WaitForStop(int32_t seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (Requested()) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        // The abandon's wake pipe turns readable with the stop; a signal
        // that interrupts the poll is looked at by the loop.
        pollfd wake{TIdIOHandler::AbandonAllWakeFd(), POLLIN, 0};
        ::poll(&wake, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    }
}

TIdPOP3::TMailboxStat QueryStatus(const CliOptions& options, const Secret& password,
                                  const LogSink& log) {
    MailboxSession session(options, password.Copy(), log);
    session.Open();
    const TIdPOP3::TMailboxStat stat = session.Client().QueryStat();
    session.Close();
    return stat;
}

CheckResult CheckOnce(const CliOptions& options, const Secret& password, const LogSink& log,
                      MailCheck& check) {
    // A session of its own per check; its destructor sends "QUIT" when the
    // check failed half way.
    MailboxSession session(options, password.Copy(), log);
    session.Open();
    TIdMessage msg;
    CheckResult result = check.Run(session.Client(), msg);
    session.Close();
    return result;
}

namespace {

// One check of one target; its new messages go to out.
void WatchOnce(WatchTarget& target, MailCheck& check, const PasswordSource& password, bool json,
               const LogSink& log, std::ostream& out) {
    // An access token runs out: its source is asked before each check (it
    // keeps the token while it is good). A password is asked for once.
    if (!target.Password || target.Options.SignIn == TIdPOP3SignIn::OAuth2) {
        target.Password = password(target.Options);
    }
    const CheckResult result = CheckOnce(target.Options, *target.Password, log, check);
    const std::string prefix = target.Account.empty() ? "" : TerminalText(target.Account) + ": ";
    log(prefix + CheckSummary(result));
    for (const NewMessage& row : result.NewMessages) {
        if (!json) {
            out << prefix << NewMessageLine(row) << '\n';
        } else if (target.Account.empty()) {
            out << NewMessageJson(row).dump() << '\n';
        } else {
            JsonDocument named{{"account", DisplayText(target.Account)}};
            named.update(NewMessageJson(row));
            out << named.dump() << '\n';
        }
    }
    out.flush();
}

}  // namespace

int RunWatch(std::vector<WatchTarget>& targets, const PasswordSource& password, bool json,
             int32_t intervalSeconds, const LogSink& log, std::ostream& out, std::ostream& err,
             StopSignals& stop) {
    // Each mailbox remembers its own listing.
    std::vector<MailCheck> checks(targets.size());
    do {
        for (size_t i = 0; i < targets.size(); ++i) {
            try {
                WatchOnce(targets[i], checks[i], password, json, log, out);
            } catch (const std::exception& e) {
                // The check was abandoned for the stop, not failed.
                if (StopSignals::Requested()) return 0;
                // A named account's failure stays on its one line.
                const std::string& name = targets[i].Account;
                const std::string error = Trim(e.what());
                err << (name.empty() ? "" : TerminalText(name) + ": ") << "check failed: "
                    << (name.empty() ? TerminalLines(error) : TerminalLine(error)) << std::endl;
            }
        }
    } while (!stop.WaitForStop(intervalSeconds));
    return 0;
}

}  // namespace glp
