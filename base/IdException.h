// The root of the library's own exception family.
#pragma once

#include "base/SysUtils.h"

namespace glp {

// Every failure of the network and message layers raises an EIdException
// (or a subclass) carrying a German message.
class EIdException : public Exception {
public:
    using Exception::Exception;
};

// Failures that are part of the normal flow (a peer closing the line).
class EIdSilentException : public EIdException {
public:
    using EIdException::EIdException;
};

}  // namespace glp
