#include "cli/OAuthToken.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>

#include "account/PasswordCommand.h"
#include "cli/DisplayText.h"
#include "cli/TextOutput.h"
#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"
#include "oauth/Pkce.h"
#include "oauth/RedirectListener.h"
#include "oauth/TokenClient.h"
#include "sasl/SaslMechanism.h"

namespace glp {
namespace {

constexpr const char* kPastedTooLong = "OAuth2: Die eingefügte Adresse ist zu lang";

// Waits for the redirect on listener or a pasted address on standard
// input, whichever comes first, at most timeoutMs. Returns the code.
std::string AwaitRedirectOrPaste(TRedirectListener& listener, const std::string& state,
                                 int32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool stdinOpen = true;
    std::string pasted;  // untrusted: whatever was typed or piped in
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) throw EOAuthError(kOAuthRedirectTimeout);
        pollfd waits[2] = {{listener.Fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int ready = ::poll(waits, stdinOpen ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) throw EOAuthError(kOAuthListenerFailed);
        if (ready <= 0) continue;
        if (waits[0].revents != 0)
            if (std::optional<std::string> code = listener.ServeOne(state)) return std::move(*code);
        if (stdinOpen && waits[1].revents != 0) {
            char buffer[1024];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false;  // nothing more will be pasted; the browser may still come
                continue;
            }
            pasted.append(buffer, static_cast<size_t>(n));
            if (pasted.size() > kMaxPastedRedirectBytes) throw EOAuthError(kPastedTooLong);
            size_t end;
            while ((end = pasted.find('\n')) != std::string::npos) {
                const std::string line = Trim(std::string_view(pasted).substr(0, end));
                pasted.erase(0, end + 1);
                if (!line.empty()) return CodeFromRedirect(line, state, listener.RedirectUri());
            }
        }
    }
}

}  // namespace

TOAuthTokenSource::TOAuthTokenSource(const CliOptions& options, TSecretStore* secrets, LogSink log)
    : options_(options), secrets_(secrets), log_(std::move(log)), settings_(options.OAuth2) {}

TOAuthTokenSource::~TOAuthTokenSource() {
    WipeSecret(refreshToken_);
}

TSecretKey TOAuthTokenSource::Key() const {
    return {options_.Host, options_.Port, options_.User, TSecretKind::OAuth2RefreshToken};
}

std::string TOAuthTokenSource::AccessToken() {
    if (!settings_.TokenCommand.empty()) return RunPasswordCommand(settings_.TokenCommand);
    settings_ = CompleteOAuthSettings(settings_);
    if (secrets_ != nullptr) {
        try {
            if (std::optional<std::string> stored = secrets_->Lookup(Key())) {
                log_("OAuth2 refresh token from the keyring.");
                refreshToken_ = std::move(*stored);
                return Refresh();
            }
        } catch (const ESecretServiceError& e) {
            log_(e.Message());
        }
    }
    return Authorize();
}

std::optional<std::string> TOAuthTokenSource::Renew() {
    if (renewed_) return std::nullopt;
    renewed_ = true;
    if (!settings_.TokenCommand.empty()) return RunPasswordCommand(settings_.TokenCommand);
    if (refreshToken_.empty()) return std::nullopt;
    log_("Access token refused; refreshing it once.");
    return Refresh();
}

std::string TOAuthTokenSource::Refresh() {
    const TTokenEndpoint endpoint{settings_.TokenUrl, settings_.ClientId, settings_.ClientSecret,
                                  options_.CAFile, options_.TimeoutSeconds};
    try {
        TTokens tokens = RefreshAccessToken(endpoint, refreshToken_);
        if (tokens.RefreshToken != refreshToken_) Keep(tokens.RefreshToken);
        return std::move(tokens.AccessToken);
    } catch (const EOAuthGrantRefused&) {
        WipeSecret(refreshToken_);
        if (secrets_ != nullptr) {
            try {
                secrets_->Delete(Key());
            } catch (const ESecretServiceError& e) {
                log_(e.Message());
            }
        }
        throw EOAuthError(kOAuthRefreshRefused);
    }
}

std::string TOAuthTokenSource::Authorize() {
    CheckEndpointUrl(settings_.AuthorizationUrl);
    TRedirectListener listener;
    const std::string state = MakeRandomToken();
    std::string verifier = MakeCodeVerifier();
    const std::string url =
        AuthorizationUrlOf({settings_.AuthorizationUrl, settings_.ClientId, listener.RedirectUri(),
                            settings_.Scope, state, CodeChallengeS256(verifier)});
    std::cerr << "To authorize glp, open this address in a browser:\n"
              << TerminalText(url) << "\n"
              << "Waiting for the browser at " << listener.RedirectUri()
              << " (on a machine without one, paste here the address the browser was sent "
                 "to).\n"
              << std::flush;
    const int32_t waitSeconds =
        options_.TimeoutSeconds > 0 ? options_.TimeoutSeconds : kAuthorizationWaitSeconds;
    std::string code = AwaitRedirectOrPaste(listener, state, waitSeconds * 1000);
    log_("Authorization received.");
    const TTokenEndpoint endpoint{settings_.TokenUrl, settings_.ClientId, settings_.ClientSecret,
                                  options_.CAFile, options_.TimeoutSeconds};
    TTokens tokens = ExchangeCode(endpoint, code, verifier, listener.RedirectUri());
    WipeSecret(code);
    WipeSecret(verifier);
    if (!tokens.RefreshToken.empty()) Keep(tokens.RefreshToken);
    return std::move(tokens.AccessToken);
}

void TOAuthTokenSource::Keep(const std::string& refreshToken) {
    refreshToken_ = refreshToken;
    if (secrets_ == nullptr) return;
    try {
        secrets_->Store(Key(), refreshToken);
        log_("OAuth2 refresh token kept in the keyring.");
    } catch (const ESecretServiceError& e) {
        // Never a file instead: the next run authorizes again.
        std::cerr << "glp: " << TerminalLines(e.Message()) << '\n';
    }
}

}  // namespace glp
