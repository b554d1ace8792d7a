// Quoted-printable content decoding.
#pragma once

#include <string>

#include "decode/IdCoder.h"

namespace glp {

// Decodes one piece of quoted-printable text (a part decoder passes a line
// with CR LF appended). Spaces and tabs before the final line end are
// dropped, the line end stays; "=" with two hex digits (either case)
// becomes that byte; "=" before CR/LF or at the end is a soft line break;
// any other "=" is kept as it stands with what follows (RFC 2045, 6.7 (2));
// "=20" before a line end keeps its space. Never raises.
class TIdDecoderQuotedPrintable : public TIdDecoder {
public:
    void DecodeText(std::string_view input, TStream& destination) override;

private:
    std::string work_;
    std::string out_;
};

}  // namespace glp
