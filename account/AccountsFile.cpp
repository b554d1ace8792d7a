#include "account/AccountsFile.h"

#include <ini.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "account/ChoiceWords.h"
#include "account/PrivateFile.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

constexpr std::string_view kSectionPrefix = "account \"";
constexpr const char* kFileHeader = "# Glimmerpost accounts. Passwords are never kept here.\n";

// The OAuth2 keys: text values, written only when set.
struct TTextKey {
    std::string_view key;
    std::string TOAuthSettings::*field;
};
constexpr std::array<TTextKey, 7> kOAuth2Keys = {{
    {"oauth2-provider", &TOAuthSettings::Provider},
    {"oauth2-client-id", &TOAuthSettings::ClientId},
    {"oauth2-client-secret", &TOAuthSettings::ClientSecret},
    {"oauth2-authorize-url", &TOAuthSettings::AuthorizationUrl},
    {"oauth2-token-url", &TOAuthSettings::TokenUrl},
    {"oauth2-scope", &TOAuthSettings::Scope},
    {"oauth2-token-command", &TOAuthSettings::TokenCommand},
}};

// The state of one parse, shared by the line reader and the key handler
// that inih calls in turn: inih takes each line right after the reader gave
// it, so line_ is the line of the key being handled.
class TAccountsParser {
public:
    TAccountsParser(std::string_view text, const std::string& path) : text_(text) {
        file_.Path = path;
    }

    TAccountsFile Run() && {
        const int firstError =
            ini_parse_stream(&TAccountsParser::ReadLine, this, &TAccountsParser::HandleKey, this);
        if (firstError > 0) {
            // inih names only the first line it could not take apart.
            Problem(firstError, "not a section header or a 'key = value' line; ignored");
        }
        std::stable_sort(
            file_.Problems.begin(), file_.Problems.end(),
            [](const TConfigProblem& a, const TConfigProblem& b) { return a.Line < b.Line; });
        return std::move(file_);
    }

private:
    static char* ReadLine(char* buffer, int size, void* self) {
        return static_cast<TAccountsParser*>(self)->NextLine(buffer, static_cast<size_t>(size));
    }
    static int HandleKey(void* self, const char*, const char* name, const char* value) {
        static_cast<TAccountsParser*>(self)->Key(name, value);
        return 1;  // our own problems are reported here; inih goes on
    }

    char* NextLine(char* buffer, size_t size) {
        if (pos_ >= text_.size()) return nullptr;
        size_t end = text_.find('\n', pos_);
        end = end == std::string_view::npos ? text_.size() : end + 1;
        std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = end;
        ++line_;
        const size_t limit = std::min(size - 1, kMaxAccountsLineBytes);
        if (line.size() > limit) {
            Problem(line_, "line longer than " + IntToStr(static_cast<int64_t>(limit)) +
                               " bytes; ignored");
            line = "#\n";
        } else if (line.find('\0') != std::string_view::npos) {
            Problem(line_, "line holds a NUL byte; ignored");
            line = "#\n";
        }
        std::memcpy(buffer, line.data(), line.size());
        buffer[line.size()] = '\0';
        SectionLine(Trim(line));
        return buffer;
    }

    // Follows the sections as inih will see them (a '[' line with a ']').
    void SectionLine(const std::string& line) {
        if (line.empty() || line[0] != '[' || line.find(']') == std::string::npos) return;
        current_ = -1;
        sectionSeen_ = true;
        // inih ends the name at the first ']'.
        const std::string inside = line.substr(1, line.find(']') - 1);
        const std::string_view name = SectionName(inside);
        if (name.empty()) {
            Problem(line_,
                    "unknown section [" + inside + "] (expected [account \"NAME\"]); ignored");
            return;
        }
        if (const auto first = firstLine_.find(std::string(name)); first != firstLine_.end()) {
            Problem(line_, "account \"" + std::string(name) + "\" appears twice (first on line " +
                               IntToStr(first->second) + "); this section is ignored");
            return;
        }
        firstLine_[std::string(name)] = line_;
        TAccount account;
        account.Name = name;
        file_.Accounts.push_back(account);
        current_ = static_cast<int>(file_.Accounts.size()) - 1;
        seen_.clear();
    }

