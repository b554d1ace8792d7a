// A secret (password, access or refresh token, a command line that carries
// one) in a type of its own: it cannot be copied, printed or formatted by
// accident, and it wipes its bytes when it ends. Reading it takes an
// explicit Reveal(), so a search for that name finds every place that looks
// inside.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace glp {

// Wipes the bytes of a secret held in a std::string (the wipe is not
// optimised away) and empties it. For buffers a library hands back as
// std::string (a JSON body, a form) that held a secret on their way.
void WipeSecret(std::string& secret) noexcept;
// Wipes size bytes at data (not optimised away).
void WipeBytes(void* data, size_t size) noexcept;

namespace detail {
// Hands out memory as std::allocator does and wipes it before giving it
// back, so a buffer left behind when a secret grows is wiped too.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, size_t n) noexcept {
        WipeBytes(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }
    template <class U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};
}  // namespace detail

class Secret {
public:
    Secret() = default;
    // Copies text (a literal command word, bytes a library handed over that
    // the caller wipes itself).
    explicit Secret(std::string_view text);
    // Takes text over and wipes what is left of it (its bytes are copied,
    // as a short std::string keeps them inside itself).
    explicit Secret(std::string&& text);
    explicit Secret(const char* text) : Secret(std::string_view(text)) {}

    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() = default;  // the allocator wipes the buffer

    // The bytes, for the one place that must use them (a socket send, a
    // digest, a keyring call). Always followed by a NUL, so data() may go
    // to a C interface that wants a C string.
    std::string_view Reveal() const noexcept {
        return bytes_.empty() ? std::string_view() : std::string_view(bytes_.data(), size());
    }
    const char* RevealCString() const noexcept { return bytes_.empty() ? "" : bytes_.data(); }

    bool Empty() const noexcept { return size() == 0; }
    size_t Size() const noexcept { return size(); }

    // A second secret with the same bytes; copying is explicit, never
    // implicit.
    Secret Copy() const { return Secret(Reveal()); }
    // Appends text. Reserve first when the final size is known, so the
    // buffer is not moved while it grows (a moved buffer is wiped anyway).
    Secret& Append(std::string_view text);
    Secret& Append(const Secret& other) { return Append(other.Reveal()); }
    void Reserve(size_t size);
    // Wipes and empties.
    void Clear() noexcept;

    // Whether the bytes hold any of chars (the check needs no copy).
    bool Contains(std::string_view chars) const noexcept {
        return Reveal().find_first_of(chars) != std::string_view::npos;
    }

private:
    size_t size() const noexcept { return bytes_.empty() ? 0 : bytes_.size() - 1; }
    // The bytes and a NUL after them; empty for an empty secret.
    std::vector<char, detail::WipingAllocator<char>> bytes_;
};

}  // namespace glp
