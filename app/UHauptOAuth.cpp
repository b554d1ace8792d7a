// The main window's OAuth2 sign-in: the access token for IdPOP before a
// session starts, from the account's token command, the refresh token in
// the keyring, or the user's authorization in the browser, which the
// window waits for without freezing, as for the token requests
// (Disconnect abandons either).
#include <QDesktopServices>
#include <QUrl>

#include "app/OAuth2Dialog.h"
#include "app/UHaupt.h"
#include "mailbox/AccountSession.h"
#include "oauth/OAuthError.h"
#include "oauth/RedirectListener.h"

namespace glp {
namespace {

// How long the window waits for the browser: time to sign in at the
// provider; Disconnect ends the wait sooner.
constexpr int32_t kAuthorizationWaitMs = 300 * 1000;
// Limit of one token request.
constexpr int32_t kTokenRequestSeconds = 60;

// Whether the settings are enough to ask for a token.
bool Complete(const TOAuthSettings& account) {
    if (!account.TokenCommand.empty()) return true;
    try {
        CompleteOAuthSettings(account);
        return true;
    } catch (const EOAuthError&) {
        return false;
    }
}

// A source holds the tokens of one mailbox and one client only.
std::string MadeFor(const TSecretKey& key, const TOAuthSettings& s) {
    return key.Host + '\n' + std::to_string(key.Port) + '\n' + key.User + '\n' + s.Provider + '\n' +
           s.ClientId + '\n' + s.AuthorizationUrl + '\n' + s.TokenUrl + '\n' + s.Scope + '\n' +
           s.TokenCommand;
}

}  // namespace

void THaupt::SetUpOAuth2() {
    OpenBrowser = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    };
    AskOAuth2Settings = [this](TOAuthSettings& settings) {
        return EditOAuth2Settings(this, settings);
    };
}

TOAuthTokenSource& THaupt::TokenSourceForEdits() {
    const TSecretKey key = SecretKeyFromEdits();
    const TOAuthSettings& s = OAuth2Settings;
    const std::string madeFor = MadeFor(key, s);
    if (!oauthTokens_ || oauthTokensFor_ != madeFor) {
        TOAuthContext context;
        context.Settings = s;
        context.Key = key;
        context.TimeoutSeconds = kTokenRequestSeconds;
        context.AuthorizeAgainWhenRefused = true;
        // The window goes on while a token is fetched; Disconnect ends it.
        context.KeepWaiting = [this] {
            PumpEvents();
            return !oauthWaitAbandoned_;
        };
        auto authorize = [this](const std::string& url, TRedirectListener& listener,
                                const std::string& state) {
            LogLine("OAuth2: waiting for the authorization in the browser...");
            OpenBrowser(url);
            // What is waited for, and the ways out, while it lasts.
            if (OAuth2Waiting == nullptr) {
                OAuth2Waiting = new TOAuth2Waiting(this);
                OAuth2Waiting->OnCancel = [this] { oauthWaitAbandoned_ = true; };
            }
            OAuth2Waiting->OnAgain = [this, url] { OpenBrowser(url); };
            OAuth2Waiting->ShowWaiting(QString::fromStdString(url));
            struct HideWhenDone {
                TOAuth2Waiting& waiting;
                ~HideWhenDone() {
                    waiting.OnAgain = nullptr;
                    waiting.hide();
                }
            } hideWhenDone{*OAuth2Waiting};
            return listener.AwaitCode(state, kAuthorizationWaitMs, [this] {
                PumpEvents();
                return !oauthWaitAbandoned_;
            });
        };
        oauthTokens_ = std::make_unique<TOAuthTokenSource>(
            std::move(context), remembered_ ? remembered_->Secrets.get() : nullptr,
            std::move(authorize), [this](const std::string& line) { LogLine(line); });
        oauthTokensFor_ = madeFor;
    }
    return *oauthTokens_;
}

bool THaupt::StartWithAccessToken(const std::function<bool()>& start, bool interactive) {
    if (IdPOP->SignIn != TSignInChoice::OAuth2) return start();
    oauthWaitAbandoned_ = false;
    if (!Complete(OAuth2Settings) && interactive) {
        TOAuthSettings edited = OAuth2Settings;
        if (!AskOAuth2Settings(edited)) {
            LogLine("OAuth2 sign-in cancelled: the client id is missing.");
            return false;
        }
        OAuth2Settings = edited;
    }
    TOAuthTokenSource& tokens = TokenSourceForEdits();
    IdPOP->AccessToken = tokens.AccessToken();
    return StartWithRenewal(*IdPOP, &tokens, start,
                            [this](const std::string& line) { LogLine(line); });
}

std::unique_ptr<TOAuthTokenSource> THaupt::MakeUnattendedTokenSource(const TAccount& account) {
    TOAuthContext context;
    context.Settings = account.OAuth2;
    context.Key = {account.Host, account.Port, account.User};
    context.TimeoutSeconds = kTokenRequestSeconds;
    context.KeepWaiting = [this] {
        PumpEvents();
        return !oauthWaitAbandoned_;
    };
    // A check runs unattended: it never opens the browser.
    return std::make_unique<TOAuthTokenSource>(
        std::move(context), remembered_ ? remembered_->Secrets.get() : nullptr,
        UnattendedAuthorization(account.Name), [this](const std::string& line) { LogLine(line); });
}

}  // namespace glp
