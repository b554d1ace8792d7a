/*
 * Turns raw bytes into UTF-8 text for display. DisplayUtf8 first asks IsDisplayedAsItself, which
 * passes plain ASCII eight bytes at a time and validates the rest sequence by sequence; if that
 * succeeds, the input is copied unchanged. Otherwise ForEachDisplayCodePoint decodes it, and
 * AppendUtf8 encodes each code point again. Both passes rest on Utf8SequenceAt, so the shortcuts
 * in the check may accept only what that function accepts.
 */
#include "base/DisplayBytes.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace glp {
namespace {

// Windows-1252 code points of the bytes 0x80..0x9F.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// True when the eight bytes at p are all ASCII and none is NUL: mail text
// is mostly such runs, checked a word at a time.
bool IsPlainAsciiWord(const char* p) noexcept {
    constexpr uint64_t kLowBits = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const bool hasHighBit = (word & kHighBits) != 0;
    // Subtracting 1 turns a zero byte into FF, which sets its top bit; ~word drops bytes whose top
    // bit was set before. A borrow may also flag a 01 byte above a zero one, which is harmless
    // because only the presence of a zero matters.
    const bool hasZeroByte = ((word - kLowBits) & ~word & kHighBits) != 0;
    return !hasHighBit && !hasZeroByte;
}

}  // namespace

size_t Utf8SequenceAt(std::string_view bytes, size_t i, char32_t& codePoint) noexcept {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // C0 and C1 are no leads here: they could only start overlong forms of ASCII.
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
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below its minimum of 0x800; F4 90 80 80 decodes to 0x110000, above
    // the top. On these returns codePoint is already overwritten, so a caller must set it anew
    // after a 0.
    if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

char32_t Cp1252CodePoint(unsigned char byte) noexcept {
    if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
    return byte;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the top bits 3 go into the lead, the low six bits 0x29 into the
        // continuation byte.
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

bool IsDisplayedAsItself(std::string_view bytes) noexcept {
    for (size_t i = 0; i < bytes.size();) {
        if (bytes.size() - i >= sizeof(uint64_t) && IsPlainAsciiWord(bytes.data() + i)) {
            i += sizeof(uint64_t);
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0) return false;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        // Two-byte sequences (Latin, Greek, Cyrillic letters) are the most
        // common: a lead from C2 to DF and one continuation byte are always
        // valid.
        if (byte >= 0xC2 && byte <= 0xDF && i + 1 < bytes.size() &&
            IsContinuation(static_cast<unsigned char>(bytes[i + 1]))) {
            i += 2;
            continue;
        }
        char32_t codePoint = 0;
        const size_t length = Utf8SequenceAt(bytes, i, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string DisplayUtf8(std::string_view bytes) {
    // Most text is valid UTF-8: checked once, then copied whole.
    if (IsDisplayedAsItself(bytes)) return std::string(bytes);
    std::string text;
    // Only a starting size: a NUL, or a lone 0x80 read as U+20AC, grows from one byte to three.
    text.reserve(bytes.size());
    ForEachDisplayCodePoint(bytes, [&](char32_t cp) { AppendUtf8(text, cp); });
    return text;
}

}  // namespace glp
