// Protecting a POP3 session: the STLS dialogue, a reply forged in before the
// handshake, the refusals when STLS cannot be had, TLS from the first byte,
// plain sessions, and the choice of handler per security value and port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/IdExceptions.h"
#include "net/IdIOHandlerSocket.h"
#include "pop3/IdPOP3.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestCertificates.h"

namespace glp {
namespace {

using test::Certificates;
using test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The two listings differ on purpose: STLS appears only before the handshake and PIPELINING only
// after it, so a test can tell which one the client kept.
const char* const kCapaWithStls = "+OK\r\nUSER\r\nSTLS\r\n.\r\n";
const char* const kCapaAfterTls = "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n";

class POP3Security : public ::testing::Test {
protected:
    POP3Security() {
        // The name matters as well as the address: the certificate is checked against it, and it
        // appears in the error and status texts compared below.
        pop.Host = "localhost";
        pop.Port = server.Port();
        pop.Username = "alice";
        pop.Password = Secret("secret");
        // Lets the client verify the test server's certificate against the test authority.
        pop.TLSOptions.CAFile = Certificates().CAFile;
        pop.OnStatus = [this](TIdComponent*, TIdStatus status, const std::string& text) {
            // Other status events are dropped, so the list holds just the texts about encryption
            // and sign-in.
            if (status == hsStatusText) statusTexts.push_back(text);
        };
    }
    ScriptedServer& StartTls() {
        return server.StartTls(Certificates().ServerCert, Certificates().ServerKey);
    }
    // Appends a plain USER/PASS exchange and returns the server, so a test can go on chaining its
    // own steps.
    ScriptedServer& AcceptLogIn() {
        return server.Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
    }

