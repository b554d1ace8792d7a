#include "account/MailConfigImport.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/SysUtils.h"

namespace glp {
namespace {

// The well-known POP3 ports, plain and with TLS from the start.
constexpr int32_t kPlainPort = 110;
constexpr int32_t kTlsPort = 995;
constexpr int32_t kMaxPort = 65535;

constexpr const char* kPasswordSkipped =
    "password skipped: passwords are never written to a file (the desktop's keyring keeps "
    "them, or glp's --password-command gives them)";

// One word of a configuration file (untrusted), with its line.
struct TWord {
    std::string Text;
    int Line = 0;
    bool Quoted = false;
};

// Splits text into words: blanks (and the characters of punctuation) part
// them, "#" outside quotes ends the line, and a quoted word ("..." or, with
// singleQuotes, '...') keeps its blanks and takes backslash escapes.
std::vector<TWord> SplitWords(std::string_view text, std::string_view punctuation,
                              bool singleQuotes) {
    std::vector<TWord> words;
    int line = 1;
    size_t i = 0;
    const auto isBlank = [&](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
               punctuation.find(c) != std::string_view::npos;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (isBlank(c)) {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"' || (singleQuotes && c == '\'')) {
            TWord word{"", line, true};
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                if (text[i] == '\n') ++line;
                word.Text += text[i];
            }
            ++i;
            words.push_back(std::move(word));
        } else {
            TWord word{"", line, false};
            while (i < text.size() && !isBlank(text[i]) && text[i] != '#') word.Text += text[i++];
            words.push_back(std::move(word));
        }
    }
    return words;
}

// An account as it is being read, with the TLS facts still apart: how they
// combine is known only at its end.
struct TDraft {
    TAccount Account;
    int Line = 0;
    bool HostSet = false;
    bool PortSet = false;
    // mpop: tls and tls_starttls.
    std::optional<bool> Tls;
    std::optional<bool> StartTls;
    // fetchmail: ssl and sslproto.
    std::optional<bool> Ssl;
    std::optional<std::string> SslProto;
    // mpop: the passwordeval command and its line; an OAuth2 account's
    // token command, else not taken.
    std::optional<std::string> PasswordEval;
    int PasswordEvalLine = 0;
};

TDraft NewDraft() {
    TDraft draft;
    // Both fetchers choose the sign-in themselves unless told.
    draft.Account.Authentication = TSignInChoice::Automatic;
    return draft;
}

TAccount Finish(TDraft draft) {
    TAccount& account = draft.Account;
    if (draft.Ssl.value_or(false)) {
        draft.Tls = true;
        draft.StartTls = false;
    } else if (draft.SslProto) {
        // An empty sslproto turns TLS off; any other asks for STARTTLS.
        draft.Tls = !draft.SslProto->empty();
        draft.StartTls = true;
    }
    if (draft.Tls) {
        account.Security = !*draft.Tls                     ? TSecurityChoice::None
                           : draft.StartTls.value_or(true) ? TSecurityChoice::STARTTLS
                                                           : TSecurityChoice::ImplicitTLS;
    }
    if (!draft.PortSet) {
        account.Port = account.Security == TSecurityChoice::ImplicitTLS ? kTlsPort : kPlainPort;
    }
    if (account.Authentication == TSignInChoice::OAuth2 && draft.PasswordEval)
        account.OAuth2.TokenCommand = *draft.PasswordEval;
    return account;
}

class TNotes {
public:
    TNotes(std::vector<TConfigProblem>& notes, std::string path)
        : notes_(notes), path_(std::move(path)) {}
    void Add(int line, std::string what) { notes_.push_back({path_, line, std::move(what)}); }
    void NotTaken(const TWord& keyword) {
        Add(keyword.Line, "'" + keyword.Text + "' not imported");
    }

private:
    std::vector<TConfigProblem>& notes_;
    std::string path_;
};

bool SetHost(TDraft& draft, const TWord& value, TNotes& notes) {
    if (value.Text.empty() || HasControlByte(value.Text) ||
        value.Text.find(' ') != std::string::npos) {
        notes.Add(value.Line, "a host name or address was expected; not imported");
        return false;
    }
    draft.Account.Host = value.Text;
    draft.HostSet = true;
    return true;
}

void SetPort(TDraft& draft, const TWord& value, TNotes& notes) {
    int32_t port = 0;
    if (!TryStrToInt(value.Text, port) || port < 1 || port > kMaxPort) {
        notes.Add(value.Line, "the port is not a number from 1 to 65535; not imported");
        return;
    }
    draft.Account.Port = port;
    draft.PortSet = true;
}

void SetUser(TDraft& draft, const TWord& value, TNotes& notes) {
    if (HasControlByte(value.Text)) {
        notes.Add(value.Line, "a user name with a control character; not imported");
        return;
    }
    draft.Account.User = value.Text;
}

struct TAuthWord {
    std::string_view word;
    TSignInChoice authentication;
};

// The sign-in words of both fetchers that have a match here.
constexpr std::array<TAuthWord, 11> kAuthWords{{
    {"on", TSignInChoice::Automatic},
    {"any", TSignInChoice::Automatic},
    {"user", TSignInChoice::Password},
    {"password", TSignInChoice::Password},
    {"apop", TSignInChoice::APOP},
    {"plain", TSignInChoice::Plain},
    {"cram-md5", TSignInChoice::CramMD5},
    {"scram-sha-1", TSignInChoice::SCRAM},
    {"scram-sha-256", TSignInChoice::SCRAM},
    {"oauthbearer", TSignInChoice::OAuth2},
    {"xoauth2", TSignInChoice::OAuth2},
}};

void SetAuthentication(TDraft& draft, const TWord& value, TNotes& notes) {
    const auto it = std::find_if(kAuthWords.begin(), kAuthWords.end(),
                                 [&](const TAuthWord& w) { return SameText(w.word, value.Text); });
    if (it == kAuthWords.end()) {
        notes.Add(value.Line,
                  "sign-in '" + value.Text + "' is not offered here; Automatic is kept");
        return;
    }
    draft.Account.Authentication = it->authentication;
}

template <size_t N>
bool IsOneOf(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// ---- mpop ----

// The directives of an mpop account that are taken (besides the password,
// which is skipped).
constexpr std::array<std::string_view, 6> kMpopTaken{"host", "port", "user",
                                                     "auth", "tls",  "tls_starttls"};

std::optional<bool> OnOff(std::string_view value) {
    if (value.empty() || SameText(value, "on")) return true;
    if (SameText(value, "off")) return false;
    return std::nullopt;
}

// The command of a "passwordeval" line: one quoted word as it reads
// unquoted, else the rest of the line as written.
std::string EvalCommand(std::string_view rawLine, const TWord& keyword,
                        const std::vector<TWord>& args) {
    if (args.size() == 1 && args.front().Quoted) return args.front().Text;
    std::string_view rest = TrimView(rawLine);
    rest.remove_prefix(std::min(rest.size(), keyword.Text.size()));
    return Trim(rest);
}

// One mpop directive (keyword and its words, rawLine the line as written)
// for draft.
void ApplyMpop(TDraft& draft, const TWord& keyword, const std::vector<TWord>& args,
               std::string_view rawLine, TNotes& notes) {
    const std::string name = LowerCase(keyword.Text);
    const TWord value = args.empty() ? TWord{"", keyword.Line, false} : args.front();
    if (name == "password") {
        // Untrusted and secret: never repeated.
        notes.Add(keyword.Line, kPasswordSkipped);
    } else if (name == "passwordeval") {
        // Taken at the account's end when it signs in with OAuth2.
        draft.PasswordEval = EvalCommand(rawLine, keyword, args);
        draft.PasswordEvalLine = keyword.Line;
    } else if (!IsOneOf(kMpopTaken, name)) {
        notes.NotTaken(keyword);
    } else if (args.size() > 1) {
        notes.Add(keyword.Line, "'" + keyword.Text + "' has more than one value; not imported");
    } else if (name == "host") {
        SetHost(draft, value, notes);
    } else if (name == "port") {
        SetPort(draft, value, notes);
    } else if (name == "user") {
        SetUser(draft, value, notes);
    } else if (name == "auth") {
        SetAuthentication(draft, value, notes);
    } else if (name == "tls" || name == "tls_starttls") {
        const std::optional<bool> on = OnOff(value.Text);
        if (!on) {
            notes.Add(keyword.Line, "'" + keyword.Text + "' is not on or off; not imported");
        } else {
            (name == "tls" ? draft.Tls : draft.StartTls) = on;
        }
    }
}

// "account NAME [: OTHER[,OTHER...]]": the name and the accounts it copies.
std::pair<std::string, std::vector<std::string>> AccountHead(const std::vector<TWord>& args) {
    std::string all;
    for (const TWord& word : args) all += (all.empty() ? "" : " ") + word.Text;
    const size_t colon = all.find(':');
    std::vector<std::string> parents;
    if (colon != std::string::npos) {
        std::string_view rest = std::string_view(all).substr(colon + 1);
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            const std::string parent = Trim(rest.substr(0, comma));
            if (!parent.empty()) parents.push_back(parent);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return {Trim(std::string_view(all).substr(0, colon)), parents};
}

// ---- fetchmail ----

// Words fetchmail allows for readability alone.
constexpr std::array<std::string_view, 7> kNoiseWords{"and",     "with", "has",  "wants",
                                                      "options", "here", "there"};
// Options that take a value and are not taken here.
constexpr std::array<std::string_view, 36> kValueOptions{"via",           "envelope",
                                                         "qvirtual",      "aka",
                                                         "localdomains",  "interface",
                                                         "monitor",       "plugin",
                                                         "plugout",       "principal",
                                                         "esmtpname",     "folder",
                                                         "smtphost",      "fetchdomains",
                                                         "smtpaddress",   "smtpname",
                                                         "antispam",      "mda",
                                                         "bsmtp",         "preconnect",
                                                         "postconnect",   "limit",
                                                         "warnings",      "batchlimit",
                                                         "fetchlimit",    "fetchsizelimit",
                                                         "fastuidl",      "expunge",
                                                         "sslkey",        "sslcert",
                                                         "sslcertfile",   "sslcertpath",
                                                         "sslcommonname", "sslfingerprint",
                                                         "timeout",       "interval"};
// Options without a value that are not taken here.
constexpr std::array<std::string_view, 18> kFlagOptions{
    "keep",    "nokeep",  "fetchall",  "flush",      "limitflush",    "rewrite",
    "stripcr", "forcecr", "pass8bits", "dropstatus", "dropdelivered", "mimedecode",
    "idle",    "uidl",    "dns",       "checkalias", "lmtp",          "tracepolls"};
// Server words that start an entry.
constexpr std::array<std::string_view, 3> kEntryWords{"poll", "server", "skip"};

class TFetchmailReader {
public:
    TFetchmailReader(std::string_view text, const std::string& path)
        : words_(SplitWords(text, ",:;", true)), notes_(result_.Notes, path) {}

    TMailConfigImport Run() {
        while (i_ < words_.size()) Statement();
        EndEntry();
        return std::move(result_);
    }

private:
    // The word after the current one as its value; an empty one at the end.
    TWord Value() {
        if (i_ < words_.size()) return words_[i_++];
        return {"", words_.empty() ? 0 : words_.back().Line, false};
    }

    TDraft& Target() { return users_.empty() ? server_ : users_.back(); }

    void Statement() {
        const TWord& keyword = words_[i_++];
        const std::string word = keyword.Quoted ? std::string() : LowerCase(keyword.Text);
        if (IsOneOf(kEntryWords, word) || word == "defaults") {
            EndEntry();
            inEntry_ = true;
            isDefaults_ = word == "defaults";
            server_ = defaults_ ? *defaults_ : NewDraft();
            server_.Line = keyword.Line;
            protocol_.clear();
            if (!isDefaults_) SetHost(server_, Value(), notes_);
        } else if (word == "set") {
            // Global settings of the fetchmail daemon: a line of their own.
            notes_.Add(keyword.Line, "'set' not imported");
            while (i_ < words_.size() && words_[i_].Line == keyword.Line) ++i_;
        } else if (!inEntry_) {
            notes_.Add(keyword.Line, "'" + keyword.Text + "' outside a poll entry; not imported");
        } else {
            Option(keyword, word);
        }
    }

    void Option(const TWord& keyword, const std::string& word) {
        if (IsOneOf(kNoiseWords, word)) return;
        if (word == "protocol" || word == "proto") {
            const std::string protocol = LowerCase(Value().Text);
            if (protocol == "apop") {
                Target().Account.Authentication = TSignInChoice::APOP;
            } else if (protocol != "pop3" && protocol != "auto") {
                protocol_ = protocol;
            }
        } else if (word == "port" || word == "service") {
            SetPort(Target(), Value(), notes_);
        } else if (word == "user" || word == "username") {
            users_.push_back(server_);
            users_.back().Line = keyword.Line;
            SetUser(users_.back(), Value(), notes_);
        } else if (word == "password" || word == "pass" || word == "esmtppassword") {
            // Untrusted and secret: never repeated.
            Value();
            notes_.Add(keyword.Line, kPasswordSkipped);
        } else if (word == "auth" || word == "authenticate") {
            SetAuthentication(Target(), Value(), notes_);
        } else if (word == "ssl") {
            Target().Ssl = true;
        } else if (word == "sslproto") {
            Target().SslProto = LowerCase(Value().Text);
        } else if (word == "sslcertck") {
            // Certificates are always checked here.
        } else if (word == "is" || word == "to") {
            // Local user names: nothing of the mailbox.
            Value();
            if (i_ < words_.size() && LowerCase(words_[i_].Text) == "here") ++i_;
        } else if (word == "no") {
            Negated(keyword);
        } else if (IsOneOf(kValueOptions, word)) {
            Value();
            notes_.NotTaken(keyword);
        } else if (IsOneOf(kFlagOptions, word)) {
            notes_.NotTaken(keyword);
        } else {
            notes_.Add(keyword.Line, "unknown word '" + keyword.Text + "'; not imported");
        }
    }

    void Negated(const TWord& no) {
        const TWord flag = Value();
        const std::string word = LowerCase(flag.Text);
        if (word == "ssl") {
            Target().Ssl = false;
        } else if (word == "sslcertck") {
            notes_.Add(no.Line,
                       "'no sslcertck' not imported: certificates are always checked (trust one "
                       "for good when asked)");
        } else {
            notes_.Add(no.Line, "'no " + flag.Text + "' not imported");
        }
    }

    void EndEntry() {
        if (!inEntry_) return;
        inEntry_ = false;
        if (isDefaults_) {
            defaults_ = server_;
            return;
        }
        if (!server_.HostSet) return;
        if (!protocol_.empty()) {
            notes_.Add(server_.Line, "'" + server_.Account.Host + "' uses protocol '" + protocol_ +
                                         "'; only POP3 servers are imported");
            users_.clear();
            return;
        }
        if (users_.empty()) users_.push_back(server_);
        // Named by the server; the mailboxes of a server with several
        // users, or of one given again, each by user and server.
        const bool several = users_.size() > 1;
        for (TDraft& draft : users_) {
            TAccount account = Finish(std::move(draft));
            account.Name = account.Host;
            if (several || Taken(account.Name)) account.Name = account.User + "@" + account.Host;
            if (Taken(account.Name)) {
                notes_.Add(server_.Line, "'" + account.Name + "' given twice; not imported");
                continue;
            }
            result_.Accounts.push_back(std::move(account));
        }
        users_.clear();
    }

    bool Taken(const std::string& name) const {
        return std::any_of(result_.Accounts.begin(), result_.Accounts.end(),
                           [&](const TAccount& a) { return a.Name == name; });
    }

    std::vector<TWord> words_;
    size_t i_ = 0;
    TMailConfigImport result_;
    TNotes notes_;
    bool inEntry_ = false;
    bool isDefaults_ = false;
    std::optional<TDraft> defaults_;
    TDraft server_;
    std::vector<TDraft> users_;
    // The protocol of the entry when it is not POP3.
    std::string protocol_;
};

}  // namespace

std::optional<TMailConfigKind> DetectMailConfig(std::string_view text) {
    // Both start with "defaults" at times; the first word that only one of
    // them has decides. mpop's "defaults" stands alone on its line.
    const std::vector<TWord> words = SplitWords(text, "", false);
    std::optional<TMailConfigKind> kind;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string word = LowerCase(words[i].Text);
        const bool startsLine = i == 0 || words[i - 1].Line != words[i].Line;
        const bool aloneOnLine =
            startsLine && (i + 1 == words.size() || words[i + 1].Line != words[i].Line);
        if (startsLine && word == "account") return TMailConfigKind::Mpop;
        if (IsOneOf(kEntryWords, word) || (startsLine && word == "set"))
            return TMailConfigKind::Fetchmail;
        if (i == 0 && word != "defaults") return std::nullopt;
        if (word == "defaults" && !kind) {
            kind = aloneOnLine ? TMailConfigKind::Mpop : TMailConfigKind::Fetchmail;
        }
    }
    return kind;
}

TMailConfigImport ReadMpopConfig(std::string_view text, const std::string& path) {
    TMailConfigImport result;
    TNotes notes(result.Notes, path);
    const std::vector<TWord> words = SplitWords(text, "", false);
    std::vector<std::string_view> rawLines;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        rawLines.push_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    const auto rawLine = [&rawLines](int line) {
        return line >= 1 && static_cast<size_t>(line) <= rawLines.size() ? rawLines[line - 1]
                                                                         : std::string_view();
    };
    TDraft defaults = NewDraft();
    std::vector<TDraft> drafts;
    // Where the directives go: the defaults, an account, or nowhere (an
    // account given twice).
    TDraft* target = &defaults;
    TDraft ignored;
    for (size_t i = 0; i < words.size();) {
        const TWord& keyword = words[i];
        std::vector<TWord> args;
        for (++i; i < words.size() && words[i].Line == keyword.Line; ++i) args.push_back(words[i]);
        const std::string name = LowerCase(keyword.Text);
        if (name == "defaults") {
            target = &defaults;
        } else if (name == "account") {
            const auto [accountName, parents] = AccountHead(args);
            const auto byName = [&](const std::string& n) {
                return std::find_if(drafts.begin(), drafts.end(),
                                    [&](const TDraft& d) { return d.Account.Name == n; });
            };
            if (accountName.empty() || byName(accountName) != drafts.end()) {
                notes.Add(keyword.Line, "an account without a name, or given twice; skipped");
                target = &ignored;
                continue;
            }
            // "account default : NAME" only says which account mpop uses
            // when none is named: no second account.
            if (accountName == "default" && !parents.empty()) {
                notes.Add(keyword.Line,
                          "mpop's default account is '" + parents.back() + "'; not imported twice");
                ignored = TDraft();
                target = &ignored;
                continue;
            }
            TDraft draft = defaults;
            for (const std::string& parent : parents) {
                const auto it = byName(parent);
                if (it == drafts.end()) {
                    notes.Add(keyword.Line, "no account '" + parent + "' to copy");
                } else {
                    draft = *it;
                }
            }
            draft.Account.Name = accountName;
            draft.Line = keyword.Line;
            drafts.push_back(std::move(draft));
            target = &drafts.back();
        } else {
            ApplyMpop(*target, keyword, args, rawLine(keyword.Line), notes);
        }
    }
    for (TDraft& draft : drafts) {
        if (!draft.HostSet) {
            notes.Add(draft.Line, "account '" + draft.Account.Name + "' has no host; not imported");
            continue;
        }
        if (draft.PasswordEval && draft.Account.Authentication != TSignInChoice::OAuth2)
            notes.Add(draft.PasswordEvalLine, "'passwordeval' not imported");
        result.Accounts.push_back(Finish(std::move(draft)));
    }
    // In the order of the file's lines.
    std::stable_sort(
        result.Notes.begin(), result.Notes.end(),
        [](const TConfigProblem& a, const TConfigProblem& b) { return a.Line < b.Line; });
    return result;
}

TMailConfigImport ReadFetchmailConfig(std::string_view text, const std::string& path) {
    return TFetchmailReader(text, path).Run();
}

std::vector<TAccount> MergeImported(const TAccountsFile& file, TMailConfigImport& import,
                                    std::vector<TAccount>& added) {
    TNotes notes(import.Notes, file.Path);
    std::vector<TAccount> merged = file.Accounts;
    for (const TAccount& account : import.Accounts) {
        if (file.Find(account.Name) != nullptr) {
            notes.Add(0, "account '" + account.Name + "' is there already; left as it is");
            continue;
        }
        // The accounts file must read back exactly what it is given.
        const TAccountsFile back = ParseAccounts(RenderAccounts({account}), file.Path);
        if (!back.Problems.empty() || back.Accounts.size() != 1 || back.Accounts[0] != account) {
            notes.Add(0, "account '" + account.Name +
                             "' has a name, host or user the accounts file cannot hold; "
                             "not imported");
            continue;
        }
        merged.push_back(account);
        added.push_back(account);
    }
    return merged;
}

}  // namespace glp
