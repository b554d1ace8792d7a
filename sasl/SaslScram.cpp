/*
 * Runs the client side of a SCRAM log-in as a fixed series of steps kept in step_. InitialResponse
 * sends the user name and nonce and stores that text. ClientFinal derives keys from the password
 * and the server's salt, sends a proof over the messages so far and stores the signature the
 * server owes in return. CheckServerFinal compares that signature, and only then does Complete()
 * become true. Both sides compute over the same message texts, so these must be reused byte for
 * byte.
 */
#include "sasl/SaslScram.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <charconv>
#include <optional>
#include <vector>

#include "sasl/SaslBase64.h"

namespace glp {
namespace {

// The GS2 header of a client without channel binding, and its base64
// form that the client-final message repeats.
constexpr std::string_view kGs2Header = "n,,";

const EVP_MD* Digest(TSaslScram::THash hash) {
    return hash == TSaslScram::THash::Sha1 ? EVP_sha1() : EVP_sha256();
}

// The result may be a key, so the local buffer is wiped here; wiping the returned string is left
// to the caller.
std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(md, key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
             &length) == nullptr)
        throw ESaslError("SCRAM: HMAC nicht verfügbar");
    std::string result(reinterpret_cast<const char*>(out), length);
    OPENSSL_cleanse(out, sizeof out);
    return result;
}

std::string Hash(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1)
        throw ESaslError("SCRAM: Hash nicht verfügbar");
    return std::string(reinterpret_cast<const char*>(out), length);
}

// One "x=value" attribute of a SCRAM message, in order.
struct TAttribute {
    char name = 0;
    // Points into the parsed message, which must outlive it.
    std::string_view value;
};

// Splits message at "," into attributes; nothing when one is not "x=...".
std::optional<std::vector<TAttribute>> Attributes(std::string_view message) {
    std::vector<TAttribute> attributes;
    size_t start = 0;
    for (;;) {
        const size_t comma = message.find(',', start);
        // For the last part comma is npos, and substr cuts the oversized count at the end of
        // message.
        const std::string_view part = message.substr(start, comma - start);
        // Only the second character is tested, so "s=QQ==" keeps its padding and "r=" gives an
        // empty value. An empty message or a trailing "," leaves an empty part, which refuses the
        // whole message.
        if (part.size() < 2 || part[1] != '=') return std::nullopt;
        attributes.push_back({part[0], part.substr(2)});
        if (comma == std::string_view::npos) return attributes;
        start = comma + 1;
    }
}

// A nonce is printable ASCII except ",".
bool IsNonce(std::string_view value) {
    if (value.empty()) return false;
    for (const char c : value)
        if (c < 0x21 || c > 0x7E || c == ',') return false;
    return true;
}

}  // namespace

TSaslScram::TSaslScram(THash hash, std::string user, Secret password, std::string clientNonce)
    : hash_(hash),
      user_(std::move(user)),
      password_(std::move(password)),
      clientNonce_(std::move(clientNonce)) {
    if (clientNonce_.empty()) {
        unsigned char random[kScramNonceBytes];
        if (RAND_bytes(random, sizeof random) != 1)
            throw ESaslError("SCRAM: keine Zufallszahlen verfügbar");
        // 24 bytes make 32 characters without padding, and base64 has no ",", so the nonce needs
        // no escaping in the message.
        clientNonce_ =
            EncodeBase64(std::string_view(reinterpret_cast<char*>(random), sizeof random));
    }
}

std::string_view TSaslScram::Name() const noexcept {
    return hash_ == THash::Sha1 ? kSaslScramSha1 : kSaslScramSha256;
}

std::string TSaslScram::SaslName(std::string_view user) {
    std::string name;
    // One pass over the input, so the "=" of an escape is not escaped again: "a,b=c" becomes
    // "a=2Cb=3Dc".
    for (const char c : user) {
        if (c == '=')
            name += "=3D";
        else if (c == ',')
            name += "=2C";
        else
            name += c;
    }
    return name;
}

Secret TSaslScram::InitialResponse() {
    // Kept without the GS2 header, since ClientFinal puts exactly this text at the front of
    // authMessage.
    clientFirstBare_ = "n=" + SaslName(user_) + ",r=" + clientNonce_;
    step_ = TStep::ServerFirst;
    return Secret(std::string(kGs2Header) + clientFirstBare_);
}

Secret TSaslScram::Respond(std::string_view challenge) {
    switch (step_) {
        case TStep::ServerFirst:
            step_ = TStep::ServerFinal;
            return ClientFinal(challenge);
        case TStep::ServerFinal:
            CheckServerFinal(challenge);
            // Reached only when the check did not raise, so a wrong signature leaves Complete()
            // false.
            step_ = TStep::Done;
            return {};
        case TStep::ClientFirst:
        case TStep::Done:
            break;
    }
    throw ESaslError(kSaslUnexpectedChallenge);
}

