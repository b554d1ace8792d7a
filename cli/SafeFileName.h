// A file name from a message, reduced so that it can only name a file
// directly inside the chosen directory.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// Used when nothing usable is left of the sender's file name.
inline constexpr std::string_view kFallbackAttachmentName = "attachment";

// The last path component of suggested (untrusted; after its last '/' or
// '\'), with control characters (bytes 0..31 and 127) removed; the fallback
// name when that leaves "", "." or "..".
std::string SafeFileName(std::string_view suggested);

}  // namespace glp
