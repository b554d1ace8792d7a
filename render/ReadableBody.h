// The readable body of a message, as a mail program shows it: one text
// part chosen from the parts, in its declared charset converted to UTF-8,
// format=flowed joined, HTML rebuilt into a safe tree.
#pragma once

#include <string>
#include <vector>

#include "message/IdMessage.h"
#include "render/SafeHtml.h"

namespace glp {

// An HTML part larger than this is shown as its text with a notice: parsing
// and laying out more would take longer than showing the parts themselves.
inline constexpr size_t kMaxReadableHtmlBytes = 8 * 1024 * 1024;

struct ReadableBody {
    // The chosen part's index in PartList; -1 for the message's own body
    // (Body lines, a message without text parts).
    int PartIndex = -1;
    // True when the chosen part is HTML and Html holds its safe tree.
    bool IsHtml = false;
    SafeHtml Html;
    // The text: plain text, or for HTML shown as text the source.
    std::string Text;
    // Only with ReadableTextForm::LinesWhenSame: the chosen part's lines
    // when the text is exactly them joined by "\n" (Text is then empty);
    // they belong to the message.
    const TStringList* Lines = nullptr;
    // The charset used ("" when none was declared).
    std::string Charset;
    // Lines for the reader about how the body is shown (charset fall-back,
    // HTML too large to render), in English.
    std::vector<std::string> Notices;
};

// Joined: the text is always in Text. LinesWhenSame: plain text that
// reads as itself is left in the message's lines (see Lines), so that a
// large text is not held twice.
enum class ReadableTextForm { Joined, LinesWhenSame };

// Chooses and prepares the readable body of msg. The parts list is flat (a
// nested multipart is no part of its own), so the choice goes by type: the
// first HTML text part, else the first plain text part (preferPlain turns
// the order around); an HTML root of multipart/related is such an HTML
// part. A multipart/related message whose start parameter names a text
// part's Content-ID shows that part. Text parts are TIdText parts whose
// media type is text/plain, text/html or none. Without any, the message's
// Body lines with its own Content-Type. Never raises for bad input.
ReadableBody ChooseReadableBody(const TIdMessage& msg, bool preferPlain,
                                ReadableTextForm form = ReadableTextForm::Joined);

// The index of the attachment whose Content-ID is contentId (a "cid:" URL's
// rest, untrusted, compared without the angle brackets and ignoring case;
// %-escapes resolved); -1 when there is none.
int PartWithContentId(const TIdMessage& msg, std::string_view contentId);

// The readable body as plain UTF-8 text (HTML turned into text), lines
// separated by "\n".
std::string ReadableText(const ReadableBody& body);

}  // namespace glp
