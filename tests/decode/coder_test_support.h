// Shared helpers of the decoder tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "base/Classes.h"

namespace glp::test {

// A memory stream that counts its writes, for the one-write-per-call rule.
class CountingStream : public TMemoryStream {
public:
    void Write(const void* buffer, size_t n) override {
        ++Writes;
        TMemoryStream::Write(buffer, n);
    }
    int Writes = 0;
};

inline std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// One UUE/XXE line for up to 45 bytes, written from the 64 characters of
// coding (its length character first).
inline std::string EncodeUULine(std::string_view coding, std::string_view bytes) {
    std::string line(1, coding[bytes.size()]);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned char b[3] = {0, 0, 0};
        for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k) {
            b[k] = static_cast<unsigned char>(bytes[i + k]);
        }
        const uint32_t v = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
        for (int shift = 18; shift >= 0; shift -= 6) line += coding[(v >> shift) & 63];
    }
    return line;
}

// The data lines of a whole file (45 bytes per line), each with CR LF.
inline std::string EncodeUUBlock(std::string_view coding, std::string_view bytes) {
    std::string block;
    for (size_t i = 0; i < bytes.size(); i += 45) {
        block += EncodeUULine(coding, bytes.substr(i, 45)) + "\r\n";
    }
    return block;
}

}  // namespace glp::test
