// The readable body: which part is chosen, charsets, format=flowed and the
// safe tree of HTML, over small fixture messages in tests/data/render.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/IdTempFile.h"
#include "decode/IdMessageClient.h"
#include "fuzz/MemoryIOHandler.h"
#include "render/CharsetText.h"
#include "render/LinkCheck.h"
#include "render/ReadableBody.h"
#include "render/ReadablePage.h"
#include "render/SafeHtml.h"

using namespace glp;

namespace {

// The message as a server sends it after RETR: CRLF lines, dot-stuffed, "."
std::string AsRetrReply(const std::string& text) {
    // getline drops the line feed and the next step drops a carriage return, so a fixture saved
    // with either kind of line end gives the same reply. A last line without a line end gets one
    // too.
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A body line that starts with a dot gets a second one: ".x" goes out as "..x". Without it
        // a line holding just "." would look like the terminator that ReadText passes to
        // ReadMessageBody, and the message would end there.
        if (line.starts_with(".")) out += '.';
        out += line + "\r\n";
    }
    return out + ".\r\n";
}

// Holds a message and removes the temporary files of its attachments at the end of the scope, also
// when an ASSERT leaves the test early. The destructor body runs before msg itself is destroyed,
// so the part list can still be walked.
struct ReadMessage {
    TIdMessage msg;
    ~ReadMessage() {
        // The cast gives null for a part that is not an attachment, and such a part is passed
        // over.
        for (int i = 0; i < msg.PartList.Count(); ++i)
            if (auto* a = dynamic_cast<TIdAttachment*>(&msg.PartList[i]))
                RemoveTemporaryFile(a->StoragePath);
    }
};

// Feeds the text through the real client code, with memory in place of a socket. The body is read
// only if the header call returns an empty string. The handler is a local object of which the
// client holds just the address, so it is detached before both go out of scope.
void ReadText(const std::string& text, TIdMessage& msg) {
    MemoryIOHandler handler(AsRetrReply(text));
    TIdMessageClient client;
    client.SetIOHandler(&handler);
    client.StartConnection();
    if (client.ReadMessageHeader(msg, "").empty()) client.ReadMessageBody(msg, ".");
    client.SetIOHandler(nullptr);
}

// Opened in binary mode because the fixtures hold raw charset bytes and line ends that must arrive
// unchanged. A file that cannot be opened raises no error here: the result is an empty string, and
// the test fails later on its expectations.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(GLP_TEST_DATA_DIR) + "/render/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One fixture and what must be shown for it. The default for the last member lets most rows stop
// after fellBack.
struct Row {
    const char* fixture;
    bool preferPlain;
    bool html;
    const char* text;
    bool fellBack;
    // The message's header fault, "" for none.
    const char* fault = "";
};

class ReadableFixtures : public testing::TestWithParam<Row> {};

