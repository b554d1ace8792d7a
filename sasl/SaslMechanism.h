// SASL client mechanisms (RFC 4422) as pure message steps: no socket, no
// protocol framing. The POP3 layer carries the messages ("AUTH", "+ "
// continuation lines, base64); a mechanism only turns the server's
// challenges into the client's responses and checks what the server proves.
//
// Every challenge is untrusted server data: a mechanism parses it within
// bounds and raises ESaslError for anything it cannot use, so the caller
// cancels the exchange ("*") instead of answering.
//
// New mechanisms (XOAUTH2, OAUTHBEARER) are further subclasses with their
// own credentials; the dialogue that drives them does not change.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/IdException.h"
#include "base/Secret.h"

namespace glp {

// The names of the mechanisms, as the "SASL" capability and "AUTH" write them.
inline constexpr std::string_view kSaslScramSha256 = "SCRAM-SHA-256";
inline constexpr std::string_view kSaslScramSha1 = "SCRAM-SHA-1";
inline constexpr std::string_view kSaslCramMd5 = "CRAM-MD5";
inline constexpr std::string_view kSaslPlain = "PLAIN";

// A challenge the mechanism cannot answer, a server that failed to prove
// itself, or credentials the mechanism cannot carry. The message is German
// and never holds the password.
class ESaslError : public EIdException {
public:
    using EIdException::EIdException;
};

inline constexpr const char* kSaslUnexpectedChallenge = "SASL: unerwartete Nachricht des Servers";

class TSaslMechanism {
public:
    virtual ~TSaslMechanism() = default;
    TSaslMechanism() = default;
    TSaslMechanism(const TSaslMechanism&) = delete;
    TSaslMechanism& operator=(const TSaslMechanism&) = delete;

    // The registered name ("SCRAM-SHA-256", ...).
    virtual std::string_view Name() const noexcept = 0;
    // Whether the client speaks first (an initial response).
    virtual bool HasInitialResponse() const noexcept = 0;
    // The client's first message (raw bytes, not base64). Called once,
    // and only when HasInitialResponse(). A Secret, as it may carry the
    // password or a token.
    virtual Secret InitialResponse() = 0;
    // The response to the server's challenge (raw bytes, untrusted).
    // Raises ESaslError for a challenge that is malformed, comes when no
    // more are due, or fails a check of the server.
    virtual Secret Respond(std::string_view challenge) = 0;
    // Whether the exchange has got as far as the mechanism needs before
    // the server's success may be believed (SCRAM: the server's signature
    // checked). A success before that is a failed log-in.
    virtual bool Complete() const noexcept = 0;
};

}  // namespace glp
