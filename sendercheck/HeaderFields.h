// The header block as fields: each field's physical lines joined again with
// CR LF, exactly as they arrived, which is what DKIM signs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Classes.h"

namespace glp {

struct THeaderField {
    std::string Name;  // before the first colon, trimmed
    std::string Raw;   // "Name: value" with its folds as CR LF
    // The value after the colon, folds unfolded (CR LF removed), untrimmed.
    std::string Value() const;
};

// Groups physical header lines into fields; a continuation line before the
// first field and a line without a colon are dropped. A line's own CR is
// dropped first, so lines from a file or a server read the same.
std::vector<THeaderField> HeaderFields(const TStringList& lines);

}  // namespace glp
