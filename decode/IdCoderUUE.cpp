/*
 * Rebuilds a UUE or XXE line into complete, padded 4-character groups, so that the common 4-to-3
 * decoder accepts its length and yields the announced number of bytes.
 */
#include "decode/IdCoderUUE.h"

#include <algorithm>

namespace glp {

void TIdDecoderUUEBase::DecodeText(std::string_view input, TStream& destination) {
    if (input.empty()) return;
    const size_t n = DecodeTable[static_cast<unsigned char>(input[0])];
    const std::string_view data = input.substr(1);

    const size_t fullGroups = n / 3;
    const size_t rest = n % 3;
    // For n = 5 this is one full group plus one for the 2 remaining bytes: 8 characters, the last
    // becoming FillChar.
    const size_t length = fullGroups * 4 + (rest ? 4 : 0);

    groups_.assign(data.substr(0, length));
    groups_.resize(length, zeroChar_);
    if (rest == 1) {
        groups_[length - 2] = FillChar;
        groups_[length - 1] = FillChar;
    } else if (rest == 2) {
        groups_[length - 1] = FillChar;
    }
    TIdDecoder4to3::DecodeText(groups_, destination);
}

void TIdDecoderUUE::DecodeText(std::string_view input, TStream& destination) {
    line_.assign(input);
    std::replace(line_.begin(), line_.end(), ' ', '`');
    TIdDecoderUUEBase::DecodeText(line_, destination);
}

}  // namespace glp
