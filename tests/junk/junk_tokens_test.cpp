// The junk filter's reading of a message: the preview cut, the message's
// identity for learning, and the tokens with the field they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "junk/JunkPreview.h"
#include "junk/JunkTokens.h"

namespace glp {
namespace {

// Follows raw message text through the two steps before scoring: PreviewOfMessage splits it into
// header and body lines within limits, and JunkTokens turns the preview into distinct tokens
// marked with the field they came from. Most cases are table rows listing tokens that must and
// must not appear. The rest check the limits on huge input, the digest that identifies a message,
// the wording of tokens for people, and the sender and field text that friends, blocks and rules
// are matched against.
bool Has(const std::vector<std::string>& tokens, const std::string& token) {
    return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
}

// One message with the tokens it must and must not give. lines comes last with a default, so that
// only the row about cutting the body has to set it.
struct TokenCase {
    const char* name;
    std::string message;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    int lines = kAllJunkLines;
};

class JunkTokensTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(JunkTokensTable, FindsTokensWhereTheyBelong) {
    const TokenCase& c = GetParam();
    const std::vector<std::string> tokens = JunkTokens(PreviewOfMessage(c.message, c.lines));
    // Whole tokens are compared. In SenderFields "cheap" is therefore absent although
    // "from-name:cheap" is present: a word from the sender's name must not count as a body word.
    for (const std::string& token : c.present) EXPECT_TRUE(Has(tokens, token)) << token;
    for (const std::string& token : c.absent) EXPECT_FALSE(Has(tokens, token)) << token;
}

// Some tokens are shapes rather than text. In the message id, runs of digits, small and capital
// letters become 9, a and A, so 0103c1042001882DD_IT7 gives 9a9A_A9. A run of 36 letters becomes
// long:a:30, its length rounded down to tens. Host names also give their parent domain, and
// "reply-to:other" is left out when both addresses share one, as news.shop.example and
// shop.example do. An attachment gives its type and file ending, but no words from its encoded
// data.
const TokenCase kTokenCases[] = {
    {"SenderFields",
     "From: \"Cheap Pills\" <Offers@Mail.Pharma.example>\r\n"
     "Reply-To: orders@elsewhere.example\r\n"
     "Return-Path: <bounce@bulk.example>\r\nTo: a@b.example, c@d.example\r\n\r\nhello\r\n",
     {"from:offers@mail.pharma.example", "from-dom:mail.pharma.example", "from-dom:pharma.example",
      "from-name:cheap", "from-name:pills", "reply-dom:elsewhere.example", "reply-to:other",
      "path-dom:bulk.example", "to:2-5", "field:reply-to", "msgid:none", "mailer:none", "hello"},
     {"hello:", "cheap"}},
    {"ReplyToSameDomainIsNoSign",
     "From: a@news.shop.example\nReply-To: b@shop.example\n\nx\n",
     {"reply-dom:shop.example", "to:none"},
     {"reply-to:other"}},
    {"ReceivedHostsAndNetworks",
     "Received: from helo.example (mx1.relay.example [203.0.113.9])\n"
     "\tby inbound.isp.example (Postfix) with ESMTP id 1A2B\n"
     "Subject: hi\n\nbody\n",
     {"rcvd:relay.example", "rcvd:isp.example", "rcvd:helo.example", "ip:203.0"},
     {"rcvd:postfix", "ip:203.0.113.9"}},
    {"SubjectEncodedWordsAndShouting",
     "Subject: =?iso-8859-1?q?Gr=FC=DFe_aus?= K\xc3\xb6ln FREE MONEY NOW!!\n\n\n",
     {"subj:grüße", "subj:köln", "subj:free", "subj:exclamation"},
     {"subj:=?iso-8859-1?q?gr=fc=dfe_aus?="}},
    {"ShoutingNeedsMostlyCapitals",
     "Subject: WIN A BRAND NEW CAR\n\n\n",
     {"subj:shouting", "subj:brand"},
     {}},
    {"MessageIdShapeAndMailer",
     "Message-ID: <0103c1042001882DD_IT7@dd.relay.example>\n"
     "X-Mailer: Microsoft Outlook Express 6.00.2600.0000\n\n\n",
     {"msgid:9a9A_A9", "msgid-dom:dd.relay.example", "msgid-dom:relay.example", "mailer:microsoft",
      "mailer:outlook", "mailer:express", "field:x-mailer"},
     {"msgid:none", "mailer:none", "mailer:6"}},
    {"QuotedPrintableBodyInItsCharset",
     "Content-Type: text/plain; charset=iso-8859-1\n"
     "Content-Transfer-Encoding: quoted-printable\n\n"
     "Sch=F6ne Gr=FC=\n=DFe und caf=E9\n",
     {"schöne", "grüße", "café", "type:text/plain", "charset:iso-8859-1",
      "encoding:quoted-printable"},
     {"gr=fc", "grü"}},
    {"Base64BodyCutInsideAGroup",
     "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
     // "Dear winner, claim your prize today" with the last group cut short.
     "RGVhciB3aW5uZXIsIGNsYWltIHlvdXIg\ncHJpemUgdG9kYXk\n",
     {"dear", "winner", "claim", "your", "encoding:base64"},
     {}},
    {"HtmlVisibleTextAndLinkHosts",
     "Content-Type: text/html\n\n"
     "<html><head><style>.hidden{color:red}</style><script>var tracker=1;</script></head>"
     "<body><font size=7>Cheapest <b>meds</b></font> "
     "<a href=\"http://Click.Track.example/x?id=1\">here</a>"
     "<img src=\"http://pics.example/a.gif\"></body></html>\n",
     {"cheapest", "meds", "here", "link:click.track.example", "link:track.example", "tag:font",
      "tag:script", "html:remote-pictures", "type:text/html"},
     {"hidden", "tracker", "color", "var"}},
    {"LinksInPlainText",
     "\nVisit https://www.deals.example/buy now or http://x.example.\n",
     {"link:www.deals.example", "link:deals.example", "link:x.example"},
     {}},
    {"MultipartWalksNestedParts",
     "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
     "preamble words\n"
     "--outer\n"
     "Content-Type: multipart/alternative; boundary=inner\n\n"
     "--inner\n"
     "Content-Type: text/plain; charset=us-ascii\n\n"
     "plainword\n"
     "--inner \n"
     "Content-Type: text/html; charset=utf-8\n"
     "Content-Transfer-Encoding: quoted-printable\n\n"
     "<p>htmlword</p>\n"
     "--inner--\n"
     "--outer\n"
     "Content-Type: application/octet-stream; name=\"invoice.pdf.exe\"\n"
     "Content-Transfer-Encoding: base64\n\n"
     "TVqQAAMAAAAEAAAA//8AALgAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
     "--outer--\n"
     "epilogue\n",
     {"type:multipart/mixed", "type:multipart/alternative", "plainword", "htmlword",
      "type:application/octet-stream", "file:exe", "encoding:base64"},
     {"preamble", "words", "epilogue", "long:t:80"}},
    {"OnlyTheFirstLines",
     "Subject: x\n\nfirstline\nsecondline\nthirdline\n",
     {"firstline", "secondline"},
     {"thirdline"},
     2},
    {"MboxSeparatorIsNoHeaderField",
     "From someone@example.com  Thu Aug 22 13:17:22 2002\nFrom: a@b.example\n\nhi there\n",
     {"from-dom:b.example", "there"},
     {"field:from someone@example.com  thu aug 22 13"}},
    {"LongRunsBecomeOneShape",
     "\nabcdefghijklmnopqrstuvwxyzabcdefghij short\n",
     {"long:a:30", "short"},
     {"abcdefghijklmnopqrstuvwxyzabcdefghij"}},
};

INSTANTIATE_TEST_SUITE_P(Messages, JunkTokensTable, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return info.param.name; });

TEST(JunkTokens, TokensArePrintableWordsAndUnique) {
    // The literal is split because a hex escape takes every hex digit after it: "\x01b" would be
    // one character, not two.
    std::string message =
        "Subject: a\x01"
        "b\tc\x7f"
        "d\n\n";
    // Every byte value once, including line ends, control characters and bytes that are not valid
    // UTF-8.
    for (int i = 0; i < 256; ++i) message += static_cast<char>(i);
    message += "\n";
    const std::vector<std::string> tokens = JunkTokens(PreviewOfMessage(message, kAllJunkLines));
    // adjacent_find sees only neighbours, so duplicates must be sorted together first.
    std::vector<std::string> sorted = tokens;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& token : tokens) {
        for (const char c : token) {
            // char may be signed; without the cast, the bytes of letters such as ü would be
            // negative and fail the check.
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u > 0x20 && u != 0x7f) << token;
        }
    }
}

