// XXE content decoding: the UUE line rule with the XXE table.
#pragma once

#include "decode/IdCoderUUE.h"

namespace glp {

class TIdDecoderXXE : public TIdDecoderUUEBase {
public:
    TIdDecoderXXE() : TIdDecoderUUEBase(SharedDecodeTables().XXE, '+') {}
};

}  // namespace glp
