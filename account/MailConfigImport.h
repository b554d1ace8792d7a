// Accounts taken over from the configuration of another mail fetcher, so
// people can move over: mpop (~/.mpoprc: "account NAME", "defaults", one
// directive per line) and fetchmail (.fetchmailrc: "poll HOST ... user NAME
// ...", free-form words). Only what the accounts file holds is taken: host,
// port, user, the TLS choice and the sign-in. A password in the file is
// skipped and said so, never kept or repeated; every directive that is not
// taken is listed by its line, never guessed at. The text is untrusted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountsFile.h"
#include "account/ConfigProblem.h"

namespace glp {

enum class TMailConfigKind { Mpop, Fetchmail };

// A configuration file larger than this is not read (no hand-written one
// comes near it; reading it whole would only cost memory).
inline constexpr size_t kMaxMailConfigBytes = 1024 * 1024;

struct TMailConfigImport {
    // In the file's order; names are unique.
    std::vector<TAccount> Accounts;
    // What was skipped or not taken, by line ("FILE:LINE: ...").
    std::vector<TConfigProblem> Notes;
};

// Which fetcher's configuration text is, from its first statement; nothing
// when it is neither.
std::optional<TMailConfigKind> DetectMailConfig(std::string_view text);

// Reads an mpop configuration (path only names the file in notes). Never
// raises.
TMailConfigImport ReadMpopConfig(std::string_view text, const std::string& path);

// Reads a fetchmail configuration; only POP3 servers become accounts (path
// only names the file in notes). Never raises.
TMailConfigImport ReadFetchmailConfig(std::string_view text, const std::string& path);

// The accounts of file with the imported ones after them. An imported
// account whose name the file has already, or that the accounts file could
// not hold as it is, is left out with a note; added gets the ones taken.
std::vector<TAccount> MergeImported(const TAccountsFile& file, TMailConfigImport& import,
                                    std::vector<TAccount>& added);

}  // namespace glp
