// The display-text rule, terminal safety and attachment file names of glp.
#include <gtest/gtest.h>

#include <string>

#include <sstream>

#include "cli/DisplayText.h"
#include "cli/JsonOutput.h"
#include "cli/SafeFileName.h"
#include "cli/TextOutput.h"

namespace glp {
namespace {

struct TextCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

class DisplayTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DisplayTextTest, ConvertsPerByte) {
    EXPECT_EQ(DisplayText(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayTextTest,
    ::testing::Values(TextCase{"Ascii", "Hello", "Hello"},
                      TextCase{"Utf8KeptAsIs",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e \xE4\xBC\x9A",
                               "Grüße 会"},
                      TextCase{"FourByteUtf8", "\xF0\x9F\x93\xAB", "📫"},
                      TextCase{"Latin1Bytes",
                               "Gr\xFC\xDF"
                               "e",
                               "Grüße"},
                      TextCase{"Cp1252Range", "\x80 \x93q\x94 \x9F", "€ “q” Ÿ"},
                      TextCase{"UndefinedCp1252ByteIsItsControl", "\x81", "\xC2\x81"},
                      TextCase{"MixedDegradesPerByte", "K\xF6ln \xC3\xA9t\xE9", "Köln été"},
                      TextCase{"TruncatedSequence", "\xE2\x82", "â‚"},
                      TextCase{"OverlongForm", "\xC0\xAF", "À¯"},
                      TextCase{"EncodedSurrogate", "\xED\xA0\x80", "í\xC2\xA0€"},
                      TextCase{"BeyondUnicode", "\xF4\x90\x80\x80", "ô\xC2\x90€€"},
                      // Long ASCII runs are checked eight bytes at a time:
                      // a byte to convert in or after such a run.
                      TextCase{"Latin1AfterLongAscii", "abcdefghijklmnop\xFCq",
                               "abcdefghijklmnopüq"},
                      TextCase{"NulInsideLongAscii", std::string("abcdefghij\0klmnopq", 18),
                               "abcdefghij\uFFFDklmnopq"},
                      TextCase{"BrokenSequenceEndsLongAscii", "abcdefgh\xE2\x82", "abcdefghâ‚"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalTextTest, ReplacesControlCharactersButKeepsTabs) {
    EXPECT_EQ(TerminalText("a\x1B[31mb\tc\r\n"), "a\uFFFD[31mb\tc\uFFFD\uFFFD");
    EXPECT_EQ(TerminalText("\x7F\x81\x9B"), "\uFFFD\uFFFD›");  // 0x9B is "›" in Windows-1252
    EXPECT_EQ(TerminalText("\xC2\x9B"), "\uFFFD");             // U+009B, the C1 CSI
}

TEST(DisplayWidthTest, CountsWideCharactersTwice) {
    EXPECT_EQ(DisplayWidth("Grüße"), 5u);
    EXPECT_EQ(DisplayWidth("会議（月）"), 10u);
    EXPECT_EQ(TruncateToWidth("会議のお知らせ", 5), "会議");
    EXPECT_EQ(TruncateToWidth("Köln", 10), "Köln");
}

struct NameCase {
    const char* name;
    std::string suggested;
    std::string expected;
};

class SafeFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, KeepsOneHarmlessComponent) {
    EXPECT_EQ(SafeFileName(GetParam().suggested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileNameTest,
    ::testing::Values(
        NameCase{"Plain", "report.pdf", "report.pdf"}, NameCase{"ParentPrefix", "../x", "x"},
        NameCase{"AbsolutePath", "/etc/passwd", "passwd"},
        NameCase{"BackslashPath", "..\\..\\boot.ini", "boot.ini"},
        NameCase{"ControlCharacters", "a\x1B[1m\r\nb\x7F.txt", "a[1mb.txt"},
        NameCase{"NonAsciiKept",
                 "Gr\xFC\xDF"
                 "e.txt",
                 "Gr\xFC\xDF"
                 "e.txt"},
        NameCase{"Empty", "", "attachment"}, NameCase{"TrailingSlash", "dir/", "attachment"},
        NameCase{"Dot", ".", "attachment"}, NameCase{"DotDot", "a/..", "attachment"},
        NameCase{"DotDotAfterControl", "\x01..", "attachment"},
        NameCase{"OnlyControl", "\t\n", "attachment"}, NameCase{"ThreeDotsIsAName", "...", "..."}),
    [](const auto& info) { return std::string(info.param.name); });

// glp shows a sender as the windows do: the real address leads beside a
// name that looks like one; JSON lists every mailbox of From; a field that
// cannot be parsed shows as written and is named once.
TEST(PrintMessageTest, ShowsTheRealSenderEveryFromMailboxAndUnreadableFields) {
    TIdMessage msg;
    msg.HeaderLines = TIdHeaderList(
        TStringList{"From: =?UTF-8?Q?Bank_=3Cceo=40bank=2Ecom=3E_=28?= <attacker@evil.example>, "
                    "K <k@y.example>",
                    "Cc: <a@b>@c"});
    msg.FillFromHeaders();
    std::ostringstream out;
    PrintMessage(out, msg);
    EXPECT_NE(out.str().find("From:         attacker@evil.example (\"Bank <ceo@bank.com> (\")\n"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("CC:           <a@b>@c\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("Unreadable header field Cc: @ Outside-Adresse\n"), std::string::npos)
        << out.str();

    std::ostringstream written;
    WriteMessageJson(written, 1, msg);
    const JsonDocument json = JsonDocument::parse(written.str());
    EXPECT_EQ(json["from"]["address"], "attacker@evil.example");
    EXPECT_EQ(json["from"]["shown"], "attacker@evil.example (\"Bank <ceo@bank.com> (\")");
    ASSERT_EQ(json["from_all"].size(), 2u);
    EXPECT_EQ(json["from_all"][1]["address"], "k@y.example");
    EXPECT_EQ(json["header_faults"], JsonDocument::array({"Cc: @ Outside-Adresse"}));
}

// The message is written piece by piece; the layout is dump(2)'s, empty
// arrays and objects, nested values and escapes included.
TEST(MessageJson, IsLaidOutAsTheWholeDocumentWouldBe) {
    TIdMessage msg;
    msg.HeaderLines.assign(
        {"Subject: a \"quoted\" line\twith a tab", "Content-Type: multipart/mixed; boundary=b"});
    msg.FillFromHeaders();
    msg.Body.assign({"preamble", "", "\x01\x1f\x7f\b\f\r \\ control"});
    auto& text = TIdText::Create(msg.PartList);
    text.TextLines.assign(
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "", "last"});
    std::ostringstream written;
    WriteMessageJson(written, 7, msg);
    const JsonDocument json = JsonDocument::parse(written.str());
    EXPECT_EQ(written.str(), json.dump(2) + "\n");
    EXPECT_EQ(json["body"], JsonDocument::array({"preamble", "", "\x01\x1f\x7f\b\f\r \\ control"}));
    EXPECT_EQ(json["parts"][0]["lines"][0],
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    EXPECT_EQ(json["readable"]["text"],
              "Gr\xC3\xBC\xC3\x9F"
              "e\n\nlast");
    EXPECT_EQ(json["cc"], JsonDocument::array());
}

// Long text is scanned for escapes a word at a time and leaves through a
// buffer of limited size: escapes at every offset, a line larger than the
// buffer and a line that is not UTF-8 come out as dump writes them.
TEST(MessageJson, LongLinesAreEscapedAndConvertedAsDumpDoes) {
    std::string escapes;
    for (const char special : {'"', '\\', '\t', '\x01', '\x1f'}) {
        for (size_t offset = 0; offset < 17; ++offset)
            escapes += std::string(offset, 'a') + special + "0123456789abcdef";
    }
    std::string large;
    while (large.size() < 200 * 1024) large += "W\xC3\xB6rter \"in\" Anf\xC3\xBChrung\\";
    const std::string latin1 =
        "Stra\xDF"
        "e mit \"\xFC\" und mehr als acht Bytes";

    TIdMessage msg;
    msg.HeaderLines.assign({"Content-Type: text/plain; charset=UTF-8"});
    msg.FillFromHeaders();
    auto& text = TIdText::Create(msg.PartList);
    text.TextLines.assign({escapes, large, latin1});
    std::ostringstream written;
    WriteMessageJson(written, 1, msg);
    const JsonDocument json = JsonDocument::parse(written.str());
    EXPECT_EQ(written.str(), json.dump(2) + "\n");
    EXPECT_EQ(json["parts"][0]["lines"],
              JsonDocument::array({escapes, large, DisplayText(latin1)}));
}

}  // namespace
}  // namespace glp
