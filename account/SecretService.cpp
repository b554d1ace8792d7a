// The Secret Service through libsecret's simple password calls.
#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "account/SecretStore.h"

namespace glp {
namespace {

constexpr const char* kAppName = "glimmerpost";
// The app attribute of refresh tokens: a lookup of the password, which
// matches on the attributes it names, never finds one.
constexpr const char* kOAuth2AppName = "glimmerpost-oauth2";

// The app attribute alone keeps the two kinds apart: with the same host, port and user, a password
// and a refresh token are two items, and storing or deleting one leaves the other in place.
const char* AppOf(const TSecretKey& key) {
    return key.Kind == TSecretKind::OAuth2RefreshToken ? kOAuth2AppName : kAppName;
}

// The schema is static so that the returned pointer stays valid after the call. Its attribute
// names and types must agree with the name and value pairs that Lookup, Store and Delete pass; the
// entry with a null name ends the list.
const SecretSchema* PasswordSchema() {
    // Items stored by other means (secret-tool store) with the same
    // attributes count too: the schema's name is not matched.
    static const SecretSchema schema = {"example.orvenna.glimmerpost.Password",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// A bound on one blocking call: cancels it when waitMs pass first.
class TCallBound {
public:
    // The watch thread starts here, so time runs from construction, and one bound set before
    // several calls limits their sum. watch_ must stay the last member: members are initialised in
    // the order of declaration, and Watch uses the mutex, the condition and done_ at once.
    explicit TCallBound(int32_t waitMs)
        : cancellable_(g_cancellable_new()), waitMs_(waitMs), watch_([this] { Watch(); }) {}
    ~TCallBound() {
        {
            // Setting done_ under the mutex means Watch either sees it before sleeping or is woken
            // by the notify. Without the lock the wake-up could fall between its check and its
            // wait, and the destructor would sit out the rest of waitMs.
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        // The join comes before the unref because Watch may still be cancelling the object. A
        // std::thread destroyed while joinable would also end the program.
        watch_.join();
        g_object_unref(cancellable_);
    }
    TCallBound(const TCallBound&) = delete;
    TCallBound& operator=(const TCallBound&) = delete;

    GCancellable* Cancellable() const { return cancellable_; }
    int32_t WaitMs() const { return waitMs_; }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for returns the predicate's value, so it is false only when the time has passed
        // with done_ still unset. A call that ends in time is not cancelled, and a spurious
        // wake-up just goes on waiting.
        if (!ended_.wait_for(lock, std::chrono::milliseconds(waitMs_), [this] { return done_; }))
            g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    int32_t waitMs_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watch_;
};

// Whether error says the service never answered: our bound cancelled the
// call, or D-Bus gave up waiting for the reply.
bool NoAnswer(const GError* error) {
    // g_error_matches compares domain and code together, so the GIO and D-Bus forms of a timeout
    // are listed separately.
    return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT);
}

// Turns a GError into the exception (and frees it).
[[noreturn]] void Fail(const char* what, GError* error, const TCallBound& bound) {
    if (error != nullptr && NoAnswer(error)) {
        g_error_free(error);
        throw ESecretServiceError(std::string("Secret Service: cannot ") + what +
                                  " the password: " + kKeyringDidNotAnswer + " (waited at most " +
                                  std::to_string(bound.WaitMs() / 1000) + " s)");
    }
    // The message belongs to the GError, so it is copied before the error is freed.
    std::string reason =
        error != nullptr && error->message != nullptr ? error->message : "no reason";
    if (error != nullptr) g_error_free(error);
    throw ESecretServiceError(std::string("Secret Service: cannot ") + what +
                              " the password: " + reason);
}

// Each operation makes its own TCallBound and hands its cancellable to the blocking libsecret
// calls. Lookup, Store and Delete turn a GError into an exception through Fail, while State maps
// it to a TKeyringState.
class TSecretService : public TSecretStore {
public:
    explicit TSecretService(int32_t waitMs) : waitMs_(waitMs) {}

    TKeyringState State() override {
        // Bounded like every call: a keyring that does not answer is none.
        const TCallBound bound(waitMs_);
        GError* error = nullptr;
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_NONE, bound.Cancellable(), &error);
        if (service == nullptr) {
            if (error != nullptr) g_error_free(error);
            return TKeyringState::Unavailable;
        }
        // This second call shares the bound of the first, so State as a whole is limited to
        // waitMs, not twice that. error is still null here, as GLib requires of an error pointer
        // passed in.
        SecretCollection* collection =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                             SECRET_COLLECTION_NONE, bound.Cancellable(), &error);
        g_object_unref(service);
        if (error != nullptr) {
            // An alias that names a collection which is not there (GNOME
            // Keyring's "login" before it was ever made) is no keyring.
            const bool missing =
                g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
            g_error_free(error);
            return missing ? TKeyringState::NoDefaultKeyring : TKeyringState::Unavailable;
        }
        // No error and no collection means that the default alias points to nothing.
        if (collection == nullptr) return TKeyringState::NoDefaultKeyring;
        const bool locked = secret_collection_get_locked(collection);
        g_object_unref(collection);
        return locked ? TKeyringState::Locked : TKeyringState::Ready;
    }

    std::optional<Secret> Lookup(const TSecretKey& key) override {
        GError* error = nullptr;
        const TCallBound bound(waitMs_);
        // The trailing arguments are name and value pairs closed by nullptr. They are variadic, so
        // the compiler does not convert them: the port must be passed as the int the schema's
        // integer type calls for.
        gchar* secret = secret_password_lookup_sync(PasswordSchema(), bound.Cancellable(), &error,
                                                    "app", AppOf(key), "host", key.Host.c_str(),
                                                    "port", static_cast<int>(key.Port), "user",
                                                    key.User.c_str(), nullptr);
        // The error is tested first because a null result alone does not tell a failure from an
        // item that does not exist. Fail frees the error and does not return.
        if (error != nullptr) Fail("read", error, bound);
        if (secret == nullptr) return std::nullopt;
        Secret result{std::string_view(secret)};
        secret_password_free(secret);  // wipes the copy libsecret held
        return result;
    }

    void Store(const TSecretKey& key, const Secret& secret) override {
        GError* error = nullptr;
        const TCallBound bound(waitMs_);
        // The label is what keyring programs show and plays no part in lookups. User "u" on host
        // "h" with port 993 gives "Glimmerpost: u@h:993".
        const std::string label =
            std::string(key.Kind == TSecretKind::OAuth2RefreshToken ? "Glimmerpost OAuth2: "
                                                                    : "Glimmerpost: ") +
            key.User + "@" + key.Host + ":" + std::to_string(key.Port);
        secret_password_store_sync(PasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   secret.RevealCString(), bound.Cancellable(), &error, "app",
                                   AppOf(key), "host", key.Host.c_str(), "port",
                                   static_cast<int>(key.Port), "user", key.User.c_str(), nullptr);
        if (error != nullptr) Fail("store", error, bound);
    }

    void Delete(const TSecretKey& key) override {
        GError* error = nullptr;
        const TCallBound bound(waitMs_);
        // The boolean result is left aside because it is also false when no item matched; only
        // error tells a failure.
        secret_password_clear_sync(PasswordSchema(), bound.Cancellable(), &error, "app", AppOf(key),
                                   "host", key.Host.c_str(), "port", static_cast<int>(key.Port),
                                   "user", key.User.c_str(), nullptr);
        if (error != nullptr) Fail("delete", error, bound);
    }

private:
    int32_t waitMs_;
};

}  // namespace

std::unique_ptr<TSecretStore> MakeSecretService(int32_t waitMs) {
    return std::make_unique<TSecretService>(waitMs);
}

}  // namespace glp
