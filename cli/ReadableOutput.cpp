#include "cli/ReadableOutput.h"

#include "cli/DisplayText.h"
#include "cli/TextOutput.h"
#include "render/ReadableBody.h"

namespace glp {

void PrintReadable(std::ostream& out, std::ostream& notes, const TIdMessage& msg) {
    const ReadableBody body = ChooseReadableBody(msg, false);
    for (const std::string& notice : body.Notices) notes << TerminalLines(notice) << '\n';
    out << TerminalLines(ReadableText(body)) << '\n';
}

JsonDocument ReadableJson(const TIdMessage& msg) {
    const ReadableBody body = ChooseReadableBody(msg, false);
    JsonDocument json;
    json["part"] = body.PartIndex < 0 ? JsonDocument(nullptr) : JsonDocument(body.PartIndex);
    json["html"] = body.IsHtml;
    json["charset"] = DisplayText(body.Charset);
    json["text"] = ReadableText(body);
    JsonDocument notices = JsonDocument::array();
    for (const std::string& notice : body.Notices) notices.push_back(DisplayText(notice));
    json["notices"] = std::move(notices);
    return json;
}

}  // namespace glp
