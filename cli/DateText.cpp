/*
 * Builds fixed-width date text from decoded numbers; the date-and-time form appends its own part
 * to the date-only form.
 */
#include "cli/DateText.h"

#include <cstdio>

namespace glp {

// Room for the longest form, "YYYY-MM-DD HH:MM:SS" with wide fields.
constexpr size_t kDateTextSize = 64;

std::string DateText(TDateTime value) {
    const TDateParts date = DecodeDate(value);
    char text[kDateTextSize];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.Year, date.Month, date.Day);
    return text;
}

std::string DateTimeText(TDateTime value, char separator) {
    const TTimeParts time = DecodeTime(value);
    char text[kDateTextSize];
    // With 'T' and 9:05:07 this gives "T09:05:07", ready to follow the date.
    std::snprintf(text, sizeof text, "%c%02d:%02d:%02d", separator, time.Hour, time.Min, time.Sec);
    return DateText(value) + text;
}

}  // namespace glp
