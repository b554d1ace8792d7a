// Proof Key for Code Exchange (RFC 7636, method S256): the verifier stays
// with the program, the authorization URL carries only its hash, so a
// code caught on the way to the redirect listener is worthless to others.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// 32 random bytes from OpenSSL as base64url without padding: 43
// characters of the unreserved set. Raises EOAuthError when OpenSSL has no
// randomness to give.
std::string MakeRandomToken();

// The code verifier (MakeRandomToken) and the "state" value are both such
// tokens.
inline std::string MakeCodeVerifier() {
    return MakeRandomToken();
}

// base64url(SHA-256(verifier)) without padding.
std::string CodeChallengeS256(std::string_view verifier);

// base64url (RFC 4648, 5) without "=" padding.
std::string EncodeBase64Url(std::string_view bytes);

}  // namespace glp
