/*
 * Turns bytes into padded base64 and back through OpenSSL's block functions. DecodeBase64 checks
 * the length and the characters before the call, because EVP_DecodeBlock is more lenient, then
 * encodes the outcome again and compares it with the input. An accepted text is therefore exactly
 * what EncodeBase64 writes for its bytes.
 */
#include "sasl/SaslBase64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace glp {
namespace {

bool IsBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    // Four characters for each started group of three: 1 byte gives 4, 4 bytes give 8. The closing
    // NUL that EVP_EncodeBlock adds lands on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return text;
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(std::max(written, 0)));
    return text;
}

Secret EncodeBase64(const Secret& bytes) {
    return Secret(EncodeBase64(bytes.Reveal()));
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // At most two "=" count as padding; a third stays in body and fails the alphabet check, so
    // "A===" is refused.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::string_view body = text.substr(0, text.size() - padding);
    // EVP_DecodeBlock skips blanks and accepts "=" inside; neither is base64.
    if (!std::all_of(body.begin(), body.end(), IsBase64Character)) return std::nullopt;
    if (text.empty()) return std::string();
    std::string bytes(text.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    bytes.resize(static_cast<size_t>(decoded) - padding);
    // Bits left over in the last group must be zero: one text per bytes.
    if (EncodeBase64(bytes) != text) return std::nullopt;
    // "Zg==" gets here, "Zh==" does not: both decode to "f", which encodes to "Zg==".
    return bytes;
}

}  // namespace glp
