#include "render/ReadableBody.h"

#include <algorithm>

#include "base/DisplayBytes.h"
#include "base/SysUtils.h"
#include "render/CharsetText.h"
#include "render/ContentTypeText.h"
#include "render/FlowedText.h"

namespace glp {

namespace {

std::string JoinLines(const TStringList& lines) {
    size_t size = lines.size();
    for (const std::string& line : lines) size += line.size();
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// Charsets whose line ends are not single bytes: their lines are cut at
// bytes that belong to other characters and must be put together exactly.
bool IsWideCharset(std::string_view charset) {
    const std::string name = UpperCase(Trim(charset));
    for (const char* wide : {"UTF-16", "UTF16", "UTF-32", "UTF32", "UCS-2", "UCS2", "UCS-4", "UCS4",
                             "UNICODEFEFF", "UNICODEFFFE"})
        if (name.starts_with(wide)) return true;
    return false;
}

// The bytes the lines were cut from, the last line's end left out.
std::string ExactText(const TStringList& lines, const std::vector<TLineEnd>& ends) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 == lines.size()) break;
        if (ends[i] == TLineEnd::Cr || ends[i] == TLineEnd::CrLf) text += '\r';
        if (ends[i] == TLineEnd::Lf || ends[i] == TLineEnd::CrLf) text += '\n';
    }
    return text;
}

// Line ends as "\n", and a final one left out, as the lines of other
// charsets are joined.
std::string WithLfLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

bool LinesReadAsThemselves(const TStringList& lines, std::string_view charset) {
    // The charset is looked at once, not for every line.
    return IsUsualReading(charset) &&
           std::all_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return IsDisplayedAsItself(line); });
}

