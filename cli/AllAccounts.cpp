/*
 * Prepares one set of options per account and runs the status check over all of them.
 * AccountTargets makes the targets, and RunStatusAll hands them to a check round that calls back
 * with each result. Text lines go out as results arrive, while JSON rows are gathered and printed
 * at the end.
 */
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
        // Each target starts from a fresh copy of options, so that settings ApplyAccount takes
        // from one account do not leak into the next.
        WatchTarget target{account.Name, options, std::nullopt};
        target.Options.Account = account.Name;
        // targets is empty for the first account alone. After that the problems go to a stream
        // without a buffer, which drops them.
        ApplyAccount(target.Options, file, targets.empty() ? errors : silent);
        AcceptTrustedCertificate(target.Options, trust);
        targets.push_back(std::move(target));
    }
    return targets;
}

int RunStatusAll(std::vector<WatchTarget>& targets, const CheckSecrets& secrets, bool json,
                 const LogSink& log, std::ostream& out) {
    JsonDocument rows = JsonDocument::array();
    int status = 0;
    TCheckRound round = MakeCheckRound(targets, secrets, log);
    round.Run(RoundEntries(targets), TLook::Count, {}, [&](const TAccountCheck& check) {
        JsonDocument row{{"account", DisplayText(check.Account)}};
        std::string line = TerminalText(check.Account) + ": ";
        if (check.Outcome == TCheckOutcome::Checked) {
            row.update(StatusJson(check.Result.Count, check.Result.Size));
            line += StatusLine(check.Result.Count, check.Result.Size);
        } else {
            const std::string error = Trim(check.Error);
            row["error"] = DisplayText(error);
            line += "error: " + TerminalLine(error);
            status = 1;
        }
        if (json) {
            rows.push_back(std::move(row));
        } else {
            // Flushed so that a line shows while later accounts are still being looked at.
            out << line << '\n' << std::flush;
        }
    });
    if (json) out << rows.dump(2) << '\n';
    return status;
}

}  // namespace glp
