#include "decode/IdTextLineStream.h"

#include <utility>

namespace glp {

void TIdTextLineStream::Write(const void* buffer, size_t n) {
    const std::string_view bytes(static_cast<const char*>(buffer), n);
    size_t start = 0;
    while (start < bytes.size()) {
        if (afterCr_ && bytes[start] == '\n') ++start;
        afterCr_ = false;
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        if (end == bytes.size()) {
            pending_.append(bytes.substr(start));
            return;
        }
        pending_.append(bytes.substr(start, end - start));
        lines_.push_back(std::move(pending_));
        pending_.clear();
        afterCr_ = bytes[end] == '\r';
        start = end + 1;
    }
}

TStringList TIdTextLineStream::TakeLines() {
    if (!pending_.empty()) lines_.push_back(std::move(pending_));
    pending_.clear();
    afterCr_ = false;
    return std::exchange(lines_, {});
}

}  // namespace glp
