/*
 * Turns the argument list into a CliOptions or raises EUsageError at the first mistake.
 * ParseCommandLine reads options up to the first word without a leading dash, takes that word as
 * the command and gives the rest to ParseCommandArguments. That checks the words by command, may
 * narrow the command (trust becomes TrustForget) and leaves junk's words to ParseJunkArguments.
 * CheckAllAccounts comes last, because --all may stand before or after the command. The options
 * before the command are also recorded by name in Given.
 */
#include "cli/CliOptions.h"

#include <optional>
#include <string_view>

#include "account/ChoiceWords.h"
#include "sendercheck/DnsResolver.h"

namespace glp {

// Options, defaults and word lists are typed out by hand here, so a change in the parsers below
// needs the same change in this text.
const char* const kUsage =
    "usage: glp [options] list\n"
    "       glp [options] show N [--text] [--prefer-plain]\n"
    "       glp [options] save N INDEX DIR\n"
    "       glp [options] delete N...\n"
    "       glp [options] status [--all]\n"
    "       glp [options] watch [--all] [--interval SECONDS] [--on-new CMD]\n"
    "       glp accounts | glp accounts import FILE | glp accounts remove NAME\n"
    "       glp trust list | glp trust forget HOST[:PORT] | glp trust add HOST:PORT SHA256\n"
    "       glp [options] mark N --junk|--good\n"
    "       glp junk learn --junk|--good [--lines L|all] FILE|DIR...\n"
    "       glp junk score [--lines L|all] FILE|DIR...\n"
    "       glp junk forget --all | FILE|DIR...\n"
    "       glp junk friend|block [--remove] [ADDRESS|@DOMAIN...]\n"
    "       glp junk rules [add FIELD contains|matches TEXT junk|good | remove ID]\n"
    "       glp junk removed\n"
    "       glp [options] check-sender FILE|DIR...\n"
    "options: --account NAME (from the accounts file; the first one without --host)\n"
    "         --all (status and watch: every account of the accounts file)\n"
    "         --host H (127.0.0.1)  --port P (110)  --user U  --apop  --json  -v\n"
    "         --timeout SECONDS (limit for the whole command; default: none)\n"
    "         --no-pipelining (list one command at a time even where the server\n"
    "         offers PIPELINING)\n"
    "         --security auto|tls|starttls|none (auto)  --ca-file FILE\n"
    "         --auth auto|password|apop|scram|cram-md5|plain|oauth2 (auto)\n"
    "         --fingerprint SHA256 (accept exactly this certificate)\n"
    "         --password-command CMD (the password is the first line CMD prints)\n"
    "         --oauth2-provider google|microsoft|other  --oauth2-client-id ID\n"
    "         --oauth2-authorize-url URL  --oauth2-token-url URL  --oauth2-scope S\n"
    "         --oauth2-token-command CMD (the access token is the first line CMD prints)\n"
    "         --junk-db FILE (the junk filter's database; default:\n"
    "         $XDG_DATA_HOME/glimmerpost/junk.sqlite)\n"
    "         --dns-server ADDR[:PORT] (repeatable; the sender check's DNS server,\n"
    "         default: the system's resolver)  --no-sender-check\n"
    "The password comes from GLP_PASSWORD, else --password-command, else the\n"
    "desktop's keyring (Secret Service), else a prompt on the terminal.\n"
    "With --auth oauth2 the access token comes from --oauth2-token-command, else\n"
    "from the refresh token in the keyring, else glp prints an address to open in\n"
    "a browser and waits for the authorization (or for the address the browser\n"
    "was sent to, pasted on standard input).\n";

namespace {

// Highest TCP port number.
constexpr int32_t kMaxPort = 65535;

// Reads a whole number between minimum and maximum, both included. value is compared only after
// the conversion succeeded. Port 70000 converts but lies above 65535, so it raises "invalid port:
// '70000'", and port 0 fails against the minimum of 1.
int32_t NumberArgument(std::string_view what, const std::string& text, int32_t minimum,
                       int32_t maximum = INT32_MAX) {
    int32_t value = 0;
    if (!TryStrToInt(text, value) || value < minimum || value > maximum) {
        throw EUsageError("invalid " + std::string(what) + ": '" + text + "'");
    }
    return value;
}

// glp takes the words exactly as the accounts file writes them.
TSecurityChoice SecurityNamed(const std::string& name) {
    // Turning the value back into its word and comparing that with the input leaves one accepted
    // spelling per choice, even if SecurityOfWord takes others.
    const std::optional<TSecurityChoice> security = SecurityOfWord(name);
    if (!security || SecurityWord(*security) != name)
        throw EUsageError("unknown security '" + name + "' (" + kSecurityWordList + ")");
    return *security;
}

// Makes the same round trip as SecurityNamed: a spelling that SignInWord does not write is
// refused, even if SignInOfWord knows it.
TSignInChoice SignInNamed(const std::string& name) {
    const std::optional<TSignInChoice> signIn = SignInOfWord(name);
    if (!signIn || SignInWord(*signIn) != name)
        throw EUsageError("unknown sign-in '" + name + "' (" + kSignInWordList + ")");
    return *signIn;
}

// Gives the first stage of the command only. "accounts" and "trust" come out as their listing
// form, which ParseCommandArguments replaces when a word such as import or forget follows; for
// "junk" the action goes into options.Junk instead.
CliCommand CommandNamed(const std::string& name) {
    if (name == "list") return CliCommand::List;
    if (name == "show") return CliCommand::Show;
    if (name == "save") return CliCommand::Save;
    if (name == "delete") return CliCommand::Delete;
    if (name == "status") return CliCommand::Status;
    if (name == "watch") return CliCommand::Watch;
    if (name == "accounts") return CliCommand::Accounts;
    if (name == "trust") return CliCommand::TrustList;
    if (name == "junk") return CliCommand::Junk;
    if (name == "mark") return CliCommand::Mark;
    if (name == "check-sender") return CliCommand::CheckSender;
    throw EUsageError("unknown command '" + name + "'");
}

// "all" becomes -1, which cannot be mistaken for a count, since counts run from 0 to 1000000.
int32_t JunkLinesArgument(const std::string& text) {
    if (text == "all") return -1;
    return NumberArgument("line count", text, 0, 1000000);
}

// rest holds the words after "junk", the action first. A flag is recognized only beside the action
// it belongs to, so --junk after score ends as an unknown option. The other words keep their order
// in JunkArguments, and how many are allowed is checked per action once all are read.
void ParseJunkArguments(CliOptions& options, const std::vector<std::string>& rest) {
    if (rest.empty()) {
        throw EUsageError("junk needs learn, score, forget, friend, block, rules or removed");
    }
    const std::string& action = rest[0];
    std::vector<std::string> words;
    bool markGiven = false;
    for (size_t i = 1; i < rest.size(); ++i) {
        const std::string& text = rest[i];
        if ((text == "--junk" || text == "--good") && action == "learn") {
            // A repeated flag is refused as well: --junk --junk raises the same error as --junk
            // --good.
            if (markGiven) throw EUsageError("--junk and --good cannot go together");
            options.MarkJunk = text == "--junk";
            markGiven = true;
        } else if (text == "--lines" && (action == "learn" || action == "score")) {
            if (i + 1 >= rest.size()) throw EUsageError("option --lines needs a value");
            options.JunkLines = JunkLinesArgument(rest[++i]);
        } else if (text == "--remove" && (action == "friend" || action == "block")) {
            options.JunkRemove = true;
        } else if (text == "--all" && action == "forget") {
            options.JunkForgetAll = true;
        } else if (text.starts_with("--")) {
            throw EUsageError("unknown option '" + text + "'");
        } else {
            // A word with one leading dash lands here too, while show and mark refuse it. A file
            // whose name begins with two dashes has to be written with a path in front, such as
            // ./--name.
            words.push_back(text);
        }
    }
    options.JunkArguments = words;
    const auto needWords = [&](bool need) {
        if (need && words.empty()) throw EUsageError("junk " + action + " needs a file or folder");
    };
    if (action == "learn") {
        if (!markGiven) throw EUsageError("junk learn needs --junk or --good");
        needWords(true);
        options.Junk = JunkAction::Learn;
    } else if (action == "score") {
        needWords(true);
        options.Junk = JunkAction::Score;
    } else if (action == "forget") {
        // The two must be equal: --all without words (true and true) or words without --all (false
        // and false). Giving both or neither makes them differ and raises.
        if (options.JunkForgetAll != words.empty())
            throw EUsageError("junk forget needs --all or files and folders, not both");
        options.Junk = JunkAction::Forget;
    } else if (action == "friend" || action == "block") {
        // Without --remove an empty list is allowed, and JunkArguments then stays empty.
        if (options.JunkRemove && words.empty())
            throw EUsageError("junk " + action + " --remove needs an entry");
        options.Junk = action == "friend" ? JunkAction::Friend : JunkAction::Block;
    } else if (action == "rules") {
        if (words.empty()) {
            options.Junk = JunkAction::Rules;
        } else if (words[0] == "add") {
            // The count includes "add" itself, as in "add FIELD contains TEXT junk". It is tested
            // first, so that words[2] and words[4] exist when they are read. FIELD is not checked
            // here.
            if (words.size() != 5 || (words[2] != "contains" && words[2] != "matches") ||
                (words[4] != "junk" && words[4] != "good")) {
                throw EUsageError("junk rules add FIELD contains|matches TEXT junk|good");
            }
            options.Junk = JunkAction::RulesAdd;
            // Drops "add", so JunkArguments holds four words: the field, the comparison, the text
            // and the verdict.
            options.JunkArguments.erase(options.JunkArguments.begin());
        } else if (words[0] == "remove" && words.size() == 2) {
            // Called for its check alone. The number is dropped, and the ID stays in JunkArguments
            // as text.
            NumberArgument("rule number", words[1], 1);
            options.Junk = JunkAction::RulesRemove;
            options.JunkArguments.erase(options.JunkArguments.begin());
        } else {
            throw EUsageError("junk rules, junk rules add ..., or junk rules remove ID");
        }
    } else if (action == "removed") {
        if (!words.empty()) throw EUsageError("wrong number of arguments");
        options.Junk = JunkAction::Removed;
    } else {
        throw EUsageError("unknown junk command '" + action + "'");
    }
}

// Checks the words after the command and stores them in options. On entry options.Command is what
// CommandNamed gave; the accounts and trust branches may replace it with a more exact one.
void ParseCommandArguments(CliOptions& options, const std::vector<std::string>& rest) {
    // Counts every word after the command, a subcommand included: "accounts remove NAME" needs 2
    // and "trust add HOST:PORT SHA256" needs 3.
    const auto expect = [&](size_t count) {
        if (rest.size() != count) throw EUsageError("wrong number of arguments");
    };
    switch (options.Command) {
        case CliCommand::List:
            expect(0);
            break;
        case CliCommand::Accounts:
        case CliCommand::AccountsImport:
        case CliCommand::AccountsRemove:
            // Without further words the command stays Accounts, the listing.
            if (rest.empty()) break;
            if (rest[0] == "remove") {
                expect(2);
                options.Command = CliCommand::AccountsRemove;
                options.RemoveName = rest[1];
                if (options.RemoveName.empty()) throw EUsageError("empty account name");
                break;
            }
            if (rest[0] != "import")
                throw EUsageError("unknown accounts command '" + rest[0] + "' (import or remove)");
            expect(2);
            options.Command = CliCommand::AccountsImport;
            options.ImportFile = rest[1];
            if (options.ImportFile.empty()) throw EUsageError("empty file name");
            break;
        case CliCommand::Status:
            // The same All flag that --all sets before the command, so both places mean the same.
            for (const auto& text : rest) {
                if (text != "--all") throw EUsageError("unknown option '" + text + "'");
                options.All = true;
            }
            break;
        case CliCommand::TrustList:
        case CliCommand::TrustForget:
        case CliCommand::TrustAdd:
            if (rest.empty()) throw EUsageError("trust needs list, forget or add");
            if (rest[0] == "list") {
                expect(1);
            } else if (rest[0] == "forget") {
                expect(2);
                options.Command = CliCommand::TrustForget;
                options.TrustTarget = rest[1];
            } else if (rest[0] == "add") {
                expect(3);
                options.Command = CliCommand::TrustAdd;
                options.TrustTarget = rest[1];
                // An empty result is the sign of text that is no fingerprint. The field is shared
                // with --fingerprint, so trust add replaces a value given by that option.
                options.Fingerprint = NormalFingerprint(rest[2]);
                if (options.Fingerprint.empty())
                    throw EUsageError("not a SHA-256 fingerprint (64 hex digits): '" + rest[2] +
                                      "'");
            } else {
                throw EUsageError("unknown trust command '" + rest[0] + "' (list, forget or add)");
            }
            break;
        case CliCommand::Watch:
            // Goes by index because --interval and --on-new take the word after them. Options read
            // here do not enter Given, which records just those before the command.
            for (size_t i = 0; i < rest.size(); ++i) {
                if (rest[i] == "--all") {
                    options.All = true;
                } else if (rest[i] == "--interval") {
                    if (i + 1 >= rest.size()) throw EUsageError("option --interval needs a value");
                    options.IntervalSeconds = NumberArgument("interval", rest[++i], 1);
                } else if (rest[i] == "--on-new") {
                    if (i + 1 >= rest.size()) throw EUsageError("option --on-new needs a value");
                    options.OnNewCommand = rest[++i];
                    if (options.OnNewCommand.empty()) throw EUsageError("empty --on-new command");
                } else {
                    throw EUsageError("unknown option '" + rest[i] + "'");
                }
            }
            break;
        case CliCommand::Show: {
            // The number and the flags may come in any order, so the number is picked out first
            // and counted after the loop. A negative number such as -1 is reported as an unknown
            // option, because of its dash.
            std::vector<std::string> numbers;
            for (const auto& text : rest) {
                if (text == "--text") {
                    options.ReadableOnly = true;
                } else if (text == "--prefer-plain") {
                    options.PreferPlain = true;
                } else if (text.starts_with("-")) {
                    throw EUsageError("unknown option '" + text + "'");
                } else {
                    numbers.push_back(text);
                }
            }
            if (numbers.size() != 1) throw EUsageError("wrong number of arguments");
            options.Numbers.push_back(NumberArgument("message number", numbers[0], 1));
            break;
        }
        case CliCommand::Save:
            expect(3);
            options.Numbers.push_back(NumberArgument("message number", rest[0], 1));
            // Parts count from 0, unlike message numbers, which start at 1.
            options.PartIndex = NumberArgument("part index", rest[1], 0);
            options.Directory = rest[2];
            if (options.Directory.empty()) throw EUsageError("empty directory");
            break;
        case CliCommand::Junk:
            ParseJunkArguments(options, rest);
            break;
        case CliCommand::Mark: {
            std::vector<std::string> numbers;
            // MarkJunk is false both for --good and when neither flag was given, so a second
            // variable is needed to require one of them.
            bool markGiven = false;
            for (const auto& text : rest) {
                if (text == "--junk" || text == "--good") {
                    if (markGiven) throw EUsageError("--junk and --good cannot go together");
                    options.MarkJunk = text == "--junk";
                    markGiven = true;
                } else if (text.starts_with("-")) {
                    throw EUsageError("unknown option '" + text + "'");
                } else {
                    numbers.push_back(text);
                }
            }
            if (!markGiven) throw EUsageError("mark needs --junk or --good");
            if (numbers.size() != 1) throw EUsageError("wrong number of arguments");
            options.Numbers.push_back(NumberArgument("message number", numbers[0], 1));
            break;
        }
        case CliCommand::CheckSender:
            if (rest.empty()) throw EUsageError("no message file to check");
            // Each word is taken as a path, even with a leading dash, so options for check-sender
            // have to stand before the command.
            for (const auto& text : rest) {
                if (text.empty()) throw EUsageError("empty file name");
                options.Paths.push_back(text);
            }
            break;
        case CliCommand::Delete:
            if (rest.empty()) throw EUsageError("no message number to delete");
            // Numbers keep the order given, repeats included. One bad number raises while the line
            // is still being parsed, so the command does not start with the good ones.
            for (const auto& text : rest) {
                options.Numbers.push_back(NumberArgument("message number", text, 1));
            }
            break;
    }
}

// --all looks at every account: it goes with the looking commands only, and
// never beside an option that picks one mailbox.
void CheckAllAccounts(const CliOptions& options) {
    if (!options.All) return;
    if (options.Command != CliCommand::Status && options.Command != CliCommand::Watch)
        throw EUsageError("--all goes with status and watch only");
    // These options fit a single mailbox or server. Others, such as --security or --auth, may
    // stand beside --all and then override that setting in every account when ApplyAccount runs.
    for (const char* single : {"--account", "--host", "--port", "--user", "--fingerprint"}) {
        if (options.WasGiven(single))
            throw EUsageError(std::string("--all and ") + single + " cannot go together");
    }
}

}  // namespace

// args must begin after the program's name, because its first word is already read as an option or
// the command.
CliOptions ParseCommandLine(const std::vector<std::string>& args) {
    CliOptions options;
    // Port and SignIn have defaults, so their values cannot show whether an option set them. These
    // two flags keep that apart for the checks after the loop.
    bool portGiven = false;
    bool authGiven = false;
    size_t i = 0;
    // Moves the loop's own index onto the value and returns it, whatever it begins with. For
    // "--port 995 list" the index goes from 0 to 1 here and to 2 in the loop, which then stops at
    // "list". The result refers into args and is valid as long as args is.
    const auto valueOf = [&](const std::string& option) -> const std::string& {
        if (i + 1 >= args.size()) throw EUsageError("option " + option + " needs a value");
        return args[++i];
    };
    for (; i < args.size() && args[i].starts_with("-"); ++i) {
        const std::string& option = args[i];
        // Recorded by name, without its value. This is how a setting typed with its default value
        // still counts as given when an account is applied. Where an option with one value is
        // repeated, the last value stays.
        options.Given.push_back(option);
        if (option == "--host") {
            options.Host = valueOf(option);
        } else if (option == "--port") {
            options.Port = NumberArgument("port", valueOf(option), 1, kMaxPort);
            portGiven = true;
        } else if (option == "--user") {
            options.User = valueOf(option);
        } else if (option == "--apop") {
            options.Apop = true;
        } else if (option == "--auth") {
            options.SignIn = SignInNamed(valueOf(option));
            authGiven = true;
        } else if (option == "--json") {
            options.Json = true;
        } else if (option == "--timeout") {
            options.TimeoutSeconds = NumberArgument("timeout", valueOf(option), 1);
        } else if (option == "--no-pipelining") {
            options.Pipelining = false;
        } else if (option == "--security") {
            options.Security = SecurityNamed(valueOf(option));
        } else if (option == "--ca-file") {
            options.CAFile = valueOf(option);
        } else if (option == "--fingerprint") {
            const std::string& text = valueOf(option);
            options.Fingerprint = NormalFingerprint(text);
            if (options.Fingerprint.empty())
                throw EUsageError("invalid fingerprint: '" + text + "' (64 hex digits)");
        } else if (option == "--account") {
            options.Account = valueOf(option);
        } else if (option == "--all") {
            options.All = true;
        } else if (option == "--password-command") {
            options.PasswordCommand = valueOf(option);
            if (options.PasswordCommand.empty()) throw EUsageError("empty password command");
        } else if (option == "--oauth2-provider") {
            options.OAuth2.Provider = valueOf(option);
            // Refused here, so a misspelled provider ends the command before a session is set up.
            if (FindOAuthProvider(options.OAuth2.Provider) == nullptr)
                throw EUsageError("unknown OAuth2 provider '" + options.OAuth2.Provider +
                                  "' (google, microsoft or other)");
        } else if (option == "--oauth2-client-id") {
            options.OAuth2.ClientId = valueOf(option);
        } else if (option == "--oauth2-authorize-url") {
            options.OAuth2.AuthorizationUrl = valueOf(option);
        } else if (option == "--oauth2-token-url") {
            options.OAuth2.TokenUrl = valueOf(option);
        } else if (option == "--oauth2-scope") {
            options.OAuth2.Scope = valueOf(option);
        } else if (option == "--oauth2-token-command") {
            options.OAuth2.TokenCommand = valueOf(option);
            if (options.OAuth2.TokenCommand.empty()) throw EUsageError("empty token command");
        } else if (option == "--junk-db") {
            options.JunkDb = valueOf(option);
            if (options.JunkDb.empty()) throw EUsageError("empty junk database name");
        } else if (option == "--dns-server") {
            const std::string& text = valueOf(option);
            try {
                // Called only to have the address checked; its result is dropped and the text is
                // stored as typed. Its own exception becomes an EUsageError, so a bad address is
                // reported like other mistakes on the command line.
                UnboundForwardAddress(text);
            } catch (const EDnsServerAddress& e) {
                throw EUsageError(e.Message());
            }
            options.DnsServers.push_back(text);
        } else if (option == "--no-sender-check") {
            options.SenderCheck = false;
        } else if (option == "-v") {
            options.Verbose = true;
        } else {
            throw EUsageError("unknown option '" + option + "'");
        }
    }
    // Done after the loop, so the order of --apop and --auth does not matter. "--apop --auth apop"
    // passes, since both name the same sign-in.
    if (options.Apop) {
        if (authGiven && options.SignIn != TSignInChoice::APOP)
            throw EUsageError("--apop and --auth choose two different sign-ins");
        options.SignIn = TSignInChoice::APOP;
    }
    // Waits for the end of the loop too, because --port may follow --security. "--security tls"
    // alone gives 995, while "--security tls --port 1995" keeps 1995. Without --port, an account
    // applied later still puts its own port in place of this one.
    if (!portGiven && options.Security == TSecurityChoice::ImplicitTLS)
        options.Port = kPOP3SDefaultPort;
    if (i >= args.size()) throw EUsageError("no command given");
    options.Command = CommandNamed(args[i]);
    // One past the command word; when the command is the last word, the range is empty and the
    // branch decides whether that is enough.
    ParseCommandArguments(options, {args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()});
    CheckAllAccounts(options);
    return options;
}

}  // namespace glp
