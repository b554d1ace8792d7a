#include "base/Secret.h"

#include <string.h>

#include <algorithm>

namespace glp {

void WipeBytes(void* data, size_t size) noexcept {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

void WipeSecret(std::string& secret) noexcept {
    // The whole capacity: a string that shrank keeps old bytes past its end.
    WipeBytes(secret.data(), secret.capacity());
    secret.clear();
}

Secret::Secret(std::string_view text) {
    Append(text);
}

Secret::Secret(std::string&& text) {
    Append(text);
    WipeSecret(text);
}

Secret::Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) {
    other.bytes_.clear();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Clear();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

void Secret::Reserve(size_t size) {
    bytes_.reserve(size + 1);
}

Secret& Secret::Append(std::string_view text) {
    if (text.empty()) return *this;
    if (bytes_.empty()) bytes_.push_back('\0');
    const size_t wanted = bytes_.size() + text.size();
    // Grow by doubling ourselves, so the few moves a growing secret makes
    // are counted and each old buffer is wiped by the allocator.
    if (wanted > bytes_.capacity()) bytes_.reserve(std::max(wanted, 2 * bytes_.capacity()));
    bytes_.insert(bytes_.end() - 1, text.begin(), text.end());
    return *this;
}

void Secret::Clear() noexcept {
    WipeBytes(bytes_.data(), bytes_.size());
    bytes_.clear();
}

}  // namespace glp
