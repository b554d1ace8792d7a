// What the junk filter keeps between runs, in one SQLite file per user:
// the learned token counts, which messages were learned as what, friends,
// blocks and rules, and the record of messages removed as junk.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "junk/JunkScore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace glp {

// The schema this program writes (PRAGMA user_version). A file of an older
// version is brought up to it; a newer one is refused, not touched.
inline constexpr int kJunkSchemaVersion = 1;
// How long another program may hold the database before a write gives up
// (the window and glp learning at once wait for each other).
inline constexpr int kJunkBusyTimeoutMs = 5000;
// Tokens kept at most. Past it, the tokens seen least and longest ago are
// pruned down to kJunkTokensAfterPrune, so the file cannot grow without end.
inline constexpr int64_t kMaxJunkTokens = 600000;
inline constexpr int64_t kJunkTokensAfterPrune = 500000;
// Learned messages remembered at most (to count each once and to unlearn
// one when its mark changes); the oldest records beyond it are dropped.
inline constexpr int64_t kMaxLearnedMessages = 50000;
// Learning runs between two checks of the limits above.
inline constexpr int kJunkPruneCheckEvery = 200;
// Days a removed message stays in the record of removals.
inline constexpr int kRemovedKeptDays = 30;

// Why the database could not be used. Locked: another program held it past
// the busy timeout. Full: the disk (or the file's quota) is full. Newer: the
// file was written by a newer version. Damaged: the file was found damaged
// while in use (it is set aside when next opened). Other: anything else (the
// text says).
class EJunkStoreError : public Exception {
public:
    enum class Kind { Locked, Full, Newer, Damaged, Other };
    EJunkStoreError(Kind kind, const std::string& message) : Exception(message), kind_(kind) {}
    Kind ErrorKind() const noexcept { return kind_; }

private:
    Kind kind_;
};

enum class TListKind { Friend, Block };

struct TListEntry {
    TListKind Kind = TListKind::Friend;
    // A lower-case address, or "@domain" for a whole domain.
    std::string Entry;
};

enum class TRuleMatch { Contains, Matches };

struct TJunkRule {
    int64_t Id = 0;
    // A header field name ("subject", "from", ...) or "body".
    std::string Field;
    TRuleMatch Match = TRuleMatch::Contains;
    std::string Pattern;
    // Junk or Good.
    TJunkVerdict Verdict = TJunkVerdict::Junk;
};

// One message removed as junk, as the person may want to see it again.
struct TRemovedMessage {
    time_t RemovedAt = 0;
    std::string Account;
    std::string Sender;
    std::string Subject;
    std::string Date;
    int64_t Size = -1;
    double Score = 0;
    std::vector<std::string> Reasons;
    std::string FirstLines;
};

// The limits a store keeps to; tests set small ones.
struct TJunkStoreLimits {
    int64_t MaxTokens = kMaxJunkTokens;
    int64_t TokensAfterPrune = kJunkTokensAfterPrune;
    int64_t MaxLearnedMessages = kMaxLearnedMessages;
    int BusyTimeoutMs = kJunkBusyTimeoutMs;
};

enum class TLearnOutcome {
    // Counted for the first time.
    Learned,
    // Learned before with the same mark: nothing changed.
    AlreadyLearned,
    // Learned before with the other mark: the old one was taken back.
    Relearned
};

class TJunkStore {
public:
    // Opens the database at path, making it (0600) when missing; its folder
    // must exist. WAL mode with the busy timeout. A file that is not a
    // readable database of ours is renamed to path + ".unreadable-<time>"
    // (with its -wal and -shm files) and a fresh one started; Notice() then
    // says so. So is a file found damaged while it was last used. Raises EJunkStoreError when the
    // folder or file cannot be made, the database is locked, or was written by a newer version.
    explicit TJunkStore(const std::string& path, const TJunkStoreLimits& limits = {});
    ~TJunkStore();
    TJunkStore(const TJunkStore&) = delete;
    TJunkStore& operator=(const TJunkStore&) = delete;

    const std::string& Path() const noexcept { return path_; }
    // "" or the sentence that tells that an unreadable file was set aside.
    const std::string& Notice() const noexcept { return notice_; }

    TJunkTotals Totals();
    // The counts of each token (zero for unknown ones), in the same order.
    std::vector<TTokenCounts> Counts(const std::vector<std::string>& tokens);

    // Learns the tokens of the message with this digest as junk or good, in
    // one transaction. Learning a message again with the same mark changes
    // nothing; with the other mark the tokens first learned are taken back.
    TLearnOutcome Learn(const std::string& digest, bool junk,
                        const std::vector<std::string>& tokens);
    // Takes back what was learned of this message; false when it was not.
    bool Forget(const std::string& digest);
    // Forgets every learned token and message (lists, rules and the record
    // of removals stay).
    void ForgetAll();
    // The mark a message was learned with, if any (true: junk).
    std::optional<bool> LearnedAs(const std::string& digest);

    std::vector<TListEntry> ListEntries();
    // Adds or moves an entry (an address is lower-cased); an entry is either
    // a friend or blocked, never both.
    void SetListEntry(const TListEntry& entry);
    // False when there was no such entry.
    bool RemoveListEntry(const std::string& entry);

    std::vector<TJunkRule> Rules();
    // Stores a new rule and returns its id.
    int64_t AddRule(const TJunkRule& rule);
    bool RemoveRule(int64_t id);

    // Keeps a removed message in the record; records older than
    // kRemovedKeptDays are dropped at the same time.
    void RecordRemoval(const TRemovedMessage& removed);
    // The record of removals of the last kRemovedKeptDays, newest first.
    std::vector<TRemovedMessage> Removed(time_t now = std::time(nullptr));

    // Prunes tokens and learned records beyond the limits now (learning
    // does so by itself every kJunkPruneCheckEvery runs).
    void Prune();
    int64_t TokenCount();

private:
    class Statement;
    void Open();
    void OpenOrSetAside();
    void Execute(const char* sql);
    void Fail(int code, const std::string& doing) const;
    std::unique_ptr<Statement> Prepare(const char* sql);
    void AddTokens(const std::vector<std::string>& tokens, bool junk, int delta);
    void AddTotal(bool junk, int delta);
    int64_t Day() const;

    std::string path_;
    std::string notice_;
    sqlite3* db_ = nullptr;
    bool opening_ = false;
    TJunkStoreLimits limits_;
};

}  // namespace glp
