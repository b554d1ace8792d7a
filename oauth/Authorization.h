// The authorization request of the native-app flow (RFC 8252): the URL the
// browser opens, and the redirect it comes back with.
#pragma once

#include <string>
#include <string_view>

namespace glp {

// Percent-encodes everything but the unreserved characters (RFC 3986,
// 2.3), as a query or form value needs.
std::string PercentEncode(std::string_view text);

struct TAuthorizationRequest {
    std::string AuthorizationUrl;
    std::string ClientId;
    std::string RedirectUri;
    std::string Scope;
    std::string State;
    std::string CodeChallenge;  // S256
};

// AuthorizationUrl with response_type=code, client_id, redirect_uri, scope,
// state, code_challenge and code_challenge_method=S256 added to its query.
std::string AuthorizationUrlOf(const TAuthorizationRequest& request);

inline constexpr const char* kOAuthWrongState =
    "OAuth2: Die Weiterleitung gehört nicht zu dieser Anmeldung (falscher state)";
inline constexpr const char* kOAuthNoCode = "OAuth2: Die Weiterleitung enthält keinen Code";
// "%s": the server's error code (printable ASCII, bounded).
inline constexpr const char* kOAuthAuthorizationDenied = "OAuth2: Autorisierung abgelehnt (%s)";
inline constexpr const char* kOAuthNotTheRedirect =
    "OAuth2: Die eingefügte Adresse ist nicht die Weiterleitung an %s";

// The authorization code of a redirect. target is the request target the
// listener received ("/?code=...&state=...") or, pasted by the user, the
// whole URL, which must then start with redirectUri. Untrusted. Raises
// EOAuthError for another address, EOAuthWrongState for a state other than
// expectedState (checked before anything else is believed), EOAuthError
// for an "error" parameter or no code.
std::string CodeFromRedirect(std::string_view target, std::string_view expectedState,
                             std::string_view redirectUri = {});

// A short text from the other side (an OAuth2 error code, a JSON "status")
// fit for an error message: printable ASCII only, at most a few dozen
// characters.
std::string ShownServerWord(std::string_view word);

}  // namespace glp
