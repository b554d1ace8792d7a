// Signing in: the decision table of the sign-in choice, and the "AUTH"
// dialogue against the scripted server (SCRAM with its server signature,
// the 255-octet command line, cancelling, response codes, and Automatic
// refusing a password in the clear before anything secret is sent).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "pop3/IdPOP3.h"
#include "sasl/SaslBase64.h"
#include "sasl/SaslCramMd5.h"
#include "sasl/SaslScram.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Choice = TSignInChoice;
using Method = TSignInMethod;

TEST(SignInChoice, DecisionTable) {
    const std::vector<std::string> all = {"PLAIN", "CRAM-MD5", "SCRAM-SHA-1", "SCRAM-SHA-256"};
    const std::vector<std::string> plainOnly = {"PLAIN"};
    const std::vector<std::string> none;
    // One set of facts known before signing in, with the decision expected from it. ChooseSignIn
    // needs no connection, so the policy can be tested here without a server.
    struct Row {
        const char* name;
        Choice choice;
        // The mechanisms listed by the server, in its own order and spelling; neither may
        // influence the choice, as the row with "cram-md5" shows for the case.
        std::vector<std::string> offered;
        // False when the server did not answer CAPA, which is a different fact from an answer that
        // lists no mechanism.
        bool capa;
        bool timestamp;
        bool protectedLink;
        bool loopback;
        // Not compared in the rows that are refused; there it merely fills the place.
        Method method;
        bool refused;
    };
    // Automatic goes from strong to weak: SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP with a
    // timestamp, then PLAIN or USER/PASS, these two only over TLS or to loopback. Without CAPA it
    // uses USER/PASS over TLS or to loopback, and elsewhere APOP or a refusal. A named choice is
    // not swapped for another kind: a missing mechanism is refused. OAuth2 differs twice: it tries
    // XOAUTH2 even when unlisted, and it refuses to send a token in the clear to another host
    // although it was chosen.
    const Row rows[] = {
        {"auto takes SCRAM-SHA-256 first", Choice::Automatic, all, true, true, false, false,
         Method::ScramSha256, false},
        {"auto SCRAM-SHA-1 next",
         Choice::Automatic,
         {"PLAIN", "SCRAM-SHA-1"},
         true,
         false,
         false,
         false,
         Method::ScramSha1,
         false},
        {"auto CRAM-MD5 before APOP",
         Choice::Automatic,
         {"cram-md5", "PLAIN"},
         true,
         true,
         false,
         false,
         Method::CramMd5,
         false},
        {"auto APOP with a timestamp", Choice::Automatic, plainOnly, true, true, false, false,
         Method::Apop, false},
        {"auto PLAIN over TLS", Choice::Automatic, plainOnly, true, false, true, false,
         Method::Plain, false},
        {"auto PLAIN to loopback", Choice::Automatic, plainOnly, true, false, false, true,
         Method::Plain, false},
        {"auto USER/PASS over TLS without SASL", Choice::Automatic, none, true, false, true, false,
         Method::UserPass, false},
        {"auto refuses PLAIN in the clear to another host", Choice::Automatic, plainOnly, true,
         false, false, false, Method::UserPass, true},
        {"auto refuses USER/PASS in the clear to another host", Choice::Automatic, none, true,
         false, false, false, Method::UserPass, true},
        {"auto: no CAPA on loopback is USER/PASS even with a timestamp", Choice::Automatic, none,
         false, true, false, true, Method::UserPass, false},
        {"auto: no CAPA over TLS is USER/PASS", Choice::Automatic, none, false, false, true, false,
         Method::UserPass, false},
        {"auto: no CAPA in the clear elsewhere takes APOP", Choice::Automatic, none, false, true,
         false, false, Method::Apop, false},
        {"auto: no CAPA in the clear elsewhere without timestamp is refused", Choice::Automatic,
         none, false, false, false, false, Method::UserPass, true},
        {"password as chosen, even in the clear", Choice::Password, all, true, true, false, false,
         Method::UserPass, false},
        {"APOP as chosen", Choice::APOP, all, true, false, false, false, Method::Apop, false},
        {"SCRAM prefers SHA-256", Choice::SCRAM, all, true, false, false, false,
         Method::ScramSha256, false},
        {"SCRAM takes SHA-1",
         Choice::SCRAM,
         {"SCRAM-SHA-1"},
         true,
         false,
         false,
         false,
         Method::ScramSha1,
         false},
        {"SCRAM not offered", Choice::SCRAM, plainOnly, true, false, true, false, Method::UserPass,
         true},
        {"CRAM-MD5 not offered", Choice::CramMD5, plainOnly, true, false, true, false,
         Method::UserPass, true},
        {"PLAIN as chosen, even in the clear", Choice::Plain, plainOnly, true, false, false, false,
         Method::Plain, false},
        {"PLAIN not offered", Choice::Plain, none, false, false, true, true, Method::UserPass,
         true},
        {"OAuth2 prefers OAUTHBEARER",
         Choice::OAuth2,
         {"XOAUTH2", "OAUTHBEARER"},
         true,
         false,
         true,
         false,
         Method::OAuthBearer,
         false},
        {"OAuth2 takes XOAUTH2 even when CAPA leaves it out", Choice::OAuth2, plainOnly, true,
         false, true, false, Method::XOAuth2, false},
        {"OAuth2 to loopback in the clear",
         Choice::OAuth2,
         {"OAUTHBEARER"},
         true,
         false,
         false,
         true,
         Method::OAuthBearer,
         false},
        {"OAuth2 refuses a token in the clear to another host",
         Choice::OAuth2,
         {"XOAUTH2"},
         true,
         false,
         false,
         false,
         Method::XOAuth2,
         true},
        {"auto never takes OAuth2",
         Choice::Automatic,
         {"OAUTHBEARER", "XOAUTH2"},
         true,
         false,
         true,
         false,
         Method::UserPass,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Built afresh for each row, so no fact carries over from the row before.
        TSignInFacts facts;
        facts.Choice = row.choice;
        facts.SaslMechanisms = row.offered;
        facts.CapaAnswered = row.capa;
        facts.GreetingHasTimestamp = row.timestamp;
        facts.Protected = row.protectedLink;
        facts.PeerIsLoopback = row.loopback;
        const TSignInDecision decision = ChooseSignIn(facts);
        // A non-empty Refusal is what marks a refused decision; the text is printed when the row
        // disagrees.
        EXPECT_EQ(!decision.Refusal.empty(), row.refused) << decision.Refusal;
        if (!row.refused) {
            EXPECT_EQ(decision.Method, row.method);
        }
    }
}

TEST(SignInChoice, SaslLineAndResponseCodes) {
    // Several blanks in a row separate no empty entry, and names are brought to capitals. The
    // keyword has to be the whole first word, so "SASLX" is not a SASL line.
    EXPECT_THAT(SaslMechanismsOfLine("SASL PLAIN  scram-sha-256"),
                ElementsAre("PLAIN", "SCRAM-SHA-256"));
    EXPECT_TRUE(SaslMechanismsOfLine("SASLX PLAIN").empty());
    // The code must open the text, apart from a leading blank such as the one left behind "-ERR".
    // Brackets further on are ordinary words of the server and give no code.
    EXPECT_EQ(ResponseCodeOf(" [AUTH] Authentication failed."), "AUTH");
    EXPECT_EQ(ResponseCodeOf("[SYS/TEMP] try later"), "SYS/TEMP");
    EXPECT_EQ(ResponseCodeOf("[IN-USE] locked"), "IN-USE");
    EXPECT_EQ(ResponseCodeOf("[LOGIN-DELAY] wait"), "LOGIN-DELAY");
    EXPECT_EQ(ResponseCodeOf("no code [AUTH]"), "");
    EXPECT_EQ(ResponseCodeOf("[] empty"), "");
    // An overlong code is dropped as a whole, not cut: 40 letters give an empty result, while the
    // 11 characters of "LOGIN-DELAY" pass.
    EXPECT_EQ(ResponseCodeOf("[" + std::string(40, 'A') + "] long"), "");
}

// A client whose peer counts as another host, though the scripted server
// runs on 127.0.0.1.
class RemotePOP3 : public TIdPOP3 {
protected:
    // Replaces just the address check. The connection still goes to the local server, but the
    // sign-in choice sees a distant peer and applies the stricter rules.
    bool PeerIsLoopback() const override { return false; }
};

// The server side of SCRAM-SHA-256 for user "alice", password "secret".
struct ScramServer {
    // Kept in base64, as it goes out in the server's first message; the key derivation below needs
    // it decoded.
    static constexpr const char* kSalt = "c2FsdHNhbHQ=";
    // The client's first message without its leading "n,,". It is kept because the signature
    // covers it again at the end.
    std::string clientFirstBare;
    // Doubles as the state of the dialogue: while it is non-empty the server has sent its
    // challenge and waits for the client's final message.
    std::string serverFirst;
    // When set, the signature sent to the client is wrong; the rest of the dialogue stays the
    // same.
    bool forge = false;

    // Keys and results are raw bytes that may contain NUL, so lengths are passed explicitly and
    // the result is built from pointer and length.
    static std::string Hmac(std::string_view key, std::string_view data) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &length);
        return std::string(reinterpret_cast<char*>(out), length);
    }

    // The reply to each line the client sends.
    ScriptedServer::Reply operator()(const std::string& line) {
        if (line.starts_with("AUTH SCRAM-SHA-256 ")) {
            // "AUTH SCRAM-SHA-256 " is 19 characters long, and the initial response follows in
            // base64. The substr(3) removes the "n,," header, which is not part of the signed
            // text.
            clientFirstBare = DecodeBase64(line.substr(19)).value().substr(3);
            // A nonce with characters beyond base64, as Dovecot's has.
            serverFirst = "r=" + clientFirstBare.substr(clientFirstBare.find("r=") + 2) +
                          "%x)y$z,s=" + kSalt + ",i=4096";
            return {"+ " + EncodeBase64(serverFirst) + "\r\n"};
        }
        if (!serverFirst.empty() && line != "*" && !line.empty()) {
            const std::string clientFinal = DecodeBase64(line).value();
            // The signed text includes the client's final message up to, but without, its proof,
            // hence the cut at ",p=".
            const std::string withoutProof = clientFinal.substr(0, clientFinal.find(",p="));
            const std::string salt = DecodeBase64(kSalt).value();
            unsigned char salted[32];
            // The password length of 6 and the 4096 rounds have to agree with "secret" and with
            // the "i=4096" sent above; a difference would give the client another key, and it
            // would reject an honest server. The 32 is the size of a SHA-256 result.
            PKCS5_PBKDF2_HMAC("secret", 6, reinterpret_cast<const unsigned char*>(salt.data()),
                              static_cast<int>(salt.size()), 4096, EVP_sha256(), 32, salted);
            const std::string key(reinterpret_cast<char*>(salted), 32);
            // Both sides must build this from the same three messages, byte for byte, joined by
            // commas. It has to be put together before serverFirst is cleared below.
            const std::string authMessage =
                clientFirstBare + "," + serverFirst + "," + withoutProof;
            std::string signature = Hmac(Hmac(key, "Server Key"), authMessage);
            // Flips a single bit. The message stays well formed and has the right length, so only
            // a real comparison of the signature can notice it.
            if (forge) signature[0] = static_cast<char>(signature[0] ^ 1);
            // The challenge is answered, so the next line falls through to the replies below.
            serverFirst.clear();
            return {"+ " + EncodeBase64("v=" + EncodeBase64(signature)) + "\r\n"};
        }
        // The signature went out as a continuation, which the client must answer with an empty
        // line before the server can say +OK.
        if (line.empty()) return {"+OK Logged in.\r\n"};
        // A lone star is the client's cancellation of a running AUTH.
        if (line == "*") return {"-ERR [AUTH] Authentication aborted by client.\r\n"};
        return {"-ERR unexpected\r\n"};
    }
};

