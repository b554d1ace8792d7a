// The unique-id listing ("UIDL", RFC 1939): a stable name per message that
// survives renumbering between sessions.
#include "base/SysUtils.h"
#include "pop3/IdPOP3.h"
#include "pop3/ListingLines.h"

namespace glp {

bool TIdPOP3::QueryUniqueIds(int32_t count, std::map<int32_t, std::string>& ids) {
    ids.clear();
    if (RunCommand("UIDL", -1) != kPOP3ReplyOK) return false;
    int32_t lines = 0;
    for (std::string line = ReceiveLine(); line != "."; line = ReceiveLine()) {
        // Untrusted: a server that lists more than it has, or ids past the
        // protocol's length, would grow memory without end.
        if (++lines > count) {
            DropSocket();
            throw EIdLimitExceeded(kUniqueIdCountLimitName, count, "");
        }
        UniqueIdLine entry = ParseUniqueIdLine(line);
        if (entry.Kind == UniqueIdLine::Form::TooLong) {
            DropSocket();
            throw EIdLimitExceeded(kUniqueIdLengthLimitName,
                                   static_cast<int64_t>(kMaxUniqueIdLength), kCharactersUnit);
        }
        if (entry.Kind != UniqueIdLine::Form::Valid || entry.Number > count)
            FailOutOfStep("UIDL", line);
        ids.try_emplace(entry.Number, std::move(entry.Id));
    }
    return true;
}

}  // namespace glp
