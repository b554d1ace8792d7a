// A socket handler that serves a fixed byte string, so a fuzz target can
// drive the connection, reception and the part decoders without a socket.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "net/IdIOHandler.h"

namespace glp {

class MemoryIOHandler : public TIdIOHandler {
public:
    // Each read hands out at most maxRead bytes.
    explicit MemoryIOHandler(std::string input, size_t maxRead = kDefaultMaxRead)
        : input_(std::move(input)), maxRead_(maxRead == 0 ? 1 : maxRead) {}

    void Close() override { open_ = false; }
    void Connect(const std::string&, int32_t, const std::string&, int32_t, int32_t) override {
        open_ = true;
    }
    bool IsSocketOpen() const override { return open_; }
    void Open() override {}
    bool WaitReadable(int32_t) override { return true; }
    int32_t Receive(void* buffer, int32_t size) override {
        // Small, varying reads so line splitting across reads is exercised.
        const size_t left = input_.size() - offset_;
        const size_t n = std::min<size_t>({left, static_cast<size_t>(size), maxRead_});
        std::memcpy(buffer, input_.data() + offset_, n);
        offset_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Send(const void*, int32_t size) override { return size; }

private:
    static constexpr size_t kDefaultMaxRead = 777;

    std::string input_;
    size_t maxRead_;
    size_t offset_ = 0;
    bool open_ = false;
};

}  // namespace glp
