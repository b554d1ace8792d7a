// The accounts file: every setting survives a round trip, a damaged file
// falls back and names file and line, and is kept as .bak before the first
// rewrite; two writers at once never leave a half-written file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "account/AccountsFile.h"
#include "account/ConfigPaths.h"
#include "account/PrivateFile.h"
#include "tests/account/AccountTestSupport.h"
#include "tests/support/FuzzRegressions.h"

namespace glp {
namespace {

using testing::Exists;
using testing::FileText;
using testing::ModeOf;
using testing::NewTestFolder;
using testing::PutFile;

// Everything but the name keeps its default, which is enough where a test only tells accounts
// apart.
TAccount Named(const char* name) {
    TAccount account;
    account.Name = name;
    return account;
}

TEST(AccountsFile, EverySettingSurvivesARoundTripInAPrivateFile) {
    // Neither of the two inner folders exists yet, so the write has to create them as well.
    const std::string folder = NewTestFolder() + "/config/glimmerpost";
    TAccount home{"Home", "mail.example.org",  995,  TSecurityChoice::ImplicitTLS,
                  "me",   TSignInChoice::APOP, true, 120};
    // Strains the format: a name with a blank and parentheses, and a host made up of colons.
    TAccount work{
        "Work (old)", "::1", 110, TSecurityChoice::None, "ich@example.org", TSignInChoice::Password,
        false,        1};
    TAccount starttls{"Third", "pop.example.net",       110,   TSecurityChoice::STARTTLS,
                      "",      TSignInChoice::Password, false, 10};
    // The writer takes the reading its new list is based on. With nothing on disk yet, that is an
    // empty one that only knows its path.
    TAccountsFile empty;
    empty.Path = folder + "/accounts.conf";
    WriteAccountsFile(empty, {home, work, starttls});

    const TAccountsFile read = ReadAccountsFile(empty.Path);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(read.Problems.empty()) << read.Problems.front().Text();
    EXPECT_EQ(read.Accounts, (std::vector<TAccount>{home, work, starttls}));
    EXPECT_TRUE(read.InOurForm);
    EXPECT_EQ(ModeOf(empty.Path), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_FALSE(Exists(empty.Path + ".bak"));
    // Rewriting our own file keeps no backup: nothing of the user's is lost.
    WriteAccountsFile(read, {work});
    EXPECT_FALSE(Exists(empty.Path + ".bak"));
    EXPECT_EQ(ReadAccountsFile(empty.Path).Accounts, std::vector<TAccount>{work});
}

// Values the reader takes from a hand-written file are written back so that
// they read the same: one that starts with ';' (a comment after a blank)
// and one whose line only fits without the blanks around '='.
TEST(AccountsFile, HandWrittenValuesReadBackUnchangedOnceRewritten) {
    // The line has 195 characters with "host=" in front and would have 197 when written as "host =
    // ".
    const std::string longHost(190, 'h');
    // A ';' directly after '=' belongs to the value, while one after a blank starts a comment;
    // "user=;odd ;x" has both. Writing "user = ;odd" would therefore lose the value, and the
    // writer has to leave the blank out.
    for (const std::string& line : {std::string("user =;odd"), std::string("user=;odd ;x"),
                                    "host=" + longHost, std::string("oauth2-scope=;scope")}) {
        SCOPED_TRACE(line);
        const TAccountsFile read = ParseAccounts("[account \"A\"]\n" + line + "\n", "f");
        ASSERT_TRUE(read.Problems.empty()) << read.Problems.front().Text();
        const TAccountsFile again = ParseAccounts(RenderAccounts(read.Accounts), "f");
        EXPECT_TRUE(again.Problems.empty());
        // Otherwise the next write would take the program's own output for a hand-written file and
        // keep a needless backup.
        EXPECT_TRUE(again.InOurForm);
        EXPECT_EQ(again.Accounts, read.Accounts);
    }
}

// Inputs that once failed the accounts fuzz target: parsing never raises,
// values stay in bounds, and the accounts read, written back, read the same
// without a problem.
TEST(AccountsFile, FuzzRegressionInputsKeepEveryAccountWhenRewritten) {
    const auto inputs = testing::RegressionInputs(GLP_TEST_DATA_DIR "/fuzz/accounts");
    // With no inputs the loop would pass without testing anything, so a wrong data folder has to
    // fail here.
    ASSERT_FALSE(inputs.empty());
    for (const auto& [name, text] : inputs) {
        SCOPED_TRACE(name);
        const TAccountsFile file = ParseAccounts(text, "accounts.conf");
        for (const TAccount& account : file.Accounts) {
            // The text may ask for more than the range allows; what counts is that no such value
            // reaches an account.
            EXPECT_TRUE(account.Port >= 1 && account.Port <= 65535);
            EXPECT_TRUE(account.CheckMinutes >= kMinCheckMinutes &&
                        account.CheckMinutes <= kMaxCheckMinutes);
        }
        // The input itself may well have problems, so those of the first reading are not checked;
        // only the rewritten text must have none.
        const TAccountsFile again = ParseAccounts(RenderAccounts(file.Accounts), "accounts.conf");
        EXPECT_TRUE(again.Problems.empty());
        EXPECT_TRUE(again.InOurForm);
        EXPECT_EQ(again.Accounts, file.Accounts);
    }
}

TEST(AccountsFile, MissingFileIsNoAccountAndNoProblem) {
    const TAccountsFile read = ReadAccountsFile(NewTestFolder() + "/accounts.conf");
    // Exists tells a first start apart from a file that is there but holds no account. A first
    // start is normal, so it is not reported as a problem either.
    EXPECT_FALSE(read.Exists);
    EXPECT_TRUE(read.Accounts.empty());
    EXPECT_TRUE(read.Problems.empty());
}

TEST(AccountsFile, HandWrittenFileWithCommentsCaseAndBlanksIsRead) {
    // Mixes what the writer itself does not produce: a comment line, blanks around lines, a
    // capitalised key, '=' without blanks and a comment after a value.
    const TAccountsFile read = ParseAccounts(
        "; my mail\n"
        "[account \"Home\"]\n"
        "  host=mail.example.org   \n"
        "Security = TLS ; POP3S\n"
        "port = 995\n"
        "check-every = ON\n",
        "f");
    ASSERT_EQ(read.Accounts.size(), 1u);
    EXPECT_TRUE(read.Problems.empty()) << read.Problems.front().Text();
    EXPECT_EQ(read.Accounts[0].Host, "mail.example.org");
    EXPECT_EQ(read.Accounts[0].Port, 995);
    // Keys and values match in any case, and the text from the ';' on is a comment, so only TLS
    // counts.
    EXPECT_EQ(read.Accounts[0].Security, TSecurityChoice::ImplicitTLS);
    EXPECT_TRUE(read.Accounts[0].CheckEvery);
    // Read without a problem and still not in our form: rewriting it would lose the user's
    // comment, so it calls for a backup.
    EXPECT_FALSE(read.InOurForm);
}

struct DamagedCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // A std::string and not a char pointer, because one case holds a NUL byte.
    std::string text;
    int line;          // the line the problem names
    const char* what;  // part of the problem text
    size_t accounts;   // accounts that were read all the same
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamagedCase. Without it, a failure would print the struct as raw bytes.
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedAccountsFile : public ::testing::TestWithParam<DamagedCase> {};

// Takes one damaged file through its life: reading reports the damage and changes nothing, the
// first write saves the original as .bak, and the second write leaves that copy alone.
TEST_P(DamagedAccountsFile, FallsBackNamesTheLineAndKeepsTheFileUntilAChange) {
    const DamagedCase& c = GetParam();
    const std::string path = NewTestFolder() + "/accounts.conf";
    PutFile(path, c.text);

    const TAccountsFile read = ReadAccountsFile(path);
    // An ASSERT, since front() below needs at least one problem.
    ASSERT_FALSE(read.Problems.empty());
    // Only the first problem is compared, so a case may raise further ones.
    const TConfigProblem& problem = read.Problems.front();
    EXPECT_EQ(problem.File, path);
    EXPECT_EQ(problem.Line, c.line) << problem.Text();
    EXPECT_NE(problem.What.find(c.what), std::string::npos) << problem.Text();
    EXPECT_EQ(read.Accounts.size(), c.accounts);
    for (const TAccount& account : read.Accounts) {
        // What could not be read keeps the default.
        EXPECT_GE(account.Port, 1);
        EXPECT_LE(account.Port, 65535);
        // Holds for cases without a host line too, so the default host is not empty.
        EXPECT_FALSE(account.Host.empty());
    }
    EXPECT_FALSE(read.InOurForm);
    // Reading alone must leave the user's file byte for byte as it was.
    EXPECT_EQ(FileText(path), c.text);

    // The first rewrite keeps the user's file as .bak, the next ones leave it.
    const TAccount changed = Named("Changed");
    WriteAccountsFile(read, {changed});
    EXPECT_EQ(FileText(path + ".bak"), c.text);
    const TAccountsFile again = ReadAccountsFile(path);
    // The file on disk is now the program's own. A backup of it at the next write would replace
    // the user's original in .bak, the only copy left.
    EXPECT_TRUE(again.InOurForm);
    WriteAccountsFile(again, {changed, Named("Other")});
    EXPECT_EQ(FileText(path + ".bak"), c.text);
}

const std::string kHome = "[account \"Home\"]\n";

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedAccountsFile,
    ::testing::Values(
        DamagedCase{"Garbage", kHome + "host = a\nthis is not ini\n", 3, "not a section", 1},
        DamagedCase{"BinaryGarbage",
                    std::string("\x7f"
                                "ELF\x01\x02\n[\xff\n",
                                9),
                    1, "not a section", 0},
        DamagedCase{"NulByte", kHome + std::string("user = a\0b\n", 11), 2, "NUL", 1},
        DamagedCase{"UnknownKey", kHome + "colour = blue\n", 2, "unknown key 'colour'", 1},
        DamagedCase{"PortZero", kHome + "port = 0\n", 2, "port '0' is not a number from 1", 1},
        DamagedCase{"Port70000", kHome + "port = 70000\n", 2, "port '70000'", 1},
        DamagedCase{"PortWord", kHome + "port = pop3\n", 2, "port 'pop3'", 1},
        DamagedCase{"MinutesOutOfRange", kHome + "check-minutes = 500\n", 2, "check-minutes", 1},
        DamagedCase{"CheckNotOnOff", kHome + "check-every = sometimes\n", 2, "on or off", 1},
        DamagedCase{"UnknownSecurity", kHome + "security = ssl3\n", 2, "auto, tls", 1},
        DamagedCase{"UnknownAuthentication", kHome + "authentication = kerberos\n", 2,
                    "auto, password, apop, scram, cram-md5, plain or oauth2", 1},
        DamagedCase{"EmptyHost", kHome + "host =\n", 2, "host ''", 1},
        DamagedCase{"SectionTwice", kHome + "host = a\n" + kHome + "host = b\n", 3,
                    "appears twice (first on line 1)", 1},
        DamagedCase{"KeyTwice", kHome + "host = a\nhost = b\n", 3, "set twice", 1},
        DamagedCase{"UnknownSection", "[server]\nhost = a\n" + kHome, 1, "unknown section", 1},
        DamagedCase{"KeyBeforeAnySection", "host = a\n" + kHome, 1, "outside", 1},
        DamagedCase{"EmptyName", "[account \"\"]\nhost = a\n", 1, "unknown section", 0},
        DamagedCase{"PasswordInFile", kHome + "password = hunter2\n", 2, "passwords are not read",
                    1},
        DamagedCase{"OverlongLine", kHome + "user = " + std::string(2000, 'x') + "\nport = 1\n", 2,
                    "longer than", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountsFile, AProblemNeverRepeatsAPasswordWrittenIntoTheFile) {
    // The PasswordInFile case checks that a problem is raised; this test checks that its text
    // leaves the value out, since that text goes wherever problems are shown.
    const TAccountsFile read = ParseAccounts(kHome + "password = hunter2\n", "f");
    for (const auto& problem : read.Problems) {
        EXPECT_EQ(problem.Text().find("hunter2"), std::string::npos);
    }
}

TEST(AccountsFile, FileLargerThanTheLimitIsNotRead) {
    const std::string path = NewTestFolder() + "/accounts.conf";
    // The section header's 17 bytes come on top of the limit, so the file is just 17 bytes too
    // large.
    PutFile(path, kHome + std::string(kMaxAccountsFileBytes, '#'));
    const TAccountsFile read = ReadAccountsFile(path);
    ASSERT_EQ(read.Problems.size(), 1u);
    EXPECT_EQ(read.Problems[0].Line, 0);
    // A valid section stands at the very start, yet nothing is taken from it: the file is refused
    // whole, not read up to the limit.
    EXPECT_TRUE(read.Accounts.empty());
}

TEST(AccountsFile, NameTheFileCannotHoldIsRefusedBeforeAnythingIsWritten) {
    TAccountsFile none;
    none.Path = NewTestFolder() + "/accounts.conf";
    // A quote would end the name early in its section header.
    EXPECT_THROW(WriteAccountsFile(none, {Named("a\"b")}), Exception);
    // The reader takes [account ""] for an unknown section, so such an account would be lost at
    // the next reading.
    EXPECT_THROW(WriteAccountsFile(none, {Named("")}), Exception);
    // Read back, "a ;b" would end at the comment the ';' starts.
    EXPECT_THROW(WriteAccountsFile(none, {Named("a ;b")}), Exception);
    // The names are checked before the file is touched, so a refused list leaves no partial file
    // behind.
    EXPECT_FALSE(Exists(none.Path));
}

// Two programs adding accounts at once, then one writing back a list it read
// before the other's change: every account added is kept.
TEST(AccountsFile, RacingWritersAndAStaleWriterLoseNoAccount) {
    // The inner folder does not exist yet, so the two threads may also race to create it.
    const std::string path = NewTestFolder() + "/glimmerpost/accounts.conf";
    constexpr int kEach = 15;
    const auto addAll = [&path](char prefix) {
        for (int i = 0; i < kEach; ++i) {
            // The callback gets the accounts as they are on disk at that moment, not a list read
            // earlier, so each addition builds on those of the other thread. Returning true asks
            // for the result to be written.
            ChangeAccountsFile(path, [&](const TAccountsFile&, std::vector<TAccount>& accounts) {
                TAccount added;
                added.Name = prefix + std::to_string(i);
                accounts.push_back(added);
                return true;
            });
        }
    };
    std::thread first(addAll, 'a');
    std::thread second(addAll, 'b');
    first.join();
    second.join();
    // Read before "late" is added below, which is what makes it out of date for the write that
    // must be refused.
    const TAccountsFile stale = ReadAccountsFile(path);
    // 2 * 15 = 30 accounts, a0 to a14 and b0 to b14. A write based on an old list would drop some
    // and lower the count.
    EXPECT_EQ(stale.Accounts.size(), 2u * kEach);

    const TAccountsFile after =
        ChangeAccountsFile(path, [](const TAccountsFile&, std::vector<TAccount>& accounts) {
            accounts.push_back(Named("late"));
            return true;
        });
    // The return value describes the file after the change, not the one the callback was given.
    EXPECT_NE(after.Find("late"), nullptr);
    // Going through with this write would replace 31 accounts by one, "late" among them, which the
    // stale reading knows nothing of.
    EXPECT_THROW(WriteAccountsFile(stale, {Named("only")}), EAccountsFileChanged);
    // A change that writes nothing leaves the file as it is.
    ChangeAccountsFile(path, [](const TAccountsFile&, std::vector<TAccount>& accounts) {
        // The list is emptied and false returned, which shows that the return value alone decides
        // whether anything is written.
        accounts.clear();
        return false;
    });
    // The 30 accounts of the threads and "late" make 31; neither the refused write nor the
    // declined change left a trace.
    EXPECT_EQ(ReadAccountsFile(path).Accounts.size(), 2u * kEach + 1);
}

// A FIFO would make an open or a read wait for a writer that never comes; a
// folder cannot be read. Either is named, never waited on, never replaced.
TEST(AccountsFile, ANonRegularFileIsRefusedAtOnceAndNeverWrittenOver) {
    const std::string folder = NewTestFolder();
    const std::string fifo = folder + "/fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder + "/folder.conf";
    std::filesystem::create_directory(directory);
    for (const std::string& path : {fifo, directory}) {
        SCOPED_TRACE(path);
        const TAccountsFile read = ReadAccountsFile(path);
        // Sets it apart from a missing file, which also gives no accounts: here the empty list
        // must not be taken as a basis for writing.
        EXPECT_TRUE(read.Unreadable);
        ASSERT_EQ(read.Problems.size(), 1u);
        EXPECT_NE(read.Problems[0].Text().find("not a regular file"), std::string::npos)
            << read.Problems[0].Text();
        // The change itself is valid, so the exception can only be about the target.
        EXPECT_THROW(ChangeAccountsFile(path,
                                        [](const TAccountsFile&, std::vector<TAccount>& accounts) {
                                            accounts.push_back(Named("new"));
                                            return true;
                                        }),
                     EPrivateFileError);
        // Replacing the target by rename would have left a regular file at this name.
        EXPECT_FALSE(std::filesystem::is_regular_file(path));
    }
}

TEST(PrivateFile, ALockHeldElsewhereIsWaitedForOnlyWithinItsBound) {
    const std::string lockPath = NewTestFolder() + "/accounts.conf.lock";
    {
        // Both attempts come from the same process, so the lock must conflict within one process
        // as well, which classic fcntl record locks do not.
        const TPrivateFileLock held(lockPath);
        // The second argument bounds the wait; without a bound this line would hang, as the holder
        // lives until the end of the block.
        EXPECT_THROW(TPrivateFileLock(lockPath, 50), EPrivateFileError);
    }
    // The end of the block released the lock. The lock file itself stays behind, and the mode
    // check below relies on that.
    EXPECT_NO_THROW(TPrivateFileLock(lockPath, 50));
    EXPECT_EQ(ModeOf(lockPath), 0600u);
}

// A folder of our own in a place anyone writes to: what someone else put
// at its name is refused, our own loose one is closed.
TEST(PrivateFile, AnOwnFolderIsOursOrRefused) {
    const std::string parent = NewTestFolder();
    const std::string fresh = parent + "/fresh";
    EnsureOwnFolder(fresh);
    EXPECT_EQ(ModeOf(fresh), 0700u);
    const std::string loose = parent + "/loose";
    ASSERT_EQ(mkdir(loose.c_str(), 0777), 0);
    // The umask cuts down the mode given to mkdir, so chmod makes the folder open to everyone for
    // certain.
    chmod(loose.c_str(), 0777);
    EnsureOwnFolder(loose);
    EXPECT_EQ(ModeOf(loose), 0700u);

    const std::string link = parent + "/link";
    // The link leads to a folder that is accepted under its own name, so the refusal is due to the
    // link alone.
    ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
    const std::string file = parent + "/file";
    PutFile(file, "");
    std::vector<std::string> refused = {link, file};
    // Giving a folder to another owner takes root, so this case is added only when the tests run
    // as root.
    if (geteuid() == 0) {
        const std::string theirs = parent + "/theirs";
        ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        refused.push_back(theirs);
    }
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_THROW(EnsureOwnFolder(path), EPrivateFileError);
    }
}

TEST(PrivateFile, TwoWritersAtOnceNeverLeaveAHalfWrittenFile) {
    const std::string path = NewTestFolder() + "/accounts.conf";
    // Large enough that a plain write would be seen half done.
    const std::string a(256 * 1024, 'a'), b(256 * 1024, 'b');
    // Written before the reader starts: a missing file would read as empty text and match neither
    // a nor b.
    WritePrivateFile(path, a);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (const std::string* text : {&a, &b}) {
        // text is captured by value, because the loop variable is gone while the thread still
        // runs.
        writers.emplace_back([&, text] {
            for (int i = 0; i < 40; ++i) WritePrivateFile(path, *text);
        });
    }
    int reads = 0;
    std::thread reader([&] {
        while (!stop) {
            // Opens the file anew each time. With replacement by rename, a reader holds either the
            // old file or the new one, whole in both cases.
            const std::string seen = FileText(path);
            EXPECT_TRUE(seen == a || seen == b) << "read " << seen.size() << " bytes";
            ++reads;
        }
    });
    // The writers are joined before stop is set, so the reader keeps watching through all 80
    // writes.
    for (auto& writer : writers) writer.join();
    stop = true;
    reader.join();
    // Without a single read the comparison in the loop would have proved nothing.
    EXPECT_GT(reads, 0);
    // No temporary file stays behind.
    const std::string folder = path.substr(0, path.rfind('/'));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    // Only accounts.conf itself is left.
    EXPECT_EQ(files, 1);
}

TEST(PrivateFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string folder = NewTestFolder();
    const std::string path = folder + "/accounts.conf";
    WritePrivateFile(path, "old");
    // A directory where the file should go cannot be replaced by rename.
    const std::string blocked = folder + "/blocked";
    std::filesystem::create_directory(blocked);
    // With an entry inside, the folder could not be cleared away by a plain rmdir either.
    std::filesystem::create_directory(blocked + "/x");
    EXPECT_THROW(WritePrivateFile(blocked, "new"), EPrivateFileError);
    // The failed write went to another name in the same folder; its neighbour must not have
    // suffered.
    EXPECT_EQ(FileText(path), "old");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++files;
    }
    // accounts.conf and blocked; a third entry would be a temporary file left over.
    EXPECT_EQ(files, 2);
}

TEST(ConfigPaths, FollowXdgVariablesAndFallBackToHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedState = std::getenv("XDG_STATE_HOME");
    // Copied before the first setenv, which may make the text getenv pointed to invalid. The
    // pointers serve later only to tell whether a variable was set.
    const std::string keepConfig = savedConfig ? savedConfig : "";
    const std::string keepState = savedState ? savedState : "";
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    // The XDG rules have relative paths ignored, so the state path expected below comes from HOME
    // instead.
    setenv("XDG_STATE_HOME", "relative/ignored", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", "/tmp/home", 1);
    EXPECT_EQ(AccountsFilePath(), "/tmp/cfg/glimmerpost/accounts.conf");
    EXPECT_EQ(TrustedCertificatesPath(), "/tmp/cfg/glimmerpost/trusted-certificates");
    EXPECT_EQ(WindowStatePath(), "/tmp/home/.local/state/glimmerpost/window.conf");
    // With the variable gone, the fallback is .config under HOME.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigFolder(), "/tmp/home/.config/glimmerpost");
    setenv("HOME", home.c_str(), 1);
    // The environment belongs to the whole process, so later tests would see these values. No else
    // is needed here, as the variable was already unset above; the state variable still holds a
    // test value and has to be removed.
    if (savedConfig) setenv("XDG_CONFIG_HOME", keepConfig.c_str(), 1);
    if (savedState) {
        setenv("XDG_STATE_HOME", keepState.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
}

}  // namespace
}  // namespace glp

namespace glp {
namespace {

TEST(AccountsFileOAuth2, KeysAreReadAndWrittenOnlyWhenSet) {
    // Every key is set to something usable except the last, whose value holds a control character.
    const std::string text =
        "[account \"Work\"]\n"
        "host = outlook.office365.com\n"
        "authentication = oauth2\n"
        "oauth2-provider = microsoft\n"
        "oauth2-client-id = 0000-1111\n"
        "oauth2-token-command = oauth-helper --account work\n"
        "oauth2-scope = a\x01b\n";
    const TAccountsFile file = ParseAccounts(text, "accounts.conf");
    ASSERT_EQ(file.Accounts.size(), 1u);
    const TAccount& account = file.Accounts[0];
    EXPECT_EQ(account.Authentication, TSignInChoice::OAuth2);
    EXPECT_EQ(account.OAuth2.Provider, "microsoft");
    EXPECT_EQ(account.OAuth2.ClientId, "0000-1111");
    EXPECT_EQ(account.OAuth2.TokenCommand, "oauth-helper --account work");
    // The control character has the whole value refused, not just the character removed, so Scope
    // keeps its empty default. That is the one problem counted next.
    EXPECT_EQ(account.OAuth2.Scope, "");
    EXPECT_EQ(file.Problems.size(), 1u);
    const std::string written = RenderAccounts(file.Accounts);
    EXPECT_NE(written.find("oauth2-client-id = 0000-1111\n"), std::string::npos);
    // An empty setting leaves its line out altogether instead of writing the key with nothing
    // after it.
    EXPECT_EQ(written.find("oauth2-scope"), std::string::npos);
    // Leaving out the empty key loses nothing: a missing line reads back as the same empty
    // default.
    EXPECT_EQ(ParseAccounts(written, "accounts.conf").Accounts, file.Accounts);
}

}  // namespace
}  // namespace glp