class SignIn : public ::testing::Test {
protected:
    // Called before StartConnection(). Security is None so that these dialogues run in the clear
    // and can be scripted line by line; tests that need another port or password set it
    // afterwards.
    template <typename Client>
    void Prepare(Client& client) {
        client.Host = ScriptedServer::Host();
        client.Port = server.Port();
        client.Username = "alice";
        client.Password = "secret";
        client.Security = TSecurityChoice::None;
        client.OnCommandSent = [this](const std::string& line) { told.push_back(line); };
    }

    ScriptedServer server;
    // The commands as reported to OnCommandSent, in their masked form; the unmasked lines are in
    // server.ReceivedLines().
    std::vector<std::string> told;
};

TEST_F(SignIn, ScramSha256ChecksTheServerSignatureAndSendsTheEmptyLineAfterIt) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.SignIn = TSignInChoice::Automatic;
    std::vector<std::string> statusTexts;
    pop.OnStatus = [&statusTexts](TIdComponent*, TIdStatus status, const std::string& text) {
        if (status == hsStatusText) statusTexts.push_back(text);
    };
    // The greeting carries a timestamp and PLAIN is listed too, so Automatic has weaker ways open
    // and must still pick SCRAM-SHA-256.
    server.Send("+OK ready <1.2@host>\r\n")
        .Expect("CAPA")
        .Send("+OK\r\nSASL PLAIN SCRAM-SHA-1 SCRAM-SHA-256\r\nUSER\r\n.\r\n")
        .Answer(ScramServer{});
    pop.StartConnection();
    EXPECT_TRUE(pop.IsOpen());
    const std::vector<std::string> lines = server.ReceivedLines();
    // Four lines: CAPA, AUTH with the first message, the final message, and the empty line that
    // accepts the signature. An ASSERT, as the lines are indexed below.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[1], ::testing::StartsWith("AUTH SCRAM-SHA-256 "));
    EXPECT_EQ(lines[3], "");
    // Each SASL line shows as the same mask, even the empty one, so the report gives away neither
    // content nor length.
    EXPECT_THAT(told, ElementsAre("CAPA", "AUTH SCRAM-SHA-256 ****", "****", "****"));
    EXPECT_THAT(statusTexts,
                ElementsAre("Verbindung nicht verschlüsselt.", "Anmeldung mit SCRAM-SHA-256."));
    // Ended after the checks, because QUIT would be added to the reported commands.
    pop.EndConnection();
}

