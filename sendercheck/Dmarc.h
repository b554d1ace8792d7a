// DMARC (RFC 7489) without the network: organizational domains from the
// public suffix list (libpsl), the policy record's tags, and identifier
// alignment. The lookups themselves are the sender check's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glp {

// The organizational domain of a lower-case domain: the public suffix list's
// registrable domain ("mail.bank.example" -> "bank.example"); the domain
// itself when it is a public suffix or the list has no answer.
std::string OrganizationalDomain(std::string_view domain);

// Relaxed: both have the same organizational domain; strict: equal. Case
// is ignored; a trailing dot is not expected.
bool DomainsAligned(std::string_view signer, std::string_view from, bool strict);

enum class TDmarcPolicy { None, Quarantine, Reject };

// "none", "quarantine", "reject".
const char* DmarcPolicyName(TDmarcPolicy policy) noexcept;

struct TDmarcRecord {
    TDmarcPolicy Policy = TDmarcPolicy::None;
    // sp=, the policy for subdomains; unset: Policy.
    std::optional<TDmarcPolicy> SubdomainPolicy;
    bool StrictDkim = false;  // adkim=s
    bool StrictSpf = false;   // aspf=s
};

// Parses one TXT record: it must begin with "v=DMARC1" and carry a p= of
// none, quarantine or reject (and a valid sp= if any). A record without a
// valid p= or sp= that names a report address (rua=) counts as p=none
// (RFC 7489, 6.6.3). Unknown tags are ignored. Empty for anything that is
// no DMARC record.
std::optional<TDmarcRecord> ParseDmarcRecord(std::string_view text);

// The tag list of a DKIM or DMARC record ("a=b; c = d"): value of tag
// name, white space around it removed; empty when the tag is missing.
std::optional<std::string> TagValue(std::string_view record, std::string_view name);

}  // namespace glp
