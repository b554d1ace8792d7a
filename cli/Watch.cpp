#include "cli/Watch.h"

#include <cerrno>
#include <chrono>
#include <ctime>

#include "base/SysUtils.h"
#include "cli/JsonOutput.h"
#include "cli/TextOutput.h"

namespace glp {

StopSignals::StopSignals() {
    sigemptyset(&stopSet_);
    sigaddset(&stopSet_, SIGINT);
    sigaddset(&stopSet_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSet_, &previous_);
}

StopSignals::~StopSignals() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool StopSignals::WaitForStop(int32_t seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now());
        const auto wait = left.count() > 0 ? left : std::chrono::nanoseconds(0);
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(wait.count() % 1000000000);
        if (sigtimedwait(&stopSet_, nullptr, &timeout) >= 0) return true;
        // EAGAIN: the time is up; EINTR: another signal, so wait on.
        if (errno != EINTR || left.count() <= 0) return false;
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
            err << "check failed: " << TerminalLines(Trim(e.what())) << std::endl;
        }
    } while (!stop.WaitForStop(options.IntervalSeconds));
    return 0;
}

}  // namespace glp
