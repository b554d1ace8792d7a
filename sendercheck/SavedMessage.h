// A message saved as a file (.eml), split for the sender check: its header
// block as header lines and its body as raw bytes with CR LF line ends.
#pragma once

#include <string>
#include <string_view>

#include "message/IdMessage.h"

namespace glp {

// The largest message file read.
inline constexpr int64_t kMaxSavedMessageBytes = 64 * 1024 * 1024;

struct TSavedMessage {
    // HeaderLines and the fields filled from them; no parts.
    TIdMessage Header;
    // Everything after the empty line, each line ended by CR LF.
    std::string Body;
};

// Splits text at its first empty line. Lines may end with LF or CR LF; an
// mbox "From " line before the header is skipped.
void SplitSavedMessage(std::string_view text, TSavedMessage& message);

// Reads path and splits it. Raises Exception "<path>: <reason>" when the
// file cannot be read or is larger than kMaxSavedMessageBytes.
void ReadSavedMessage(const std::string& path, TSavedMessage& message);

}  // namespace glp
