/*
 * Implements one byte stream held in a string and one over a POSIX descriptor. The memory stream
 * reads and writes at one shared position, which stays within the data. The file stream gathers
 * small writes in pending_ and sends them out through Flush, which Close and the destructor also
 * go through.
 */
#include "base/Classes.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace glp {

size_t TMemoryStream::Read(void* buffer, size_t n) {
    const size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
    const size_t k = n < avail ? n : avail;
    if (k) std::memcpy(buffer, data_.data() + pos_, k);
    pos_ += k;
    return k;
}

void TMemoryStream::Write(const void* buffer, size_t n) {
    if (n == 0) return;
    if (pos_ == data_.size()) {
        data_.append(static_cast<const char*>(buffer), n);
    } else {
        // Overwriting may run past the end: with 6 bytes held and the position at 4, writing 5
        // first grows the data to 9.
        if (pos_ + n > data_.size()) data_.resize(pos_ + n);
        std::memcpy(data_.data() + pos_, buffer, n);
    }
    pos_ += n;
}

int64_t TMemoryStream::Seek(int64_t position) {
    if (position < 0) position = 0;
    if (static_cast<size_t>(position) > data_.size()) position = static_cast<int64_t>(data_.size());
    pos_ = static_cast<size_t>(position);
    return position;
}

TFileStream::TFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

TFileStream TFileStream::OpenRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EStreamError("Datei kann nicht geöffnet werden: " + path);
    return TFileStream(fd, path);
}

TFileStream::TFileStream(TFileStream&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      pending_(std::move(other.pending_)),
      size_(other.size_) {
    // The moved-from stream gives up the descriptor, or its destructor would close it under the
    // new owner.
    other.fd_ = -1;
}

TFileStream::~TFileStream() {
    try {
        Close();
    } catch (const Exception&) {
        // A destructor cannot report; callers that care call Close themselves.
    }
}

size_t TFileStream::Read(void* buffer, size_t n) {
    for (;;) {
        const ssize_t k = ::read(fd_, buffer, n);
        if (k >= 0) return static_cast<size_t>(k);
        if (errno != EINTR) throw EStreamError("Fehler beim Lesen der Datei " + path_);
    }
}

void TFileStream::Write(const void* buffer, size_t n) {
    if (fd_ < 0) throw EStreamError("Datei ist geschlossen: " + path_);
    size_ += static_cast<int64_t>(n);
    // With 60000 bytes pending, 10000 more would pass 65536, so the old bytes go out first and the
    // new ones wait.
    if (pending_.size() + n < kWriteBufferSize) {
        pending_.append(static_cast<const char*>(buffer), n);
        return;
    }
    Flush();
    if (n >= kWriteBufferSize) {
        pending_.assign(static_cast<const char*>(buffer), n);
        Flush();
    } else {
        pending_.append(static_cast<const char*>(buffer), n);
    }
}

void TFileStream::Flush() {
    size_t off = 0;
    while (off < pending_.size()) {
        const ssize_t k = ::write(fd_, pending_.data() + off, pending_.size() - off);
        if (k < 0) {
            if (errno == EINTR) continue;
            // Part of the buffer may be written already; dropping it keeps a later Close from
            // writing those bytes twice.
            pending_.clear();
            throw EStreamError("Fehler beim Schreiben der Datei " + path_);
        }
        off += static_cast<size_t>(k);
    }
    pending_.clear();
}

void TFileStream::Close() {
    if (fd_ < 0) return;
    try {
        Flush();
    } catch (...) {
        ::close(fd_);
        // Marked closed before rethrowing, so the destructor's Close returns at once.
        fd_ = -1;
        throw;
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) throw EStreamError("Fehler beim Schreiben der Datei " + path_);
}

}  // namespace glp
