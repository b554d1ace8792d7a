// Reading a Content-Type value (untrusted): its media type and parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glp {

// The media type of a Content-Type value, lower-cased and trimmed
// ("text/html"); "" when the value is empty.
std::string MediaTypeOf(std::string_view contentType);

// The value of parameter name (compared ignoring case) of a Content-Type
// value, with surrounding blanks and double quotes removed and backslash
// escapes inside quotes resolved; nullopt when the parameter is absent.
// Semicolons inside quotes do not split parameters.
std::optional<std::string> ContentTypeParameter(std::string_view contentType,
                                                std::string_view name);

}  // namespace glp
