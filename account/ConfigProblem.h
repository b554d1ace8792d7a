// Something in a settings file that could not be used. The file is read on
// past it; what it would have set keeps its default.
#pragma once

#include <string>

namespace glp {

struct TConfigProblem {
    std::string File;
    int Line = 0;  // 1-based; 0 when the problem is the whole file
    std::string What;

    // "FILE:LINE: WHAT" (or "FILE: WHAT"), for the log and standard error.
    std::string Text() const {
        return File + (Line > 0 ? ":" + std::to_string(Line) : std::string()) + ": " + What;
    }
};

}  // namespace glp
