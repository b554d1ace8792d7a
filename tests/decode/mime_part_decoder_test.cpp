// The MIME part decoder: classifying parts, reading part headers, and
// splitting message bodies into parts over a connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/IdException.h"
#include "decode/IdMessageCoderMIME.h"
#include "tests/decode/coder_part_support.h"

namespace glp {
namespace {

using test::DecodedPart;
using test::PartWalk;
using ::testing::ElementsAre;

// Checks the MIME decoder in steps of growing scope: classifying a part from two header values,
// recognising the line that starts a part, reading a part's header, and walking whole bodies
// served over a connection. The steps share the message's boundary stack. No message header is
// sent here, so a test puts the message's own boundary on the stack, or sets its encoding and
// type, before the walk starts. The walk collects parts in the order they arrive and leaves other
// lines in the message body, and the checks look at both and often at what remains on the stack.
struct ClassifyCase {
    const char* name;
    std::string contentType;
    std::string disposition;
    TIdPartKind kind;
    std::string fileName;
};

// The rows fix the order of the rules. A disposition starting with "attachment" in any case, or a
// name in either header, makes an attachment; without these, text, message and multipart types
// stay text and other types become attachments. A filename in the disposition wins over a name in
// the type. If no usable name is found, one is made from the type, as "part-0.png" for image/png,
// with ".bin" for types without a known extension.
TEST(MIMEClassifyPart, KindAndFileName) {
    // In rfc2231_continuations the starred segments 0 and 2 are percent-decoded and the quoted
    // segment 1 is taken as it stands: "Gr\xC3\xBC", "sse " and "(neu).txt" are joined in that
    // order. Names are expected as bytes of their declared charset, so the same umlaut is C3 BC in
    // the UTF-8 rows and FC in the ISO-8859-1 rows.
    const std::vector<ClassifyCase> cases = {
        {"quoted_filename", "application/pdf", "attachment; filename=\"report.pdf\"", pkAttachment,
         "report.pdf"},
        {"unquoted_filename_takes_the_rest", "application/pdf",
         "attachment; filename=report.pdf; size=100", pkAttachment, "report.pdf; size=100"},
        {"name_without_disposition", "application/octet-stream; name=\"data.bin\"", "",
         pkAttachment, "data.bin"},
        {"attachment_without_any_name", "application/octet-stream", "attachment", pkAttachment,
         "part-0.bin"},
        // A part whose type is not text is an attachment even without a name.
        {"image_with_only_a_content_id", "image/png", "", pkAttachment, "part-0.png"},
        {"octet_stream_without_name", "application/octet-stream", "", pkAttachment, "part-0.bin"},
        {"type_parameters_and_case", "Image/JPEG; x=y", "inline", pkAttachment, "part-0.jpg"},
        {"unknown_type", "application/x-thing", "", pkAttachment, "part-0.bin"},
        {"html_without_name_stays_text", "text/html; charset=utf-8", "", pkText, ""},
        {"message_stays_text", "message/rfc822", "", pkText, ""},
        {"nested_multipart_stays_text", "multipart/alternative; boundary=x", "", pkText, ""},
        {"empty_name_gets_one", "image/gif; name=\"\"", "", pkAttachment, "part-0.gif"},
        {"inline_text", "text/plain", "inline", pkText, ""},
        {"inline_with_name_is_attachment", "text/plain; name=a.txt", "inline", pkAttachment,
         "a.txt"},
        {"no_headers_is_text", "", "", pkText, ""},
        {"disposition_type_any_case", "", "ATTACHMENT;filename=x.doc", pkAttachment, "x.doc"},
        {"disposition_type_not_trimmed", "", " attachment; filename=x", pkText, ""},
        {"name_anywhere_in_type", "text/x-username", "", pkAttachment, "part-0.bin"},
        {"filename_beats_name", "image/png; name=\"a.png\"", "attachment; filename=\"b.png\"",
         pkAttachment, "b.png"},
        {"unclosed_quote_takes_the_rest", "", "attachment; filename=\"half.txt", pkAttachment,
         "half.txt"},
        {"encoded_word_name", "", "attachment; filename=\"=?ISO-8859-1?Q?B=FCro.pdf?=\"",
         pkAttachment, "B\xFCro.pdf"},
        {"rfc2231_filename", "", "attachment; filename*=UTF-8''B%C3%BCro%20Plan.pdf", pkAttachment,
         "B\xC3\xBCro Plan.pdf"},
        {"rfc2231_continuations", "",
         "attachment; filename*0*=UTF-8''Gr%C3%BC; filename*1=\"sse \"; filename*2*=%28neu%29.txt",
         pkAttachment, "Gr\xC3\xBCsse (neu).txt"},
        {"rfc2231_name_in_type", "application/pdf; name*=iso-8859-1'de'B%FCro.pdf", "",
         pkAttachment, "B\xFCro.pdf"},
        {"rfc2231_preferred_over_plain", "",
         "attachment; filename=\"plain.txt\"; filename*=UTF-8''ext%21.txt", pkAttachment,
         "ext!.txt"},
    };
    TIdMessage msg;
    for (const auto& c : cases) {
        // A new decoder for each row keeps the kind and file name of one row from reaching the
        // next.
        TIdMessageDecoderMIME d(msg);
        d.ClassifyPart(c.contentType, c.disposition);
        EXPECT_EQ(d.PartKind, c.kind) << c.name;
        EXPECT_EQ(d.PartFileName, c.fileName) << c.name;
    }
}

TEST(MIMERecognizePartStart, DelimiterOrEncodedSinglePart) {
    TIdMessageDecoderInfoMIME info;
    TIdMessage msg;
    // No boundary in force: no line is a delimiter, "--" alone neither.
    EXPECT_FALSE(info.RecognizePartStart(msg, "--"));
    EXPECT_FALSE(info.RecognizePartStart(msg, "text"));

    // The boundary is pushed in upper case and offered in lower case below: the comparison ignores
    // case. The closing form and a longer word that merely begins with the boundary start no part.
    msg.BoundaryStack.PushBoundary("ABC");
    EXPECT_TRUE(info.RecognizePartStart(msg, "--abc"));
    EXPECT_FALSE(info.RecognizePartStart(msg, "--abc--"));
    EXPECT_FALSE(info.RecognizePartStart(msg, "--abcd"));
    // Transport padding after a delimiter is ignored (RFC 2046, 5.1.1).
    EXPECT_TRUE(info.RecognizePartStart(msg, "--abc \t "));
    // Blanks are the only thing allowed after the delimiter; any other character makes the line
    // ordinary text.
    EXPECT_FALSE(info.RecognizePartStart(msg, "--abc x"));

    // From here the message's own encoding decides. The boundary is still in force, yet a line
    // that is no delimiter now starts a part, because the whole body counts as one encoded part.
    msg.ContentTransferEncoding = "Quoted-Printable";
    auto d = info.RecognizePartStart(msg, "first line");
    ASSERT_TRUE(d);
    auto& mime = dynamic_cast<TIdMessageDecoderMIME&>(*d);
    // The line that started the part has already been taken from the connection, so the decoder
    // has to keep it as the first line of its content; otherwise it would be lost.
    EXPECT_EQ(mime.PendingLine, "first line");
    // An empty first line is a line too.
    auto empty = info.RecognizePartStart(msg, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(dynamic_cast<TIdMessageDecoderMIME&>(*empty).PendingLine, "");

    EXPECT_TRUE(mime.EncodedBody);
}

TEST(MIMEEncodedBodyFlag, OnlyForBase64AndQuotedPrintable) {
    for (const char* cte : {"base64", "BASE64", "quoted-printable"}) {
        TIdMessage msg;
        // The encoding is set before the decoder is built, because the flag is read straight after
        // construction with no other call between.
        msg.ContentTransferEncoding = cte;
        EXPECT_TRUE(TIdMessageDecoderMIME(msg).EncodedBody) << cte;
    }
    for (const char* cte : {"", "7bit", "7BIT", "8bit", "binary"}) {
        TIdMessage msg;
        msg.ContentTransferEncoding = cte;
        EXPECT_FALSE(TIdMessageDecoderMIME(msg).EncodedBody) << cte;
    }
}

TEST(MIMEReadPartHeader, ContinuationLinesAndOddLines) {
    PartWalk walk(
        "Content-Type: text/plain; charset=iso-8859-1\r\n"
        "\tformat=flowed\r\n"
        "X-Tight:no-space\r\n"
        "X-Wrapped: a\r\n"
        "    b\r\n"
        "\r\n"
        "body\r\n"
        ".\r\n");
    // The decoder is built directly, without the registry, so the wire text starts with header
    // lines and not with a delimiter.
    TIdMessageDecoderMIME d(walk.msg);
    DecodedPart part;
    bool ended = false;
    walk.ReadPart(d, part, ended);
    // A continuation line is joined to the entry before it, and its leading tab becomes a blank,
    // while the four blanks before "b" all stay. Only a colon followed by a blank separates name
    // and value, so "X-Tight:no-space" is stored unchanged and the lookup below finds no value for
    // it.
    EXPECT_THAT(part.headers,
                ElementsAre("Content-Type=text/plain; charset=iso-8859-1 format=flowed",
                            "X-Tight:no-space", "X-Wrapped=a    b"));
    EXPECT_EQ(d.PartHeaderValue("content-TYPE"), "text/plain; charset=iso-8859-1 format=flowed");
    EXPECT_EQ(d.PartHeaderValue("X-Tight"), "");
    EXPECT_EQ(part.kind, pkText);
    // The line end before the closing "." is not part of the content.
    EXPECT_EQ(part.content, "body");
    EXPECT_TRUE(ended);
}

TEST(MIMEReadPartHeader, ContinuationFirstStartsAnEntry) {
    PartWalk walk(" Content-Type: text/plain\r\n\r\n.\r\n");
    TIdMessageDecoderMIME d(walk.msg);
    DecodedPart part;
    bool ended = false;
    walk.ReadPart(d, part, ended);
    // With no entry before it, the continuation line becomes an entry of its own, without its
    // leading blank.
    EXPECT_THAT(part.headers, ElementsAre("Content-Type=text/plain"));
}

TEST(MIMEReadPartHeader, MessageEndInHeaderLeavesKindUnknown) {
    PartWalk walk("Content-Type: text/plain\r\n.\r\n");
    TIdMessageDecoderMIME d(walk.msg);
    // Only the header step is run. The "." it takes is the last line the server sends, so nothing
    // is left for a body. The line source has to be set before any reading.
    d.LineSource = std::make_unique<TIdTCPStream>(walk.client);
    d.ReadPartHeader();
    EXPECT_EQ(d.PartKind, pkUnknown);
}

// A multipart/mixed message with preamble and epilogue, a nested
// multipart/alternative, a quoted-printable text with a dot-doubled line, a
// base64 attachment with empty lines between its lines, and a 7bit part
// whose line arrives with two leading dots.
const char* const kNestedBody =
    "This is a multi-part message in MIME format.\r\n"
    "--Outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=C3=BC=C3=9Fe aus K=C3=B6ln\r\n"
    "..und noch was=\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>Hallo</p>\r\n"
    "--inner--\r\n"
    "between inner close and next outer part\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n"
    " filename=\"data.bin\"\r\n"
    "\r\n"
    "AAECAwQF\r\n"
    "\r\n"
    "BgcICQ==\r\n"
    "--outer\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "..leading dot\r\n"
    ".single dot\r\n"
    "--outer--\r\n"
    "epilogue\r\n"
    "..dotted epilogue\r\n"
    ".\r\n";

// Used for both ways of delivery, so that whole and byte-by-byte arrival are held to the same
// result.
void ExpectNestedBodyParts(PartWalk& walk) {
    // Lines before, between and after the parts go into the body. Of these, "..dotted epilogue"
    // loses one dot in the walk itself, not in a part decoder.
    EXPECT_THAT(walk.msg.Body, ElementsAre("This is a multi-part message in MIME format.",
                                           "between inner close and next outer part", "epilogue",
                                           ".dotted epilogue"));
    // The five are the nested multipart's container, its plain text, its HTML, the attachment and
    // the last text. The assertion leaves only this helper, but that is enough to protect the
    // indexing below.
    ASSERT_EQ(walk.Parts.size(), 5u);
    // The nested multipart's own content before its first delimiter: no lines.
    EXPECT_EQ(walk.Parts[0].kind, pkText);
    EXPECT_EQ(walk.Parts[0].content, "");
    EXPECT_EQ(walk.Parts[1].kind, pkText);
    // The text ends at "was": the soft break removes the first line end, and the line end of the
    // empty line after it belongs to the delimiter that follows.
    EXPECT_EQ(walk.Parts[1].content,
              "Gr\xC3\xBC\xC3\x9F"
              "e aus K\xC3\xB6ln\r\n.und noch was");
    EXPECT_EQ(walk.Parts[2].content, "<p>Hallo</p>");
    EXPECT_EQ(walk.Parts[3].kind, pkAttachment);
    EXPECT_EQ(walk.Parts[3].fileName, "data.bin");
    // The length is given because the data starts with a NUL. "AAECAwQF" gives the six bytes 0 to
    // 5 and "BgcICQ==" the four bytes 6 to 9; the empty line between them adds nothing. \10 and
    // \11 are octal for 8 and 9.
    EXPECT_EQ(walk.Parts[3].content, std::string("\0\1\2\3\4\5\6\7\10\11", 10));
    EXPECT_EQ(walk.Parts[4].kind, pkText);
    // Inside this part one leading dot is removed whether or not it was doubled, unlike in lines
    // outside parts, where the walk shortens only a doubled one.
    EXPECT_EQ(walk.Parts[4].content, ".leading dot\r\nsingle dot");
    // The inner boundary was popped, the outer one too.
    EXPECT_EQ(walk.msg.BoundaryStack.Count(), 0);
}

TEST(MIMEMessageWalk, NestedMultipartWithPreambleAndEpilogue) {
    PartWalk walk(kNestedBody);
    // Has to happen before the walk, or no delimiter would be recognised. The body opens with
    // "--Outer", so this also covers a boundary that differs in case.
    walk.msg.BoundaryStack.PushBoundary("outer");
    walk.Run();
    ExpectNestedBodyParts(walk);
}

// TCP may deliver the lines in any pieces: byte by byte gives the same parts.
TEST(MIMEMessageWalk, SamePartsWhenTheBodyArrivesByteByByte) {
    PartWalk walk(kNestedBody, /*drip=*/true);
    walk.msg.BoundaryStack.PushBoundary("outer");
    walk.Run();
    ExpectNestedBodyParts(walk);
}

// mixed > alternative > related, then an attachment: the alternative's
// closing line comes to the walk after the related chain has ended. It stays
// a body line, and the mixed delimiter after it starts the attachment.
TEST(MIMEMessageWalk, PartAfterANestedMultipartThatEndedItsParent) {
    PartWalk walk(
        "--mixed\r\n"
        "Content-Type: multipart/alternative; boundary=alt\r\n"
        "\r\n"
        "--alt\r\n"
        "Content-Type: text/plain\r\n"
        "\r\n"
        "plain\r\n"
        "--alt\r\n"
        "Content-Type: multipart/related; boundary=rel\r\n"
        "\r\n"
        "--rel\r\n"
        "Content-Type: text/html\r\n"
        "\r\n"
        "<p>html</p>\r\n"
        "--rel--\r\n"
        "\r\n"
        "--ALT--\r\n"
        "\r\n"
        "--mixed\r\n"
        "Content-Type: text/plain; name=\"agenda.txt\"\r\n"
        "\r\n"
        "Agenda\r\n"
        "--mixed--\r\n"
        "epilogue\r\n"
        ".\r\n");
    walk.msg.BoundaryStack.PushBoundary("mixed");
    walk.Run();
    // Parts 0 and 2 are the containers of the alternative and the related multipart; the texts and
    // the attachment are 1, 3 and 4.
    ASSERT_EQ(walk.Parts.size(), 5u);
    EXPECT_EQ(walk.Parts[1].content, "plain");
    EXPECT_EQ(walk.Parts[3].content, "<p>html</p>");
    // The part is text/plain, but its name makes it an attachment.
    EXPECT_EQ(walk.Parts[4].kind, pkAttachment);
    EXPECT_EQ(walk.Parts[4].fileName, "agenda.txt");
    EXPECT_EQ(walk.Parts[4].content, "Agenda");
    // The two empty strings are the blank lines on either side of the alternative's closing line.
    EXPECT_THAT(walk.msg.Body, ElementsAre("", "--ALT--", "", "epilogue"));
    EXPECT_EQ(walk.msg.BoundaryStack.Count(), 0);
}

// When the nested multipart is the last part of the message, the outer
// closing line is a body line like the epilogue, and the message's own
// boundary stays on the stack (a delimiter-like line in the epilogue is no
// part start).
TEST(MIMEMessageWalk, OuterClosingLineAfterANestedLastPartIsABodyLine) {
    PartWalk walk(
        "--outer\r\n"
        "Content-Type: multipart/alternative; boundary=inner\r\n"
        "\r\n"
        "--inner\r\n"
        "\r\n"
        "text\r\n"
        "--inner--\r\n"
        "--outer--\r\n"
        "epilogue\r\n"
        "--\r\n"
        ".\r\n");
    walk.msg.BoundaryStack.PushBoundary("outer");
    walk.Run();
    // Part 0 is the nested container and part 1 its only text, whose header is empty: the blank
    // line comes right after the delimiter.
    ASSERT_EQ(walk.Parts.size(), 2u);
    EXPECT_EQ(walk.Parts[1].content, "text");
    EXPECT_THAT(walk.msg.Body, ElementsAre("--outer--", "epilogue", "--"));
    EXPECT_EQ(walk.msg.BoundaryStack.Count(), 1);
}

TEST(MIMEMessageWalk, MultipartWithOtherTransferEncodingStillReadsPartHeaders) {
    PartWalk walk(
        "--b\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "a=3Db\r\n"
        "--b--\r\n"
        ".\r\n");
    // "8bit" does not turn the message into a single encoded part, so "--b" still starts a normal
    // part. Otherwise the part's header lines would be read as content and its own
    // quoted-printable encoding would not be applied.
    walk.msg.ContentTransferEncoding = "8bit";
    walk.msg.BoundaryStack.PushBoundary("b");
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 1u);
    // Decoded by the part's own encoding: "a=3Db" becomes "a=b".
    EXPECT_EQ(walk.Parts[0].content, "a=b");
    EXPECT_THAT(walk.Parts[0].headers, ElementsAre("Content-Type=text/plain",
                                                   "Content-Transfer-Encoding=quoted-printable"));
}

TEST(MIMEMessageWalk, SinglePartQuotedPrintableReadsEveryLineOnce) {
    PartWalk walk(
        "\r\n"
        "Zeile eins=\r\n"
        " geht weiter\r\n"
        "--\r\n"
        "zweiter Teil =C3=A4\r\n"
        ".\r\n");
    // With an encoding set and no boundary pushed, the first line of the body starts the part
    // whatever it holds, here an empty line. The type set next stands in for a part header, which
    // this message has none of.
    walk.msg.ContentTransferEncoding = "quoted-printable";
    walk.msg.ContentType = "text/plain";
    walk.Run();
    // Without a boundary the line "--" is content like any other; the empty
    // first line is kept.
    ASSERT_EQ(walk.Parts.size(), 1u);
    EXPECT_EQ(walk.Parts[0].kind, pkText);
    // The leading line end comes from the empty first line. The soft break after "eins" joins the
    // next line with its blank, and the line end before the final "." is dropped.
    EXPECT_EQ(walk.Parts[0].content, "\r\nZeile eins geht weiter\r\n--\r\nzweiter Teil \xC3\xA4");
    EXPECT_TRUE(walk.msg.Body.empty());
}

TEST(MIMEMessageWalk, SinglePartBase64AttachmentFromTheMessageHeaders) {
    PartWalk walk("SGFsbG8g\r\nV2VsdA==\r\n.\r\n");
    walk.msg.ContentTransferEncoding = "BASE64";
    // With no part header to read, kind and file name are taken from the message's own type, which
    // is why the part's header list is empty below.
    walk.msg.ContentType = "application/octet-stream; name=\"gruss.txt\"";
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 1u);
    EXPECT_EQ(walk.Parts[0].kind, pkAttachment);
    EXPECT_EQ(walk.Parts[0].fileName, "gruss.txt");
    EXPECT_TRUE(walk.Parts[0].headers.empty());
    // "SGFsbG8g" gives "Hallo " and "V2VsdA==" gives "Welt". The first line is also the one that
    // starts the part, so losing it would cost the first word.
    EXPECT_EQ(walk.Parts[0].content, "Hallo Welt");
}

TEST(MIMEMessageWalk, Base64BlanksAndLineLengthsDoNotShiftTheGroups) {
    PartWalk walk(
        "--b\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD "
        "\r\nREVG\tR0\r\ng=\r\n--b--\r\n.\r\n");
    walk.msg.BoundaryStack.PushBoundary("b");
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 1u);
    // Groups of four are counted over characters of the alphabet, not over lines. "QUJD" gives
    // "ABC" and "REVG" gives "DEF"; the "R0" left at the end of that line waits for "g=" on the
    // next, and "R0g=" gives "GH".
    EXPECT_EQ(walk.Parts[0].content, "ABCDEFGH");
}

