/*
 * Runs one message through libopendkim and turns what it reports about each signature into a
 * TDkimResult. The constructor feeds the header fields, Body adds body bytes, and Finish ends the
 * message, which makes libopendkim call LookupKey for the keys. LookupKey notes how each lookup
 * ended in the TVerifyContext shared through the DKIM handle, and Describe reads those notes
 * afterwards to choose between a lasting and a passing failure. The calls must come in that order.
 * An unsigned message gets no handle, so Body does nothing and Finish returns an empty list.
 */
#include "sendercheck/DkimVerify.h"

#include <sys/types.h>

#include <stdbool.h>
#include <cstring>
#include <map>

// dkim.h declares C99 _Bool parameters; g++ takes _Bool in C++ as an
// extension, clang does not. bool is the same type to the ABI.
#if defined(__clang__)
#define _Bool bool
#endif
#include <opendkim/dkim.h>
#if defined(__clang__)
#undef _Bool
#endif

#include "base/IdException.h"
#include "base/SysUtils.h"
#include "sendercheck/Dmarc.h"

namespace glp {
namespace {

// What one verification hands the key lookup callback.
struct TVerifyContext {
    // Borrowed from the caller of Finish and set just for the length of that call; null at other
    // times.
    const TKeyLookup* Lookup = nullptr;
    // How each signature's key lookup ended, for telling a DNS timeout from
    // a missing key.
    std::map<DKIM_SIGINFO*, TDnsStatus> KeyStatus;
};

// Selector "s1" and domain "bank.example" give "s1._domainkey.bank.example".
std::string KeyName(std::string_view selector, std::string_view domain) {
    return std::string(selector) + "._domainkey." + std::string(domain);
}

// Maps null to an empty string, because building a std::string from a null pointer is undefined.
const char* Text(const unsigned char* text) {
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// libopendkim calls this from dkim_eom, inside Finish. The callback belongs to the library handle
// that all messages share, so it finds its own message's state through the user context.
DKIM_CBSTAT LookupKey(DKIM* dkim, DKIM_SIGINFO* sig, u_char* buf, size_t buflen) {
    auto* context = static_cast<TVerifyContext*>(dkim_get_user_context(dkim));
    if (context == nullptr || context->Lookup == nullptr) return DKIM_CBSTAT_ERROR;
    const TTxtAnswer& answer =
        (*context->Lookup)(KeyName(Text(dkim_sig_getselector(sig)), Text(dkim_sig_getdomain(sig))));
    // Noted before the answer is judged, so that Describe has the status for the failing cases
    // too. The key is the same signature handle that dkim_getsiglist returns later.
    context->KeyStatus[sig] = answer.Status;
    switch (answer.Status) {
        case TDnsStatus::Answered: {
            // Several records for one selector are undefined; the first counts.
            const std::string& record = answer.Records.front();
            // The terminating NUL is copied as well, hence the extra byte: a buffer of 1024 takes
            // a record of up to 1023 characters. A longer one is refused, since a key cut short
            // would be a different key.
            if (record.size() + 1 > buflen) return DKIM_CBSTAT_ERROR;
            std::memcpy(buf, record.c_str(), record.size() + 1);
            return DKIM_CBSTAT_CONTINUE;
        }
        case TDnsStatus::NoRecord:
            return DKIM_CBSTAT_NOTFOUND;
        case TDnsStatus::TooLarge:
            return DKIM_CBSTAT_ERROR;
        // What is left is Failed: no usable answer came, which says nothing about whether a key
        // exists.
        default:
            return DKIM_CBSTAT_TRYAGAIN;
    }
}

// libopendkim's library handle, made once: verification only, every
// signature kept for the report (also those that fail), keys from LookupKey.
DKIM_LIB* DkimLibrary() {
    // Initialized once even with several threads. A failed dkim_init stays stored as null, so each
    // later call raises the exception below again.
    static DKIM_LIB* const library = [] {
        DKIM_LIB* lib = dkim_init(nullptr, nullptr);
        if (lib == nullptr) return lib;
        // Keys are looked up at the end of the message, not of its header,
        // so the body can stream in first.
        unsigned int flags = DKIM_LIBFLAGS_BADSIGHANDLES | DKIM_LIBFLAGS_DELAYSIGPROC;
        dkim_options(lib, DKIM_OP_SETOPT, DKIM_OPTS_FLAGS, &flags, sizeof flags);
        dkim_set_key_lookup(lib, &LookupKey);
        return lib;
    }();
    if (library == nullptr) throw Exception("DKIM verification could not be set up");
    return library;
}

// Result and words for a signature that did not pass.
void DescribeError(int error, TDnsStatus keyStatus, TDkimResult& result) {
    const std::string key = KeyName(result.Selector, result.Domain);
    switch (error) {
        case DKIM_SIGERROR_KEYFAIL:
            // The error code alone does not say why the key failed, so the status noted by
            // LookupKey decides: an answer over the size limits is a lasting fault, not a matter
            // of time.
            if (keyStatus == TDnsStatus::TooLarge) {
                result.Result = "permerror";
                result.Reason = "the key record at " + key + " is too large";
            } else {
                result.Result = "temperror";
                result.Reason = "the key at " + key + " could not be looked up in time";
            }
            return;
        case DKIM_SIGERROR_NOKEY:
            result.Result = "permerror";
            result.Reason = "no key is published at " + key;
            return;
        case DKIM_SIGERROR_KEYREVOKED:
            result.Result = "fail";
            result.Reason = "the key at " + key + " is revoked";
            return;
        case DKIM_SIGERROR_BADSIG:
            result.Result = "fail";
            result.Reason = "the signature does not match the header";
            return;
        case DKIM_SIGERROR_EXPIRED:
            result.Result = "fail";
            result.Reason = "the signature has expired";
            return;
        case DKIM_SIGERROR_FUTURE:
            result.Result = "fail";
            result.Reason = "the signature is dated in the future";
            return;
        case DKIM_SIGERROR_TOOLARGE_L:
            result.Result = "fail";
            result.Body = "fail";
            result.Reason = "the signed length (l=) is longer than the body";
            return;
        default: {
            const char* words = dkim_sig_geterrorstr(static_cast<DKIM_SIGERROR>(error));
            result.Result = "permerror";
            result.Reason =
                words != nullptr && *words != '\0' ? words : "the signature is unusable";
            return;
        }
    }
}

// Builds the report for one signature after dkim_eom has run. The header signature is judged
// first; a body problem can then still turn a pass into a fail.
TDkimResult Describe(DKIM* dkim, DKIM_SIGINFO* sig, const TVerifyContext& context, bool haveBody) {
    TDkimResult result;
    result.Domain = LowerCase(Text(dkim_sig_getdomain(sig)));
    result.Selector = Text(dkim_sig_getselector(sig));
    result.Algorithm = LowerCase(Text(dkim_sig_getalgorithm(sig)));
    result.Body = "unchecked";
    // The false asks for the tag of the signature, not of the key record. A missing l= gives null
    // and leaves SignedLength at -1.
    if (const unsigned char* length = dkim_sig_gettagvalue(
            sig, false, const_cast<u_char*>(reinterpret_cast<const u_char*>("l")))) {
        int32_t value = 0;
        // A length that does not parse as a non-negative 32-bit number becomes 0, not -1. It is
        // then treated as covering no body at all, where -1 would claim that the whole body is
        // signed.
        result.SignedLength = TryStrToInt(Text(length), value) && value >= 0 ? value : 0;
    }
    const unsigned int flags = dkim_sig_getflags(sig);
    const int error = dkim_sig_geterror(sig);
    const auto status = context.KeyStatus.find(sig);
    // A signature without a noted lookup counts as Answered, which leaves libopendkim's own error
    // to decide below.
    const TDnsStatus keyStatus =
        status != context.KeyStatus.end() ? status->second : TDnsStatus::Answered;
    // Without the body libopendkim hashes an empty one: only a length
    // beyond it is its complaint then, not the signature's.
    const bool headerPassed = (flags & DKIM_SIGFLAG_PASSED) != 0;
    if (!headerPassed && !(error == DKIM_SIGERROR_TOOLARGE_L && !haveBody)) {
        // A key that did not come in time is that, whatever libopendkim
        // made of the missing record.
        const int cause = keyStatus == TDnsStatus::Failed ? DKIM_SIGERROR_KEYFAIL
                          : error == DKIM_SIGERROR_OK     ? DKIM_SIGERROR_BADSIG
                                                          : error;
        // Example: the key arrived, the header did not verify and libopendkim set no error, so the
        // cause is BADSIG and the result "fail". Had the lookup Failed, the cause would be KEYFAIL
        // and the result "temperror".
        DescribeError(cause, keyStatus, result);
        if (!haveBody && result.Body == "fail") result.Body = "unchecked";
        return result;
    }
    result.Result = "pass";
    if (haveBody) {
        // The body's length against the signed length (l=): what lies
        // beyond is unsigned.
        ssize_t bodyBytes = 0, canonical = 0, signedBytes = 0;
        dkim_sig_getcanonlen(dkim, sig, &bodyBytes, &canonical, &signedBytes);
        // Anything but a confirmed match of the body hash counts as changed.
        if (dkim_sig_getbh(sig) != DKIM_SIGBH_MATCH) {
            result.Result = "fail";
            result.Body = "fail";
            result.Reason = "the body was changed after signing";
        } else if (result.SignedLength >= 0 && bodyBytes > result.SignedLength) {
            // With l=100 and a body of 150 bytes the hash of the first 100 may match, yet the last
            // 50 could have been added by anyone, so the whole result becomes "fail".
            result.Result = "fail";
            result.Body = "fail";
            result.Reason = "only the first " + IntToStr(result.SignedLength) +
                            " bytes of the body are signed, more follows";
        } else {
            result.Body = "pass";
        }
    } else if (result.SignedLength >= 0) {
        // The result stays "pass" here, because without the body nobody can tell whether anything
        // follows the signed part; the reason carries the warning instead.
        result.Reason =
            "signs only the first " + IntToStr(result.SignedLength) + " bytes of the body";
    }
    return result;
}

}  // namespace

// Names come in field order and repeats are kept. A field with a missing or empty d= or s= is
// skipped, as no key name can be formed from it.
std::vector<std::string> DkimKeyNames(const std::vector<THeaderField>& fields) {
    std::vector<std::string> names;
    for (const auto& field : fields) {
        if (!SameText(field.Name, "DKIM-Signature")) continue;
        std::string value = field.Value();
        const auto domain = TagValue(value, "d");
        const auto selector = TagValue(value, "s");
        if (domain && selector && !domain->empty() && !selector->empty())
            names.push_back(KeyName(*selector, LowerCase(*domain)));
    }
    return names;
}

// The libopendkim handle and what its key lookups report back.
struct TDkimVerification::Handle {
    DKIM* Dkim = nullptr;
    TVerifyContext Context;
};

TDkimVerification::TDkimVerification(const std::vector<THeaderField>& fields) {
    bool signedMessage = false;
    // Checked before the library is touched, so an unsigned message costs no setup and cannot fail
    // on it.
    for (const auto& field : fields) signedMessage |= SameText(field.Name, "DKIM-Signature");
    if (!signedMessage) return;
    DKIM_LIB* lib = DkimLibrary();
    DKIM_STAT status = DKIM_STAT_OK;
    DKIM* dkim = dkim_verify(lib, reinterpret_cast<const u_char*>("glp"), nullptr, &status);
    if (dkim == nullptr) throw Exception("DKIM verification could not be set up");
    dkim_ = new Handle{dkim, {}};
    // libopendkim keeps this address, so the context lives in the heap-allocated Handle and must
    // stay there until dkim_free.
    dkim_set_user_context(dkim, &dkim_->Context);
    for (const auto& field : fields) {
        // The raw field goes in, not its parsed value: the signature covers the field's bytes, and
        // changed folding or spacing could break it.
        dkim_header(dkim, reinterpret_cast<u_char*>(const_cast<char*>(field.Raw.data())),
                    field.Raw.size());
    }
    // With no signature found the handle is dropped, so Signed() turns false and the later calls
    // do nothing.
    if (dkim_eoh(dkim) == DKIM_STAT_NOSIG) {
        dkim_free(dkim);
        delete dkim_;
        dkim_ = nullptr;
    }
}

TDkimVerification::~TDkimVerification() {
    if (dkim_ == nullptr) return;
    dkim_free(dkim_->Dkim);
    delete dkim_;
}

void TDkimVerification::Body(std::string_view bytes) {
    if (dkim_ == nullptr || bytes.empty()) return;
    dkim_body(dkim_->Dkim, reinterpret_cast<u_char*>(const_cast<char*>(bytes.data())),
              bytes.size());
}

std::vector<TDkimResult> TDkimVerification::Finish(bool haveBody, const TKeyLookup& lookup) {
    std::vector<TDkimResult> results;
    if (dkim_ == nullptr) return results;
    // Must be set before dkim_eom, which triggers the key lookups. It points at the caller's
    // object and is cleared again before returning.
    dkim_->Context.Lookup = &lookup;
    bool testKey = false;
    // The return value is not used, because Describe reads the error and flags of each signature
    // separately.
    dkim_eom(dkim_->Dkim, &testKey);
    DKIM_SIGINFO** sigs = nullptr;
    int count = 0;
    if (dkim_getsiglist(dkim_->Dkim, &sigs, &count) == DKIM_STAT_OK) {
        for (int i = 0; i < count; ++i)
            results.push_back(Describe(dkim_->Dkim, sigs[i], dkim_->Context, haveBody));
    }
    dkim_->Context.Lookup = nullptr;
    return results;
}

// A null body and an empty one differ: null leaves Body "unchecked", while a pointer to an empty
// string has an empty body verified against the signature.
std::vector<TDkimResult> VerifyDkim(const std::vector<THeaderField>& fields,
                                    const std::string* body, const TKeyLookup& lookup) {
    TDkimVerification verification(fields);
    if (body != nullptr) verification.Body(*body);
    return verification.Finish(body != nullptr, lookup);
}

}  // namespace glp
