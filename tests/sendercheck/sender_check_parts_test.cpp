// The sender check's pieces that need no network: DMARC records, domains
// and alignment, Authentication-Results and where they sit, server
// addresses, saved messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sendercheck/AuthResults.h"
#include "sendercheck/Dmarc.h"
#include "sendercheck/DnsResolver.h"
#include "sendercheck/SavedMessage.h"
#include "sendercheck/SenderCheck.h"

namespace glp {
namespace {

using ::testing::ElementsAre;

// Feeds text as it comes from DNS, mail headers, settings and saved files to the functions that
// turn it into decisions. ParseDmarcRecord gives the policy a domain asks for, and DomainsAligned
// says whether a signer may speak for the From domain. TrustedAuthResults picks out the provider's
// own findings by id and position, and SplitSavedMessage with FromDomain leads from a file to the
// domain to be checked. Larger sets of inputs are tables walked in a loop, with the row named by
// SCOPED_TRACE; no state passes between tests.
TEST(DmarcRecordTest, ReadsPolicyTagsAndRefusesWhatIsNoRecord) {
    struct Row {
        const char* text;
        bool valid;
        TDmarcPolicy policy;
        bool strictDkim;
    };
    // The v tag must come first and be spelled exactly, while blanks around tags and the case of
    // the policy do not matter. An unknown p is read as None if the record has a rua address, else
    // the record is refused; an unknown sp refuses it even beside a good p.
    const Row rows[] = {
        {"v=DMARC1; p=reject", true, TDmarcPolicy::Reject, false},
        {"v=DMARC1;p=quarantine;adkim=s", true, TDmarcPolicy::Quarantine, true},
        {" v = DMARC1 ; p = None ; adkim = r", true, TDmarcPolicy::None, false},
        {"v=DMARC1; p=bogus; rua=mailto:d@x.example", true, TDmarcPolicy::None, false},
        {"v=DMARC1; p=bogus", false, TDmarcPolicy::None, false},
        {"v=DMARC1; p=reject; sp=bogus", false, TDmarcPolicy::None, false},
        {"v=DMARC1", false, TDmarcPolicy::None, false},
        {"v=spf1 -all", false, TDmarcPolicy::None, false},
        {"p=reject; v=DMARC1", false, TDmarcPolicy::None, false},
        {"v=dmarc1; p=reject", false, TDmarcPolicy::None, false},
        {"", false, TDmarcPolicy::None, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto record = ParseDmarcRecord(row.text);
        ASSERT_EQ(record.has_value(), row.valid);
        // A refused record has no fields to compare, so policy and strictDkim of such a row are
        // placeholders.
        if (!record) continue;
        EXPECT_EQ(record->Policy, row.policy);
        EXPECT_EQ(record->StrictDkim, row.strictDkim);
    }
    const auto withSub = ParseDmarcRecord("v=DMARC1; p=none; sp=reject");
    ASSERT_TRUE(withSub && withSub->SubdomainPolicy);
    EXPECT_EQ(*withSub->SubdomainPolicy, TDmarcPolicy::Reject);
}

TEST(DmarcAlignmentTest, RelaxedSharesTheOrganizationStrictNeedsTheSameName) {
    struct Row {
        const char* signer;
        const char* from;
        bool relaxed;
        bool strict;
    };
    // The organization is the name one label below the public suffix. For mail.b.co.uk that is
    // b.co.uk, which matches its parent, while a.co.uk and b.co.uk are two organizations. For
    // bank.example.evil.example it is evil.example, however the name begins.
    const Row rows[] = {
        {"bank.example", "bank.example", true, true},
        {"Bank.Example", "bank.example", true, true},
        {"bank.example", "mail.bank.example", true, false},
        {"news.bank.example", "mail.bank.example", true, false},
        {"bank.example", "bank.example.evil.example", false, false},
        {"evil.example", "bank.example", false, false},
        {"a.co.uk", "b.co.uk", false, false},          // co.uk is a public suffix
        {"x.github.io", "y.github.io", false, false},  // so is github.io
        {"mail.b.co.uk", "b.co.uk", true, false},
        {"", "bank.example", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.signer) + " / " + row.from);
        EXPECT_EQ(DomainsAligned(row.signer, row.from, false), row.relaxed);
        EXPECT_EQ(DomainsAligned(row.signer, row.from, true), row.strict);
    }
    EXPECT_EQ(OrganizationalDomain("pop.mail.bank.example"), "bank.example");
    // The id is derived from the name of the mail server: the host label and the final dot go, and
    // the rest is put in lower case.
    EXPECT_EQ(DefaultTrustedId("pop3.Provider.example."), "provider.example");
}

TEST(AuthResultsTest, ParsesMethodsAndSkipsCommentsAndProperties) {
    // The semicolons inside the comment must not split the list, and header.d or smtp.mailfrom
    // must not be taken for methods. With two dkim results, fail and then pass, the pass counts,
    // since one good signature is enough.
    const auto results = ParseAuthResults(
        " mx.provider.example 1; (a comment; with semicolons) spf=pass"
        " smtp.mailfrom=a@b.example;\r\n dkim=fail header.d=x.example; dkim=pass (good)"
        " header.d=bank.example;\r\n dmarc=fail (p=reject dis=none) header.from=bank.example");
    ASSERT_TRUE(results);
    EXPECT_EQ(results->AuthservId, "mx.provider.example");
    EXPECT_EQ(results->Spf, "pass");
    EXPECT_EQ(results->Dkim, "pass");
    EXPECT_EQ(results->Dmarc, "fail");
    // Without an id nobody vouches for the results, so the field is refused as a whole.
    EXPECT_FALSE(ParseAuthResults("  ; dmarc=pass"));
    const auto none = ParseAuthResults("\"provider.example\"; none");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->AuthservId, "provider.example");
    // "none" is a valid field without results, so the methods stay empty.
    EXPECT_EQ(none->Dmarc, "");
}

// Each server adds its fields on top, so what lies above the provider's lowest Received in the
// unbroken run from the top was added after the message reached the provider. Fields further down
// came with the message, whatever id they carry.
TEST(AuthResultsTest, CountsOnlyTheTrustedIdAboveTheProvidersFirstReceived) {
    const std::string trustedAr = "Authentication-Results: mx.provider.example; dmarc=pass";
    const std::string otherAr = "Authentication-Results: other.example; dmarc=pass";
    const std::string byProvider =
        "Received: from relay.provider.example by mx.provider.example; x";
    // The "by" name stands on a continuation line, so it is found only if folded lines are joined.
    const std::string byProvider2 =
        "Received: from sender.example (sender.example [192.0.2.1])\r\n"
        "\tby in.provider.example with ESMTPS; x";
    const std::string bySender = "Received: from laptop by smtp.sender.example; x";
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        bool counted;
    };
    // In the second row byProvider and byProvider2 are the provider's hops and bySender ends the
    // run, so the field between the two hops counts. In the third it lies below both and does not.
    const Row rows[] = {
        {"above the only Received", {trustedAr, byProvider}, true},
        {"between the provider's hops", {byProvider, trustedAr, byProvider2, bySender}, true},
        {"below the provider's first", {byProvider, byProvider2, trustedAr, bySender}, false},
        {"below a sender's Received", {byProvider, bySender, trustedAr}, false},
        {"another authserv-id", {otherAr, byProvider}, false},
        {"no Received at all", {trustedAr}, false},
        {"top Received is not the provider's", {trustedAr, bySender}, true},
        {"under the top one that is not the provider's", {bySender, trustedAr}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TStringList lines;
        for (const auto& field : row.lines) {
            size_t at = 0;
            while (true) {
                const size_t end = field.find("\r\n", at);
                // At the last piece end is npos; end - at is then larger than what is left, and
                // substr stops at the end of the field. The break has to come before end + 2,
                // which would wrap around.
                lines.push_back(field.substr(at, end - at));
                if (end == std::string::npos) break;
                at = end + 2;
            }
        }
        EXPECT_EQ(TrustedAuthResults(HeaderFields(lines), "provider.example").has_value(),
                  row.counted);
    }
    EXPECT_TRUE(AuthservIdTrusted("MX.Provider.example", "provider.example"));
    // The match must begin at a dot: "mx." before the trusted name is a host of it, "evil"
    // directly before it is another domain.
    EXPECT_FALSE(AuthservIdTrusted("evilprovider.example", "provider.example"));
    EXPECT_FALSE(AuthservIdTrusted("provider.example", ""));
}

// The result joins address and port with "@", the form libunbound takes. An IPv6 address needs
// brackets to carry a port, as its own colons would leave the port ambiguous.
TEST(DnsServerAddressTest, TakesAddressAndPortForms) {
    EXPECT_EQ(UnboundForwardAddress("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(UnboundForwardAddress("127.0.0.1:5353"), "127.0.0.1@5353");
    EXPECT_EQ(UnboundForwardAddress("::1"), "::1");
    EXPECT_EQ(UnboundForwardAddress("[::1]:53"), "::1@53");
    EXPECT_EQ(UnboundForwardAddress("[2001:db8::1]"), "2001:db8::1");
    // Host names are refused, as finding their address would itself need DNS. A port must be plain
    // digits from 1 to 65535, so 0, 65536 and "+53" fail, and so does an empty one after the
    // colon.
    for (const char* bad : {"", "dns.example", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536",
                            "127.0.0.1:+53", "[::1", "[::1]x", "1.2.3.4.5", "127.0.0.1 53"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(UnboundForwardAddress(bad), EDnsServerAddress);
    }
}

TEST(SavedMessageTest, SplitsHeaderAndBodyWithCrLfLineEnds) {
    TSavedMessage message;
    // The first line is an mbox separator and not a field, so it is dropped. The input mixes LF
    // and CRLF: header lines lose their ends and folded lines stay separate, while each line end
    // in the body becomes CRLF and none is added after "last".
    SplitSavedMessage(
        "From MAILER-DAEMON Fri Dec 18 08:00:00 2026\nFrom: A <a@b.example>\n"
        "Subject: one\n two\r\n\nline 1\r\nline 2\n\nlast",
        message);
    EXPECT_THAT(message.Header.HeaderLines,
                ElementsAre("From: A <a@b.example>", "Subject: one", " two"));
    EXPECT_EQ(message.Header.From.Address, "a@b.example");
    EXPECT_EQ(message.Body, "line 1\r\nline 2\r\n\r\nlast");
    EXPECT_EQ(FromDomain(message.Header), "b.example");

    // The same object is filled again, so each split has to replace the old header; a From left
    // over would make the later single-address cases ambiguous.
    SplitSavedMessage("From: a@B.Example.\r\nFrom: c@d.example\r\n\r\n", message);
    // With more than one author there is no single domain to check, so the result is empty and not
    // the first one found.
    EXPECT_EQ(FromDomain(message.Header), "");  // two From fields
    SplitSavedMessage("From: a@b.example, c@d.example\r\n\r\n", message);
    EXPECT_EQ(FromDomain(message.Header), "");  // two addresses
    SplitSavedMessage("From: a@B.Example.\r\n\r\n", message);
    EXPECT_EQ(FromDomain(message.Header), "b.example");
    // The two bytes are "ä" in UTF-8. The domain comes back in its ASCII form, the one used for
    // DNS lookups and for comparing with a signature's domain.
    SplitSavedMessage("From: a@b\xc3\xa4nk.example\r\n\r\n", message);
    EXPECT_EQ(FromDomain(message.Header), "xn--bnk-qla.example");
}

}  // namespace
}  // namespace glp