    // "NAME" of 'account "NAME"'; empty when the section is not one.
    static std::string_view SectionName(std::string_view inside) {
        inside = TrimView(inside);
        if (!inside.starts_with(kSectionPrefix) || inside.size() < kSectionPrefix.size() + 2 ||
            inside.back() != '"') {
            return {};
        }
        const std::string_view name =
            inside.substr(kSectionPrefix.size(), inside.size() - kSectionPrefix.size() - 1);
        return NameFitsFile(name) ? name : std::string_view();
    }

    void Key(const std::string& key, const std::string& value) {
        const std::string name = LowerCase(key);
        if (current_ < 0) {
            // Keys of an unknown or repeated section were reported with it.
            if (!sectionSeen_) {
                Problem(line_, "'" + name + "' outside an [account \"NAME\"] section; ignored");
            }
            return;
        }
        if (!seen_.insert(name).second) {
            Problem(line_, "'" + name + "' is set twice in this account; the first value is kept");
            return;
        }
        TAccount& account = file_.Accounts[static_cast<size_t>(current_)];
        if (name == "host") {
            if (value.empty() || HasControlByte(value) || value.find(' ') != std::string::npos) {
                Bad(name, value, "a host name or address");
            } else {
                account.Host = value;
            }
        } else if (name == "port") {
            Number(name, value, 1, 65535, account.Port);
        } else if (name == "security") {
            if (const std::optional<TSecurityChoice> security = SecurityOfWord(value)) {
                account.Security = *security;
            } else {
                Bad(name, value, kSecurityWordList);
            }
        } else if (name == "user") {
            if (HasControlByte(value)) {
                Bad(name, value, "a user name without control characters");
            } else {
                account.User = value;
            }
        } else if (name == "authentication") {
            if (const std::optional<TSignInChoice> signIn = SignInOfWord(value)) {
                account.Authentication = *signIn;
            } else {
                Bad(name, value, kSignInWordList);
            }
        } else if (name == "check-every") {
            if (SameText(value, "on")) {
                account.CheckEvery = true;
            } else if (SameText(value, "off")) {
                account.CheckEvery = false;
            } else {
                Bad(name, value, "on or off");
            }
        } else if (name == "check-minutes") {
            Number(name, value, kMinCheckMinutes, kMaxCheckMinutes, account.CheckMinutes);
        } else if (const auto key = std::find_if(kOAuth2Keys.begin(), kOAuth2Keys.end(),
                                                 [&](const auto& k) { return k.key == name; });
                   key != kOAuth2Keys.end()) {
            if (HasControlByte(value)) {
                Bad(name, value, "a text without control characters");
            } else {
                account.OAuth2.*(key->field) = value;
            }
        } else if (name == "password") {
            // Untrusted: the value is a secret someone put here; never repeat it.
            Problem(line_,
                    "passwords are not read from this file (the desktop's keyring or "
                    "--password-command keeps them); ignored");
        } else {
            Problem(line_, "unknown key '" + name + "'; ignored");
        }
    }

    void Number(const std::string& name, const std::string& value, int32_t minimum, int32_t maximum,
                int32_t& target) {
        int32_t number = 0;
        if (!TryStrToInt(value, number) || number < minimum || number > maximum) {
            Bad(name, value, "a number from " + IntToStr(minimum) + " to " + IntToStr(maximum));
        } else {
            target = number;
        }
    }

    void Bad(const std::string& name, const std::string& value, const std::string& expected) {
        Problem(line_, name + " '" + value + "' is not " + expected + "; the default is kept");
    }

    void Problem(int line, std::string what) {
        file_.Problems.push_back({file_.Path, line, std::move(what)});
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 0;
    TAccountsFile file_;
    // The account the keys go to; -1 outside a usable section.
    int current_ = -1;
    bool sectionSeen_ = false;
    std::map<std::string, int> firstLine_;
    std::set<std::string> seen_;
};

}  // namespace

bool HasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

bool NameFitsFile(std::string_view name) {
    // '"' and ']' would end the section header; the file's reader takes a
    // ';' after a blank as the start of a comment, even there.
    return !name.empty() && !HasControlByte(name) &&
           name.find_first_of("\"];") == std::string::npos;
}

const TAccount* TAccountsFile::Find(std::string_view name) const {
    for (const TAccount& account : Accounts) {
        if (account.Name == name) return &account;
    }
    return nullptr;
}

