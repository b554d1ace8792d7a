// Where glp's OAuth2 access token comes from: --oauth2-token-command, else
// the refresh token in the desktop's keyring, else an authorization in the
// browser (glp prints the address and waits on the loopback listener, or
// for the redirect address pasted on standard input). The refresh token
// lives only in the keyring, the access token only in memory.
#pragma once

#include <optional>
#include <string>

#include "account/SecretStore.h"
#include "cli/CliOptions.h"
#include "cli/MailboxSession.h"

namespace glp {

// How long glp waits for the browser unless --timeout says otherwise: long
// enough to sign in at the provider, short enough not to hang a script.
inline constexpr int32_t kAuthorizationWaitSeconds = 300;
// A pasted redirect address longer than this is refused.
inline constexpr size_t kMaxPastedRedirectBytes = 16 * 1024;

inline constexpr const char* kOAuthRefreshRefused =
    "OAuth2: Der Anbieter lehnt die gespeicherte Anmeldung ab (abgelaufen oder widerrufen). "
    "Sie wurde aus dem Schlüsselbund entfernt; rufen Sie glp erneut auf, um neu zu "
    "autorisieren.";

class TOAuthTokenSource {
public:
    // options must outlive the source; secrets may be null (no keyring:
    // every run authorizes anew).
    TOAuthTokenSource(const CliOptions& options, TSecretStore* secrets, LogSink log);
    ~TOAuthTokenSource();
    TOAuthTokenSource(const TOAuthTokenSource&) = delete;
    TOAuthTokenSource& operator=(const TOAuthTokenSource&) = delete;

    // The access token of this run. Raises EOAuthError (a refused refresh:
    // kOAuthRefreshRefused, after the stored token was removed), or what
    // the token command raises.
    std::string AccessToken();
    // After the server refused the access token: a new one, once per run
    // (the token command again, or a refresh); nothing when there is no
    // second chance. Raises as AccessToken.
    std::optional<std::string> Renew();

private:
    std::string Refresh();
    std::string Authorize();
    void Keep(const std::string& refreshToken);
    TSecretKey Key() const;

    const CliOptions& options_;
    TSecretStore* secrets_;
    LogSink log_;
    TOAuthSettings settings_;
    std::string refreshToken_;
    bool renewed_ = false;
};

}  // namespace glp
