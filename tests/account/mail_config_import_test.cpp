// Accounts taken over from mpop and fetchmail: what each directive gives,
// what is listed as not taken, that a password is never kept or repeated,
// and how the imported accounts join the accounts file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/MailConfigImport.h"
#include "tests/account/AccountTestSupport.h"

namespace glp {
namespace {

using testing::FileText;
using testing::NewTestFolder;

// Runs mpop and fetchmail text through DetectMailConfig and the reader for the detected kind, then
// compares the accounts and notes that come back. Expected builds the accounts to compare with,
// and ExpectNotes checks the notes by line number and opening words. Fixture files cover whole
// configurations, while two tables use a few inline lines per directive. The last test goes on to
// MergeImported and to a real accounts file, which has to be read before it is written again.
const std::string kImportData = std::string(GLP_TEST_DATA_DIR) + "/import/";

using Sec = TSecurityChoice;
using Auth = TSignInChoice;

// Fields without a parameter, such as OAuth2, keep TAccount's defaults.
TAccount Expected(const char* name, const char* host, int32_t port, Sec security, const char* user,
                  Auth authentication) {
    TAccount account;
    account.Name = name;
    account.Host = host;
    account.Port = port;
    account.Security = security;
    account.User = user;
    account.Authentication = authentication;
    return account;
}

// Each note, as "LINE: WHAT", starts with its expected text.
void ExpectNotes(const std::vector<TConfigProblem>& notes, const std::vector<std::string>& heads) {
    // A different count ends this helper before heads[i] could run past its end. ASSERT returns
    // only from the helper, so the calling test goes on.
    ASSERT_EQ(notes.size(), heads.size());
    for (size_t i = 0; i < notes.size(); ++i) {
        const std::string note = std::to_string(notes[i].Line) + ": " + notes[i].What;
        EXPECT_TRUE(note.starts_with(heads[i])) << note << "\nexpected: " << heads[i];
    }
}

TMailConfigImport ReadFixture(const std::string& name) {
    const std::string text = FileText(kImportData + name);
    const auto kind = DetectMailConfig(text);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. An empty kind is
    // unequal to Mpop, so after the recorded failure the text still goes to the fetchmail reader.
    EXPECT_TRUE(kind.has_value()) << name;
    return kind == TMailConfigKind::Mpop ? ReadMpopConfig(text, name)
                                         : ReadFetchmailConfig(text, name);
}

TEST(MailConfigImport, AnMpopFileGivesItsAccountsAndListsWhatIsNotTaken) {
    const TMailConfigImport import = ReadFixture("mpoprc");
    const std::vector<TAccount> expected{
        Expected("home", "pop.home.example", 110, Sec::STARTTLS, "me at home", Auth::Automatic),
        // "work : home" copies home, then changes it.
        Expected("work", "mail.work.example", 1995, Sec::ImplicitTLS, "me at home", Auth::SCRAM),
        Expected("plain", "192.0.2.7", 110, Sec::None, "old", Auth::APOP),
    };
    EXPECT_EQ(import.Accounts, expected);
    ExpectNotes(import.Notes, {
                                  "5: 'delivery' not imported",
                                  "10: password skipped: passwor",
                                  "17: 'tls_trust_file' not impor",
                                  "24: 'passwordeval' not importe",
                                  "25: 'keep' not imported",
                                  "27: account 'broken' has no ",
                              });
}

TEST(MailConfigImport, AFetchmailFileGivesItsPop3ServersAndListsWhatIsNotTaken) {
    const TMailConfigImport import = ReadFixture("fetchmailrc");
    const std::vector<TAccount> expected{
        // sslproto asks for STARTTLS.
        Expected("pop.home.example", "pop.home.example", 1110, Sec::STARTTLS, "me",
                 Auth::Automatic),
        // ssl belongs to its user; each mailbox of a server with two users is
        // named by user and server.
        Expected("worker@mail.work.example", "mail.work.example", 995, Sec::ImplicitTLS, "worker",
                 Auth::CramMD5),
        Expected("second@mail.work.example", "mail.work.example", 110, Sec::Automatic, "second",
                 Auth::CramMD5),
        Expected("192.0.2.7", "192.0.2.7", 110, Sec::Automatic, "old", Auth::APOP),
    };
    EXPECT_EQ(import.Accounts, expected);
    ExpectNotes(import.Notes, {
                                  "2: 'set' not imported",
                                  "3: 'set' not imported",
                                  "5: 'fetchall' not imported",
                                  "8: password skipped: passwor",
                                  "9: 'keep' not imported",
                                  "12: password skipped: passwor",
                                  "15: 'imap.example' uses proto",
                                  "18: 'no sslcertck' not import",
                                  "18: 'mda' not imported",
                                  "19: unknown word 'frobnicate",
                              });
}

TEST(MailConfigImport, APasswordIsNeverKeptNorRepeated) {
    for (const char* name : {"mpoprc", "fetchmailrc"}) {
        const TMailConfigImport import = ReadFixture(name);
        for (const TConfigProblem& note : import.Notes) {
            // Searches what Text() returns, not just What, so a password would also be found in
            // any other part of the note's text.
            EXPECT_EQ(note.Text().find("hunter2"), std::string::npos) << note.Text();
            // A command that prints a password is kept out of the notes too, not only the password
            // itself.
            EXPECT_EQ(note.Text().find("pass show"), std::string::npos) << note.Text();
        }
        // The accounts are searched in their rendered form, which covers whatever field a password
        // might have ended up in and been written from.
        EXPECT_EQ(RenderAccounts(import.Accounts).find("hunter2"), std::string::npos);
    }
}

// One short configuration and what its single account must hold. A row's name appears only in
// failure messages.
struct DirectiveRow {
    const char* name;
    TMailConfigKind kind;
    const char* text;
    int32_t port;
    Sec security;
    Auth authentication;
    // Only the number of notes is checked, not their wording.
    size_t notes;
};

TEST(MailConfigImport, DirectivesTable) {
    constexpr auto M = TMailConfigKind::Mpop;
    constexpr auto F = TMailConfigKind::Fetchmail;
    // Without a port line the port follows the security: 995 for implicit TLS, otherwise 110. So
    // "ssl" alone gives 995, but "port 2995" beside it stays 2995. A value that cannot be used
    // leaves the default and adds one note: port 70000 is above 65535, so the account keeps 110.
    // mpop's "defaults" reach only accounts below them, which is why "tls off" after account a
    // leaves it Automatic.
    const DirectiveRow rows[] = {
        {"mpop: nothing said", M, "account a\nhost h\n", 110, Sec::Automatic, Auth::Automatic, 0},
        {"mpop: tls alone", M, "account a\nhost h\ntls\n", 110, Sec::STARTTLS, Auth::Automatic, 0},
        {"mpop: tls without starttls", M, "account a\nhost h\ntls on\ntls_starttls off\n", 995,
         Sec::ImplicitTLS, Auth::Automatic, 0},
        {"mpop: tls off", M, "account a\nhost h\ntls off\n", 110, Sec::None, Auth::Automatic, 0},
        {"mpop: auth user", M, "account a\nhost h\nauth user\n", 110, Sec::Automatic,
         Auth::Password, 0},
        {"mpop: auth unknown", M, "account a\nhost h\nauth gssapi\n", 110, Sec::Automatic,
         Auth::Automatic, 1},
        {"mpop: port out of range", M, "account a\nhost h\nport 70000\n", 110, Sec::Automatic,
         Auth::Automatic, 1},
        {"mpop: tls neither on nor off", M, "account a\nhost h\ntls maybe\n", 110, Sec::Automatic,
         Auth::Automatic, 1},
        {"mpop: defaults after an account", M, "account a\nhost h\ndefaults\ntls off\n", 110,
         Sec::Automatic, Auth::Automatic, 0},
        {"fetchmail: ssl", F, "poll h proto pop3 user u ssl", 995, Sec::ImplicitTLS,
         Auth::Automatic, 0},
        {"fetchmail: empty sslproto", F, "poll h user u sslproto ''", 110, Sec::None,
         Auth::Automatic, 0},
        {"fetchmail: port beside ssl", F, "poll h port 2995 user u ssl", 2995, Sec::ImplicitTLS,
         Auth::Automatic, 0},
        {"fetchmail: auth password", F, "poll h auth password user u", 110, Sec::Automatic,
         Auth::Password, 0},
        {"fetchmail: defaults carry over", F, "defaults ssl\npoll h user u", 995, Sec::ImplicitTLS,
         Auth::Automatic, 0},
        {"fetchmail: no user", F, "poll h", 110, Sec::Automatic, Auth::Automatic, 0},
    };
    for (const DirectiveRow& row : rows) {
        // An empty result fails here as well as a wrong kind. ASSERT ends the whole table, since
        // the reader below is picked by the row's kind.
        ASSERT_EQ(DetectMailConfig(row.text), row.kind) << row.name;
        const TMailConfigImport import = row.kind == TMailConfigKind::Mpop
                                             ? ReadMpopConfig(row.text, "f")
                                             : ReadFetchmailConfig(row.text, "f");
        // Must hold before front(), which is undefined on an empty vector.
        ASSERT_EQ(import.Accounts.size(), 1u) << row.name;
        const TAccount& account = import.Accounts.front();
        EXPECT_EQ(account.Host, "h") << row.name;
        EXPECT_EQ(account.Port, row.port) << row.name;
        EXPECT_EQ(account.Security, row.security) << row.name;
        EXPECT_EQ(account.Authentication, row.authentication) << row.name;
        EXPECT_EQ(import.Notes.size(), row.notes) << row.name;
    }
    // Text of neither program gives an empty optional: here a section in brackets, below a comment
    // with no directive.
    EXPECT_FALSE(DetectMailConfig("[account \"Home\"]\nhost = h\n"));
    EXPECT_FALSE(DetectMailConfig("# only a comment\n"));
}

// OAuth2 sign-ins with their token command, mpop's default account, and
// the names of a fetchmail server's mailboxes.
TEST(MailConfigImport, OAuth2TheDefaultAccountAndMailboxNames) {
    // In the commands, outer quotes go and \" becomes a plain quote. Blanks around a command are
    // dropped but those inside stay: "  get-token  me " gives "get-token  me". passwordeval counts
    // as a token command only with an OAuth2 sign-in, and "auth" may follow it, so that choice
    // cannot be made when the passwordeval line is read. Without OAuth2 the command is left out
    // and gives a note.
    const struct {
        const char* name;
        const char* text;
        // The blank before the command is there even when the command is empty, hence the trailing
        // blank in "a auto ".
        std::vector<std::string> accounts;  // "NAME AUTH TOKEN-COMMAND"
        size_t notes;
    } rows[] = {
        {"mpop: oauthbearer, quoted command",
         "account g\nhost h\nauth oauthbearer\npasswordeval \"oauth2 --user \\\"me\\\"\"\n",
         {"g oauth2 oauth2 --user \"me\""},
         0},
        {"mpop: xoauth2 after the command",
         "account g\nhost h\npasswordeval  get-token  me \nauth xoauth2\n",
         {"g oauth2 get-token  me"},
         0},
        {"mpop: oauth2 from the defaults",
         "defaults\nauth oauthbearer\npasswordeval t\naccount a\nhost h\n",
         {"a oauth2 t"},
         0},
        {"mpop: a password command is not taken",
         "account a\nhost h\npasswordeval pass x\n",
         {"a auto "},
         1},
        {"mpop: scram-sha-256", "account a\nhost h\nauth scram-sha-256\n", {"a scram "}, 0},
        {"mpop: the default account", "account a\nhost h\n\naccount default : a\n", {"a auto "}, 1},
        {"mpop: an account named default", "account default\nhost h\n", {"default auto "}, 0},
        {"fetchmail: one user", "poll h user u", {"h auto "}, 0},
        {"fetchmail: two users", "poll h user u1 user u2", {"u1@h auto ", "u2@h auto "}, 0},
        {"fetchmail: a server given again",
         "poll h user u1\npoll h user u2",
         {"h auto ", "u2@h auto "},
         0},
        {"fetchmail: oauthbearer", "poll h user u auth oauthbearer", {"h oauth2 "}, 0},
    };
    // Names just the sign-ins that the rows expect. Any other becomes "other", which no row
    // contains, so it fails the comparison.
    const auto authName = [](Auth auth) {
        switch (auth) {
            case Auth::OAuth2:
                return "oauth2";
            case Auth::SCRAM:
                return "scram";
            case Auth::Automatic:
                return "auto";
            default:
                return "other";
        }
    };
    for (const auto& row : rows) {
        const auto kind = DetectMailConfig(row.text);
        // Has to stop here on an empty kind, because *kind below would be undefined.
        ASSERT_TRUE(kind) << row.name;
        const TMailConfigImport import = *kind == TMailConfigKind::Mpop
                                             ? ReadMpopConfig(row.text, "f")
                                             : ReadFetchmailConfig(row.text, "f");
        std::vector<std::string> accounts;
        for (const TAccount& account : import.Accounts)
            accounts.push_back(account.Name + " " + authName(account.Authentication) + " " +
                               account.OAuth2.TokenCommand);
        // Order counts. With "poll h user u1" and then "poll h user u2", the first mailbox takes
        // the name h, so the second becomes u2@h.
        EXPECT_EQ(accounts, row.accounts) << row.name;
        EXPECT_EQ(import.Notes.size(), row.notes) << row.name;
    }
}

// Merges four imported accounts into a file that holds one. Three are left out: "home", whose name
// the file already has, the name with a quote in it, and the one with a user of 300 characters.
// Only "fresh" joins.
TEST(MailConfigImport, MergingKeepsTheFileAndLeavesOutWhatItCannotHold) {
    TAccountsFile file;
    file.Path = NewTestFolder() + "/accounts.conf";
    file.Accounts = {Expected("home", "old.example", 110, Sec::None, "me", Auth::Password)};
    // The file on disk holds what was read: a writer never writes over a
    // file it did not read.
    TAccountsFile none;
    none.Path = file.Path;
    WriteAccountsFile(none, file.Accounts);
    file = ReadAccountsFile(file.Path);
    TMailConfigImport import = ReadMpopConfig(
        "account home\nhost new.example\n"
        "account \"quoted \\\" name\"\nhost h\n"
        "account long\nhost h\nuser " +
            std::string(300, 'u') + "\naccount fresh\nhost h\n",
        "mpoprc");
    // The reader itself accepts all four, so what is missing later was left out by the merge.
    ASSERT_EQ(import.Accounts.size(), 4u);
    // MergeImported adds its notes to the import's own list, so only the growth is compared.
    const size_t notesBefore = import.Notes.size();
    std::vector<TAccount> added;
    const std::vector<TAccount> merged = MergeImported(file, import, added);
    ASSERT_EQ(merged.size(), 2u);
    // The file's accounts come first and win a clash of names: "home" keeps old.example, not
    // new.example.
    EXPECT_EQ(merged[0], file.Accounts[0]);
    EXPECT_EQ(merged[1].Name, "fresh");
    ASSERT_EQ(added.size(), 1u);
    // One note for each account left out: four read, one added, three notes.
    EXPECT_EQ(import.Notes.size(), notesBefore + 3);
    // Works because file still holds what was read from disk above, and nothing has written there
    // since.
    WriteAccountsFile(file, merged);
    EXPECT_EQ(ReadAccountsFile(file.Path).Accounts, merged);
    // Looks at the raw text as well, so the old host is known to be on disk and not only in what
    // the reader returns.
    EXPECT_NE(FileText(file.Path).find("old.example"), std::string::npos);
}

}  // namespace
}  // namespace glp
