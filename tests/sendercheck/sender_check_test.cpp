// The sender check against messages signed at run time (RSA and Ed25519
// keys made fresh by dkimpy) and a DNS server on loopback that serves their
// keys and DMARC records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "sendercheck/SavedMessage.h"
#include "sendercheck/SenderCheck.h"
#include "tests/support/DkimFixtureServer.h"

namespace glp {
namespace {

using ::testing::HasSubstr;

// Runs the whole sender check, from a message file to the verdict, against a local DNS server. The
// fixture starts that server once for the suite, Load reads one of its signed messages, and
// Settings points a TSenderChecker at its address with short waits. Check then takes the header,
// the body or nullptr, and the id of the trusted provider, and returns a verdict with its reason
// and the single findings. Each test makes its own checker, so answers kept from one test's
// lookups cannot change the outcome or the query count of another.
class SenderCheckTest : public ::testing::Test {
protected:
    // Messages and served keys come from the same object, so all tests must use this one: a second
    // server would have other fresh keys, and signatures would no longer match.
    static void SetUpTestSuite() { server_ = std::make_unique<DkimFixtureServer>(); }
    static void TearDownTestSuite() { server_.reset(); }

    static TSenderCheckSettings Settings() {
        TSenderCheckSettings settings;
        // Reads the running server, so Settings may be called only between SetUpTestSuite and
        // TearDownTestSuite.
        settings.Dns.Servers = {server_->Server()};
        // MessageWait bounds the DNS wait of one message, RoundWait that of all messages a checker
        // handles in a round. Loopback answers come quickly, so these limits matter only for names
        // that stay silent.
        settings.MessageWait = std::chrono::milliseconds(400);
        settings.RoundWait = std::chrono::milliseconds(2000);
        return settings;
    }
    static std::unique_ptr<TSavedMessage> Load(const std::string& name) {
        auto message = std::make_unique<TSavedMessage>();
        // A bare name is looked up among the server's generated messages; a name with a slash is
        // taken as a path, which the stored RFC example needs.
        ReadSavedMessage(name.find('/') == std::string::npos ? server_->Path(name) : name,
                         *message);
        return message;
    }

