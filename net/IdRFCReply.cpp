#include "net/IdRFCReply.h"

#include "base/SysUtils.h"

namespace glp {

namespace {
// A reply line is "<code><separator><text>": the code takes up to 3
// characters, the separator the 4th, the text starts at the 5th.
constexpr size_t kCodeFieldLength = 4;
}  // namespace

void TIdRFCReply::SetNumericCode(int32_t code) {
    numericCode_ = code;
    if (code > 0) textCode_ = IntToStr(code);
}

void TIdRFCReply::SetTextCode(const std::string& code) {
    textCode_ = code;
    if (!code.empty()) numericCode_ = StrToIntDef(code, 0);
}

std::string TIdRFCReply::TextWithLineEnds() const {
    std::string text;
    for (const std::string& line : Text) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TIdRFCReply::ClearReply() {
    numericCode_ = 0;
    textCode_.clear();
    Text.clear();
}

void TIdRFCReply::FillFromLines(const TStringList& lines) {
    ClearReply();
    if (lines.empty()) return;
    std::string code = Trim(std::string_view(lines.front()).substr(0, kCodeFieldLength));
    if (code.size() == kCodeFieldLength && code[3] == '-') code.resize(3);
    SetTextCode(code);
    for (const std::string& line : lines)
        Text.push_back(line.size() > kCodeFieldLength ? line.substr(kCodeFieldLength) : "");
}

}  // namespace glp
