// One judgement of a message's sender before (or after) download: is the
// From domain's claim backed by a DKIM signature of that domain, by the
// trusted provider's own results, or does the domain's DMARC policy say an
// unbacked claim is likely forged?
//
// Verdicts: verified (an aligned DKIM signature verified, or the trusted
// provider says DMARC passed); failed (the From domain publishes a
// quarantine or reject policy and nothing aligned verified, or the trusted
// provider says DMARC failed); none (nothing to go by); unknown (DNS did not
// answer in time). A lookup that did not answer never makes a verdict
// failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/IdMessage.h"
#include "sendercheck/AuthResults.h"
#include "sendercheck/DkimVerify.h"
#include "sendercheck/Dmarc.h"
#include "sendercheck/DnsResolver.h"

namespace glp {

// The longest a message's check waits for DNS, and all checks of one round
// (a listing) together; past either the names not yet answered count as
// not answered (unknown).
inline constexpr std::chrono::milliseconds kSenderCheckMessageWait{3000};
inline constexpr std::chrono::milliseconds kSenderCheckRoundWait{15000};

enum class TSenderVerdict { None, Verified, Failed, Unknown };

// "none", "verified", "failed", "unknown".
const char* SenderVerdictName(TSenderVerdict verdict) noexcept;

struct TDmarcOutcome {
    std::string Domain;  // where the policy was found (From's or its organization's)
    std::string Policy;  // "none", "quarantine", "reject"; empty without a record
    std::string Result;  // "pass", "fail", "none" (no record), "temperror"
};

struct TSenderCheck {
    TSenderVerdict Verdict = TSenderVerdict::None;
    std::string Domain;  // From's domain, lower case; empty without one
    std::string Reason;  // in words
    std::vector<TDkimResult> Dkim;
    std::optional<TDmarcOutcome> Dmarc;
    std::optional<TAuthResults> Provider;
    // The whole message was there: body hashes were checked.
    bool BodyChecked = false;
};

struct TSenderCheckSettings {
    TDnsSettings Dns;
    std::chrono::milliseconds MessageWait = kSenderCheckMessageWait;
    std::chrono::milliseconds RoundWait = kSenderCheckRoundWait;
};

// The trusted authserv-id an account gets when none is set: the
// organizational domain of its POP3 host ("pop.mail.example" ->
// "mail.example").
std::string DefaultTrustedId(const std::string& pop3Host);

// One round of checks (a listing, a `glp check-sender` run): one resolver
// whose answers are kept for the round.
class TSenderChecker {
public:
    // Raises what TDnsResolver raises.
    explicit TSenderChecker(const TSenderCheckSettings& settings);

    // Starts the lookups a message's check will need (keys, DMARC records)
    // without waiting, so a listing's lookups run while it reads on.
    void Prefetch(const TStringList& headerLines, const TIdEMailAddressList& from);
    void Prefetch(const TIdMessage& msg) { Prefetch(msg.HeaderLines, msg.FromList); }

    // Checks a message by its header lines as received and its From
    // mailboxes as parsed from them. body: the raw body with CR LF line
    // ends, or null for the header block alone. trustedId: the provider's
    // authserv-id; empty trusts no Authentication-Results.
    TSenderCheck Check(const TStringList& headerLines, const TIdEMailAddressList& from,
                       const std::string* body, const std::string& trustedId);
    TSenderCheck Check(const TIdMessage& msg, const std::string* body,
                       const std::string& trustedId) {
        return Check(msg.HeaderLines, msg.FromList, body, trustedId);
    }

    // The check of a message whose DKIM verification was fed already
    // (haveBody: with its whole body).
    TSenderCheck Judge(const TStringList& headerLines, const TIdEMailAddressList& from,
                       TDkimVerification& verification, bool haveBody,
                       const std::string& trustedId);

    TDnsResolver& Resolver() noexcept { return resolver_; }

private:
    const TTxtAnswer& Lookup(const std::string& name, TDnsClock::time_point messageDeadline);
    TDmarcOutcome FindPolicy(const std::string& domain, TDnsClock::time_point deadline,
                             std::optional<TDmarcRecord>& record);

    TSenderCheckSettings settings_;
    TDnsResolver resolver_;
    // Time the round has spent waiting for DNS so far.
    TDnsClock::duration waited_{};
};

// A message checked while it is received ("RETR"): Line gets every line as
// the connection reads it (TIdTCPConnection::LineObserver: the status line
// first, pieces of a long line with ended false, POP3's dot-stuffing and
// closing "." included). The body goes straight into the DKIM hashes, so
// nothing of it is kept. Finish checks it; a message not read to its end is
// checked by its header alone.
class TRetrievalCheck {
public:
    explicit TRetrievalCheck(TSenderChecker& checker);
    ~TRetrievalCheck();
    void Line(std::string_view bytes, bool ended);
    // msg: the header as reception read it.
    TSenderCheck Finish(const TIdMessage& msg, const std::string& trustedId);

private:
    enum class TState { Status, Header, Body, Done };
    TSenderChecker& checker_;
    TState state_ = TState::Status;
    bool lineStart_ = true;
    TStringList headerLines_;
    std::unique_ptr<TDkimVerification> verification_;
};

// The checks of a listing: each header is kept and its lookups started as
// it arrives; CheckAll then checks them all, mostly from answers already in.
class TListingCheck {
public:
    // Raises what TDnsResolver raises.
    TListingCheck(const TSenderCheckSettings& settings, std::string trustedId);
    void Add(int32_t number, const TIdMessage& header);
    // Message number -> its check from the header block.
    std::map<int32_t, TSenderCheck> CheckAll();

private:
    struct THeld {
        int32_t Number;
        TStringList Lines;
        TIdEMailAddressList From;
    };
    TSenderChecker checker_;
    std::string trustedId_;
    std::vector<THeld> held_;
};

// From's domain as the check sees it: the single From address's domain in
// lower case (an internationalized one in its ASCII form), or empty when
// there is not exactly one From field with exactly one address.
std::string FromDomain(const TStringList& headerLines, const TIdEMailAddressList& from);
inline std::string FromDomain(const TIdMessage& msg) {
    return FromDomain(msg.HeaderLines, msg.FromList);
}

}  // namespace glp
