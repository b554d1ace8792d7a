// The unique-id listing ("UIDL", RFC 1939): a stable name per message that
// survives renumbering between sessions.
#include "base/SysUtils.h"
#include "pop3/IdPOP3.h"

namespace glp {

bool TIdPOP3::QueryUniqueIds(int32_t count, std::map<int32_t, std::string>& ids) {
    ids.clear();
    if (RunCommand("UIDL", -1) != kPOP3ReplyOK) return false;
    for (std::string line = ReceiveLine(); line != "."; line = ReceiveLine()) {
        // "n uid"; the id is untrusted server text, kept only as a name.
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        const int32_t number = StrToIntDef(std::string_view(line).substr(0, blank), 0);
        std::string uid = Trim(std::string_view(line).substr(blank + 1));
        if (number < 1 || number > count || uid.empty()) continue;
        ids.try_emplace(number, std::move(uid));
    }
    return true;
}

}  // namespace glp
