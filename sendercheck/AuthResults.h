// The provider's own Authentication-Results (RFC 8601). Anyone can write
// such a field into a message, so one counts only when it names the trusted
// authserv-id and sits above the provider's own first Received field, where
// only the provider can have put it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sendercheck/HeaderFields.h"

namespace glp {

struct TAuthResults {
    std::string AuthservId;
    // Each method's result ("pass", "fail", ...); empty when not given.
    std::string Spf, Dkim, Dmarc;
};

// Parses one field's value: the authserv-id, then "method=result" entries
// separated by ";" (comments and properties skipped; for several dkim
// results "pass" wins, else the first). Empty when there is no authserv-id.
std::optional<TAuthResults> ParseAuthResults(std::string_view value);

// True when authservId is trustedId or a name under it (case ignored).
bool AuthservIdTrusted(std::string_view authservId, std::string_view trustedId);

// The topmost Authentication-Results field of trustedId that lies above the
// provider's own first Received field. The provider's Received fields are
// the run of Received fields at the top whose "by" host is under the
// trusted id's organizational domain (or an address literal); the lowest of
// them is the first the provider wrote. When the top Received field is not
// the provider's, the top one is the limit. Without any Received field
// nothing counts.
std::optional<TAuthResults> TrustedAuthResults(const std::vector<THeaderField>& fields,
                                               std::string_view trustedId);

}  // namespace glp
