// Turning a message's received header block into its fields: the helpers of
// TIdMessage::FillFromHeaders.
#pragma once

#include <string>
#include <string_view>

#include "base/Classes.h"
#include "message/IdMessage.h"

namespace glp {

// HeaderFaults entry of a multipart message with an encoding of its own
// (%s: the encoding), which is ignored.
inline constexpr const char* kEncodedMultipartFault =
    "Content-Transfer-Encoding: %s bei multipart nicht erlaubt, ignoriert";
// HeaderFaults entry of a header line that is neither a field nor a folded
// continuation (%s: the line, shortened): the header ends before it.
inline constexpr const char* kNotAFieldFault =
    "Kopfzeile ohne Doppelpunkt: \"%s\" beendet den Kopf";
// The part of such a line the fault quotes.
inline constexpr size_t kNotAFieldQuotedBytes = 60;

// The charset parameter of a Content-Type value (untrusted), upper-cased:
// the text after the first "CHARSET=" up to the closing double quote when
// quoted, else up to the first ";" (not trimmed); "" when there is none
// (also when blanks surround the "=").
std::string CharSetFromContentType(std::string_view contentType);

// The priority of a Priority or X-Priority value (untrusted): mpHigh when it
// contains "urgent" (any case, so "non-urgent" too), else mpLow when it
// contains "non-priority", else the leading number n minus 1 (n = 3 when
// there is none), kept in 8 bits without a range check, so "0" gives 255.
TIdMessagePriority PriorityFromText(std::string_view value);

// Fills list with the comma-separated items of text (untrusted), each
// trimmed, empty ones left out. A comma inside the first double-quoted
// stretch of an item does not split it; the quotes stay in the item.
void SplitCommaList(std::string_view text, TStringList& list);

}  // namespace glp