// Runs the whole way for each row: fixture, reception, choice of the part, conversion to text. Of
// the notices only their presence is compared, not their wording.
TEST_P(ReadableFixtures, ShowsTheReadableText) {
    const Row& row = GetParam();
    ReadMessage read;
    ReadText(Fixture(row.fixture), read.msg);
    const ReadableBody body = ChooseReadableBody(read.msg, row.preferPlain);
    EXPECT_EQ(body.IsHtml, row.html);
    EXPECT_EQ(ReadableText(body), row.text);
    EXPECT_EQ(!body.Notices.empty(), row.fellBack);
    // The list is compared as a whole, so a row without a fault also proves that reception noted
    // none, and a row with one proves that it noted nothing else.
    EXPECT_EQ(read.msg.HeaderFaults, *row.fault ? TStringList{row.fault} : TStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReadableFixtures,
    testing::Values(Row{"alternative.eml", false, true, "HTML version.", false},
                    Row{"alternative.eml", true, false, "Plain version.", false},
                    Row{"koi8r.eml", false, false, "Привет, мир!", false},
                    Row{"shiftjis.eml", false, false, "こんにちは世界", false},
                    Row{"iso8859-2.eml", false, false, "Zażółć gęślą jaźń", false},
                    Row{"utf16.eml", false, false, "Grüße aus Köln", false},
                    // CR LF in UTF-16 is four bytes: reception cut the lines
                    // inside them.
                    Row{"utf16-lines.eml", false, false,
                        "Erste Zeile\nZweite Zeile: Grüße\n\nDritte", false},
                    Row{"html-meta-charset.eml", false, true, "Привет", false},
                    // Unknown to iconv: read as UTF-8, else Windows-1252, and said so.
                    Row{"unknown-charset.eml", false, false, "Grüße", true},
                    Row{"flowed.eml", false, false,
                        "This is a long paragraph written in three lines.\n> quoted text\n>stuffed "
                        "line\n-- \nSig",
                        false},
                    // RFC 2045's tokens may stand apart by white space.
                    Row{"boundary-blank.eml", false, false, "Text of the part.", false},
                    // An encoding on a multipart is ignored, and noted.
                    Row{"encoded-multipart.eml", false, false, "Grüße", false,
                        "Content-Transfer-Encoding: quoted-printable bei multipart nicht erlaubt, "
                        "ignoriert"},
                    // A browser shows the text of forms, options, buttons
                    // and noframes; the controls themselves are gone.
                    Row{"form-text.eml", false, true,
                        "Unsubscribe here\n\nWeekly\nNever\nSend Legal text", false},
                    // Labels as mail programs write them, read as browsers do.
                    Row{"ks-c-5601.eml", false, false, "안녕하세요", false},
                    Row{"latin1-c1.eml", false, false, "€ 5 “quoted”", false},
                    Row{"ascii-8bit.eml", false, false, "café", true},
                    // The header ends at a line that is no field.
                    Row{"header-no-colon.eml", false, false,
                        "This line is no field\nContent-Type: text/html\n\nBody", false,
                        "Kopfzeile ohne Doppelpunkt: \"This line is no field\" beendet den Kopf"}),
    [](const testing::TestParamInfo<Row>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and wants each to
        // be unique. So "utf16-lines.eml" is cut at the dot and becomes "utf16_lines".
        std::string name = info.param.fixture;
        name = name.substr(0, name.find('.'));
        for (char& c : name)
            if (c == '-') c = '_';
        // alternative.eml stands in two rows that differ in preferPlain; the suffix keeps their
        // names apart.
        return name + (info.param.preferPlain ? "_plain" : "");
    });

TEST(ReadableBody, RelatedStartNamesTheRoot) {
    // The first line feed closes the header with an empty line, since the header text built below
    // already ends its last line. Both parts are HTML, so only the start parameter can make the
    // second one win.
    const std::string parts =
        "\n--r\nContent-Type: text/html\nContent-ID: <other@example>\n\n<p>Not the root</p>"
        "\n--r\nContent-Type: text/html\nContent-ID: <Root@Example>\n\n<p>The root</p>"
        "\n--r--\n";
    // The start value is written in lower case while the part says "Root@Example": the match must
    // ignore case. Without a start the first part is shown.
    const std::pair<std::string, std::string> rows[] = {
        {"", "Not the root"},
        {"; start=\"<root@example>\"", "The root"},
        // A start that names no text part: the usual choice.
        {"; start=\"<missing@example>\"", "Not the root"}};
    for (const auto& [start, shown] : rows) {
        ReadMessage read;
        ReadText(
            "MIME-Version: 1.0\nContent-Type: multipart/related; boundary=r" + start + "\n" + parts,
            read.msg);
        EXPECT_EQ(ReadableText(ChooseReadableBody(read.msg, false)), shown) << start;
    }
}

TEST(ReadableBody, NewsletterKeepsTheLogoAndDropsEverythingActive) {
    ReadMessage read;
    ReadText(Fixture("newsletter.eml"), read.msg);
    const ReadableBody body = ChooseReadableBody(read.msg, false);
    ASSERT_TRUE(body.IsHtml);
    // The HTML is part 0 and the logo part 1; the lookups below give these same indexes.
    EXPECT_EQ(body.PartIndex, 0);
    EXPECT_EQ(body.Html.RemotePictures, 2);
    EXPECT_EQ(PartWithContentId(read.msg, "logo@example"), 1);
    // An address in a cid link may be percent-encoded: "LOGO%40example" decodes to "LOGO@example"
    // and then matches "logo@example" without regard to case. An id that no part carries gives -1.
    EXPECT_EQ(PartWithContentId(read.msg, "LOGO%40example"), 1);
    EXPECT_EQ(PartWithContentId(read.msg, "other@example"), -1);
    const std::string markup = SafeHtmlMarkup(body.Html);
    EXPECT_NE(markup.find("<img src=\"cid:logo@example\" alt=\"Logo\">"), std::string::npos)
        << markup;
    // These are plain, case-sensitive substring searches over the whole markup, text included. A
    // fixture whose visible text held a word such as "information" would fail on "form", so keep
    // such words out of newsletter.eml.
    for (const char* banned :
         {"script", "alert", "style", "url(", "@import", "iframe", "form", "input", "button",
          "object", "refresh", "base", "onload", "javascript", "127.0.0.1", "<title"}) {
        EXPECT_EQ(markup.find(banned), std::string::npos) << banned << " in " << markup;
    }
    // The text form must keep what the markup would show: a picture becomes its alt text in
    // brackets, a link is followed by its target, and list items get a star or their number.
    EXPECT_EQ(
        ReadableText(body),
        "[Logo]\n\nNews\n\nRead example-bank.com <http://evil.example/login> now.\n\nGo js\n\n* "
        "one\n* "
        "two\n\n1. first\n2. second");
}

TEST(ReadableBody, OversizedHtmlShowsAsTextWithANotice) {
    ReadMessage read;
    // The message is filled by hand and has no parts, so the choice must work from its own content
    // type and body.
    read.msg.ContentType = "text/html; charset=utf-8";
    const std::string line = "<p>" + std::string(1000, 'x') + "</p>";
    // The line has 3 + 1000 + 4 = 1007 bytes, and the rounded-down quotient plus one gives the
    // smallest number of lines that surely passes the limit. With a limit of 10000 that would be 9
    // + 1 = 10 lines, or 10070 bytes, even before line ends are counted.
    read.msg.Body.assign(kMaxReadableHtmlBytes / line.size() + 1, line);
    const ReadableBody body = ChooseReadableBody(read.msg, false);
    EXPECT_FALSE(body.IsHtml);
    // The tags show as source text, which proves that the HTML was not parsed at all.
    EXPECT_TRUE(ReadableText(body).starts_with("<p>xxx"));
    ASSERT_EQ(body.Notices.size(), 1u);
}

TEST(SafeHtml, DeepNestingIsBoundedOrRefused) {
    std::string nested;
    // None of the 2000 elements is closed, so each lies inside the one before. That must still be
    // parsed, with the tree flattened to its depth limit.
    for (int i = 0; i < 1000; ++i) nested += "<div><span>";
    nested += "deep";
    const SafeHtml kept = BuildSafeTree(nested);
    EXPECT_FALSE(kept.Refused);
    int depth = 0;
    // Follows the first child down to a node without children and counts the steps. The last step
    // leads to the text node, hence the + 1 in the bound below.
    for (const SafeNode* node = &kept.Root; !node->Children.empty(); node = &node->Children.front())
        ++depth;
    EXPECT_LE(depth, kMaxSafeDepth + 1);
    EXPECT_EQ(SafeHtmlPlainText(kept), "deep");

    // Too deep to parse: the visible text, its tags dropped without a tree.
    std::string deeper = "<p title='a>b'>Visible &amp; kept</p><script>hidden(\"</p>\")</SCRIPT>";
    // The loop runs once more than the estimate allows: a limit of 3 would give 4 open elements.
    // The text around it holds traps for the tag stripper: a ">" inside a quoted attribute, a
    // "</p>" inside a script, an end tag in capitals, a comment with tags, and a "<" that opens no
    // tag.
    for (int i = 0; i <= kMaxHtmlNestingEstimate; ++i) deeper += "<div>";
    deeper += "Deep <b>text</b><!-- <p>comment</p> --> 1 < 2";
    const SafeHtml refused = BuildSafeTree(deeper);
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(SafeHtmlPlainText(refused), "Visible & kept\nDeep text 1 < 2");

    // The same input through the choice of the body. Unlike the oversized part, it stays marked as
    // HTML although its tree was refused, and ReadableText gives the text without tags rather than
    // the source.
    ReadMessage read;
    read.msg.ContentType = "text/html";
    read.msg.Body = {deeper};
    const ReadableBody body = ChooseReadableBody(read.msg, false);
    EXPECT_TRUE(body.IsHtml);
    EXPECT_EQ(ReadableText(body), "Visible & kept\nDeep text 1 < 2");
    EXPECT_EQ(body.Notices,
              std::vector<std::string>{"The HTML part is nested too deeply and is shown as text."});
}

struct LabelRow {
    const char* label;
    const char* bytes;
    const char* utf8;
    bool fellBack;
};

// Labels as mail programs write them, each read by the decoder a browser
// uses for it; what iconv does not know falls back with a note.
TEST(CharsetLabels, ReadAsBrowsersReadThem) {
    // In the last row the literal is split because a hex escape takes in every hex digit that
    // follows, so "\xDFe" would be read as one number. The x-user-defined row maps byte 0x80 to
    // U+F780, which is EF 9E 80 in UTF-8.
    const LabelRow rows[] = {
        {"ks_c_5601-1987", "\xC7\xD1\xB1\xB9\xBE\xEE", "한국어", false},
        {"euc-kr", "\x81\x41", "갂", false},  // code page 949, beyond EUC-KR
        {" ISO-8859-1 ", "\x80\x93x\x94", "€“x”", false},
        {"latin1", "\x81", "\xC2\x81", false},  // undefined in 1252: U+0081
        {"iso-8859-9", "\x80", "€", false},     // Windows-1254
        {"tis-620", "\x80", "€", false},        // Windows-874
        {"gb2312", "\x81\x40", "丂", false},    // GB18030
        {"x-sjis", "\x87\x40", "①", false},     // code page 932
        {"big5", "\x88\x40", "㇀", false},      // Big5-HKSCS
        {"koi8-u", "\xA4", "є", false},
        {"x-mac-cyrillic", "\x80", "А", false},
        {"x-user-defined", "a\x80", "a\xEF\x9E\x80", false},
        {"unicode-1-1-utf-8", "Grüße", "Grüße", false},
        {"csISOLatin2", "\xB1", "ą", false},  // an IANA alias iconv knows itself
        {"x-no-such-charset",
         "Gr\xFC\xDF"
         "e",
         "Grüße", true},
    };
    for (const LabelRow& row : rows) {
        // The view is built from a C string and ends at the first zero byte, so charsets such as
        // UTF-16 cannot be tested in this table.
        const ConvertedText text = ConvertToUtf8(std::string_view(row.bytes), row.label);
        EXPECT_EQ(text.Utf8, row.utf8) << row.label;
        EXPECT_EQ(text.FellBack, row.fellBack) << row.label;
        // This flag is kept apart from FellBack: it belongs to labels that mean ASCII, and none of
        // the rows has one.
        EXPECT_FALSE(text.EightBitInAscii) << row.label;
    }
}

TEST(CharsetLabels, UsAsciiWithEightBitBytesSaysSo) {
    // What decides is whether the bytes are valid UTF-8. A lone E9 before a blank is not, so the
    // text is read as Windows-1252 and noted; "Grüße" is valid and passes without a note.
    const std::pair<const char*, bool> rows[] = {
        {"caf\xE9 \x93x\x94", true},  // Windows-1252, as browsers read it
        {"Grüße", false},             // UTF-8: as itself, no note
        {"plain", false}};
    for (const char* label : {"us-ascii", "ANSI_X3.4-1968", "csASCII"}) {
        for (const auto& [bytes, noted] : rows) {
            const ConvertedText text = ConvertToUtf8(std::string_view(bytes), label);
            // The label itself is known, so eight-bit bytes under it do not count as a fallback.
            EXPECT_FALSE(text.FellBack) << label << bytes;
            EXPECT_EQ(text.EightBitInAscii, noted) << label << bytes;
        }
        EXPECT_EQ(ConvertToUtf8(std::string_view("caf\xE9 \x93x\x94"), label).Utf8, "café “x”");
    }
}

TEST(SafeHtml, TablesBeyondTheLimitLoseTheirLayoutNotTheirText) {
    std::string html;
    for (int i = 0; i < kMaxSafeTables + 5; ++i)
        html += "<table><tr><td>a</td><td>b</td></tr></table>";
    const SafeHtml tree = BuildSafeTree(html);
    int tables = 0;
    // The tables stand side by side, so looking at the direct children of the root finds each of
    // them. The comparison adds 1 or 0.
    for (const SafeNode& node : tree.Root.Children) tables += node.Element == "table";
    EXPECT_EQ(tables, kMaxSafeTables);
    const std::string markup = SafeHtmlMarkup(tree);
    // The last table lies beyond the limit: its two cells leave just their texts, "a" and "b",
    // directly before the end of the body.
    EXPECT_TRUE(markup.ends_with("ab</body></html>")) << markup.substr(markup.size() - 80);
}

// Without a mark the old prices would read as valid ones in plain text. All three elements, s,
// strike and del, give the same pair of tildes.
TEST(SafeHtml, StruckTextKeepsAMarkAsText) {
    EXPECT_EQ(SafeHtmlPlainText(BuildSafeTree(
                  "<p>Was <s>49.99</s> <strike>39.99</strike>, now 19.99 <del>(old)</del></p>")),
              "Was ~~49.99~~ ~~39.99~~, now 19.99 ~~(old)~~");
}

TEST(SafeHtml, LinksKeepOnlyWebAndMailTargets) {
    // The third link has a blank and capitals before its colon, so a check that compared the raw
    // start of the address would judge it wrongly. A rejected link loses its target but keeps its
    // element and text.
    const SafeHtml tree = BuildSafeTree(
        "<a href='https://a.example/x?a=1&amp;b=2'>A</a> <a "
        "href='mailto:b@example.org'>b@example.org</a> "
        "<a href=' JavaScript:x'>C</a> <a href='file:///etc/passwd'>D</a> <a "
        "href='relative'>E</a>");
    EXPECT_EQ(
        SafeHtmlMarkup(tree),
        "<html><body><a href=\"https://a.example/x?a=1&amp;b=2\">A</a> <a "
        "href=\"mailto:b@example.org\">b@example.org</a> <a>C</a> <a>D</a> <a>E</a></body></html>");
    // The target is added only where it tells something new: the mail link already shows its
    // address, so it is not repeated. The ampersand is plain here, while the markup escapes it
    // again.
    EXPECT_EQ(SafeHtmlPlainText(tree), "A <https://a.example/x?a=1&b=2> b@example.org C D E");
}

}  // namespace

