/*
 * Supplies OAuth2 access tokens and renews a refused one at most once per request. AccessToken
 * answers from memory while the token has life left, else Fresh goes on to the token command,
 * Refresh or Authorize, in that order of preference. Refresh and Authorize both end in Remembered,
 * which sets the expiry, and pass a new refresh token to Keep. Renew relies on renewed_ and
 * fromMemory_ as the last AccessToken left them, so it belongs after that call.
 */
#include "mailbox/TokenSource.h"

#include "account/PasswordCommand.h"
#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"
#include "oauth/Pkce.h"
#include "oauth/RedirectListener.h"
#include "oauth/TokenClient.h"
#include "sasl/SaslMechanism.h"

namespace glp {

TAuthorizeStep UnattendedAuthorization(const std::string& accountName) {
    // The name is captured by value, since the step may run long after accountName is gone.
    return [accountName](const std::string&, TRedirectListener&, const std::string&) -> std::string {
        throw EOAuthAuthorizationNeeded("OAuth2: authorization is needed; choose the account \"" +
                                        accountName + "\" and connect");
    };
}

TOAuthTokenSource::TOAuthTokenSource(TOAuthContext context, TSecretStore* secrets,
                                     TAuthorizeStep authorize,
                                     std::function<void(const std::string&)> log)
    : context_(std::move(context)),
      secrets_(secrets),
      authorize_(std::move(authorize)),
      log_(std::move(log)) {
    // Set whatever the caller passed, so that lookup, store and delete all address the same
    // keyring entry.
    context_.Key.Kind = TSecretKind::OAuth2RefreshToken;
}

TOAuthTokenSource::~TOAuthTokenSource() {
    WipeSecret(refreshToken_);
    WipeSecret(accessToken_);
}

std::string TOAuthTokenSource::AccessToken() {
    // Each request for a token gives Renew its one chance back.
    renewed_ = false;
    fromMemory_ = !accessToken_.empty() && std::chrono::steady_clock::now() < accessExpires_;
    if (fromMemory_) return accessToken_;
    return Fresh();
}

std::string TOAuthTokenSource::Remembered(std::string token, int64_t expiresInSeconds) {
    WipeSecret(accessToken_);
    // A token good for 3600 s is reused for 3540 s; one good for 60 s or less is handed out once
    // and not remembered.
    if (expiresInSeconds > kAccessTokenMarginSeconds) {
        accessToken_ = token;
        accessExpires_ = std::chrono::steady_clock::now() +
                         std::chrono::seconds(expiresInSeconds - kAccessTokenMarginSeconds);
    }
    return token;
}

std::string TOAuthTokenSource::Fresh() {
    // The command's token is not remembered, so the command runs again for each request.
    if (!context_.Settings.TokenCommand.empty())
        return RunPasswordCommand(context_.Settings.TokenCommand, context_.TimeoutSeconds);
    context_.Settings = CompleteOAuthSettings(context_.Settings);
    // Refused before the browser is asked or anything is sent.
    CheckEndpointUrl(context_.Settings.AuthorizationUrl);
    CheckEndpointUrl(context_.Settings.TokenUrl);
    // The keyring is asked only while memory holds no refresh token. If it fails, the error is
    // logged and the user's authorization takes over.
    if (refreshToken_.empty() && secrets_ != nullptr) {
        try {
            if (std::optional<std::string> stored = secrets_->Lookup(context_.Key)) {
                log_("OAuth2 refresh token from the keyring.");
                refreshToken_ = std::move(*stored);
            }
        } catch (const ESecretServiceError& e) {
            log_(e.Message());
        }
    }
    return refreshToken_.empty() ? Authorize() : Refresh();
}

std::optional<std::string> TOAuthTokenSource::Renew() {
    if (renewed_) return std::nullopt;
    renewed_ = true;
    // Without this the next AccessToken could return the refused token from memory.
    WipeSecret(accessToken_);
    // A remembered token may have been refused merely for its age, so the whole path of Fresh is
    // open, authorization included.
    if (fromMemory_) return Fresh();
    if (!context_.Settings.TokenCommand.empty())
        return RunPasswordCommand(context_.Settings.TokenCommand, context_.TimeoutSeconds);
    // The refused token was brand new and there is nothing to refresh it with; authorizing again
    // at once is not tried.
    if (refreshToken_.empty()) return std::nullopt;
    log_("Access token refused; refreshing it once.");
    return Refresh();
}

std::string TOAuthTokenSource::Refresh() {
    const TTokenEndpoint endpoint{context_.Settings.TokenUrl,     context_.Settings.ClientId,
                                  context_.Settings.ClientSecret, context_.CAFile,
                                  context_.TimeoutSeconds,        context_.KeepWaiting};
    try {
        TTokens tokens = RefreshAccessToken(endpoint, refreshToken_);
        // The server may replace the refresh token; the keyring is written only when it differs.
        if (tokens.RefreshToken != refreshToken_) Keep(tokens.RefreshToken);
        return Remembered(std::move(tokens.AccessToken), tokens.ExpiresInSeconds);
    } catch (const EOAuthGrantRefused&) {
        // Only a refused grant gets here. Other errors, such as a failed request, pass through and
        // leave the refresh token kept.
        Forget();
        if (!context_.AuthorizeAgainWhenRefused) throw EOAuthError(kOAuthRefreshRefused);
        log_("The provider refused the kept sign-in; asking for authorization again.");
        return Authorize();
    }
}

std::string TOAuthTokenSource::Authorize() {
    // Must exist before the URL is built, because it provides the redirect address, which the code
    // exchange below has to repeat unchanged.
    TRedirectListener listener;
    const std::string state = MakeRandomToken();
    // The browser URL carries only the hash of the verifier; the verifier itself goes to the token
    // endpoint with the code, proving that both requests come from the same client.
    std::string verifier = MakeCodeVerifier();
    const TOAuthSettings& s = context_.Settings;
    const std::string url =
        AuthorizationUrlOf({s.AuthorizationUrl, s.ClientId, listener.RedirectUri(), s.Scope, state,
                            CodeChallengeS256(verifier)});
    std::string code = authorize_(url, listener, state);
    log_("Authorization received.");
    const TTokenEndpoint endpoint{
        s.TokenUrl,          s.ClientId, s.ClientSecret, context_.CAFile, context_.TimeoutSeconds,
        context_.KeepWaiting};
    TTokens tokens = ExchangeCode(endpoint, code, verifier, listener.RedirectUri());
    WipeSecret(code);
    WipeSecret(verifier);
    // Without a refresh token nothing is kept, and authorization is needed again once the access
    // token runs out.
    if (!tokens.RefreshToken.empty()) Keep(tokens.RefreshToken);
    return Remembered(std::move(tokens.AccessToken), tokens.ExpiresInSeconds);
}

void TOAuthTokenSource::Keep(const std::string& refreshToken) {
    // Set before the keyring is tried, so this source can still refresh when storing fails.
    refreshToken_ = refreshToken;
    if (secrets_ == nullptr) return;
    try {
        secrets_->Store(context_.Key, refreshToken);
        log_("OAuth2 refresh token kept in the keyring.");
    } catch (const ESecretServiceError& e) {
        // Never a file instead: the next run authorizes again.
        log_(e.Message());
    }
}

// A keyring failure is only logged, so Refresh still goes on to its own error or to a new
// authorization.
void TOAuthTokenSource::Forget() {
    WipeSecret(refreshToken_);
    if (secrets_ == nullptr) return;
    try {
        secrets_->Delete(context_.Key);
    } catch (const ESecretServiceError& e) {
        log_(e.Message());
    }
}

}  // namespace glp
