/*
 * Sends an access token in one initial message and handles the server's refusal of it. The
 * constructor rejects characters that would break the message's fields, so InitialResponse can
 * join the parts without escaping. When a JSON challenge comes instead of success, Respond records
 * the refusal, which makes Complete() false, and keeps a shortened status for display.
 */
#include "sasl/SaslOAuth.h"

#include <nlohmann/json.hpp>

namespace glp {
namespace {

// A status is a short code; more is not shown.
constexpr size_t kMaxShownStatus = 40;

bool HasControl(std::string_view text) {
    // The cast keeps bytes of UTF-8 text from counting as controls where char is signed; the
    // separator ^A (0x01) is among those caught.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace

TSaslBearer::TSaslBearer(TKind kind, std::string user, Secret accessToken)
    : kind_(kind), user_(std::move(user)), token_(std::move(accessToken)) {
    // Checks the members, as the parameters have been moved from. XOAUTH2 may have "," and "=" in
    // the user name because its user field ends only at ^A.
    const bool badUser = HasControl(user_) || (kind_ == TKind::OAuthBearer &&
                                               user_.find_first_of(",=") != std::string::npos);
    if (badUser || HasControl(token_.Reveal())) throw ESaslError(kSaslOAuthBadCharacter);
}

std::string_view TSaslBearer::Name() const noexcept {
    return kind_ == TKind::XOAuth2 ? kSaslXOAuth2 : kSaslOAuthBearer;
}

Secret TSaslBearer::InitialResponse() {
    sent_ = true;
    constexpr std::string_view kAuth = "auth=Bearer ";
    Secret message;
    // The 8 covers the fixed bytes of either form: "user=" and three ^A, or "n,a=", "," and three
    // ^A.
    message.Reserve(user_.size() + kAuth.size() + token_.Size() + 8);
    if (kind_ == TKind::XOAuth2)
        message.Append("user=").Append(user_).Append("\x01");
    else
        message.Append("n,a=").Append(user_).Append(",\x01");
    message.Append(kAuth).Append(token_).Append("\x01\x01");
    return message;
}

Secret TSaslBearer::Respond(std::string_view challenge) {
    if (refused_) throw ESaslError(kSaslUnexpectedChallenge);
    // Untrusted: the server's JSON, bounded by the line it came on.
    const nlohmann::json error = nlohmann::json::parse(challenge, nullptr, false);
    // With exceptions switched off, unreadable JSON gives a discarded value, which is no object
    // and is refused here too.
    if (!error.is_object()) throw ESaslError(kSaslUnexpectedChallenge);
    refused_ = true;
    const auto status = error.find("status");
    // A missing or numeric status leaves status_ empty; the challenge is still answered.
    if (status != error.end() && status->is_string()) {
        for (const char c : status->get_ref<const std::string&>()) {
            if (status_.size() == kMaxShownStatus) break;
            status_ += (c >= 0x20 && c <= 0x7E) ? c : '?';
        }
    }
    return Secret("\x01");
}

}  // namespace glp
