/*
 * Shows the body that ChooseReadableBody picks for a message, as terminal lines or as a JSON
 * object. Both functions start with that choice and then only write it out.
 */
#include "cli/ReadableOutput.h"

#include "cli/DisplayText.h"
#include "cli/JsonStream.h"
#include "cli/TextOutput.h"
#include "render/ReadableBody.h"

namespace glp {

void PrintReadable(std::ostream& out, std::ostream& notes, const TIdMessage& msg,
                   bool preferPlain) {
    const ReadableBody body = ChooseReadableBody(msg, preferPlain);
    // Notices go to their own stream, so out carries nothing but the body text.
    for (const std::string& notice : body.Notices) notes << TerminalLines(notice) << '\n';
    out << TerminalLines(ReadableText(body)) << '\n';
}

void WriteReadableJson(JsonStream& json, const TIdMessage& msg, bool preferPlain) {
    // LinesWhenSame lets body.Lines point at lines kept elsewhere instead of filling Text, hence
    // the three cases below.
    const ReadableBody body = ChooseReadableBody(msg, preferPlain, ReadableTextForm::LinesWhenSame);
    json.BeginObject();
    json.Key("part");
    // Index 0 is a real part, so only a negative one becomes null.
    json.Value(body.PartIndex < 0 ? JsonDocument(nullptr) : JsonDocument(body.PartIndex));
    json.Key("html");
    json.Value(body.IsHtml);
    json.Key("charset");
    json.String(DisplayText(body.Charset));
    json.Key("text");
    // Plain text is written from the message's lines or the body itself,
    // not from a copy.
    if (body.IsHtml) {
        json.String(ReadableText(body));
    } else if (body.Lines != nullptr) {
        json.JoinedLines(*body.Lines);
    } else {
        json.String(body.Text);
    }
    json.Key("notices");
    json.BeginArray();
    for (const std::string& notice : body.Notices) json.String(DisplayText(notice));
    json.EndArray();
    json.EndObject();
}

}  // namespace glp
