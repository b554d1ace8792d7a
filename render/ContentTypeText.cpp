/*
 * Takes a Content-Type value apart in one pass and reads the pieces on demand. Both public
 * functions split the value anew: piece 0 is the media type, the later ones are parameters, whose
 * values are unquoted only after the name has matched.
 */
#include "render/ContentTypeText.h"

#include <vector>

#include "base/SysUtils.h"

namespace glp {

namespace {

// Splits at semicolons outside double quotes.
std::vector<std::string_view> SplitParameters(std::string_view value) {
    std::vector<std::string_view> items;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The escaped byte is skipped, so \" does not end the quoted part.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            items.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty, so the result has at least one item and MediaTypeOf
    // may call front().
    items.push_back(value.substr(start));
    return items;
}

// Text after the closing quote is dropped; when that quote is absent, the rest is taken.
std::string Unquoted(std::string_view text) {
    const std::string trimmed = Trim(text);
    if (trimmed.size() < 2 || trimmed.front() != '"') return trimmed;
    std::string out;
    for (size_t i = 1; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c == '"') break;
        if (c == '\\' && i + 1 < trimmed.size()) {
            out += trimmed[++i];
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string MediaTypeOf(std::string_view contentType) {
    return LowerCase(Trim(SplitParameters(contentType).front()));
}

std::optional<std::string> ContentTypeParameter(std::string_view contentType,
                                                std::string_view name) {
    const std::vector<std::string_view> items = SplitParameters(contentType);
    // The first parameter of a given name wins over later duplicates.
    for (size_t i = 1; i < items.size(); ++i) {
        const size_t equals = items[i].find('=');
        if (equals == std::string_view::npos) continue;
        if (LowerCase(Trim(items[i].substr(0, equals))) != LowerCase(name)) continue;
        return Unquoted(items[i].substr(equals + 1));
    }
    return std::nullopt;
}

}  // namespace glp
