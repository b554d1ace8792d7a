/*
 * Makes the random tokens of a sign-in and the SHA-256 challenge derived from one, both passed
 * through EncodeBase64Url so that they can stand in a URL unescaped.
 */
#include "oauth/Pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "oauth/OAuthError.h"

namespace glp {
namespace {

// 256 bits: the verifier must not be guessable within its lifetime.
constexpr size_t kRandomTokenBytes = 32;

}  // namespace

std::string EncodeBase64Url(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // writes: 32 bytes need 4 * 11 + 1 = 45, of which 44 are text and 43 remain without the "=".
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(written));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::string MakeRandomToken() {
    unsigned char bytes[kRandomTokenBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw EOAuthError("OAuth2: keine Zufallszahlen verfügbar");
    return EncodeBase64Url(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string CodeChallengeS256(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // The hash covers the verifier's characters, not the random bytes behind them.
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return EncodeBase64Url(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace glp
