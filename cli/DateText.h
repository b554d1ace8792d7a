// Message dates as text, independent of the locale.
#pragma once

#include <string>

#include "base/DateTime.h"

namespace glp {

// "YYYY-MM-DD" + separator + "HH:MM:SS" (seconds cut, not rounded).
std::string DateTimeText(TDateTime value, char separator);
// "YYYY-MM-DD".
std::string DateText(TDateTime value);

}  // namespace glp
