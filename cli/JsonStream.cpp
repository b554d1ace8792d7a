#include "cli/JsonStream.h"

#include <string>

namespace glp {
namespace {

// Spaces per level, as in dump(2).
constexpr size_t kIndentWidth = 2;

}  // namespace

void JsonStream::Indent(size_t depth) {
    for (size_t i = 0; i < depth * kIndentWidth; ++i) out_.put(' ');
}

void JsonStream::Place() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    // The opening bracket waits for the first member: an empty object or
    // array is written "{}" or "[]" on one line.
    out_ << (level.empty ? "" : ",") << '\n';
    level.empty = false;
    Indent(levels_.size());
}

void JsonStream::Begin(char open, char close) {
    Place();
    out_.put(open);
    levels_.push_back({close});
}

void JsonStream::End() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.empty) {
        out_.put('\n');
        Indent(levels_.size());
    }
    out_.put(level.close);
}

void JsonStream::BeginObject() {
    Begin('{', '}');
}

void JsonStream::EndObject() {
    End();
}

void JsonStream::BeginArray() {
    Begin('[', ']');
}

void JsonStream::EndArray() {
    End();
}

void JsonStream::Key(std::string_view name) {
    Place();
    Quoted(name);
    out_ << ": ";
    afterKey_ = true;
}

void JsonStream::Value(const JsonDocument& value) {
    Place();
    // A nested value is indented by its place: dump's line breaks only
    // separate members (strings escape theirs).
    const std::string text = value.dump(kIndentWidth);
    const std::string indent(levels_.size() * kIndentWidth, ' ');
    for (const char c : text) {
        out_.put(c);
        if (c == '\n') out_ << indent;
    }
}

void JsonStream::String(std::string_view utf8) {
    Place();
    Quoted(utf8);
}

void JsonStream::JoinedLines(const std::vector<std::string>& lines) {
    Place();
    out_.put('"');
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out_ << "\\n";
        Escaped(lines[i]);
    }
    out_.put('"');
}

void JsonStream::Quoted(std::string_view utf8) {
    out_.put('"');
    Escaped(utf8);
    out_.put('"');
}

void JsonStream::Escaped(std::string_view utf8) {
    // Escaped a line at a time: escaping is per character, and a line
    // break is a whole character, so the pieces join as the whole would.
    size_t start = 0;
    for (;;) {
        const size_t end = utf8.find('\n', start);
        const std::string_view piece = utf8.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const std::string quoted = JsonDocument(piece).dump();
        out_.write(quoted.data() + 1, static_cast<std::streamsize>(quoted.size() - 2));
        if (end == std::string_view::npos) break;
        out_ << "\\n";
        start = end + 1;
    }
}

}  // namespace glp
