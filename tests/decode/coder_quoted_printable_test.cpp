// Quoted-printable content decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/IdCoderQuotedPrintable.h"
#include "tests/decode/coder_test_support.h"

namespace glp {
namespace {

using test::CountingStream;

// Runs the quoted-printable decoder over fixed inputs and checks both the bytes it produces and
// how often it writes them. The table test gives each input a fresh decoder and a counting stream,
// so text sent in several pieces fails even when the bytes are right. A second test feeds inputs
// that decode to nothing, and a third decodes one text whole and then line by line through the
// same decoder, expecting equal bytes.
struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(QuotedPrintableDecoder, Cases) {
    const std::vector<Case> cases = {
        {"escaped_equals", "a=3Db\r\n", "a=b\r\n"},
        {"lower_case_hex", "a=3db\r\n", "a=b\r\n"},
        {"soft_line_break", "soft=\r\n", "soft"},
        // An "=" that starts no escape stays as it stands, with what follows
        // (RFC 2045, 6.7 (2)).
        {"equals_before_non_hex_kept", "a=Gb\r\n", "a=Gb\r\n"},
        {"broken_escapes_kept", "a=od&b=1 x=G1 y=4\r\n", "a=od&b=1 x=G1 y=4\r\n"},
        {"trailing_spaces_before_line_end", "text  \t \r\n", "text\r\n"},
        {"trailing_blanks_without_line_end", "text \t", "text"},
        {"blanks_among_the_line_end_characters", "text \r \n", "text\r\n"},
        {"encoded_space_before_line_end", "a=20\r\n", "a \r\n"},
        {"encoded_space_inside", "a=20b", "a b"},
        {"equals_at_the_end", "abc=", "abc"},
        {"utf8_umlaut", "Gr=C3=BC=C3=9Fe\r\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n"},
        {"single_hex_digit_kept", "=Ax", "=Ax"},
        {"equals_before_equals", "==41", "=A"},
        {"soft_break_with_lone_lf", "ab=\ncd", "abcd"},
        {"blank_lines_kept", "\r\n", "\r\n"},
        {"high_bytes_pass", "\xE4\xF6\xFC\r\n", "\xE4\xF6\xFC\r\n"},
    };
    for (const auto& c : cases) {
        TIdDecoderQuotedPrintable d;
        CountingStream out;
        d.DecodeText(c.input, out);
        EXPECT_EQ(out.Data(), c.expected) << c.name;
        EXPECT_EQ(out.Writes, c.expected.empty() ? 0 : 1) << c.name;
    }
}

TEST(QuotedPrintableDecoder, NothingWrittenForNothing) {
    TIdDecoderQuotedPrintable d;
    CountingStream out;
    // All four inputs share one decoder and one stream, so a single stray write from any of them
    // shows in the count. "=" and "=\r\n" end in a soft break, and the three spaces are trailing
    // blanks.
    for (const char* input : {"", "=", "=\r\n", "   "}) d.DecodeText(input, out);
    EXPECT_EQ(out.Writes, 0);
}

// A part decoder feeds one line (with CR LF) at a time; soft breaks and
// escapes must give the same text as the whole block at once.
TEST(QuotedPrintableDecoder, SameBytesWholeAndLineByLine) {
    // The third line ends in a soft break and the fourth is blank, so the blank line supplies the
    // line end after "42". The last line carries single-byte umlauts, which must come out as the
    // same raw bytes next to the UTF-8 ones.
    const std::vector<std::string> lines = {
        "Sehr geehrte Damen und Herren,\r\n",
        "die Lieferung f=C3=BCr M=C3=BCnchen ist unterwegs; sie wird voraussicht=\r\n",
        "lich am Montag eintreffen. Gr=C3=B6=C3=9Fe =3D 42=\r\n",
        "\r\n",
        "Mit freundlichen Gr=FC=DFen\r\n",
    };
    std::string whole;
    for (const auto& l : lines) whole += l;

    TIdDecoderQuotedPrintable d;
    TMemoryStream all, byLine;
    d.DecodeText(whole, all);
    for (const auto& l : lines) d.DecodeText(l, byLine);
    EXPECT_EQ(byLine.Data(), all.Data());
    // Comparing with a literal as well is needed because the two runs could agree and both be
    // wrong.
    EXPECT_EQ(all.Data(),
              "Sehr geehrte Damen und Herren,\r\n"
              "die Lieferung f\xC3\xBCr M\xC3\xBCnchen ist unterwegs; sie wird voraussicht"
              "lich am Montag eintreffen. Gr\xC3\xB6\xC3\x9F"
              "e = 42"
              "\r\n"
              "Mit freundlichen Gr\xFC\xDF"
              "en\r\n");
}

}  // namespace
}  // namespace glp
