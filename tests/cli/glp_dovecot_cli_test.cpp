// glp against a real POP3 server: the private Dovecot of the integration
// tests (settings from the GLP_DOVECOT_* variables of its wrapper).
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/GlpProcess.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

// Runs the glp program through RunGlp and judges it from outside, by its exit code, its standard
// output and the log that -v writes to standard error. Setting turns an unset variable into an
// empty string, so a test can first assert that its port is there and stop with a hint; the number
// conversions after that would throw on empty text. The first tests build their whole argument
// list, while the TLS tests go through RunAgainst, which adds port, user and password. Messages
// are deleted in a scratch mailbox only, so the message count the other tests compare with stays
// true.
std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Checks the listing against two figures the wrapper supplies, the message count and the sum of
// all sizes, so a message left out, listed twice or measured wrongly shows up. Both ways to log in
// must give the same result.
TEST(GlpDovecotTest, ListsTheWholeMailboxWithPlainAndApopLogIn) {
    const std::string port = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(port.empty()) << "run through with-dovecot-env.sh";
    const size_t count = std::stoul(Setting("GLP_DOVECOT_MESSAGE_COUNT"));
    const long octets = std::stol(Setting("GLP_DOVECOT_MAILBOX_OCTETS"));

    for (const bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER/PASS");
        std::vector<std::string> args{"--host", Setting("GLP_DOVECOT_HOST"), "--port", port,
                                      "--user", Setting("GLP_DOVECOT_USER"), "--json"};
        // --auth takes a value and --apop does not, so the word password follows in the first
        // round only.
        args.push_back(apop ? "--apop" : "--auth");
        if (!apop) args.push_back("password");
        args.push_back("list");
        const auto result = testing::RunGlp(args, Setting("GLP_DOVECOT_PASSWORD"));
        // Fatal, because parse throws on text that is not JSON. A failure in the first round also
        // ends the test before APOP is tried.
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto list = nlohmann::json::parse(result.out);
        ASSERT_EQ(list.size(), count);
        long total = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            // Message numbers start at 1 and the array at 0: element 0 must be message 1.
            EXPECT_EQ(list[i]["number"], i + 1);
            EXPECT_FALSE(list[i].contains("error")) << list[i].dump();
            // A row without a size adds 0, so it appears as a wrong total below and not as an
            // exception here.
            total += list[i].value("size", 0L);
        }
        EXPECT_EQ(total, octets);
    }
}

// Runs the same status command once for each value of --auth and finds out from the log which
// mechanism was really used, since exit code 0 alone would not tell them apart.
TEST(GlpDovecotTest, SignsInWithEachSaslChoiceAndReportsARefusalWithItsCode) {
    const std::string port = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(port.empty()) << "run through with-dovecot-env.sh";
    const std::string password = Setting("GLP_DOVECOT_PASSWORD");
    const std::vector<std::string> common{"--host", Setting("GLP_DOVECOT_HOST"), "--port", port,
                                          "--user", Setting("GLP_DOVECOT_USER"), "-v"};
    // Each value of --auth with the text its log must hold. auto must end up with the same
    // mechanism as scram. The stars stand where a client's first response goes on the AUTH line;
    // CRAM-MD5 has none, because there the server sends its challenge first.
    const std::pair<const char*, const char*> choices[] = {{"auto", "AUTH SCRAM-SHA-256 ****"},
                                                           {"scram", "AUTH SCRAM-SHA-256 ****"},
                                                           {"cram-md5", "AUTH CRAM-MD5"},
                                                           {"plain", "AUTH PLAIN ****"}};
    for (const auto& [choice, logged] : choices) {
        SCOPED_TRACE(choice);
        std::vector<std::string> args = common;
        // args is a fresh copy of common in each round, so the choice of one round does not carry
        // over into the next.
        args.insert(args.end(), {"--auth", choice, "status"});
        const auto result = testing::RunGlp(args, password);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(logged), std::string::npos) << result.err;
        // Finds the password only in its plain spelling. For AUTH PLAIN, whose response is Base64,
        // the stars demanded by the line above do this work.
        EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
    }
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--auth", "scram", "status"});
    // A prefix makes the password differ from the right one whatever the wrapper has set.
    const auto refused = testing::RunGlp(args, "wrong-" + password);
    EXPECT_EQ(refused.exitCode, 1);
    // [AUTH] is the POP3 response code for refused credentials, so its presence separates this
    // failure from a lost connection, which could also end with exit code 1.
    EXPECT_NE(refused.err.find("[AUTH]"), std::string::npos) << refused.err;
}

