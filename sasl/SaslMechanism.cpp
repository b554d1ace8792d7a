/*
 * Zeroes a string's bytes before clearing it; OPENSSL_cleanse is used since a plain memset could
 * be optimised away.
 */
#include "sasl/SaslMechanism.h"

#include <openssl/crypto.h>

namespace glp {

void WipeSecret(std::string& secret) noexcept {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace glp
