// Run-time basics every layer shares: the exception root, the integer
// conversions that raise the conversion error, trimming and ASCII casing.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace glp {

// Root of every exception the program raises on purpose. "Catches every
// exception of the ordinary family" means catch (const Exception&).
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// Integer conversion failure: "'<text>' ist kein gültiger Integerwert".
class EConvertError : public Exception {
public:
    using Exception::Exception;
    // Builds the standard conversion message for the offending text.
    static EConvertError ForText(std::string_view text);
};

// String list index out of range: "Listenindex überschreitet das Maximum (%d)".
class EStringListError : public Exception {
public:
    using Exception::Exception;
    static EStringListError ForIndex(int index);
};

// True for the bytes 0 to 32, the "whitespace" of trimming throughout.
constexpr bool IsTrimByte(char c) noexcept {
    return static_cast<unsigned char>(c) <= 32;
}

// s without the bytes 0..32 at both ends, as a view into s.
constexpr std::string_view TrimView(std::string_view s) noexcept {
    while (!s.empty() && IsTrimByte(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimByte(s.back())) s.remove_suffix(1);
    return s;
}

// Remove bytes 0..32 from both ends / the left end / the right end.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Upper-/lower-case the ASCII letters only; every other byte stays.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
constexpr char UpperAscii(char c) noexcept {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
// Case-insensitive equality for ASCII letters.
bool SameText(std::string_view a, std::string_view b) noexcept;
bool StartsText(std::string_view prefix, std::string_view s) noexcept;

// Strict decimal conversion to a 32-bit signed integer: an optional sign
// followed by at least one digit, nothing else, within range.
// Raises EConvertError with the whole text otherwise.
int32_t StrToInt(std::string_view s);
// As StrToInt, but returns fallback instead of raising.
int32_t StrToIntDef(std::string_view s, int32_t fallback) noexcept;
// Parses s; returns false (leaving value alone) when it is not a number.
bool TryStrToInt(std::string_view s, int32_t& value) noexcept;

// Value of a hexadecimal digit (0-9, A-F, a-f); -1 for any other byte.
constexpr int HexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hexadecimal conversion of the form "$XX": digits 0-9, A-F, a-f, at least
// one digit, within 32-bit range. Raises EConvertError quoting "$" + hex.
int32_t HexToInt(std::string_view hexDigits);

// "%d" formatting helper used for messages.
std::string IntToStr(int64_t v);

// Replace the first "%s" in fmt by arg ("%%" stays untouched). Used for the
// fixed message formats of the library, never with outside text as format.
std::string FormatS(std::string_view fmt, std::string_view arg);
// Replace the first "%d" in fmt by v.
std::string FormatD(std::string_view fmt, int64_t v);

}  // namespace glp