TEST_F(SignIn, AForgedScramServerSignatureCancelsAndFailsTheLogIn) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.SignIn = TSignInChoice::SCRAM;
    ScramServer forger;
    // Set before the object is handed to the server, so it holds from the first line on.
    forger.forge = true;
    server.Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send("+OK\r\nSASL SCRAM-SHA-256\r\n.\r\n")
        .Answer(forger);
    try {
        pop.StartConnection();
        FAIL() << "logged in";
    } catch (const ESaslError& e) {
        // The failure is the client's own finding, not a refusal by the server, hence ESaslError
        // with the text about the signature.
        EXPECT_EQ(e.Message(), kScramForgedSignature);
    }
    EXPECT_FALSE(pop.IsOpen());
    EXPECT_TRUE(server.Done());
    const std::vector<std::string> lines = server.ReceivedLines();
    ASSERT_EQ(lines.size(), 5u);
    // The star stands where the empty line would have accepted the signature. The client cancels,
    // then leaves with QUIT.
    EXPECT_EQ(lines[3], "*");
    EXPECT_EQ(lines[4], "QUIT");
}

TEST_F(SignIn, InitialResponseOnTheCommandLineUpTo255Octets) {
    // "AUTH PLAIN " + base64 of NUL "alice" NUL password, + CR LF: a
    // 174-byte password makes 180 bytes, 240 base64 characters, 253 octets.
    struct Case {
        const char* name;
        size_t passwordLength;
        bool onCommandLine;
    };
    // With 7 bytes for the two NULs and "alice", 173 gives 180 bytes, 240 base64 characters and
    // 253 octets with "AUTH PLAIN " and the line end. One byte more gives 181 bytes, 244
    // characters and 257 octets. Base64 grows in steps of 4, so these are the nearest lengths on
    // either side of 255.
    for (const Case& each : {Case{"253 octets", 173, true}, Case{"257 octets", 174, false}}) {
        SCOPED_TRACE(each.name);
        ScriptedServer local;
        TIdPOP3 pop;
        Prepare(pop);
        pop.Port = local.Port();
        pop.SignIn = TSignInChoice::Plain;
        pop.Password = std::string(each.passwordLength, 'p');
        // The length 7 is given explicitly; without it the string would end at its leading NUL and
        // be empty.
        const std::string initial = EncodeBase64(std::string("\0alice\0", 7) + pop.Password);
        local.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL PLAIN\r\n.\r\n");
        if (each.onCommandLine) {
            // Guards the test itself: were the limit or the sizes changed, the case would no
            // longer lie on the side it is meant for.
            EXPECT_LE(std::string("AUTH PLAIN " + initial + "\r\n").size(), kMaxAuthCommandOctets);
            local.Expect("AUTH PLAIN " + initial).Send("+OK\r\n");
        } else {
            EXPECT_GT(std::string("AUTH PLAIN " + initial + "\r\n").size(), kMaxAuthCommandOctets);
            // Too long for one line, so the command goes out bare. The server's empty challenge
            // invites the same response, which then travels on a line of its own.
            local.Expect("AUTH PLAIN").Send("+ \r\n").Expect(initial).Send("+OK\r\n");
        }
        pop.StartConnection();
        EXPECT_TRUE(local.Done());
        pop.EndConnection();
    }
}