namespace {

// The text of a link, its target, and the host that the text names although the target leads
// elsewhere; "" if there is no such difference.
struct HostRow {
    const char* text;
    const char* target;
    const char* other;
};

class LinkHosts : public testing::TestWithParam<HostRow> {};

TEST_P(LinkHosts, NamesTheHostTheTextShowsWhenItDiffers) {
    EXPECT_EQ(OtherHostNamedBy(GetParam().text, GetParam().target), GetParam().other);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkHosts,
    testing::Values(
        HostRow{"example-bank.com", "http://evil.example/login", "example-bank.com"},
        HostRow{"https://Example-Bank.com/login", "https://evil.example", "example-bank.com"},
        HostRow{"www.example-bank.com", "https://example-bank.com/x", ""},
        HostRow{"example-bank.com", "https://login.example-bank.com:8443/x", ""},
        HostRow{"help@example-bank.com", "mailto:help@evil.example", "example-bank.com"},
        HostRow{"help@example-bank.com", "mailto:help@example-bank.com?subject=x", ""},
        HostRow{"Click here", "http://evil.example/", ""},
        HostRow{"Version 3.5", "http://evil.example/", ""},
        HostRow{"example-bank.com", "http://example-bank.com@evil.example/", "example-bank.com"}));

// The parameterized tests above register as "Links/LinkHosts", so this plain test forms a suite of
// its own and the names do not clash.
TEST(LinkHosts, AnHttpsTextOverAnHttpTargetDropsHttps) {
    // True needs both sides: a text that itself shows https and a target that is http, whatever
    // the case or a leading blank. A text without a scheme promises nothing, and a mail target is
    // not http.
    const struct {
        const char* text;
        const char* target;
        bool drops;
    } rows[] = {
        {"https://example-bank.com/login", "http://evil.example/login", true},
        {" HTTPS://Example-Bank.com", "HTTP://evil.example", true},
        {"https://example-bank.com", "https://evil.example", false},
        {"example-bank.com", "http://evil.example", false},
        {"http://example-bank.com", "http://evil.example", false},
        {"https://example-bank.com", "mailto:a@evil.example", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DropsHttps(row.text, row.target), row.drops) << row.text << " " << row.target;
}

TEST(LinkHosts, LinksOfTheNewsletterWithTheirTexts) {
    const SafeHtml tree = BuildSafeTree(
        "<p><a href='http://evil.example/login'>example-bank.com</a> "
        "<a href='https://a.example/'><b>A</b> b</a></p>");
    // The pairs are target first, then text, in document order; markup inside a link is flattened,
    // so "<b>A</b> b" gives "A b". The outer parentheses keep the commas of the list from
    // splitting the macro's arguments.
    EXPECT_EQ(SafeHtmlLinks(tree), (std::vector<std::pair<std::string, std::string>>{
                                       {"http://evil.example/login", "example-bank.com"},
                                       {"https://a.example/", "A b"}}));
}

}  // namespace

TEST(ReadablePage, OneCallGivesThePageAndWhatAReaderNeedsBesideIt) {
    ReadMessage read;
    ReadText(Fixture("newsletter.eml"), read.msg);
    const ReadableBody body = ChooseReadableBody(read.msg, false);
    // A cast to a reference throws if part 1 is not an attachment, so the test fails here rather
    // than on a null pointer later.
    const auto& logo = dynamic_cast<const TIdAttachment&>(read.msg.PartList[1]);
    for (const ReadablePageForm form : {ReadablePageForm::Markup, ReadablePageForm::Text}) {
        const bool markup = form == ReadablePageForm::Markup;
        SCOPED_TRACE(markup ? "markup" : "text");
        const ReadablePage page = BuildReadablePage(read.msg, false, form);
        EXPECT_EQ(page.IsMarkup, markup);
        // The page must agree with the separate calls on the same message. Only Content and
        // IsMarkup depend on the form; the expectations below are the same for both.
        EXPECT_EQ(page.Content, markup ? SafeHtmlMarkup(body.Html) : ReadableText(body));
        EXPECT_EQ(page.PartIndex, 0);
        EXPECT_EQ(page.Notices, body.Notices);
        EXPECT_EQ(page.Links, SafeHtmlLinks(body.Html));
        EXPECT_EQ(page.RemotePictures, 2);
        ASSERT_EQ(page.PartPictures.size(), 1u);
        EXPECT_EQ(page.PartPictures[0].Url, "cid:logo@example");
        EXPECT_EQ(page.PartPictures[0].PartIndex, 1);
        // The page names the very file that the attachment was stored in, and that file is removed
        // when read goes out of scope.
        EXPECT_EQ(page.PartPictures[0].StoragePath, logo.StoragePath);
    }
    // A plain body is text in either form, with nothing beside it.
    ReadMessage alternative;
    ReadText(Fixture("alternative.eml"), alternative.msg);
    // Markup is asked for, but the plain part was preferred, so the page must report that its
    // content is text.
    const ReadablePage plain = BuildReadablePage(alternative.msg, true, ReadablePageForm::Markup);
    EXPECT_FALSE(plain.IsMarkup);
    EXPECT_EQ(plain.Content, "Plain version.");
    EXPECT_TRUE(plain.Links.empty());
    EXPECT_TRUE(plain.PartPictures.empty());
}

namespace {

// A bad code unit in UTF-16 (a lone surrogate, half a unit at the end)
// becomes one U+FFFD; the rest of the text reads as it is.
TEST(CharsetText, ABadUtf16UnitIsReplacedAloneAndTheRestKept) {
    using namespace std::string_literals;
    // bytes is a std::string built from s literals, because UTF-16 text is full of zero bytes at
    // which a C string would end.
    struct Case {
        const char* name;
        std::string bytes;
        const char* charset;
        const char* text;
    };
    // In the first case the units are 0048, D800 and 0069: the middle one has no partner and
    // becomes EF BF BD, which is U+FFFD. The valid pair D83D DE00 gives U+1F600, or F0 9F 98 80. A
    // byte order mark sets the byte order and does not appear in the text.
    const Case cases[] = {
        {"lone high surrogate", "H\0\x00\xD8i\0"s, "UTF-16LE", "H\xEF\xBF\xBDi"},
        {"lone low surrogate", "\0H\xDC\x00\0i"s, "UTF-16BE", "H\xEF\xBF\xBDi"},
        {"high surrogate at the end", "H\0i\0\x3D\xD8"s, "UTF-16LE", "Hi\xEF\xBF\xBD"},
        {"half a unit at the end", "H\0i\0!"s, "UTF-16LE", "Hi\xEF\xBF\xBD"},
        {"a pair stays one character", "H\0\x3D\xD8\x00\xDE"s, "utf-16le", "H\xF0\x9F\x98\x80"},
        {"with a byte order mark", "\xFF\xFEH\0\x00\xDCi\0"s, "UTF-16", "H\xEF\xBF\xBDi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertedText converted = ConvertToUtf8(std::string_view(c.bytes), c.charset);
        EXPECT_EQ(converted.Utf8, c.text);
        // Replacing a bad unit is not a fallback, since the charset named was the one used.
        EXPECT_FALSE(converted.FellBack);
    }
}

}  // namespace

namespace {

// A part of many tiny elements: the parser never sees more than
// kMaxParsedElements start tags, the safe tree keeps at most
// kMaxSafeElements elements, and the text up to the cut stays.
TEST(SafeHtml, ManyTinyElementsAreParsedUpToTheBoundOnly) {
    {
        std::string html;
        // One element more than the parser's bound, so the cut must happen, and exactly one "x"
        // lies beyond it.
        for (int i = 0; i <= kMaxParsedElements; ++i) html += "<i>x</i>";
        const SafeHtml tree = BuildSafeTree(html);
        EXPECT_TRUE(tree.Cut);
        int elements = 0;
        // Walks the tree with a stack of its own instead of recursion. The pointers lead into
        // tree, which must stay unchanged during the walk.
        std::vector<const SafeNode*> open{&tree.Root};
        while (!open.empty()) {
            const SafeNode* node = open.back();
            open.pop_back();
            for (const SafeNode& child : node->Children) {
                // Text nodes have an empty element name and are not counted, and neither is the
                // root.
                elements += !child.Element.empty();
                open.push_back(&child);
            }
        }
        EXPECT_LE(elements, kMaxSafeElements);
        const std::string text = SafeHtmlPlainText(tree);
        // An exact count: elements that the safe tree does not keep must still give their text,
        // and only what follows the parser's cut is lost.
        EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), kMaxParsedElements);
    }
}

}  // namespace
