// A keyring in memory for unit tests: items by kind and user.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "account/SecretStore.h"

namespace glp::test {

class MemoryKeyring : public TSecretStore {
public:
    std::optional<std::string> Lookup(const TSecretKey& key) override {
        const auto it = items.find(Name(key));
        return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void Store(const TSecretKey& key, const std::string& secret) override {
        items[Name(key)] = secret;
    }
    void Delete(const TSecretKey& key) override { items.erase(Name(key)); }
    // "password:USER" or "oauth2:USER".
    static std::string Name(const TSecretKey& key) {
        return (key.Kind == TSecretKind::OAuth2RefreshToken ? "oauth2:" : "password:") + key.User;
    }
    std::map<std::string, std::string> items;
};

}  // namespace glp::test