TEST_F(SignIn, ABadChallengeIsCancelledWithAStar) {
    struct Case {
        const char* name;
        const char* challenge;
        const char* message;
    };
    // The first challenge cannot be decoded. The second decodes to nothing, which leaves CRAM-MD5
    // without a text to key its digest on. In both cases the client must cancel instead of sending
    // an answer.
    for (const Case& each :
         {Case{"not base64", "+ not*base64\r\n", "SASL: Nachricht des Servers ist kein Base64"},
          Case{"empty CRAM-MD5 challenge", "+ \r\n", kSaslUnexpectedChallenge}}) {
        SCOPED_TRACE(each.name);
        ScriptedServer local;
        TIdPOP3 pop;
        Prepare(pop);
        pop.Port = local.Port();
        pop.SignIn = TSignInChoice::CramMD5;
        local.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL CRAM-MD5\r\n.\r\n");
        local.Expect("AUTH CRAM-MD5").Send(each.challenge);
        // The -ERR that acknowledges the star has to be read before QUIT is sent. The error raised
        // names the bad challenge, not the server's "canceled".
        local.Expect("*").Send("-ERR canceled\r\n").Expect("QUIT").AwaitClientClose();
        try {
            pop.StartConnection();
            FAIL() << "logged in";
        } catch (const ESaslError& e) {
            EXPECT_EQ(e.Message(), each.message);
        }
        EXPECT_TRUE(local.Done());
    }
}

