#include "base/IdTempFile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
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

// The record of files made: a fixed table of C strings that a signal
// handler can walk without locks or allocation. A file that finds no free
// slot is not recorded (it is still removed by the usual clean-up).
constexpr size_t kRecordSlots = 16384;
std::atomic<char*> recordedFiles[kRecordSlots];

void RecordFile(const std::string& path) noexcept {
    char* copy = ::strdup(path.c_str());
    if (copy == nullptr) return;
    for (auto& slot : recordedFiles) {
        char* expected = nullptr;
        if (slot.load(std::memory_order_relaxed) == nullptr &&
            slot.compare_exchange_strong(expected, copy))
            return;
    }
    ::free(copy);
}

void ForgetFile(const std::string& path) noexcept {
    for (auto& slot : recordedFiles) {
        char* entry = slot.load();
        if (entry != nullptr && path == entry && slot.compare_exchange_strong(entry, nullptr)) {
            ::free(entry);
            return;
        }
    }
}

// Only async-signal-safe calls: unlink, sigaction, raise.
void RemoveOnSignal(int signal) {
    for (auto& slot : recordedFiles) {
        if (const char* entry = slot.load()) ::unlink(entry);
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Creates the file; mkstemp gives mode 0600, so other users cannot read the mail.
int CreateTemporaryFile(std::string& path) {
    path = TemporaryDirectory() + kFileNamePattern;
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw EIdException("Temporäre Datei kann nicht angelegt werden.");
    RecordFile(path);
    return fd;
}

// Hidden files beside a file being saved.
constexpr const char* kHiddenFileNamePattern = ".GLPXXXXXX";

}  // namespace

int CreateTemporaryFileIn(const std::string& directory, std::string& path) noexcept {
    path = directory.empty() ? std::string("./") : directory;
    if (path.back() != '/') path += '/';
    path += kHiddenFileNamePattern;
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) RecordFile(path);
    return fd;
}

void ForgetTemporaryFile(const std::string& path) noexcept {
    ForgetFile(path);
}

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

void RemoveTemporaryFile(const std::string& path) noexcept {
    ::unlink(path.c_str());
    ForgetFile(path);
}

void RemoveAllTemporaryFiles() noexcept {
    for (auto& slot : recordedFiles) {
        if (char* entry = slot.exchange(nullptr)) {
            ::unlink(entry);
            ::free(entry);
        }
    }
}

void RemoveTemporaryFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveOnSignal;
    sigemptyset(&action.sa_mask);
    // The other two wait while one handler removes the files.
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace glp
