/*
 * Builds the single message of user name and password, parted by NUL bytes. The constructor
 * refuses a NUL in either, so the server can split the message in just one way. InitialResponse
 * marks the exchange complete, and Respond raises whatever it is given.
 */
#include "sasl/SaslPlain.h"

namespace glp {

TSaslPlain::TSaslPlain(std::string user, Secret password)
    : user_(std::move(user)), password_(std::move(password)) {
    // The length is given because the literal alone would end at its first NUL and make an empty
    // view.
    constexpr std::string_view kNul("\0", 1);
    if (user_.find('\0') != std::string::npos || password_.Contains(kNul))
        throw ESaslError(kSaslPlainNul);
}

Secret TSaslPlain::InitialResponse() {
    sent_ = true;
    constexpr std::string_view kNul("\0", 1);
    Secret message;
    // Two more for the NULs: "tim" with "pw" makes 7 bytes.
    message.Reserve(user_.size() + password_.Size() + 2);
    message.Append(kNul).Append(user_).Append(kNul).Append(password_);
    return message;
}

Secret TSaslPlain::Respond(std::string_view) {
    throw ESaslError(kSaslUnexpectedChallenge);
}

}  // namespace glp
