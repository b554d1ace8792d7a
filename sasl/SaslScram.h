// SCRAM-SHA-1 (RFC 5802) and SCRAM-SHA-256 (RFC 7677), without channel
// binding ("n,," header): the password never crosses the connection, and
// the server proves with its signature that it knows the password too. A
// wrong signature raises ESaslError: such a server is not the user's.
#pragma once

#include <cstdint>
#include <string>

#include "sasl/SaslMechanism.h"

namespace glp {

// Most PBKDF2 iterations a server may ask for. Each costs one HMAC; a
// hostile server asking for billions would hold the program for minutes.
// Servers use 4096 (the RFCs' minimum) up to some hundred thousand.
inline constexpr int64_t kMaxScramIterations = 1000000;
// Bytes of randomness in the client nonce (sent as base64).
inline constexpr size_t kScramNonceBytes = 24;

inline constexpr const char* kScramBadServerMessage = "SCRAM: Nachricht des Servers nicht lesbar";
inline constexpr const char* kScramNonceMismatch =
    "SCRAM: Die Nonce des Servers passt nicht zur eigenen";
inline constexpr const char* kScramIterationsOutOfRange =
    "SCRAM: Iterationszahl des Servers außerhalb der Grenzen";
inline constexpr const char* kScramServerError = "SCRAM: Der Server meldet einen Fehler: ";
inline constexpr const char* kScramForgedSignature =
    "SCRAM: Der Server konnte nicht beweisen, dass er das Passwort kennt (falsche "
    "Server-Signatur)";

class TSaslScram : public TSaslMechanism {
public:
    enum class THash { Sha1, Sha256 };

    // The password is held until the mechanism ends and wiped then.
    // clientNonce "" draws kScramNonceBytes random bytes (a fixed nonce is
    // for the RFCs' examples in tests). Raises ESaslError when no random
    // bytes can be had.
    TSaslScram(THash hash, std::string user, Secret password, std::string clientNonce = "");

    std::string_view Name() const noexcept override;
    bool HasInitialResponse() const noexcept override { return true; }
    // "n,," + "n=user,r=nonce".
    Secret InitialResponse() override;
    // First the server-first message ("r=...,s=...,i=...") -> the
    // client-final message with the proof; then the server-final message
    // ("v=..." checked, "e=..." raised) -> "". Anything else raises.
    Secret Respond(std::string_view challenge) override;
    bool Complete() const noexcept override { return step_ == TStep::Done; }

    // Most iterations the server may ask for (tests and fuzzing set it low).
    int64_t MaxIterations = kMaxScramIterations;

    // The user name with "=" and "," escaped as "=3D" and "=2C".
    static std::string SaslName(std::string_view user);

private:
    enum class TStep { ClientFirst, ServerFirst, ServerFinal, Done };
    Secret ClientFinal(std::string_view serverFirst);
    void CheckServerFinal(std::string_view serverFinal);

    THash hash_;
    std::string user_;
    Secret password_;
    std::string clientNonce_;
    std::string clientFirstBare_;
    // The signature the server must send, computed with the proof.
    std::string expectedServerSignature_;
    TStep step_ = TStep::ClientFirst;
};

}  // namespace glp
