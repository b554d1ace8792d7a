/*
 * Hashes a file chunk by chunk through OpenSSL, so memory use does not grow with the file.
 */
#include "cli/FileDigest.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>

#include "base/SysUtils.h"

namespace glp {
namespace {

// Bytes read from the file per digest update.
constexpr size_t kReadChunk = 65536;

[[noreturn]] void FailToRead(const std::string& path) {
    throw Exception("cannot read " + path);
}

}  // namespace

std::string FileSha256Hex(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) FailToRead(path);
    // The deleter frees the context on each way out, also when a read error throws below.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw Exception("SHA-256 is not available");
    }
    std::array<char, kReadChunk> chunk;
    // A short last chunk makes read() fail although gcount() still holds bytes to hash: 70000
    // bytes arrive as 65536, then 4464.
    while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<size_t>(file.gcount()));
    }
    // End of file also ends the loop with failbit set, so only bad() marks a read error.
    if (file.bad()) FailToRead(path);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

}  // namespace glp
