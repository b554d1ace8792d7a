// Base64 content decoding (RFC 2045 alphabet, "=" padding).
#pragma once

#include "decode/IdCoder3to4.h"

namespace glp {

// Plain 4-to-3 decoding with the base64 table. A line must come without its
// line end and without trailing blanks, or its length is not a multiple of 4.
class TIdDecoderMIME : public TIdDecoder4to3 {
public:
    TIdDecoderMIME() : TIdDecoder4to3(SharedDecodeTables().Base64, '=') {}
};

}  // namespace glp
