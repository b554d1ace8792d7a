/*
 * Tries the password sources in turn and returns the first password found. A keyring that fails
 * does not end the search: its message is kept and joined to the final error if the last source
 * fails too.
 */
#include "cli/PasswordSources.h"

#include <cstdlib>

#include "account/PasswordCommand.h"
#include "cli/Password.h"

namespace glp {

Secret ObtainSessionPassword(const CliOptions& options, TSecretStore* secrets, const LogSink& log) {
    // Tests for set, not for non-empty, so an empty GLP_PASSWORD still wins.
    if (std::getenv(kPasswordVariable) != nullptr) return ObtainPassword();
    if (!options.PasswordCommand.empty())
        return RunPasswordCommand(options.PasswordCommand, options.TimeoutSeconds);
    std::string keyringFailure;
    if (secrets != nullptr) {
        try {
            if (auto stored = secrets->Lookup({options.Host, options.Port, options.User})) {
                log("Password from the keyring.");
                return std::move(*stored);
            }
        } catch (const ESecretServiceError& e) {
            log(e.Message());
            keyringFailure = e.Message();
        }
    }
    try {
        // The variable is known to be unset here, so this prompts or raises.
        return ObtainPassword();
    } catch (const Exception& e) {
        // Without a password from elsewhere, the keyring's failure is the
        // reason worth telling.
        if (keyringFailure.empty()) throw;
        throw Exception(e.Message() + " (" + keyringFailure + ")");
    }
}

}  // namespace glp
