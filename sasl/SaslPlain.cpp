#include "sasl/SaslPlain.h"

namespace glp {

TSaslPlain::TSaslPlain(std::string user, std::string password)
    : user_(std::move(user)), password_(std::move(password)) {
    if (user_.find('\0') != std::string::npos || password_.find('\0') != std::string::npos) {
        WipeSecret(password_);
        throw ESaslError(kSaslPlainNul);
    }
}

TSaslPlain::~TSaslPlain() {
    WipeSecret(password_);
}

std::string TSaslPlain::InitialResponse() {
    sent_ = true;
    std::string message;
    message.reserve(user_.size() + password_.size() + 2);
    message += '\0';
    message += user_;
    message += '\0';
    message += password_;
    return message;
}

std::string TSaslPlain::Respond(std::string_view) {
    throw ESaslError(kSaslUnexpectedChallenge);
}

}  // namespace glp
