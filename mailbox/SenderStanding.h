// What the junk filter's lists make of a sender that the sender check
// judged: a friend entry does not count for a sender that failed it.
#pragma once

#include "junk/JunkFilter.h"
#include "sendercheck/SenderCheck.h"

namespace glp {

// Passed for verified, Failed for failed, NotChecked for none, unknown or no
// check (null): a check that could not run never counts against a sender.
TSenderStanding SenderStandingOf(const TSenderCheck* check) noexcept;

}  // namespace glp
