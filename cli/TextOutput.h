// The human-readable output of glp: the headline table and the message view.
// Everything from the server passes through TerminalText.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/MailboxCommands.h"
#include "message/IdMessage.h"
#include "pop3/MailCheck.h"

namespace glp {

// Columns "#", "Subject", "From", "Date", "Size", each as wide as its
// widest entry (Subject and From capped, longer texts cut with "…").
// A failed row shows its error in place of the subject. With junkMarks
// (message number -> mark) a column "Junk", with senderMarks a column
// "Sender" shows each row's mark.
void PrintHeadlineTable(std::ostream& out, const std::vector<HeadlineRow>& rows,
                        const std::map<int32_t, std::string>* senderMarks = nullptr,
                        const std::map<int32_t, std::string>* junkMarks = nullptr);

// The eight header fields the viewer shows (From, Recipients, CC, Subject,
// Date, Receipt, Organization, Priority 1..5), the body lines, every text
// part under "-----------(Message Part i)-----------" and a table of the
// attachments with their part index.
void PrintMessage(std::ostream& out, const TIdMessage& msg);

// One line for a new message: number, date, sender and subject, separated
// by two blanks ("error: ..." in place of the header fields when it failed).
std::string NewMessageLine(const NewMessage& row);

// "N messages, SIZE bytes" ("1 message"; the size left out when unknown).
std::string StatusLine(int32_t count, int64_t size);

// text as terminal-safe lines: CR LF and CR become LF, trailing line breaks
// are dropped.
std::string TerminalLines(std::string_view text);

// TerminalLines with the lines joined by blanks, for output with one line
// per mailbox.
std::string TerminalLine(std::string_view text);

}  // namespace glp
