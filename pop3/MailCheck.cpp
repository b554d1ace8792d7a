#include "pop3/MailCheck.h"

#include <algorithm>
#include <map>

#include "base/SysUtils.h"
#include "net/IdExceptions.h"

namespace glp {
namespace {

// Whether the server lists unique ids. A CAPA answer says so; a server
// without CAPA is asked UIDL directly and may refuse it.
bool OffersUniqueIds(TIdPOP3& client, int32_t count, std::map<int32_t, std::string>& ids) {
    if (client.QueryCapabilities() && !client.HasCapability("UIDL")) return false;
    return client.QueryUniqueIds(count, ids);
}

// Header and size of each new message, through the one header listing
// (pipelined where the server offers it). A message that fails is a failed
// row; a lost connection fails the whole check.
void ReadNewHeadlines(TIdPOP3& client, TIdMessage& msg, std::vector<NewMessage>& rows) {
    if (rows.empty()) return;
    std::vector<int32_t> numbers;
    for (const NewMessage& row : rows) numbers.push_back(row.Number);
    const auto rowOf = [&rows](int32_t number) -> NewMessage& {
        return *std::find_if(rows.begin(), rows.end(),
                             [number](const NewMessage& row) { return row.Number == number; });
    };
    TIdHeadlineEvents events;
    events.OnHeader = [&rowOf](int32_t number, const TIdMessage& header) {
        NewMessage& row = rowOf(number);
        row.Subject = header.Subject;
        row.From = header.From.SenderText();
        row.Date = header.Date;
    };
    std::string firstError;
    events.OnOutcome = [&rowOf, &firstError](const TIdHeadlineOutcome& outcome) {
        NewMessage& row = rowOf(outcome.Number);
        row.Size = outcome.Size;
        if (!outcome.Failed) return;
        row.Failed = true;
        row.Error = outcome.Error;
        if (firstError.empty()) firstError = outcome.Error;
    };
    client.FetchHeadlines(numbers, msg, events);
    if (client.IsOpen()) return;
    // The failure that cost the connection is what the check reports.
    if (firstError.empty()) throw EIdNotConnected();
    throw EIdException(firstError);
}

}  // namespace

std::string CheckSummary(const CheckResult& result) {
    std::string line =
        "Check: " + IntToStr(result.Count) + (result.Count == 1 ? " message" : " messages");
    if (result.Compared)
        line += ", " + IntToStr(static_cast<int64_t>(result.NewMessages.size())) + " new";
    return line;
}

CheckResult MailCheck::Run(TIdPOP3& client, TIdMessage& msg) {
    CheckResult result;
    const TIdPOP3::TMailboxStat stat = client.QueryStat();
    result.Count = stat.Count;
    result.Size = stat.Size;

    std::map<int32_t, std::string> ids;
    result.UsedUniqueIds = OffersUniqueIds(client, stat.Count, ids);

    std::vector<NewMessage> fresh;
    if (checked_) {
        if (result.UsedUniqueIds) {
            for (const auto& [number, uid] : ids) {
                if (lastUids_.contains(uid)) continue;
                NewMessage& row = fresh.emplace_back();
                row.Number = number;
                row.Uid = uid;
            }
        } else {
            for (int32_t n = lastCount_ + 1; n <= stat.Count; ++n) fresh.emplace_back().Number = n;
        }
    }
    ReadNewHeadlines(client, msg, fresh);

    // Only a check that got this far moves what is remembered.
    if (result.UsedUniqueIds) {
        lastUids_.clear();
        for (auto& [number, uid] : ids) lastUids_.insert(std::move(uid));
    }
    result.Compared = checked_;
    result.NewMessages = std::move(fresh);
    lastCount_ = stat.Count;
    checked_ = true;
    return result;
}

}  // namespace glp