// One base64 body with the bytes it must give and the error text the decoder must report. An empty
// damage text stands for a part read without complaint.
struct Base64Case {
    const char* name;
    std::string content;  // the part's lines
    std::string decoded;
    std::string_view damage;
};

// RFC 2045, 6.8: characters outside the alphabet are ignored, "=" ends the
// data; what could not be used marks the part damaged, the whole bytes stay.
TEST(MIMEMessageWalk, Base64PartsAsTheRfcReadsThem) {
    // "PGh0", "bWw+" and "Cg==" give "<ht", "ml>" and a line feed once the star is dropped. In
    // one_character_left_over, 60 of the 61 characters form 15 groups of 3 zero bytes; the last
    // carries 6 bits, too few for a byte, so the 45 bytes stay and the part is marked. "QUJDRA"
    // lacks its fill, but "RA" holds 12 bits, enough for the "D".
    const Base64Case cases[] = {
        {"characters_outside_the_alphabet_ignored", "PGh0*bWw+Cg==\r\n", "<html>\n", ""},
        {"fill_ends_the_data", "PGh0bWw+Cg==\r\nQUJD\r\n", "<html>\n", kBase64DataAfterEnd},
        {"fill_then_only_blanks_and_fill", "PGh0bWw+Cg=\r\n= \r\n", "<html>\n", ""},
        {"one_character_left_over", std::string(61, 'A') + "\r\n", std::string(45, '\0'),
         kBase64IncompleteEnd},
        {"missing_fill_tolerated", "QUJDRA\r\n", "ABCD", ""},
    };
    for (const auto& c : cases) {
        // Each row gets its own connection and message. Its content must end in CR LF, so that the
        // closing delimiter added after it starts a line of its own.
        PartWalk walk(
            "--b\r\nContent-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" +
            c.content + "--b--\r\n.\r\n");
        walk.msg.BoundaryStack.PushBoundary("b");
        walk.Run();
        // Leaves the whole test, not just this row, because the checks below index the part.
        ASSERT_EQ(walk.Parts.size(), 1u) << c.name;
        EXPECT_EQ(walk.Parts[0].content, c.decoded) << c.name;
        EXPECT_EQ(walk.Parts[0].decodeError, c.damage) << c.name;
    }
}