TEST_F(SignIn, CramMd5AndTheResponseCodeOfARefusal) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.SignIn = TSignInChoice::CramMD5;
    const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL CRAM-MD5\r\n.\r\n");
    server.Expect("AUTH CRAM-MD5").Send("+ " + EncodeBase64(challenge) + "\r\n");
    // Uses the library's own mechanism for the expected answer, so this test checks how the
    // response travels and not how the digest is computed.
    TSaslCramMd5 expected("alice", "secret");
    server.Expect(EncodeBase64(expected.Respond(challenge)));
    server.Send("-ERR [AUTH] Authentication failed.\r\n").Expect("QUIT").AwaitClientClose();
    try {
        pop.StartConnection();
        FAIL() << "logged in";
    } catch (const EIdPOP3AuthFailed& e) {
        // The code is handed over without its brackets, for callers that decide by it, while the
        // message keeps the server's text whole.
        EXPECT_EQ(e.ResponseCode, "AUTH");
        EXPECT_THAT(e.Message(), HasSubstr("[AUTH] Authentication failed."));
    }
    EXPECT_TRUE(server.Done());
}

TEST_F(SignIn, ARefusedTokenGetsTheDummyResponseAndItsStatusIsReported) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.SignIn = TSignInChoice::OAuth2;
    pop.AccessToken = "tok";
    // Written as two literals because a hex escape takes in each hex digit that follows:
    // "\x01auth" would be read as \x01a and swallow the "a" of "auth".
    const std::string initial = EncodeBase64(
        "n,a=alice,\x01"
        "auth=Bearer tok\x01\x01");
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL OAUTHBEARER\r\n.\r\n");
    // The server does not refuse at once. It sends its reason as a continuation, and the client
    // has to answer that with the dummy response before the -ERR arrives; without it both sides
    // would wait.
    server.Expect("AUTH OAUTHBEARER " + initial)
        .Send("+ " + EncodeBase64(R"({"status":"401","schemes":"bearer"})") + "\r\n")
        .Expect("AQ==")
        .Send("-ERR [AUTH] Authentication failed.\r\n")
        .Expect("QUIT")
        .AwaitClientClose();
    try {
        pop.StartConnection();
        FAIL() << "logged in";
    } catch (const EIdPOP3AuthFailed& e) {
        EXPECT_EQ(e.ResponseCode, "AUTH");
        // The status is taken from the JSON in the continuation and added to the text of the later
        // -ERR, so both sources meet in one message.
        EXPECT_THAT(e.Message(), HasSubstr("Authentication failed. (status 401)"));
        EXPECT_THAT(e.Message(), ::testing::Not(HasSubstr("tok")));
    }
    // The token is masked in the report, and so is the dummy response, as it is a SASL line like
    // the others.
    EXPECT_THAT(told, ElementsAre("CAPA", "AUTH OAUTHBEARER ****", "****", "QUIT"));
    EXPECT_TRUE(server.Done());
}

