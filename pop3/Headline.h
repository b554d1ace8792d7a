// One message's line in a listing: what "TOP n 0" and "LIST n" tell about it
// (glp list and the checks).
#pragma once

#include <cstdint>
#include <string>

#include "base/DateTime.h"

namespace glp {

// One line of the headline list: the header fields on success, else the
// failure's message.
struct HeadlineRow {
    int32_t Number = 0;
    bool Failed = false;
    std::string Error;  // the exception's message when Failed
    std::string Subject;
    std::string From;  // the first From mailbox as a sender is shown (SenderText)
    TDateTime Date = 0;
    int32_t Size = -1;  // as "LIST n" reported it; -1 when unusable
};

}  // namespace glp
