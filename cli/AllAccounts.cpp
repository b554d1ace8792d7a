#include "cli/AllAccounts.h"

#include "base/SysUtils.h"
#include "cli/AccountSettings.h"
#include "cli/DisplayText.h"
#include "cli/JsonOutput.h"
#include "cli/TextOutput.h"
#include "cli/TrustCommands.h"

namespace glp {

std::vector<WatchTarget> AccountTargets(const CliOptions& options, const TAccountsFile& file,
                                        const TTrustedCertificates& trust, std::ostream& errors) {
    if (file.Accounts.empty()) throw Exception("no accounts in " + file.Path);
    // The file's problems are said once, not once per account.
    std::ostream silent(nullptr);
    std::vector<WatchTarget> targets;
    for (const TAccount& account : file.Accounts) {
        WatchTarget target{account.Name, options, std::nullopt};
        target.Options.Account = account.Name;
        ApplyAccount(target.Options, file, targets.empty() ? errors : silent);
        AcceptTrustedCertificate(target.Options, trust);
        targets.push_back(std::move(target));
    }
    return targets;
}

int RunStatusAll(std::vector<WatchTarget>& targets, const PasswordSource& password, bool json,
                 const LogSink& log, std::ostream& out) {
    JsonDocument rows = JsonDocument::array();
    int status = 0;
    for (WatchTarget& target : targets) {
        JsonDocument row{{"account", DisplayText(target.Account)}};
        std::string line = TerminalText(target.Account) + ": ";
        try {
            if (!target.Password) target.Password = password(target.Options);
            const TIdPOP3::TMailboxStat stat = QueryStatus(target.Options, *target.Password, log);
            row.update(StatusJson(stat.Count, stat.Size));
            line += StatusLine(stat.Count, stat.Size);
        } catch (const std::exception& e) {
            const std::string error = Trim(e.what());
            row["error"] = DisplayText(error);
            line += "error: " + TerminalLine(error);
            status = 1;
        }
        if (json) {
            rows.push_back(std::move(row));
        } else {
            out << line << '\n' << std::flush;
        }
    }
    if (json) out << rows.dump(2) << '\n';
    return status;
}

}  // namespace glp
