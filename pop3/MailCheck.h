// What changed in a mailbox since the last look: the step a timer or
// "glp watch" runs inside one short session. It remembers the unique ids of
// the last listing and the last count; Restore takes them from an earlier
// run (account/SeenMail keeps them between runs).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "message/IdMessage.h"
#include "pop3/Headline.h"
#include "pop3/IdPOP3.h"

namespace glp {

// One message that is new since the last check: its headline and its
// unique id ("UIDL"; empty when the server has none).
struct NewMessage : HeadlineRow {
    std::string Uid;
};

struct CheckResult {
    int32_t Count = 0;
    int64_t Size = -1;  // octets from "STAT"; -1 when the reply held none
    // False for the first check of the run, which has nothing to compare
    // with and so reports nothing as new.
    bool Compared = false;
    bool UsedUniqueIds = false;
    std::vector<NewMessage> NewMessages;
};

// The log line of one check: "Check: 12 messages, 2 new"; the first check of
// a run, which compares with nothing, gives "Check: 12 messages".
std::string CheckSummary(const CheckResult& result);

class MailCheck {
public:
    // Runs the check on an open, logged-in session: "STAT", "UIDL" where the
    // server has it (offered in "CAPA", or tried when CAPA is unknown), then
    // "TOP n 0" into msg and "LIST n" for each new message only, through
    // FetchHeadlines (sent ahead where the server offers PIPELINING). New is a
    // unique id not in the last check's listing; without UIDL, the numbers past
    // the count of the last check. The caller ends the session.
    // A failure of STAT, UIDL or the connection is raised and leaves what
    // was remembered unchanged, so the next check compares with the last
    // good one; a failure of one new message's header becomes a failed row
    // unless it cost the connection.
    CheckResult Run(TIdPOP3& client, TIdMessage& msg);

    // True once a check succeeded in this run, or Restore gave an earlier
    // run's last one.
    bool HasChecked() const noexcept { return checked_; }
    // What the last good check saw: the count and the unique ids (empty
    // when the server listed none).
    int32_t LastCount() const noexcept { return lastCount_; }
    const std::set<std::string>& LastUids() const noexcept { return lastUids_; }
    // Takes what the last check of an earlier run saw, so that the next Run
    // compares with it and reports what came since as new.
    void Restore(int32_t count, std::set<std::string> uids) {
        lastCount_ = count;
        lastUids_ = std::move(uids);
        checked_ = true;
    }

private:
    bool checked_ = false;
    int32_t lastCount_ = 0;
    // The unique ids of the last listing only: a server never gives an id
    // to a second message (RFC 1939), so older ids cannot come back, and
    // what is kept follows the mailbox, not the length of the run.
    std::set<std::string> lastUids_;
};

}  // namespace glp
