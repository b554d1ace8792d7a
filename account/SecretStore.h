// Where passwords are remembered: the desktop's keyring through the Secret
// Service (GNOME Keyring, KWallet, KeePassXC), never a file. The interface
// lets unit tests use a fake; the programs use MakeSecretService().
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/SysUtils.h"

namespace glp {

// The Secret Service did not answer or refused (no keyring daemon, no
// session bus, locked and the user declined). The message says why and
// never holds the secret.
class ESecretServiceError : public Exception {
public:
    using Exception::Exception;
};

// What a keyring item holds: the mailbox password, or the OAuth2 refresh
// token (kept apart, so a password lookup never finds a token).
enum class TSecretKind { Password, OAuth2RefreshToken };

// Which secret: the mailbox's host, port and user. With the program's
// name (per kind) these are the item's attributes in the keyring.
struct TSecretKey {
    std::string Host;
    int32_t Port = 0;
    std::string User;
    TSecretKind Kind = TSecretKind::Password;
};

// Whether a password stored now would be kept: the default keyring is
// there and open (Ready), locked, missing, or no Secret Service answers.
enum class TKeyringState { Ready, Locked, NoDefaultKeyring, Unavailable };

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // How the keyring stands now. Never prompts and never raises. A store
    // that has no such notion is always Ready.
    virtual TKeyringState State() { return TKeyringState::Ready; }
    // The password stored for key; empty when there is none. Raises
    // ESecretServiceError.
    virtual std::optional<std::string> Lookup(const TSecretKey& key) = 0;
    // Stores (or replaces) the password for key. Raises ESecretServiceError.
    virtual void Store(const TSecretKey& key, const std::string& secret) = 0;
    // Removes the password for key (nothing stored is no error). Raises
    // ESecretServiceError.
    virtual void Delete(const TSecretKey& key) = 0;
};

// Longest wait of one call to the Secret Service (bus, keyring daemon, its
// unlock prompt). Past it the call is cancelled. A little more than D-Bus's
// own 25 s reply limit, so a keyring that drops calls ends the same way.
inline constexpr int32_t kSecretServiceWaitMs = 30000;
// The reason of ESecretServiceError when the wait is over (or D-Bus gave
// up waiting for a reply).
inline constexpr const char* kKeyringDidNotAnswer = "the keyring did not answer";

// The Secret Service on the session bus (libsecret), items of the schema
// "example.orvenna.glimmerpost.Password" with the attributes app
// ("glimmerpost", "glimmerpost-oauth2" for a refresh token), host, port and user; an item with
// these attributes stored by other means (secret-tool store) is found too. Each call blocks until
// the service answers (or the keyring's unlock prompt is answered), at most waitMs; then it
// raises ESecretServiceError with kKeyringDidNotAnswer.
std::unique_ptr<TSecretStore> MakeSecretService(int32_t waitMs = kSecretServiceWaitMs);

}  // namespace glp
