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
    // The escapes dump writes: the short forms, other control characters
    // as \u00xx; everything else (UTF-8 included) as it is, in runs.
    static constexpr char kHex[] = "0123456789abcdef";
    size_t run = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out_.write(utf8.data() + run, static_cast<std::streamsize>(i - run));
        run = i + 1;
        switch (byte) {
            case '"':
                out_ << "\\\"";
                break;
            case '\\':
                out_ << "\\\\";
                break;
            case '\b':
                out_ << "\\b";
                break;
            case '\f':
                out_ << "\\f";
                break;
            case '\n':
                out_ << "\\n";
                break;
            case '\r':
                out_ << "\\r";
                break;
            case '\t':
                out_ << "\\t";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
                out_.write(escape, sizeof escape);
            }
        }
    }
    out_.write(utf8.data() + run, static_cast<std::streamsize>(utf8.size() - run));
}

}  // namespace glp
