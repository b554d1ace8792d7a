// The UUE/XXE part decoder: recognising "begin" lines and decoding blocks
// over a connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/IdCoder3to4.h"
#include "decode/IdMessageCoderUUE.h"
#include "tests/decode/coder_part_support.h"
#include "tests/decode/coder_test_support.h"

namespace glp {
namespace {

using test::EncodeUUBlock;
using test::EncodeUULine;
using test::PartWalk;
using test::RandomBytes;
using ::testing::ElementsAre;

// Line recognition is tested apart from decoding: the table test hands single lines to
// RecognizePartStart and inspects the decoder it returns. The walk tests run message text through
// PartWalk, which gathers decoded parts in Parts and leaves ordinary lines in msg.Body. One of
// them calls FindPartDecoder and ReadPart itself, to see how a part ended. Expected bytes go
// through the encoders to make the data lines, so a part's content can be compared with its
// source.
struct BeginCase {
    const char* name;
    std::string line;
    bool recognised;
    std::string fileName;
};

TEST(UUERecognizePartStart, BeginLines) {
    // The rows fit a mode field of exactly three characters after "begin ", then a space and the
    // name. " 64" passes with its leading blank, while "0644" fails because a "4" stands where the
    // space must be. "000" and "-44" have the right width but are not positive numbers.
    const std::vector<BeginCase> cases = {
        {"plain", "begin 644 photo.jpg", true, "photo.jpg"},
        {"capitals", "BEGIN 644 photo.jpg", true, "photo.jpg"},
        {"name_kept_with_spaces", "begin 600 my file.txt ", true, "my file.txt "},
        {"blank_before_short_mode", "begin  64 x", true, "x"},
        {"four_digit_mode", "begin 0644 photo.jpg", false, ""},
        {"no_space_after_mode", "begin 644photo.jpg", false, ""},
        {"mode_zero", "begin 000 photo.jpg", false, ""},
        {"negative_mode", "begin -44 x", false, ""},
        {"mode_not_a_number", "begin abc x", false, ""},
        {"too_short", "begin 644", false, ""},
        {"text_mentioning_begin", "beginning 644 x", false, ""},
    };
    TIdMessageDecoderInfoUUE info;
    TIdMessage msg;
    for (const auto& c : cases) {
        auto d = info.RecognizePartStart(msg, c.line);
        // A wrong verdict ends the test at that row, so later rows are not tried.
        ASSERT_EQ(d != nullptr, c.recognised) << c.name;
        if (!d) continue;
        EXPECT_EQ(d->PartFileName, c.fileName) << c.name;
        EXPECT_EQ(d->PartKind, pkAttachment) << c.name;
    }
}

// The photo.jpg block: full lines, a shorter last line, the grave-accent
// line and "end"; lines after it are body lines again.
TEST(UUEMessageWalk, BlockBecomesAttachmentAndLaterLinesGoBack) {
    // At 45 bytes to a full UUE line, 100 bytes give two full lines and a last one of 10.
    const std::string bytes = RandomBytes(100, 11);
    PartWalk walk(
        "Hier das Foto:\r\n"
        "begin 644 photo.jpg\r\n" +
        EncodeUUBlock(kUUECodingTable, bytes) +
        "`\r\n"
        "end\r\n"
        "Gruss\r\n"
        ".\r\n");
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 1u);
    EXPECT_EQ(walk.Parts[0].kind, pkAttachment);
    EXPECT_EQ(walk.Parts[0].fileName, "photo.jpg");
    EXPECT_TRUE(walk.Parts[0].headers.empty());
    EXPECT_EQ(walk.Parts[0].content, bytes);
    // The "begin", grave-accent and "end" lines belong to the part, so none of them may show up in
    // the body.
    EXPECT_THAT(walk.msg.Body, ElementsAre("Hier das Foto:", "Gruss"));
}

struct BlockCase {
    const char* name;
    std::string coding;  // table the data lines are written with
    size_t size;
};

// Which coding decodes the block is chosen by the first data line; short
// files of either coding must come out right, including a 24-byte XXE file
// whose only line starts with "M" like a full UUE line.
TEST(UUEMessageWalk, ChoosesTheCodingByTheFirstDataLine) {
    // "M" is ambiguous: it is character 77, and 77 - 32 = 45 is a full UUE line, but it also
    // stands at position 24 of the XXE alphabet. The length character alone therefore cannot
    // settle the coding of the 24-byte row.
    const std::vector<BlockCase> cases = {
        {"uue_full_lines", std::string(kUUECodingTable), 200},
        {"xxe_full_lines", std::string(kXXECodingTable), 200},
        {"uue_10_bytes", std::string(kUUECodingTable), 10},
        {"xxe_24_bytes", std::string(kXXECodingTable), 24},
        {"uue_1_byte", std::string(kUUECodingTable), 1},
        {"xxe_2_bytes", std::string(kXXECodingTable), 2},
    };
    for (const auto& c : cases) {
        const std::string bytes = RandomBytes(c.size, static_cast<unsigned>(c.size));
        PartWalk walk("begin 644 f.bin\r\n" + EncodeUUBlock(c.coding, bytes) + "end\r\n.\r\n");
        walk.Run();
        ASSERT_EQ(walk.Parts.size(), 1u) << c.name;
        // Four characters decode to three bytes, so the 1-byte and 2-byte rows match only if the
        // padding is cut off by the line's length.
        EXPECT_EQ(walk.Parts[0].content, bytes) << c.name;
    }
}

TEST(UUEMessageWalk, DoubledDotBlankAndTildeLines) {
    // A 14-byte line starts with ".", which the server doubles.
    const std::string first = RandomBytes(14, 1), second = RandomBytes(14, 2);
    const std::string line1 = EncodeUULine(kUUECodingTable, first);
    const std::string line2 = EncodeUULine(kUUECodingTable, second);
    // The length character is 32 + 14 = 46, which is ".". If the doubled dot were left in, the
    // line would still claim 14 bytes, but its data would be shifted by one character.
    ASSERT_EQ(line1[0], '.');
    PartWalk walk(
        "begin 644 x\r\n"
        "\r\n"
        "   \r\n"
        "." +
        line1 +
        "\r\n"
        "~\r\n"
        " \t\r\n" +
        "." + line2 +
        "\r\n"
        "  END  \r\n"
        ".\r\n");
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 1u);
    // The blank lines and the tilde line must add nothing and must not close the block, or the
    // second half would be missing.
    EXPECT_EQ(walk.Parts[0].content, first + second);
}

