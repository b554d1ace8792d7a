// The token endpoint (RFC 6749, 4.1.3 and 6) over libcurl: the code and
// its verifier exchanged for tokens, and a refresh token for a new access
// token. Certificates are checked as for POP3S.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Secret.h"

namespace glp {

// A token answer larger than this is refused (a few tokens and numbers;
// a runaway server must not fill memory).
inline constexpr size_t kMaxTokenResponseBytes = 64 * 1024;
// A token request that takes longer than this fails, unless the caller
// gives a shorter limit.
inline constexpr int32_t kTokenRequestTimeoutSeconds = 60;

struct TTokenEndpoint {
    std::string Url;
    std::string ClientId;
    std::string ClientSecret;  // "" when the provider wants none
    // Extra trusted certificates (PEM), as --ca-file / the account's.
    std::string CAFile;
    // Limit for the whole request; <= 0 takes kTokenRequestTimeoutSeconds.
    int32_t TimeoutSeconds = 0;
    // Asked often while the request runs (a window keeps its events going
    // here); false abandons the request with EOAuthError kOAuthAbandoned.
    std::function<bool()> KeepWaiting = {};
};

// What the token endpoint gave.
struct TTokens {
    Secret AccessToken;
    Secret RefreshToken;           // empty when the server sent none
    int64_t ExpiresInSeconds = 0;  // 0 when the server did not say
};

inline constexpr const char* kOAuthInsecureEndpoint =
    "OAuth2: Adresse muss mit https:// beginnen (http:// nur zu 127.0.0.1 oder ::1): %s";
inline constexpr const char* kOAuthRequestFailed =
    "OAuth2: Anfrage an den Token-Server fehlgeschlagen: %s";
inline constexpr const char* kOAuthBadResponse = "OAuth2: unerwartete Antwort des Token-Servers";
// "%s": the server's error code.
inline constexpr const char* kOAuthTokenRefused = "OAuth2: Der Token-Server lehnt ab (%s)";

// Raises EOAuthError kOAuthInsecureEndpoint unless url is https://, or
// http:// to a loopback address written as such (127.x.x.x, [::1]).
void CheckEndpointUrl(std::string_view url);

// grant_type=authorization_code with code, redirectUri and the PKCE
// verifier. Raises EOAuthGrantRefused for "invalid_grant", EOAuthError for
// anything else that fails (the message never holds a token or the code).
TTokens ExchangeCode(const TTokenEndpoint& endpoint, const std::string& code,
                     const std::string& verifier, const std::string& redirectUri);

// grant_type=refresh_token. A response without a new refresh token keeps
// the old one (RefreshToken is then refreshToken). Raises as ExchangeCode.
TTokens RefreshAccessToken(const TTokenEndpoint& endpoint, const Secret& refreshToken);

}  // namespace glp
