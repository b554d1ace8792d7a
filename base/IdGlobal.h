// The string helpers used throughout the network and message code.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// 1-based position of the first occurrence of sub in s, 0 when absent
// (also 0 for an empty sub). The text is treated as single-byte: the
// platform code page has no double-byte lead bytes, so this is a plain
// byte search.
size_t TextPos(std::string_view sub, std::string_view s) noexcept;

// Splits input at the first occurrence of delimiter. Found: returns the text
// before it and, with remove, leaves the text after the delimiter in input.
// Not found: returns all of input and, with remove, empties input.
// Case-insensitive compares ASCII-upper-cased copies.
std::string TakeUntil(std::string& input, std::string_view delimiter, bool remove = true,
                      bool caseSensitive = true);

}  // namespace glp
