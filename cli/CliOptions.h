// The command line of glp: options and one command with its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"
#include "junk/JunkPreview.h"
#include "oauth/Providers.h"
#include "pop3/IdPOP3.h"

namespace glp {

// Wrong usage of the command line (exit code 2).
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

enum class CliCommand {
    List,
    Show,
    Save,
    Delete,
    Status,
    Watch,
    Accounts,
    AccountsImport,
    AccountsRemove,
    TrustList,
    TrustForget,
    TrustAdd,
    Junk,
    Mark,
    CheckSender
};

// glp junk ACTION: what to do with the junk filter.
enum class JunkAction {
    Learn,
    Score,
    Forget,
    Friend,
    Block,
    Rules,
    RulesAdd,
    RulesRemove,
    Removed
};

// watch: seconds between two checks unless --interval says otherwise.
inline constexpr int32_t kDefaultWatchIntervalSeconds = 600;

struct CliOptions {
    std::string Host = "127.0.0.1";
    int32_t Port = 110;
    std::string User;
    bool Apop = false;
    // --auth auto|password|apop|scram|cram-md5|plain|oauth2; --apop is --auth apop.
    TSignInChoice SignIn = TSignInChoice::Automatic;
    bool Json = false;
    bool Verbose = false;
    // Limit for the whole command in seconds (--timeout); 0 = none beyond
    // the limit on each wait.
    int32_t TimeoutSeconds = 0;
    // list sends its commands ahead where the server offers PIPELINING;
    // --no-pipelining keeps to one command at a time.
    bool Pipelining = true;
    // --security auto|tls|starttls|none; tls without --port means port 995.
    TSecurityChoice Security = TSecurityChoice::Automatic;
    // --ca-file: extra trusted certificates (PEM).
    std::string CAFile;
    // --fingerprint: SHA-256 of the one certificate accepted although it
    // cannot be verified, as "AB:CD:..." (given with or without colons).
    std::string Fingerprint;
    // --account NAME: the account of the accounts file to use ("" = the
    // first one, when no --host is given).
    std::string Account;
    // --all (status, watch): every account of the accounts file, one after
    // another.
    bool All = false;
    // --password-command CMD: the password is the first line CMD prints.
    std::string PasswordCommand;
    // --oauth2-provider, --oauth2-client-id, --oauth2-authorize-url,
    // --oauth2-token-url, --oauth2-scope, --oauth2-token-command (the
    // client secret only from the account or the build).
    TOAuthSettings OAuth2;
    // --dns-server ADDR[:PORT] (repeatable): where the sender check asks;
    // none: the system's resolver.
    std::vector<std::string> DnsServers;
    // --no-sender-check: list and show without the sender check.
    bool SenderCheck = true;
    // Whose Authentication-Results count (empty: the POP3 host's
    // organizational domain).
    std::string TrustedAuthservId;
    // The options given on the command line (they override the account).
    std::vector<std::string> Given;

    CliCommand Command = CliCommand::List;
    // show, save, mark: the message; delete: every message to delete.
    std::vector<int32_t> Numbers;
    // show --text: only the readable body (HTML as text, charset converted).
    bool ReadableOnly = false;
    // show --prefer-plain: the readable body prefers plain text over HTML.
    bool PreferPlain = false;
    // save: the part index and the target directory.
    int32_t PartIndex = 0;
    std::string Directory;
    // watch: seconds from the end of one check to the start of the next.
    int32_t IntervalSeconds = kDefaultWatchIntervalSeconds;
    // watch --on-new CMD: run for each new message ("" = none).
    std::string OnNewCommand;
    // trust forget: HOST or HOST:PORT; trust add: HOST:PORT, with the
    // fingerprint in Fingerprint.
    std::string TrustTarget;
    // accounts import: the mpop or fetchmail configuration to read.
    std::string ImportFile;
    // accounts remove: the account's name.
    std::string RemoveName;
    // --junk-db FILE: the junk filter's database ("" = the usual place).
    std::string JunkDb;
    // junk: the action and its arguments (files, entries, a rule's words).
    JunkAction Junk = JunkAction::Score;
    std::vector<std::string> JunkArguments;
    // junk learn and mark: --junk (true) or --good (false).
    bool MarkJunk = true;
    // junk learn, score: --lines L|all, the body lines read (-1: all).
    int32_t JunkLines = kDefaultJunkLines;
    // junk friend|block --remove; junk forget --all.
    bool JunkRemove = false;
    bool JunkForgetAll = false;
    // check-sender: the message files and folders to check.
    std::vector<std::string> Paths;

    bool WasGiven(std::string_view option) const {
        for (const std::string& given : Given) {
            if (given == option) return true;
        }
        return false;
    }
};

// The usage text printed with a usage error.
extern const char* const kUsage;

// Parses argv[1..] (options first, then the command). Raises EUsageError for
// an unknown option or command, a missing or surplus argument, a number
// that is not a positive message number (a part index may be 0), an unknown
// security or sign-in value, --apop beside another --auth, a fingerprint that is not 64 hex
// digits, or --all with another command than status and watch or beside an option that chooses
// one mailbox (--account, --host, --port, --user, --fingerprint).
CliOptions ParseCommandLine(const std::vector<std::string>& args);

}  // namespace glp