TEST(JunkTokens, HugeAndBrokenInputStaysBounded) {
    // A header of a million distinct words and a body without line ends.
    std::string message = "Subject:";
    for (int i = 0; i < 200000; ++i) message += " w" + std::to_string(i);
    message += "\nContent-Type: multipart/mixed; boundary=b\n\n";
    // A hundred part openings, each declaring a further multipart with the same boundary.
    for (int i = 0; i < 100; ++i) message += "--b\nContent-Type: multipart/mixed; boundary=b\n\n";
    // One line of 3 MiB, so a limit that worked only between lines would not hold.
    message += std::string(3 * 1024 * 1024, 'x');
    const TJunkPreview preview = PreviewOfMessage(message, kAllJunkLines);
    // The sums leave out line ends, which the preview does not store.
    size_t headerBytes = 0;
    for (const std::string& line : preview.HeaderLines) headerBytes += line.size();
    size_t bodyBytes = 0;
    for (const std::string& line : preview.BodyLines) bodyBytes += line.size();
    EXPECT_LE(headerBytes, kMaxJunkHeaderBytes);
    EXPECT_LE(bodyBytes, kMaxJunkBodyBytes);
    EXPECT_LE(JunkTokens(preview).size(), kMaxJunkTokensPerMessage);
}

TEST(JunkPreview, LineEndsAndBodyLineCount) {
    // Mixes all three kinds of line end. The continuation line stays a line of its own with its
    // tab, the empty line ends the header, and the limit of 2 drops "three".
    const TJunkPreview preview = PreviewOfMessage("A: 1\r\n\tmore\rB: 2\n\r\none\rtwo\nthree", 2);
    EXPECT_EQ(preview.HeaderLines, (TStringList{"A: 1", "\tmore", "B: 2"}));
    EXPECT_EQ(preview.BodyLines, (std::vector<std::string>{"one", "two"}));
    // A header that simply stops, with no empty line after it, is accepted and gives no body.
    EXPECT_TRUE(PreviewOfMessage("A: 1\n", kAllJunkLines).BodyLines.empty());
    EXPECT_TRUE(PreviewOfMessage("", 20).HeaderLines.empty());
}

