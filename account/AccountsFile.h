// The accounts file both programs read ($XDG_CONFIG_HOME/glimmerpost/
// accounts.conf): INI form, one section per account,
//
//   [account "Home"]
//   host = mail.example.org
//   port = 995
//   security = tls              ; auto, tls, starttls or none
//   user = me
//   authentication = password   ; auto, password (USER/PASS), apop, scram,
//                               ; cram-md5 or plain (glp's --auth words)
//   check-every = on            ; the window's timed check, on or off
//   check-minutes = 10          ; 1 to 120
//   oauth2-provider = google    ; with authentication = oauth2: google,
//                               ; microsoft or other; then, as needed,
//   oauth2-client-id, oauth2-client-secret (an installed app's public one),
//   oauth2-authorize-url, oauth2-token-url, oauth2-scope and
//   oauth2-token-command (an external helper that prints an access token)
//
// It never holds a password or token. Reading never fails on what the file
// says: what cannot be used is reported as a problem (file, line, what) and
// keeps its default. The file is hand-editable and untrusted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "account/ChoiceWords.h"
#include "account/ConfigProblem.h"
#include "base/AccountChoices.h"
#include "base/SysUtils.h"

namespace glp {

// Bounds of the timed check's minutes, and its default.
inline constexpr int32_t kMinCheckMinutes = 1;
inline constexpr int32_t kMaxCheckMinutes = 120;
inline constexpr int32_t kDefaultCheckMinutes = 10;
// An accounts file larger than this is not read (it cannot be one we or a
// person wrote; reading it whole would only cost memory).
inline constexpr size_t kMaxAccountsFileBytes = 1024 * 1024;
// Longest line read, its line end included: libinih's line buffer
// (INI_MAX_LINE, 200 bytes with the closing NUL). A longer line is
// reported and skipped whole instead of being cut into pieces.
inline constexpr size_t kMaxAccountsLineBytes = 199;

struct TAccount {
    std::string Name;
    std::string Host = "localhost";
    int32_t Port = 110;
    TSecurityChoice Security = TSecurityChoice::Automatic;
    std::string User;
    // A file without it means USER/PASS, as before the other choices existed.
    TSignInChoice Authentication = TSignInChoice::Password;
    bool CheckEvery = false;
    int32_t CheckMinutes = kDefaultCheckMinutes;
    TOAuthSettings OAuth2 = {};

    bool operator==(const TAccount&) const = default;
};

struct TAccountsFile {
    std::string Path;
    bool Exists = false;
    std::vector<TAccount> Accounts;
    std::vector<TConfigProblem> Problems;
    // The file on disk is exactly what WriteAccountsFile would write for
    // Accounts: rewriting it loses nothing the user wrote.
    bool InOurForm = false;
    // It exists but was not read (it cannot be read, is no regular file or
    // is too large; Problems says which): nothing may be written over it.
    bool Unreadable = false;

    // The account of that name; nullptr when there is none.
    const TAccount* Find(std::string_view name) const;
};

// True when text holds a control byte (below 0x20, or DEL): such a value
// cannot stand in a line of the file.
bool HasControlByte(std::string_view text);

// True when name can name a section of the file: not empty, no control
// byte, no '"', ']' or ';'.
bool NameFitsFile(std::string_view name);

// Reads the accounts from text (path only names the file in problems).
// Accounts keep the file's order. Never raises.
TAccountsFile ParseAccounts(std::string_view text, const std::string& path);
// Reads path; a missing file is no account and no problem. A file that
// cannot be read, or is larger than kMaxAccountsFileBytes, is one problem.
TAccountsFile ReadAccountsFile(const std::string& path);
// The text WriteAccountsFile writes.
std::string RenderAccounts(const std::vector<TAccount>& accounts);
// Replaces the file read as asRead by accounts (atomically, 0600 in a 0700
// folder), holding the file's lock (AccountsLockPath) while it reads the
// file again and writes. A file not in our form (hand-edited, damaged) is
// kept first as accounts.conf.bak. Raises EPrivateFileError (also when the
// lock cannot be had), EAccountsFileChanged when the file no longer holds
// what asRead holds (another program changed it: writing would lose its
// change) or when it is Unreadable, or Exception for an account name the file cannot hold (empty,
// a control character, '"', ']' or ';').
void WriteAccountsFile(const TAccountsFile& asRead, const std::vector<TAccount>& accounts);

// Another program changed the accounts file since it was read.
class EAccountsFileChanged : public Exception {
public:
    using Exception::Exception;
};

// The lock file of the accounts file at path (path + ".lock"): every
// read-modify-write of the file holds it (TPrivateFileLock).
std::string AccountsLockPath(const std::string& path);

// A change of the accounts: gets the file as it is now and its accounts to
// edit; returns false to write nothing.
using TAccountsChange =
    std::function<bool(const TAccountsFile& now, std::vector<TAccount>& accounts)>;

// Changes the accounts file at path without losing another program's
// change: holding the file's lock, reads it afresh, lets change edit its
// accounts and writes them (as WriteAccountsFile) when change says so.
// Returns the file as it is afterwards (read back after a write). Raises
// what WriteAccountsFile raises, and whatever change raises (nothing is
// written then).
TAccountsFile ChangeAccountsFile(const std::string& path, const TAccountsChange& change);

}  // namespace glp
