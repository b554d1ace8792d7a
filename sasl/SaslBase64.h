// Base64 (RFC 4648, with "=" padding) for SASL messages. Decoding is strict,
// unlike the lenient content decoder of decode/: a challenge with a
// character outside the alphabet, a wrong length or bad padding is no
// challenge at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Secret.h"

namespace glp {

std::string EncodeBase64(std::string_view bytes);
// The same for a secret: the text is a secret too.
Secret EncodeBase64(const Secret& bytes);
// The bytes of text, or nothing when text is not canonical base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace glp
