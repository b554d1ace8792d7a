// How mail bytes are read for display: every valid UTF-8 sequence is taken
// as UTF-8, every other byte is read as Windows-1252. Mixed text therefore
// degrades per byte, not per line. The windows and glp both show text this
// way; this is the one reading, without any toolkit. A NUL byte reads as
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// Length of the valid UTF-8 sequence starting at bytes[i] (and its code
// point), or 0 when the bytes there are not one: overlong forms, surrogates
// and values beyond U+10FFFF do not count as valid. i < bytes.size().
size_t Utf8SequenceAt(std::string_view bytes, size_t i, char32_t& codePoint) noexcept;

// The Windows-1252 code point of a byte. The five bytes the code page
// leaves undefined map to the control character of the same value.
char32_t Cp1252CodePoint(unsigned char byte) noexcept;

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t codePoint);

// Calls visit(codePoint) for every code point of the display reading of bytes.
template <typename Visit>
void ForEachDisplayCodePoint(std::string_view bytes, Visit&& visit) {
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // A NUL would end the text in many places it is shown: it shows as
        // the replacement character instead.
        char32_t codePoint = byte == 0 ? U'\uFFFD' : byte;
        size_t length = 1;
        if (byte >= 0x80) {
            length = Utf8SequenceAt(bytes, i, codePoint);
            if (length == 0) {
                codePoint = Cp1252CodePoint(byte);
                length = 1;
            }
        }
        visit(codePoint);
        i += length;
    }
}

// True when the display reading leaves bytes as they are: valid UTF-8
// without NUL.
bool IsDisplayedAsItself(std::string_view bytes) noexcept;

// The display reading of bytes as UTF-8; the result is always valid UTF-8.
std::string DisplayUtf8(std::string_view bytes);

}  // namespace glp
