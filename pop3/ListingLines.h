// The one-line forms of POP3 listings (RFC 1939), checked to the letter: a
// scan listing ("LIST n" and the lines of "LIST") and a unique-id listing
// line ("UIDL"). A reply that does not have its form cannot be the answer
// to the command sent, so the callers treat it as a dialogue out of step.
// Everything parsed here is untrusted server text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glp {

// Longest unique id a server may give (RFC 1939: 1 to 70 characters).
inline constexpr size_t kMaxUniqueIdLength = 70;

// The size a scan listing "number SP size [SP anything]" gives for message
// number: nullopt when the line is no scan listing or names another
// message; -1 when the size's digits do not fit a message size. Numbers are
// plain decimal digits (no sign, no blanks around).
std::optional<int32_t> ScanListingSize(std::string_view line, int32_t number);

// One line of a unique-id listing: "number SP id", the id of 1 to 70
// characters from 0x21 to 0x7E. Trailing blanks are ignored.
struct UniqueIdLine {
    enum class Form : uint8_t {
        Valid,
        Malformed,  // no number, no id, a character outside the range, more words
        TooLong     // an id past kMaxUniqueIdLength
    };
    Form Kind = Form::Malformed;
    int32_t Number = 0;
    std::string Id;
};
UniqueIdLine ParseUniqueIdLine(std::string_view line);

}  // namespace glp
