/*
 * Checks sizes before removing bytes from the front, and reports each removal through OnDiscarded
 * once the buffer is updated.
 */
#include "net/IdBuffer.h"

#include "net/IdExceptions.h"

namespace glp {

void TIdSimpleBuffer::CheckAvailable(size_t n) const {
    if (n > Size()) throw EIdNotEnoughDataInBuffer();
}

std::string TIdSimpleBuffer::TakeText(size_t n) {
    CheckAvailable(n);
    std::string text(Memory(), n);
    Discard(n);
    return text;
}

void TIdSimpleBuffer::Discard(size_t n) {
    CheckAvailable(n);
    if (n == data_.size())
        data_.clear();
    else
        data_.erase(0, n);
    if (OnDiscarded) OnDiscarded(this, n);
}

void TIdManagedBuffer::Discard(size_t n) {
    CheckAvailable(n);
    if (n == Size()) {
        Clear();
    } else {
        consumed_ += n;
        // With 40000 bytes stored, discarding 20000 and then 12768 brings consumed_ to 32768, so
        // the remaining 7232 bytes move to the front.
        if (consumed_ >= CompactThreshold) Compact();
    }
    if (OnDiscarded) OnDiscarded(this, n);
}

void TIdManagedBuffer::Compact() {
    data_.erase(0, consumed_);
    consumed_ = 0;
}

}  // namespace glp