void Prepare(ReadableBody& body, const std::string& contentType, const TStringList& lines,
             const std::vector<TLineEnd>& ends, ReadableTextForm form) {
    const std::string type = MediaTypeOf(contentType);
    body.IsHtml = type == "text/html";
    body.Charset = ContentTypeParameter(contentType, "charset").value_or("");
    const bool flowed =
        SameText(Trim(ContentTypeParameter(contentType, "format").value_or("")), "flowed");
    // A line break never splits a UTF-8 sequence: lines that read as
    // themselves join into a text that does.
    if (form == ReadableTextForm::LinesWhenSame && !body.IsHtml && !flowed &&
        LinesReadAsThemselves(lines, body.Charset)) {
        body.Lines = &lines;
        return;
    }
    const bool exact = IsWideCharset(body.Charset) && ends.size() == lines.size();
    std::string raw = exact ? ExactText(lines, ends) : JoinLines(lines);
    if (body.IsHtml && body.Charset.empty()) body.Charset = MetaCharsetOf(raw);
    ConvertedText converted = ConvertToUtf8(std::move(raw), body.Charset);
    if (exact) converted.Utf8 = WithLfLineEnds(converted.Utf8);
    if (converted.FellBack) {
        body.Notices.push_back(
            "The charset \"" +
            DisplayUtf8(std::string_view(body.Charset).substr(0, kMaxCharsetNameLength)) +
            "\" could not be read: the text is shown as UTF-8 or Windows-1252.");
    }
    if (converted.EightBitInAscii) {
        body.Notices.push_back(
            "The text is declared US-ASCII but holds 8-bit bytes: those that are not UTF-8 are "
            "shown as Windows-1252.");
    }
    if (body.IsHtml) {
        if (converted.Utf8.size() > kMaxReadableHtmlBytes) {
            body.IsHtml = false;
            body.Notices.push_back("The HTML part is larger than 8 MiB and is shown as text.");
        } else {
            body.Html = BuildSafeTree(converted.Utf8);
            if (body.Html.Refused)
                body.Notices.push_back("The HTML part is nested too deeply and is shown as text.");
        }
        body.Text = std::move(converted.Utf8);
        return;
    }
    if (!flowed) {
        body.Text = std::move(converted.Utf8);
        return;
    }
    const bool delSp =
        SameText(Trim(ContentTypeParameter(contentType, "delsp").value_or("")), "yes");
    std::vector<std::string> split;
    size_t start = 0;
    for (;;) {
        const size_t end = converted.Utf8.find('\n', start);
        split.push_back(converted.Utf8.substr(
            start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (const std::string& line : JoinFlowed(split, delSp)) {
        if (!body.Text.empty()) body.Text += '\n';
        body.Text += line;
    }
}

bool IsTextType(const std::string& type) {
    return type.empty() || type == "text/plain" || type == "text/html";
}

// A Content-ID without blanks and angle brackets around it.
std::string BareContentId(std::string_view id) {
    std::string bare = Trim(std::string(id));
    if (bare.size() >= 2 && bare.front() == '<' && bare.back() == '>')
        bare = Trim(bare.substr(1, bare.size() - 2));
    return bare;
}

// The text part a multipart/related message names as its root by its
// start parameter; -1 when it names none or no text part has that
// Content-ID. Only the message's own type is known: a nested
// multipart/related keeps no header of its own.
int RelatedStartPart(const TIdMessage& msg) {
    if (MediaTypeOf(msg.ContentType) != "multipart/related") return -1;
    const std::string start =
        BareContentId(ContentTypeParameter(msg.ContentType, "start").value_or(""));
    if (start.empty()) return -1;
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const auto* text = dynamic_cast<const TIdText*>(&msg.PartList[i]);
        if (text == nullptr || !IsTextType(MediaTypeOf(text->ContentType()))) continue;
        if (SameText(BareContentId(text->HeaderLines.ValueOf("Content-ID")), start)) return i;
    }
    return -1;
}

}  // namespace

ReadableBody ChooseReadableBody(const TIdMessage& msg, bool preferPlain, ReadableTextForm form) {
    const std::string first = preferPlain ? "text/plain" : "text/html";
    int chosen = -1;
    int fallback = -1;
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const auto* text = dynamic_cast<const TIdText*>(&msg.PartList[i]);
        if (text == nullptr) continue;
        std::string type = MediaTypeOf(text->ContentType());
        if (type.empty() && !MediaTypeOf(msg.ContentType).starts_with("multipart/"))
            type = MediaTypeOf(msg.ContentType);
        if (type.empty()) type = "text/plain";
        if (!IsTextType(type)) continue;
        if (type == first) {
            chosen = i;
            break;
        }
        if (fallback < 0) fallback = i;
    }
    if (chosen < 0) chosen = fallback;
    if (const int root = RelatedStartPart(msg); root >= 0) chosen = root;

    ReadableBody body;
    body.PartIndex = chosen;
    if (chosen >= 0) {
        const auto& text = dynamic_cast<const TIdText&>(msg.PartList[chosen]);
        // The body of a single-part message in base64 or quoted-printable
        // becomes a part without headers of its own: the message's apply.
        const bool ownType =
            !text.ContentType().empty() || MediaTypeOf(msg.ContentType).starts_with("multipart/");
        Prepare(body, ownType ? text.ContentType() : msg.ContentType, text.TextLines, text.LineEnds,
                form);
    } else {
        const std::string type = MediaTypeOf(msg.ContentType);
        // A multipart without text parts has nothing readable in its Body
        // (a preamble at most).
        static const TStringList kNoLines;
        Prepare(body, IsTextType(type) ? msg.ContentType : "text/plain",
                type.starts_with("multipart/") ? kNoLines : msg.Body, {}, form);
    }
    return body;
}

int PartWithContentId(const TIdMessage& msg, std::string_view contentId) {
    std::string wanted;
    for (size_t i = 0; i < contentId.size(); ++i) {
        const int high = i + 2 < contentId.size() ? HexDigitValue(contentId[i + 1]) : -1;
        const int low = i + 2 < contentId.size() ? HexDigitValue(contentId[i + 2]) : -1;
        if (contentId[i] == '%' && high >= 0 && low >= 0) {
            wanted += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            wanted += contentId[i];
        }
    }
    wanted = Trim(wanted);
    if (wanted.empty()) return -1;
    for (int i = 0; i < msg.PartList.Count(); ++i) {
        const auto* attachment = dynamic_cast<const TIdAttachment*>(&msg.PartList[i]);
        if (attachment == nullptr) continue;
        std::string id = Trim(attachment->HeaderLines.ValueOf("Content-ID"));
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
            id = id.substr(1, id.size() - 2);
        if (!id.empty() && SameText(id, wanted)) return i;
    }
    return -1;
}

std::string ReadableText(const ReadableBody& body) {
    if (body.IsHtml) return SafeHtmlPlainText(body.Html);
    return body.Lines != nullptr ? JoinLines(*body.Lines) : body.Text;
}

}  // namespace glp
