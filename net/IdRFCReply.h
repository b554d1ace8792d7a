// One reply of a text protocol: its code and its text lines.
#pragma once

#include <cstdint>
#include <string>

#include "base/Classes.h"

namespace glp {

class TIdRFCReply {
public:
    int32_t NumericCode() const noexcept { return numericCode_; }
    // A value > 0 also sets TextCode to its decimal form.
    void SetNumericCode(int32_t code);
    const std::string& TextCode() const noexcept { return textCode_; }
    // A non-empty text also sets NumericCode to its integer value, or 0 when
    // it is not an integer.
    void SetTextCode(const std::string& code);

    // The text of each reply line from its 5th character on (untrusted).
    TStringList Text;

    // The Text lines joined into one text, every line followed by CR LF:
    // the message of errors that carry the reply.
    std::string TextWithLineEnds() const;

    // NumericCode 0, TextCode and Text empty.
    void ClearReply();
    // Parses reply lines: the code is the first 4 characters of the first
    // line, trimmed, cut to 3 when its 4th is "-"; Text gets every line from
    // its 5th character on. No lines: a cleared reply.
    void FillFromLines(const TStringList& lines);

private:
    int32_t numericCode_ = 0;
    std::string textCode_;
};

}  // namespace glp
