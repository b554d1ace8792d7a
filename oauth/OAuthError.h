// Failures of the OAuth2 sign-in. The message says what went wrong in
// German and never holds a token, a code or the verifier.
#pragma once

#include "base/SysUtils.h"

namespace glp {

// The flow could not go on: no answer, a malformed answer, a wrong
// "state", a refused endpoint, a timeout.
class EOAuthError : public Exception {
public:
    using Exception::Exception;
};

// A redirect whose "state" is not this sign-in's (another local process,
// an old browser tab): not the answer to our request.
class EOAuthWrongState : public EOAuthError {
public:
    using EOAuthError::EOAuthError;
};

// The authorization server refused the grant ("invalid_grant": a refresh
// token revoked or expired, a code used twice). The user must authorize
// again.
class EOAuthGrantRefused : public EOAuthError {
public:
    using EOAuthError::EOAuthError;
};

}  // namespace glp
