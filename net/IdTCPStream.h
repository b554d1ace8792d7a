// A byte stream over a connection, the line source of the part decoders.
#pragma once

#include "base/Classes.h"
#include "net/IdTCPConnection.h"

namespace glp {

// Reading n bytes is the connection's ReceiveExact(n), writing is SendBytes;
// seeking is not supported. Refers to the connection, does not own it.
class TIdTCPStream : public TStream {
public:
    explicit TIdTCPStream(TIdTCPConnection& connection) : connection_(connection) {}

    size_t Read(void* buffer, size_t n) override;
    void Write(const void* buffer, size_t n) override;
    int64_t Seek(int64_t /*position*/) override { return -1; }

    TIdTCPConnection& Connection() const noexcept { return connection_; }

private:
    TIdTCPConnection& connection_;
};

}  // namespace glp
