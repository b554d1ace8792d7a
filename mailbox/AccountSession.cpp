/*
 * Fills a POP3 client from a stored account and wraps its start with at most one retry. Settings
 * go on first, then one kind of secret, a password or an access token, chosen by the account's
 * sign-in. The retry builds on that: it reads the sign-in choice already on pop and replaces only
 * the token.
 */
#include "mailbox/AccountSession.h"

#include "mailbox/TokenSource.h"

namespace glp {

void ApplyAccountSettings(TIdPOP3& pop, const TAccount& account,
                          const TTrustedCertificates* trust) {
    pop.Host = account.Host;
    pop.Port = account.Port;
    pop.Username = account.User;
    pop.Security = account.Security;
    pop.SignIn = account.Authentication;
    // A reused pop would otherwise keep the fingerprint accepted for an earlier account.
    pop.TLSOptions = TIdTLSOptions{};
    if (trust == nullptr) return;
    if (const TTrustedCertificate* trusted = trust->Find(account.Host, account.Port))
        pop.TLSOptions.AcceptedFingerprint = trusted->Fingerprint;
}

std::function<std::optional<std::string>(const TAccount&)> KeyringPassword(TSecretStore* keyring) {
    return [keyring](const TAccount& account) -> std::optional<std::string> {
        if (keyring == nullptr) return std::nullopt;
        return keyring->Lookup({account.Host, account.Port, account.User});
    };
}

void ApplyAccount(TIdPOP3& pop, const TAccount& account, const TTrustedCertificates* trust,
                  const TAccountSecret& secret) {
    ApplyAccountSettings(pop, account, trust);
    // Both are emptied before the lookup, so a raise below leaves no earlier account's secret on
    // pop.
    pop.Password.clear();
    pop.AccessToken.clear();
    if (account.Authentication == TSignInChoice::OAuth2) {
        if (secret.Tokens == nullptr) throw Exception(kNoPasswordRemembered);
        pop.AccessToken = secret.Tokens->AccessToken();
        return;
    }
    std::optional<std::string> password;
    // An unset Password function ends like a lookup that finds nothing: password stays empty and
    // the next line raises.
    if (secret.Password) password = secret.Password(account);
    if (!password) throw Exception(kNoPasswordRemembered);
    pop.Password = std::move(*password);
}

bool StartWithRenewal(TIdPOP3& pop, TOAuthTokenSource* tokens, const std::function<bool()>& start,
                      const std::function<void(const std::string&)>& log) {
    if (pop.SignIn != TSignInChoice::OAuth2 || tokens == nullptr) return start();
    try {
        return start();
    } catch (const EIdPOP3AuthFailed& e) {
        // Refused before anything else was done: once more with a new token.
        std::optional<std::string> renewed = tokens->Renew();
        if (!renewed) throw;
        if (log) log("[EXCEPTION] " + e.Message());
        pop.AccessToken = std::move(*renewed);
        // Outside the try block, so a second refusal goes to the caller.
        return start();
    }
}

}  // namespace glp
