// The OAuth2 providers glp and the window know by name, and the settings
// of one account's OAuth2 sign-in (what is typed in overrides the table).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/AccountChoices.h"

namespace glp {

struct TOAuthProvider {
    std::string_view Name;  // "google", "microsoft", "other"
    std::string_view Host;  // the POP3 server, "" for other
    int32_t Port = 0;
    std::string_view AuthorizationUrl;
    std::string_view TokenUrl;
    std::string_view Scope;  // blank-separated
    // The packager's client (CMake GLP_OAUTH2_*), "" when none was built in.
    std::string_view ClientId;
    std::string_view ClientSecret;
};

// The provider named name (case ignored), nullptr for an unknown name.
const TOAuthProvider* FindOAuthProvider(std::string_view name);

inline constexpr const char* kOAuthUnknownProvider =
    "OAuth2: unbekannter Anbieter \"%s\" (google, microsoft oder other)";
inline constexpr const char* kOAuthMissingSetting =
    "OAuth2: Es fehlt %s (für den Anbieter other einzutragen, ebenso eine Client-ID, "
    "wenn keine eingebaut ist)";

// settings with the provider's endpoints, scope and built-in client filled
// in where empty. Raises EOAuthError for an unknown provider or when an
// endpoint or the client id is still missing (the message names which).
TOAuthSettings CompleteOAuthSettings(TOAuthSettings settings);

}  // namespace glp
