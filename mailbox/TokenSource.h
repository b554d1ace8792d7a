// Where an OAuth2 access token comes from, for glp and the window alike: an
// external helper's command, else the refresh token kept in the keyring,
// else the user's authorization in the browser (how the browser is brought
// in and waited for is the caller's step). The refresh token lives only in
// the keyring, the access token only in memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/SecretStore.h"
#include "oauth/OAuthError.h"
#include "oauth/Providers.h"

namespace glp {

class TRedirectListener;

// Shows the user url (the browser, or printed) and returns the
// authorization code of the redirect to listener, whose "state" must be
// state. Raises EOAuthError (a timeout, an abandoned wait, a wrong state).
using TAuthorizeStep = std::function<std::string(
    const std::string& url, TRedirectListener& listener, const std::string& state)>;

// A check that runs unattended met an account whose sign-in needs the
// person in the browser.
class EOAuthAuthorizationNeeded : public EOAuthError {
public:
    using EOAuthError::EOAuthError;
};

// The authorize step of a check that runs unattended: it never opens the
// browser and raises EOAuthAuthorizationNeeded naming the account.
TAuthorizeStep UnattendedAuthorization(const std::string& accountName);

inline constexpr const char* kOAuthRefreshRefused =
    "OAuth2: Der Anbieter lehnt die gespeicherte Anmeldung ab (abgelaufen oder widerrufen). "
    "Sie wurde aus dem Schlüsselbund entfernt; rufen Sie glp erneut auf, um neu zu "
    "autorisieren.";

struct TOAuthContext {
    TOAuthSettings Settings;
    // The mailbox the refresh token belongs to (Kind is set here).
    TSecretKey Key;
    // Extra trusted certificates for the token endpoint (PEM).
    std::string CAFile;
    // Limit of one token request; <= 0 takes the token client's default.
    int32_t TimeoutSeconds = 0;
    // A refused refresh token: authorize again (the window) or fail with
    // kOAuthRefreshRefused (glp). Either way the kept token is removed.
    bool AuthorizeAgainWhenRefused = false;
    // Asked while a token request runs; false abandons it (the window).
    std::function<bool()> KeepWaiting = {};
};

class TOAuthTokenSource {
public:
    // secrets may be null (no keyring: every run authorizes anew);
    // log receives what happens, never a token.
    TOAuthTokenSource(TOAuthContext context, TSecretStore* secrets, TAuthorizeStep authorize,
                      std::function<void(const std::string&)> log);
    ~TOAuthTokenSource();
    TOAuthTokenSource(const TOAuthTokenSource&) = delete;
    TOAuthTokenSource& operator=(const TOAuthTokenSource&) = delete;

    // An access token: the last one while it is good for another
    // kAccessTokenMarginSeconds, else a new one. Raises EOAuthError (settings missing, an endpoint
    // neither https:// nor loopback, checked before anything is sent; the
    // token server's refusal), or what the token command raises.
    std::string AccessToken();
    // After the server refused the access token: a new one, once per
    // AccessToken (the token command again, or a refresh, or, when the
    // last one came from the memory of this source, a fresh one); nothing
    // when there is no second chance. Raises as AccessToken.
    std::optional<std::string> Renew();

    // An access token is used again only while it has this much life left,
    // so it does not run out between the check and the sign-in.
    static constexpr int64_t kAccessTokenMarginSeconds = 60;

private:
    std::string Fresh();
    std::string Remembered(std::string token, int64_t expiresInSeconds);
    std::string Refresh();
    std::string Authorize();
    void Keep(const std::string& refreshToken);
    void Forget();

    TOAuthContext context_;
    TSecretStore* secrets_;
    TAuthorizeStep authorize_;
    std::function<void(const std::string&)> log_;
    std::string refreshToken_;
    std::string accessToken_;
    std::chrono::steady_clock::time_point accessExpires_;
    bool renewed_ = false;
    bool fromMemory_ = false;
};

}  // namespace glp
