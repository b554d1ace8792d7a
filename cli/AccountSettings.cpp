/*
 * Fills a session's settings from the accounts file, and lists, removes and imports the accounts
 * in it. ApplyAccount asks WasGiven to tell a value typed on the command line from a default, so
 * it has to run after the command line is parsed. Removal rewrites the file first and turns to the
 * keyring afterwards. An import merges into the file, compares what the file then holds with what
 * was added, and ends in PrintAccounts, which gets a TAccountsFile made up of the new accounts
 * alone.
 */
#include "cli/AccountSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "account/MailConfigImport.h"
#include "account/PrivateFile.h"
#include "cli/DisplayText.h"
#include "cli/TextOutput.h"

namespace glp {
namespace {

void PrintProblems(const TAccountsFile& file, std::ostream& errors) {
    for (const TConfigProblem& problem : file.Problems) {
        errors << "glp: " << TerminalLines(problem.Text()) << '\n';
    }
}

// The account's OAuth2 settings where the command line gave none.
void ApplyOAuth2Settings(CliOptions& options, const TAccount& account) {
    // Each row pairs an option's name with the field it sets, through a pointer to member, so one
    // loop applies the same rule to all of them. A name must be spelled as ParseCommandLine
    // records it, or the account would override an option that was given.
    const struct {
        const char* option;
        std::string TOAuthSettings::*field;
    } settings[] = {
        {"--oauth2-provider", &TOAuthSettings::Provider},
        {"--oauth2-client-id", &TOAuthSettings::ClientId},
        {"--oauth2-authorize-url", &TOAuthSettings::AuthorizationUrl},
        {"--oauth2-token-url", &TOAuthSettings::TokenUrl},
        {"--oauth2-scope", &TOAuthSettings::Scope},
        {"--oauth2-token-command", &TOAuthSettings::TokenCommand},
    };
    // An empty field of the account leaves the value options already has, so a default is not
    // wiped out.
    for (const auto& setting : settings)
        if (!options.WasGiven(setting.option) && !(account.OAuth2.*(setting.field)).empty())
            options.OAuth2.*(setting.field) = account.OAuth2.*(setting.field);
    // The secret belongs to the account's client: not to one given instead.
    if (!options.WasGiven("--oauth2-client-id"))
        options.OAuth2.ClientSecret = account.OAuth2.ClientSecret;
}

}  // namespace

void ApplyAccount(CliOptions& options, const TAccountsFile& file, std::ostream& errors) {
    // An account named by --account is applied even beside --host, which then overrides just the
    // account's host. With --host alone the file plays no part, and its problems are not printed
    // either.
    const bool named = !options.Account.empty();
    if (!named && options.WasGiven("--host")) return;
    PrintProblems(file, errors);
    // Points into file.Accounts, so file must stay unchanged while it is used. Null for an unnamed
    // account means an empty file, which is no error: options keeps its defaults.
    const TAccount* account = named                   ? file.Find(options.Account)
                              : file.Accounts.empty() ? nullptr
                                                      : &file.Accounts.front();
    if (account == nullptr) {
        if (named) throw Exception("no account \"" + options.Account + "\" in " + file.Path);
        return;
    }
    if (!options.WasGiven("--host")) options.Host = account->Host;
    // Settled before the port, because the port step reads the final options.Security.
    if (!options.WasGiven("--security")) options.Security = account->Security;
    if (!options.WasGiven("--port")) {
        options.Port = account->Port;
        // Another security given for the account's well-known port takes
        // the other well-known port, as the window's choice does.
        const bool implicitTls = options.Security == TSecurityChoice::ImplicitTLS;
        // An account on port 110 with --security tls goes to 995, and one on 995 with --security
        // starttls goes to 110; an account on port 2110 keeps it. The two tests exclude each other
        // through implicitTls, so the second cannot undo the first.
        if (options.WasGiven("--security")) {
            if (implicitTls && options.Port == kPOP3DefaultPort) options.Port = kPOP3SDefaultPort;
            if (!implicitTls && options.Port == kPOP3SDefaultPort) options.Port = kPOP3DefaultPort;
        }
    }
    if (!options.WasGiven("--user")) options.User = account->User;
    // Apop and SignIn express one choice, so they are taken from the account together, and either
    // option on the command line keeps both as parsed.
    if (!options.WasGiven("--apop") && !options.WasGiven("--auth")) {
        options.Apop = account->Authentication == TSignInChoice::APOP;
        options.SignIn = account->Authentication;
    }
    ApplyOAuth2Settings(options, *account);
}

void PrintAccounts(const CliOptions& options, const TAccountsFile& file, std::ostream& out,
                   std::ostream& errors) {
    PrintProblems(file, errors);
    if (options.Json) {
        // Made an array at once, so that a file without accounts prints [] and not null.
        nlohmann::json list = nlohmann::json::array();
        for (const TAccount& a : file.Accounts) {
            list.push_back({{"name", DisplayText(a.Name)},
                            {"host", DisplayText(a.Host)},
                            {"port", a.Port},
                            {"security", SecurityWord(a.Security)},
                            {"user", DisplayText(a.User)},
                            {"authentication", SignInWord(a.Authentication)},
                            {"check_every", a.CheckEvery},
                            {"check_minutes", a.CheckMinutes}});
        }
        // By default dump raises on a string that is not valid UTF-8, so a new text field should
        // go through DisplayText like the others.
        out << list.dump(2) << '\n';
        return;
    }
    if (file.Accounts.empty()) {
        out << "no accounts in " << TerminalLines(file.Path) << '\n';
        return;
    }
    for (const TAccount& a : file.Accounts) {
        out << TerminalLines(a.Name) << "  " << TerminalLines(a.User) << '@'
            << TerminalLines(a.Host) << ':' << a.Port << "  " << SecurityWord(a.Security)
            << (a.Authentication == TSignInChoice::APOP ? "  apop" : "") << '\n';
    }
}

int RemoveAccount(const CliOptions& options, const TAccountsFile& file,
                  std::unique_ptr<TSecretStore> secrets, std::ostream& out, std::ostream& errors) {
    PrintProblems(file, errors);
    const TAccount* found = file.Find(options.RemoveName);
    if (found == nullptr) throw Exception("no account named '" + options.RemoveName + "'");
    // A copy, because the name, host, port and user are still needed after the file is rewritten.
    const TAccount removed = *found;
    std::vector<TAccount> accounts = file.Accounts;
    std::erase_if(accounts, [&](const TAccount& a) { return a.Name == removed.Name; });
    // If the write raises, the keyring has not been touched yet, and the account keeps its
    // password and token.
    WriteAccountsFile(file, accounts);
    if (!options.Json) out << "removed account " << TerminalText(removed.Name) << '\n';
    if (!secrets) return 0;
    if (secrets->State() == TKeyringState::Unavailable) {
        // No keyring here (a server without a desktop): nothing kept in one.
        errors << "glp: no keyring answers; nothing was removed from one\n";
        return 0;
    }
    try {
        // A failed Delete ends the loop: when the password cannot be removed, the refresh token is
        // not tried, and the result is 1.
        for (const TSecretKind kind : {TSecretKind::Password, TSecretKind::OAuth2RefreshToken})
            secrets->Delete({removed.Host, removed.Port, removed.User, kind});
    } catch (const ESecretServiceError& e) {
        errors << "glp: " << TerminalText(e.Message())
               << " (its password or token may still be in the keyring)\n";
        return 1;
    }
    return 0;
}

int ImportAccounts(const CliOptions& options, const std::string& configPath,
                   const TAccountsFile& file, std::ostream& out, std::ostream& errors) {
    // A missing and an oversized file are told by flags in the result, so both are tested before
    // Text is used.
    const TFileText text = ReadPrivateFile(configPath, kMaxMailConfigBytes);
    if (!text.Exists) throw Exception(configPath + ": no such file");
    if (text.TooLarge) throw Exception(configPath + ": too large for a configuration file");
    const std::optional<TMailConfigKind> kind = DetectMailConfig(text.Text);
    if (!kind) throw Exception(configPath + " is neither an mpop nor a fetchmail configuration");
    TMailConfigImport import = *kind == TMailConfigKind::Mpop
                                   ? ReadMpopConfig(text.Text, configPath)
                                   : ReadFetchmailConfig(text.Text, configPath);
    // Tells a configuration without accounts, which returns 1, from one whose accounts the merge
    // did not add, which returns 0.
    const bool found = !import.Accounts.empty();
    PrintProblems(file, errors);
    // Holds the new accounts for the report. Its Problems stay empty, so PrintAccounts does not
    // repeat those of the real file.
    TAccountsFile added;
    added.Path = file.Path;
    // Merged with the file as it is under its lock, not as read before: an
    // account another program added meanwhile stays.
    const TAccountsFile after = ChangeAccountsFile(
        file.Path, [&](const TAccountsFile& now, std::vector<TAccount>& accounts) {
            // The merge returns the whole new list and also fills added.Accounts, on which the
            // check and the report below rest.
            accounts = MergeImported(now, import, added.Accounts);
            return found && !added.Accounts.empty();
        });
    // Untrusted words of the configuration may be quoted in a note.
    for (const TConfigProblem& note : import.Notes) {
        errors << "glp: " << TerminalText(note.Text()) << '\n';
    }
    if (!found) {
        errors << "glp: no POP3 account in " << TerminalText(configPath) << '\n';
        return 1;
    }
    // Only what the file now holds is reported as imported.
    for (const TAccount& account : added.Accounts) {
        // The whole account is compared, so one that came back with a changed field counts as not
        // kept, just like a missing one.
        const TAccount* kept = after.Find(account.Name);
        if (kept == nullptr || *kept != account)
            throw Exception(file.Path + ": the account \"" + account.Name + "\" was not kept");
    }
    // With nothing added the text form stays silent, since PrintAccounts would say there are no
    // accounts in the file; --json still prints its empty array.
    if (options.Json || !added.Accounts.empty()) {
        PrintAccounts(options, added, out, errors);
    }
    return 0;
}

}  // namespace glp
