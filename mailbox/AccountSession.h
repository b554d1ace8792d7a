// What makes an account of the accounts file into a POP3 session ready to
// open: its settings, the certificate trusted for its host and port, and
// its secret (the password from the keyring, or an OAuth2 access token).
// The window's Connect, its checks and glp's checks all go this one way.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "account/AccountsFile.h"
#include "account/SecretStore.h"
#include "account/TrustedCertificates.h"
#include "pop3/IdPOP3.h"

namespace glp {

class TOAuthTokenSource;

inline constexpr const char* kNoPasswordRemembered = "no password remembered in the keyring";

// Host, port, user, security and sign-in of account on pop; the TLS
// options are cleared and take the fingerprint trusted for host and port
// (trust may be null: none is). The secret is left alone.
void ApplyAccountSettings(TIdPOP3& pop, const TAccount& account, const TTrustedCertificates* trust);

// Where an account's secret comes from.
struct TAccountSecret {
    // The password of an account that does not sign in with OAuth2;
    // nothing when none is known. Raises what its source raises.
    std::function<std::optional<Secret>(const TAccount&)> Password;
    // The access tokens of an OAuth2 account.
    TOAuthTokenSource* Tokens = nullptr;
};

// The password source that looks in the keyring (null: none is known).
std::function<std::optional<Secret>(const TAccount&)> KeyringPassword(TSecretStore* keyring);

// ApplyAccountSettings, then the secret: an OAuth2 account's access token
// from secret.Tokens, any other account's password from secret.Password.
// Raises Exception(kNoPasswordRemembered) when there is none, and what the
// sources raise.
void ApplyAccount(TIdPOP3& pop, const TAccount& account, const TTrustedCertificates* trust,
                  const TAccountSecret& secret);

// Runs start (the connect and sign-in) with pop's access token; when the
// server refuses that token before anything else was done, once more with a
// renewed one from tokens, when it gives one. Without OAuth2 (or tokens),
// start alone. Returns what start returns.
bool StartWithRenewal(TIdPOP3& pop, TOAuthTokenSource* tokens, const std::function<bool()>& start,
                      const std::function<void(const std::string&)>& log);

}  // namespace glp
