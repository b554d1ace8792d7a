// Filling a message's fields from its received header block.
#include <gtest/gtest.h>

#include <string>

#include "base/DateTime.h"
#include "message/IdEMailAddress.h"
#include "message/IdMailDate.h"
#include "message/IdMessage.h"
#include "message/IdMessageHeaders.h"
#include "tests/support/ScopedTimeZone.h"

namespace glp {
namespace {

// One hour east of Greenwich, no daylight saving; restored afterwards.
class OneHourEastZone : public ScopedTimeZone {
public:
    // A POSIX zone string counts hours west of Greenwich, so -1 means one hour east; <+01> is only
    // the zone's name. With no second name in the string there is no summer time.
    OneHourEastZone() : ScopedTimeZone("<+01>-1") {}
};

class FillFromHeadersTest : public testing::Test {
protected:
    // Reset, store the lines as received, fill.
    void Fill(const TStringList& lines) {
        msg_.Reset();
        // Reset empties HeaderLines, so the lines must be stored after it, and before
        // FillFromHeaders, which reads them.
        msg_.HeaderLines = TIdHeaderList(lines);
        msg_.FillFromHeaders();
    }

    // Declared before msg_, so the zone is set before the message is built and is put back only
    // after the message is gone.
    OneHourEastZone zone_;
    TIdMessage msg_;
};

TEST_F(FillFromHeadersTest, NoHeadersGivesEmptyFieldsAndTheFallbackDate) {
    Fill({});
    EXPECT_EQ(msg_.Subject, "");
    EXPECT_EQ(msg_.From.Text(), "");
    EXPECT_EQ(msg_.Organization, "");
    EXPECT_EQ(msg_.ContentType, "");
    EXPECT_EQ(msg_.CharSet, "");
    EXPECT_EQ(msg_.MessageIdValue, "");
    EXPECT_EQ(msg_.Recipients.Count(), 0);
    EXPECT_EQ(msg_.CCList.Count(), 0);
    EXPECT_EQ(msg_.ReplyTo.Count(), 0);
    EXPECT_TRUE(msg_.NewsGroups.empty());
    EXPECT_EQ(msg_.Priority, mpNormal);
    EXPECT_EQ(msg_.Date, MailDateToLocal(""));
    // An empty date text reads as day zero, 00:00 in Greenwich, which is 01:00 in the fixture's
    // zone: 1/24 of a day. As this is not 0, UseNowForDate is false too.
    EXPECT_DOUBLE_EQ(msg_.Date, 1.0 / 24);
    EXPECT_FALSE(msg_.UseNowForDate());
    EXPECT_EQ(msg_.BoundaryStack.Count(), 0);
}

TEST_F(FillFromHeadersTest, FillsEveryFieldAndDecodesSubjectAndAddressNames) {
    Fill({
        "Content-Type: text/plain; charset=\"iso-8859-1\"",
        "Content-Transfer-Encoding: quoted-printable",
        "Content-Disposition: inline",
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=",
        "From: =?ISO-8859-1?Q?J=FCrgen?= <j@x.org>",
        "Message-Id: <1@x.org>",
        "To: =?ISO-8859-1?Q?Ann?= <a@x.org>, b@x.org",
        "Cc: =?ISO-8859-1?Q?Cy?= <c@x.org>",
        "Organization: =?ISO-8859-1?Q?Gr=FC=DFe?=",
        "Disposition-Notification-To: =?ISO-8859-1?Q?R?= <r@x.org>",
        "References: <0@x.org>",
        "Reply-To: =?ISO-8859-1?Q?Rep?= <rep@x.org>",
        "Date: Tue, 13 Jan 2004 10:11:12 +0100",
        "Sender: s@x.org",
        "X-Priority: 1 (Highest)",
    });
    // The quotes are dropped and the name is put in upper case.
    EXPECT_EQ(msg_.CharSet, "ISO-8859-1");
    EXPECT_EQ(msg_.ContentTransferEncoding, "quoted-printable");
    EXPECT_EQ(msg_.ContentDisposition, "inline");
    // The decoded bytes stay Latin-1; FC and DF are not turned into UTF-8. The literal is cut
    // before "e" because a hex escape takes in every hex digit that follows, and "e" is one.
    EXPECT_EQ(msg_.Subject,
              "Gr\xFC\xDF"
              "e");
    EXPECT_EQ(msg_.From.Name, "J\xFCrgen");
    EXPECT_EQ(msg_.From.Address, "j@x.org");
    EXPECT_EQ(msg_.MessageIdValue, "<1@x.org>");
    ASSERT_EQ(msg_.Recipients.Count(), 2);
    EXPECT_EQ(msg_.Recipients[0].Name, "Ann");
    EXPECT_EQ(msg_.Recipients[1].Address, "b@x.org");
    ASSERT_EQ(msg_.CCList.Count(), 1);
    EXPECT_EQ(msg_.CCList[0].Name, "Cy");
    // Unlike Subject and the address names, this field is copied as received, encoded word and
    // all.
    EXPECT_EQ(msg_.Organization, "=?ISO-8859-1?Q?Gr=FC=DFe?=");
    EXPECT_EQ(msg_.ReceiptRecipient.Name, "R");
    EXPECT_EQ(msg_.References, "<0@x.org>");
    ASSERT_EQ(msg_.ReplyTo.Count(), 1);
    EXPECT_EQ(msg_.ReplyTo[0].Name, "Rep");
    // The header's offset +0100 equals the fixture's zone, so the local time keeps the same clock
    // reading. In another zone the expected value would differ.
    EXPECT_DOUBLE_EQ(msg_.Date, EncodeDate(2004, 1, 13) + EncodeTime(10, 11, 12, 0));
    EXPECT_EQ(msg_.Sender.Address, "s@x.org");
    EXPECT_EQ(msg_.Priority, mpHighest);
    EXPECT_EQ(msg_.BccList.Count(), 0);
}

TEST_F(FillFromHeadersTest, FirstOfTwoSameHeadersCounts) {
    // The second name differs in case but counts as the same header; the earlier line wins.
    Fill({"Subject: first", "subject: second"});
    EXPECT_EQ(msg_.Subject, "first");
}

TEST_F(FillFromHeadersTest, EveryFieldIsOverwrittenOnTheNextCall) {
    Fill({"Subject: old", "Newsgroups: a.b", "Priority: urgent"});
    // Fill is not used here: its Reset would clear the fields and hide whether FillFromHeaders
    // itself overwrites those whose headers are gone.
    msg_.HeaderLines = TIdHeaderList(TStringList{"X-Other: 1"});
    msg_.FillFromHeaders();
    EXPECT_EQ(msg_.Subject, "");
    EXPECT_TRUE(msg_.NewsGroups.empty());
    EXPECT_EQ(msg_.Priority, mpNormal);
}

struct PriorityCase {
    const char* name;
    TStringList headers;
    // Held as a number because the table also expects plain values such as 255 and 6.
    int expected;
};

// FillFromHeadersTest already derives from testing::Test, so only the parameter interface is
// added; TestWithParam would bring in a second testing::Test base.
class FillPriorityTest : public FillFromHeadersTest,
                         public testing::WithParamInterface<PriorityCase> {};

TEST_P(FillPriorityTest, TakesPriorityBeforeXPriority) {
    Fill(GetParam().headers);
    EXPECT_EQ(static_cast<int>(msg_.Priority), GetParam().expected);
}

// X-Priority gives its number less one, kept in one byte: 7 gives 6, 0 gives -1 and so 255. For
// -2147483648 the low byte is 00, and one less is 255 again. Text after the number is ignored.
// "non-urgent" counts as urgent because it contains that word, and an empty Priority counts as
// absent.
const PriorityCase kPriorityCases[] = {
    {"XPriorityAlone", {"X-Priority: 1"}, mpHighest},
    {"UrgentBeatsXPriority", {"Priority: urgent", "X-Priority: 5"}, mpHigh},
    {"NonUrgentContainsUrgent", {"Priority: non-urgent"}, mpHigh},
    {"NonPriority", {"Priority: Non-Priority"}, mpLow},
    {"ImportanceIgnored", {"Importance: high"}, mpNormal},
    {"EmptyPriorityFallsBack", {"Priority:", "X-Priority: 4"}, mpLow},
    {"NumberWithComment", {"X-Priority: 5 (Lowest)"}, mpLowest},
    {"NormalWord", {"Priority: normal"}, mpNormal},
    {"ZeroWrapsTo255", {"X-Priority: 0"}, 255},
    {"SevenGivesSix", {"X-Priority: 7"}, 6},
    {"MostNegativeNumberWraps", {"X-Priority: -2147483648"}, 255},
};

// The case name becomes the end of the test's name, so it must be unique within the table and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FillPriorityTest, testing::ValuesIn(kPriorityCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FillFromHeadersTest, ReceiptRecipientFallsBackToReturnReceiptTo) {
    // A header that is present but empty counts as absent, so the other one is used. When both
    // have text, Disposition-Notification-To wins.
    Fill({"Disposition-Notification-To:", "Return-Receipt-To: r@x.org"});
    EXPECT_EQ(msg_.ReceiptRecipient.Address, "r@x.org");
    Fill({"Disposition-Notification-To: d@x.org", "Return-Receipt-To: r@x.org"});
    EXPECT_EQ(msg_.ReceiptRecipient.Address, "d@x.org");
}

TEST_F(FillFromHeadersTest, NewsgroupsAreSplitAtCommas) {
    // Blanks around a name are cut off and the empty item between the two commas is left out: four
    // items give three groups.
    Fill({"Newsgroups: a.b, c.d,,e"});
    EXPECT_EQ(msg_.NewsGroups, (TStringList{"a.b", "c.d", "e"}));
}

struct BoundaryCase {
    const char* name;
    const char* contentType;
    // An empty list means that nothing was pushed.
    TStringList expectedStack;
};

class FillBoundaryTest : public FillFromHeadersTest,
                         public testing::WithParamInterface<BoundaryCase> {};

TEST_P(FillBoundaryTest, PushesTheMessageBoundary) {
    Fill({std::string("Content-Type: ") + GetParam().contentType});
    EXPECT_EQ(msg_.BoundaryStack.Boundaries, GetParam().expectedStack);
}

// Boundaries are stored in upper case. The text/html row names a boundary, but only a multipart
// type may have one, and an empty quoted value is not pushed.
const BoundaryCase kBoundaryCases[] = {
    {"Quoted", "multipart/mixed; boundary=\"abc\"", {"ABC"}},
    {"UnquotedEndsAtTheNextParameter", "multipart/mixed; boundary=abc; x=y", {"ABC"}},
    {"TextTypeHasNoBoundary", "text/html; boundary=abc", {}},
    {"NoBoundary", "text/plain", {}},
    {"EmptyBoundary", "multipart/mixed; boundary=\"\"", {}},
};

// The prefix "Cases" can serve several suites because the full name also holds the fixture, as in
// Cases/FillBoundaryTest.PushesTheMessageBoundary/Quoted.
INSTANTIATE_TEST_SUITE_P(Cases, FillBoundaryTest, testing::ValuesIn(kBoundaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An address field that cannot be parsed shows its text as received and is
// noted as a fault of that field; every other field is read as usual.
TEST_F(FillFromHeadersTest, UnparsableAddressFieldKeepsItsTextAndTheRestIsRead) {
    // Both address fields have an "@" after a closing bracket. Date and Content-Type come after
    // them, to show that reading goes on.
    Fill({
        "Subject: =?UTF-8?Q?Hi?=",
        "From: <a@b>@c",
        "To: t@x.org, John <jd@x.org> @y.org, u@x.org",
        "Date: Tue, 13 Jan 2004 10:11:12 +0100",
        "Content-Type: multipart/mixed; boundary=b1",
    });
    EXPECT_EQ(msg_.From.Text(), "<a@b>@c");
    EXPECT_EQ(msg_.From.Address, "");
    EXPECT_EQ(msg_.From.SenderText(), "<a@b>@c");
    EXPECT_EQ(msg_.Recipients.JoinedText(), "t@x.org, John <jd@x.org> @y.org, u@x.org");
    // The faulty entry keeps its place with an empty Address, so the entries on both sides are
    // still read.
    ASSERT_EQ(msg_.Recipients.Count(), 3);
    EXPECT_EQ(msg_.Recipients[1].Address, "");
    EXPECT_EQ(msg_.Recipients[2].Address, "u@x.org");
    // One entry for each field that failed, led by the header's name.
    EXPECT_EQ(msg_.HeaderFaults, (TStringList{"From: @ Outside-Adresse", "To: @ Outside-Adresse"}));
    EXPECT_EQ(msg_.Subject, "Hi");
    EXPECT_DOUBLE_EQ(msg_.Date, EncodeDate(2004, 1, 13) + EncodeTime(10, 11, 12, 0));
    EXPECT_EQ(msg_.BoundaryStack.Boundaries, TStringList{"B1"});
    // Faults belong to one message: the next fill starts without the old ones.
    Fill({"From: a@x.org"});
    EXPECT_TRUE(msg_.HeaderFaults.empty());
}

TEST_F(FillFromHeadersTest, MalformedEncodedWordStaysRawAndFailsNothing) {
    // "=ZZ" is no hex escape, so the whole word stays raw, "100" included. That is not a header
    // fault.
    Fill({"Subject: =?ISO-8859-1?Q?100=ZZ?=", "From: a@x.org"});
    EXPECT_EQ(msg_.Subject, "=?ISO-8859-1?Q?100=ZZ?=");
    EXPECT_EQ(msg_.From.Address, "a@x.org");
    EXPECT_TRUE(msg_.HeaderFaults.empty());
}

struct CharSetCase {
    const char* name;
    const char* contentType;
    const char* expected;
};

class CharSetFromContentTypeTest : public testing::TestWithParam<CharSetCase> {};

TEST_P(CharSetFromContentTypeTest, Reads) {
    EXPECT_EQ(CharSetFromContentType(GetParam().contentType), GetParam().expected);
}

// The name is returned in upper case. A quoted value without its closing quote runs to the end of
// the text. An unquoted one runs to the semicolon with its blanks kept, so "us-ascii ;" gives
// "US-ASCII " with one blank. "charset = x" is not found, whereas the boundary reader accepts
// blanks around the equals sign.
const CharSetCase kCharSetCases[] = {
    {"Plain", "text/plain; charset=iso-8859-1", "ISO-8859-1"},
    {"Quoted", "text/plain; charset=\"utf-8\"", "UTF-8"},
    {"QuoteNotClosed", "text/plain; charset=\"utf-8", "UTF-8"},
    {"UpToSemicolonUntrimmed", "text/plain; charset=us-ascii ; format=flowed", "US-ASCII "},
    {"BlankBeforeEquals", "text/plain; charset = x", ""},
    {"Absent", "text/plain", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, CharSetFromContentTypeTest, testing::ValuesIn(kCharSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* name;
    const char* text;
    TStringList expected;
};

class SplitCommaListTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommaListTest, Splits) {
    // The old entry must be gone afterwards: the list is replaced, not added to.
    TStringList list = {"stale"};
    SplitCommaList(GetParam().text, list);
    EXPECT_EQ(list, GetParam().expected);
}

// Commas are protected only inside the first pair of quotes. In "a" "b,c" that pair is "a", so the
// comma in the second pair splits the text. Items are trimmed, and those left empty are dropped.
const SplitCase kSplitCases[] = {
    {"EmptyItemsDropped", " a.b , c.d,,e, ", {"a.b", "c.d", "e"}},
    {"CommaInFirstQuotesKept", "\"x,y\" z, w", {"\"x,y\" z", "w"}},
    {"CommaAfterClosingQuoteSplits", "\"x\",y", {"\"x\"", "y"}},
    {"CommaInSecondQuotesSplits", "\"a\" \"b,c\"", {"\"a\" \"b", "c\""}},
    {"Empty", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SplitCommaListTest, testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glp