TEST(UUEMessageWalk, MessageEndBeforeEndLineKeepsWhatWasDecoded) {
    const std::string bytes = RandomBytes(90, 5);
    PartWalk walk("begin 644 cut.bin\r\n" + EncodeUUBlock(kUUECodingTable, bytes) + ".\r\n");
    bool ended = false;
    // This call uses up the "begin" line, so ReadPart starts at the first data line.
    auto decoder = TIdMessageDecoderList::FindPartDecoder(walk.msg, walk.client.ReceiveLine());
    ASSERT_TRUE(decoder);
    test::DecodedPart part;
    // No decoder follows, and the flag reports that the message's closing "." was already read
    // inside the part.
    EXPECT_EQ(walk.ReadPart(*decoder, part, ended), nullptr);
    EXPECT_TRUE(ended);
    EXPECT_EQ(part.content, bytes);
}

TEST(UUEMessageWalk, FirstLineOfNeitherCodingDamagesThatBlockOnly) {
    PartWalk walk("begin 644 is my favourite number\r\nsee you\r\nend\r\nafter\r\n.\r\n");
    walk.Run();
    ASSERT_EQ(walk.Parts.size(), 1u);
    // The "begin" line is well formed, so a part exists; the bad data line leaves it empty with an
    // error text, and reading still goes on to "after".
    EXPECT_EQ(walk.Parts[0].content, "");
    EXPECT_EQ(walk.Parts[0].decodeError, "Nicht erkannter UUE-Codierungsschema.");
    EXPECT_THAT(walk.msg.Body, ElementsAre("after"));
}

TEST(PartDecoderRegistry, MIMEThenUUE) {
    RegisterStandardPartDecoders();
    // The repeated call must not disturb the order: a list starting MIME, MIME, UUE would fail at
    // the second name.
    RegisterStandardPartDecoders();
    const auto names = TIdMessageDecoderList::FactoryNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "MIME");
    EXPECT_EQ(names[1], "UUE");
}

}  // namespace
}  // namespace glp
