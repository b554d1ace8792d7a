// Fuzz target: the accounts file, which people edit by hand. Parsing never
// raises and keeps every value in its bounds; the accounts it yields,
// written back, read as the same accounts without a problem, so rewriting a
// file never changes an account the user has.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "account/AccountsFile.h"

using namespace glp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TAccountsFile file = ParseAccounts(text, "accounts.conf");
    for (const TAccount& account : file.Accounts) {
        if (account.Port < 1 || account.Port > 65535) __builtin_trap();
        if (account.CheckMinutes < kMinCheckMinutes || account.CheckMinutes > kMaxCheckMinutes)
            __builtin_trap();
    }
    const TAccountsFile again = ParseAccounts(RenderAccounts(file.Accounts), "accounts.conf");
    if (!again.Problems.empty() || !again.InOurForm) __builtin_trap();
    if (again.Accounts != file.Accounts) __builtin_trap();
    return 0;
}
