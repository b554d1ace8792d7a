// glp and the accounts file: without --host, the account named by
// --account (or the first one) gives the session's settings; options given
// on the command line override it.
#pragma once

#include <memory>
#include <ostream>

#include "account/AccountsFile.h"
#include "account/SecretStore.h"
#include "cli/CliOptions.h"

namespace glp {

// Applies the account file's account to options when it is wanted (--account
// given, or no --host). Options given keep their values; a --security that
// differs from the account's turns its port 110 into 995 or back. The file's problems go to errors
// as "glp: FILE:LINE: WHAT" lines. Raises Exception when --account names no account of the file.
void ApplyAccount(CliOptions& options, const TAccountsFile& file, std::ostream& errors);

// glp accounts: one line per account, "NAME  USER@HOST:PORT  SECURITY"
// (--json: an array of objects), never a password. The file's problems go
// to errors.
void PrintAccounts(const CliOptions& options, const TAccountsFile& file, std::ostream& out,
                   std::ostream& errors);

// glp accounts import FILE: reads the mpop or fetchmail configuration at
// configPath and adds its accounts to file (written through
// WriteAccountsFile), then lists the accounts added as glp accounts does.
// What was skipped or not taken goes to errors, one "glp: FILE:LINE: ..."
// line each; no password is ever kept or shown. Returns 0, or 1 when the
// configuration gave no account. Raises Exception when configPath cannot be
// read or is neither kind of configuration, EPrivateFileError when the
// accounts file cannot be written.
int ImportAccounts(const CliOptions& options, const std::string& configPath,
                   const TAccountsFile& file, std::ostream& out, std::ostream& errors);

// glp accounts remove NAME: removes the account from file (written through
// WriteAccountsFile), then its password and OAuth2 refresh token from
// secrets. Returns 0 (also when no keyring answers at all, which is said
// on errors); 1 when the keyring could not remove them (said on errors; the
// account is gone from the file all the same). Raises
// Exception when file has no such account, EPrivateFileError when it
// cannot be written.
int RemoveAccount(const CliOptions& options, const TAccountsFile& file,
                  std::unique_ptr<TSecretStore> secrets, std::ostream& out, std::ostream& errors);

}  // namespace glp