TEST_F(SignIn, EveryResponseCodeOfARefusalIsKeptWithTheServersText) {
    // The codes include a slash and hyphens, so the extraction must accept more than letters.
    for (const char* code : {"SYS/TEMP", "SYS/PERM", "IN-USE", "LOGIN-DELAY"}) {
        SCOPED_TRACE(code);
        ScriptedServer local;
        TIdPOP3 pop;
        Prepare(pop);
        pop.Port = local.Port();
        pop.SignIn = TSignInChoice::Plain;
        local.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL PLAIN\r\n.\r\n");
        local.Expect("AUTH PLAIN AGFsaWNlAHNlY3JldA==")
            .Send("-ERR [" + std::string(code) + "] not now\r\n")
            .Expect("QUIT")
            .AwaitClientClose();
        try {
            pop.StartConnection();
            FAIL() << "logged in";
        } catch (const EIdPOP3AuthFailed& e) {
            EXPECT_EQ(e.ResponseCode, code);
            EXPECT_THAT(e.Message(), HasSubstr("[" + std::string(code) + "] not now"));
        }
        EXPECT_TRUE(local.Done());
    }
}

TEST_F(SignIn, AutomaticRefusesAClearPasswordToAnotherHostBeforeSendingIt) {
    RemotePOP3 pop;
    Prepare(pop);
    pop.SignIn = TSignInChoice::Automatic;
    // The server offers both PLAIN and USER, so the refusal rests on the clear connection to a
    // peer that does not count as loopback and not on a missing method.
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL PLAIN\r\nUSER\r\n.\r\n");
    server.Expect("QUIT").AwaitClientClose();
    EXPECT_THROW(pop.StartConnection(), EIdSignInRefused);
    EXPECT_TRUE(server.Done());
    // Neither AUTH nor USER appears, so not even the user name left the client.
    EXPECT_THAT(server.ReceivedLines(), ElementsAre("CAPA", "QUIT"));
}

TEST_F(SignIn, AutomaticKeepsUserPassForAServerWithoutCapa) {
    TIdPOP3 pop;
    Prepare(pop);
    pop.SignIn = TSignInChoice::Automatic;
    // The greeting offers a timestamp, yet USER/PASS is expected: this client sees a loopback
    // peer, and there an unanswered CAPA leads to USER/PASS and not to APOP.
    server.Send("+OK ready <1.2@host>\r\n").Expect("CAPA").Send("-ERR unknown command\r\n");
    server.Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
    pop.StartConnection();
    EXPECT_TRUE(server.Done());
    pop.EndConnection();
}

}  // namespace
}  // namespace glp

