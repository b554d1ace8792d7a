/*
 * Reads DMARC record text into a policy and decides whether two domains belong together.
 * ParseDmarcRecord checks the version tag itself and takes the other tags through TagValue, which
 * DkimKeyNames also uses on signature fields. DomainsAligned compares the results of
 * OrganizationalDomain, which rest on one suffix list shared by the whole process.
 */
#include "sendercheck/Dmarc.h"

#include <libpsl.h>

#include "base/SysUtils.h"

namespace glp {
namespace {

// The list as installed with libpsl (the newer of its file and the copy
// built in), loaded once per process.
const psl_ctx_t* PublicSuffixList() {
    // If both sources give null, OrganizationalDomain returns the full name, and relaxed alignment
    // then amounts to equality.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return list;
}

std::optional<TDmarcPolicy> PolicyFromText(std::string_view text) {
    if (SameText(text, "none")) return TDmarcPolicy::None;
    if (SameText(text, "quarantine")) return TDmarcPolicy::Quarantine;
    if (SameText(text, "reject")) return TDmarcPolicy::Reject;
    return std::nullopt;
}

}  // namespace

std::string OrganizationalDomain(std::string_view domain) {
    const std::string lower = LowerCase(domain);
    const psl_ctx_t* list = PublicSuffixList();
    // libpsl expects lower case and returns a pointer into the string it was given, so the result
    // is copied while lower still exists.
    const char* registrable =
        list != nullptr ? psl_registrable_domain(list, lower.c_str()) : nullptr;
    return registrable != nullptr ? std::string(registrable) : lower;
}

bool DomainsAligned(std::string_view signer, std::string_view from, bool strict) {
    // Two empty names would compare equal below, so a missing domain is ruled out first.
    if (signer.empty() || from.empty()) return false;
    if (SameText(signer, from)) return true;
    // "mail.bank.example" and "news.bank.example" both reduce to "bank.example": aligned when
    // relaxed, not when strict.
    return !strict && OrganizationalDomain(signer) == OrganizationalDomain(from);
}

const char* DmarcPolicyName(TDmarcPolicy policy) noexcept {
    switch (policy) {
        case TDmarcPolicy::Quarantine:
            return "quarantine";
        case TDmarcPolicy::Reject:
            return "reject";
        default:
            return "none";
    }
}

std::optional<std::string> TagValue(std::string_view record, std::string_view name) {
    size_t at = 0;
    while (at <= record.size()) {
        size_t end = record.find(';', at);
        if (end == std::string_view::npos) end = record.size();
        const std::string_view tag = record.substr(at, end - at);
        // Splits at the first "=", so a value may itself contain "=", as base64 padding does. The
        // first tag of that name wins.
        const size_t equals = tag.find('=');
        if (equals != std::string_view::npos && SameText(TrimView(tag.substr(0, equals)), name)) {
            return std::string(TrimView(tag.substr(equals + 1)));
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<TDmarcRecord> ParseDmarcRecord(std::string_view text) {
    // "v=DMARC1" must be the first tag, exactly.
    const std::string_view trimmed = TrimView(text);
    // Without a ";" this is npos, and substr then takes the whole text.
    const size_t firstEnd = trimmed.find(';');
    const std::string_view first = trimmed.substr(0, firstEnd);
    const size_t equals = first.find('=');
    if (equals == std::string_view::npos || TrimView(first.substr(0, equals)) != "v" ||
        TrimView(first.substr(equals + 1)) != "DMARC1") {
        return std::nullopt;
    }
    TDmarcRecord record;
    const auto policy = TagValue(text, "p");
    const auto subdomain = TagValue(text, "sp");
    const std::optional<TDmarcPolicy> p = policy ? PolicyFromText(*policy) : std::nullopt;
    const std::optional<TDmarcPolicy> sp = subdomain ? PolicyFromText(*subdomain) : std::nullopt;
    if (!p || (subdomain && !sp)) {
        // A record that asks for reports still counts, as p=none.
        if (!TagValue(text, "rua")) return std::nullopt;
        // The defaults are returned untouched: "p=reject; sp=bad; rua=..." yields None, and adkim
        // and aspf are not read.
        return record;
    }
    record.Policy = *p;
    record.SubdomainPolicy = sp;
    // Any value other than "s" leaves the alignment relaxed.
    if (const auto adkim = TagValue(text, "adkim")) record.StrictDkim = SameText(*adkim, "s");
    if (const auto aspf = TagValue(text, "aspf")) record.StrictSpf = SameText(*aspf, "s");
    return record;
}

}  // namespace glp
