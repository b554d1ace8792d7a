// glp --all: status and watch over every account of the accounts file, one
// short session per account, one after another. One account that fails
// never stops the others.
#pragma once

#include <ostream>
#include <vector>

#include "account/AccountsFile.h"
#include "account/TrustedCertificates.h"
#include "cli/CliOptions.h"
#include "cli/Watch.h"

namespace glp {

// One target per account of file, in the file's order: options with the
// account applied and its trusted certificate accepted. The file's problems
// go to errors once. Raises Exception when the file holds no account.
std::vector<WatchTarget> AccountTargets(const CliOptions& options, const TAccountsFile& file,
                                        const TTrustedCertificates& trust, std::ostream& errors);

// status --all: per target one line "NAME: N messages, SIZE bytes" or
// "NAME: error: TEXT" (json: an array of {"account", "count", "size"} or
// {"account", "error"}), in the targets' order, each account's look bounded
// (MakeCheckRound). Returns 0 when every account answered, else 1 (after
// printing all of them).
int RunStatusAll(std::vector<WatchTarget>& targets, const CheckSecrets& secrets, bool json,
                 const LogSink& log, std::ostream& out);

}  // namespace glp
