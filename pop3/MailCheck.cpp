#include "pop3/MailCheck.h"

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

void ReadHeadline(TIdPOP3& client, TIdMessage& msg, NewMessage& row) {
    msg.Reset();
    try {
        client.FetchHeaderOnly(row.Number, msg);
        row.Subject = msg.Subject;
        row.From = msg.From.Text();
        row.Date = msg.Date;
        row.Size = client.QueryMessageSize(row.Number);
    } catch (const EIdOperationAbandoned&) {
        throw;
    } catch (const Exception& e) {
        // A lost connection fails the whole check; a refused or unreadable
        // message is one failed row.
        if (!client.IsOpen()) throw;
        row.Failed = true;
        row.Error = e.Message();
    }
}

}  // namespace

std::string CheckSummary(const CheckResult& result) {
    std::string line = "Check: " + IntToStr(result.Count) +
                       (result.Count == 1 ? " message" : " messages");
    if (result.Compared) line += ", " + IntToStr(static_cast<int64_t>(result.NewMessages.size())) + " new";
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
                if (seenUids_.contains(uid)) continue;
                NewMessage& row = fresh.emplace_back();
                row.Number = number;
                row.Uid = uid;
            }
        } else {
            for (int32_t n = lastCount_ + 1; n <= stat.Count; ++n) fresh.emplace_back().Number = n;
        }
    }
    for (NewMessage& row : fresh) ReadHeadline(client, msg, row);

    // Only a check that got this far moves what is remembered.
    for (auto& [number, uid] : ids) seenUids_.insert(std::move(uid));
    result.Compared = checked_;
    result.NewMessages = std::move(fresh);
    lastCount_ = stat.Count;
    checked_ = true;
    return result;
}

}  // namespace glp
