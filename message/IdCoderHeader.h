// Decoding of the encoded words of header values ("=?charset?Q|B?text?=").
#pragma once

#include <string>
#include <string_view>

namespace glp {

// Replaces the encoded words in a header value by the bytes they stand for
// and returns the result. Words are decoded when their character set name
// begins with ISO or WINDOWS, or is UTF-8 or US-ASCII (any letter case);
// the decoded bytes are used as they are, except that ISO-2022-JP text is
// converted to Shift_JIS. Blanks between two adjacent decoded words are
// dropped; any other text around words stays. Malformed or incomplete words
// and words in other character sets stay unchanged. Every NUL byte is
// removed from the result.
// Raises EConvertError ("'$<two chars>' ist kein gültiger Integerwert") when
// a Q-encoded word holds "=" followed by two characters that are not hex.
std::string DecodeHeaderText(std::string_view text);

// The Q decoding of one encoded word's text: "_" is a blank, "=XX" a byte
// given in hex; anything else is copied. Raises EConvertError on bad hex.
std::string DecodeQWordText(std::string_view encoded);

// The B decoding of one encoded word's text (to be given with the closing
// "?="): groups of four characters become three bytes, characters outside
// the base64 alphabet count as 0, a short rest is ignored. Fill characters
// yield NUL bytes, which DecodeHeaderText removes.
std::string DecodeBWordText(std::string_view encodedWithTerminator);

// Converts ISO-2022-JP bytes (escape-switched single-byte and two-byte JIS
// modes) to Shift_JIS bytes. Never longer than its input.
std::string Iso2022JpToShiftJis(std::string_view jis);

}  // namespace glp
