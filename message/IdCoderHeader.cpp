#include "message/IdCoderHeader.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/SysUtils.h"

namespace glp {

namespace {

constexpr char kEscape = 27;

// Character set names whose words are decoded, as they follow "=?". The
// ISO and WINDOWS families match by prefix; UTF-8 and US-ASCII must be the
// whole name (hence the closing "?"), or carry an RFC 2231 language ("*").
constexpr std::array<std::string_view, 6> kAcceptedCharsetStarts = {
    "ISO", "WINDOWS", "UTF-8?", "UTF-8*", "US-ASCII?", "US-ASCII*"};

bool IsLinearWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool OnlyLinearWhite(std::string_view s) {
    for (char c : s)
        if (!IsLinearWhite(c)) return false;
    return true;
}

// Index of the leftmost "=?" at or after from that opens a word in an
// accepted character set (any letter case); npos when there is none.
size_t FindWordStart(std::string_view s, size_t from) {
    for (size_t a = s.find("=?", from); a != std::string_view::npos; a = s.find("=?", a + 1)) {
        const std::string_view rest = s.substr(a + 2);
        for (std::string_view start : kAcceptedCharsetStarts)
            if (StartsText(start, rest)) return a;
    }
    return std::string_view::npos;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Blanks and control characters never occur inside an encoded word (RFC
// 2047, 2): a candidate holding one is plain text.
bool BreaksWord(char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '\x7F';
}

// One encoded word found in a value: where it ends and its three fields.
struct EncodedWord {
    std::string_view Charset;
    char Encoding = 0;
    std::string_view Text;
    size_t End = 0;  // just after the closing "?="
};

// Reads the word that starts with "=?" at a. Returns false when it is not a
// well-formed word; next is then where the search for another word goes on
// (npos when no later word can be complete either).
bool ReadEncodedWord(std::string_view s, size_t a, EncodedWord& word, size_t& next) {
    next = a + 2;
    size_t i = a + 2;
    while (i < s.size() && s[i] != '?' && !BreaksWord(s[i])) ++i;
    if (i >= s.size()) {
        next = std::string_view::npos;
        return false;
    }
    if (s[i] != '?' || i == a + 2) return false;
    word.Charset = s.substr(a + 2, i - a - 2);
    // An RFC 2231 language suffix ("UTF-8*en") does not change the bytes.
    word.Charset = word.Charset.substr(0, word.Charset.find('*'));
    if (s.size() - i < 3 || s[i + 2] != '?') return false;
    word.Encoding = s[i + 1];
    if (word.Encoding != 'Q' && word.Encoding != 'q' && word.Encoding != 'B' &&
        word.Encoding != 'b')
        return false;
    const size_t textStart = i + 3;
    size_t close = textStart;
    while (close < s.size() && s[close] != '?' && !BreaksWord(s[close])) ++close;
    if (close >= s.size()) {
        next = std::string_view::npos;
        return false;
    }
    if (s[close] != '?' || close + 1 >= s.size() || s[close + 1] != '=') {
        next = close;
        return false;
    }
    word.Text = s.substr(textStart, close - textStart);
    word.End = close + 2;
    return true;
}

std::optional<std::string> DecodeWord(const EncodedWord& word) {
    std::optional<std::string> decoded = (word.Encoding == 'Q' || word.Encoding == 'q')
                                             ? DecodeQWordText(word.Text)
                                             : DecodeBWordText(word.Text);
    if (decoded && SameText(word.Charset, "ISO-2022-JP")) *decoded = Iso2022JpToShiftJis(*decoded);
    return decoded;
}

}  // namespace

std::optional<std::string> DecodeQWordText(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    size_t i = 0;
    while (i < encoded.size()) {
        const char c = encoded[i];
        if (c == '_') {
            out += ' ';
            ++i;
        } else if (c == '=') {
            if (encoded.size() - i < 3) return std::nullopt;
            const int high = HexDigitValue(encoded[i + 1]);
            const int low = HexDigitValue(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::optional<std::string> DecodeBWordText(std::string_view encoded) {
    // The "=" fill may be left out; then 2 or 3 characters end the text.
    size_t dataEnd = encoded.size();
    while (dataEnd > 0 && encoded[dataEnd - 1] == '=') --dataEnd;
    const size_t fill = encoded.size() - dataEnd;
    if (dataEnd % 4 == 1 || fill > 2 || (fill > 0 && (dataEnd + fill) % 4 != 0))
        return std::nullopt;
    std::string out;
    out.reserve(dataEnd / 4 * 3 + 2);
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 0; i < dataEnd; ++i) {
        const int v = Base64Value(encoded[i]);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

std::string Iso2022JpToShiftJis(std::string_view jis) {
    std::string out;
    out.reserve(jis.size());
    bool twoByteMode = false;
    size_t i = 0;
    while (i < jis.size()) {
        if (jis[i] == kEscape) {
            if (jis.size() - i > 2) {
                const std::string_view sequence = jis.substr(i + 1, 2);
                if (sequence == "$B")
                    twoByteMode = true;
                else if (sequence == "(B")
                    twoByteMode = false;
                i += 3;
            } else {
                ++i;
            }
        } else if (!twoByteMode) {
            out += jis[i++];
        } else if (jis.size() - i >= 2) {
            const int j1 = static_cast<unsigned char>(jis[i]);
            const int j2 = static_cast<unsigned char>(jis[i + 1]);
            const int s1 = ((j1 - 1) >> 1) + (j1 < 95 ? 113 : 177);
            const int s2 = (j1 % 2 == 0) ? j2 + 126 : (j2 < 96 ? j2 + 31 : j2 + 32);
            out += static_cast<char>(s1 & 0xFF);
            out += static_cast<char>(s2 & 0xFF);
            i += 2;
        } else {
            ++i;  // a lone last byte of a pair
        }
    }
    return out;
}

// Decoded text goes straight to the result and is never searched again:
// words are found in the value as received only.
std::string DecodeHeaderText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;                          // first byte not yet in out
    size_t lastWordEnd = std::string::npos;  // just after the last decoded word
    size_t from = 0;
    for (size_t a = FindWordStart(text, from); a != std::string_view::npos;
         a = FindWordStart(text, from)) {
        EncodedWord word;
        size_t next = 0;
        if (!ReadEncodedWord(text, a, word, next)) {
            if (next == std::string_view::npos) break;
            from = next;
            continue;
        }
        const std::optional<std::string> decoded = DecodeWord(word);
        if (!decoded) {
            // A malformed word stays as it was written (RFC 2047, 6.3).
            from = word.End;
            lastWordEnd = std::string::npos;
            continue;
        }
        // Blanks between two adjacent encoded words do not belong to the text.
        const bool dropBlanks = lastWordEnd != std::string::npos && a >= lastWordEnd &&
                                OnlyLinearWhite(text.substr(lastWordEnd, a - lastWordEnd));
        out.append(text.substr(pos, (dropBlanks ? lastWordEnd : a) - pos));
        out += *decoded;
        pos = from = lastWordEnd = word.End;
    }
    out.append(text.substr(pos));
    std::erase(out, '\0');
    return out;
}

}  // namespace glp