    static std::unique_ptr<DkimFixtureServer> server_;
};
std::unique_ptr<DkimFixtureServer> SenderCheckTest::server_;

// Authentication-Results fields count only under this id or a host below it, and only in the right
// place; the provider-* messages vary both.
constexpr const char* kTrusted = "provider.example";

// One message with two expected outcomes, as a list of messages may be judged before any body has
// been fetched and the verdict may change afterwards.
struct Case {
    const char* name;
    const char* headerVerdict;  // from the header block alone
    const char* wholeVerdict;   // with the body
    const char* dkim;           // first signature's result from the header: "" for none
    const char* wholeBody;      // its body result with the body
    const char* reason;         // part of the whole message's reason
};

TEST_F(SenderCheckTest, VerdictsFromTheHeaderAndFromTheWholeMessage) {
    // Most telling are the rows whose verdicts differ. For body-changed the header signature is
    // good, so only the body hash reveals the change. For provider-fail the provider's DMARC
    // failure decides while the body is missing, but an aligned signature that also fits the body
    // outweighs it.
    const Case cases[] = {
        {"rsa-good", "verified", "verified", "pass", "pass",
         "signed by bank.example (DKIM rsa-sha256)"},
        {"ed25519-good", "verified", "verified", "pass", "pass", "DKIM ed25519-sha256"},
        {"header-changed", "failed", "failed", "fail", "unchecked",
         "claims bank.example, not verified: the signature does not match the header, and "
         "bank.example asks to reject such mail"},
        {"body-changed", "verified", "failed", "pass", "fail",
         "the body was changed after signing"},
        {"not-aligned", "failed", "failed", "pass", "pass", "signed by evil.example only"},
        {"subdomain-relaxed", "verified", "verified", "pass", "pass", "signed by shop.example"},
        {"subdomain-strict", "failed", "failed", "pass", "pass",
         "signed by strict.example only, and strict.example asks for its exact name"},
        {"unsigned-reject", "failed", "failed", "", "", "no signature"},
        {"revoked-key", "failed", "failed", "fail", "unchecked", "is revoked"},
        {"unsigned-no-policy", "none", "none", "", "",
         "claims plain.example, not verified: no signature"},
        {"provider-pass", "verified", "verified", "", "", "provider.example says DMARC passed"},
        {"provider-forged-below", "failed", "failed", "", "", "no signature"},
        {"provider-other-id", "failed", "failed", "", "", "no signature"},
        {"provider-fail", "failed", "verified", "pass", "pass", "signed by bank.example"},
        {"utf8-from", "verified", "verified", "pass", "pass", "signed by bank.example"},
        {"idn-from", "verified", "verified", "pass", "pass", "signed by xn--bnk-qla.example"},
        {"length-appended", "verified", "failed", "pass", "fail",
         "bytes of the body are signed, more follows"},
    };
    // One checker serves all rows, so a key or policy that several messages need is looked up
    // once.
    TSenderChecker checker(Settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = Load(c.name);
        // nullptr means that the body is not at hand, which differs from an empty body: that one
        // could be hashed and compared.
        const TSenderCheck header = checker.Check(message->Header, nullptr, kTrusted);
        const TSenderCheck whole = checker.Check(message->Header, &message->Body, kTrusted);
        // Wrapping the expected name in std::string makes this a comparison of text and not of
        // pointers.
        EXPECT_EQ(SenderVerdictName(header.Verdict), std::string(c.headerVerdict)) << header.Reason;
        EXPECT_EQ(SenderVerdictName(whole.Verdict), std::string(c.wholeVerdict)) << whole.Reason;
        EXPECT_THAT(whole.Reason, HasSubstr(c.reason));
        EXPECT_FALSE(header.BodyChecked);
        // Holds for unsigned messages as well: BodyChecked says that a body was given, not that a
        // signature covered it.
        EXPECT_TRUE(whole.BodyChecked);
        // For an unsigned message front() would read from an empty vector, so the row ends here.
        if (*c.dkim == '\0') {
            EXPECT_TRUE(header.Dkim.empty());
            continue;
        }
        ASSERT_FALSE(header.Dkim.empty());
        ASSERT_FALSE(whole.Dkim.empty());
        EXPECT_EQ(header.Dkim.front().Result, c.dkim);
        EXPECT_EQ(header.Dkim.front().Body, "unchecked");
        // The body result stays "unchecked" even with the body at hand if the header signature
        // fails, as in header-changed and revoked-key: a body hash taken from an unproven header
        // shows nothing.
        EXPECT_EQ(whole.Dkim.front().Body, c.wholeBody);
    }
}

TEST_F(SenderCheckTest, ReportsEachSignatureThePolicyAndTheProvider) {
    TSenderChecker checker(Settings());
    // The trailing underscore is needed because "signed" is a C++ keyword.
    const auto signed_ = Load("rsa-good");
    const TSenderCheck check = checker.Check(signed_->Header, &signed_->Body, kTrusted);
    ASSERT_EQ(check.Dkim.size(), 1u);
    EXPECT_EQ(check.Domain, "bank.example");
    EXPECT_EQ(check.Dkim[0].Domain, "bank.example");
    EXPECT_EQ(check.Dkim[0].Selector, "rsa1");
    EXPECT_EQ(check.Dkim[0].Algorithm, "rsa-sha256");
    ASSERT_TRUE(check.Dmarc);
    EXPECT_EQ(check.Dmarc->Domain, "bank.example");
    EXPECT_EQ(check.Dmarc->Policy, "reject");
    EXPECT_EQ(check.Dmarc->Result, "pass");
    // Provider is filled only from a field that counts for the trusted id, so a signed message
    // without one leaves it empty.
    EXPECT_FALSE(check.Provider);

    const auto sub = Load("subdomain-relaxed");
    const TSenderCheck relaxed = checker.Check(sub->Header, nullptr, kTrusted);
    ASSERT_TRUE(relaxed.Dmarc);
    EXPECT_EQ(relaxed.Domain, "mail.shop.example");
    // The record is reported under the name where it was found. The From domain is
    // mail.shop.example, but the policy comes from its organization, shop.example.
    EXPECT_EQ(relaxed.Dmarc->Domain, "shop.example");

    const auto provider = Load("provider-pass");
    const TSenderCheck byProvider = checker.Check(provider->Header, nullptr, kTrusted);
    ASSERT_TRUE(byProvider.Provider);
    EXPECT_EQ(byProvider.Provider->AuthservId, "provider.example");
    EXPECT_EQ(byProvider.Provider->Spf, "pass");
    EXPECT_EQ(byProvider.Provider->Dkim, "none");
    EXPECT_EQ(byProvider.Provider->Dmarc, "pass");
    // Another account's provider is not this one's.
    EXPECT_EQ(checker.Check(provider->Header, nullptr, "elsewhere.example").Verdict,
              TSenderVerdict::Failed);
}

TEST_F(SenderCheckTest, TheRfc8463ExampleVerifiesWithBothAlgorithms) {
    TSenderChecker checker(Settings());
    const auto message = Load(std::string(GLP_TEST_DATA_DIR) + "/sendercheck/rfc8463-example.eml");
    const TSenderCheck check = checker.Check(message->Header, &message->Body, "");
    // Both signatures are reported, not just the first good one. The size is asserted first
    // because the indexes below rely on it.
    ASSERT_EQ(check.Dkim.size(), 2u);
    for (const auto& dkim : check.Dkim) {
        SCOPED_TRACE(dkim.Selector);
        EXPECT_EQ(dkim.Domain, "football.example.com");
        EXPECT_EQ(dkim.Result, "pass") << dkim.Reason;
        EXPECT_EQ(dkim.Body, "pass");
    }
    EXPECT_EQ(check.Dkim[0].Algorithm, "ed25519-sha256");
    EXPECT_EQ(check.Dkim[1].Algorithm, "rsa-sha256");
    // An aligned signature that passes is enough for this verdict; a published policy is needed
    // only to call an unproven message failed.
    EXPECT_EQ(check.Verdict, TSenderVerdict::Verified);
    // No DMARC record at football.example.com or example.com.
    ASSERT_TRUE(check.Dmarc);
    // Dmarc is present even without a record: "none" says the lookup was made and found nothing,
    // unlike the "temperror" of a lookup that got no answer.
    EXPECT_EQ(check.Dmarc->Result, "none");
    EXPECT_EQ(check.Dmarc->Policy, "");
}

// Silence proves nothing about the sender, so it must not turn into Failed, which would brand good
// mail whenever DNS is down.
TEST_F(SenderCheckTest, SilentDnsIsUnknownWithinTheBoundsAndNeverFailed) {
    TSenderCheckSettings settings = Settings();
    settings.MessageWait = std::chrono::milliseconds(300);
    settings.RoundWait = std::chrono::milliseconds(500);
    TSenderChecker checker(settings);
    const auto message = Load("dns-silent");
    // steady_clock does not jump when the system time is set, so the measured span is reliable.
    auto start = std::chrono::steady_clock::now();
    const TSenderCheck check = checker.Check(message->Header, &message->Body, kTrusted);
    const auto first = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(check.Verdict, TSenderVerdict::Unknown) << check.Reason;
    EXPECT_EQ(check.Reason,
              "claims silent.example, could not be checked: DNS did not answer in time");
    ASSERT_EQ(check.Dkim.size(), 1u);
    EXPECT_EQ(check.Dkim[0].Result, "temperror");
    EXPECT_EQ(check.Dmarc->Result, "temperror");
    // The message may wait 300 ms; the wide margin keeps a slow test machine from failing the
    // test, while a resolver's own much longer timeouts would still show.
    EXPECT_LT(first, std::chrono::milliseconds(1500));

    // The names that did not answer are not asked again in the round, and
    // a new name waits at most what is left of the round.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(checker.Check(message->Header, nullptr, kTrusted).Verdict, TSenderVerdict::Unknown);
    TSavedMessage other;
    // An unsigned message from a name not asked before, so its verdict hangs on the DMARC lookup
    // alone.
    SplitSavedMessage("From: a@news.silent.example\r\nSubject: x\r\n\r\nhi\r\n", other);
    EXPECT_EQ(checker.Check(other.Header, nullptr, kTrusted).Verdict, TSenderVerdict::Unknown);
    // Covers both checks. If the first message used its full 300 ms, 200 of the round's 500 are
    // left for the new name, and the rest of the 700 is slack.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
}

TEST_F(SenderCheckTest, LookupsOfARoundAreAskedOnce) {
    TSenderChecker checker(Settings());
    const auto message = Load("rsa-good");
    // Starts the lookups a header will need before any check waits for them, so that the waits of
    // many messages can overlap.
    checker.Prefetch(message->Header);
    // Counts queries sent out, not answers received, so it can be read at once without waiting for
    // the server.
    const size_t asked = checker.Resolver().QueriesStarted();
    EXPECT_EQ(asked, 2u);  // the key and _dmarc.bank.example
    for (int i = 0; i < 3; ++i) checker.Check(message->Header, nullptr, kTrusted);
    // An unchanged count shows that Check builds the same names as Prefetch and takes the stored
    // answers; a different spelling in either would send new queries.
    EXPECT_EQ(checker.Resolver().QueriesStarted(), asked);
}

}  // namespace
}  // namespace glp
