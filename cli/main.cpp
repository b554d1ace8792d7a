// glp: the command-line mail checker. Lists, shows, saves from and deletes
// messages of one POP3 mailbox, for people and (with --json) for scripts.
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/ConfigPaths.h"
#include "base/IdTempFile.h"
#include "base/ProcessPrivacy.h"
#include "cli/AccountSettings.h"
#include "cli/AllAccounts.h"
#include "cli/CliOptions.h"
#include "cli/DisplayText.h"
#include "cli/JsonOutput.h"
#include "cli/JunkCommands.h"
#include "cli/MailboxCommands.h"
#include "cli/MailboxSession.h"
#include "cli/OAuthToken.h"
#include "cli/Password.h"
#include "cli/PasswordSources.h"
#include "cli/ProgramInfo.h"
#include "cli/ReadableOutput.h"
#include "cli/SenderCheckOutput.h"
#include "cli/TextOutput.h"
#include "cli/TrustCommands.h"
#include "cli/Watch.h"
#include "mailbox/SenderStanding.h"
#include "net/IdExceptions.h"
#include "net/IdLineObserver.h"

namespace glp {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kCertificateHint =
    "The certificate was refused. To trust its issuer, give its CA certificate with\n"
    "--ca-file FILE; to accept exactly this certificate, give --fingerprint with the\n"
    "SHA-256 above after checking it with the server's operator.\n";
constexpr const char* kChangedCertificateHint =
    "Once the operator confirms the new certificate, 'glp trust forget HOST:PORT'\n"
    "removes the old one.\n";

void PrintJson(const JsonDocument& document) {
    std::cout << document.dump(2) << '\n';
}

// The sender check's checker for one message, or null when it is off or
// cannot be set up (then the command goes on without it).
std::unique_ptr<TSenderChecker> MakeSenderChecker(const CliOptions& options) {
    if (!options.SenderCheck) return nullptr;
    try {
        return std::make_unique<TSenderChecker>(SenderCheckSettings(options));
    } catch (const Exception& e) {
        std::cerr << "glp: no sender check: " << TerminalLine(e.Message()) << '\n';
        return nullptr;
    }
}

// The rows printed show what was read; the listing is still incomplete.
void FailWhenLost(bool lost) {
    if (lost) throw Exception(kConnectionLostText);
}

void RunList(const CliOptions& options, MailboxSession& session) {
    TIdMessage msg;
    // Each header's lookups start as it arrives; the checks run once the
    // session is closed.
    std::unique_ptr<TListingCheck> senderCheck;
    if (options.SenderCheck) {
        try {
            senderCheck = std::make_unique<TListingCheck>(SenderCheckSettings(options),
                                                          TrustedAuthservId(options));
        } catch (const Exception& e) {
            std::cerr << "glp: no sender check: " << TerminalLine(e.Message()) << '\n';
        }
    }
    // The junk filter judges from the header the listing receives anyway
    // ("TOP n 0"): no byte more is fetched for it.
    const std::unique_ptr<TJunkStore> junkStore = OpenListingJunkStore(options, std::cerr);
    std::map<int32_t, TJunkPreview> previews;
    const auto onHeader = [&senderCheck, &junkStore, &previews](int32_t n,
                                                                const TIdMessage& header) {
        if (senderCheck) senderCheck->Add(n, header);
        if (junkStore) previews[n].HeaderLines = header.HeaderLines;
    };
    const auto rows = ListHeadlines(session, msg, onHeader);
    const bool lost = !session.Client().IsOpen();
    session.Close();
    std::map<int32_t, TSenderCheck> checks;
    if (senderCheck) checks = senderCheck->CheckAll();
    std::map<int32_t, TJunkJudgement> judgements;
    if (junkStore) {
        TJunkFilter filter(*junkStore);
        for (const auto& [number, preview] : previews) {
            const auto check = checks.find(number);
            judgements[number] = filter.Judge(
                preview, SenderStandingOf(check == checks.end() ? nullptr : &check->second));
        }
    }
    if (options.Json) {
        JsonDocument list = HeadlinesJson(rows, senderCheck ? &checks : nullptr);
        for (JsonDocument& row : list) {
            const auto judgement = judgements.find(row["number"].get<int32_t>());
            if (judgement != judgements.end()) row["junk"] = JunkJson(judgement->second);
        }
        PrintJson(list);
        FailWhenLost(lost);
        return;
    }
    std::map<int32_t, std::string> senderMarks;
    for (const auto& [number, check] : checks) senderMarks[number] = SenderMark(check);
    std::map<int32_t, std::string> junkMarks;
    for (const auto& [number, judgement] : judgements) junkMarks[number] = JunkMark(judgement);
    PrintHeadlineTable(std::cout, rows, senderCheck ? &senderMarks : nullptr,
                       junkStore ? &junkMarks : nullptr);
    if (senderCheck) PrintSenderWarnings(std::cout, checks);
    FailWhenLost(lost);
}

// Removes the attachments' temporary files however the command ends.
struct AttachmentFilesCleanup {
    const TIdMessage& msg;
    ~AttachmentFilesCleanup() { RemoveAttachmentFiles(msg); }
};

int RunShow(const CliOptions& options, MailboxSession& session) {
    const int32_t number = options.Numbers.front();
    TIdMessage msg;
    AttachmentFilesCleanup cleanup{msg};
    try {
        // The body goes into the DKIM body hashes as it arrives.
        const std::unique_ptr<TSenderChecker> checker = MakeSenderChecker(options);
        std::unique_ptr<TRetrievalCheck> retrieval;
        if (checker) retrieval = std::make_unique<TRetrievalCheck>(*checker);
        {
            TIdLineObserver observer;
            if (retrieval) {
                observer = [&retrieval](std::string_view bytes, bool ended) {
                    retrieval->Line(bytes, ended);
                };
            }
            const TIdLineObserverScope scope(session.Client(), std::move(observer));
            FetchMessage(session, number, msg);
        }
        session.Close();
        std::optional<TSenderCheck> check;
        if (retrieval) check = retrieval->Finish(msg, TrustedAuthservId(options));
        if (options.Json) {
            WriteMessageJson(std::cout, number, msg, options.PreferPlain,
                             check ? &*check : nullptr);
        } else if (options.ReadableOnly) {
            PrintReadable(std::cout, std::cerr, msg, options.PreferPlain);
        } else {
            if (check) PrintSenderCheck(std::cout, *check);
            PrintMessage(std::cout, msg);
        }
        return 0;
    } catch (const Exception& e) {
        if (!options.Json) throw;
        PrintJson(FetchErrorJson(number, e.Message()));
        std::cerr << TerminalLines(e.Message()) << '\n';
        return kExitFailure;
    }
}

void RunSave(const CliOptions& options, MailboxSession& session) {
    TIdMessage msg;
    AttachmentFilesCleanup cleanup{msg};
    FetchMessage(session, options.Numbers.front(), msg);
    session.Close();
    const std::string path =
        SaveAttachment(msg, options.PartIndex, options.Directory, session.Log());
    if (options.Json) {
        PrintJson({{"saved", DisplayText(path)}});
    } else {
        std::cout << TerminalLines(path) << '\n';
    }
}

void RunDelete(const CliOptions& options, MailboxSession& session) {
    try {
        MarkMessagesForDeletion(session, options.Numbers);
    } catch (const Exception&) {
        // All or nothing: without "QUIT" the server deletes none of them.
        session.Abandon();
        throw;
    }
    session.Close();
    // Only "+OK" to QUIT means they are gone.
    ConfirmDeletions(session);
    if (options.Json) PrintJson({{"deleted", options.Numbers}});
}

// mark N --junk|--good: learns the message from the server.
void RunMark(const CliOptions& options, MailboxSession& session) {
    const int32_t number = options.Numbers.front();
    TIdMessage msg;
    AttachmentFilesCleanup cleanup{msg};
    const TJunkPreview preview = FetchJunkPreview(session, number, options.JunkLines, msg);
    session.Close();
    const std::unique_ptr<TJunkStore> store = OpenJunkStore(options, std::cerr);
    const TLearnOutcome outcome = TJunkFilter(*store).Learn(preview, options.MarkJunk);
    const char* mark = options.MarkJunk ? "junk" : "good";
    const char* what = outcome == TLearnOutcome::Learned     ? "learned"
                       : outcome == TLearnOutcome::Relearned ? "changed"
                                                             : "already_learned";
    if (options.Json) {
        PrintJson({{"number", number}, {"mark", mark}, {"outcome", what}});
    } else if (outcome == TLearnOutcome::AlreadyLearned) {
        std::cout << "message " << number << " was learned as " << mark << " before\n";
    } else {
        std::cout << "message " << number << " learned as " << mark
                  << (outcome == TLearnOutcome::Relearned ? " (its old mark taken back)" : "")
                  << '\n';
    }
}

// accounts, trust and junk: commands on the files alone, no session. Empty for
// the mailbox commands.
std::optional<int> RunFileCommand(const CliOptions& options) {
    switch (options.Command) {
        case CliCommand::Accounts:
            PrintAccounts(options, ReadAccountsFile(AccountsFilePath()), std::cout, std::cerr);
            return 0;
        case CliCommand::AccountsImport:
            return ImportAccounts(options, options.ImportFile, ReadAccountsFile(AccountsFilePath()),
                                  std::cout, std::cerr);
        case CliCommand::TrustList:
            PrintTrusted(options, TTrustedCertificates::Read(TrustedCertificatesPath()), std::cout,
                         std::cerr);
            return 0;
        case CliCommand::TrustForget: {
            TTrustedCertificates trust = TTrustedCertificates::Read(TrustedCertificatesPath());
            ForgetTrusted(options, trust, std::cout);
            return 0;
        }
        case CliCommand::TrustAdd: {
            TTrustedCertificates trust = TTrustedCertificates::Read(TrustedCertificatesPath());
            AddTrusted(options, trust, std::cout);
            return 0;
        }
        case CliCommand::AccountsRemove:
            return RemoveAccount(options, ReadAccountsFile(AccountsFilePath()), MakeSecretService(),
                                 std::cout, std::cerr);
        case CliCommand::Junk:
            return RunJunkCommand(options, std::cout, std::cerr);
        default:
            return std::nullopt;
    }
}

// The account and the trusted certificates fill in what the options leave.
// Without a settings folder (no HOME) there is neither, unless --account
// asks for one.
void PrepareSession(CliOptions& options, TTrustedCertificates& trust) {
    std::string accountsPath, trustPath;
    try {
        accountsPath = AccountsFilePath();
        trustPath = TrustedCertificatesPath();
    } catch (const Exception&) {
        if (!options.Account.empty()) throw;
        return;
    }
    if (!options.Account.empty() || !options.WasGiven("--host")) {
        ApplyAccount(options, ReadAccountsFile(accountsPath), std::cerr);
    }
    trust = TTrustedCertificates::Read(trustPath);
    AcceptTrustedCertificate(options, trust);
}

LogSink MakeLog(const CliOptions& options) {
    return [verbose = options.Verbose](const std::string& line) {
        if (verbose) std::cerr << TerminalLines(line) << '\n';
    };
}

// The password of a mailbox, from its sources in turn.
PasswordSource MakePasswordSource(TSecretStore* secrets, const LogSink& log) {
    return [secrets, log](const CliOptions& options) {
        Secret password = ObtainSessionPassword(options, secrets, log);
        CheckCredentials(options.User, password);
        return password;
    };
}

// The token sources of the mailboxes that sign in with OAuth2: each mailbox
// has its own, which keeps a token in memory while it is good and
// refreshes it when it runs out.
class GlpTokenSources {
public:
    GlpTokenSources(TSecretStore* secrets, LogSink log) : secrets_(secrets), log_(std::move(log)) {}
    // The source for options' mailbox; the first one given is lent.
    TOAuthTokenSource& For(const CliOptions& options) {
        std::unique_ptr<TOAuthTokenSource>& source = sources_[Key(options)];
        if (!source) source = MakeGlpTokenSource(options, secrets_, log_);
        return *source;
    }

private:
    static std::string Key(const CliOptions& options) {
        return options.Host + '\n' + std::to_string(options.Port) + '\n' + options.User;
    }
    TSecretStore* secrets_;
    LogSink log_;
    std::map<std::string, std::unique_ptr<TOAuthTokenSource>> sources_;
};

CheckSecrets MakeCheckSecrets(const PasswordSource& password, GlpTokenSources& tokens) {
    return {password, [&tokens](const CliOptions& options) -> TOAuthTokenSource& {
                return tokens.For(options);
            }};
}

// status --all and watch --all.
int RunAllAccounts(const CliOptions& options) {
    const LogSink log = MakeLog(options);
    const std::unique_ptr<TSecretStore> secrets = MakeSecretService();
    const TTrustedCertificates trust = TTrustedCertificates::Read(TrustedCertificatesPath());
    std::vector<WatchTarget> targets =
        AccountTargets(options, ReadAccountsFile(AccountsFilePath()), trust, std::cerr);
    GlpTokenSources tokens(secrets.get(), log);
    const CheckSecrets checkSecrets =
        MakeCheckSecrets(MakePasswordSource(secrets.get(), log), tokens);
    if (options.Command == CliCommand::Status) {
        return RunStatusAll(targets, checkSecrets, options.Json, log, std::cout);
    }
    StopSignals stop;
    return RunWatch(targets, checkSecrets, options.Json, options.IntervalSeconds,
                    options.OnNewCommand, log, std::cout, std::cerr, stop);
}

// The command with its session; password is the access token for OAuth2.
int RunMailboxCommand(const CliOptions& options, Secret password, const CheckSecrets& secrets,
                      const LogSink& log) {
    if (options.Command == CliCommand::Status) {
        const TIdPOP3::TMailboxStat stat = QueryStatus(options, password, log);
        if (options.Json) {
            std::cout << StatusJson(stat.Count, stat.Size).dump() << '\n';
        } else {
            std::cout << StatusLine(stat.Count, stat.Size) << '\n';
        }
        return 0;
    }
    if (options.Command == CliCommand::Watch) {
        std::vector<WatchTarget> targets;
        targets.push_back({"", options, std::move(password)});
        StopSignals stop;
        return RunWatch(targets, secrets, options.Json, options.IntervalSeconds,
                        options.OnNewCommand, log, std::cout, std::cerr, stop);
    }
    MailboxSession session(options, std::move(password), log);
    session.Open();
    switch (options.Command) {
        case CliCommand::List:
            RunList(options, session);
            break;
        case CliCommand::Show:
            return RunShow(options, session);
        case CliCommand::Save:
            RunSave(options, session);
            break;
        case CliCommand::Delete:
            RunDelete(options, session);
            break;
        case CliCommand::Mark:
            RunMark(options, session);
            break;
        default:
            break;
    }
    return 0;
}

int RunCommand(const CliOptions& options) {
    const LogSink log = MakeLog(options);
    const std::unique_ptr<TSecretStore> secrets = MakeSecretService();
    GlpTokenSources tokens(secrets.get(), log);
    const CheckSecrets checkSecrets =
        MakeCheckSecrets(MakePasswordSource(secrets.get(), log), tokens);
    if (options.SignIn != TSignInChoice::OAuth2) {
        Secret password = checkSecrets.Password(options);
        return RunMailboxCommand(options, std::move(password), checkSecrets, log);
    }
    // watch asks the source again before each check: it keeps the token
    // while it is good and refreshes it when it runs out.
    TOAuthTokenSource& source = tokens.For(options);
    Secret token = source.AccessToken();
    CheckCredentials(options.User, token);
    try {
        return RunMailboxCommand(options, std::move(token), checkSecrets, log);
    } catch (const EIdPOP3AuthFailed&) {
        // A refusal comes before anything else was done: the command can
        // run again whole with a new token, once.
        std::optional<Secret> renewed = source.Renew();
        if (!renewed) throw;
        CheckCredentials(options.User, *renewed);
        return RunMailboxCommand(options, std::move(*renewed), checkSecrets, log);
    }
}

int Main(const std::vector<std::string>& args) {
    if (const auto information = InformationRequest(args)) {
        std::cout << *information;
        return 0;
    }
    CliOptions options;
    try {
        options = ParseCommandLine(args);
    } catch (const EUsageError& e) {
        std::cerr << "glp: " << e.Message() << '\n' << kUsage;
        return kExitUsage;
    }
    TTrustedCertificates trust;
    try {
        if (options.Command == CliCommand::CheckSender) {
            // Saved messages: an account gives its DNS servers and trusted id.
            if (!options.Account.empty())
                ApplyAccount(options, ReadAccountsFile(AccountsFilePath()), std::cerr);
            return RunCheckSender(options, std::cout, std::cerr);
        }
        if (const auto status = RunFileCommand(options)) return *status;
        if (options.All) return RunAllAccounts(options);
        PrepareSession(options, trust);
        return RunCommand(options);
    } catch (const EUsageError& e) {
        std::cerr << "glp: " << e.Message() << '\n' << kUsage;
        return kExitUsage;
    } catch (const EIdTLSCertificateError& e) {
        const auto warning = ChangeWarning(options, trust, e);
        if (warning) std::cerr << TerminalLines(*warning) << '\n';
        std::cerr << TerminalLines(e.Message()) << '\n' << kCertificateHint;
        if (warning) std::cerr << kChangedCertificateHint;
        return kExitFailure;
    } catch (const std::exception& e) {
        std::cerr << TerminalLines(e.what()) << '\n';
        return kExitFailure;
    }
}

}  // namespace
}  // namespace glp

int main(int argc, char* argv[]) {
    // Passwords and tokens pass through this process's memory.
    glp::KeepMemoryPrivate();
    // An attachment being written when the user interrupts must not stay.
    glp::RemoveTemporaryFilesOnSignals();
    const int status = glp::Main(std::vector<std::string>(argv + 1, argv + argc));
    glp::RemoveAllTemporaryFiles();
    return status;
}
