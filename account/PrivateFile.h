// Reading and writing the small files Glimmerpost keeps for the user. A file
// is written whole or not at all (a temporary file in the same folder,
// fsync, rename), readable by its owner only (0600) in a folder only the
// owner may enter (0700), so two programs writing at once never leave a
// half-written file and a crash never leaves an empty one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/SysUtils.h"

namespace glp {

// A file could not be read or written; the message names the file and the
// system's reason.
class EPrivateFileError : public Exception {
public:
    using Exception::Exception;
};

// A settings file as read.
struct TFileText {
    bool Exists = false;
    // It was larger than the reader's limit; Text is empty then.
    bool TooLarge = false;
    std::string Text;
};

// Reads path whole when it holds at most maxBytes. A missing file is not an
// error (Exists false). Raises EPrivateFileError when it cannot be read.
TFileText ReadPrivateFile(const std::string& path, size_t maxBytes);

// Creates folder and its missing parents; the folder itself gets mode 0700
// (also when it exists: it is ours). Raises EPrivateFileError.
void EnsurePrivateFolder(const std::string& folder);

// Replaces path by text atomically with mode 0600, creating its folder
// (EnsurePrivateFolder). With keepBackup, the file now at path is first kept
// as path + ".bak" (a second link to it, replacing an older .bak). Raises EPrivateFileError; path
// is then unchanged and no temporary file is left.
void WritePrivateFile(const std::string& path, std::string_view text, bool keepBackup = false);

}  // namespace glp
