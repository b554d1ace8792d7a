// A memory stream that counts its writes, for the one-write-per-call rule.
#pragma once

#include "base/Classes.h"

namespace glp::test {

class CountingStream : public TMemoryStream {
public:
    void Write(const void* buffer, size_t n) override {
        ++Writes;
        TMemoryStream::Write(buffer, n);
    }
    int Writes = 0;
};

}  // namespace glp::test
