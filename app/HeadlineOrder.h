// The order of the headline list: one column's entries compared as text.
#pragma once

#include <string_view>

namespace glp {

// Compares two entries of one headline column: byte by byte after turning
// the ASCII letters a to z into A to Z (no other folding, no locale); the
// first differing byte decides, and a prefix sorts before the longer text.
// So "A" equals "a", both sort before "b", and "10" sorts before "9".
// Returns < 0, 0 or > 0 as a sorts before, with or after b.
int CompareHeadlineEntries(std::string_view a, std::string_view b) noexcept;

}  // namespace glp
