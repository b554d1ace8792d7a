// Writes a JSON document piece by piece, laid out exactly as
// JsonDocument::dump(2) lays it out, so that a large message is printed
// without a second copy of its text in a document or an output string.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/JsonOutput.h"

namespace glp {

// What is written collects in a buffer that goes to the stream in large
// pieces, and whole when the outermost value ends, so that the stream's
// per-call cost is not paid for every line and escape.
class JsonStream {
public:
    explicit JsonStream(std::ostream& out) : out_(out) {}
    // Writes what is still buffered (an unfinished document).
    ~JsonStream();
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;

    // An object or array value; every Begin is matched by its End.
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The next member's name inside an object; its value follows.
    void Key(std::string_view name);
    // A whole value (small documents: addresses, numbers, short texts).
    void Value(const JsonDocument& value);
    // A string value from valid UTF-8 (display text), escaped as dump
    // escapes it.
    void String(std::string_view utf8);
    // A string value from mail bytes in their display reading
    // (DisplayText), without a converted copy when they read as themselves.
    void DisplayString(std::string_view bytes);
    // One string value: the lines (valid UTF-8) joined by "\n".
    void JoinedLines(const std::vector<std::string>& lines);

private:
    // Buffered bytes that are handed to the stream at once: large enough
    // that the stream's cost per call vanishes, small against a message.
    static constexpr size_t kFlushBytes = 64 * 1024;

    struct Level {
        char close;
        bool empty = true;
    };
    // Before a value: the separator and indentation of its place.
    void Place();
    void Begin(char open, char close);
    void End();
    void Indent(size_t depth);
    void Quoted(std::string_view utf8);
    // utf8 escaped, without the quotes around it.
    void Escaped(std::string_view utf8);
    void Put(char c) {
        if (buffer_.size() >= kFlushBytes) Flush();
        buffer_.push_back(c);
    }
    void Put(std::string_view bytes);
    // Hands the buffered bytes to the stream.
    void Flush();

    std::ostream& out_;
    std::string buffer_;
    std::vector<Level> levels_;
    // A key was written and its value comes next.
    bool afterKey_ = false;
};

}  // namespace glp
