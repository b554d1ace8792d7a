// glp and the sender check: the checker made from the options, the
// "sender_check" JSON member, the marks of the headline table and the
// check-sender command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/CliOptions.h"
#include "sendercheck/SenderCheck.h"

namespace glp {

// The check's settings from --dns-server (or the account's DNS servers).
TSenderCheckSettings SenderCheckSettings(const CliOptions& options);

// The authserv-id whose Authentication-Results count: the account's, else
// the organizational domain of the POP3 host (empty when there is none).
std::string TrustedAuthservId(const CliOptions& options);

// {"verdict", "domain", "reason", "dkim": [{"domain", "selector",
// "algorithm", "result", "body"}], "dmarc": {"domain", "policy", "result"}
// or null, "provider": {"authserv_id", "spf", "dkim", "dmarc"} or null}.
// An empty domain or policy is null, as is a result the provider left out.
nlohmann::ordered_json SenderCheckJson(const TSenderCheck& check);

// The headline table's mark: "verified", "FAILED", "unknown" or "".
std::string SenderMark(const TSenderCheck& check);

// The lines under the headline table: "N: REASON" for each failed sender.
void PrintSenderWarnings(std::ostream& out, const std::map<int32_t, TSenderCheck>& checks);

// The check as text lines: "Sender check: VERDICT: REASON", then one line
// per signature, the DMARC policy and the provider's results.
void PrintSenderCheck(std::ostream& out, const TSenderCheck& check);

// glp check-sender FILE|DIR...: every file given, and every file below a
// folder given (in name order), checked whole. Text: the file name, then
// PrintSenderCheck; --json: [{"file", "sender_check"} or {"file",
// "error"}]. Returns 0, or 1 when a file could not be read.
int RunCheckSender(const CliOptions& options, std::ostream& out, std::ostream& errors);

}  // namespace glp
