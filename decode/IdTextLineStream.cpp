#include "decode/IdTextLineStream.h"

#include <utility>

namespace glp {

void TIdTextLineStream::Write(const void* buffer, size_t n) {
    const std::string_view bytes(static_cast<const char*>(buffer), n);
    size_t start = 0;
    while (start < bytes.size()) {
        // An LF right after a line that ended in CR (perhaps in the write
        // before) completes that line end.
        if (pending_.empty() && !ends_.empty() && ends_.back() == TLineEnd::Cr &&
            bytes[start] == '\n') {
            ends_.back() = TLineEnd::CrLf;
            ++start;
            continue;
        }
        size_t end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        if (end == bytes.size()) {
            pending_.append(bytes.substr(start));
            return;
        }
        pending_.append(bytes.substr(start, end - start));
        lines_.push_back(std::move(pending_));
        pending_.clear();
        ends_.push_back(bytes[end] == '\r' ? TLineEnd::Cr : TLineEnd::Lf);
        start = end + 1;
    }
}

void TIdTextLineStream::MoveInto(TIdText& part) {
    if (!pending_.empty()) {
        lines_.push_back(std::move(pending_));
        ends_.push_back(TLineEnd::None);
    }
    pending_.clear();
    part.TextLines = std::exchange(lines_, {});
    part.LineEnds = std::exchange(ends_, {});
}

}  // namespace glp
