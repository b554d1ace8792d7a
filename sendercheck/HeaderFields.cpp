/*
 * Rebuilds fields from physical lines in one pass: a line that starts with a blank extends the
 * field last opened, and a line with a colon opens the next one.
 */
#include "sendercheck/HeaderFields.h"

#include "base/SysUtils.h"

namespace glp {

std::string THeaderField::Value() const {
    // Without a colon, npos + 1 wraps to 0 and the whole of Raw becomes the value.
    const size_t colon = Raw.find(':');
    std::string value;
    for (size_t i = colon + 1; i < Raw.size(); ++i) {
        if (Raw[i] != '\r' && Raw[i] != '\n') value.push_back(Raw[i]);
    }
    return value;
}

std::vector<THeaderField> HeaderFields(const TStringList& lines) {
    std::vector<THeaderField> fields;
    bool open = false;
    for (std::string_view line : lines) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            if (open) fields.back().Raw.append("\r\n").append(line);
            continue;
        }
        const size_t colon = line.find(':');
        // A line without a colon also closes the current field, so folds after it are dropped
        // instead of joining an earlier field.
        open = colon != std::string_view::npos;
        if (open) fields.push_back({Trim(line.substr(0, colon)), std::string(line)});
    }
    return fields;
}

}  // namespace glp
