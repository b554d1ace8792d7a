// The sink of a text part's decoded bytes: cuts them into lines as they are
// written, so that a large text is never held whole beside its lines.
#pragma once

#include <string>
#include <vector>

#include "base/Classes.h"
#include "message/IdMessage.h"

namespace glp {

// Lines end at CR LF, a lone CR or a lone LF; a line end at the very end
// adds no empty line. How the bytes are split into writes does not matter.
class TIdTextLineStream : public TStream {
public:
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void* buffer, size_t n) override;

    // Moves the lines written so far, the last unended one included, and
    // how each ended into part; the stream is empty afterwards.
    void MoveInto(TIdText& part);

private:
    // Lines are kept in blocks of this many: a growing list of a large text
    // is not moved again and again, the blocks are joined once at the end.
    static constexpr size_t kLinesPerBlock = 4096;

    void AddLine(std::string_view line, TLineEnd end);

    std::vector<TStringList> blocks_;
    std::vector<TLineEnd> ends_;
    // The start of a line whose end has not been written yet; it keeps its
    // room, and a finished line gets a string of its own size.
    std::string pending_;
};

}  // namespace glp
