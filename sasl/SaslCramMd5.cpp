/*
 * Answers one server challenge with the user name, a blank and the keyed MD5 of the challenge in
 * hex. Respond sets answered_ as its last step, so Complete() stays false when the HMAC fails, and
 * a further call raises.
 */
#include "sasl/SaslCramMd5.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace glp {

TSaslCramMd5::TSaslCramMd5(std::string user, Secret password)
    : user_(std::move(user)), password_(std::move(password)) {}

Secret TSaslCramMd5::Respond(std::string_view challenge) {
    if (answered_ || challenge.empty()) throw ESaslError(kSaslUnexpectedChallenge);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_md5(), password_.Reveal().data(), static_cast<int>(password_.Size()),
             reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
             &length) == nullptr)
        throw ESaslError("CRAM-MD5: HMAC-MD5 nicht verfügbar");
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string response = user_ + " ";
    // High half of the byte first, so 0x0A becomes "0a" and the 16 bytes of MD5 become 32 digits.
    for (unsigned int i = 0; i < length; ++i) {
        response += kHexDigits[digest[i] >> 4];
        response += kHexDigits[digest[i] & 0x0F];
    }
    answered_ = true;
    return Secret(std::move(response));
}

}  // namespace glp
