// The file name the save dialog offers for an attachment.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// The sender's file name (untrusted) reduced to a plain name inside the
// folder the user picks: only the text after the last '/' or '\' is kept,
// control characters (bytes 0 to 31 and 127) are removed, and a name that
// is then "." or ".." becomes empty. "../../.bashrc" gives ".bashrc",
// "/etc/passwd" gives "passwd".
std::string AttachmentSaveName(std::string_view suggested);

}  // namespace glp
