/*
 * Looks up a provider in a fixed table and completes an account's settings from it.
 * CompleteOAuthSettings keeps what is already set, fills the gaps from the provider's row and only
 * then tests for what is still missing.
 */
#include "oauth/Providers.h"

#include "oauth/OAuthError.h"

namespace glp {
namespace {

// The "other" row has to stay: an empty provider name is looked up under it.
constexpr TOAuthProvider kProviders[] = {
    {"google", "pop.gmail.com", 995, "https://accounts.google.com/o/oauth2/v2/auth",
     "https://oauth2.googleapis.com/token", "https://mail.google.com/", GLP_OAUTH2_GOOGLE_CLIENT_ID,
     GLP_OAUTH2_GOOGLE_CLIENT_SECRET},
    {"microsoft", "outlook.office365.com", 995,
     "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
     "https://login.microsoftonline.com/common/oauth2/v2.0/token",
     "https://outlook.office.com/POP.AccessAsUser.All offline_access",
     GLP_OAUTH2_MICROSOFT_CLIENT_ID, ""},
    {"other", "", 0, "", "", "", "", ""},
};

void FillIfEmpty(std::string& field, std::string_view value) {
    if (field.empty()) field = value;
}

}  // namespace

const TOAuthProvider* FindOAuthProvider(std::string_view name) {
    // The returned pointer leads into the static table, so it stays valid and is not to be freed.
    for (const TOAuthProvider& provider : kProviders)
        if (SameText(provider.Name, name)) return &provider;
    return nullptr;
}

TOAuthSettings CompleteOAuthSettings(TOAuthSettings settings) {
    const TOAuthProvider* provider =
        FindOAuthProvider(settings.Provider.empty() ? "other" : settings.Provider);
    if (provider == nullptr) throw EOAuthError(FormatS(kOAuthUnknownProvider, settings.Provider));
    // Takes the table's spelling, so "Google" is stored as "google".
    settings.Provider = provider->Name;
    FillIfEmpty(settings.AuthorizationUrl, provider->AuthorizationUrl);
    FillIfEmpty(settings.TokenUrl, provider->TokenUrl);
    FillIfEmpty(settings.Scope, provider->Scope);
    // A built-in secret belongs to the built-in client only.
    if (settings.ClientId.empty()) {
        // Id and secret are replaced as a pair; a typed-in id keeps the secret that came with it,
        // even an empty one.
        settings.ClientId = provider->ClientId;
        settings.ClientSecret = provider->ClientSecret;
    }
    if (settings.AuthorizationUrl.empty())
        throw EOAuthError(FormatS(kOAuthMissingSetting, "die Adresse der Autorisierung"));
    if (settings.TokenUrl.empty())
        throw EOAuthError(FormatS(kOAuthMissingSetting, "die Adresse für Tokens"));
    if (settings.ClientId.empty())
        throw EOAuthError(FormatS(kOAuthMissingSetting, "die Client-ID"));
    return settings;
}

}  // namespace glp