Secret TSaslScram::ClientFinal(std::string_view serverFirst) {
    // Untrusted: "r=nonce,s=salt,i=count[,extensions]"; a mandatory
    // extension ("m=") cannot be understood.
    const auto attributes = Attributes(serverFirst);
    if (!attributes || attributes->size() < 3 || (*attributes)[0].name != 'r' ||
        (*attributes)[1].name != 's' || (*attributes)[2].name != 'i')
        throw ESaslError(kScramBadServerMessage);
    const std::string_view nonce = (*attributes)[0].value;
    // The server must repeat the client's nonce and add at least one character of its own; an
    // unchanged echo is refused as well.
    if (!IsNonce(nonce) || nonce.size() <= clientNonce_.size() || !nonce.starts_with(clientNonce_))
        throw ESaslError(kScramNonceMismatch);
    const std::optional<std::string> salt = DecodeBase64((*attributes)[1].value);
    if (!salt || salt->empty()) throw ESaslError(kScramBadServerMessage);
    const std::string_view countText = (*attributes)[2].value;
    int64_t iterations = 0;
    const auto [end, error] =
        std::from_chars(countText.data(), countText.data() + countText.size(), iterations);
    // The whole text must be a number: "4096x" stops early and an overflowing count sets error. A
    // minus sign parses, and the range check below refuses it.
    if (error != std::errc() || end != countText.data() + countText.size())
        throw ESaslError(kScramBadServerMessage);
    // Checked before any key is derived, as the work grows with the count. The default limit also
    // keeps the cast to int below exact.
    if (iterations < 1 || iterations > MaxIterations) throw ESaslError(kScramIterationsOutOfRange);

    const EVP_MD* md = Digest(hash_);
    const int size = EVP_MD_get_size(md);
    // One digest long: 20 bytes for SHA-1, 32 for SHA-256.
    std::string salted(static_cast<size_t>(size), '\0');
    if (PKCS5_PBKDF2_HMAC(password_.Reveal().data(), static_cast<int>(password_.Size()),
                          reinterpret_cast<const unsigned char*>(salt->data()),
                          static_cast<int>(salt->size()), static_cast<int>(iterations), md, size,
                          reinterpret_cast<unsigned char*>(salted.data())) != 1)
        throw ESaslError("SCRAM: PBKDF2 nicht verfügbar");
    std::string clientKey = Hmac(md, salted, "Client Key");
    const std::string storedKey = Hash(md, clientKey);
    // The header "n,," appears here as "biws", and the nonce is the full one, client's and
    // server's parts together.
    const std::string withoutProof = "c=" + EncodeBase64(kGs2Header) + ",r=" + std::string(nonce);
    // The three texts joined by ",": client-first without its header, server-first as received,
    // client-final without its proof. A changed byte in one of them makes proof and signature fail
    // to match.
    const std::string authMessage =
        clientFirstBare_ + "," + std::string(serverFirst) + "," + withoutProof;
    std::string proof = Hmac(md, storedKey, authMessage);
    // Until here proof holds the client's signature. XOR with clientKey hides the key; a server
    // that knows storedKey can compute the same signature, undo the XOR and hash the key to
    // compare. Both strings come from the same digest, so their lengths agree.
    for (size_t i = 0; i < proof.size(); ++i) proof[i] = static_cast<char>(proof[i] ^ clientKey[i]);
    std::string serverKey = Hmac(md, salted, "Server Key");
    // Computed now because it needs salted and authMessage, neither of which outlives this call.
    expectedServerSignature_ = Hmac(md, serverKey, authMessage);
    WipeSecret(salted);
    WipeSecret(clientKey);
    WipeSecret(serverKey);
    std::string proofText = EncodeBase64(proof);
    WipeSecret(proof);
    Secret message;
    // The 3 is for ",p=".
    message.Reserve(withoutProof.size() + 3 + proofText.size());
    message.Append(withoutProof).Append(",p=").Append(proofText);
    WipeSecret(proofText);
    return message;
}

void TSaslScram::CheckServerFinal(std::string_view serverFinal) {
    // Untrusted: "v=signature" or "e=error" (extensions may follow).
    const auto attributes = Attributes(serverFinal);
    if (!attributes || attributes->empty()) throw ESaslError(kScramBadServerMessage);
    const TAttribute& first = attributes->front();
    if (first.name == 'e') {
        // The server's reason, shown as it is: bounded and printable only.
        constexpr size_t kShownErrorLength = 64;
        std::string reason;
        for (const char c : first.value.substr(0, kShownErrorLength))
            reason += (c >= 0x20 && c <= 0x7E) ? c : '?';
        throw ESaslError(kScramServerError + reason);
    }
    if (first.name != 'v') throw ESaslError(kScramBadServerMessage);
    const std::optional<std::string> signature = DecodeBase64(first.value);
    // The sizes are compared first because CRYPTO_memcmp reads the same count from both sides; its
    // time does not depend on where they differ.
    if (!signature || signature->size() != expectedServerSignature_.size() ||
        CRYPTO_memcmp(signature->data(), expectedServerSignature_.data(), signature->size()) != 0)
        throw ESaslError(kScramForgedSignature);
}

}  // namespace glp