TEST(MIMEMessageWalk, DelimiterLinesWithTransportPadding) {
    PartWalk walk(
        "preamble\r\n"
        "--b1 \r\n"
        "\r\n"
        "one\r\n"
        "--b1\t\r\n"
        "\r\n"
        "two\r\n"
        "--b1-- \r\n"
        "epilogue\r\n"
        ".\r\n");
    // The three delimiter lines carry a blank, a tab and a blank before the closing line's end. If
    // any padding counted as text, the line would turn up in a part or in the body.
    walk.msg.BoundaryStack.PushBoundary("b1");
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 2u);
    EXPECT_EQ(walk.Parts[0].content, "one");
    EXPECT_EQ(walk.Parts[1].content, "two");
    EXPECT_THAT(walk.msg.Body, ElementsAre("preamble", "epilogue"));
}

TEST(MIMEMessageWalk, HyphenLinesOnAnEmptyStackAreBodyLines) {
    PartWalk walk("--\r\n\r\ntext\r\n----\r\n.\r\n");
    // Nothing is pushed and no encoding is set. With an empty boundary, "--" would look like a
    // delimiter and "----" like its closing line, so an empty stack must not be treated as an
    // empty boundary.
    walk.Run();
    EXPECT_TRUE(walk.Parts.empty());
    EXPECT_THAT(walk.msg.Body, ElementsAre("--", "", "text", "----"));
}

}  // namespace
}  // namespace glp
