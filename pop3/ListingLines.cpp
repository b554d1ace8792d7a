/*
 * Splits single lines of POP3 listings at their first blank and tests the parts strictly. Both
 * parsers share one number check, in which 0 stands for no number, and tell the caller about a bad
 * line through the result they return.
 */
#include "pop3/ListingLines.h"

#include <charconv>

namespace glp {
namespace {

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A message number: 1 or more, decimal digits only; 0 when it is none.
int32_t MessageNumber(std::string_view text) {
    int32_t value = 0;
    // The digit test comes first because from_chars alone would accept a minus sign. A value past
    // int32_t, such as 2147483648, fails in from_chars and also gives 0.
    if (!IsDigits(text)) return 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

std::optional<int32_t> ScanListingSize(std::string_view line, int32_t number) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || number < 1) return std::nullopt;
    if (MessageNumber(line.substr(0, blank)) != number) return std::nullopt;
    std::string_view size = line.substr(blank + 1);
    // "3 1200 extra" leaves "1200"; a second blank right after the number leaves an empty size,
    // which the digit test refuses.
    size = size.substr(0, size.find(' '));
    if (!IsDigits(size)) return std::nullopt;
    int32_t value = -1;
    const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
    if (error != std::errc() || end != size.data() + size.size()) return -1;
    return value;
}

UniqueIdLine ParseUniqueIdLine(std::string_view line) {
    UniqueIdLine result;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return result;
    result.Number = MessageNumber(line.substr(0, blank));
    const std::string_view id = line.substr(blank + 1);
    if (result.Number < 1 || id.empty()) return result;
    // A blank lies below 0x21, so a second word ends here too. As this runs before the length
    // test, an overlong id with a bad character is Malformed, not TooLong.
    for (const char c : id)
        if (c < '\x21' || c > '\x7E') return result;
    if (id.size() > kMaxUniqueIdLength) {
        result.Kind = UniqueIdLine::Form::TooLong;
        return result;
    }
    result.Kind = UniqueIdLine::Form::Valid;
    result.Id = id;
    return result;
}

}  // namespace glp
