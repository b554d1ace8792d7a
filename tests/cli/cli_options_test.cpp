// The command line of glp: what it accepts and what is wrong usage.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "account/AccountsFile.h"
#include "cli/AccountSettings.h"
#include "cli/CliOptions.h"

namespace glp {
namespace {

TEST(CliOptionsTest, ReadsOptionsAndCommands) {
    // A bare command shows the defaults: local host, port 110 and the sender check on.
    const CliOptions list = ParseCommandLine({"list"});
    EXPECT_EQ(list.Host, "127.0.0.1");
    EXPECT_EQ(list.Port, 110);
    EXPECT_FALSE(list.Apop || list.Json || list.Verbose);
    EXPECT_TRUE(list.SenderCheck);
    EXPECT_TRUE(list.DnsServers.empty());

    // --dns-server may be repeated and the order is kept. An IPv6 address stands in brackets,
    // which sets its own colons apart from the one before the port.
    const CliOptions check =
        ParseCommandLine({"--dns-server", "127.0.0.1:5353", "--dns-server", "[::1]:53",
                          "--no-sender-check", "check-sender", "a.eml", "folder"});
    EXPECT_EQ(check.Command, CliCommand::CheckSender);
    EXPECT_EQ(check.DnsServers, (std::vector<std::string>{"127.0.0.1:5353", "[::1]:53"}));
    EXPECT_FALSE(check.SenderCheck);
    EXPECT_EQ(check.Paths, (std::vector<std::string>{"a.eml", "folder"}));

    // The words after save have fixed places: message number, part index, directory. Messages
    // count from 1 but parts from 0, so the 0 here is valid while "show 0" is refused below.
    const CliOptions save =
        ParseCommandLine({"--host", "mail.example.org", "--port", "1110", "--user", "u", "--apop",
                          "--json", "-v", "save", "3", "0", "/tmp"});
    EXPECT_EQ(save.Host, "mail.example.org");
    EXPECT_EQ(save.Port, 1110);
    EXPECT_EQ(save.User, "u");
    EXPECT_TRUE(save.Apop && save.Json && save.Verbose);
    EXPECT_EQ(save.Command, CliCommand::Save);
    EXPECT_EQ(save.Numbers, std::vector<int32_t>{3});
    EXPECT_EQ(save.PartIndex, 0);
    EXPECT_EQ(save.Directory, "/tmp");

    // The numbers stay in the order typed and are not sorted.
    EXPECT_EQ(ParseCommandLine({"delete", "4", "2"}).Numbers, (std::vector<int32_t>{4, 2}));
    // 0 stands for no --timeout given. It cannot be mixed up with a typed value, since "--timeout
    // 0" is wrong usage.
    EXPECT_EQ(list.TimeoutSeconds, 0);
    EXPECT_EQ(ParseCommandLine({"--timeout", "30", "list"}).TimeoutSeconds, 30);

    EXPECT_EQ(ParseCommandLine({"--json", "status"}).Command, CliCommand::Status);
    const CliOptions watch = ParseCommandLine({"watch"});
    EXPECT_EQ(watch.Command, CliCommand::Watch);
    EXPECT_EQ(watch.IntervalSeconds, kDefaultWatchIntervalSeconds);
    // --interval belongs to watch and follows it, whereas general options such as --json must come
    // before the command.
    EXPECT_EQ(ParseCommandLine({"watch", "--interval", "5"}).IntervalSeconds, 5);
    // Options of show may follow the number and do not end up among the numbers.
    const CliOptions text = ParseCommandLine({"show", "3", "--text"});
    EXPECT_TRUE(text.ReadableOnly);
    EXPECT_EQ(text.Numbers, (std::vector<int32_t>{3}));
    EXPECT_FALSE(text.PreferPlain);
    EXPECT_TRUE(ParseCommandLine({"show", "3", "--text", "--prefer-plain"}).PreferPlain);
    EXPECT_FALSE(ParseCommandLine({"show", "3"}).ReadableOnly);
}

TEST(CliOptionsTest, ReadsAccountPasswordCommandAndTheFileCommands) {
    const CliOptions account = ParseCommandLine(
        {"--account", "Home", "--password-command", "pass show mail", "--port", "995", "status"});
    EXPECT_EQ(account.Account, "Home");
    EXPECT_EQ(account.PasswordCommand, "pass show mail");
    // WasGiven tells a typed option from a default. The value alone cannot: a typed "--port 110"
    // leaves the same Port as no option at all.
    EXPECT_TRUE(account.WasGiven("--port"));
    EXPECT_FALSE(account.WasGiven("--host"));
    EXPECT_EQ(ParseCommandLine({"accounts"}).Command, CliCommand::Accounts);
    EXPECT_EQ(ParseCommandLine({"trust", "list"}).Command, CliCommand::TrustList);
    // trust takes a second word, and the two together choose one command. The target is kept as
    // one string, host and port unsplit.
    const CliOptions forget = ParseCommandLine({"trust", "forget", "mail.example.org:995"});
    EXPECT_EQ(forget.Command, CliCommand::TrustForget);
    EXPECT_EQ(forget.TrustTarget, "mail.example.org:995");
}

// Covers the names --auth accepts and the older-looking --apop, which leads to the same choice as
// "--auth apop". Giving both is fine as long as they agree; "--apop --auth scram" is among the
// refused cases below.
TEST(CliOptionsTest, SignInChoices) {
    EXPECT_EQ(ParseCommandLine({"list"}).SignIn, TSignInChoice::Automatic);
    const std::pair<const char*, TSignInChoice> names[] = {
        {"auto", TSignInChoice::Automatic},   {"password", TSignInChoice::Password},
        {"apop", TSignInChoice::APOP},        {"scram", TSignInChoice::SCRAM},
        {"cram-md5", TSignInChoice::CramMD5}, {"plain", TSignInChoice::Plain},
        {"oauth2", TSignInChoice::OAuth2}};
    for (const auto& [name, choice] : names)
        EXPECT_EQ(ParseCommandLine({"--auth", name, "list"}).SignIn, choice) << name;
    EXPECT_EQ(ParseCommandLine({"--apop", "list"}).SignIn, TSignInChoice::APOP);
    EXPECT_EQ(ParseCommandLine({"--apop", "--auth", "apop", "list"}).SignIn, TSignInChoice::APOP);
}

TEST(CliOptionsTest, OAuth2SettingsFromTheAccountUnlessTheCommandLineGivesThem) {
    // The file holds a single account, and neither command line below names one or gives a host,
    // so this account applies.
    const TAccountsFile file = ParseAccounts(
        "[account \"Work\"]\nhost = outlook.office365.com\nauthentication = oauth2\n"
        "oauth2-provider = microsoft\noauth2-client-id = from-file\n"
        "oauth2-client-secret = public\noauth2-token-command = helper\n",
        "accounts.conf");
    CliOptions fromFile = ParseCommandLine({"status"});
    // ApplyAccount changes the options in place and reports trouble to this stream. Both calls
    // share it, so the one check at the end covers them both.
    std::ostringstream errors;
    ApplyAccount(fromFile, file, errors);
    EXPECT_EQ(fromFile.SignIn, TSignInChoice::OAuth2);
    EXPECT_EQ(fromFile.OAuth2.Provider, "microsoft");
    EXPECT_EQ(fromFile.OAuth2.ClientId, "from-file");
    EXPECT_EQ(fromFile.OAuth2.ClientSecret, "public");
    EXPECT_EQ(fromFile.OAuth2.TokenCommand, "helper");
    // Another client given: the account's secret is not its secret.
    CliOptions given = ParseCommandLine(
        {"--oauth2-client-id", "mine", "--oauth2-token-command", "other-helper", "status"});
    ApplyAccount(given, file, errors);
    // Each typed value wins over the file's, and the token command is replaced on its own.
    EXPECT_EQ(given.OAuth2.ClientId, "mine");
    EXPECT_EQ(given.OAuth2.ClientSecret, "");
    EXPECT_EQ(given.OAuth2.TokenCommand, "other-helper");
    EXPECT_EQ(errors.str(), "");
}

TEST(CliOptionsTest, TheAccountFillsWhatNoOptionGave) {
    // Each account uses the usual port of its security, 995 for TLS and 110 for none, which the
    // rows that change the security rely on. Plain has no user and no authentication line, so its
    // rows expect an empty user and no APOP.
    const TAccountsFile file = ParseAccounts(
        "[account \"Home\"]\nhost = mail.example.org\nport = 995\nsecurity = tls\nuser = me\n"
        "authentication = apop\n"
        "[account \"Plain\"]\nhost = pop.example.net\nport = 110\nsecurity = none\n",
        "accounts.conf");
    // One command line and the settings expected once the account has been applied to it.
    struct Row {
        std::vector<std::string> args;
        std::string host;
        int32_t port;
        TSecurityChoice security;
        std::string user;
        bool apop;
    };
    // Without --account the first account in the file, Home, is used. A typed option replaces only
    // its own setting: with "--port 1995 --user you" the host, the security and APOP still come
    // from Home. Changing only the security moves the port as well, from 995 to 110 for STARTTLS
    // on Home and from 110 to 995 for TLS on Plain. In the last row --host sits beside --account,
    // so the account still supplies everything but the host.
    const Row rows[] = {
        {{"status"}, "mail.example.org", 995, TSecurityChoice::ImplicitTLS, "me", true},
        {{"--account", "Plain", "status"},
         "pop.example.net",
         110,
         TSecurityChoice::None,
         "",
         false},
        {{"--port", "1995", "--user", "you", "status"},
         "mail.example.org",
         1995,
         TSecurityChoice::ImplicitTLS,
         "you",
         true},
        // Another security for the account's well-known port switches the port.
        {{"--security", "starttls", "status"},
         "mail.example.org",
         110,
         TSecurityChoice::STARTTLS,
         "me",
         true},
        {{"--account", "Plain", "--security", "tls", "status"},
         "pop.example.net",
         995,
         TSecurityChoice::ImplicitTLS,
         "",
         false},
        {{"--account", "Home", "--host", "other.example", "status"},
         "other.example",
         995,
         TSecurityChoice::ImplicitTLS,
         "me",
         true},
    };
    for (const Row& row : rows) {
        // Parsed anew for each row, because ApplyAccount writes into the options and would carry
        // one row's account into the next.
        CliOptions options = ParseCommandLine(row.args);
        std::ostringstream errors;
        ApplyAccount(options, file, errors);
        EXPECT_EQ(options.Host, row.host) << row.args[0];
        EXPECT_EQ(options.Port, row.port) << row.args[0];
        EXPECT_EQ(options.Security, row.security) << row.args[0];
        EXPECT_EQ(options.User, row.user) << row.args[0];
        EXPECT_EQ(options.Apop, row.apop) << row.args[0];
        EXPECT_EQ(errors.str(), "");
    }
    // --host alone: the file is not used.
    CliOptions hostOnly = ParseCommandLine({"--host", "h", "status"});
    std::ostringstream errors;
    ApplyAccount(hostOnly, file, errors);
    // 110 is the built-in default; 995 and the user "me" would show that Home had been applied.
    // This is the counterpart of the last row above, where naming the account brings the file back
    // in.
    EXPECT_EQ(hostOnly.Port, 110);
    EXPECT_TRUE(hostOnly.User.empty());
}

// A command line that must be refused. The name becomes the end of the test's name, so it has to
// be unique within its list and made of letters and digits only; spaces or dashes would not be
// accepted by GoogleTest.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

// Shared by the three lists below. Each has its own prefix, which keeps their test names apart, as
// in Cases/CliUsageTest.IsRefused/NoCommand.
class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

// The refusal has to be an EUsageError; another kind of exception fails the test just as a
// successful parse does.
TEST_P(CliUsageTest, IsRefused) {
    EXPECT_THROW(ParseCommandLine(GetParam().args), EUsageError);
}

// General options and the mail commands. Several rows sit right at a limit: port 65536 is one
// above the largest 16-bit port, and message number 0 and part index -1 are each one below the
// first valid value. "1x" and "1m" show that a number must fill the whole word, so digits followed
// by something else are not read in part. Empty commands are refused too, so they cannot pass for
// an option that was not given.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    ::testing::Values(UsageCase{"NoCommand", {}}, UsageCase{"OptionsOnly", {"--json"}},
                      UsageCase{"UnknownCommand", {"fetch"}},
                      UsageCase{"PasswordOption", {"--password", "secret", "list"}},
                      UsageCase{"OptionWithoutValue", {"--host"}},
                      UsageCase{"PortNotANumber", {"--port", "pop3", "list"}},
                      UsageCase{"DnsServerByName", {"--dns-server", "dns.example", "list"}},
                      UsageCase{"DnsServerPortZero", {"--dns-server", "127.0.0.1:0", "list"}},
                      UsageCase{"CheckSenderWithoutFile", {"check-sender"}},
                      UsageCase{"PortZero", {"--port", "0", "list"}},
                      UsageCase{"TimeoutZero", {"--timeout", "0", "list"}},
                      UsageCase{"TimeoutNotANumber", {"--timeout", "1m", "list"}},
                      UsageCase{"PortTooLarge", {"--port", "65536", "list"}},
                      UsageCase{"ListWithArgument", {"list", "1"}},
                      UsageCase{"ShowWithoutNumber", {"show"}},
                      UsageCase{"ShowZero", {"show", "0"}},
                      UsageCase{"ShowNotANumber", {"show", "1x"}},
                      UsageCase{"ShowTwoNumbers", {"show", "1", "2"}},
                      UsageCase{"ShowTextWithoutNumber", {"show", "--text"}},
                      UsageCase{"ShowUnknownOption", {"show", "1", "--html"}},
                      UsageCase{"SaveWithoutDirectory", {"save", "1", "0"}},
                      UsageCase{"SaveNegativeIndex", {"save", "1", "-1", "/tmp"}},
                      UsageCase{"DeleteWithoutNumber", {"delete"}},
                      UsageCase{"DeleteNegative", {"delete", "2", "-3"}},
                      UsageCase{"OptionAfterCommand", {"list", "-v"}},
                      UsageCase{"StatusWithArgument", {"status", "1"}},
                      UsageCase{"WatchIntervalZero", {"watch", "--interval", "0"}},
                      UsageCase{"WatchIntervalMissing", {"watch", "--interval"}},
                      UsageCase{"WatchUnknownOption", {"watch", "--every", "5"}},
                      UsageCase{"WatchSurplusArgument", {"watch", "--interval", "5", "x"}},
                      UsageCase{"UnknownSignIn", {"--auth", "kerberos", "list"}},
                      UsageCase{"ApopBesideAnotherSignIn", {"--apop", "--auth", "scram", "list"}},
                      UsageCase{"UnknownOAuth2Provider", {"--oauth2-provider", "yahoo", "list"}},
                      UsageCase{"EmptyTokenCommand", {"--oauth2-token-command", "", "list"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The commands that work on files take exactly the words they need: accounts none, "trust list"
// none, and "trust forget" a target. A bare trust is refused and does not fall back to listing.
INSTANTIATE_TEST_SUITE_P(
    AccountsAndTrust, CliUsageTest,
    ::testing::Values(UsageCase{"AccountWithoutName", {"--account"}},
                      UsageCase{"EmptyPasswordCommand", {"--password-command", "", "list"}},
                      UsageCase{"AccountsWithArgument", {"accounts", "Home"}},
                      UsageCase{"TrustAlone", {"trust"}},
                      UsageCase{"TrustUnknown", {"trust", "add", "x"}},
                      UsageCase{"TrustForgetWithoutHost", {"trust", "forget"}},
                      UsageCase{"TrustListWithArgument", {"trust", "list", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// learn needs exactly one of --junk and --good, plus at least one path. forget needs either --all
// or paths: neither and both are wrong. "rules add" takes four words, for field, match, value and
// verdict, and the match and the verdict must be known ones, so "is" and "spam" fail. score takes
// --lines but no mark, and --remove needs an entry to remove. mark wants both a mark and a message
// number, which starts at 1 as it does for show.
INSTANTIATE_TEST_SUITE_P(
    JunkAndMark, CliUsageTest,
    ::testing::Values(UsageCase{"JunkAlone", {"junk"}}, UsageCase{"JunkUnknown", {"junk", "train"}},
                      UsageCase{"LearnWithoutMark", {"junk", "learn", "a.eml"}},
                      UsageCase{"LearnBothMarks", {"junk", "learn", "--junk", "--good", "a.eml"}},
                      UsageCase{"LearnWithoutFiles", {"junk", "learn", "--good"}},
                      UsageCase{"ScoreWithoutFiles", {"junk", "score"}},
                      UsageCase{"ScoreLinesNotANumber", {"junk", "score", "--lines", "x", "a"}},
                      UsageCase{"ScoreLinesMissing", {"junk", "score", "a", "--lines"}},
                      UsageCase{"ScoreMarkOption", {"junk", "score", "--junk", "a"}},
                      UsageCase{"ForgetNothing", {"junk", "forget"}},
                      UsageCase{"ForgetAllAndFiles", {"junk", "forget", "--all", "a"}},
                      UsageCase{"RemoveWithoutEntry", {"junk", "friend", "--remove"}},
                      UsageCase{"RuleIncomplete", {"junk", "rules", "add", "subject", "contains"}},
                      UsageCase{"RuleUnknownMatch",
                                {"junk", "rules", "add", "subject", "is", "x", "junk"}},
                      UsageCase{"RuleUnknownVerdict",
                                {"junk", "rules", "add", "subject", "contains", "x", "spam"}},
                      UsageCase{"RuleRemoveNotANumber", {"junk", "rules", "remove", "x"}},
                      UsageCase{"RemovedWithArgument", {"junk", "removed", "x"}},
                      UsageCase{"EmptyJunkDatabase", {"--junk-db", "", "junk", "removed"}},
                      UsageCase{"MarkWithoutMark", {"mark", "3"}},
                      UsageCase{"MarkWithoutNumber", {"mark", "--junk"}},
                      UsageCase{"MarkZero", {"mark", "0", "--good"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliOptionsTest, JunkCommands) {
    // --junk-db is a general option and stands before junk, while --good and --lines belong to
    // learn and follow it. MarkJunk is false for --good. The word "all" is turned into
    // kAllJunkLines, and what remains are the paths, in order.
    const CliOptions learn = ParseCommandLine({"--junk-db", "/tmp/j.sqlite", "junk", "learn",
                                               "--good", "--lines", "all", "a.eml", "Maildir"});
    EXPECT_EQ(learn.Command, CliCommand::Junk);
    EXPECT_EQ(learn.Junk, JunkAction::Learn);
    EXPECT_FALSE(learn.MarkJunk);
    EXPECT_EQ(learn.JunkLines, kAllJunkLines);
    EXPECT_EQ(learn.JunkDb, "/tmp/j.sqlite");
    EXPECT_EQ(learn.JunkArguments, (std::vector<std::string>{"a.eml", "Maildir"}));
    const CliOptions score = ParseCommandLine({"junk", "score", "a.eml"});
    // Without --lines the default count applies, not all lines.
    EXPECT_EQ(score.JunkLines, kDefaultJunkLines);
    EXPECT_EQ(ParseCommandLine({"junk", "score", "--lines", "5", "a"}).JunkLines, 5);
    // The four words of a rule are passed on as typed: "Subject" keeps its capital and the pattern
    // its "^".
    const CliOptions rule =
        ParseCommandLine({"junk", "rules", "add", "Subject", "matches", "^win", "junk"});
    EXPECT_EQ(rule.Junk, JunkAction::RulesAdd);
    EXPECT_EQ(rule.JunkArguments, (std::vector<std::string>{"Subject", "matches", "^win", "junk"}));
    // rules without a further word is an action of its own, unlike a bare trust or junk, which are
    // refused.
    EXPECT_EQ(ParseCommandLine({"junk", "rules"}).Junk, JunkAction::Rules);
    // The rule number is checked while parsing, as "remove x" is refused, yet it is handed on as
    // text.
    EXPECT_EQ(ParseCommandLine({"junk", "rules", "remove", "3"}).JunkArguments,
              (std::vector<std::string>{"3"}));
    // --remove only sets a flag; the action stays Block, and the code that runs it has to look at
    // both.
    const CliOptions block = ParseCommandLine({"junk", "block", "--remove", "@x.example"});
    EXPECT_EQ(block.Junk, JunkAction::Block);
    EXPECT_TRUE(block.JunkRemove);
    EXPECT_TRUE(ParseCommandLine({"junk", "forget", "--all"}).JunkForgetAll);
    // friend is valid without an entry as long as --remove is absent; with --remove and no entry
    // it is wrong usage.
    EXPECT_EQ(ParseCommandLine({"junk", "friend"}).Junk, JunkAction::Friend);
    // mark uses the same MarkJunk flag as "junk learn", but its number goes into Numbers, as for
    // show and delete, because it names a message and not a file.
    const CliOptions mark = ParseCommandLine({"mark", "--good", "7"});
    EXPECT_EQ(mark.Command, CliCommand::Mark);
    EXPECT_FALSE(mark.MarkJunk);
    EXPECT_EQ(mark.Numbers, (std::vector<int32_t>{7}));
}

}  // namespace
}  // namespace glp
