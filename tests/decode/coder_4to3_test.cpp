// Base64, UUE and XXE content decoding.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/IdCoderMIME.h"
#include "decode/IdCoderUUE.h"
#include "decode/IdCoderXXE.h"
#include "tests/decode/coder_test_support.h"

namespace glp {
namespace {

using test::CountingStream;
using test::EncodeUULine;
using test::RandomBytes;

// Checks the decoders that turn four characters into three bytes, against literals worked out by
// hand and against round trips through separate encoders. Decode is the common path: it runs one
// DecodeText call into a counting stream and also requires that the result arrives in a single
// write, or in none when it is empty. The Base64 tests expect an error for a length that is not a
// multiple of four, while the UUE and XXE tests expect a line to be cut or lengthened to what its
// first character announces.
std::string Decode(TIdDecoder& decoder, std::string_view input) {
    CountingStream out;
    decoder.DecodeText(input, out);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(out.Writes, out.Data().empty() ? 0 : 1);
    return out.Data();
}

// Independent encoder for the oracle: OpenSSL's base64.
std::string Base64(std::string_view bytes) {
    // Four characters for each group of three bytes begun, plus one for the NUL that
    // EVP_EncodeBlock appends: 4 bytes need 4 * 2 + 1 = 9. The returned count, 8 here, leaves the
    // NUL out, so the resize below drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Base64Decoder, Cases) {
    // In "=QUJ" the leading "=" counts as 255 at bit 18; with Q = 16, U = 20 and J = 9 the low 24
    // bits are FD 05 09. Results with control bytes carry an explicit length, as a NUL would
    // otherwise end the literal early.
    const std::vector<Case> cases = {
        {"three_bytes", "QUJD", "ABC"},
        {"fourth_is_padding_gives_two", "QUI=", "AB"},
        {"third_and_fourth_padding_give_one", "QQ==", "A"},
        {"padding_counts_in_every_group", "QQ==QUJD", "AABC"},
        {"padding_first_is_a_255_value", "=QUJ", std::string("\xFD\x05\x09", 3)},
        {"empty_input", "", ""},
        {"binary", "AP8Agw==", std::string("\x00\xFF\x00\x83", 4)},
    };
    for (const auto& c : cases) {
        TIdDecoderMIME d;
        EXPECT_EQ(Decode(d, c.input), c.expected) << c.name;
    }
}

TEST(Base64Decoder, UnevenLengthRaisesAndWritesNothing) {
    TIdDecoderMIME d;
    // Lengths 61, 5 and 1. "QUJD " begins with a complete group, so it shows that the length is
    // checked before anything is written.
    for (const std::string& input :
         {std::string(61, 'Q'), std::string("QUJD "), std::string("Q")}) {
        CountingStream out;
        out.WriteString("before");
        // Reset so that only writes by the decoder are counted.
        out.Writes = 0;
        try {
            d.DecodeText(input, out);
            ADD_FAILURE() << "no error for length " << input.size();
        } catch (const EIdException& e) {
            EXPECT_STREQ(e.what(), "Ungleichmäßige Größe in DecodeToStream.");
        }
        EXPECT_EQ(out.Writes, 0);
        EXPECT_EQ(out.Data(), "before");
    }
}

TEST(Base64Decoder, CharactersOutsideTheTableSpillIntoNeighbouringBits) {
    TIdDecoderMIME d;
    // "!" has the value 255, which ORed in at bit 12 reaches bits 12..19.
    EXPECT_EQ(d.DecodeGroup('A', '!', 'A', 'A'), (std::array<uint8_t, 3>{0x0F, 0xF0, 0x00}));
    // Bytes above 127 and NUL count as 255 as well.
    EXPECT_EQ(d.DecodeGroup('\xC3', 'A', 'A', 'A'), (std::array<uint8_t, 3>{0xFC, 0x00, 0x00}));
    // In the last place 255 fills just the third byte. In the first place, above, it covers bits
    // 18..25 and the top two are lost, which leaves FC.
    EXPECT_EQ(d.DecodeGroup('A', 'A', 'A', '\0'), (std::array<uint8_t, 3>{0x00, 0x00, 0xFF}));
}

TEST(DecodeTables, BuiltFromTheCodings) {
    const auto& t = SharedDecodeTables();
    EXPECT_EQ(t.Base64['A'], 0);
    EXPECT_EQ(t.Base64['+'], 62);
    EXPECT_EQ(t.Base64['/'], 63);
    EXPECT_EQ(t.Base64['='], kNotInTable);
    EXPECT_EQ(t.UUE['`'], 0);
    EXPECT_EQ(t.UUE['!'], 1);
    EXPECT_EQ(t.UUE['_'], 63);
    // The table alone does not settle a blank: LineRule expects nothing from a line whose length
    // character is a blank, whereas "~", also outside the table, announces 255 bytes.
    EXPECT_EQ(t.UUE[' '], kNotInTable);
    EXPECT_EQ(t.XXE['+'], 0);
    EXPECT_EQ(t.XXE['-'], 1);
    EXPECT_EQ(t.XXE['0'], 2);
    // The ten digits take 2..11, so the capitals start at 12 and the small letters at 38, ending
    // with z = 63.
    EXPECT_EQ(t.XXE['A'], 12);
    EXPECT_EQ(t.XXE['z'], 63);
    for (int c : {0, 128, 255}) {
        EXPECT_EQ(t.Base64[c], kNotInTable);
        EXPECT_EQ(t.UUE[c], kNotInTable);
        EXPECT_EQ(t.XXE[c], kNotInTable);
    }
}

// A part decoder feeds one line per call; how the data is cut into lines
// (at group boundaries) must not change the bytes.
TEST(Base64Decoder, SameBytesWholeAndLineByLine) {
    const std::string bytes = RandomBytes(4000, 7);
    const std::string text = Base64(bytes);
    TIdDecoderMIME d;
    EXPECT_EQ(Decode(d, text), bytes);
    // Every length is a multiple of four, because DecodeText raises on a cut inside a group. The
    // 4000 bytes leave one over after 1333 groups, so the last piece also carries padding.
    for (size_t lineLength : {4u, 8u, 72u, 76u, 4000u}) {
        TMemoryStream out;
        for (size_t i = 0; i < text.size(); i += lineLength) {
            d.DecodeText(std::string_view(text).substr(i, lineLength), out);
        }
        EXPECT_EQ(out.Data(), bytes) << "lines of " << lineLength;
    }
}

TEST(UUEDecoder, LineRule) {
    // A character's value is its code less 32, with the grave accent as 0. In "#0V%T" the "#"
    // announces 3 bytes, and 16, 54, 5, 52 join to 43 61 74, "Cat". One byte still takes a whole
    // group of four, so "!00" is lengthened and "XYZW" is dropped.
    const std::vector<Case> cases = {
        {"cat", "#0V%T", "Cat"},
        {"one_byte_exact", "!00``", "A"},
        {"one_byte_short_line_lengthened", "!00", "A"},
        {"one_byte_long_line_cut", "!00``XYZW", "A"},
        {"two_bytes", "\"04(`", "AB"},
        {"grave_accent_length_gives_nothing", "`0V%T", ""},
        {"space_length_gives_nothing", " 0V%T", ""},
        {"spaces_count_as_zero", "!00  ", "A"},
        {"empty_line", "", ""},
        {"length_only_lengthened_with_zeros", "#", std::string(3, '\0')},
    };
    for (const auto& c : cases) {
        TIdDecoderUUE d;
        EXPECT_EQ(Decode(d, c.input), c.expected) << c.name;
    }
}

TEST(UUEDecoder, FullLinesOfBothCodings) {
    const std::string bytes = RandomBytes(45, 3);
    TIdDecoderUUE uue;
    TIdDecoderXXE xxe;
    const std::string uueLine = EncodeUULine(kUUECodingTable, bytes);
    const std::string xxeLine = EncodeUULine(kXXECodingTable, bytes);
    // M and h both stand for 45, in UUE as 77 - 32 and in XXE as 38 + 7. The 45 bytes become 60
    // characters, 61 with the length.
    ASSERT_EQ(uueLine[0], 'M');
    ASSERT_EQ(xxeLine[0], 'h');
    ASSERT_EQ(xxeLine.size(), 61u);
    EXPECT_EQ(Decode(uue, uueLine), bytes);
    EXPECT_EQ(Decode(xxe, xxeLine), bytes);
    EXPECT_EQ(Decode(xxe, "1Eq3o"), "Cat");
    EXPECT_EQ(Decode(xxe, "+Eq3o"), "");
}

TEST(UUEDecoder, ShortLinesOfEveryLength) {
    // Covers lengths that do not fill the last group: 4 bytes take two groups, room for 6, and the
    // length character limits the result to 4.
    for (size_t n = 1; n <= 45; ++n) {
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        TIdDecoderUUE uue;
        TIdDecoderXXE xxe;
        EXPECT_EQ(Decode(uue, EncodeUULine(kUUECodingTable, bytes)), bytes) << n;
        EXPECT_EQ(Decode(xxe, EncodeUULine(kXXECodingTable, bytes)), bytes) << n;
    }
}

// A length character outside the table announces 255 bytes (340 characters);
// the line is lengthened with zero values rather than read beyond its end.
TEST(UUEDecoder, LengthCharacterOutsideTableStaysInsideTheLine) {
    TIdDecoderUUE uue;
    const std::string result = Decode(uue, "~0V%T");
    // Fatal on purpose, since substr(3) below throws on a shorter result.
    ASSERT_EQ(result.size(), 255u);
    EXPECT_EQ(result.substr(0, 3), "Cat");
    EXPECT_EQ(result.substr(3), std::string(252, '\0'));
}

}  // namespace
}  // namespace glp
