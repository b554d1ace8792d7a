#include "account/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace glp {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
    throw EPrivateFileError("cannot " + what + " " + path + ": " + std::strerror(error));
}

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

void ReplaceAtomically(const std::string& path, std::string_view text) {
    std::string temporary = path + ".XXXXXX";
    FileDescriptor file{mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0) Fail("create a temporary file for", path, errno);
    try {
        if (fchmod(file.fd, kFileMode) != 0) Fail("protect", temporary, errno);
        WriteAll(file.fd, text, temporary);
        if (fsync(file.fd) != 0) Fail("write", temporary, errno);
        if (close(file.fd) != 0) {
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
    FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return result;
        Fail("read", path, errno);
    }
    result.Exists = true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            Fail("read", path, errno);
        }
        if (got == 0) break;
        if (result.Text.size() + static_cast<size_t>(got) > maxBytes) {
            result.TooLarge = true;
            result.Text.clear();
            break;
        }
        result.Text.append(buffer, static_cast<size_t>(got));
    }
    return result;
}

void EnsurePrivateFolder(const std::string& folder) {
    // Parents as the user's umask makes them; only our own folder is private.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string parent = folder.substr(0, slash);
        if (mkdir(parent.c_str(), 0777) != 0 && errno != EEXIST) Fail("create", parent, errno);
    }
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) Fail("create", folder, errno);
    if (chmod(folder.c_str(), kFolderMode) != 0) Fail("protect", folder, errno);
}

void WritePrivateFile(const std::string& path, std::string_view text, bool keepBackup) {
    EnsurePrivateFolder(FolderOf(path));
    if (keepBackup) {
        // A second name for the user's file itself: nothing is copied, and
        // the rename below only moves the first name to the new file.
        const std::string backup = path + ".bak";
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
