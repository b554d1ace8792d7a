// Fuzz target: mpop and fetchmail configurations read for import. Neither
// reader may raise, and every account it gives must be one the accounts
// file can hold: a host without blanks or control bytes, a port in range,
// a user without control bytes, names unique.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "account/MailConfigImport.h"

using namespace glp;

namespace {

void Check(const TMailConfigImport& import) {
    std::set<std::string> names;
    for (const TAccount& a : import.Accounts) {
        if (a.Host.empty() || HasControlByte(a.Host) || a.Host.find(' ') != std::string::npos)
            std::abort();
        if (a.Port < 1 || a.Port > 65535 || HasControlByte(a.User)) std::abort();
        if (!names.insert(a.Name).second) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    DetectMailConfig(text);
    Check(ReadMpopConfig(text, "mpoprc"));
    TMailConfigImport fetchmail = ReadFetchmailConfig(text, "fetchmailrc");
    Check(fetchmail);
    // Merging into an empty file never raises and keeps only what it can hold.
    TAccountsFile file;
    file.Path = "accounts.conf";
    std::vector<TAccount> added;
    const std::vector<TAccount> merged = MergeImported(file, fetchmail, added);
    if (ParseAccounts(RenderAccounts(merged), file.Path).Accounts != merged) std::abort();
    return 0;
}
