/*
 * Trims, recases, compares, converts and formats byte strings, with ASCII rules written out here
 * instead of the locale's. Decimal parsing has one core, TryStrToInt, which reports failure by its
 * result; StrToInt turns that failure into an EConvertError and StrToIntDef into the fallback.
 * HexToInt parses on its own but raises the same error type. The string functions build new
 * strings and leave their input as it was.
 */
#include "base/SysUtils.h"

#include <charconv>
#include <limits>

namespace glp {

EConvertError EConvertError::ForText(std::string_view text) {
    std::string msg = "'";
    msg += text;
    msg += "' ist kein gültiger Integerwert";
    return EConvertError(std::move(msg));
}

EStringListError EStringListError::ForIndex(int index) {
    return EStringListError(FormatD("Listenindex überschreitet das Maximum (%d)", index));
}

std::string Trim(std::string_view s) {
    // The kept text is the half-open range [b, e). For input of blanks alone the first loop brings
    // b up to e, so the second stops at once and the result is empty.
    size_t b = 0, e = s.size();
    while (b < e && IsTrimByte(s[b])) ++b;
    while (e > b && IsTrimByte(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsTrimByte(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsTrimByte(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = UpperAscii(c);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
    // Equal lengths also keep the index into b within bounds.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

bool StartsText(std::string_view prefix, std::string_view s) noexcept {
    return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool TryStrToInt(std::string_view s, int32_t& value) noexcept {
    if (s.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    // A sign with no digit after it is not a number.
    if (i == s.size()) return false;
    int64_t acc = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return false;
        acc = acc * 10 + (c - '0');
        // Checking after each digit keeps acc small enough that the next step cannot overflow 64
        // bits, however long the text. The extra 1 lets 2147483648 through, which "-2147483648"
        // needs before negation.
        if (acc > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
    }
    if (negative) acc = -acc;
    // Turns away 2147483648 without a minus sign.
    if (acc > std::numeric_limits<int32_t>::max() || acc < std::numeric_limits<int32_t>::min())
        return false;
    value = static_cast<int32_t>(acc);
    return true;
}

int32_t StrToInt(std::string_view s) {
    int32_t v = 0;
    if (!TryStrToInt(s, v)) throw EConvertError::ForText(s);
    return v;
}

int32_t StrToIntDef(std::string_view s, int32_t fallback) noexcept {
    int32_t v = 0;
    return TryStrToInt(s, v) ? v : fallback;
}

int32_t HexToInt(std::string_view hexDigits) {
    uint64_t acc = 0;
    // Eight digits fill 32 bits exactly, so a ninth is refused even when it is a leading zero.
    bool ok = !hexDigits.empty() && hexDigits.size() <= 8;
    for (char c : hexDigits) {
        if (!ok) break;
        const int d = HexDigitValue(c);
        if (d < 0) {
            ok = false;
            break;
        }
        acc = acc * 16 + static_cast<uint64_t>(d);
    }
    if (!ok) throw EConvertError::ForText("$" + std::string(hexDigits));
    // The bit pattern is kept, so "FFFFFFFF" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(acc));
}

std::string IntToStr(int64_t v) {
    return std::to_string(v);
}

std::string FormatS(std::string_view fmt, std::string_view arg) {
    const size_t p = fmt.find("%s");
    if (p == std::string_view::npos) return std::string(fmt);
    std::string r(fmt.substr(0, p));
    r += arg;
    // The search is not repeated, so a "%s" inside arg stays as text.
    r += fmt.substr(p + 2);
    return r;
}

std::string FormatD(std::string_view fmt, int64_t v) {
    const size_t p = fmt.find("%d");
    if (p == std::string_view::npos) return std::string(fmt);
    std::string r(fmt.substr(0, p));
    r += std::to_string(v);
    r += fmt.substr(p + 2);
    return r;
}

}  // namespace glp
