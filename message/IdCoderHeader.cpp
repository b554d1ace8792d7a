#include "message/IdCoderHeader.h"

#include <array>
#include <cstdint>

#include "base/SysUtils.h"

namespace glp {

namespace {

constexpr char kEscape = 27;

// Character set names whose words are decoded, as they follow "=?". The
// ISO and WINDOWS families match by prefix; UTF-8 and US-ASCII must be the
// whole name, hence the closing "?".
constexpr std::array<std::string_view, 4> kAcceptedCharsetStarts = {"ISO", "WINDOWS", "UTF-8?",
                                                                    "US-ASCII?"};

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
    return 0;  // fill characters, "?" and anything else
}

std::string DecodeWord(std::string_view charset, char encoding, std::string_view text,
                       std::string_view textWithTerminator) {
    std::string decoded = (encoding == 'Q' || encoding == 'q')
                              ? DecodeQWordText(text)
                              : DecodeBWordText(textWithTerminator);
    if (SameText(charset, "ISO-2022-JP")) decoded = Iso2022JpToShiftJis(decoded);
    return decoded;
}

}  // namespace

std::string DecodeQWordText(std::string_view encoded) {
    std::string out;
    out.reserve(encoded.size());
    size_t i = 0;
    while (i < encoded.size()) {
        const char c = encoded[i];
        if (c == '_') {
            out += ' ';
            ++i;
        } else if (c == '=' && encoded.size() - i > 2) {
            out += static_cast<char>(HexToInt(encoded.substr(i + 1, 2)));
            i += 3;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string DecodeBWordText(std::string_view encodedWithTerminator) {
    std::string out;
    out.reserve(encodedWithTerminator.size() / 4 * 3);
    for (size_t i = 0; encodedWithTerminator.size() - i >= 4; i += 4) {
        const int v1 = Base64Value(encodedWithTerminator[i]);
        const int v2 = Base64Value(encodedWithTerminator[i + 1]);
        const int v3 = Base64Value(encodedWithTerminator[i + 2]);
        const int v4 = Base64Value(encodedWithTerminator[i + 3]);
        out += static_cast<char>(((v1 << 2) | (v2 >> 4)) & 0xFF);
        out += static_cast<char>(((v2 << 4) | (v3 >> 2)) & 0xFF);
        out += static_cast<char>(((v3 << 6) | v4) & 0xFF);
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

// Works in one buffer: finished text moves to out, and each decoded word is
// written over the tail of its own encoded form (a decoded word is never
// longer than the word), so the decoded text is examined again like the rest
// of the value without copying the whole value per word.
std::string DecodeHeaderText(std::string_view text) {
    std::string buf(text);
    std::string out;
    out.reserve(buf.size());
    size_t pos = 0;                          // first unfinished byte of buf
    size_t lastWordEnd = std::string::npos;  // just after the last decoded word
    for (size_t a = FindWordStart(buf, pos); a != std::string::npos;
         a = FindWordStart(buf, pos + 1)) {
        // A failed search here fails for every later start as well, so the
        // loop can end instead of trying each later "=?".
        const size_t charsetEnd = buf.find('?', a + 2);
        if (charsetEnd == std::string::npos) break;
        const size_t encodingEnd = buf.find('?', charsetEnd + 1);
        if (encodingEnd == std::string::npos) break;
        const size_t close = buf.find("?=", encodingEnd + 1);
        if (close == std::string::npos) break;

        const std::string_view view(buf);
        const std::string decoded =
            DecodeWord(view.substr(a + 2, charsetEnd - a - 2), buf[charsetEnd + 1],
                       view.substr(encodingEnd + 1, close - encodingEnd - 1),
                       view.substr(encodingEnd + 1, close + 2 - encodingEnd - 1));

        // Blanks between two adjacent encoded words do not belong to the text.
        const bool dropBlanks = lastWordEnd != std::string::npos && a >= lastWordEnd &&
                                OnlyLinearWhite(view.substr(lastWordEnd, a - lastWordEnd));
        out.append(buf, pos, (dropBlanks ? lastWordEnd : a) - pos);

        const size_t wordEnd = close + 2;
        pos = wordEnd - decoded.size();
        buf.replace(pos, decoded.size(), decoded);
        lastWordEnd = wordEnd;
    }
    out.append(buf, pos, std::string::npos);
    std::erase(out, '\0');
    return out;
}

}  // namespace glp
