/*
 * Reads and writes text lines on a stream; a TIdTCPStream hands reading to its connection, so that
 * both share one input buffer.
 */
#include "net/IdStream.h"

#include "net/IdTCPStream.h"

namespace glp {

std::string ReadStreamLine(TStream& stream, int32_t maxLength) {
    if (auto* tcp = dynamic_cast<TIdTCPStream*>(&stream))
        return tcp->Connection().ReceiveLine(maxLength);

    std::string line;
    char c = 0;
    while (stream.Read(&c, 1) == 1) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line += c;
        // With maxLength 3, "abcd" and LF give "abc", then "d".
        if (maxLength > 0 && line.size() >= static_cast<size_t>(maxLength)) break;
    }
    return line;
}

void WriteStreamText(TStream& stream, std::string_view text) {
    stream.WriteString(text);
}

void WriteStreamLine(TStream& stream, std::string_view text) {
    // Text and line end go out in a single write.
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text);
    line.append("\r\n");
    stream.WriteString(line);
}

}  // namespace glp
