// UUE content decoding and the line rule UUE and XXE share.
#pragma once

#include <string>

#include "decode/IdCoder3to4.h"

namespace glp {

// Decodes one whole UUE/XXE line, length character included. The first
// character's table value n is the number of bytes the line carries; the
// data after it is cut to, or lengthened to, exactly the groups that n
// needs, with FillChar marking the unused bytes of the last group. Data
// characters the line lacks count as value 0: nothing outside the line is
// read. An empty line or one whose length character has value 0 yields
// nothing. Never raises for the line's shape.
class TIdDecoderUUEBase : public TIdDecoder4to3 {
public:
    void DecodeText(std::string_view input, TStream& destination) override;

protected:
    TIdDecoderUUEBase(const TIdDecodeTable& table, char zeroChar)
        : TIdDecoder4to3(table, '~'), zeroChar_(zeroChar) {}

private:
    // The coding's character for value 0, used for the characters a short
    // line lacks.
    char zeroChar_;
    std::string groups_;
};

// UUE: a space counts as the grave accent (value 0), since many encoders
// write spaces where the accent belongs.
class TIdDecoderUUE : public TIdDecoderUUEBase {
public:
    TIdDecoderUUE() : TIdDecoderUUEBase(SharedDecodeTables().UUE, '`') {}
    void DecodeText(std::string_view input, TStream& destination) override;

private:
    std::string line_;
};

}  // namespace glp
