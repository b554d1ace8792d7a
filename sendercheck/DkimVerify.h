// DKIM signatures (RFC 6376: rsa-sha256; RFC 8463: ed25519-sha256)
// verified with libopendkim. Keys come through a lookup the caller gives,
// so the sender check's resolver and its deadlines answer libopendkim.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sendercheck/DnsResolver.h"
#include "sendercheck/HeaderFields.h"

namespace glp {

struct TDkimResult {
    std::string Domain;     // d=, lower case
    std::string Selector;   // s=
    std::string Algorithm;  // "rsa-sha256", "ed25519-sha256", or as given
    // "pass", "fail", "neutral", "temperror" (the key did not come in time),
    // "permerror" (no key, a malformed signature or key).
    std::string Result;
    // "pass", "fail", or "unchecked" (the header alone was verified).
    std::string Body;
    // Why it did not pass, or what limits the pass (l=), in words.
    std::string Reason;
    // l=: the signed length of the body; -1 when the whole body is signed.
    int64_t SignedLength = -1;
};

// The TXT answer for a key's name ("selector._domainkey.domain").
using TKeyLookup = std::function<const TTxtAnswer&(const std::string& name)>;

// One message's DKIM verification, fed in order: the header fields, then
// (or not) the body in pieces of any size, then Finish. Keys are looked up
// only in Finish, so a body can stream in meanwhile.
class TDkimVerification {
public:
    // Raises Exception when libopendkim cannot be set up.
    explicit TDkimVerification(const std::vector<THeaderField>& fields);
    ~TDkimVerification();
    TDkimVerification(const TDkimVerification&) = delete;
    TDkimVerification& operator=(const TDkimVerification&) = delete;

    // False when the message has no DKIM-Signature: the body need not come.
    bool Signed() const noexcept { return dkim_ != nullptr; }
    // Raw body bytes, CR LF line ends.
    void Body(std::string_view bytes);
    // Verifies every signature. Without body bytes given (haveBody false)
    // the header signature is verified and Body is "unchecked". A signed
    // length (l=) shorter than the body makes the body "fail": what follows
    // it is unsigned and could say anything.
    std::vector<TDkimResult> Finish(bool haveBody, const TKeyLookup& lookup);

private:
    struct Handle;
    Handle* dkim_ = nullptr;
};

// TDkimVerification in one step; body null: the header block alone.
std::vector<TDkimResult> VerifyDkim(const std::vector<THeaderField>& fields,
                                    const std::string* body, const TKeyLookup& lookup);

// "selector._domainkey.domain" of each DKIM-Signature field, for fetching
// the keys ahead.
std::vector<std::string> DkimKeyNames(const std::vector<THeaderField>& fields);

}  // namespace glp
