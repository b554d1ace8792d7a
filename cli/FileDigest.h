// SHA-256 of a file, for reporting attachments.
#pragma once

#include <string>

namespace glp {

// The SHA-256 of the file's bytes as 64 lower-case hex digits. Raises
// Exception "cannot read <path>" when the file cannot
// be read.
std::string FileSha256Hex(const std::string& path);

}  // namespace glp
