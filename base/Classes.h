// Byte streams and text lists shared by the network and message layers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/SysUtils.h"

namespace glp {

// An ordered list of text lines (bytes, no line ends).
using TStringList = std::vector<std::string>;

// Raised for failing file operations of the streams.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A byte stream. Write writes all n bytes or raises; Read returns how many
// bytes it delivered (0 at the end). Streams that cannot seek return -1.
class TStream {
public:
    virtual ~TStream() = default;
    virtual size_t Read(void* buffer, size_t n) = 0;
    virtual void Write(const void* buffer, size_t n) = 0;
    // Current size in bytes, -1 when unknown.
    virtual int64_t Size() const { return -1; }
    // Moves to an absolute position; -1 when positioning is not supported.
    virtual int64_t Seek(int64_t /*position*/) { return -1; }

    void WriteString(std::string_view s) {
        if (!s.empty()) Write(s.data(), s.size());
    }
};

// A growable in-memory stream.
class TMemoryStream : public TStream {
public:
    size_t Read(void* buffer, size_t n) override;
    void Write(const void* buffer, size_t n) override;
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }
    int64_t Seek(int64_t position) override;

    const std::string& Data() const noexcept { return data_; }
    void Clear() noexcept {
        data_.clear();
        pos_ = 0;
    }

private:
    std::string data_;
    size_t pos_ = 0;
};

// A file stream over a POSIX file descriptor it owns. Writes are buffered;
// Flush (or destruction) pushes them out; Close reports write errors.
class TFileStream : public TStream {
public:
    // Takes ownership of an open descriptor (for files made by mkstemp etc.).
    explicit TFileStream(int fd, std::string path);
    // Opens path for reading.
    static TFileStream OpenRead(const std::string& path);
    TFileStream(TFileStream&& other) noexcept;
    TFileStream& operator=(TFileStream&&) = delete;
    ~TFileStream() override;

    size_t Read(void* buffer, size_t n) override;
    void Write(const void* buffer, size_t n) override;
    int64_t Size() const override { return size_; }
    // Writes out buffered bytes; raises EStreamError on failure.
    void Flush();
    // Flushes and closes; raises EStreamError on failure. Idempotent.
    void Close();
    const std::string& Path() const noexcept { return path_; }

private:
    // Buffered output amount; large attachments reach the disk in chunks of this size.
    static constexpr size_t kWriteBufferSize = 64 * 1024;

    int fd_ = -1;
    std::string path_;
    std::string pending_;
    int64_t size_ = 0;
};

}  // namespace glp