TEST(JunkPreview, DigestIsTheHeaderBlockAlone) {
    const std::string header = "From: a@b.example\r\nSubject: x\r\n";
    // Leaving the body out lets a message be recognised whether only its header or more of it was
    // fetched.
    const std::string digest = JunkMessageDigest(PreviewOfMessage(header + "\r\nbody 1\r\n", 20));
    EXPECT_EQ(digest.size(), 32u);
    // The same message as a preview of 0 lines, with other line ends and
    // blanks at line ends: the same identity.
    EXPECT_EQ(JunkMessageDigest(PreviewOfMessage("From: a@b.example \nSubject: x\n\n", 0)), digest);
    // A single changed letter in the subject makes it another message.
    EXPECT_NE(JunkMessageDigest(PreviewOfMessage("From: a@b.example\nSubject: y\n\n", 0)), digest);
}

TEST(JunkTokens, DescribedInWords) {
    // A prefix names the field and the rest is quoted, while a token without a prefix is a body
    // word. "msgid:none" and "reply-to:other" have wording of their own, since their second part
    // is no text from the message. JunkReasons puts these words before its counts.
    const struct {
        const char* token;
        const char* words;
    } rows[] = {
        {"subj:free", "the word \"free\" in the subject"},
        {"from-dom:pharma.example", "mail from the domain \"pharma.example\""},
        {"link:track.example", "a link to \"track.example\""},
        {"msgid:none", "no message id"},
        {"reply-to:other", "replies going to another domain than the sender's"},
        {"viagra", "the word \"viagra\""},
        {"ip:203.0", "passed through the network 203.0.*"},
    };
    for (const auto& row : rows) EXPECT_EQ(DescribeJunkToken(row.token), row.words) << row.token;
}

TEST(JunkTokens, SenderAndFieldText) {
    const TJunkPreview preview = PreviewOfMessage(
        "From: =?utf-8?q?J=C3=BCrgen?= <Juergen@Example.ORG>, other@x.example\n"
        "Subject: =?utf-8?b?w5xiZXJ3ZWlzdW5n?= 42\n\nline one\nline two\n",
        kAllJunkLines);
    // The first of the two addresses counts, in small letters and without the encoded name, which
    // is the form list entries are kept in.
    EXPECT_EQ(JunkSenderAddress(preview), "juergen@example.org");
    // Field names ignore case, and the encoded word is decoded first, so a rule sees the subject
    // as a person reads it.
    EXPECT_EQ(JunkFieldText(preview, "SUBJECT"),
              "\xc3\x9c"
              "berweisung 42");
    // "body" is no header field but stands for the body lines, each ended by a newline; rules such
    // as "body contains" rely on it.
    EXPECT_EQ(JunkFieldText(preview, "body"), "line one\nline two\n");
    // A missing field reads as empty text and is no error.
    EXPECT_EQ(JunkFieldText(preview, "x-missing"), "");
    EXPECT_EQ(JunkSenderAddress(PreviewOfMessage("Subject: x\n\n", 0)), "");
}

}  // namespace
}  // namespace glp
