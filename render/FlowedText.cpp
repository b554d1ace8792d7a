/*
 * Joins soft-broken lines in a single pass, carrying over only whether the last output line is
 * still open and at which quote depth. Each line loses its line end, quote marks and stuffing
 * blank, in that order, before its last byte is tested.
 */
#include "render/FlowedText.h"

#include <string_view>

namespace glp {

std::vector<std::string> JoinFlowed(const std::vector<std::string>& lines, bool delSp) {
    std::vector<std::string> out;
    bool open = false;  // the last line of out continues
    size_t openDepth = 0;
    for (const std::string& raw : lines) {
        std::string_view line = raw;
        // A carriage return left here would hide the trailing blank that marks a soft break.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t depth = 0;
        while (depth < line.size() && line[depth] == '>') ++depth;
        line.remove_prefix(depth);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        const bool signature = line == "-- ";
        const bool flowed = !signature && !line.empty() && line.back() == ' ';
        if (flowed && delSp) line.remove_suffix(1);
        // A change of quote depth ends a paragraph even after a soft break.
        if (open && depth == openDepth) {
            // With "> a " and "> b", out holds "> a " and then becomes "> a b".
            out.back() += line;
        } else {
            std::string start;
            if (depth > 0) start = std::string(depth, '>') + ' ';
            out.push_back(start + std::string(line));
        }
        open = flowed;
        openDepth = depth;
    }
    return out;
}

}  // namespace glp
