// glp and what is remembered: the account of the accounts file (options
// override it, a damaged file is named line by line), glp accounts, the
// password command, and the certificates trusted for good (accepted,
// refused with a warning when changed, listed and forgotten).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/cli/GlpProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

using test::Certificates;
using test::ScriptedServer;
using testing::AccountSection;
using testing::DemoServer;
using testing::Environment;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testing::RunGlp;
using testing::SettingsFolder;

// GLP_TEST_DATA_DIR is a macro that expands to a string literal, so one side has to be a
// std::string before + can join the two.
const std::string kDemo = std::string(GLP_TEST_DATA_DIR) + "/demo";
// The figure belongs to the contents of the demo folder: whoever adds or removes a message there
// has to change it here too.
const std::string kDemoStatus = "15 messages";

// The order of the two sections matters. With Dead in front, a run that succeeds must have taken
// either the named account or a port from the options.
TEST(GlpAccounts, WithoutHostTheFirstOrTheNamedAccountIsUsedAndOptionsOverrideIt) {
    DemoServer server(kDemo);
    ASSERT_GT(server.Port(), 0);
    SettingsFolder settings;
    // The first account points at a port where nothing listens.
    settings.Put("accounts.conf",
                 AccountSection("Dead", 1) + AccountSection("Demo", server.Port()));

    // --account skips the first section; had Dead been taken, the connection to port 1 would have
    // failed.
    auto result = RunGlp({"--account", "Demo", "status"}, "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find(kDemoStatus), std::string::npos) << result.out;

    // Without --account the first section, Dead, is used, but --port replaces its port 1. Host and
    // user are not given as options, so they still come from the file: an option overrides its own
    // value and not the whole account.
    result = RunGlp({"--port", std::to_string(server.Port()), "status"}, "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;

    // The same call without --port goes to port 1 and fails, which shows that glp does not move on
    // to the second account when the first is down.
    result = RunGlp({"status"}, "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 1);

    // An unknown name is an error with the settings folder in its text; glp does not fall back to
    // the first account.
    result = RunGlp({"--account", "Nobody", "status"}, "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no account \"Nobody\" in " + settings.config), std::string::npos)
        << result.err;

    // --host alone leaves the file alone.
    result = RunGlp({"--host", "127.0.0.1", "--port", std::to_string(server.Port()), "--user",
                     "demo", "status"},
                    "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(GlpAccounts, WithoutAnySettingsFolderTheOptionsAloneServe) {
    DemoServer server(kDemo);
    // Both variables are overridden, since either of them could lead glp to a settings folder of
    // the user who runs the tests.
    const Environment noFolder{{"HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    auto result = RunGlp(server.Args({"status"}), "demo", noFolder);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The options alone would be enough to connect, as the run before showed, but --account asks
    // for the accounts file, so the missing folder now counts as an error.
    result = RunGlp(server.Args({"--account", "Home", "status"}), "demo", noFolder);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot find the settings folder"), std::string::npos) << result.err;
}

TEST(GlpAccounts, ADamagedFileIsNamedByLineAndWhatCanBeReadIsUsed) {
    DemoServer server(kDemo);
    SettingsFolder settings;
    const std::string text = AccountSection("Demo", server.Port(), "port = 0\ncolour = blue\n");
    settings.Put("accounts.conf", text);
    const auto result = RunGlp({"status"}, "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string file = settings.config + "/glimmerpost/accounts.conf";
    EXPECT_NE(result.err.find("glp: " + file + ":6: 'port' is set twice"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("glp: " + file + ":7: unknown key 'colour'"), std::string::npos)
        << result.err;
    // Reading a damaged file must not repair or rewrite it; what the user wrote stays byte for
    // byte.
    EXPECT_EQ(settings.Read("accounts.conf"), text);
}

TEST(GlpAccounts, AccountsListsEveryAccountWithoutSecrets) {
    SettingsFolder settings;
    // AccountSection sets security itself, so the added line is a second one and Home is still
    // listed with none. It sets no authentication, so apop takes effect for Work without a
    // warning.
    settings.Put("accounts.conf", AccountSection("Home", 995, "security = tls\n") +
                                      AccountSection("Work", 110, "authentication = apop\n"));
    auto result = RunGlp({"accounts"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The whole output is compared, so anything beyond name, address, security and authentication
    // would fail here. The last column is left out for an account that sets no authentication.
    EXPECT_EQ(result.out, "Home  demo@127.0.0.1:995  none\nWork  demo@127.0.0.1:110  none  apop\n");
    // security was set twice in Home: the first value counts, and it is said.
    EXPECT_NE(result.err.find(":6: 'security' is set twice"), std::string::npos) << result.err;

    result = RunGlp({"--json", "accounts"}, std::nullopt, settings.Env());
    EXPECT_NE(result.out.find("\"name\": \"Work\""), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("\"authentication\": \"apop\""), std::string::npos) << result.out;

    // The temporary folder lives until the end of the full expression, and so through the whole
    // run. Listing no accounts is a success, whereas status --all without an account exits with 1.
    result = RunGlp({"accounts"}, std::nullopt, SettingsFolder().Env());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("no accounts in "), std::string::npos);
}

// status --all: one short session per account in the file's order; an
// account that is down is reported in its place and makes the exit 1.
TEST(GlpAllAccounts, StatusLooksAtEveryAccountAndGoesOnPastOneThatIsDown) {
    // The servers are made anew in each round, because each script covers one session and each
    // round needs sessions of its own.
    for (const bool json : {true, false}) {
        ScriptedServer home, work;
        // STAT answers with the number of messages and their total size, so 2 and 300 must come
        // back as count and size, or as "2 messages, 300 bytes".
        home.GreetAndAcceptLogIn("demo", "demo").Expect("STAT").Send("+OK 2 300\r\n");
        home.Expect("QUIT").Send("+OK\r\n").Close();
        work.GreetAndAcceptLogIn("demo", "demo").Expect("STAT").Send("+OK 1 70\r\n");
        work.Expect("QUIT").Send("+OK\r\n").Close();
        SettingsFolder settings;
        // Old sits between two accounts that work, so a run that stopped at the first failure
        // would leave out Work and its server's script unplayed.
        settings.Put("accounts.conf", AccountSection("Home", home.Port()) +
                                          AccountSection("Old", 1) +
                                          AccountSection("Work", work.Port()));
        std::vector<std::string> args{"status", "--all"};
        // --json belongs in front of the command, while --all stands behind it.
        if (json) args.insert(args.begin(), "--json");
        const auto result = RunGlp(args, "demo", settings.Env());

        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(home.Done());
        EXPECT_TRUE(work.Done());
        if (json) {
            const auto rows = nlohmann::json::parse(result.out);
            // ASSERT leaves the test when the count is wrong; the rows are indexed below, and
            // reading past the end of a const JSON array is undefined.
            ASSERT_EQ(rows.size(), 3u) << result.out;
            // Comparing the whole object also rules out additional keys, such as an error on a
            // good account.
            EXPECT_EQ(rows[0], (nlohmann::json{{"account", "Home"}, {"count", 2}, {"size", 300}}));
            EXPECT_EQ(rows[1]["account"], "Old");
            EXPECT_TRUE(rows[1]["error"].is_string());
            // A failed account has no count at all, so a script cannot take it for a mailbox with
            // nothing in it.
            EXPECT_FALSE(rows[1].contains("count"));
            EXPECT_EQ(rows[2], (nlohmann::json{{"account", "Work"}, {"count", 1}, {"size", 70}}));
        } else {
            // MatchesRegex has to match the entire output, so a missing, additional or reordered
            // line fails. The error text is left open but must stay on one line. Work also covers
            // the singular, "1 message".
            EXPECT_THAT(result.out, MatchesRegex("Home: 2 messages, 300 bytes\n"
                                                 "Old: error: [^\n]+\n"
                                                 "Work: 1 message, 70 bytes\n"));
        }
    }
}

// Each account's whole look is bounded: a server that never answers and
// one that sends a byte now and then (each read short of any read limit)
// fail on their own lines, and the good account after them has its turn.
TEST(GlpAllAccounts, ASilentAndATricklingServerDelayTheOthersOnlyByTheirBound) {
    ScriptedServer silent, trickling, good;
    silent.Stall();
    // The greeting has 11 bytes, so at one byte every 500 ms it takes at least 5 seconds. Each
    // byte arrives well within the 2 seconds of --timeout, so a limit that began again with every
    // read would not fire; one for the whole look does.
    trickling.Drip("+OK ready\r\n", std::chrono::milliseconds(500));
    good.GreetAndAcceptLogIn("demo", "demo").Expect("STAT").Send("+OK 2 300\r\n");
    good.Expect("QUIT").Send("+OK\r\n").Close();
    SettingsFolder settings;
    settings.Put("accounts.conf", AccountSection("Silent", silent.Port()) +
                                      AccountSection("Trickling", trickling.Port()) +
                                      AccountSection("Good", good.Port()));
    const auto result = RunGlp({"--timeout", "2", "status", "--all"}, "demo", settings.Env());
    // The silent server is let go after glp has ended, so it was glp's own limit that ended the
    // wait.
    silent.Release();

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(good.Done());
    // Both bad servers give the same text with the 2 seconds from --timeout, and Good comes last
    // in the file, so its line shows that both waits ended.
    EXPECT_EQ(result.out,
              "Silent: error: Zeitlimit des Befehls überschritten (2 s).\n"
              "Trickling: error: Zeitlimit des Befehls überschritten (2 s).\n"
              "Good: 2 messages, 300 bytes\n");
}

TEST(GlpAllAccounts, GoesWithStatusAndWatchOnlyAndNeedsAnAccount) {
    SettingsFolder settings;
    // The type of the first element is written out so that the compiler can deduce the element
    // type of the list; the bare braces after it could not supply one. The cases are a command
    // that does not take --all, and --all together with --account or with --host.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--all", "list"},
                                                 {"--all", "--account", "Home", "status"},
                                                 {"--host", "h", "watch", "--all"}}) {
        // Exit 2 stands for wrong usage. The folder has no accounts, which gives 1 below, so the
        // options are checked before the accounts are looked for.
        EXPECT_EQ(RunGlp(args, "demo", settings.Env()).exitCode, 2) << args[1];
    }
    const auto result = RunGlp({"status", "--all"}, "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("no accounts in "));
}

TEST(GlpAccountsImport, AddsTheNewAccountsAndNeverKeepsOrShowsAPassword) {
    SettingsFolder settings;
    settings.Put("accounts.conf", AccountSection("home", 110));
    const std::string mpoprc = std::string(GLP_TEST_DATA_DIR) + "/import/mpoprc";

    auto result = RunGlp({"accounts", "import", mpoprc}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out,
              "work  me at home@mail.work.example:1995  tls\nplain  old@192.0.2.7:110  none  "
              "apop\n");
    // An account that is skipped and a password that is left out are reported but do not fail the
    // import, hence the exit code 0 above.
    EXPECT_THAT(result.err, HasSubstr("account 'home' is there already"));
    EXPECT_THAT(result.err, HasSubstr("mpoprc:10: password skipped"));
    const std::string after = settings.Read("accounts.conf");
    EXPECT_THAT(after, HasSubstr("[account \"home\"]\nhost = 127.0.0.1\n"));
    EXPECT_THAT(after, HasSubstr("[account \"plain\"]\nhost = 192.0.2.7\n"));
    // All three places are searched, because the message about the skipped password could itself
    // quote it.
    for (const std::string& text : {result.out, result.err, after}) {
        EXPECT_THAT(text, Not(HasSubstr("hunter2")));
    }

    // The accounts file can be read and has accounts in it, but it is in neither of the two
    // formats, so the import has to recognise the format and not just the presence of a file.
    result = RunGlp({"accounts", "import", settings.config + "/glimmerpost/accounts.conf"},
                    std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("neither an mpop nor a fetchmail configuration"));
}

// Two imports at once each add their own account: both are kept, or the one
// not kept is not reported as imported.
TEST(GlpAccountsImport, TwoImportsAtOnceKeepBothAccounts) {
    // How the two processes overlap differs from run to run, so several rounds give a lost update
    // more chances to show. Each round has a new folder, so an account kept earlier cannot hide a
    // loss.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        SettingsFolder settings;
        settings.Put("accounts.conf", AccountSection("home", 110));
        settings.Put("one.mpoprc", "account one\nhost one.example\nuser a\n");
        settings.Put("two.mpoprc", "account two\nhost two.example\nuser b\n");
        // Each thread writes its own element, and the elements are read after the join, so no lock
        // is needed.
        testing::GlpResult results[2];
        std::thread second([&] {
            results[1] = RunGlp({"accounts", "import", settings.config + "/glimmerpost/two.mpoprc"},
                                std::nullopt, settings.Env());
        });
        results[0] = RunGlp({"accounts", "import", settings.config + "/glimmerpost/one.mpoprc"},
                            std::nullopt, settings.Env());
        second.join();
        const std::string after = settings.Read("accounts.conf");
        // The list holds pointers because its elements are copies. The checks ask for the stricter
        // outcome: both imports succeed and both sections are in the file.
        for (const auto& [result, name] : {std::pair{&results[0], "one"}, {&results[1], "two"}}) {
            EXPECT_EQ(result->exitCode, 0) << result->err;
            EXPECT_THAT(after, HasSubstr(std::string("[account \"") + name + "\"]"));
        }
        EXPECT_THAT(after, HasSubstr("[account \"home\"]"));
    }
}

TEST(GlpAccounts, AnAccountsFileThatIsAFifoIsRefusedWithoutWaiting) {
    SettingsFolder settings;
    // Put creates the folder and a plain file. The file is then removed, since mkfifo fails on a
    // path that exists.
    settings.Put("accounts.conf", "");
    const std::string path = settings.config + "/glimmerpost/accounts.conf";
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. glp has to look at the kind of file without getting caught in that wait.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const auto result = RunGlp({"accounts"}, std::nullopt, settings.Env());
    // 137 is 128 + 9, the customary status of a process ended by SIGKILL, and so of a run that
    // hung and had to be killed.
    EXPECT_NE(result.exitCode, 137);
    EXPECT_THAT(result.err, HasSubstr("not a regular file"));
}

TEST(GlpPasswordCommand, ItsFirstLineIsThePasswordAndAFailureIsAClearError) {
    DemoServer server(kDemo);
    struct Row {
        const char* command;
        int exitCode;
        const char* error;
    };
    // The first row prints two lines, of which the first must serve as the password. The second
    // prints the right password but exits with 4: the exit status outweighs the output. The third
    // succeeds without printing anything, and the last gives a password that the server refuses.
    const Row rows[] = {
        {"printf 'demo\\nignored\\n'", 0, ""},
        {"echo demo; exit 4", 1, "failed (exit status 4)"},
        {"true", 1, "printed no password"},
        {"printf 'wrong\\n'", 1, ""},
    };
    for (const Row& row : rows) {
        const auto result =
            RunGlp(server.Args({"--password-command", row.command, "status"}), std::nullopt);
        EXPECT_EQ(result.exitCode, row.exitCode) << row.command << "\n" << result.err;
        EXPECT_NE(result.err.find(row.error), std::string::npos) << result.err;
        // What the command printed must not be repeated among the errors; the output of echo demo
        // would show up there as demo with its line end.
        EXPECT_EQ(result.err.find("demo\n"), std::string::npos) << result.err;
    }
    // GLP_PASSWORD comes first.
    const auto result = RunGlp(server.Args({"--password-command", "false", "status"}), "demo");
    // The command false fails and prints nothing, and the rows above show that either is an error.
    // Exit 0 therefore means that its outcome did not count once GLP_PASSWORD was set.
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The connection options come first and the command given in more after them. The host is
// localhost because the trusted entries below are stored under that name, and --auth password
// matches the USER and PASS lines that the scripts expect.
std::vector<std::string> TlsArgs(const ScriptedServer& server, std::vector<std::string> more) {
    std::vector<std::string> args{
        "--host", "localhost", "--port",     std::to_string(server.Port()),
        "--user", "demo",      "--security", "tls",
        "--auth", "password"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(GlpTrust, ATrustedCertificateIsAcceptedAndAChangedOneRefusedWithTheWarning) {
    const std::string selfSigned = test::CertificateFingerprint(Certificates().SelfSignedCert);
    SettingsFolder settings;
    {
        ScriptedServer server;
        // TLS starts before the greeting, as --security tls expects, so even the +OK line travels
        // encrypted.
        server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey)
            .Send("+OK ready\r\n");
        server.Expect("USER demo").Send("+OK\r\n").Expect("PASS demo").Send("+OK\r\n");
        server.Expect("STAT").Send("+OK 2 300\r\n").Expect("QUIT").Send("+OK\r\n");
        // The entry can be written once the server exists, as it needs the server's port. Its
        // fields are host, port, fingerprint and the day of trust, separated by spaces.
        settings.Put("trusted-certificates", "localhost " + std::to_string(server.Port()) + " " +
                                                 selfSigned + " 2026-12-01\n");
        const auto result = RunGlp(TlsArgs(server, {"status"}), "demo", settings.Env());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(server.Done());
    }
    {
        // Another certificate that cannot be verified on the same host and port.
        ScriptedServer server;
        // Both certificates go with the same ServerKey, so it is the certificate that is compared
        // and not its key. The script expects no command, because glp must break off before it
        // logs in.
        server.StartTls(Certificates().ServerCert, Certificates().ServerKey);
        // This server has a port of its own, so the entry is written again for it. With the old
        // port there would be no trusted certificate to compare with, and the warning about a
        // change could not appear.
        settings.Put("trusted-certificates", "localhost " + std::to_string(server.Port()) + " " +
                                                 selfSigned + " 2026-12-01\n");
        const auto result = RunGlp(TlsArgs(server, {"status"}), "demo", settings.Env());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("The certificate of localhost changed since you trusted it on "
                                  "2026-12-01. This can mean someone is intercepting the "
                                  "connection."),
                  std::string::npos)
            << result.err;
        // The fingerprint of the new certificate is shown too, so the user can compare it with
        // what the server's operator says.
        EXPECT_NE(result.err.find(test::CertificateFingerprint(Certificates().ServerCert)),
                  std::string::npos);
        // The wait comes before the look at the received lines: while the connection is open, a
        // line could still be on its way and the check would pass too early. No line at all means
        // that neither the user name nor the password was sent.
        server.AwaitClientClose();
        EXPECT_TRUE(server.ReceivedLines().empty());
    }
}

TEST(GlpTrust, ListAndForget) {
    const std::string fingerprint = test::CertificateFingerprint(Certificates().SelfSignedCert);
    SettingsFolder settings;
    // a.example is there with two ports, so that forgetting one of them can be told from
    // forgetting the host.
    settings.Put("trusted-certificates",
                 "a.example 995 " + fingerprint + " 2026-12-01\na.example 110 " + fingerprint +
                     " 2026-12-02\nb.example 995 " + fingerprint + " 2026-12-03\n");
    auto result = RunGlp({"trust", "list"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "a.example:995  " + fingerprint + "  trusted on 2026-12-01\n" +
                              "a.example:110  " + fingerprint + "  trusted on 2026-12-02\n" +
                              "b.example:995  " + fingerprint + "  trusted on 2026-12-03\n");

    result = RunGlp({"trust", "forget", "a.example:110"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Without a port the host name is enough to find the entry, here the one for port 995.
    result = RunGlp({"trust", "forget", "b.example"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = RunGlp({"trust", "list"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.out, "a.example:995  " + fingerprint + "  trusted on 2026-12-01\n");
    // The user's own file was kept before the first rewrite.
    EXPECT_NE(settings.Read("trusted-certificates.bak").find("b.example"), std::string::npos);

    result = RunGlp({"trust", "forget", "c.example"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no certificate is trusted for c.example"), std::string::npos);
    // Port 0 is refused as wrong usage with 2, before the list is searched; an unknown host with
    // no port gave 1 just above.
    result = RunGlp({"trust", "forget", "c.example:0"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 2);
}

// A certificate trusted from the command line, as a user of --all needs for
// a self-signed server; the empty list says so.
TEST(GlpTrust, AddTrustsACertificateForGoodAndAnEmptyListSaysSo) {
    SettingsFolder settings;
    auto result = RunGlp({"trust", "list"}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "No certificate is trusted for good.\n");

    ScriptedServer server;
    server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey).Send("+OK ready\r\n");
    server.Expect("USER demo").Send("+OK\r\n").Expect("PASS demo").Send("+OK\r\n");
    server.Expect("STAT").Send("+OK 2 300\r\n").Expect("QUIT").Send("+OK\r\n");
    // Given as many tools print it: lower case, no colons.
    std::string given = test::CertificateFingerprint(Certificates().SelfSignedCert);
    std::erase(given, ':');
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, and char may be signed.
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string target = "localhost:" + std::to_string(server.Port());
    // In turn these lack the port, the first two digits of the fingerprint, and the fingerprint
    // itself. A shortened fingerprint has to be refused, since stored as given it could not match
    // any certificate.
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"trust", "add", "localhost", given},
          {"trust", "add", target, given.substr(2)},
          {"trust", "add", target}}) {
        result = RunGlp(wrong, std::nullopt, settings.Env());
        EXPECT_EQ(result.exitCode, 2) << wrong[2];
    }
    // The server's script covers one session, which the status below needs, so add has to work
    // from the given fingerprint alone.
    result = RunGlp({"trust", "add", target, given}, std::nullopt, settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = RunGlp(TlsArgs(server, {"status"}), "demo", settings.Env());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(server.Done());
    result = RunGlp({"trust", "list"}, std::nullopt, settings.Env());
    // The list shows the fingerprint with its colons and capitals although it was given without
    // them, so both spellings lead to the same entry.
    EXPECT_THAT(result.out, HasSubstr(target + "  " +
                                      test::CertificateFingerprint(Certificates().SelfSignedCert)));
}

TEST(GlpAccountsRemove, RemovesTheNamedAccountOnly) {
    SettingsFolder settings;
    settings.Put("accounts.conf", AccountSection("Home", 110) + AccountSection("Work", 995));
    Environment env = settings.Env();
    // The address names a socket that does not exist, so the test cannot reach the keyring of the
    // user who runs it. The account is removed all the same, with exit 0 and a message that no
    // keyring answers.
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glp-no-bus"});
    auto result = RunGlp({"accounts", "remove", "Home"}, std::nullopt, env);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "removed account Home\n");
    EXPECT_THAT(result.err, HasSubstr("no keyring answers"));
    EXPECT_THAT(settings.Read("accounts.conf"), HasSubstr("[account \"Work\"]"));
    // The name must be gone from the whole file, not just from the section's heading.
    EXPECT_THAT(settings.Read("accounts.conf"), Not(HasSubstr("Home")));

    // Removing the account a second time is an error with exit 1, while leaving out the name, as
    // below, is wrong usage with exit 2.
    result = RunGlp({"accounts", "remove", "Home"}, std::nullopt, env);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("no account named 'Home'"));
    EXPECT_EQ(RunGlp({"accounts", "remove"}, std::nullopt, env).exitCode, 2);
}

}  // namespace
}  // namespace glp
