#include "cli/JsonStream.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "base/DisplayBytes.h"

namespace glp {
namespace {

// Spaces per level, as in dump(2).
constexpr size_t kIndentWidth = 2;

// True when none of the eight bytes at p needs an escape (a control
// character, '"' or '\\'): text is mostly such runs, checked a word at a
// time.
bool IsPlainJsonWord(const char* p) noexcept {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    // Each test is nonzero exactly when some byte is below the bound.
    const auto hasByteBelow = [](uint64_t w, uint64_t bound) {
        return ((w - bound * kOnes) & ~w & kHighBits) != 0;
    };
    return !hasByteBelow(word, 0x20) && !hasByteBelow(word ^ ('"' * kOnes), 1) &&
           !hasByteBelow(word ^ ('\\' * kOnes), 1);
}

}  // namespace

JsonStream::~JsonStream() {
    // A document cut short by an error still shows how far it got.
    try {
        Flush();
    } catch (...) {
    }
}

void JsonStream::Put(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kFlushBytes) {
        Flush();
        // A piece larger than the buffer goes straight to the stream.
        if (bytes.size() > kFlushBytes) {
            out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            return;
        }
    }
    buffer_.append(bytes);
}

void JsonStream::Flush() {
    if (buffer_.empty()) return;
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
}

void JsonStream::Indent(size_t depth) {
    buffer_.append(depth * kIndentWidth, ' ');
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
    Put(level.empty ? std::string_view("\n") : std::string_view(",\n"));
    level.empty = false;
    Indent(levels_.size());
}

void JsonStream::Begin(char open, char close) {
    Place();
    Put(open);
    levels_.push_back({close});
}

void JsonStream::End() {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.empty) {
        Put('\n');
        Indent(levels_.size());
    }
    Put(level.close);
    // The document is whole: what the caller writes next follows it.
    if (levels_.empty()) Flush();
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
    Put(": ");
    afterKey_ = true;
}

void JsonStream::Value(const JsonDocument& value) {
    Place();
    // A nested value is indented by its place: dump's line breaks only
    // separate members (strings escape theirs).
    const std::string text = value.dump(kIndentWidth);
    for (const char c : text) {
        Put(c);
        if (c == '\n') Indent(levels_.size());
    }
}

void JsonStream::String(std::string_view utf8) {
    Place();
    Quoted(utf8);
}

void JsonStream::DisplayString(std::string_view bytes) {
    if (IsDisplayedAsItself(bytes)) {
        String(bytes);
    } else {
        String(DisplayUtf8(bytes));
    }
}

void JsonStream::JoinedLines(const std::vector<std::string>& lines) {
    Place();
    Put('"');
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) Put("\\n");
        Escaped(lines[i]);
    }
    Put('"');
}

void JsonStream::Quoted(std::string_view utf8) {
    Put('"');
    Escaped(utf8);
    Put('"');
}

void JsonStream::Escaped(std::string_view utf8) {
    // The escapes dump writes: the short forms, other control characters
    // as \u00xx; everything else (UTF-8 included) as it is, in runs.
    static constexpr char kHex[] = "0123456789abcdef";
    size_t run = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        while (utf8.size() - i >= sizeof(uint64_t) && IsPlainJsonWord(utf8.data() + i))
            i += sizeof(uint64_t);
        if (i == utf8.size()) break;
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        Put(utf8.substr(run, i - run));
        run = i + 1;
        switch (byte) {
            case '"':
                Put("\\\"");
                break;
            case '\\':
                Put("\\\\");
                break;
            case '\b':
                Put("\\b");
                break;
            case '\f':
                Put("\\f");
                break;
            case '\n':
                Put("\\n");
                break;
            case '\r':
                Put("\\r");
                break;
            case '\t':
                Put("\\t");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
                Put(std::string_view(escape, sizeof escape));
            }
        }
    }
    Put(utf8.substr(run));
}

}  // namespace glp