TAccountsFile ParseAccounts(std::string_view text, const std::string& path) {
    TAccountsFile file = TAccountsParser(text, path).Run();
    file.Exists = true;
    file.InOurForm = file.Problems.empty() && RenderAccounts(file.Accounts) == text;
    return file;
}

TAccountsFile ReadAccountsFile(const std::string& path) {
    TAccountsFile file;
    file.Path = path;
    TFileText text;
    try {
        text = ReadPrivateFile(path, kMaxAccountsFileBytes);
    } catch (const EPrivateFileError& e) {
        file.Exists = true;
        file.Unreadable = true;
        file.Problems.push_back({path, 0, e.Message()});
        return file;
    }
    if (!text.Exists) return file;
    if (text.TooLarge) {
        file.Exists = true;
        file.Unreadable = true;
        file.Problems.push_back({path, 0,
                                 "larger than " +
                                     IntToStr(static_cast<int64_t>(kMaxAccountsFileBytes)) +
                                     " bytes; not read"});
        return file;
    }
    return ParseAccounts(text.Text, path);
}

namespace {

// One "key = value" line that reads back as value: the reader takes a ';'
// after a blank as the start of a comment and skips a line longer than
// kMaxAccountsLineBytes, so such values are written as "key=value" (which
// fits whenever the line it was read from did).
std::string KeyLine(std::string_view key, std::string_view value) {
    const bool spaced =
        !value.starts_with(';') &&
        key.size() + value.size() + std::string_view(" = \n").size() <= kMaxAccountsLineBytes;
    std::string line(key);
    line += spaced ? " = " : "=";
    line += value;
    line += '\n';
    return line;
}

}  // namespace

std::string RenderAccounts(const std::vector<TAccount>& accounts) {
    std::string text = kFileHeader;
    for (const TAccount& a : accounts) {
        text += "\n[account \"" + a.Name + "\"]\n";
        text += KeyLine("host", a.Host);
        text += "port = " + IntToStr(a.Port) + "\n";
        text += "security = " + std::string(SecurityWord(a.Security)) + "\n";
        text += KeyLine("user", a.User);
        text += "authentication = " + std::string(SignInWord(a.Authentication)) + "\n";
        text += std::string("check-every = ") + (a.CheckEvery ? "on" : "off") + "\n";
        text += "check-minutes = " + IntToStr(a.CheckMinutes) + "\n";
        for (const TTextKey& key : kOAuth2Keys)
            if (!(a.OAuth2.*(key.field)).empty()) text += KeyLine(key.key, a.OAuth2.*(key.field));
    }
    return text;
}

namespace {

void CheckNames(const std::vector<TAccount>& accounts) {
    for (const TAccount& account : accounts) {
        if (!NameFitsFile(account.Name)) {
            throw Exception(
                "an account name must not be empty nor hold a control character, '\"', "
                "']' or ';'");
        }
    }
}

// Writes accounts over the file now holds; the caller holds the lock.
void WriteLocked(const TAccountsFile& now, const std::vector<TAccount>& accounts) {
    // Its accounts are unknown: writing would replace them all.
    if (now.Unreadable) throw EPrivateFileError(now.Problems.front().Text() + "; nothing written");
    WritePrivateFile(now.Path, RenderAccounts(accounts), now.Exists && !now.InOurForm);
}

}  // namespace

std::string AccountsLockPath(const std::string& path) {
    return path + ".lock";
}

void WriteAccountsFile(const TAccountsFile& asRead, const std::vector<TAccount>& accounts) {
    CheckNames(accounts);
    const TPrivateFileLock lock(AccountsLockPath(asRead.Path));
    const TAccountsFile now = ReadAccountsFile(asRead.Path);
    if (now.Exists != asRead.Exists || now.Accounts != asRead.Accounts)
        throw EAccountsFileChanged(asRead.Path +
                                   " was changed by another program meanwhile; nothing written");
    WriteLocked(now, accounts);
}

TAccountsFile ChangeAccountsFile(const std::string& path, const TAccountsChange& change) {
    const TPrivateFileLock lock(AccountsLockPath(path));
    TAccountsFile now = ReadAccountsFile(path);
    std::vector<TAccount> accounts = now.Accounts;
    if (!change(now, accounts)) return now;
    CheckNames(accounts);
    WriteLocked(now, accounts);
    return ReadAccountsFile(path);
}

}  // namespace glp
