// Reading and writing the small files Glimmerpost keeps for the user. A file
// is written whole or not at all (a temporary file in the same folder,
// fsync, rename), readable by its owner only (0600) in a folder only the
// owner may enter (0700), so two programs writing at once never leave a
// half-written file and a crash never leaves an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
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
// error (Exists false). Raises EPrivateFileError when it cannot be read or
// is no regular file (a FIFO, a device, a folder: reading one could wait
// without end or never end), saying so.
TFileText ReadPrivateFile(const std::string& path, size_t maxBytes);

// Longest wait for another program's lock (PrivateFileLock): past it the
// lock is refused instead of waiting on a program that may hang.
inline constexpr int32_t kPrivateFileLockWaitMs = 10000;

// An exclusive lock (flock) on lockPath, held while the object lives. The
// lock file is created 0600 in a private folder (EnsurePrivateFolder) and
// left in place. A file that is replaced by rename cannot carry its own
// lock, so a file's writers agree on a lock file beside it. Waits at most
// waitMs for another holder; raises EPrivateFileError when the lock cannot
// be had (naming the lock file and saying another program holds it).
class TPrivateFileLock {
public:
    explicit TPrivateFileLock(const std::string& lockPath, int32_t waitMs = kPrivateFileLockWaitMs);
    ~TPrivateFileLock();
    TPrivateFileLock(const TPrivateFileLock&) = delete;
    TPrivateFileLock& operator=(const TPrivateFileLock&) = delete;

private:
    int fd_ = -1;
};

// Creates folder and its missing parents; the folder itself gets mode 0700
// (also when it exists: it is ours). Raises EPrivateFileError.
void EnsurePrivateFolder(const std::string& folder);

// Makes folder (its parent must exist) one only we may enter, for a place
// others can write into (the shared temporary folder): created 0700 when
// missing; one that exists must be a real folder, not a link, owned by us,
// and loses any access of group and others. Raises EPrivateFileError naming
// it otherwise (another user's folder planted there, a link, a file).
void EnsureOwnFolder(const std::string& folder);

// Replaces path by text atomically with mode 0600, creating its folder
// (EnsurePrivateFolder). With keepBackup, the file now at path is first kept
// as path + ".bak" (a second link to it, replacing an older .bak). Raises EPrivateFileError; path
// is then unchanged and no temporary file is left.
void WritePrivateFile(const std::string& path, std::string_view text, bool keepBackup = false);

}  // namespace glp
