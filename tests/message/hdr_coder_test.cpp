// Encoded words in header values.
#include <gtest/gtest.h>

#include <string>

#include "base/SysUtils.h"
#include "message/IdCoderHeader.h"

namespace glp {
namespace {

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

class DecodeHeaderTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeHeaderTextTest, Decodes) {
    EXPECT_EQ(DecodeHeaderText(GetParam().input), GetParam().expected);
}

const DecodeCase kDecodeCases[] = {
    {"IsoQWordToLatin1Bytes", "=?ISO-8859-1?Q?Gr=FC=DFe?=",
     "Gr\xFC\xDF"
     "e"},
    {"BWord", "=?ISO-8859-1?B?YWJj?=", "abc"},
    {"BWordFillGivesNoNul", "=?ISO-8859-1?B?YWI=?=", "ab"},
    {"BWordWithoutFillUsesTerminator", "=?ISO-8859-1?B?YWI?=", "ab"},
    {"LowerCaseWord", "=?iso-8859-1?q?a_b?=", "a b"},
    {"WindowsCharset", "=?windows-1252?Q?=80?=", "\x80"},
    {"TextAroundWordStays", "Re: =?ISO-8859-1?Q?x?= (fwd)", "Re: x (fwd)"},
    {"EmptyQText",
     "=?ISO-8859-1?Q?"
     "?=",
     ""},
    {"IncompleteWordUnchanged", "abc =?windows x", "abc =?windows x"},
    {"MissingCloseUnchanged", "=?ISO-8859-1?Q?abc", "=?ISO-8859-1?Q?abc"},
    // A malformed word stays as it was written (RFC 2047, 6.3).
    {"ShortEscapeStaysRaw", "=?ISO-8859-1?Q?a=4?=", "=?ISO-8859-1?Q?a=4?="},
    {"BadQEscapeStaysRaw", "=?UTF-8?Q?a=G1?=", "=?UTF-8?Q?a=G1?="},
    {"LowerCaseHexEscape", "=?UTF-8?Q?a=3d?=", "a="},
    {"CharacterOutsideBase64StaysRaw", "=?UTF-8?B?YW*j?=", "=?UTF-8?B?YW*j?="},
    {"OneBase64CharacterLeftStaysRaw", "=?UTF-8?B?YWJjZ?=", "=?UTF-8?B?YWJjZ?="},
    {"FillInsideBase64StaysRaw", "=?UTF-8?B?YQ==YQ==?=", "=?UTF-8?B?YQ==YQ==?="},
    {"TwoLetterEncodingStaysRaw", "=?UTF-8?QB?abc?=", "=?UTF-8?QB?abc?="},
    {"MalformedWordKeepsTheBlanksAroundIt",
     "=?UTF-8?Q?a?= =?UTF-8?Q?=ZZ?= =?UTF-8?Q?b?=", "a =?UTF-8?Q?=ZZ?= b"},
    // An encoded word holds no blank (RFC 2047, 2): this is plain text, not
    // a base64 word "Q?abc".
    {"BlankInsideWordIsPlainText", "=?UTF-8? Q?abc?= tail", "=?UTF-8? Q?abc?= tail"},
    {"BlankInsideTextIsPlainText", "=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
    {"LanguageSuffixIgnored", "=?UTF-8*en?Q?hi?=", "hi"},
    {"PhraseSpecialsDecodeToText",
     "=?UTF-8?Q?Bank_=3Cceo=40bank=2Ecom=3E_=28?=", "Bank <ceo@bank.com> ("},
    {"OtherCharsetUnchanged", "=?KOI8-R?Q?abc?=", "=?KOI8-R?Q?abc?="},
    {"Utf8LookalikeCharsetUnchanged", "=?UTF-8X?Q?abc?=", "=?UTF-8X?Q?abc?="},
    // Decoded text is never searched for words again: the decoded "=" and
    // the rest do not form a new word.
    {"DecodedTextNotSearchedAgain",
     "=?ISO-8859-1?Q?a=3D?=?ISO-8859-1?Q?x?=", "a=?ISO-8859-1?Q?x?="},
    {"DecodedWordTextNotDecodedAgain", "=?UTF-8?B?PT9VVEYtOD9RP3g/PQ==?=", "=?UTF-8?Q?x?="},
    {"NulRemovedEverywhere", std::string("a\0b", 3), "ab"},
    // Mends: UTF-8 and US-ASCII are decoded as well.
    {"Utf8BWord", "=?UTF-8?B?R3LDvMOfZQ==?=",
     "Gr\xC3\xBC\xC3\x9F"
     "e"},
    {"UsAsciiQWord", "=?us-ascii?Q?plain_text?=", "plain text"},
    // Blanks between adjacent words belong to no word; other text stays.
    {"BlankBetweenWordsDropped", "=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=", "ab"},
    {"FoldBetweenWordsDropped", "=?ISO-8859-1?Q?a?=\r\n\t=?ISO-8859-1?Q?b?=", "ab"},
    {"TextBetweenWordsStays", "=?ISO-8859-1?Q?a?= - =?ISO-8859-1?Q?b?=", "a - b"},
    {"BlankBeforeUndecodedWordStays", "=?ISO-8859-1?Q?a?= =?KOI8-R?Q?b?=", "a =?KOI8-R?Q?b?="},
    {"BlankInsideWordTextStays", "=?ISO-8859-1?Q?a_?= =?ISO-8859-1?Q?_b?=", "a  b"},
    // "ü" (C3 BC) split between two words, in the middle of the character.
    {"Utf8CharacterSplitAcrossWords", "=?UTF-8?B?R3LD?= =?UTF-8?B?vGU=?=",
     "Gr\xC3\xBC"
     "e"},
    {"MixedIsoAndUtf8", "=?UTF-8?Q?=C3=A4?= and =?ISO-8859-1?Q?=E4?=", "\xC3\xA4 and \xE4"},
    {"LeftmostOfAnyCharsetFirst", "=?UTF-8?Q?x?= =?ISO-8859-1?Q?y?=", "xy"},
    // ESC $ B, JIS 0x30 0x21, ESC ( B, then "A": Shift_JIS 0x88 0x9F then "A".
    {"Iso2022JpToShiftJis", "=?ISO-2022-JP?B?GyRCMCEbKEJB?=",
     "\x88\x9F"
     "A"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeHeaderTextTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeHeaderTextLarge, ManyWordsDecodeInOrder) {
    std::string input;
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        input += "=?ISO-8859-1?Q?" + std::to_string(i % 10) + "_?= ";
        expected += std::to_string(i % 10) + " ";
    }
    // The trailing blank after the last word is no blank between words.
    EXPECT_EQ(DecodeHeaderText(input), expected + " ");
}

struct JisCase {
    const char* name;
    std::string input;
    std::string expected;
};

class Iso2022JpTest : public testing::TestWithParam<JisCase> {};

TEST_P(Iso2022JpTest, Converts) {
    EXPECT_EQ(Iso2022JpToShiftJis(GetParam().input), GetParam().expected);
}

const JisCase kJisCases[] = {
    {"SingleByteCopied", "abc", "abc"},
    {"OddLeadLowTrail", "\x1B$B\x31\x21", "\x89\x40"},
    {"OddLeadHighTrail", "\x1B$B\x31\x7E", "\x89\x9E"},
    {"HighLead", "\x1B$B\x60\x21", "\xE0\x9F"},
    {"OtherEscapeKeepsMode", "\x1B$B\x1B(J\x30\x21", "\x88\x9F"},
    {"LoneLastByteDropped", "\x1B$B\x30\x21\x30", "\x88\x9F"},
    {"ShortEscapeDroppedAlone",
     "a\x1B"
     "b",
     "ab"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Iso2022JpTest, testing::ValuesIn(kJisCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace glp
