/*
 * Lays out messages for a terminal: tables, titled fields, body lines and one-line summaries.
 * Header texts pass through Cell, which makes each a single safe line, while bodies go through
 * TerminalText line by line. PrintTable measures every cell before it prints the first row, so its
 * callers build the whole table up front. Widths are counted in terminal columns by DisplayWidth,
 * not in bytes.
 */
#include "cli/TextOutput.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "cli/DateText.h"
#include "cli/DisplayText.h"

namespace glp {
namespace {

// Widest Subject and From column, in terminal columns, so that one long header
// does not push every row off the screen.
constexpr size_t kMaxSubjectWidth = 50;
constexpr size_t kMaxFromWidth = 40;
// Takes one column, the one Cell keeps free for it.
constexpr std::string_view kEllipsis = "…";
// Space between two columns of a table.
constexpr std::string_view kColumnGap = "  ";

// One table cell's text: terminal-safe, on one line (tabs and line breaks
// become blanks), cut to maxWidth columns.
std::string Cell(std::string_view bytes, size_t maxWidth = SIZE_MAX) {
    std::string oneLine(bytes);
    // Has to happen before TerminalText, which would otherwise meet the tabs and line breaks
    // themselves.
    std::replace_if(
        oneLine.begin(), oneLine.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; },
        ' ');
    std::string text = TerminalText(oneLine);
    // Measured on the text as printed, not on the raw bytes. With maxWidth 50, a text of 60
    // columns is cut to at most 49 plus the ellipsis; one of exactly 50 stays whole.
    if (DisplayWidth(text) > maxWidth) {
        text = TruncateToWidth(text, maxWidth - 1) + std::string(kEllipsis);
    }
    return text;
}

// Text as wide as width or wider comes back unchanged. The test also keeps the unsigned width -
// length from wrapping round to a huge count.
std::string Padded(const std::string& text, size_t width) {
    const size_t length = DisplayWidth(text);
    return length >= width ? text : text + std::string(width - length, ' ');
}

std::string RightAligned(const std::string& text, size_t width) {
    const size_t length = DisplayWidth(text);
    return length >= width ? text : std::string(width - length, ' ') + text;
}

// Columns that stay empty in every row, title included, are left out.
using TableRow = std::array<std::string, 7>;

// Leaves the last two cells empty for the marks that PrintHeadlineTable fills in. A failed row
// shows its error in the Subject column and nothing behind it.
TableRow HeadlineCells(const HeadlineRow& row) {
    if (row.Failed) {
        return {IntToStr(row.Number),
                Cell("error: " + Trim(row.Error), kMaxSubjectWidth),
                "",
                "",
                "",
                "",
                ""};
    }
    // A Date of 0 stands for no date and gives a blank cell.
    return {IntToStr(row.Number),
            Cell(row.Subject, kMaxSubjectWidth),
            Cell(row.From, kMaxFromWidth),
            row.Date == 0 ? "" : DateText(row.Date),
            IntToStr(row.Size),
            "",
            ""};
}

// The first pass finds each column's widest cell, the second pads every row to it: cells of 7 and
// 12 columns both take 12. Blanks at the end of a row are dropped.
void PrintTable(std::ostream& out, const std::vector<TableRow>& table,
                const std::array<bool, 7>& rightAligned) {
    std::array<size_t, 7> widths{};
    for (const auto& row : table) {
        for (size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    }
    for (const auto& row : table) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            // Skipped before the gap is added, so a column left out leaves no extra space.
            if (widths[c] == 0) continue;
            if (!line.empty()) line += kColumnGap;
            line += rightAligned[c] ? RightAligned(row[c], widths[c]) : Padded(row[c], widths[c]);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out << line << '\n';
    }
}

// Values start after 14 columns: "From:" takes 5 and gets 9 blanks. An empty value prints the
// title alone.
void PrintField(std::ostream& out, std::string_view title, std::string_view bytes) {
    constexpr size_t kTitleWidth = 14;
    std::string line = Padded(std::string(title) + ":", kTitleWidth) + Cell(bytes);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
}

void PrintLines(std::ostream& out, const TStringList& lines) {
    for (const auto& line : lines) out << TerminalText(line) << '\n';
}

void PrintAttachments(std::ostream& out, const TIdMessage& msg) {
    std::vector<std::array<std::string, 4>> attachments;
    // The number shown is the position in PartList, not a count of attachments: after text parts 0
    // and 1, the first attachment is 2.
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        if (const auto* a = dynamic_cast<const TIdAttachment*>(&msg.PartList[i])) {
            std::error_code error;
            // With the error argument, a file that cannot be measured shows "?" instead of
            // throwing in the middle of the output.
            const auto size = std::filesystem::file_size(a->StoragePath, error);
            attachments.push_back({IntToStr(i), Cell(a->SuggestedFileName), Cell(a->ContentType()),
                                   error ? "?" : IntToStr(static_cast<int64_t>(size))});
        }
    }
    if (attachments.empty()) return;
    // The three empty columns only fill up TableRow's seven; PrintTable drops them.
    std::vector<TableRow> table{{"#", "Filename", "Type", "Size", "", "", ""}};
    for (const auto& a : attachments) table.push_back({a[0], a[1], a[2], a[3], "", "", ""});
    out << "\nAttachments:\n";
    PrintTable(out, table, {true, false, false, true, false, false, false});
}

}  // namespace

