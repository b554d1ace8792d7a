#include "base/IdTempFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

#include "base/IdException.h"

namespace glp {

namespace {

constexpr const char* kFallbackDirectory = "/tmp/";
// mkstemp replaces the six X with a unique suffix.
constexpr const char* kFileNamePattern = "GLPXXXXXX";

std::string ReadTemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    std::string dir = (env && *env) ? env : kFallbackDirectory;
    if (dir.back() != '/') dir += '/';
    return dir;
}

// Creates the file; mkstemp gives mode 0600, so other users cannot read the mail.
int CreateTemporaryFile(std::string& path) {
    path = TemporaryDirectory() + kFileNamePattern;
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw EIdException("Temporäre Datei kann nicht angelegt werden.");
    return fd;
}

}  // namespace

const std::string& TemporaryDirectory() {
    static const std::string dir = ReadTemporaryDirectory();
    return dir;
}

std::string NewTemporaryFile() {
    std::string path;
    ::close(CreateTemporaryFile(path));
    return path;
}

TFileStream OpenNewTemporaryFile() {
    std::string path;
    const int fd = CreateTemporaryFile(path);
    return TFileStream(fd, path);
}

}  // namespace glp
