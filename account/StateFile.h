// The window's state between runs ($XDG_STATE_HOME/glimmerpost/window.conf):
// what the user did not choose as a setting but expects back, such as the
// window's place and size and the account used last. INI form, one [window]
// section of "key = value" lines. A damaged file only loses those values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "account/ConfigProblem.h"

namespace glp {

// A state file larger than this is not read.
inline constexpr size_t kMaxStateFileBytes = 64 * 1024;

struct TWindowState {
    // Keys and values as read; untrusted (hand-editable).
    std::map<std::string, std::string> Values;
    std::vector<TConfigProblem> Problems;
};

// Reads path; a missing file is an empty state. Never raises.
TWindowState ReadWindowState(const std::string& path);
// Replaces the file by values (atomically, 0600 in a 0700 folder); values
// holding a line break are left out. Raises EPrivateFileError.
void WriteWindowState(const std::string& path, const std::map<std::string, std::string>& values);

}  // namespace glp
