// glp over TLS against a scripted server: --security, --ca-file, the
// refusal of a certificate that cannot be verified (with its facts on
// standard error) and --fingerprint, which accepts exactly that one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/GlpProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

using test::Certificates;
using test::ScriptedServer;

// Checks glp's TLS behaviour from outside: a test scripts the server's side of a POP3 session,
// runs glp against it to the end, then judges the exit code, the text on standard error and
// whether the script was played through. The script has to be laid down before RunGlp, which
// returns only with glp's result. Certificates() supplies the two kinds of server certificate, one
// that the test CA vouches for and one that is self-signed. Args and AcceptDelete belong together,
// since the sign-in one asks for is the dialogue the other expects.
const std::string kPassword = "demo";

// The server's side of "glp delete 1" after the greeting.
void AcceptDelete(ScriptedServer& server) {
    // Both literals must agree with the "--user" value in Args and with kPassword, or the script
    // stalls at the sign-in.
    server.Expect("USER demo").Send("+OK\r\n").Expect("PASS demo").Send("+OK\r\n");
    // POP3 carries out a DELE only when the session ends with QUIT, so QUIT belongs to a
    // successful delete.
    server.Expect("DELE 1").Send("+OK\r\n").Expect("QUIT").Send("+OK\r\n");
}

// The scripts sign in with USER/PASS, so glp is asked for exactly that (its
// default would ask CAPA after a handshake of TLS from the first byte).
std::vector<std::string> Args(const ScriptedServer& server, std::vector<std::string> more) {
    // The host is given by name because the messages checked below quote "localhost".
    std::vector<std::string> args{"--host", "localhost", "--port", std::to_string(server.Port()),
                                  "--user", "demo",      "--auth", "password"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(GlpTlsTest, ImplicitTlsWithTheTestCaDeletesAndTheLogShowsTheSessionButNoPassword) {
    ScriptedServer server;
    // The handshake comes before the greeting here, so even "+OK ready" travels encrypted.
    server.StartTls(Certificates().ServerCert, Certificates().ServerKey).Send("+OK ready\r\n");
    AcceptDelete(server);
    const auto result = testing::RunGlp(Args(server, {"--security", "tls", "--ca-file",
                                                      Certificates().CAFile, "-v", "delete", "1"}),
                                        kPassword);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(server.Done());
    // The text stops at the dot so that TLSv1.2 and TLSv1.3 both match.
    EXPECT_NE(result.err.find("[POP] TLS-Verbindung: TLSv1."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Zertifikat geprüft für localhost."), std::string::npos);
    EXPECT_NE(result.err.find("> PASS ****\n"), std::string::npos) << result.err;
    // Searching for "demo" alone would prove nothing, as the user name is the same word.
    EXPECT_EQ(result.err.find("PASS demo"), std::string::npos);
}

TEST(GlpTlsTest, StartTlsIsUsedWhenOfferedAndRefusedWhenNot) {
    {
        ScriptedServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSTLS\r\n.\r\n");
        server.Expect("STLS").Send("+OK go ahead\r\n");
        server.StartTls(Certificates().ServerCert, Certificates().ServerKey);
        // CAPA is expected a second time because what was announced before the handshake came
        // unprotected and may differ afterwards.
        server.Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n");
        AcceptDelete(server);
        const auto result = testing::RunGlp(Args(server, {"--security", "starttls", "--ca-file",
                                                          Certificates().CAFile, "delete", "1"}),
                                            kPassword);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(server.Done());
    }
    {
        ScriptedServer server;
        // No STLS in the list, so no handshake is scripted and no CA file is needed.
        server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n");
        const auto result =
            testing::RunGlp(Args(server, {"--security", "starttls", "delete", "1"}), kPassword);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("TLS-Fehler mit localhost: Der Server bietet kein STLS an"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(server.Done());
        // Neither USER nor PASS may appear: glp must give up rather than sign in over the plain
        // connection.
        for (const std::string& line : server.ReceivedLines())
            EXPECT_TRUE(line == "CAPA" || line == "QUIT") << line;
    }
}

TEST(GlpTlsTest, AnUnverifiableCertificateIsRefusedUnlessItsFingerprintIsGiven) {
    const std::string fingerprint = test::CertificateFingerprint(Certificates().SelfSignedCert);
    {
        ScriptedServer server;
        // No greeting is scripted, since glp should leave during the handshake.
        server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey);
        const auto result =
            testing::RunGlp(Args(server, {"--security", "tls", "delete", "1"}), kPassword);
        EXPECT_EQ(result.exitCode, 1);
        // The plain literals are wrapped in std::string because a braced list in a range-for needs
        // one element type.
        for (const std::string& fact :
             {std::string("Das Zertifikat von localhost kann nicht geprüft werden: "
                          "self-signed certificate"),
              "SHA-256-Fingerabdruck: " + fingerprint, std::string("--fingerprint")})
            EXPECT_NE(result.err.find(fact), std::string::npos) << fact << "\n" << result.err;
        // Waiting for the close first means the empty list below describes a finished connection.
        server.AwaitClientClose();
        EXPECT_TRUE(server.Done());
        EXPECT_TRUE(server.ReceivedLines().empty());
    }
    {
        std::string typed;  // lower case, no colons
        // Retyping the fingerprint in another form shows that case and colons do not matter; the
        // log must still print the original form.
        for (char c : fingerprint)
            if (c != ':') typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ScriptedServer server;
        server.StartTls(Certificates().SelfSignedCert, Certificates().ServerKey)
            .Send("+OK ready\r\n");
        AcceptDelete(server);
        const auto result = testing::RunGlp(
            Args(server, {"--security", "tls", "--fingerprint", typed, "-v", "delete", "1"}),
            kPassword);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("nach Fingerabdruck angenommen (SHA-256 " + fingerprint),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(server.Done());
    }
}

}  // namespace
}  // namespace glp
