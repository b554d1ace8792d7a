// CRAM-MD5 (RFC 2195): the server's challenge answered with the user name
// and the HMAC-MD5 of it keyed with the password. The password does not
// cross the connection, but the server proves nothing.
#pragma once

#include <string>

#include "sasl/SaslMechanism.h"

namespace glp {

class TSaslCramMd5 : public TSaslMechanism {
public:
    TSaslCramMd5(std::string user, Secret password);

    std::string_view Name() const noexcept override { return kSaslCramMd5; }
    bool HasInitialResponse() const noexcept override { return false; }
    // Not called: the server speaks first.
    Secret InitialResponse() override { return {}; }
    // The one challenge -> "user " + 32 lower-case hex digits. An empty or
    // a second challenge raises ESaslError.
    Secret Respond(std::string_view challenge) override;
    bool Complete() const noexcept override { return answered_; }

private:
    std::string user_;
    Secret password_;
    bool answered_ = false;
};

}  // namespace glp