namespace glp {
namespace {

// A server that repeats what it was sent in its "-ERR" (or in a reply that
// is not POP3 at all): nothing of a secret may reach the error's text, in
// any form the server could have taken it from.
TEST(EchoedSecrets, AreMaskedInEveryServerTextWeRaise) {
    const std::string password = "s3cret";
    const std::string token = "ya29.tok";
    // The 13 counts two NULs, five letters of "alice" and six of the password; the length is
    // needed because the text starts with a NUL.
    const std::string plainResponse = EncodeBase64(std::string("\0alice\0s3cret", 13));
    // Takes the part after the last blank, decodes it and turns the NULs into blanks, so that the
    // secret comes back as readable text within one line. If the part is not base64, the line is
    // echoed as it came.
    const auto decodedAuth = [](const std::string& line) {
        std::string decoded = DecodeBase64(line.substr(line.rfind(' ') + 1)).value_or(line);
        std::replace(decoded.begin(), decoded.end(), '\0', ' ');
        return decoded;
    };
    const auto upper = [](std::string line) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can have.
        for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return line;
    };
    struct Row {
        const char* name;
        TSignInChoice signIn;
        // Gets the line the client sent and returns the form in which the server repeats it.
        std::function<std::string(const std::string&)> echo;
        const char* replyStart;
    };
    // The rows combine three carriers of a secret, PASS, AUTH PLAIN and XOAUTH2, with different
    // echoes: as sent, in capitals, decoded, or as base64 the client did not send itself. One
    // reply is no POP3 reply, so the error for unrecognised replies is covered as well.
    const Row rows[] = {
        {"PASS repeated", TSignInChoice::Password, [](const std::string& l) { return l; },
         "-ERR [AUTH] bad command "},
        {"PASS repeated in capitals", TSignInChoice::Password, upper, "-ERR [AUTH] bad "},
        {"the password's own base64", TSignInChoice::Password,
         [](const std::string&) { return EncodeBase64("s3cret"); }, "-ERR [AUTH] "},
        {"PASS in a reply that is no POP3 reply", TSignInChoice::Password,
         [](const std::string& l) { return l; }, "what? "},
        {"AUTH PLAIN's response repeated in base64", TSignInChoice::Plain,
         [](const std::string& l) { return l; }, "-ERR [AUTH] "},
        {"AUTH PLAIN's response repeated in capitals", TSignInChoice::Plain, upper, "-ERR [AUTH] "},
        {"AUTH PLAIN's response repeated decoded", TSignInChoice::Plain, decodedAuth,
         "-ERR [AUTH] "},
        {"XOAUTH2's response repeated", TSignInChoice::OAuth2,
         [](const std::string& l) { return l; }, "-ERR [AUTH] "},
        {"the token repeated decoded", TSignInChoice::OAuth2, decodedAuth, "-ERR [AUTH] "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer server;
        server.Send("+OK ready\r\n").Answer([&](const std::string& line) -> ScriptedServer::Reply {
            // The same offer in each row; the client's SignIn decides which method is used.
            if (line == "CAPA") return {"+OK\r\nSASL PLAIN XOAUTH2\r\n.\r\n"};
            // The user name is accepted so that the dialogue gets as far as PASS, the line whose
            // echo matters.
            if (line == "USER alice") return {"+OK\r\n"};
            return {row.replyStart + row.echo(line) + "\r\n", true};
        });
        TIdPOP3 pop;
        pop.Host = ScriptedServer::Host();
        pop.Port = server.Port();
        pop.Username = "alice";
        pop.Password = password;
        pop.AccessToken = row.signIn == TSignInChoice::OAuth2 ? token : "";
        pop.SignIn = row.signIn;
        std::string shown;
        try {
            pop.StartConnection();
            ADD_FAILURE() << "logged in";
        } catch (const Exception& e) {
            shown = e.Message();
        }
        // The stored reply is a second way for the secret to reach a log or a dialog, so it is
        // held to the same checks as the message.
        const std::string lastReply = pop.LastReply().TextWithLineEnds();
        for (const std::string& text : {shown, lastReply}) {
            // Both sides are in capitals, so one check finds the secret as sent and as changed by
            // the server.
            EXPECT_THAT(upper(text), ::testing::Not(HasSubstr("S3CRET"))) << text;
            EXPECT_THAT(upper(text), ::testing::Not(HasSubstr("YA29.TOK"))) << text;
            EXPECT_THAT(upper(text), ::testing::Not(HasSubstr(upper(plainResponse)))) << text;
            // Compared in its exact spelling, since that is how the row with the password's own
            // base64 sends it.
            EXPECT_THAT(text, ::testing::Not(HasSubstr(EncodeBase64(password)))) << text;
        }
        // Shows that the echo did reach the message and was masked there. An empty or replaced
        // text would pass the checks above without proving anything.
        EXPECT_THAT(shown, HasSubstr("****"));
    }
}

}  // namespace
}  // namespace glp
