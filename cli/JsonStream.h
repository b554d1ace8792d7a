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

class JsonStream {
public:
    explicit JsonStream(std::ostream& out) : out_(out) {}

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
    // One string value: the lines (valid UTF-8) joined by "\n".
    void JoinedLines(const std::vector<std::string>& lines);

private:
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

    std::ostream& out_;
    std::vector<Level> levels_;
    // A key was written and its value comes next.
    bool afterKey_ = false;
};

}  // namespace glp
