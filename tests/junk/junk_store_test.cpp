// The junk filter's SQLite store: learning once, changing a mark, limits,
// lists and rules, the record of removals, and files it cannot use.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "junk/JunkStore.h"

namespace glp {
namespace {

namespace fs = std::filesystem;

// Drives TJunkStore against real files in a temporary folder, one per test. The tests learn
// messages by digest and tokens and read back totals, counts, lists, rules and removals; others
// close the store, damage or alter the file, and open it again. Sql and the raw connections play
// another program using the same database. Many tests close a store by ending a block, since what
// matters is what the next open finds on disk.
class JunkStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glp-junk-store-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Only the name is set here; the file appears when a store is opened, or when a test
        // writes one itself.
        path_ = folder_ + "/junk.sqlite";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs sql on the file through a connection of its own.
    void Sql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Names come in no particular order, so callers count or search them.
    std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string folder_, path_;
};

// Made-up identities of 32 characters, the length JunkMessageDigest gives.
const std::string kDigestA(32, 'a');
const std::string kDigestB(32, 'b');

TEST_F(JunkStoreTest, LearningTheSameMessageTwiceCountsOnce) {
    TJunkStore store(path_);
    EXPECT_EQ(store.Learn(kDigestA, true, {"free", "money"}), TLearnOutcome::Learned);
    EXPECT_EQ(store.Learn(kDigestA, true, {"free", "money"}), TLearnOutcome::AlreadyLearned);
    EXPECT_EQ(store.Learn(kDigestB, false, {"money", "meeting"}), TLearnOutcome::Learned);
    EXPECT_EQ(store.Totals().JunkMessages, 1u);
    EXPECT_EQ(store.Totals().GoodMessages, 1u);
    // Results stand in the order of the tokens asked for, and an unknown token gets zeros instead
    // of being left out.
    const auto counts = store.Counts({"free", "money", "meeting", "unknown"});
    EXPECT_EQ(counts[0].Junk, 1u);
    EXPECT_EQ(counts[1].Junk, 1u);
    EXPECT_EQ(counts[1].Good, 1u);
    EXPECT_EQ(counts[2].Good, 1u);
    EXPECT_EQ(counts[3].Junk + counts[3].Good, 0u);
    // LearnedAs has three answers: true for junk, false for good and nothing for a message not
    // learned. Comparing with true checks the value; a plain truth test would pass for good as
    // well.
    EXPECT_EQ(store.LearnedAs(kDigestA), true);
    EXPECT_EQ(store.LearnedAs(std::string(32, 'z')), std::nullopt);
}

TEST_F(JunkStoreTest, ChangingAMarkUnlearnsTheOldOne) {
    TJunkStore store(path_);
    store.Learn(kDigestA, true, {"free", "money"});
    // The message now reads differently (a longer preview): what was learned
    // first is what is taken back.
    EXPECT_EQ(store.Learn(kDigestA, false, {"free", "money", "lunch"}), TLearnOutcome::Relearned);
    EXPECT_EQ(store.Totals().JunkMessages, 0u);
    EXPECT_EQ(store.Totals().GoodMessages, 1u);
    // "free" goes from 1 junk and 0 good to 0 junk and 1 good, so the old mark leaves no trace in
    // the counts.
    const auto counts = store.Counts({"free", "lunch"});
    EXPECT_EQ(counts[0].Junk, 0u);
    EXPECT_EQ(counts[0].Good, 1u);
    EXPECT_EQ(counts[1].Good, 1u);
    // The digest is enough, because the store kept the tokens it learned for it.
    EXPECT_TRUE(store.Forget(kDigestA));
    EXPECT_FALSE(store.Forget(kDigestA));
    EXPECT_EQ(store.Totals().GoodMessages, 0u);
    // Tokens whose counts fall to zero are deleted, not kept as empty rows.
    EXPECT_EQ(store.TokenCount(), 0);
}

TEST_F(JunkStoreTest, KeptAcrossRunsAndForgetAllKeepsListsAndRules) {
    {
        TJunkStore store(path_);
        store.Learn(kDigestA, true, {"free"});
        store.SetListEntry({TListKind::Friend, "Anna@Example.org"});
        store.AddRule({0, "subject", TRuleMatch::Contains, "lottery", TJunkVerdict::Junk});
    }
    struct stat info {};
    ASSERT_EQ(stat(path_.c_str(), &info), 0);
    // Only the owner may read or write the file, which tells whom a person hears from. The mask
    // drops the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    TJunkStore store(path_);
    EXPECT_EQ(store.Totals().JunkMessages, 1u);
    // Clears what was learned from messages, but not what the person typed in.
    store.ForgetAll();
    EXPECT_EQ(store.Totals().JunkMessages, 0u);
    EXPECT_EQ(store.TokenCount(), 0);
    ASSERT_EQ(store.ListEntries().size(), 1u);
    EXPECT_EQ(store.ListEntries()[0].Entry, "anna@example.org");
    EXPECT_EQ(store.Rules().size(), 1u);
}

TEST_F(JunkStoreTest, PrunesOldRareTokensUnderTheLimit) {
    TJunkStoreLimits limits;
    // The loop below brings 41 different tokens, "common" and 20 times two rare ones, which is one
    // more than allowed; pruning then goes down to 30 and not just to 40.
    limits.MaxTokens = 40;
    limits.TokensAfterPrune = 30;
    limits.MaxLearnedMessages = 5;
    TJunkStore store(path_, limits);
    // "common" is in every message; the rest are rare.
    for (int i = 0; i < 20; ++i) {
        // Digests run from 32 times 'A' to 32 times 'T'. Even numbers are junk, so "common" ends
        // with 10 junk and 10 good.
        store.Learn(std::string(32, static_cast<char>('A' + i)), i % 2 == 0,
                    {"common", "rare" + std::to_string(i) + "a", "rare" + std::to_string(i) + "b"});
    }
    store.Prune();
    EXPECT_EQ(store.TokenCount(), 30);
    EXPECT_EQ(store.Counts({"common"})[0].Junk, 10u);
    // Only the newest learned records stay: an old message learned again
    // counts anew, a recent one does not.
    EXPECT_EQ(store.LearnedAs(std::string(32, 'A')), std::nullopt);
    // The last message has i = 19, which is odd and so learned as good: false here means "known as
    // good", not "unknown".
    EXPECT_EQ(store.LearnedAs(std::string(32, 'A' + 19)), false);
}

TEST_F(JunkStoreTest, ListsAndRules) {
    TJunkStore store(path_);
    store.SetListEntry({TListKind::Friend, "@example.org"});
    store.SetListEntry({TListKind::Block, "spam@bulk.example"});
    // An entry is a friend or blocked, never both: the later choice holds.
    store.SetListEntry({TListKind::Block, "@EXAMPLE.org"});
    const auto entries = store.ListEntries();
    // Three calls leave two entries, because "@EXAMPLE.org" is folded to the same entry as
    // "@example.org" and replaces it.
    ASSERT_EQ(entries.size(), 2u);
    for (const TListEntry& entry : entries) EXPECT_EQ(entry.Kind, TListKind::Block);
    EXPECT_TRUE(store.RemoveListEntry("@example.org"));
    EXPECT_FALSE(store.RemoveListEntry("@example.org"));

    // The 0 is a filler; the store assigns the id and returns it, and RemoveRule needs that one.
    const int64_t first =
        store.AddRule({0, "Subject", TRuleMatch::Matches, "^win", TJunkVerdict::Junk});
    const int64_t second =
        store.AddRule({0, "body", TRuleMatch::Contains, "invoice", TJunkVerdict::Good});
    const auto rules = store.Rules();
    ASSERT_EQ(rules.size(), 2u);
    // Rules come back in the order they were added. That order carries meaning, since JudgeByLists
    // lets the earlier matching rule win.
    EXPECT_EQ(rules[0].Id, first);
    EXPECT_EQ(rules[0].Field, "subject");
    EXPECT_EQ(rules[0].Match, TRuleMatch::Matches);
    EXPECT_EQ(rules[1].Verdict, TJunkVerdict::Good);
    EXPECT_TRUE(store.RemoveRule(first));
    EXPECT_FALSE(store.RemoveRule(first));
    EXPECT_EQ(store.Rules().at(0).Id, second);
}

TEST_F(JunkStoreTest, RemovalsAreKeptThirtyDays) {
    TJunkStore store(path_);
    // A fixed time, also handed to Removed below, keeps the result independent of the clock.
    const time_t now = 1800000000;
    const time_t day = 86400;
    // One object is changed and recorded three times, so each record holds what it contained at
    // that call.
    TRemovedMessage removed;
    removed.Sender = "spam@bulk.example";
    removed.Subject = "Win";
    removed.Score = 0.97;
    removed.Reasons = {"first reason", "second reason"};
    removed.FirstLines = "line 1\nline 2";
    removed.RemovedAt = now - 31 * day;
    store.RecordRemoval(removed);
    removed.RemovedAt = now - 29 * day;
    removed.Subject = "Older";
    store.RecordRemoval(removed);
    removed.RemovedAt = now - day;
    removed.Subject = "Newer";
    store.RecordRemoval(removed);
    // 31 days is past the limit and 29 is within it. The records went in oldest first, so newest
    // first shows a real ordering by time.
    const auto list = store.Removed(now);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Subject, "Newer");
    EXPECT_EQ(list[1].Subject, "Older");
    EXPECT_EQ(list[0].Reasons, (std::vector<std::string>{"first reason", "second reason"}));
    EXPECT_EQ(list[0].FirstLines, "line 1\nline 2");
    EXPECT_DOUBLE_EQ(list[0].Score, 0.97);
}

