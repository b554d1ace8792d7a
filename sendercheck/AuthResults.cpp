/*
 * Finds the SPF, DKIM and DMARC results that the user's mail provider noted in a message's header.
 * TrustedAuthResults walks the Received fields from the top to see how far down the provider's own
 * hops reach, then looks for Authentication-Results only above that limit. ParseAuthResults reads
 * each candidate, and AuthservIdTrusted decides whether its id belongs to the provider. Both kinds
 * of field pass through WithoutComments first, so words inside comments are not taken for hosts or
 * results.
 */
#include "sendercheck/AuthResults.h"

#include "base/SysUtils.h"
#include "sendercheck/Dmarc.h"

namespace glp {
namespace {

// The value with comments removed and quoted strings unquoted.
std::string WithoutComments(std::string_view value) {
    std::string out;
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\' && i + 1 < value.size()) {
                out.push_back(value[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                out.push_back(c);
            }
        } else if (depth > 0) {
            // An escaped bracket does not change the depth, and quotes have no meaning inside a
            // comment. A comment that is never closed swallows the rest of the value.
            if (c == '\\') {
                ++i;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                --depth;
            }
        } else if (c == '(') {
            ++depth;
            // The blank keeps the words on either side apart: "by(x)mx" becomes "by mx".
            out.push_back(' ');
        } else if (c == '"') {
            quoted = true;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string FirstWord(std::string_view text) {
    text = TrimView(text);
    const size_t end = text.find_first_of(" \t\r\n");
    return std::string(text.substr(0, end));
}

// The host after "by" in a Received field's value; empty when none.
std::string ReceivedByHost(std::string_view value) {
    const std::string text = WithoutComments(value);
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos) break;
        const size_t end = text.find_first_of(" \t", start);
        const std::string_view word = std::string_view(text).substr(start, end - start);
        if (SameText(word, "by")) {
            std::string host = FirstWord(
                std::string_view(text).substr(end == std::string::npos ? text.size() : end));
            // The date's ";" may stick to the host: "by mx.example.org; Mon" gives
            // "mx.example.org". A "by" at the very end gives an empty host.
            return LowerCase(host.substr(0, host.find(';')));
        }
        // What follows the ";" is the date, so the search for "by" ends there.
        if (word.find(';') != std::string_view::npos) break;
        at = end == std::string::npos ? text.size() : end;
    }
    return {};
}

bool IsAddressLiteral(std::string_view host) {
    // Expects a lower-case host, as ReceivedByHost returns it, because only small hex letters are
    // listed. An empty host counts as an address too, having no name to compare.
    return host.empty() || host.front() == '[' ||
           host.find_first_not_of("0123456789.:abcdef") == std::string_view::npos;
}

}  // namespace

bool AuthservIdTrusted(std::string_view authservId, std::string_view trustedId) {
    if (authservId.empty() || trustedId.empty()) return false;
    if (SameText(authservId, trustedId)) return true;
    // The character before the matching tail must be a dot: for "example.org", "mx.example.org"
    // passes and "badexample.org" does not. The size test comes first so the subtraction cannot
    // wrap.
    return authservId.size() > trustedId.size() &&
           authservId[authservId.size() - trustedId.size() - 1] == '.' &&
           SameText(authservId.substr(authservId.size() - trustedId.size()), trustedId);
}

std::optional<TAuthResults> ParseAuthResults(std::string_view value) {
    const std::string text = WithoutComments(value);
    TAuthResults results;
    size_t at = 0;
    bool first = true;
    // The "<=" lets an empty value through once, so that its missing id is noticed and nothing is
    // returned.
    while (at <= text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view entry = TrimView(std::string_view(text).substr(at, end - at));
        at = end + 1;
        if (first) {
            // "authserv-id [version]"
            results.AuthservId = LowerCase(FirstWord(entry));
            if (results.AuthservId.empty()) return std::nullopt;
            first = false;
            continue;
        }
        const size_t equals = entry.find('=');
        // Passes over entries without a result, such as "none" or the empty one after a trailing
        // ";".
        if (equals == std::string_view::npos) continue;
        std::string method = LowerCase(TrimView(entry.substr(0, equals)));
        // Drops a method version: "dkim/1" becomes "dkim".
        method = method.substr(0, method.find('/'));
        const std::string result = LowerCase(FirstWord(entry.substr(equals + 1)));
        if (method == "spf" && results.Spf.empty()) {
            results.Spf = result;
        } else if (method == "dkim" && (results.Dkim.empty() || result == "pass")) {
            // A message may carry several signatures, and one pass is enough: "fail", "pass",
            // "none" in turn give "pass". For SPF and DMARC the first result stays.
            if (results.Dkim != "pass") results.Dkim = result;
        } else if (method == "dmarc" && results.Dmarc.empty()) {
            results.Dmarc = result;
        }
    }
    return results;
}

std::optional<TAuthResults> TrustedAuthResults(const std::vector<THeaderField>& fields,
                                               std::string_view trustedId) {
    if (trustedId.empty()) return std::nullopt;
    // Received hosts are compared with this domain, but the id of a result field with trustedId
    // itself.
    const std::string provider = OrganizationalDomain(trustedId);
    // The index of the provider's first (lowest) Received field.
    size_t limit = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!SameText(fields[i].Name, "Received")) continue;
        const std::string by = ReceivedByHost(fields[i].Value());
        // An address cannot be matched by name, so it counts as the provider's only after a hop of
        // the provider has been seen.
        const bool providers =
            IsAddressLiteral(by) ? limit != fields.size() : AuthservIdTrusted(by, provider);
        if (limit == fields.size()) {
            // The topmost Received field sets the limit whoever wrote it; if it is not the
            // provider's, the walk ends there.
            limit = i;
            if (!providers) break;
        } else if (providers) {
            limit = i;
        } else {
            break;
        }
    }
    // Without a Received field there is no limit to search above, so no result is accepted.
    if (limit == fields.size()) return std::nullopt;
    for (size_t i = 0; i < limit; ++i) {
        if (!SameText(fields[i].Name, "Authentication-Results")) continue;
        auto results = ParseAuthResults(fields[i].Value());
        // The topmost match wins; fields that cannot be parsed or bear another id are passed over.
        if (results && AuthservIdTrusted(results->AuthservId, trustedId)) return results;
    }
    return std::nullopt;
}

}  // namespace glp
