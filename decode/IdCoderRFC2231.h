// Parameter values in the extended form of RFC 2231 (charset'language'
// followed by percent-encoded text, possibly split into numbered pieces).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glp {

// The value of parameter attribute (e.g. "filename") of a header value
// such as `attachment; filename*=UTF-8''B%C3%BCro.pdf`, when it is given in
// the extended form "attribute*=" or as numbered pieces "attribute*0=",
// "attribute*1*=", ...; nullopt when neither is present. Percent escapes
// become bytes (no character set conversion); the charset'language' prefix
// is dropped; pieces join in the order of their numbers; NUL bytes are
// dropped. The plain form "attribute=" is not looked at.
std::optional<std::string> ExtendedParameterValue(std::string_view headerValue,
                                                  std::string_view attribute);

}  // namespace glp
