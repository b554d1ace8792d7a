// Masking secrets in texts we show. A server may repeat what it was sent
// ("-ERR bad command PASS s3cret", the base64 of a SASL response, a token
// in an error word); whatever of its text reaches a person, a log or
// --json first has every echo of a secret replaced.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// What is shown in place of a secret.
inline constexpr std::string_view kMaskedSecret = "****";

// Replaces every occurrence of secret in text by kMaskedSecret. ASCII
// letters match in either case, as a server may upper-case what it quotes
// (so a base64 form is also found when its case was changed). An empty
// secret masks nothing.
void MaskSecret(std::string& text, std::string_view secret);

}  // namespace glp