    ScriptedServer server;
    TIdPOP3 pop;
    std::vector<std::string> statusTexts;
};

TEST_F(POP3Security, StlsIsNegotiatedBeforeLogInAndCapaIsAskedAgainAfterIt) {
    // Automatic must take the same path as STARTTLS once the server lists STLS. The client object
    // is reused, so the second round also shows that nothing of the first session disturbs the
    // next.
    for (TSecurityChoice security : {TSecurityChoice::STARTTLS, TSecurityChoice::Automatic}) {
        ScriptedServer local;
        pop.Port = local.Port();
        pop.Security = security;
        statusTexts.clear();
        local.Send("+OK ready\r\n").Expect("CAPA").Send(kCapaWithStls);
        local.Expect("STLS").Send("+OK Begin TLS\r\n");
        local.StartTls(Certificates().ServerCert, Certificates().ServerKey);
        local.Expect("CAPA").Send(kCapaAfterTls);
        local.Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
        pop.StartConnection();
        EXPECT_TRUE(local.Done());
        EXPECT_TRUE(pop.TLSActive());
        EXPECT_THAT(local.ReceivedLines(),
                    ElementsAre("CAPA", "STLS", "CAPA", "USER alice", "PASS secret"));
        // The second listing replaces the first instead of being added to it; otherwise STLS would
        // still be there. What was announced before the handshake was unprotected and must not
        // count.
        EXPECT_THAT(pop.Capabilities(), ElementsAre("USER", "PIPELINING"));
        // An ASSERT before the indexing. Only the end of the text is compared, with HasSubstr, as
        // the rest describes the connection that was negotiated.
        ASSERT_EQ(statusTexts.size(), 1u);
        EXPECT_THAT(statusTexts[0], HasSubstr(", Zertifikat geprüft für localhost."));
        // Ends the session while its server still exists, before pop is pointed at the next one.
        pop.EndConnection();
    }
}

TEST_F(POP3Security, RepliesForgedInBeforeTheHandshakeAreNeverRead) {
    pop.Security = TSecurityChoice::STARTTLS;
    // The go-ahead and a forged answer to the next CAPA in one packet: read
    // after the handshake, it would announce SASL and end the listing early.
    server.Send("+OK ready\r\n").Expect("CAPA").Send(kCapaWithStls).Expect("STLS");
    // Both replies leave in one Send, so the forged one can already sit in the client's read
    // buffer when the handshake begins. That buffer has to be emptied before TLS starts.
    server.Send("+OK Begin TLS\r\n+OK\r\nSASL PLAIN\r\n.\r\n");
    StartTls().Expect("CAPA").Send(kCapaAfterTls);
    AcceptLogIn().Expect("STAT").Send("+OK 3 300\r\n");
    pop.StartConnection();
    EXPECT_THAT(pop.Capabilities(), ElementsAre("USER", "PIPELINING"));
    // If a forged line had survived, later replies would be shifted by one and STAT would not get
    // its own answer.
    EXPECT_EQ(pop.QueryCount(), 3);
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Security, WithoutStlsNothingOfTheLogInIsSent) {
    struct Case {
        const char* name;
        TSecurityChoice security;
        const char* capa;
        const char* stlsReply;  // nullptr: STLS is not sent
        const char* message;
    };
    // Not offered and refused lead to different messages, and the server's words are taken over
    // without the blank and line end around them. In the last row Automatic does not fall back to
    // plain text: once STLS was listed, a refusal is an error there too.
    for (const Case& each : {
             Case{"no CAPA", TSecurityChoice::STARTTLS, "-ERR unknown\r\n", nullptr,
                  "TLS-Fehler mit localhost: Der Server bietet kein STLS an"},
             Case{"STLS not listed", TSecurityChoice::STARTTLS, "+OK\r\nUSER\r\n.\r\n", nullptr,
                  "TLS-Fehler mit localhost: Der Server bietet kein STLS an"},
             Case{"STLS refused", TSecurityChoice::STARTTLS, kCapaWithStls, "-ERR TLS is down\r\n",
                  "TLS-Fehler mit localhost: Der Server lehnt STLS ab: TLS is down"},
             Case{"refused under Automatic", TSecurityChoice::Automatic, kCapaWithStls,
                  "-ERR TLS is down\r\n",
                  "TLS-Fehler mit localhost: Der Server lehnt STLS ab: TLS is down"},
         }) {
        SCOPED_TRACE(each.name);
        ScriptedServer local;
        pop.Port = local.Port();
        pop.Security = each.security;
        local.Send("+OK ready\r\n").Expect("CAPA").Send(each.capa);
        if (each.stlsReply != nullptr) local.Expect("STLS").Send(each.stlsReply);
        // The client says QUIT in the clear and then closes; neither USER nor PASS may come before
        // it.
        local.Expect("QUIT").AwaitClientClose();
        try {
            pop.StartConnection();
            FAIL() << "logged in";
        } catch (const EIdTLSError& e) {
            EXPECT_EQ(e.Message(), each.message);
        }
        EXPECT_TRUE(local.Done());
        EXPECT_FALSE(pop.IsOpen());
    }
}

TEST_F(POP3Security, AutomaticStaysPlainOnlyToALoopbackAddressAndSaysSo) {
    // Without an answer to CAPA there is no STLS to use. Automatic goes on in plain text here
    // because the peer's address is a loopback one, and it reports that the session is not
    // encrypted.
    pop.Security = TSecurityChoice::Automatic;
    server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR unknown\r\n");
    AcceptLogIn();
    pop.StartConnection();
    EXPECT_FALSE(pop.TLSActive());
    EXPECT_THAT(statusTexts, ElementsAre("Verbindung nicht verschlüsselt."));
    EXPECT_TRUE(server.Done());
}

TEST_F(POP3Security, NoneKeepsThePlainDialogueAndSaysItIsNotEncrypted) {
    pop.Security = TSecurityChoice::None;
    std::vector<std::string> sent;
    pop.OnCommandSent = [&sent](const std::string& line) { sent.push_back(line); };
    server.GreetAndAcceptLogIn("alice", "secret");
    pop.StartConnection();
    EXPECT_THAT(server.ReceivedLines(), ElementsAre("USER alice", "PASS secret"));
    // What observers of the commands see is masked, while the server above received the real
    // password.
    EXPECT_THAT(sent, ElementsAre("USER alice", "PASS ****"));
    EXPECT_THAT(statusTexts, ElementsAre("Verbindung nicht verschlüsselt."));
}

TEST_F(POP3Security, ImplicitTlsGreetsAndLogsInOverTlsWithoutCapa) {
    pop.Security = TSecurityChoice::ImplicitTLS;
    // TLS comes first in the script, ahead of the greeting. There is no CAPA step, so a client
    // that asked for one would break the dialogue.
    StartTls().Send("+OK ready <1.2@localhost>\r\n");
    pop.APOP = true;
    // The expected digest is computed by the client's own function, so this checks which stamp and
    // password go in and not the algorithm, which has its fixed values in the session tests.
    server.Expect("APOP alice " + TIdPOP3::ApopDigest("<1.2@localhost>", Secret("secret")))
        .Send("+OK\r\n");
    pop.StartConnection();
    EXPECT_TRUE(pop.TLSActive());
    EXPECT_TRUE(server.Done());
    ASSERT_EQ(statusTexts.size(), 1u);
    EXPECT_THAT(statusTexts[0], HasSubstr("TLS-Verbindung: "));
}

TEST_F(POP3Security, ApopAfterStlsUsesTheGreetingsTimestamp) {
    pop.Security = TSecurityChoice::STARTTLS;
    pop.APOP = true;
    // The server greets once, before the handshake, and not again after it. The client therefore
    // has to keep this stamp across the switch to TLS.
    server.Send("+OK ready <7.8@localhost>\r\n").Expect("CAPA").Send(kCapaWithStls);
    server.Expect("STLS").Send("+OK\r\n");
    StartTls().Expect("CAPA").Send(kCapaAfterTls);
    server.Expect("APOP alice " + TIdPOP3::ApopDigest("<7.8@localhost>", Secret("secret")))
        .Send("+OK\r\n");
    pop.StartConnection();
    EXPECT_TRUE(server.Done());
}

TEST(POP3SecurityChoice, HandlerKindPerSecurityAndPort) {
    struct Case {
        TSecurityChoice security;
        int32_t port;
        TIdTLSMode mode;
    };
    // The port decides only under Automatic: 995 means TLS from the first byte, while 110 and 1110
    // mean STLS. The explicit choices override it, so STARTTLS on 995 stays explicit and
    // ImplicitTLS on 110 stays implicit.
    for (const Case& each : {Case{TSecurityChoice::Automatic, 995, tlsImplicit},
                             Case{TSecurityChoice::Automatic, 110, tlsExplicit},
                             Case{TSecurityChoice::Automatic, 1110, tlsExplicit},
                             Case{TSecurityChoice::ImplicitTLS, 110, tlsImplicit},
                             Case{TSecurityChoice::STARTTLS, 995, tlsExplicit},
                             Case{TSecurityChoice::None, 995, tlsNone}}) {
        SCOPED_TRACE(each.port);
        EXPECT_EQ(TLSModeFor(each.security, each.port), each.mode);
    }
}

TEST(POP3SecurityChoice, LoopbackMeansTheResolvedAddressNotTheName) {
    for (const char* loopback :
         {"127.0.0.1", "127.0.0.53", "127.255.255.254", "::1", "[::1]", "::ffff:127.0.0.1"})
        EXPECT_TRUE(IsLoopbackAddress(loopback)) << loopback;
    for (const char* other : {"localhost", "128.0.0.1", "10.0.0.1", "0.0.0.0", "::", "::2",
                              "::ffff:10.0.0.1", "fe80::1", "192.168.1.127", ""})
        EXPECT_FALSE(IsLoopbackAddress(other)) << other;
}

}  // namespace
}  // namespace glp
