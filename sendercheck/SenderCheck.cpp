/*
 * Weighs DKIM results, the trusted provider's own results and the published DMARC policy against
 * the From domain. Check starts the DNS lookups, feeds the body to a verification and passes it to
 * Judge, which gathers the evidence and picks the verdict. TRetrievalCheck builds its verification
 * line by line during reception and enters at Judge, or at Check when the message was cut short.
 * TListingCheck holds headers back so that their lookups overlap. Waiting lookups go through
 * Lookup, which charges their time to one budget shared by the messages of a checker.
 */
#include "sendercheck/SenderCheck.h"

#include <idn2.h>

#include <algorithm>

#include "base/SysUtils.h"
#include "sendercheck/HeaderFields.h"

namespace glp {
namespace {

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string DmarcName(const std::string& domain) {
    return "_dmarc." + domain;
}

// "rsa-sha256, selector s1" and so on for the reason of a verified message.
std::string SignatureWords(const TDkimResult& dkim) {
    return "signed by " + dkim.Domain + " (DKIM " + dkim.Algorithm + ")";
}

}  // namespace

// The default branch covers None and also any value outside the enum.
const char* SenderVerdictName(TSenderVerdict verdict) noexcept {
    switch (verdict) {
        case TSenderVerdict::Verified:
            return "verified";
        case TSenderVerdict::Failed:
            return "failed";
        case TSenderVerdict::Unknown:
            return "unknown";
        default:
            return "none";
    }
}

std::string DefaultTrustedId(const std::string& pop3Host) {
    // Case and trailing dots go first, so "POP.mail.example." and "pop.mail.example" give the same
    // id.
    std::string host = LowerCase(pop3Host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host.empty() ? host : OrganizationalDomain(host);
}

std::string FromDomain(const TStringList& headerLines, const TIdEMailAddressList& from) {
    int fromFields = 0;
    // The raw fields are counted besides the parsed list: with two From fields, a mail reader
    // could show one address while the check vouches for the other.
    for (const auto& field : HeaderFields(headerLines))
        fromFields += SameText(field.Name, "From") ? 1 : 0;
    if (fromFields != 1 || from.Count() != 1) return {};
    const std::string& address = from[0].Address;
    // The last '@' splits the address, since a quoted local part may hold one too:
    // "a@b"@mail.example gives mail.example.
    const size_t at = address.rfind('@');
    if (at == std::string::npos || at + 1 == address.size()) return {};
    std::string domain = address.substr(at + 1);
    while (!domain.empty() && domain.back() == '.') domain.pop_back();
    if (!IsAscii(domain)) {
        char* ascii = nullptr;
        // The library allocates the result, so both ways out release it; idn2_free accepts null.
        if (idn2_to_ascii_8z(domain.c_str(), &ascii, IDN2_NONTRANSITIONAL) != IDN2_OK) {
            idn2_free(ascii);
            return {};
        }
        domain = ascii;
        idn2_free(ascii);
    }
    // The domain goes into DNS names and into the reason text, so one with blanks, quotes or list
    // punctuation counts as none. Bracketed address literals are turned away here as well.
    if (domain.find_first_of(" \t\"\\()<>[];:,") != std::string::npos) return {};
    return LowerCase(domain);
}

TSenderChecker::TSenderChecker(const TSenderCheckSettings& settings)
    : settings_(settings), resolver_(settings.Dns) {}

void TSenderChecker::Prefetch(const TStringList& headerLines, const TIdEMailAddressList& from) {
    for (const auto& name : DkimKeyNames(HeaderFields(headerLines))) resolver_.Prefetch(name);
    const std::string domain = FromDomain(headerLines, from);
    if (domain.empty()) return;
    // These are the names FindPolicy builds later; asking now lets the answers travel while other
    // work goes on.
    resolver_.Prefetch(DmarcName(domain));
    const std::string organization = OrganizationalDomain(domain);
    if (organization != domain) resolver_.Prefetch(DmarcName(organization));
}

const TTxtAnswer& TSenderChecker::Lookup(const std::string& name,
                                         TDnsClock::time_point messageDeadline) {
    const auto start = TDnsClock::now();
    // What is left of the round's budget. With a RoundWait of 15000 ms and 14000 ms already
    // waited, this lookup gets at most 1000 ms even if its message has more left; once the budget
    // is spent, the deadline is not later than now.
    const auto roundDeadline = start + (settings_.RoundWait - waited_);
    const TTxtAnswer& answer = resolver_.LookupTxt(name, std::min(messageDeadline, roundDeadline));
    // Only time inside LookupTxt is charged, so a long pause between two messages costs the round
    // nothing.
    waited_ += TDnsClock::now() - start;
    return answer;
}

// Tries the From domain, then its organizational domain, and stops at the first with exactly one
// usable record. Even then Result stays "none" on return: Judge turns it into pass or fail once it
// knows whether a signature aligned.
TDmarcOutcome TSenderChecker::FindPolicy(const std::string& domain, TDnsClock::time_point deadline,
                                         std::optional<TDmarcRecord>& record) {
    TDmarcOutcome outcome;
    outcome.Domain = domain;
    outcome.Result = "none";
    const std::string organization = OrganizationalDomain(domain);
    std::vector<std::string> candidates{domain};
    if (organization != domain) candidates.push_back(organization);
    for (const std::string& candidate : candidates) {
        const TTxtAnswer& answer = Lookup(DmarcName(candidate), deadline);
        // Going on to the organization here could apply its policy although the subdomain may have
        // a record of its own that merely did not arrive.
        if (answer.Status == TDnsStatus::Failed) {
            outcome.Domain = candidate;
            outcome.Result = "temperror";
            return outcome;
        }
        // Exactly one DMARC record counts; none or several: look further up.
        std::vector<TDmarcRecord> found;
        for (const auto& text : answer.Records)
            if (auto parsed = ParseDmarcRecord(text)) found.push_back(*parsed);
        if (found.size() == 1) {
            record = found.front();
            // The organization's record speaks for a subdomain with sp=.
            if (candidate != domain && record->SubdomainPolicy)
                record->Policy = *record->SubdomainPolicy;
            outcome.Domain = candidate;
            // Read after the sp= swap: with p=none and sp=reject at the organization, a subdomain
            // gets "reject" here.
            outcome.Policy = DmarcPolicyName(record->Policy);
            return outcome;
        }
    }
    return outcome;
}

TSenderCheck TSenderChecker::Check(const TStringList& headerLines, const TIdEMailAddressList& from,
                                   const std::string* body, const std::string& trustedId) {
    // Started before the body is hashed, so answers can arrive meanwhile. Judge prefetches again
    // for callers that reach it directly.
    Prefetch(headerLines, from);
    TDkimVerification verification(HeaderFields(headerLines));
    if (body != nullptr) verification.Body(*body);
    return Judge(headerLines, from, verification, body != nullptr, trustedId);
}

TSenderCheck TSenderChecker::Judge(const TStringList& headerLines, const TIdEMailAddressList& from,
                                   TDkimVerification& verification, bool haveBody,
                                   const std::string& trustedId) {
    // One deadline covers the message's key and policy lookups together, so further signatures do
    // not each add another MessageWait.
    const auto deadline = TDnsClock::now() + settings_.MessageWait;
    Prefetch(headerLines, from);
    TSenderCheck check;
    check.BodyChecked = haveBody;
    check.Domain = FromDomain(headerLines, from);
    check.Provider = TrustedAuthResults(HeaderFields(headerLines), trustedId);
    // The lambda spells out its return type to pass the resolver's reference on; a deduced type
    // would copy the answer.
    check.Dkim = verification.Finish(
        haveBody, [this, deadline](const std::string& name) -> const TTxtAnswer& {
            return Lookup(name, deadline);
        });

    // Dkim and Provider are filled by now, so the caller still sees them, but without a domain
    // there is nothing to align them with and the verdict stays None.
    if (check.Domain.empty()) {
        check.Reason = "no single sender address to check";
        return check;
    }
    const std::string claims = "claims " + check.Domain;
    std::optional<TDmarcRecord> record;
    check.Dmarc = FindPolicy(check.Domain, deadline, record);
    TDmarcOutcome& dmarc = *check.Dmarc;
    // Without a record, alignment is relaxed.
    const bool strict = record && record->StrictDkim;

    // These pointers lead into check.Dkim, so that vector must not change until the reasons are
    // built.
    const TDkimResult* aligned = nullptr;
    const TDkimResult* alignedFailure = nullptr;
    bool alignedTempError = false;
    const TDkimResult* other = nullptr;
    for (const auto& dkim : check.Dkim) {
        if (!DomainsAligned(dkim.Domain, check.Domain, strict)) {
            // A pass for another domain says nothing about From's claim; it is kept only to
            // explain the verdict.
            if (dkim.Result == "pass" && other == nullptr) other = &dkim;
            continue;
        }
        if (dkim.Result == "pass") {
            if (aligned == nullptr) aligned = &dkim;
        } else if (dkim.Result == "temperror") {
            // A late key does not decide by itself: another aligned signature may still pass, and
            // without one the outcome must not become Failed on policy grounds.
            alignedTempError = true;
        } else if (alignedFailure == nullptr) {
            alignedFailure = &dkim;
        }
    }
    // Policy is set only when a record was found, so "none" and "temperror" stay as FindPolicy
    // left them.
    if (dmarc.Result != "temperror" && !dmarc.Policy.empty())
        dmarc.Result = aligned != nullptr ? "pass" : "fail";
    const std::string provider = check.Provider ? check.Provider->AuthservId : "";
    const std::string providerDmarc = check.Provider ? check.Provider->Dmarc : "";

    // The provider saw the body; from the header alone its fail outweighs
    // our pass of the header signature.
    if (aligned != nullptr && (check.BodyChecked || providerDmarc != "fail")) {
        check.Verdict = TSenderVerdict::Verified;
        check.Reason = SignatureWords(*aligned);
        if (!aligned->Reason.empty()) check.Reason += "; " + aligned->Reason;
        if (!check.BodyChecked) check.Reason += "; the body is not checked yet";
        return check;
    }
    // From here on our own signatures did not settle it: none aligned passed, or one did by the
    // header alone while the provider reported a fail. The provider's word comes before DNS
    // trouble and before the domain's policy.
    if (providerDmarc == "pass") {
        check.Verdict = TSenderVerdict::Verified;
        check.Reason = provider + " says DMARC passed";
        return check;
    }
    if (providerDmarc == "fail") {
        check.Verdict = TSenderVerdict::Failed;
        check.Reason = claims + ", not verified: " + provider + " says DMARC failed";
        return check;
    }
    // The closest cause is named: an aligned signature that did not pass, then a passing one of
    // another domain, then no signature, then what the first one reports.
    std::string why;
    if (alignedFailure != nullptr) {
        why = alignedFailure->Reason;
    } else if (other != nullptr) {
        why = "signed by " + other->Domain + " only";
        // Relaxed alignment would have accepted this signature, so the record's strictness is the
        // real reason and is named.
        if (strict && DomainsAligned(other->Domain, check.Domain, false))
            why += ", and " + dmarc.Domain + " asks for its exact name";
    } else if (check.Dkim.empty()) {
        why = "no signature";
    } else {
        why = check.Dkim.front().Reason;
    }
    // Must stand before the policy test: with p=reject and an aligned key that timed out, the
    // message would otherwise end as Failed though its signature may be good.
    if (alignedTempError || dmarc.Result == "temperror") {
        check.Verdict = TSenderVerdict::Unknown;
        check.Reason = claims + ", could not be checked: DNS did not answer in time";
        return check;
    }
    // Only these two policies turn an unbacked claim into Failed; "none" or no record ends in None
    // below.
    if (dmarc.Policy == "quarantine" || dmarc.Policy == "reject") {
        check.Verdict = TSenderVerdict::Failed;
        check.Reason = claims + ", not verified: " + why + ", and " + dmarc.Domain + " asks to " +
                       (dmarc.Policy == "reject" ? "reject" : "quarantine") + " such mail";
        return check;
    }
    check.Verdict = TSenderVerdict::None;
    check.Reason = claims + ", not verified: " + why;
    return check;
}

TListingCheck::TListingCheck(const TSenderCheckSettings& settings, std::string trustedId)
    : checker_(settings), trustedId_(std::move(trustedId)) {}

void TListingCheck::Add(int32_t number, const TIdMessage& header) {
    checker_.Prefetch(header);
    held_.push_back({number, header.HeaderLines, header.FromList});
}

// A number added twice keeps its later check, since the map entry is overwritten.
std::map<int32_t, TSenderCheck> TListingCheck::CheckAll() {
    std::map<int32_t, TSenderCheck> checks;
    for (const THeld& held : held_)
        checks[held.Number] = checker_.Check(held.Lines, held.From, nullptr, trustedId_);
    // A later Add starts a new list, but the checker stays and with it the waiting time already
    // spent.
    held_.clear();
    return checks;
}

TRetrievalCheck::TRetrievalCheck(TSenderChecker& checker) : checker_(checker) {}

TRetrievalCheck::~TRetrievalCheck() = default;

void TRetrievalCheck::Line(std::string_view bytes, bool ended) {
    // The old value tells whether this piece begins a line. The new one is stored before the
    // switch, so that every return leaves it right for the next call.
    const bool lineStart = lineStart_;
    lineStart_ = ended;
    switch (state_) {
        case TState::Status:
            if (ended) state_ = TState::Header;
            return;
        case TState::Header:
            // An empty line ends the header, a lone "." a message without a body. Both must be
            // whole lines: a "." that is just the first piece of a longer line does not count.
            if (lineStart && ended && (bytes.empty() || bytes == ".")) {
                // The header is complete only now, and the next call may already bring body bytes
                // that need somewhere to go.
                verification_ = std::make_unique<TDkimVerification>(HeaderFields(headerLines_));
                for (const auto& name : DkimKeyNames(HeaderFields(headerLines_)))
                    checker_.Resolver().Prefetch(name);
                state_ = bytes.empty() ? TState::Body : TState::Done;
                return;
            }
            // Later pieces join the entry their line opened: "Sub" with ended false, then "ject:
            // x", make one line.
            if (lineStart) headerLines_.emplace_back();
            headerLines_.back().append(bytes);
            return;
        case TState::Body:
            if (lineStart && ended && bytes == ".") {
                state_ = TState::Done;
                return;
            }
            // The bytes are not needed then, but lines must still come through here so that the
            // closing "." is seen and Done is reached.
            if (!verification_->Signed()) return;
            // POP3 doubles a dot at the start of a line, so "..a" stands for ".a". A dot that
            // opens a later piece of the same line is the message's own and stays.
            if (lineStart && bytes.starts_with(".")) bytes.remove_prefix(1);
            verification_->Body(bytes);
            // The line end is not part of bytes, yet the body hash covers it.
            if (ended) verification_->Body("\r\n");
            return;
        case TState::Done:
            return;
    }
}

TSenderCheck TRetrievalCheck::Finish(const TIdMessage& msg, const std::string& trustedId) {
    if (state_ != TState::Done || !verification_) {
        // Not read to its end: judged by its header alone.
        return checker_.Check(msg, nullptr, trustedId);
    }
    return checker_.Judge(msg.HeaderLines, msg.FromList, *verification_, true, trustedId);
}

}  // namespace glp
