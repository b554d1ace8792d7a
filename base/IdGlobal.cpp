/*
 * Finds and cuts text at a delimiter, with positions counted from 1 so that 0 can mean absent.
 */
#include "base/IdGlobal.h"

#include "base/SysUtils.h"

namespace glp {

size_t TextPos(std::string_view sub, std::string_view s) noexcept {
    if (sub.empty()) return 0;
    const size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

std::string TakeUntil(std::string& input, std::string_view delimiter, bool remove,
                      bool caseSensitive) {
    size_t p;
    if (caseSensitive || (delimiter.size() == 1 && delimiter[0] == '\0'))
        p = TextPos(delimiter, input);
    else
        p = TextPos(UpperCase(delimiter), UpperCase(input));
    if (p == 0) {
        std::string result = std::move(input);
        if (!remove)
            input = result;
        else
            input.clear();
        return result;
    }
    std::string result = input.substr(0, p - 1);
    // For "USER x" and a space, p is 5: four characters are returned and five erased, which leaves
    // "x".
    if (remove) input.erase(0, p - 1 + delimiter.size());
    return result;
}

}  // namespace glp
