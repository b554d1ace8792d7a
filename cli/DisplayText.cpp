/*
 * Turns mail bytes into UTF-8 and measures or cuts such text by terminal columns. Both conversions
 * rely on the shared display-byte decoder; the terminal form also replaces control characters, one
 * code point at a time. Measuring and cutting step through the text by the same rules, so a cut
 * string measures no more than its limit.
 */
#include "cli/DisplayText.h"

#include "base/DisplayBytes.h"

#include <array>
#include <utility>

namespace glp {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Line breaks count as control characters too, so terminal text stays on one line.
bool IsControl(char32_t cp) {
    return (cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F);
}

// East Asian wide and full-width ranges: Hangul Jamo, CJK and Japanese
// scripts, Hangul syllables, compatibility ideographs, vertical and
// full-width forms, and the supplementary ideograph planes.
bool IsWide(char32_t cp) {
    static constexpr std::array<std::pair<char32_t, char32_t>, 9> kWideRanges = {{
        {0x1100, 0x115F},
        {0x2E80, 0x303E},
        {0x3041, 0xA4CF},
        {0xAC00, 0xD7A3},
        {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},
        {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},
        {0x20000, 0x3FFFD},
    }};
    for (const auto& [first, last] : kWideRanges) {
        if (cp >= first && cp <= last) return true;
    }
    return false;
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
    return DisplayUtf8(bytes);
}

std::string TerminalText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    ForEachDisplayCodePoint(
        bytes, [&](char32_t cp) { AppendUtf8(text, IsControl(cp) ? kReplacementCharacter : cp); });
    return text;
}

size_t DisplayWidth(std::string_view utf8) noexcept {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        char32_t codePoint = static_cast<unsigned char>(utf8[i]);
        const size_t length = codePoint < 0x80 ? 1 : Utf8SequenceAt(utf8, i, codePoint);
        width += IsWide(codePoint) ? 2 : 1;
        // A length of 0 still advances one byte, or the loop would not end.
        i += length == 0 ? 1 : length;
    }
    return width;
}

std::string TruncateToWidth(std::string_view utf8, size_t maxWidth) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        char32_t codePoint = static_cast<unsigned char>(utf8[i]);
        size_t length = codePoint < 0x80 ? 1 : Utf8SequenceAt(utf8, i, codePoint);
        if (length == 0) length = 1;
        width += IsWide(codePoint) ? 2 : 1;
        // Tested before i moves on, so a character that overflows is left out whole: of two wide
        // characters, maxWidth 3 keeps one.
        if (width > maxWidth) return std::string(utf8.substr(0, i));
        i += length;
    }
    return std::string(utf8);
}

}  // namespace glp
