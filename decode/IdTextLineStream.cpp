/*
 * Bytes are cut at each CR or LF at once, and a CR's end mark is corrected if an LF follows.
 * AddLine grows blocks_ and ends_ together, so the nth mark belongs to the nth line across the
 * blocks. MoveInto belongs after the last Write, since it turns pending text into a line.
 */
#include "decode/IdTextLineStream.h"

#include <utility>

namespace glp {

void TIdTextLineStream::AddLine(std::string_view line, TLineEnd end) {
    if (blocks_.empty() || blocks_.back().size() == kLinesPerBlock) {
        blocks_.emplace_back();
        blocks_.back().reserve(kLinesPerBlock);
    }
    blocks_.back().emplace_back(line);
    ends_.push_back(end);
}

void TIdTextLineStream::Write(const void* buffer, size_t n) {
    const std::string_view bytes(static_cast<const char*>(buffer), n);
    size_t start = 0;
    while (start < bytes.size()) {
        // An LF right after a line that ended in CR (perhaps in the write
        // before) completes that line end.
        if (pending_.empty() && !ends_.empty() && ends_.back() == TLineEnd::Cr &&
            bytes[start] == '\n') {
            // Only the mark changes: "a\r" then "\nb" gives the line "a" with CrLf and leaves "b"
            // pending.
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
        const TLineEnd lineEnd = bytes[end] == '\r' ? TLineEnd::Cr : TLineEnd::Lf;
        if (pending_.empty()) {
            AddLine(bytes.substr(start, end - start), lineEnd);
        } else {
            // The line began in an earlier write: "ab" then "c\n" gives "abc".
            pending_.append(bytes.substr(start, end - start));
            AddLine(pending_, lineEnd);
            pending_.clear();
        }
        start = end + 1;
    }
}

void TIdTextLineStream::MoveInto(TIdText& part) {
    if (!pending_.empty()) AddLine(pending_, TLineEnd::None);
    pending_ = std::string();
    size_t count = 0;
    for (const TStringList& block : blocks_) count += block.size();
    TStringList lines;
    lines.reserve(count);
    for (TStringList& block : blocks_) {
        for (std::string& line : block) lines.push_back(std::move(line));
        // Each block's room goes back as soon as its lines have moved.
        block = TStringList();
    }
    blocks_.clear();
    part.TextLines = std::move(lines);
    // Emptying ends_ keeps a later write's leading LF from being joined to a CR already handed
    // over.
    part.LineEnds = std::exchange(ends_, {});
}

}  // namespace glp
