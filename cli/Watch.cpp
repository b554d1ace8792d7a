#include "cli/Watch.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "base/SysUtils.h"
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

int RunWatch(const CliOptions& options, const std::string& password, const LogSink& log,
             std::ostream& out, std::ostream& err, StopSignals& stop) {
    MailCheck check;
    do {
        try {
            const CheckResult result = CheckOnce(options, password, log, check);
            log(CheckSummary(result));
            for (const NewMessage& row : result.NewMessages) {
                if (options.Json) {
                    out << NewMessageJson(row).dump() << '\n';
                } else {
                    out << NewMessageLine(row) << '\n';
                }
            }
            out.flush();
        } catch (const std::exception& e) {
            // The check was abandoned for the stop, not failed.
            if (StopSignals::Requested()) break;
            err << "check failed: " << TerminalLines(Trim(e.what())) << std::endl;
        }
    } while (!stop.WaitForStop(options.IntervalSeconds));
    return 0;
}

}  // namespace glp
