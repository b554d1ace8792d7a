/*
 * Builds the token source that signs glp in with OAuth2, supplying the settings and two callbacks:
 * one that asks the person to authorize in a browser, one that reports progress. The first prints
 * the address and then waits in AwaitRedirectOrPaste, where a single poll loop watches both the
 * redirect listener and standard input until one yields the code or time runs out. Both callbacks
 * are moved into the returned source and run later, so they hold copies of what they need.
 */
#include "cli/OAuthToken.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <vector>

#include "cli/DisplayText.h"
#include "cli/TextOutput.h"
#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"
#include "oauth/RedirectListener.h"

namespace glp {
namespace {

constexpr const char* kPastedTooLong = "OAuth2: Die eingefügte Adresse ist zu lang";

// Waits for the redirect on listener or a pasted address on standard
// input, whichever comes first, at most timeoutMs. Returns the code.
std::string AwaitRedirectOrPaste(TRedirectListener& listener, const std::string& state,
                                 int32_t timeoutMs) {
    // The end is fixed once on a clock that does not follow changes of the system time, so
    // wake-ups and half-typed input do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool stdinOpen = true;
    std::string pasted;  // untrusted: whatever was typed or piped in
    std::vector<pollfd> waits;
    for (;;) {
        // The listener is served at the top of each round, so a redirect that has arrived wins
        // over a pasted line and over the timeout.
        if (std::optional<std::string> code = listener.ServeReady(state)) return std::move(*code);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) throw EOAuthError(kOAuthRedirectTimeout);
        int slice = static_cast<int>(left);
        // A negative value means no expiry is pending. With 120000 ms left and an expiry in 5000
        // ms, poll sleeps at most 5000 ms and the listener is served again.
        if (const int expiry = listener.NextExpiryMs(); expiry >= 0)
            slice = std::min(slice, expiry);
        waits.clear();
        // Standard input must be added first, because waits[0] is taken for it below. Once closed
        // it is left out; poll would otherwise report its end at once in every round.
        if (stdinOpen) waits.push_back({STDIN_FILENO, POLLIN, 0});
        listener.AddWaits(waits);
        const int ready = ::poll(waits.data(), waits.size(), slice);
        if (ready < 0 && errno != EINTR) throw EOAuthError(kOAuthListenerFailed);
        if (ready <= 0) continue;
        // Any event counts, not just POLLIN, so that a hang-up also leads to the read that notices
        // the end of input.
        if (stdinOpen && waits[0].revents != 0) {
            char buffer[1024];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                stdinOpen = false;  // nothing more will be pasted; the browser may still come
                continue;
            }
            pasted.append(buffer, static_cast<size_t>(n));
            if (pasted.size() > kMaxPastedRedirectBytes) throw EOAuthError(kPastedTooLong);
            size_t end;
            // Input may arrive in pieces, so an unfinished line stays in pasted until its newline
            // comes. Blank lines are dropped and the wait goes on; the first other line is taken
            // as the address.
            while ((end = pasted.find('\n')) != std::string::npos) {
                const std::string line = Trim(std::string_view(pasted).substr(0, end));
                pasted.erase(0, end + 1);
                if (!line.empty()) return CodeFromRedirect(line, state, listener.RedirectUri());
            }
        }
    }
}

}  // namespace

std::unique_ptr<TOAuthTokenSource> MakeGlpTokenSource(const CliOptions& options,
                                                      TSecretStore* secrets, const LogSink& log) {
    TOAuthContext context;
    context.Settings = options.OAuth2;
    context.Key = {options.Host, options.Port, options.User};
    context.CAFile = options.CAFile;
    context.TimeoutSeconds = options.TimeoutSeconds;
    // A timeout of 0 or less does not mean an endless wait here: kAuthorizationWaitSeconds takes
    // its place.
    const int32_t waitSeconds =
        options.TimeoutSeconds > 0 ? options.TimeoutSeconds : kAuthorizationWaitSeconds;
    auto authorize = [waitSeconds](const std::string& url, TRedirectListener& listener,
                                   const std::string& state) {
        // The prompt goes to standard error, so it does not mix with results on standard output,
        // and is flushed before the wait begins.
        std::cerr << "To authorize glp, open this address in a browser:\n"
                  << TerminalText(url) << "\n"
                  << "Waiting for the browser at " << listener.RedirectUri()
                  << " (on a machine without one, paste here the address the browser was sent "
                     "to).\n"
                  << std::flush;
        return AwaitRedirectOrPaste(listener, state, waitSeconds * 1000);
    };
    // Keyring trouble is worth a line even without -v: the token is not kept.
    auto report = [log](const std::string& line) {
        if (line.starts_with("Secret Service")) {
            std::cerr << "glp: " << TerminalLines(line) << '\n';
        } else {
            log(line);
        }
    };
    return std::make_unique<TOAuthTokenSource>(std::move(context), secrets, std::move(authorize),
                                               std::move(report));
}

}  // namespace glp
