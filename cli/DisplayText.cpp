#include "cli/DisplayText.h"

#include <array>
#include <utility>

namespace glp {
namespace {

// Windows-1252 code points of the bytes 0x80..0x9F. The five bytes the code
// page leaves undefined map to the control character of the same value.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char32_t kReplacementCharacter = 0xFFFD;

char32_t Cp1252(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;
}

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence starting at bytes[i] (and its code
// point), or 0 when the bytes there are not one: overlong forms, surrogates
// and values beyond U+10FFFF do not count as valid.
size_t Utf8Sequence(std::string_view bytes, size_t i, char32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if (!IsContinuation(next)) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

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

// Calls emit(codePoint) for every code point of the display reading of bytes.
template <typename Emit>
void ForEachDisplayCodePoint(std::string_view bytes, Emit&& emit) {
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        char32_t codePoint = byte;
        size_t length = 1;
        if (byte >= 0x80) {
            length = Utf8Sequence(bytes, i, codePoint);
            if (length == 0) {
                codePoint = Cp1252(byte);
                length = 1;
            }
        }
        emit(codePoint);
        i += length;
    }
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    ForEachDisplayCodePoint(bytes, [&](char32_t cp) { AppendUtf8(text, cp); });
    return text;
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
        const size_t length = codePoint < 0x80 ? 1 : Utf8Sequence(utf8, i, codePoint);
        width += IsWide(codePoint) ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return width;
}

std::string TruncateToWidth(std::string_view utf8, size_t maxWidth) {
    size_t width = 0;
    for (size_t i = 0; i < utf8.size();) {
        char32_t codePoint = static_cast<unsigned char>(utf8[i]);
        size_t length = codePoint < 0x80 ? 1 : Utf8Sequence(utf8, i, codePoint);
        if (length == 0) length = 1;
        width += IsWide(codePoint) ? 2 : 1;
        if (width > maxWidth) return std::string(utf8.substr(0, i));
        i += length;
    }
    return std::string(utf8);
}

}  // namespace glp
