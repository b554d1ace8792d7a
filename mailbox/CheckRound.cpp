/*
 * Looks at accounts one after another and turns each look's end, good or bad, into a result.
 * Mailboxes are made on first use and kept by account name between rounds, so what they remember
 * lasts until Forget. The one being looked at is also held in running_, which lets a call made
 * during the look end it. The schedule counts ticks on its own; Run does not consult it.
 */
#include "mailbox/CheckRound.h"

#include <numeric>

#include "mailbox/TokenSource.h"

namespace glp {

int32_t TCheckSchedule::StepMinutes(const std::vector<int32_t>& minutes) {
    int32_t step = 0;
    // gcd(0, n) is n, so the first value seeds the step: 10 and 15 give 10, then 5.
    for (const int32_t each : minutes) step = std::gcd(step, each);
    return step;
}

bool TCheckSchedule::Due(const std::string& account, int32_t minutes) {
    int32_t& ticks = ticks_[account];
    // With step 5 and 15 minutes, the first two ticks give 5 and 10; the third reaches 15 and is
    // due.
    if (++ticks * step_ < minutes) return false;
    ticks = 0;
    return true;
}

TCheckRound::TCheckRound(TMailboxMaker makeMailbox, int32_t boundSeconds)
    : makeMailbox_(std::move(makeMailbox)), boundSeconds_(boundSeconds) {}

std::vector<TAccountCheck> TCheckRound::Run(
    const std::vector<TRoundEntry>& entries, TLook look, const std::function<bool()>& goOn,
    const std::function<void(const TAccountCheck&)>& checked) {
    std::vector<TAccountCheck> results;
    for (const TRoundEntry& entry : entries) {
        if (goOn && !goOn()) break;
        TAccountCheck result;
        result.Account = entry.Account.Name;
        if (entry.SessionOpen) {
            result.Outcome = TCheckOutcome::SessionOpen;
        } else {
            // A reference into the map: if the maker raises, the slot stays null and the next
            // round tries again.
            std::unique_ptr<TCheckedMailbox>& mailbox = mailboxes_[entry.Account.Name];
            try {
                if (!mailbox) mailbox = makeMailbox_(entry.Account);
                struct Running {
                    TCheckedMailbox*& running;
                    // Runs also when Look raises, so AbandonRunning does not reach a mailbox whose
                    // look is over.
                    ~Running() { running = nullptr; }
                } running{running_ = mailbox.get()};
                result.Result = mailbox->Look(entry.Account, look, boundSeconds_);
                result.Outcome = TCheckOutcome::Checked;
            } catch (const EOAuthAuthorizationNeeded& e) {
                result.Outcome = TCheckOutcome::AuthorizationNeeded;
                result.Error = e.Message();
                result.Fault = std::current_exception();
            } catch (const std::exception& e) {
                result.Outcome = TCheckOutcome::Failed;
                result.Error = e.what();
                result.Fault = std::current_exception();
            }
        }
        if (checked) checked(result);
        results.push_back(std::move(result));
    }
    return results;
}

void TCheckRound::AbandonRunning() noexcept {
    if (running_ != nullptr) running_->Abandon();
}

bool TCheckRound::SessionOpen() const {
    for (const auto& [account, mailbox] : mailboxes_)
        if (mailbox && mailbox->IsOpen()) return true;
    return false;
}

void TCheckRound::Forget(const std::string& account) {
    mailboxes_.erase(account);
    schedule_.Forget(account);
}

}  // namespace glp
