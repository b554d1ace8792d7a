// In-memory byte buffers: a simple growable one and the connection's input
// buffer with a consumed prefix.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace glp {

class TIdSimpleBuffer {
public:
    using TDiscardedEvent = std::function<void(TIdSimpleBuffer* buffer, size_t n)>;

    TIdSimpleBuffer() = default;
    TIdSimpleBuffer(const TIdSimpleBuffer&) = delete;
    TIdSimpleBuffer& operator=(const TIdSimpleBuffer&) = delete;
    virtual ~TIdSimpleBuffer() = default;

    // Raised after every Discard with the number of bytes discarded.
    TDiscardedEvent OnDiscarded;

    // Unread bytes and where they start.
    virtual size_t Size() const noexcept { return data_.size(); }
    virtual const char* Memory() const noexcept { return data_.data(); }
    std::string_view View() const noexcept { return {Memory(), Size()}; }

    // Appends bytes after the last stored byte.
    void Append(const char* bytes, size_t n) { data_.append(bytes, n); }
    void Append(std::string_view bytes) { data_.append(bytes); }
    // Resizes the stored bytes (new bytes unspecified); for receiving into.
    void SetSize(size_t n) { data_.resize(n); }
    char* WritableMemory() noexcept { return data_.data(); }
    // Empties the buffer (raises nothing).
    virtual void Clear() noexcept { data_.clear(); }

    // Returns the first n bytes and discards them. Raises
    // EIdNotEnoughDataInBuffer when n exceeds Size().
    virtual std::string TakeText(size_t n);
    // Drops the first n bytes, then raises OnDiscarded. Raises
    // EIdNotEnoughDataInBuffer when n exceeds Size().
    virtual void Discard(size_t n);

protected:
    void CheckAvailable(size_t n) const;
    std::string data_;
};

// The connection's input buffer: reading only advances ConsumedCount; the
// unread bytes move to the front once ConsumedCount reaches
// CompactThreshold, or the buffer empties outright when all is consumed.
class TIdManagedBuffer : public TIdSimpleBuffer {
public:
    // Bounds the dead prefix kept in memory against the cost of moving the
    // unread bytes on every read.
    static constexpr size_t CompactThreshold = 32768;

    size_t Size() const noexcept override { return data_.size() - consumed_; }
    const char* Memory() const noexcept override { return data_.data() + consumed_; }
    size_t ConsumedCount() const noexcept { return consumed_; }
    void Clear() noexcept override {
        data_.clear();
        consumed_ = 0;
    }

    // TakeText of the base serves as it is: it reads the unread part and
    // discards through the Discard below.
    void Discard(size_t n) override;
    // Moves the unread bytes to the front and sets ConsumedCount to 0.
    void Compact();

private:
    size_t consumed_ = 0;
};

}  // namespace glp
