// The bearer-token mechanisms: XOAUTH2 (Google's and Microsoft's) and
// OAUTHBEARER (RFC 7628). Both send the access token in the initial
// response; a server that refuses it sends a base64 JSON challenge
// ({"status":"401",...}) and waits for the dummy response 0x01 before its
// "-ERR".
#pragma once

#include <string>

#include "sasl/SaslMechanism.h"

namespace glp {

inline constexpr std::string_view kSaslXOAuth2 = "XOAUTH2";
inline constexpr std::string_view kSaslOAuthBearer = "OAUTHBEARER";

inline constexpr const char* kSaslOAuthBadCharacter =
    "OAuth2: Benutzername und Token dürfen keine Steuerzeichen oder Kommas enthalten";

class TSaslBearer : public TSaslMechanism {
public:
    enum class TKind { XOAuth2, OAuthBearer };
    // Raises ESaslError when user holds a control character or (for the
    // gs2 header of OAUTHBEARER) a "," or "=", or the token a control
    // character: either would change the message's fields.
    TSaslBearer(TKind kind, std::string user, Secret accessToken);

    std::string_view Name() const noexcept override;
    bool HasInitialResponse() const noexcept override { return true; }
    // XOAUTH2: "user=" USER ^A "auth=Bearer " TOKEN ^A ^A.
    // OAUTHBEARER: "n,a=" USER "," ^A "auth=Bearer " TOKEN ^A ^A.
    Secret InitialResponse() override;
    // The server's error challenge (JSON): its "status" is kept for
    // FailureStatus and the dummy response 0x01 returned. A second
    // challenge or one that is not a JSON object raises ESaslError.
    Secret Respond(std::string_view challenge) override;
    bool Complete() const noexcept override { return sent_ && !refused_; }

    // The "status" of the server's error challenge ("401", "invalid_token"),
    // shown safely; "" when none came.
    const std::string& FailureStatus() const noexcept { return status_; }

private:
    TKind kind_;
    std::string user_;
    Secret token_;
    std::string status_;
    bool sent_ = false;
    bool refused_ = false;
};

}  // namespace glp
