/*
 * Orders two column entries as raw bytes with ASCII case folded, without locale.
 */
#include "app/HeadlineOrder.h"

#include <algorithm>

#include "base/SysUtils.h"

namespace glp {

int CompareHeadlineEntries(std::string_view a, std::string_view b) noexcept {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Unsigned, so that bytes above 127 sort after ASCII where char is signed.
        const auto x = static_cast<unsigned char>(UpperAscii(a[i]));
        const auto y = static_cast<unsigned char>(UpperAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace glp