// Lists the same mailbox twice with arguments that differ only in --no-pipelining, then compares
// the two outputs as text.
TEST(GlpDovecotTest, PipelinedListingGivesTheSameJsonAsOneCommandAtATime) {
    const std::string port = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(port.empty()) << "run through with-dovecot-env.sh";
    const std::vector<std::string> common{"--host", Setting("GLP_DOVECOT_HOST"), "--port", port,
                                          "--user", Setting("GLP_DOVECOT_USER"), "--json", "-v"};
    std::vector<std::string> pipelined = common;
    pipelined.push_back("list");
    std::vector<std::string> plain = common;
    plain.push_back("--no-pipelining");
    plain.push_back("list");
    const auto fast = testing::RunGlp(pipelined, Setting("GLP_DOVECOT_PASSWORD"));
    const auto slow = testing::RunGlp(plain, Setting("GLP_DOVECOT_PASSWORD"));
    ASSERT_EQ(fast.exitCode, 0) << fast.err;
    ASSERT_EQ(slow.exitCode, 0) << slow.err;
    // Without this log line the comparison would also pass if both runs had sent one command at a
    // time. It must be in the first log and missing from the second.
    const std::string pipelining = "Sending commands ahead: the server offers PIPELINING.";
    EXPECT_NE(fast.err.find(pipelining), std::string::npos) << fast.err;
    EXPECT_EQ(slow.err.find(pipelining), std::string::npos) << slow.err;
    EXPECT_EQ(fast.out, slow.out);
    // Equal outputs could both be incomplete, so the count is checked against the wrapper's figure
    // as well.
    EXPECT_EQ(nlohmann::json::parse(fast.out).size(),
              std::stoul(Setting("GLP_DOVECOT_MESSAGE_COUNT")));
}

// glp for user with the fixture's password against port with more options.
testing::GlpResult RunAgainst(const std::string& port, const std::string& user,
                              std::vector<std::string> more) {
    // No host is set here: a case that needs a particular one passes --host in more. The command
    // goes last in more, behind its options. The scratch user is logged in with this same
    // password.
    std::vector<std::string> args{"--port", port, "--user", user};
    args.insert(args.end(), more.begin(), more.end());
    return testing::RunGlp(args, Setting("GLP_DOVECOT_PASSWORD"));
}

size_t ListedCount(const testing::GlpResult& result) {
    // Needs a run with --json. A failed run counts as 0 and is not parsed, so 0 can mean a failure
    // as well as an empty mailbox; callers check the exit code or ask for more than 0.
    return result.exitCode == 0 ? nlohmann::json::parse(result.out).size() : 0;
}

