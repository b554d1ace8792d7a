#include "decode/IdCoderQuotedPrintable.h"

#include <cstring>

#include "base/SysUtils.h"

namespace glp {

namespace {

constexpr bool IsLineEndChar(char c) noexcept {
    return c == '\r' || c == '\n';
}
constexpr bool IsTrailingBlank(char c) noexcept {
    return c == ' ' || c == '\t' || IsLineEndChar(c);
}

// Skips at most two CR/LF characters from position i.
size_t SkipLineEnd(std::string_view s, size_t i) noexcept {
    for (int k = 0; k < 2 && i < s.size() && IsLineEndChar(s[i]); ++k) ++i;
    return i;
}

}  // namespace

void TIdDecoderQuotedPrintable::DecodeText(std::string_view input, TStream& destination) {
    // Drop the trailing blanks but keep the line end characters among them.
    size_t textEnd = input.size();
    while (textEnd > 0 && IsTrailingBlank(input[textEnd - 1])) --textEnd;
    size_t lineEnds = 0;
    for (size_t i = textEnd; i < input.size(); ++i) lineEnds += IsLineEndChar(input[i]) ? 1 : 0;
    // Usually nothing is dropped and the input is read as it is.
    std::string_view s = input;
    if (textEnd + lineEnds < input.size()) {
        work_.assign(input.substr(0, textEnd));
        for (size_t i = textEnd; i < input.size(); ++i) {
            if (IsLineEndChar(input[i])) work_.push_back(input[i]);
        }
        s = work_;
    }

    // The decoded bytes never outnumber the encoded ones: the output is
    // written into room of the input's size and cut to length at the end.
    out_.resize(s.size());
    char* const out = out_.data();
    size_t length = 0;
    size_t i = 0;
    while (i < s.size()) {
        const void* eq = std::memchr(s.data() + i, '=', s.size() - i);
        const size_t at =
            eq ? static_cast<size_t>(static_cast<const char*>(eq) - s.data()) : s.size();
        std::memcpy(out + length, s.data() + i, at - i);
        length += at - i;
        i = at + 1;
        if (i >= s.size()) break;

        if (IsLineEndChar(s[i])) {
            i = SkipLineEnd(s, i);  // soft line break
            continue;
        }
        const int high = HexDigitValue(s[i]);
        const int low = i + 1 < s.size() ? HexDigitValue(s[i + 1]) : -1;
        if (high < 0 || low < 0) {
            // Not an escape: kept as it stands, with what follows (RFC 2045,
            // 6.7 (2)).
            out[length++] = '=';
            continue;
        }
        const int value = high * 16 + low;
        i += 2;
        if (value == ' ' && i < s.size() && IsLineEndChar(s[i])) {
            // "=20" and at least one line end character: as long as " \r\n".
            out[length++] = ' ';
            out[length++] = '\r';
            out[length++] = '\n';
            i = SkipLineEnd(s, i);
        } else {
            out[length++] = static_cast<char>(value);
        }
    }
    out_.resize(length);
    if (!out_.empty()) destination.Write(out_.data(), out_.size());
}

}  // namespace glp
