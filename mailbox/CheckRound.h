// The check round that the window's timer and glp watch / status --all
// share: which accounts are due, one look at each in turn, the result per
// account. The round knows mailboxes only through TCheckedMailbox, so a
// mailbox of another protocol can stand behind it; today it is
// TPop3Mailbox.
//
// Each account's whole look (connect, sign-in, listing) is bounded, and
// one account's failure is its own: a silent or trickling server delays
// the next account's turn by at most its own bound.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "account/AccountsFile.h"
#include "pop3/MailCheck.h"

namespace glp {

// Longest one account's look may take, in seconds, before it is ended
// (its connection dropped) and reported as failed.
inline constexpr int32_t kCheckBoundSeconds = 120;

// What a look asks: the count and size only, or what is new since the last
// look (the first look of a run compares with nothing).
enum class TLook { Count, NewMail };

// One account's mailbox as the round sees it, whatever its protocol. It
// keeps what it needs between looks (what the last look saw, tokens).
class TCheckedMailbox {
public:
    virtual ~TCheckedMailbox() = default;
    // One look at account in a short session of its own, ended before this
    // returns, all of it within boundSeconds. Raises what the session
    // raises (EIdCommandTimeout past the bound, EOAuthAuthorizationNeeded
    // when the sign-in needs the browser).
    virtual CheckResult Look(const TAccount& account, TLook look, int32_t boundSeconds) = 0;
    // Ends a running look at once (called from a window event or a signal
    // handler's effect during one of its waits).
    virtual void Abandon() noexcept = 0;
    // True while a session is open (only during a look).
    virtual bool IsOpen() = 0;
};

// Which accounts are due at a timer's tick: the timer ticks every
// StepMinutes (the greatest common divisor of the accounts' minutes) and
// each account is due after its own minutes' worth of ticks.
class TCheckSchedule {
public:
    // The step for these minutes; 0 when there are none.
    static int32_t StepMinutes(const std::vector<int32_t>& minutes);
    // Sets the step the timer now ticks at.
    void SetStep(int32_t stepMinutes) noexcept { step_ = stepMinutes; }
    int32_t Step() const noexcept { return step_; }
    // Counts one tick for account; true when its minutes are reached (and
    // then counts again from nothing).
    bool Due(const std::string& account, int32_t minutes);
    // Forgets the ticks of an account (removed or renamed).
    void Forget(const std::string& account) { ticks_.erase(account); }

private:
    int32_t step_ = 0;
    std::map<std::string, int32_t> ticks_;
};

// How one account's look ended.
enum class TCheckOutcome {
    Checked,              // Result holds what was seen
    Failed,               // Error says why
    AuthorizationNeeded,  // an OAuth2 sign-in needs the person in the browser
    SessionOpen,          // skipped: the person's own session is open on it
};

struct TAccountCheck {
    std::string Account;
    TCheckOutcome Outcome = TCheckOutcome::Failed;
    CheckResult Result;
    std::string Error;
    // The failure itself, for a face that says more about some (a refused
    // certificate); null unless Failed or AuthorizationNeeded.
    std::exception_ptr Fault;
};

// One account of a round.
struct TRoundEntry {
    TAccount Account;
    // The person's own session is open on this account: it is not looked
    // at (ending it would apply their marked deletions).
    bool SessionOpen = false;
};

class TCheckRound {
public:
    // Makes the mailbox behind an account the first time it is looked at.
    using TMailboxMaker = std::function<std::unique_ptr<TCheckedMailbox>(const TAccount&)>;

    explicit TCheckRound(TMailboxMaker makeMailbox, int32_t boundSeconds = kCheckBoundSeconds);

    // Looks at each entry in turn. Before each, goOn is asked (may be
    // empty): false ends the round there (a disconnect, a close, a stop).
    // After each, checked receives its result (may be empty), so a face
    // can show it at once. A look that raises is that account's Failed
    // result; the others go on. Returns the results in the entries' order.
    std::vector<TAccountCheck> Run(const std::vector<TRoundEntry>& entries, TLook look,
                                   const std::function<bool()>& goOn = {},
                                   const std::function<void(const TAccountCheck&)>& checked = {});

    // Ends the look running now at once; the round goes on unless goOn
    // says otherwise.
    void AbandonRunning() noexcept;

    // Forgets an account's mailbox (and with it what it saw and its
    // tokens) and its ticks: the account was removed or is now another.
    void Forget(const std::string& account);

    // True while the mailbox of any account holds a session open.
    bool SessionOpen() const;

    TCheckSchedule& Schedule() noexcept { return schedule_; }
    int32_t BoundSeconds() const noexcept { return boundSeconds_; }

private:
    TMailboxMaker makeMailbox_;
    int32_t boundSeconds_;
    std::map<std::string, std::unique_ptr<TCheckedMailbox>> mailboxes_;
    TCheckedMailbox* running_ = nullptr;
    TCheckSchedule schedule_;
};

}  // namespace glp
