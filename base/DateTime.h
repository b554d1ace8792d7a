// The date-time type: days since 30 December 1899, the fraction being the
// time of day. Message dates hold local time.
#pragma once

namespace glp {

using TDateTime = double;

}  // namespace glp
