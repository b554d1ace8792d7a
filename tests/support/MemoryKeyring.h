// A keyring in memory for unit tests: items by kind and user.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "account/SecretStore.h"

namespace glp::test {

class MemoryKeyring : public TSecretStore {
public:
    std::optional<Secret> Lookup(const TSecretKey& key) override {
        const auto it = items.find(Name(key));
        if (it == items.end()) return std::nullopt;
        return Secret(it->second);
    }
    void Store(const TSecretKey& key, const Secret& secret) override {
        items[Name(key)] = secret.Reveal();
    }
    void Delete(const TSecretKey& key) override { items.erase(Name(key)); }
    // "password:USER" or "oauth2:USER".
    static std::string Name(const TSecretKey& key) {
        return (key.Kind == TSecretKind::OAuth2RefreshToken ? "oauth2:" : "password:") + key.User;
    }
    std::map<std::string, std::string> items;
};

}  // namespace glp::test
