// Fuzz target: server messages of a SASL exchange. The input up to its
// first line feed is SCRAM-SHA-256's server-first message, the rest its
// server-final message (the corpus starts from RFC 7677's example, whose
// client nonce is fixed here); the whole input is also a CRAM-MD5
// challenge and base64 text. Only ESaslError may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sasl/SaslBase64.h"
#include "sasl/SaslCramMd5.h"
#include "sasl/SaslScram.h"

using namespace glp;

namespace {
// Keeps each run fast: PBKDF2 costs one HMAC per iteration.
constexpr int64_t kFuzzMaxIterations = 4096;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string serverFirst = input.substr(0, newline);
    const std::string serverFinal = newline == std::string::npos ? "" : input.substr(newline + 1);
    try {
        TSaslScram scram(TSaslScram::THash::Sha256, "user", Secret("pencil"),
                         "rOprNGfwEbeRWgbNEkqO");
        scram.MaxIterations = kFuzzMaxIterations;
        scram.InitialResponse();
        scram.Respond(serverFirst);
        scram.Respond(serverFinal);
        if (!scram.Complete()) __builtin_trap();
    } catch (const ESaslError&) {
    }
    try {
        TSaslCramMd5 cram("user", Secret("pencil"));
        cram.Respond(input);
    } catch (const ESaslError&) {
    }
    if (const auto bytes = DecodeBase64(input)) {
        if (EncodeBase64(*bytes) != input) __builtin_trap();
    }
    return 0;
}
