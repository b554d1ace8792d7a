// The SASL mechanisms against the examples of their RFCs, and the server
// messages a mechanism must refuse.
#include <gtest/gtest.h>

#include <string>

#include "sasl/SaslBase64.h"
#include "sasl/SaslCramMd5.h"
#include "sasl/SaslOAuth.h"
#include "sasl/SaslPlain.h"
#include "sasl/SaslScram.h"

namespace glp {
namespace {

using namespace std::string_literals;

// Plays the server's part of each exchange from fixed strings, so no network is needed. A
// mechanism is built with a user and a secret, InitialResponse gives its opening message, and
// Respond takes one server message at a time and returns the answer, whose bytes are read through
// Reveal. Complete tells whether the client may regard the exchange as finished, and input that
// must be refused shows up as ESaslError. Both SCRAM tests read the constant example table;
// otherwise the tests share no state, and a refusal is tried on a new object where an earlier call
// could have caused it.
struct ScramExample {
    const char* name;
    TSaslScram::THash hash;
    // Given to the constructor in place of a random nonce. The proof covers the nonce, so without
    // a fixed one the expected messages could not be compared byte for byte.
    const char* clientNonce;
    const char* clientFirst;
    const char* serverFirst;
    const char* clientFinal;
    const char* serverFinal;
};

// RFC 5802, 5 and RFC 7677, 3: user "user", password "pencil".
const ScramExample kScramExamples[] = {
    {"RFC 5802 SCRAM-SHA-1", TSaslScram::THash::Sha1, "fyko+d2lbbFgONRv9qkxdawL",
     "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
     "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
     "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
     "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {"RFC 7677 SCRAM-SHA-256", TSaslScram::THash::Sha256, "rOprNGfwEbeRWgbNEkqO",
     "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
     "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
     "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
};

// The proof depends on the password, salt, iteration count and the messages so far, so one equal
// clientFinal confirms the whole key derivation. Its c=biws is the base64 form of "n,,", the start
// of clientFirst.
TEST(SaslScram, RfcExamplesGiveTheProofAndAcceptTheServerSignature) {
    for (const ScramExample& example : kScramExamples) {
        SCOPED_TRACE(example.name);
        TSaslScram scram(example.hash, "user", Secret("pencil"), example.clientNonce);
        EXPECT_EQ(scram.InitialResponse().Reveal(), example.clientFirst);
        EXPECT_EQ(scram.Respond(example.serverFirst).Reveal(), example.clientFinal);
        // Sending the proof is not the end: the client must still see that the server knows the
        // password too, which only the v= message shows.
        EXPECT_FALSE(scram.Complete());
        // A good server signature is answered with an empty response, not with an error.
        EXPECT_EQ(scram.Respond(example.serverFinal).Reveal(), "");
        EXPECT_TRUE(scram.Complete());
        // Once complete, the object takes no further message, so one object serves one login.
        EXPECT_THROW(scram.Respond("v=x"), ESaslError);
    }
}

TEST(SaslScram, RefusesServerMessagesItCannotTrust) {
    const ScramExample& example = kScramExamples[1];
    // The client's 20 characters followed by the server's part. The rows below use it where the
    // nonce must be good, so that only the salt or the iteration count can be the cause of the
    // refusal.
    const std::string nonce = "rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0";
    struct Case {
        const char* name;
        std::string serverFirst;
        std::string serverFinal;  // checked only when serverFirst is good
        const char* message;
    };
    const std::string good = example.serverFirst;
    // The rows hold std::string members because several texts are put together here; the list and
    // its strings live until the loop ends.
    for (const Case& each : {
             // This value is well-formed base64 of 32 bytes, the length of a SHA-256 signature, so
             // only the comparison of the bytes can refuse it. "AAAA" in the next row decodes to 3
             // bytes and fails on length.
             Case{"forged signature", good,
                  "v=AAAAZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=", kScramForgedSignature},
             Case{"signature of the wrong length", good, "v=AAAA", kScramForgedSignature},
             Case{"signature not base64", good, "v=*not base64*", kScramForgedSignature},
             Case{"server error", good, "e=invalid-proof",
                  "SCRAM: Der Server meldet einen Fehler: invalid-proof"},
             Case{"no signature", good, "x=1", kScramBadServerMessage},
             Case{"nonce of another client", "r=someoneelse,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "",
                  kScramNonceMismatch},
             Case{"nonce not extended", "r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
                  "", kScramNonceMismatch},
             Case{"mandatory extension first", "m=ext," + good, "", kScramBadServerMessage},
             Case{"salt missing", "r=" + nonce + ",i=4096", "", kScramBadServerMessage},
             Case{"iterations zero", "r=" + nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0", "",
                  kScramIterationsOutOfRange},
             Case{"iterations past the limit",
                  "r=" + nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1000001", "",
                  kScramIterationsOutOfRange},
             Case{"iterations not a number", "r=" + nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4k", "",
                  kScramBadServerMessage},
         }) {
        SCOPED_TRACE(each.name);
        TSaslScram scram(example.hash, "user", Secret("pencil"), example.clientNonce);
        scram.InitialResponse();
        // A row with a bad serverFirst throws in the first call and never reaches its empty
        // serverFinal. A row with the good one passes the first call and must throw in the second.
        try {
            scram.Respond(each.serverFirst);
            scram.Respond(each.serverFinal);
            // FAIL returns from the test without throwing, so an accepted message is not caught
            // below and the remaining rows do not run.
            FAIL() << "accepted";
        } catch (const ESaslError& e) {
            EXPECT_EQ(e.Message(), each.message);
            // Error texts may end up in front of a user or in a log, so the password must not
            // appear in them.
            EXPECT_EQ(e.Message().find("pencil"), std::string::npos);
        }
        // A refused exchange must not look finished to a caller that asks Complete after the
        // error.
        EXPECT_FALSE(scram.Complete());
    }
}

TEST(SaslScram, NamesEscapeAndNoncesAreFresh) {
    // A comma ends a field and '=' starts an escape, so both are replaced: "=" becomes "=3D" and
    // "," becomes "=2C".
    EXPECT_EQ(TSaslScram::SaslName("a=b,c"), "a=3Db=2Cc");
    TSaslScram first(TSaslScram::THash::Sha256, "u", Secret("p"));
    TSaslScram second(TSaslScram::THash::Sha256, "u", Secret("p"));
    const std::string one(first.InitialResponse().Reveal());
    EXPECT_TRUE(one.starts_with("n,,n=u,r=")) << one;
    // 24 is a multiple of 3, so the base64 text has 24 / 3 * 4 = 32 characters and no padding;
    // with the 9 of the prefix that makes 41.
    EXPECT_EQ(one.size(), std::string("n,,n=u,r=").size() + 32);  // 24 bytes as base64
    // Name and password are equal in both objects, so the messages can differ only in the nonce.
    EXPECT_NE(one, second.InitialResponse().Reveal());
    EXPECT_EQ(first.Name(), "SCRAM-SHA-256");
}

// The server speaks first here, so there is no initial response. The answer is the name, a space
// and the HMAC-MD5 of the challenge, keyed with the password, as 32 hex digits.
TEST(SaslCramMd5, Rfc2195ExampleAndNoSecondChallenge) {
    TSaslCramMd5 cram("tim", Secret("tanstaaftanstaaf"));
    EXPECT_FALSE(cram.HasInitialResponse());
    EXPECT_EQ(cram.Respond("<1896.697170952@postoffice.reston.mci.net>").Reveal(),
              "tim b913a602c7eda7a495b4e6e7334d3890");
    EXPECT_TRUE(cram.Complete());
    EXPECT_THROW(cram.Respond("<again@host>"), ESaslError);
    // A new object, since the first one is complete and would refuse the empty challenge for that
    // reason alone.
    TSaslCramMd5 empty("tim", Secret("x"));
    EXPECT_THROW(empty.Respond(""), ESaslError);
}

TEST(SaslPlain, Rfc4616MessageAndNoChallenges) {
    TSaslPlain plain("tim", Secret("tanstaaftanstaaf"));
    // The bytes are NUL, "tim", NUL and the password: 1 + 3 + 1 + 16 = 21, hence 28 characters
    // without padding.
    EXPECT_EQ(EncodeBase64(plain.InitialResponse()).Reveal(), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
    EXPECT_TRUE(plain.Complete());
    EXPECT_THROW(plain.Respond(""), ESaslError);
    // NUL separates the fields, so a password holding one would be read as something else. The s
    // suffix keeps the byte; a plain literal would end at "a".
    EXPECT_THROW(TSaslPlain("tim", Secret("a\0b"s)), ESaslError);
}

TEST(SaslBase64, StrictDecodingAndRoundTrip) {
    // Lengths 0 to 3 cover each padding case, and the last entry has a NUL and bytes above 0x7f.
    for (const std::string& bytes : {""s, "f"s, "fo"s, "foo"s, "\0\xff\x80"s}) {
        const std::string text = EncodeBase64(bytes);
        // DecodeBase64 returns an optional, so for the empty text this also demands a present,
        // empty value and not a failure.
        ASSERT_EQ(DecodeBase64(text), bytes) << text;
    }
    EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
    // In order: padding missing, a blank, padding in the middle, a foreign character, padding
    // alone, too much padding, and unused bits that are not zero. "Zg==" is the one spelling of
    // "f"; "Zh==" would decode to the same byte.
    for (const char* bad : {"Zm8", "Zm 8=", "Z=m8", "Zm8*", "====", "Zg===", "Zh=="})
        EXPECT_FALSE(DecodeBase64(bad).has_value()) << bad;
}

TEST(SaslBearer, InitialResponsesOfBothMechanisms) {
    TSaslBearer xoauth2(TSaslBearer::TKind::XOAuth2, "someuser@example.com",
                        Secret("ya29.vF9dft4"));
    EXPECT_EQ(xoauth2.Name(), "XOAUTH2");
    // The literals are split after \x01 because a hex escape takes in every hex digit that
    // follows, and the "a" of "auth" is one.
    EXPECT_EQ(xoauth2.InitialResponse().Reveal(),
              "user=someuser@example.com\x01"
              "auth=Bearer ya29.vF9dft4\x01\x01");
    EXPECT_TRUE(xoauth2.Complete());
    // RFC 7628, 4.1 without host and port.
    TSaslBearer bearer(TSaslBearer::TKind::OAuthBearer, "user@example.com",
                       Secret("vF9cgp9ukTm0Tke4GwvpMkbGQlbcfiqTRwF06fJb=="));
    EXPECT_EQ(bearer.Name(), "OAUTHBEARER");
    EXPECT_EQ(bearer.InitialResponse().Reveal(),
              "n,a=user@example.com,\x01"
              "auth=Bearer vF9cgp9ukTm0Tke4GwvpMkbGQlbcfiqTRwF06fJb==\x01\x01");
}

TEST(SaslBearer, AnErrorChallengeGetsTheDummyResponseAndKeepsItsStatus) {
    for (const auto kind : {TSaslBearer::TKind::XOAuth2, TSaslBearer::TKind::OAuthBearer}) {
        TSaslBearer bearer(kind, "u", Secret("t"));
        bearer.InitialResponse();
        // The server reports a failed login as a JSON challenge and waits for an answer before it
        // ends the exchange; the single \x01 is that answer.
        EXPECT_EQ(bearer.Respond(R"({"status":"invalid_token","scope":"x"})").Reveal(), "\x01");
        EXPECT_EQ(bearer.FailureStatus(), "invalid_token");
        // XOAUTH2 counts as complete right after its initial response, so the error challenge has
        // to take that back.
        EXPECT_FALSE(bearer.Complete());
        EXPECT_THROW(bearer.Respond(R"({"status":"401"})"), ESaslError);
    }
    TSaslBearer notJson(TSaslBearer::TKind::XOAuth2, "u", Secret("t"));
    notJson.InitialResponse();
    EXPECT_THROW(notJson.Respond("status=401"), ESaslError);
    TSaslBearer control(TSaslBearer::TKind::XOAuth2, "u", Secret("t"));
    control.InitialResponse();
    control.Respond("{\"status\":\"4\\u000101\"}");
    EXPECT_EQ(control.FailureStatus(), "4?01");
}

TEST(SaslBearer, RefusesFieldsThatWouldChangeTheMessage) {
    using K = TSaslBearer::TKind;
    // \x01 ends a field of the message, so one inside the user or the token could add a field of
    // its own, as "auth=x" would below.
    EXPECT_THROW(TSaslBearer(K::XOAuth2,
                             "a\x01"
                             "b",
                             Secret("t")),
                 ESaslError);
    EXPECT_THROW(TSaslBearer(K::XOAuth2, "a",
                             Secret("t\x01"
                                    "auth=x")),
                 ESaslError);
    EXPECT_THROW(TSaslBearer(K::OAuthBearer, "a,b", Secret("t")), ESaslError);
    EXPECT_THROW(TSaslBearer(K::OAuthBearer, "a=b", Secret("t")), ESaslError);
    // The comma matters only to OAUTHBEARER, whose message starts with the comma-separated
    // "n,a=user,"; XOAUTH2 has no such part.
    EXPECT_NO_THROW(TSaslBearer(K::XOAuth2, "a,b", Secret("t")));
}

}  // namespace
}  // namespace glp
