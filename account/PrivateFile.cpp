/*
 * Reads, replaces and locks files that only their owner may access, and prepares the folders that
 * hold them. A write first makes the folder private, then optionally keeps the old file under a
 * second name, and finally puts a complete new file in place by rename. Failures are raised as
 * EPrivateFileError with the path in the message, while descriptors are closed by small owning
 * objects. Reading and writing take no lock themselves, so a caller that reads, changes and writes
 * back has to hold a TPrivateFileLock throughout.
 */
#include "account/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace glp {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw EPrivateFileError("cannot " + what + " " + path + ": " + std::strerror(error));
}

// Gives "/a" for "/a/b", "/" for "/b", and "." for a bare "b".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

// write may take only part of the text, so what it took is cut off the front and the rest is
// offered again.
void WriteAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            Fail("write", path, errno);
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

// Makes the rename itself survive a crash.
void SyncFolder(const std::string& folder) {
    FileDescriptor dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd >= 0) fsync(dir.fd);
}

// The temporary file sits beside path because rename cannot cross file systems. A reader opening
// path gets the old content or the new, never a mix.
void ReplaceAtomically(const std::string& path, std::string_view text) {
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file{mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0) Fail("create a temporary file for", path, errno);
    try {
        if (fchmod(file.fd, kFileMode) != 0) Fail("protect", temporary, errno);
        WriteAll(file.fd, text, temporary);
        // The data must reach the disk before the rename, or a crash could leave path naming an
        // incomplete file.
        if (fsync(file.fd) != 0) Fail("write", temporary, errno);
        if (close(file.fd) != 0) {
            // Cleared before raising, so the destructor does not close the same number a second
            // time.
            file.fd = -1;
            Fail("write", temporary, errno);
        }
        file.fd = -1;
        if (rename(temporary.c_str(), path.c_str()) != 0) Fail("replace", path, errno);
    } catch (const EPrivateFileError&) {
        unlink(temporary.c_str());
        throw;
    }
    SyncFolder(FolderOf(path));
}

}  // namespace

TFileText ReadPrivateFile(const std::string& path, size_t maxBytes) {
    TFileText result;
    // Not blocking: opening a FIFO to read would wait for a writer.
    FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        if (errno == ENOENT) return result;
        Fail("read", path, errno);
    }
    struct stat status {};
    if (fstat(file.fd, &status) != 0) Fail("read", path, errno);
    if (!S_ISREG(status.st_mode))
        throw EPrivateFileError("cannot read " + path + ": not a regular file");
    result.Exists = true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("read", path, errno);
        }
        if (got == 0) break;
        // Checked before appending, so Text never exceeds maxBytes: with 5000, reads of 4096 and
        // 904 bytes fit, and one more byte drops everything.
        if (result.Text.size() + static_cast<size_t>(got) > maxBytes) {
            result.TooLarge = true;
            result.Text.clear();
            break;
        }
        result.Text.append(buffer, static_cast<size_t>(got));
    }
    return result;
}

TPrivateFileLock::TPrivateFileLock(const std::string& lockPath, int32_t waitMs) {
    EnsurePrivateFolder(FolderOf(lockPath));
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding the
    // lock on after us.
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kFileMode);
    if (fd_ < 0) Fail("lock", lockPath, errno);
    // Polled rather than blocking, so the wait has its bound.
    constexpr auto kStep = std::chrono::milliseconds(10);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        // The lock is tried before the time is looked at, so a waitMs of 0 still makes one
        // attempt.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) {
            // A constructor that raises gets no destructor call, so the descriptor is closed here.
            close(fd_);
            if (error != EWOULDBLOCK) Fail("lock", lockPath, error);
            throw EPrivateFileError("cannot lock " + lockPath + ": another program holds it");
        }
        std::this_thread::sleep_for(kStep);
    }
}

TPrivateFileLock::~TPrivateFileLock() {
    // Closing the descriptor releases the lock.
    close(fd_);
}

// For "/a/b/c" this makes "/a" and "/a/b", then "/a/b/c" itself; the search starts at 1 to pass
// over the leading slash.
void EnsurePrivateFolder(const std::string& folder) {
    // Parents as the user's umask makes them; only our own folder is private.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) Fail("create", parent, errno);
    }
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) Fail("create", folder, errno);
    // mkdir leaves the mode of an existing folder alone, so it is set here in either case.
    if (chmod(folder.c_str(), kFolderMode) != 0) Fail("protect", folder, errno);
}

// Unlike EnsurePrivateFolder, this makes no parents and refuses a symbolic link or another user's
// folder.
void EnsureOwnFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) Fail("create", folder, errno);
    // Looked at through a descriptor of the folder itself, so what is
    // checked is what is then changed.
    FileDescriptor dir{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (dir.fd < 0) Fail("use", folder, errno == ELOOP ? ENOTDIR : errno);
    struct stat status {};
    if (fstat(dir.fd, &status) != 0) Fail("use", folder, errno);
    if (status.st_uid != geteuid())
        throw EPrivateFileError("cannot use " + folder + ": it belongs to another user");
    // Only group and other bits matter: 0755 leaves 055 and becomes 0700, while 0500 stays as it
    // is.
    if ((status.st_mode & 077) != 0 && fchmod(dir.fd, kFolderMode) != 0)
        Fail("protect", folder, errno);
}

void WritePrivateFile(const std::string& path, std::string_view text, bool keepBackup) {
    EnsurePrivateFolder(FolderOf(path));
    if (keepBackup) {
        // A second name for the user's file itself: nothing is copied, and
        // the rename below only moves the first name to the new file.
        const std::string backup = path + ".bak";
        // link fails when the new name exists, so the previous backup has to go first.
        if (unlink(backup.c_str()) != 0 && errno != ENOENT) Fail("replace", backup, errno);
        if (link(path.c_str(), backup.c_str()) != 0 && errno != ENOENT) {
            // A file system without hard links: a copy instead.
            const TFileText old = ReadPrivateFile(path, SIZE_MAX);
            if (old.Exists) ReplaceAtomically(backup, old.Text);
        }
    }
    ReplaceAtomically(path, text);
}

}  // namespace glp
