// A block of Internet message header lines ("Name: value"), one entry per
// physical line, with lookup by name and storing with line wrapping.
#pragma once

#include <string>
#include <string_view>

#include "base/Classes.h"

namespace glp {

// Wraps text for output: inserts breakText after a break character once a
// line would pass maxColumn. Text between double quotes is never broken; a
// break character stays at the end of its piece; an existing breakText in
// the input counts as a break. Positions and columns are 1-based.
std::string WrapAtBreaks(std::string_view text, std::string_view breakText,
                         std::string_view breakChars, int maxColumn);

// A string list of header lines. An entry that begins with a space or a tab
// is a continuation line of the header above it. The plain list operations
// (push_back, insert, erase, clear, size, assignment) stay available: the
// receiver appends every header line exactly as it arrived.
class TIdHeaderList : public TStringList {
public:
    using TStringList::TStringList;
    TIdHeaderList() = default;
    explicit TIdHeaderList(const TStringList& lines) : TStringList(lines) {}

    // Placed between name and value when a header is stored.
    static constexpr std::string_view HeaderSeparator = ": ";
    // Column limit for stored header lines; longer lines are folded.
    static constexpr int WrapColumn = 78;

    int Count() const noexcept { return static_cast<int>(size()); }

    // The text before the first colon of line index, untrimmed ("" when the
    // line has no colon). Raises EStringListError for an index outside the list.
    std::string NameAt(int index) const;
    // Index of the first line whose name equals name (ASCII case-insensitive);
    // -1 when there is none.
    int FindHeader(std::string_view name) const;
    // Value of line index with its continuation lines joined: every run of
    // whitespace at a fold becomes one space, the result is trimmed. "" for an
    // index outside the list.
    std::string ValueAt(int index) const;
    // ValueAt(FindHeader(name)): "" when no line has that name.
    std::string ValueOf(std::string_view name) const;
    // Sets the first header called name to value (appending it when absent),
    // replacing its continuation lines with the wrapped form of the new line.
    // An empty value removes that header with its continuation lines.
    void StoreValue(std::string_view name, std::string_view value);
    // Deletes the continuation lines directly after line index.
    void DropContinuationLines(int index);
    // Puts the wrapped form of line in place of entry index (the entry
    // becomes one or more lines).
    void ReplaceWithWrapped(int index, std::string_view line);
    // Wraps one "Name: value" line at WrapColumn: the first returned line is
    // the start, every further one begins with a space. Never empty.
    static TStringList WrapHeaderLine(std::string_view line);
};

}  // namespace glp
