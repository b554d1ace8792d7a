// glp junk ...: learning, scoring, friends, blocks, rules and the record of
// removals, on message files and the junk filter's database; no session.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/CliOptions.h"
#include "junk/JunkFilter.h"

namespace glp {

// Bytes of a message file read at most: what a preview can use (header and
// body limits) and a little more.
inline constexpr size_t kMaxJunkFileBytes = kMaxJunkHeaderBytes + kMaxJunkBodyBytes + 64 * 1024;

// The database glp uses: --junk-db, else the usual place (its folder made
// when missing). A notice about a file set aside goes to errors. Raises
// EJunkStoreError or Exception when it cannot be opened.
std::unique_ptr<TJunkStore> OpenJunkStore(const CliOptions& options, std::ostream& errors);

// The database a listing scores with: --junk-db, else the usual file when
// it exists (a person who never used the junk filter lists as before).
// Nothing (and the reason on errors) when there is none or it cannot be
// opened: the listing then shows unscored.
std::unique_ptr<TJunkStore> OpenListingJunkStore(const CliOptions& options, std::ostream& errors);

// The junk column's mark of a judgement: "junk 0.98", "unsure 0.50",
// "good 0.01", "unscored".
std::string JunkMark(const TJunkJudgement& judgement);

// The message files named: a file itself, a Maildir's cur and new folders,
// or the regular files of a folder (not its subfolders, not hidden ones),
// each folder's files in name order. Raises Exception for a name that is
// neither a file nor a folder.
std::vector<std::string> JunkMessageFiles(const std::vector<std::string>& names);

// The preview of a message file (at most kMaxJunkFileBytes read). Raises
// Exception "cannot read FILE: reason".
TJunkPreview ReadJunkPreview(const std::string& path, int lines);

// The judgement as a --json object {"score", "verdict", "reasons", "decided_by"};
// "score" is null when the message could not be scored.
nlohmann::ordered_json JunkJson(const TJunkJudgement& judgement);

// Runs glp junk ACTION; returns the exit status (1 when some file could not
// be read, after doing the others).
int RunJunkCommand(const CliOptions& options, std::ostream& out, std::ostream& errors);

}  // namespace glp