// The subject comes last and is not cut, since nothing has to line up behind it.
std::string NewMessageLine(const NewMessage& row) {
    std::string line = IntToStr(row.Number) + std::string(kColumnGap);
    if (row.Failed) return line + Cell("error: " + Trim(row.Error));
    if (row.Date != 0) line += DateTimeText(row.Date, ' ') + std::string(kColumnGap);
    return line + Cell(row.From, kMaxFromWidth) + std::string(kColumnGap) + Cell(row.Subject);
}

// A negative size is left off: 1 and 2048 give "1 message, 2048 bytes", 3 and -1 give "3
// messages".
std::string StatusLine(int32_t count, int64_t size) {
    std::string line = IntToStr(count) + (count == 1 ? " message" : " messages");
    if (size >= 0) line += ", " + IntToStr(size) + " bytes";
    return line;
}

// Turns CRLF and lone CR into LF, drops line breaks at the end, then makes each line safe by
// itself, so TerminalText never meets the breaks that are to stay. The result has no final line
// break; callers add it.
std::string TerminalLines(std::string_view text) {
    std::string lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            // Skips the LF of a CRLF pair, which would otherwise count as a second line break.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines += '\n';
        } else {
            lines += text[i];
        }
    }
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    std::string safe;
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        safe += TerminalText(std::string_view(lines).substr(start, end - start)) + '\n';
    }
    return safe + TerminalText(std::string_view(lines).substr(start));
}

// A null map leaves out its column, title included; a map without an entry for a message leaves
// just that cell blank.
void PrintHeadlineTable(std::ostream& out, const std::vector<HeadlineRow>& rows,
                        const std::map<int32_t, std::string>* senderMarks,
                        const std::map<int32_t, std::string>* junkMarks) {
    std::vector<TableRow> table{{"#", "Subject", "From", "Date", "Size", "", ""}};
    if (junkMarks != nullptr) table.front()[5] = "Junk";
    if (senderMarks != nullptr) table.front()[6] = "Sender";
    const auto markOf = [](const std::map<int32_t, std::string>* marks, int32_t number) {
        if (marks == nullptr) return std::string();
        const auto mark = marks->find(number);
        return mark == marks->end() ? std::string() : mark->second;
    };
    for (const auto& row : rows) {
        table.push_back(HeadlineCells(row));
        // Cells 5 and 6 have to match the places of the titles set above.
        table.back()[5] = markOf(junkMarks, row.Number);
        table.back()[6] = markOf(senderMarks, row.Number);
    }
    PrintTable(out, table, {true, false, false, false, true, false, false});
}

void PrintMessage(std::ostream& out, const TIdMessage& msg) {
    PrintField(out, "From", msg.From.SenderText());
    PrintField(out, "Recipients", msg.Recipients.JoinedText());
    PrintField(out, "CC", msg.CCList.JoinedText());
    PrintField(out, "Subject", msg.Subject);
    PrintField(out, "Date", msg.Date == 0 ? "" : DateTimeText(msg.Date, ' '));
    PrintField(out, "Receipt", msg.ReceiptRecipient.Text());
    PrintField(out, "Organization", msg.Organization);
    // Shown one higher than the enumerator's value, so 0 prints as 1.
    PrintField(out, "Priority", IntToStr(static_cast<int>(msg.Priority) + 1));
    out << '\n';
    PrintLines(out, msg.Body);
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        if (const auto* text = dynamic_cast<const TIdText*>(&msg.PartList[i])) {
            out << "-----------(Message Part " << i << ")-----------\n";
            PrintLines(out, text->TextLines);
        }
    }
    PrintAttachments(out, msg);
    for (const std::string& fault : msg.HeaderFaults)
        out << "Unreadable header field " << TerminalText(fault) << '\n';
    // A pass of its own over all parts, attachments included, so damage is reported after
    // everything that could be shown.
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const std::string& error = msg.PartList[i].DecodeError;
        if (!error.empty()) out << "Part " << i << " is damaged: " << TerminalText(error) << '\n';
    }
}

// TerminalLines has already made each line break an LF, so replacing that one character is enough:
// "a", CRLF, "b" becomes "a b".
std::string TerminalLine(std::string_view text) {
    std::string line = TerminalLines(text);
    std::ranges::replace(line, '\n', ' ');
    return line;
}

}  // namespace glp
