// Decoding of the encoded words of header values ("=?charset?Q|B?text?=").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glp {

// Replaces the encoded words in a header value (untrusted) by the bytes
// they stand for and returns the result. Words are decoded when their
// character set name begins with ISO or WINDOWS, or is UTF-8 or US-ASCII
// (any letter case, an RFC 2231 "*language" suffix allowed); the decoded
// bytes are used as they are, except that ISO-2022-JP text is converted to
// Shift_JIS. Blanks between two adjacent decoded words are dropped; any
// other text around words stays. A word holds no blank or control
// character. Malformed words (bad Q escape, bad base64, incomplete) and
// words in other character sets stay as they were written. Decoded text is
// never searched for words again. Every NUL byte is removed from the
// result. Never raises.
std::string DecodeHeaderText(std::string_view text);

// The Q decoding of one encoded word's text: "_" is a blank, "=XX" a byte
// given in hex (either case); anything else is copied. Empty when an "="
// is not followed by two hex digits.
std::optional<std::string> DecodeQWordText(std::string_view encoded);

// The B decoding of one encoded word's text (without the closing "?="):
// base64 with the "=" fill optional. Empty when a character lies outside
// the base64 alphabet, the fill stands anywhere but at the end, or one
// character is left over.
std::optional<std::string> DecodeBWordText(std::string_view encoded);

// Converts ISO-2022-JP bytes (escape-switched single-byte and two-byte JIS
// modes) to Shift_JIS bytes. Never longer than its input.
std::string Iso2022JpToShiftJis(std::string_view jis);

}  // namespace glp
