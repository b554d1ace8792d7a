/*
 * Carries stream reads and writes of size_t length over a connection whose calls take an int32_t
 * count, by splitting them into pieces; a broken transfer shows as the connection's exception, not
 * as a smaller result.
 */
#include "net/IdTCPStream.h"

#include <algorithm>
#include <limits>

namespace glp {

namespace {
// The connection counts bytes in 32-bit signed integers.
constexpr size_t kLargestPiece = std::numeric_limits<int32_t>::max();
}  // namespace

size_t TIdTCPStream::Read(void* buffer, size_t n) {
    char* out = static_cast<char*>(buffer);
    for (size_t done = 0; done < n;) {
        // Without the cap, 3 GiB would turn negative in the cast and ReceiveExact would read
        // nothing.
        const size_t piece = std::min(n - done, kLargestPiece);
        connection_.ReceiveExact(out + done, static_cast<int32_t>(piece));
        done += piece;
    }
    return n;
}

void TIdTCPStream::Write(const void* buffer, size_t n) {
    const char* in = static_cast<const char*>(buffer);
    for (size_t done = 0; done < n;) {
        const size_t piece = std::min(n - done, kLargestPiece);
        connection_.SendBytes(in + done, static_cast<int32_t>(piece));
        done += piece;
    }
}

}  // namespace glp