TEST_F(JunkStoreTest, UnreadableFileIsSetAsideAndAFreshOneStarted) {
    {
        std::ofstream garbage(path_);
        // Without SQLite's header at the start, this is no database at all.
        garbage << std::string(8192, 'x');
    }
    TJunkStore store(path_);
    EXPECT_NE(store.Notice().find("could not be read"), std::string::npos) << store.Notice();
    EXPECT_NE(store.Notice().find("set aside as " + path_ + ".unreadable-"), std::string::npos);
    EXPECT_EQ(store.Learn(kDigestA, true, {"x"}), TLearnOutcome::Learned);
    int asideFiles = 0;
    for (const std::string& name : Files()) {
        // Only the start of the name is compared, as the ending is chosen when the file is set
        // aside.
        if (name.starts_with("junk.sqlite.unreadable-")) ++asideFiles;
    }
    EXPECT_EQ(asideFiles, 1);
    // The next open finds a good file and says nothing.
    EXPECT_EQ(TJunkStore(path_).Notice(), "");
}

TEST_F(JunkStoreTest, FileDamagedInUseIsSetAsideWhenNextOpened) {
    {
        // Closing the last connection moves the write-ahead log into the main file, so the damage
        // below hits the data itself.
        TJunkStore store(path_);
        for (int i = 0; i < 300; ++i) {
            // The character repeats after 256 values, so the number is added to keep all 300
            // digests different.
            store.Learn(std::string(32, static_cast<char>(i)) + std::to_string(i), true,
                        {"token" + std::to_string(i)});
        }
    }
    // Overwrite the pages after the first: the header still reads.
    {
        // Opening for both reading and writing keeps the contents; writing alone would empty the
        // file.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        const std::string junk(16384, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    // Found at once when opened, or while in use and then when next opened.
    std::string notice;
    try {
        TJunkStore store(path_);
        notice = store.Notice();
        if (notice.empty()) {
            // Reads and writes touch the overwritten pages. If neither fails and no notice came,
            // the check for "set aside" below fails.
            store.Counts({"token1", "token200"});
            store.Learn(kDigestA, true, {"token1"});
        }
    } catch (const EJunkStoreError& e) {
        EXPECT_EQ(e.ErrorKind(), EJunkStoreError::Kind::Damaged) << e.Message();
        // The damaged store is already closed when the handler runs, so this open can move the
        // file away.
        TJunkStore fresh(path_);
        notice = fresh.Notice();
    }
    EXPECT_NE(notice.find("set aside"), std::string::npos) << notice;
    // The replacement is an ordinary, empty store: what was learned before stays in the file set
    // aside.
    TJunkStore fresh(path_);
    EXPECT_EQ(fresh.Notice(), "");
    EXPECT_EQ(fresh.Totals().JunkMessages, 0u);
}

TEST_F(JunkStoreTest, NewerSchemaIsRefusedAndLeftAlone) {
    { TJunkStore store(path_); }
    // user_version is a number SQLite keeps in the file for the program's own use; the store reads
    // it as its schema version.
    Sql("PRAGMA user_version=99");
    try {
        TJunkStore store(path_);
        FAIL() << "opened a newer schema";
    } catch (const EJunkStoreError& e) {
        EXPECT_EQ(e.ErrorKind(), EJunkStoreError::Kind::Newer);
        EXPECT_NE(e.Message().find("newer version"), std::string::npos);
    }
    // Besides the database only SQLite's own side files may exist. An ".unreadable-" file here
    // would mean a newer database was treated as a damaged one.
    EXPECT_EQ(Files().size(),
              1u + (fs::exists(path_ + "-wal") ? 1 : 0) + (fs::exists(path_ + "-shm") ? 1 : 0));
}

TEST_F(JunkStoreTest, LockedDatabaseIsAClearError) {
    TJunkStoreLimits limits;
    // Keeps the wait for the lock short.
    limits.BusyTimeoutMs = 50;
    TJunkStore store(path_, limits);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // Takes the write lock at once, without writing anything.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        store.Learn(kDigestA, true, {"x"});
        // Unlike FAIL, this does not leave the test, so the other connection is still rolled back
        // and closed.
        ADD_FAILURE() << "learned while another program held the database";
    } catch (const EJunkStoreError& e) {
        EXPECT_EQ(e.ErrorKind(), EJunkStoreError::Kind::Locked);
        EXPECT_NE(e.Message().find("in use by another program"), std::string::npos);
    }
    // Reading goes on beside a writer (WAL).
    EXPECT_NO_THROW(store.Counts({"x"}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Learned, not AlreadyLearned: the refused attempt left no record behind.
    EXPECT_EQ(store.Learn(kDigestA, true, {"x"}), TLearnOutcome::Learned);
}

TEST_F(JunkStoreTest, MissingFolderIsAClearError) {
    try {
        // The store creates its file but not the folders above it.
        TJunkStore store(folder_ + "/no/such/junk.sqlite");
        FAIL();
    } catch (const EJunkStoreError& e) {
        EXPECT_NE(e.Message().find("cannot open the junk database"), std::string::npos);
    }
}

}  // namespace
}  // namespace glp
