// The root of the content decoders: turn one piece of transfer-encoded text
// into bytes appended to a stream.
#pragma once

#include <string_view>

#include "base/Classes.h"
#include "base/IdException.h"
#include "net/IdBaseComponent.h"

namespace glp {

// A content decoder keeps no state between calls apart from its fixed
// tables, so one instance can be fed a part line after line.
class TIdDecoder : public TIdBaseComponent {
public:
    // Decodes input and appends the bytes it yields to destination with a
    // single Write (no Write at all when nothing results). Raises EIdException
    // for input the coding cannot take (see the subclasses); nothing of that
    // input is written then. Write failures of destination pass through.
    virtual void DecodeText(std::string_view input, TStream& destination) = 0;
};

}  // namespace glp
