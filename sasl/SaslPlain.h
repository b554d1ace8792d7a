// PLAIN (RFC 4616): user name and password in one message, readable by
// whoever reads the connection. Only over a protected connection, to a
// loopback address, or when the user chose it.
#pragma once

#include <string>

#include "sasl/SaslMechanism.h"

namespace glp {

inline constexpr const char* kSaslPlainNul =
    "PLAIN: Benutzername und Passwort dürfen kein NUL-Zeichen enthalten";

class TSaslPlain : public TSaslMechanism {
public:
    // Raises ESaslError when user or password holds a NUL (the separator).
    TSaslPlain(std::string user, Secret password);

    std::string_view Name() const noexcept override { return kSaslPlain; }
    bool HasInitialResponse() const noexcept override { return true; }
    // NUL + user + NUL + password (no authorization identity).
    Secret InitialResponse() override;
    // PLAIN has no challenges: any raises ESaslError.
    Secret Respond(std::string_view challenge) override;
    bool Complete() const noexcept override { return sent_; }

private:
    std::string user_;
    Secret password_;
    bool sent_ = false;
};

}  // namespace glp
