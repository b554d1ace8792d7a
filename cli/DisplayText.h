// Mail bytes as UTF-8 display text for the terminal and for JSON.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// Turns bytes into UTF-8: every valid UTF-8 sequence is kept as it is, every
// other byte is read as Windows-1252 and converted. Mixed text therefore
// degrades per byte, not per line. The result is always valid UTF-8.
std::string DisplayText(std::string_view bytes);

// DisplayText made safe to print on a terminal: control characters (C0
// except tab, DEL, C1) become U+FFFD, so a message cannot send escape
// sequences to the user's terminal.
std::string TerminalText(std::string_view bytes);

// Columns UTF-8 text takes on a terminal: two for East Asian wide and
// full-width characters, one for every other code point.
size_t DisplayWidth(std::string_view utf8) noexcept;

// The longest start of UTF-8 text that fits into maxWidth columns.
std::string TruncateToWidth(std::string_view utf8, size_t maxWidth);

}  // namespace glp
