#include "message/IdHeaderList.h"

#include "base/SysUtils.h"

namespace glp {

namespace {

// Folds inserted by StoreValue: CR LF and the space that starts the
// continuation line; split off again right after wrapping.
constexpr std::string_view kFoldText = "\r\n ";
constexpr std::string_view kLineEnd = "\r\n";
// Where a stored header line may be folded.
constexpr std::string_view kFoldChars = "\t ,";

bool IsContinuationLine(const std::string& line) noexcept {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool Contains(std::string_view set, char c) noexcept {
    return set.find(c) != std::string_view::npos;
}

// text[from .. to], 1-based and inclusive; "" when to < from.
std::string_view Slice(std::string_view text, size_t from, size_t to) {
    if (to < from || from > text.size()) return {};
    return text.substr(from - 1, to - from + 1);
}

}  // namespace

std::string WrapAtBreaks(std::string_view text, std::string_view breakText,
                         std::string_view breakChars, int maxColumn) {
    const size_t len = text.size();
    auto at = [&](size_t pos) { return text[pos - 1]; };
    size_t col = 1, pos = 1, linePos = 1, breakPos = 0;
    bool inQuote = false, existingBreak = false;
    std::string result;

    while (pos <= len) {
        const char c = at(pos);
        if (!breakText.empty() && c == breakText[0]) {
            if (!inQuote) {
                existingBreak = text.substr(pos - 1, breakText.size()) == breakText;
                if (existingBreak) {
                    pos += breakText.size() - 1;
                    breakPos = pos;
                }
            }
        } else if (Contains(breakChars, c)) {
            if (!inQuote) breakPos = pos;
        } else if (c == '"') {
            inQuote = !inQuote;
        }
        ++pos;
        ++col;
        if (!inQuote &&
            (existingBreak || (col > static_cast<size_t>(maxColumn) && breakPos > linePos))) {
            col = pos - breakPos;
            result += Slice(text, linePos, breakPos);
            // Skipping the run of break characters only keeps the scan from
            // breaking on them again; they still start the next piece.
            if (c != '"') {
                while (pos <= len &&
                       (Contains(breakChars, at(pos)) || at(pos) == '\r' || at(pos) == '\n'))
                    ++pos;
            }
            if (!existingBreak && pos < len) result += breakText;
            linePos = breakPos + 1;
            existingBreak = false;
        }
    }
    result += Slice(text, linePos, len);
    return result;
}

std::string TIdHeaderList::NameAt(int index) const {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    const std::string& line = (*this)[static_cast<size_t>(index)];
    const size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

int TIdHeaderList::FindHeader(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(NameAt(i), name)) return i;
    return -1;
}

std::string TIdHeaderList::ValueAt(int index) const {
    if (index < 0 || index >= Count()) return {};
    const std::string& line = (*this)[static_cast<size_t>(index)];
    const size_t valueStart = NameAt(index).size() + 1;
    std::string result = valueStart < line.size() ? line.substr(valueStart) : std::string();
    // Each fold joins as trim(result) + " " + trim(line). Only the right end
    // of result is trimmed in the loop, so a header folded over many lines
    // is not copied once per line; the left end is trimmed once at the end,
    // which gives the same text.
    for (size_t next = static_cast<size_t>(index) + 1;
         next < size() && IsContinuationLine((*this)[next]); ++next) {
        while (!result.empty() && IsTrimByte(result.back())) result.pop_back();
        result += ' ';
        result += Trim((*this)[next]);
    }
    return Trim(result);
}

std::string TIdHeaderList::ValueOf(std::string_view name) const {
    return ValueAt(FindHeader(name));
}

void TIdHeaderList::StoreValue(std::string_view name, std::string_view value) {
    int i = FindHeader(name);
    if (!value.empty()) {
        if (i == -1) {
            push_back({});
            i = Count() - 1;
        }
        DropContinuationLines(i);
        std::string line(name);
        line += HeaderSeparator;
        line += value;
        ReplaceWithWrapped(i, line);
    } else if (i >= 0) {
        DropContinuationLines(i);
        erase(begin() + i);
    }
}

void TIdHeaderList::DropContinuationLines(int index) {
    if (index < 0) return;
    const auto next = static_cast<size_t>(index) + 1;
    while (next < size() && IsContinuationLine((*this)[next])) erase(begin() + next);
}

void TIdHeaderList::ReplaceWithWrapped(int index, std::string_view line) {
    if (index < 0 || index >= Count()) throw EStringListError::ForIndex(index);
    TStringList wrapped = WrapHeaderLine(line);
    const auto at = begin() + index;
    *at = std::move(wrapped.back());
    wrapped.pop_back();
    insert(at, wrapped.begin(), wrapped.end());
}

TStringList TIdHeaderList::WrapHeaderLine(std::string_view line) {
    const std::string wrapped = WrapAtBreaks(line, kFoldText, kFoldChars, WrapColumn);
    TStringList lines;
    std::string_view rest = wrapped;
    for (;;) {
        const size_t end = rest.find(kLineEnd);
        lines.push_back(TrimRight(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + kLineEnd.size());
    }
    return lines;
}

}  // namespace glp