// The fixture trusts its test CA through SSL_CERT_FILE; a case can replace it.
class TrustedCertificates {
public:
    // The old value is copied into saved_ before setenv replaces it. The change applies to the
    // whole test process, and glp sees it by inheriting the environment.
    explicit TrustedCertificates(const char* file) : saved_(Setting("SSL_CERT_FILE")) {
        setenv("SSL_CERT_FILE", file, 1);
    }
    // Runs at the end of the scope, also when a fatal assertion leaves the test early, so later
    // tests find the earlier setting.
    ~TrustedCertificates() { setenv("SSL_CERT_FILE", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST(GlpDovecotTlsTest, ListShowAndDeleteOverTlsAndStartTls) {
    const std::string tlsPort = Setting("GLP_DOVECOT_TLS_PORT");
    const std::string plainPort = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(tlsPort.empty()) << "run through with-dovecot-env.sh";
    const std::string user = Setting("GLP_DOVECOT_USER");
    const size_t count = std::stoul(Setting("GLP_DOVECOT_MESSAGE_COUNT"));
    struct Case {
        const char* security;
        std::string port;
    };
    // With tls the connection is encrypted from its first byte and needs its own port; starttls
    // begins in plain text on the ordinary port and changes over there.
    for (const Case& each : {Case{"tls", tlsPort}, Case{"starttls", plainPort}}) {
        SCOPED_TRACE(each.security);
        const auto list =
            RunAgainst(each.port, user, {"--security", each.security, "--json", "-v", "list"});
        ASSERT_EQ(list.exitCode, 0) << list.err;
        EXPECT_EQ(ListedCount(list), count);
        // The text stops after the dot, so TLSv1.2 and TLSv1.3 both match.
        EXPECT_NE(list.err.find("[POP] TLS-Verbindung: TLSv1."), std::string::npos) << list.err;
        const auto show =
            RunAgainst(each.port, user, {"--security", each.security, "--json", "show", "1"});
        EXPECT_EQ(show.exitCode, 0) << show.err;
        EXPECT_EQ(nlohmann::json::parse(show.out)["number"], 1);
    }
    // Deleting over TLS removes the message for the next session.
    const std::string scratch = Setting("GLP_DOVECOT_SCRATCH_USER");
    const size_t before =
        ListedCount(RunAgainst(tlsPort, scratch, {"--security", "tls", "--json", "list"}));
    // A failed listing also gives 0 and stops here. It keeps before - 1 from wrapping round to a
    // huge unsigned number as well.
    ASSERT_GT(before, 0u);
    const auto deleted = RunAgainst(tlsPort, scratch, {"--security", "tls", "delete", "1"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    // POP3 removes marked messages when the session ends, so a new session has to show one fewer:
    // 3 before, 2 now. It comes in through the other port to see the same mailbox.
    EXPECT_EQ(
        ListedCount(RunAgainst(plainPort, scratch, {"--security", "starttls", "--json", "list"})),
        before - 1);
}

TEST(GlpDovecotTlsTest, CertificateFaultsAreRefusedByNameAndAFingerprintAcceptsExactlyOne) {
    const std::string tlsPort = Setting("GLP_DOVECOT_TLS_PORT");
    ASSERT_FALSE(tlsPort.empty()) << "run through with-dovecot-env.sh";
    const std::string user = Setting("GLP_DOVECOT_USER");
    // Worked out from the certificate file itself, so the value glp prints is compared with an
    // independent one.
    const std::string fingerprint = test::CertificateFingerprint(Setting("GLP_DOVECOT_CERT_FILE"));
    {
        // The certificate names localhost and 127.0.0.1, not ::1.
        const auto result =
            RunAgainst(tlsPort, user, {"--host", "::1", "--security", "tls", "list"});
        // The test CA is still trusted in this block, which leaves the address as the one thing
        // that does not match.
        EXPECT_EQ(result.exitCode, 1);
        // One search covers the reason and the fingerprint, and so also that the fingerprint
        // stands on the line right after it.
        EXPECT_NE(result.err.find("Das Zertifikat von ::1 kann nicht geprüft werden: IP address "
                                  "mismatch\nSHA-256-Fingerabdruck: " +
                                  fingerprint),
                  std::string::npos)
            << result.err;
    }
    {
        // An empty file leaves no CA to trust until the end of this block, so the next three runs
        // differ only in what the command line adds.
        TrustedCertificates none("/dev/null");
        const auto refused = RunAgainst(tlsPort, user, {"--security", "tls", "list"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("unable to get local issuer certificate"), std::string::npos)
            << refused.err;
        // With its CA given on the command line instead.
        const auto trusted =
            RunAgainst(tlsPort, user,
                       {"--security", "tls", "--ca-file", Setting("GLP_DOVECOT_CA_FILE"), "list"});
        EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
        const auto accepted = RunAgainst(
            tlsPort, user, {"--security", "tls", "--fingerprint", fingerprint, "-v", "list"});
        EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
        // Success alone would not show why the certificate was taken; the log has to name the
        // fingerprint as the reason.
        EXPECT_NE(accepted.err.find("nach Fingerabdruck angenommen"), std::string::npos);
    }
}

TEST(GlpDovecotTlsTest, AnExpiredCertificateIsRefusedByName) {
    const std::string tlsPort = Setting("GLP_DOVECOT_TLS_PORT");
    ASSERT_FALSE(tlsPort.empty()) << "run through with-dovecot-env.sh";
    const std::string host = Setting("GLP_DOVECOT_EXPIRED_HOST");
    // The expired certificate belongs to another host on the same port, so only --host changes.
    const auto result = RunAgainst(tlsPort, Setting("GLP_DOVECOT_USER"),
                                   {"--host", host, "--security", "tls", "-v", "list"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Das Zertifikat von " + host +
                              " kann nicht geprüft werden: certificate has expired\n"
                              "SHA-256-Fingerabdruck: "),
              std::string::npos)
        << result.err;
    // The refusal must come before the user name is sent. Sent commands are logged with "> " in
    // front.
    EXPECT_EQ(result.err.find("> USER"), std::string::npos) << result.err;
}

// The commands glp -v says it sent, "> " taken off.
std::vector<std::string> CommandsSent(const std::string& err) {
    std::vector<std::string> commands;
    size_t at = 0;
    // The search includes the line break before the mark, so "> " in the middle of a line does not
    // count, and neither does a command on the very first line.
    while ((at = err.find("\n> ", at)) != std::string::npos) {
        // Skips the break and the mark but not the break after the command, which the next search
        // needs. In "x\n> CAPA\n> QUIT\n" the first hit is at 1 and CAPA starts at 4; the second
        // hit is the break at 8 and QUIT starts at 11.
        at += 3;
        commands.push_back(err.substr(at, err.find('\n', at) - at));
    }
    return commands;
}

// A plain server without STLS: STARTTLS is refused before the log-in,
// wherever the server is; Automatic goes on in plain text only on a
// loopback address.
TEST(GlpDovecotTlsTest, AServerWithoutStlsIsRefusedBeforeTheLogIn) {
    const std::string port = Setting("GLP_DOVECOT_PORT");
    ASSERT_FALSE(port.empty()) << "run through with-dovecot-env.sh";
    const std::string loopback = Setting("GLP_DOVECOT_NO_STLS_HOST");
    const std::string outside = Setting("GLP_DOVECOT_OUTSIDE_HOST");
    struct Case {
        const char* security;
        std::string host;
    };
    // auto with the loopback host is not in this list, because that pair is expected to work and
    // is tried after the loop.
    std::vector<Case> refused{{"starttls", loopback}};
    if (!outside.empty()) {
        refused.push_back({"starttls", outside});
        refused.push_back({"auto", outside});
    }
    for (const Case& each : refused) {
        SCOPED_TRACE(std::string(each.security) + " " + each.host);
        const auto result =
            RunAgainst(port, Setting("GLP_DOVECOT_USER"),
                       {"--host", each.host, "--security", each.security, "-v", "list"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(
            result.err.find("TLS-Fehler mit " + each.host + ": Der Server bietet kein STLS an"),
            std::string::npos)
            << result.err;
        // The whole list is compared, so a USER, AUTH or STLS sent in between would fail the test.
        // CAPA is needed to learn that STLS is not offered.
        EXPECT_EQ(CommandsSent(result.err), (std::vector<std::string>{"CAPA", "QUIT"}))
            << result.err;
    }
    const auto plain = RunAgainst(port, Setting("GLP_DOVECOT_USER"),
                                  {"--host", loopback, "--security", "auto", "-v", "status"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.err.find("[POP] Verbindung nicht verschlüsselt."), std::string::npos)
        << plain.err;
    // Skipped at the end, after the loopback cases have run. A failure recorded before this point
    // still counts as a failure.
    if (outside.empty()) {
        GTEST_SKIP() << "this machine has no address besides loopback: Automatic against a plain "
                        "server on a non-loopback address not tried";
    }
}

}  // namespace
}  // namespace glp
