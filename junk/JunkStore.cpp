/*
 * Keeps the junk filter's knowledge in one SQLite file: token counts, learned messages with the
 * tokens they added, lists, rules and a record of removed messages. Construction opens the file,
 * creates the tables if its version is lower, and sets a damaged file aside to start anew. Later
 * work goes through Prepare and a Statement, and changes that must hold together run in a
 * Transaction that rolls back when something throws. Fail turns SQLite's codes into exceptions.
 * Token counts, totals and learned rows must change together, or Forget could not undo Learn.
 */
#include "junk/JunkStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace glp {

// One prepared statement; finalized when it ends, so every way out of a
// step frees it.
class TJunkStore::Statement {
public:
    // Takes over the statement. The store is held by reference for its Fail.
    Statement(TJunkStore& store, sqlite3_stmt* statement) : store_(store), statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, the columns read below from 0. Callers cast to int64_t because a
    // plain int would be ambiguous between this overload and the one for double.
    Statement& Bind(int index, int64_t value) {
        Check(sqlite3_bind_int64(statement_, index, value));
        return *this;
    }
    Statement& Bind(int index, double value) {
        Check(sqlite3_bind_double(statement_, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the result of
        // JoinLines may be bound. The explicit length keeps a NUL inside the text.
        Check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int index, const std::string& bytes) {
        Check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // True when a row is there to read, false when the statement is done.
    bool Step() {
        // Anything but a row or the end is raised through Fail, so false means that the statement
        // finished.
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) return true;
        if (code != SQLITE_DONE) store_.Fail(code, "reading or writing");
        return false;
    }
    // For statements whose rows are not wanted. The reset leaves it ready to be bound again, which
    // AddTokens uses in its loops.
    void Run() {
        Step();
        Reset();
    }
    // sqlite3_reset keeps the bound values, so they are cleared apart; a parameter left unbound
    // next time is then NULL, not an old value.
    void Reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    int64_t Integer(int column) { return sqlite3_column_int64(statement_, column); }
    double Real(int column) { return sqlite3_column_double(statement_, column); }
    // The pointer is fetched before the length, the order SQLite asks for. NULL and empty values
    // can give a null pointer, which becomes an empty string.
    std::string Text(int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_blob(statement_, column));
        return text == nullptr ? std::string()
                               : std::string(text, sqlite3_column_bytes(statement_, column));
    }

private:
    void Check(int code) {
        if (code != SQLITE_OK) store_.Fail(code, "preparing a request");
    }

    TJunkStore& store_;
    sqlite3_stmt* statement_;
};

namespace {

// Token lists of learned messages are stored as one text, a token a line
// (tokens never hold a line end).
std::string JoinLines(const std::vector<std::string>& lines) {
    // Each line gets its own end, so an empty item survives: {"a", ""} is stored as "a\n\n" and
    // SplitLines gives both back. An empty list becomes an empty text and comes back empty.
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.emplace_back(text, start, end - start);
    }
    // Text after the last line end counts as a line too.
    if (start < text.size()) lines.emplace_back(text, start);
    return lines;
}

// The flags are numbers: kind 1 is a block, match 1 a regular expression, verdict 1 junk, and 0
// the other choice. meta holds the totals 'junk' and 'good' and the counter 'learns'. The unique
// digest allows one learned row for a message, and the growing ids of learned tell Prune which
// rows are older.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS tokens(token TEXT PRIMARY KEY, junk INTEGER NOT NULL,
    good INTEGER NOT NULL, day INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS learned(id INTEGER PRIMARY KEY, digest BLOB NOT NULL UNIQUE,
    junk INTEGER NOT NULL, tokens TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS lists(entry TEXT PRIMARY KEY, kind INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS rules(id INTEGER PRIMARY KEY, field TEXT NOT NULL,
    match INTEGER NOT NULL, pattern TEXT NOT NULL, verdict INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS removed(id INTEGER PRIMARY KEY, at INTEGER NOT NULL,
    account TEXT NOT NULL, sender TEXT NOT NULL, subject TEXT NOT NULL, date TEXT NOT NULL,
    size INTEGER NOT NULL, score REAL NOT NULL, reasons TEXT NOT NULL,
    first_lines TEXT NOT NULL);
)sql";

std::string TimeStamp() {
    const time_t now = std::time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// A damaged file noticed while opening: the store sets it aside.
class EJunkDamaged : public EJunkStoreError {
public:
    // A type of its own lets OpenOrSetAside catch damage alone. Since it is also an
    // EJunkStoreError, callers can handle it as one if the second try fails in the same way.
    EJunkDamaged(const std::string& message, std::string reason)
        : EJunkStoreError(Kind::Damaged, message), Reason(std::move(reason)) {}
    std::string Reason;
};

// Left beside a database found damaged after it was opened: the next open
// sets the file aside.
constexpr const char* kDamagedMarkSuffix = ".damaged";

// A read-only transaction or a write transaction taken at once (BEGIN
// IMMEDIATE, so two writers wait for each other instead of failing midway);
// rolled back unless committed.
class Transaction {
public:
    // fail must throw. If BEGIN fails, the constructor does not finish, so the destructor does not
    // run and no ROLLBACK is sent for a transaction that never began.
    Transaction(sqlite3* db, bool write, const std::function<void(int, const char*)>& fail)
        : db_(db), fail_(fail) {
        const int code =
            sqlite3_exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) fail_(code, "starting a transaction");
    }
    ~Transaction() {
        // The result is ignored: this can run while an exception is on its way, where a second one
        // would end the program.
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        const int code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK) fail_(code, "saving");
        // Set only after COMMIT succeeded, so a failed one is still rolled back.
        done_ = true;
    }

private:
    sqlite3* db_;
    std::function<void(int, const char*)> fail_;
    bool done_ = false;
};

}  // namespace

TJunkStore::TJunkStore(const std::string& path, const TJunkStoreLimits& limits)
    : path_(path), limits_(limits) {
    try {
        OpenOrSetAside();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        // Closing a null handle does nothing.
        sqlite3_close(db_);
        throw;
    }
}

void TJunkStore::OpenOrSetAside() {
    try {
        // The mark was left by Fail in an earlier use. It sends the file straight to the handler
        // below without opening it.
        if (::access((path_ + kDamagedMarkSuffix).c_str(), F_OK) == 0) {
            throw EJunkDamaged("", "it was found damaged when last used");
        }
        Open();
    } catch (const EJunkDamaged& e) {
        // Closed before the files are moved. The pointer is cleared because the second Open can
        // throw before it sets a new one, and the constructor would then close the old handle
        // again.
        sqlite3_close(db_);
        db_ = nullptr;
        const std::string aside = path_ + ".unreadable-" + TimeStamp();
        if (std::rename(path_.c_str(), aside.c_str()) != 0) {
            throw EJunkStoreError(EJunkStoreError::Kind::Other,
                                  "the junk database " + path_ + " cannot be read (" + e.Reason +
                                      ") and cannot be set aside: " + std::strerror(errno));
        }
        // These belong to the old file. Left in place, they could be taken for those of the new
        // database, so one that cannot be moved is removed.
        for (const char* suffix : {"-wal", "-shm"}) {
            const std::string extra = path_ + suffix;
            if (std::rename(extra.c_str(), (aside + suffix).c_str()) != 0)
                std::remove(extra.c_str());
        }
        // If the mark stayed, the next open would set the new database aside as well.
        std::remove((path_ + kDamagedMarkSuffix).c_str());
        notice_ = "The junk database " + path_ + " could not be read (" + e.Reason +
                  "); it was set aside as " + aside +
                  " and a new one was started: what was learned must be learned again.";
        // Outside the try block: damage found now goes to the caller instead of starting another
        // round.
        Open();
    }
}

TJunkStore::~TJunkStore() {
    // sqlite3_close refuses while a statement is alive. The methods here keep their statements
    // local, so none is left by now.
    sqlite3_close(db_);
}

// Each branch throws, so callers do not go on after it. The error text is fetched first, before a
// later call on the connection could replace it.
void TJunkStore::Fail(int code, const std::string& doing) const {
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // The low byte is the primary code. Extended codes are switched on in Open:
    // SQLITE_BUSY_SNAPSHOT, 517, becomes 5, which is SQLITE_BUSY.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            throw EJunkStoreError(
                EJunkStoreError::Kind::Locked,
                "the junk database " + path_ + " is in use by another program; try again later");
        case SQLITE_FULL:
            throw EJunkStoreError(
                EJunkStoreError::Kind::Full,
                "the disk is full: the junk database " + path_ + " cannot be written");
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            // While opening, the file can be replaced at once. Later the store is in use, so a
            // mark is left for the next open; if the mark cannot be made, the error below is
            // raised all the same.
            if (opening_) throw EJunkDamaged("", reason);
            if (const int fd = ::open((path_ + kDamagedMarkSuffix).c_str(),
                                      O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
                fd >= 0) {
                ::close(fd);
            }
            throw EJunkStoreError(EJunkStoreError::Kind::Damaged,
                                  "the junk database " + path_ + " is damaged (" + reason +
                                      "); it will be set aside and started anew when next opened");
        default:
            throw EJunkStoreError(
                EJunkStoreError::Kind::Other,
                "the junk database " + path_ + " failed while " + doing + ": " + reason);
    }
}

// The text may hold several statements, as kSchema does; sqlite3_exec runs them in turn and stops
// at the first failure.
void TJunkStore::Execute(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) Fail(code, "setting up");
}

// The text must hold one statement, since SQLite compiles only the first. On failure no statement
// is made, so there is nothing to free.
std::unique_ptr<TJunkStore::Statement> TJunkStore::Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) Fail(code, "preparing a request");
    return std::make_unique<Statement>(*this, statement);
}

void TJunkStore::Open() {
    // Makes Fail report damage as EJunkDamaged until the end of this method.
    opening_ = true;
    // Made here first so that SQLite's file (and its -wal and -shm, which
    // take its mode) is readable by its owner only.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw EJunkStoreError(
            errno == ENOSPC ? EJunkStoreError::Kind::Full : EJunkStoreError::Kind::Other,
            "cannot open the junk database " + path_ + ": " + std::strerror(errno));
    }
    ::close(fd);
    // The file exists by now, so SQLITE_OPEN_CREATE is not needed. NOMUTEX means that two threads
    // must not use this connection at the same time.
    const int code =
        sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) Fail(code, "opening");
    // Set before the first statement, so that the ones below already wait for another program's
    // lock.
    sqlite3_busy_timeout(db_, limits_.BusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // With a write-ahead log, readers go on while another program writes. Under NORMAL a power cut
    // can lose the latest commits but does not damage the file.
    Execute("PRAGMA journal_mode=WAL");
    Execute("PRAGMA synchronous=NORMAL");
    int64_t version = 0;
    {
        // A new file reports version 0, which leads to the schema below. The braces end this
        // statement before that transaction starts.
        auto statement = Prepare("PRAGMA user_version");
        if (statement->Step()) version = statement->Integer(0);
    }
    if (version > kJunkSchemaVersion) {
        throw EJunkStoreError(
            EJunkStoreError::Kind::Newer,
            "the junk database " + path_ + " was written by a newer version of Glimmerpost");
    }
    if (version < kJunkSchemaVersion) {
        // Tables and version number are saved together, so an interrupted setup is done again at
        // the next open. When two programs set up the same new file, the second waits, and IF NOT
        // EXISTS makes its run harmless.
        Transaction transaction(db_, true, [this](int c, const char* d) { Fail(c, d); });
        Execute(kSchema);
        Execute(("PRAGMA user_version=" + std::to_string(kJunkSchemaVersion)).c_str());
        transaction.Commit();
    }
    // A file damaged inside mostly shows it on the first read of a table.
    Totals();
    opening_ = false;
}

// Whole days since 1970 in UTC, the age by which Prune orders tokens.
int64_t TJunkStore::Day() const {
    return static_cast<int64_t>(std::time(nullptr) / 86400);
}

// Keys without a row, as in a new database, leave their total at 0.
TJunkTotals TJunkStore::Totals() {
    TJunkTotals totals;
    auto statement = Prepare("SELECT key, value FROM meta WHERE key IN ('junk', 'good')");
    while (statement->Step()) {
        // Cut at 0 before the cast, since -1 would become 4294967295.
        const auto value = static_cast<uint32_t>(std::max<int64_t>(statement->Integer(1), 0));
        (statement->Text(0) == "junk" ? totals.JunkMessages : totals.GoodMessages) = value;
    }
    return totals;
}

// The result has one entry for each token, in the same order; a token not in the table stays at 0
// and 0. One read transaction around the loop makes the counts come from a single state of the
// database, even while another program learns.
std::vector<TTokenCounts> TJunkStore::Counts(const std::vector<std::string>& tokens) {
    std::vector<TTokenCounts> counts(tokens.size());
    Transaction transaction(db_, false, [this](int c, const char* d) { Fail(c, d); });
    auto statement = Prepare("SELECT junk, good FROM tokens WHERE token = ?1");
    for (size_t i = 0; i < tokens.size(); ++i) {
        statement->Bind(1, tokens[i]);
        if (statement->Step()) {
            counts[i].Junk = static_cast<uint32_t>(statement->Integer(0));
            counts[i].Good = static_cast<uint32_t>(statement->Integer(1));
        }
        // A statement that returned a row must be reset before it can be bound again.
        statement->Reset();
    }
    transaction.Commit();
    return counts;
}

// Only the sign of delta matters: each token moves by one. No transaction is opened here; Learn
// and Forget hold one, so counts and learned rows are saved together.
void TJunkStore::AddTokens(const std::vector<std::string>& tokens, bool junk, int delta) {
    const int64_t junkDelta = junk ? 1 : 0, goodDelta = junk ? 0 : 1;
    if (delta > 0) {
        // excluded is the row that could not be inserted. A token at 3 junk and 1 good, learned
        // once more as junk, becomes 4 and 1 and gets today's date.
        auto add = Prepare(
            "INSERT INTO tokens(token, junk, good, day) VALUES(?1, ?2, ?3, ?4) "
            "ON CONFLICT(token) DO UPDATE SET junk = junk + excluded.junk, "
            "good = good + excluded.good, day = excluded.day");
        const int64_t day = Day();
        for (const std::string& token : tokens) {
            add->Bind(1, token).Bind(2, junkDelta).Bind(3, goodDelta).Bind(4, day).Run();
        }
        return;
    }
    // A token may have been pruned and learned afresh since, so its count can be lower than what
    // is taken; max stops it at 0. A token gone from the table is left alone.
    auto take = Prepare(
        "UPDATE tokens SET junk = max(junk - ?2, 0), good = max(good - ?3, 0) WHERE token = ?1");
    // Tokens that no longer count for either side are dropped: one at 1 and 0, taken back from
    // junk, reaches 0 and 0 and goes.
    auto drop = Prepare("DELETE FROM tokens WHERE token = ?1 AND junk = 0 AND good = 0");
    for (const std::string& token : tokens) {
        take->Bind(1, token).Bind(2, junkDelta).Bind(3, goodDelta).Run();
        drop->Bind(1, token).Run();
    }
}

// Unlike AddTokens, this uses the size of delta. Neither an update nor a first insert can leave a
// total below 0.
void TJunkStore::AddTotal(bool junk, int delta) {
    Prepare(
        "INSERT INTO meta(key, value) VALUES(?1, max(?2, 0)) "
        "ON CONFLICT(key) DO UPDATE SET value = max(value + ?2, 0)")
        ->Bind(1, std::string(junk ? "junk" : "good"))
        .Bind(2, static_cast<int64_t>(delta))
        .Run();
}

// A message already learned the same way changes nothing. One learned the other way is first taken
// back in full, then learned as if new, so it never counts on both sides.
TLearnOutcome TJunkStore::Learn(const std::string& digest, bool junk,
                                const std::vector<std::string>& tokens) {
    Transaction transaction(db_, true, [this](int c, const char* d) { Fail(c, d); });
    TLearnOutcome outcome = TLearnOutcome::Learned;
    {
        auto find = Prepare("SELECT junk, tokens FROM learned WHERE digest = ?1");
        find->BindBlob(1, digest);
        if (find->Step()) {
            const bool wasJunk = find->Integer(0) != 0;
            // Leaves without a commit. The statement ends before the transaction, whose rollback
            // has nothing to undo.
            if (wasJunk == junk) return TLearnOutcome::AlreadyLearned;
            // Takes back the tokens stored with the message, not those passed in, which can differ
            // when the preview had another number of lines.
            AddTokens(SplitLines(find->Text(1)), wasJunk, -1);
            AddTotal(wasJunk, -1);
            outcome = TLearnOutcome::Relearned;
        }
    }
    if (outcome == TLearnOutcome::Relearned) {
        // The unique digest would refuse the new row otherwise. That row gets the highest id, so
        // Prune treats the message as recent.
        Prepare("DELETE FROM learned WHERE digest = ?1")->BindBlob(1, digest).Run();
    }
    Prepare("INSERT INTO learned(digest, junk, tokens) VALUES(?1, ?2, ?3)")
        ->BindBlob(1, digest)
        .Bind(2, static_cast<int64_t>(junk ? 1 : 0))
        .Bind(3, JoinLines(tokens))
        .Run();
    AddTokens(tokens, junk, 1);
    AddTotal(junk, 1);
    {
        // Counts the learns since the last check, so the whole token table is not counted each
        // time. RETURNING gives the new value without a second request.
        auto count = Prepare(
            "INSERT INTO meta(key, value) VALUES('learns', 1) "
            "ON CONFLICT(key) DO UPDATE SET value = value + 1 RETURNING value");
        if (count->Step() && count->Integer(0) >= kJunkPruneCheckEvery) {
            // Ends the statement on meta before Prune sets the same counter to 0.
            count.reset();
            Prune();
        }
    }
    transaction.Commit();
    return outcome;
}

// False when the digest is not in learned; nothing was written by then, so the rollback changes
// nothing.
bool TJunkStore::Forget(const std::string& digest) {
    Transaction transaction(db_, true, [this](int c, const char* d) { Fail(c, d); });
    auto find = Prepare("SELECT junk, tokens FROM learned WHERE digest = ?1");
    find->BindBlob(1, digest);
    if (!find->Step()) return false;
    const bool wasJunk = find->Integer(0) != 0;
    AddTokens(SplitLines(find->Text(1)), wasJunk, -1);
    AddTotal(wasJunk, -1);
    // The statement still stands on the row that the next line deletes, so it is ended first.
    find.reset();
    Prepare("DELETE FROM learned WHERE digest = ?1")->BindBlob(1, digest).Run();
    transaction.Commit();
    return true;
}

// Lists, rules and the record of removed messages stay. Emptying meta sets the totals and the
// learn counter back; the schema version is kept elsewhere in the file.
void TJunkStore::ForgetAll() {
    Transaction transaction(db_, true, [this](int c, const char* d) { Fail(c, d); });
    Execute("DELETE FROM tokens; DELETE FROM learned; DELETE FROM meta;");
    transaction.Commit();
}

// Nothing means there is no row for the message: it was not learned, was forgotten, or was dropped
// by Prune.
std::optional<bool> TJunkStore::LearnedAs(const std::string& digest) {
    auto find = Prepare("SELECT junk FROM learned WHERE digest = ?1");
    find->BindBlob(1, digest);
    if (!find->Step()) return std::nullopt;
    return find->Integer(0) != 0;
}

int64_t TJunkStore::TokenCount() {
    auto count = Prepare("SELECT count(*) FROM tokens");
    return count->Step() ? count->Integer(0) : 0;
}

void TJunkStore::Prune() {
    // Runs inside Learn's transaction, or as its own.
    const bool own = sqlite3_get_autocommit(db_) != 0;
    std::optional<Transaction> transaction;
    // SQLite does not nest BEGIN. Autocommit is off inside a transaction, and then Learn's is
    // used.
    if (own) transaction.emplace(db_, true, [this](int c, const char* d) { Fail(c, d); });
    const int64_t tokens = TokenCount();
    // The comparison in ORDER BY is 0 for tokens seen at most twice and 1 for the others, so the
    // first group sorts ahead. With a limit of 100, a target of 80 and 101 tokens, 21 are deleted.
    if (tokens > limits_.MaxTokens) {
        // Rare tokens go first, the oldest of them first; tokens seen often
        // only when the rare ones are not enough.
        Prepare(
            "DELETE FROM tokens WHERE token IN (SELECT token FROM tokens "
            "ORDER BY junk + good > 2, day, junk + good LIMIT ?1)")
            ->Bind(1, tokens - limits_.TokensAfterPrune)
            .Run();
    }
    // With a highest id of 500 and a limit of 300, ids up to 200 go. On an empty table max is NULL
    // and nothing is deleted. The counts of dropped messages remain, but Forget can no longer take
    // them back.
    Prepare("DELETE FROM learned WHERE id <= (SELECT max(id) FROM learned) - ?1")
        ->Bind(1, limits_.MaxLearnedMessages)
        .Run();
    Execute(
        "INSERT INTO meta(key, value) VALUES('learns', 0) "
        "ON CONFLICT(key) DO UPDATE SET value = 0");
    // Inside Learn there is nothing to commit here; Learn does it after this returns.
    if (transaction) transaction->Commit();
}

// Friends come before blocks, as their number is lower. JudgeByLists does not depend on the order.
std::vector<TListEntry> TJunkStore::ListEntries() {
    std::vector<TListEntry> entries;
    auto statement = Prepare("SELECT entry, kind FROM lists ORDER BY kind, entry");
    while (statement->Step()) {
        entries.push_back({statement->Integer(1) == 1 ? TListKind::Block : TListKind::Friend,
                           statement->Text(0)});
    }
    return entries;
}

// The entry is the key, so an address is either a friend or a block: setting it again replaces its
// kind.
void TJunkStore::SetListEntry(const TListEntry& entry) {
    Prepare(
        "INSERT INTO lists(entry, kind) VALUES(?1, ?2) "
        "ON CONFLICT(entry) DO UPDATE SET kind = excluded.kind")
        ->Bind(1, LowerCase(entry.Entry))
        .Bind(2, static_cast<int64_t>(entry.Kind == TListKind::Block ? 1 : 0))
        .Run();
}

bool TJunkStore::RemoveListEntry(const std::string& entry) {
    Prepare("DELETE FROM lists WHERE entry = ?1")->Bind(1, LowerCase(entry)).Run();
    // The number of rows the DELETE removed, so false means that there was no such entry.
    return sqlite3_changes(db_) > 0;
}

// Ascending ids keep the order in which JudgeByLists tries the rules.
std::vector<TJunkRule> TJunkStore::Rules() {
    std::vector<TJunkRule> rules;
    auto statement = Prepare("SELECT id, field, match, pattern, verdict FROM rules ORDER BY id");
    while (statement->Step()) {
        TJunkRule rule;
        rule.Id = statement->Integer(0);
        rule.Field = statement->Text(1);
        rule.Match = statement->Integer(2) == 1 ? TRuleMatch::Matches : TRuleMatch::Contains;
        rule.Pattern = statement->Text(3);
        rule.Verdict = statement->Integer(4) == 1 ? TJunkVerdict::Junk : TJunkVerdict::Good;
        rules.push_back(std::move(rule));
    }
    return rules;
}

// The id in rule is ignored; SQLite gives a new one, which is returned. The pattern is kept as
// typed, since changing its case could change what a regular expression means.
int64_t TJunkStore::AddRule(const TJunkRule& rule) {
    Prepare("INSERT INTO rules(field, match, pattern, verdict) VALUES(?1, ?2, ?3, ?4)")
        ->Bind(1, LowerCase(rule.Field))
        .Bind(2, static_cast<int64_t>(rule.Match == TRuleMatch::Matches ? 1 : 0))
        .Bind(3, rule.Pattern)
        .Bind(4, static_cast<int64_t>(rule.Verdict == TJunkVerdict::Junk ? 1 : 0))
        .Run();
    return sqlite3_last_insert_rowid(db_);
}

bool TJunkStore::RemoveRule(int64_t id) {
    Prepare("DELETE FROM rules WHERE id = ?1")->Bind(1, id).Run();
    return sqlite3_changes(db_) > 0;
}

// Old records are cleared whenever a new one comes, in the same transaction. Their age is measured
// from the new record's time, not from the clock.
void TJunkStore::RecordRemoval(const TRemovedMessage& removed) {
    Transaction transaction(db_, true, [this](int c, const char* d) { Fail(c, d); });
    Prepare("DELETE FROM removed WHERE at < ?1")
        ->Bind(1, static_cast<int64_t>(removed.RemovedAt) - int64_t{kRemovedKeptDays} * 86400)
        .Run();
    Prepare(
        "INSERT INTO removed(at, account, sender, subject, date, size, score, reasons, "
        "first_lines) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        ->Bind(1, static_cast<int64_t>(removed.RemovedAt))
        .Bind(2, removed.Account)
        .Bind(3, removed.Sender)
        .Bind(4, removed.Subject)
        .Bind(5, removed.Date)
        .Bind(6, removed.Size)
        .Bind(7, removed.Score)
        .Bind(8, JoinLines(removed.Reasons))
        .Bind(9, removed.FirstLines)
        .Run();
    transaction.Commit();
}

// Filters by age itself, because old rows stay in the table until the next RecordRemoval. The
// bound is the same: a record exactly kRemovedKeptDays old is still shown. The newest come first,
// and ids settle ties within a second.
std::vector<TRemovedMessage> TJunkStore::Removed(time_t now) {
    std::vector<TRemovedMessage> list;
    auto statement = Prepare(
        "SELECT at, account, sender, subject, date, size, score, reasons, first_lines "
        "FROM removed WHERE at >= ?1 ORDER BY at DESC, id DESC");
    statement->Bind(1, static_cast<int64_t>(now) - int64_t{kRemovedKeptDays} * 86400);
    while (statement->Step()) {
        TRemovedMessage removed;
        removed.RemovedAt = static_cast<time_t>(statement->Integer(0));
        removed.Account = statement->Text(1);
        removed.Sender = statement->Text(2);
        removed.Subject = statement->Text(3);
        removed.Date = statement->Text(4);
        removed.Size = statement->Integer(5);
        removed.Score = statement->Real(6);
        removed.Reasons = SplitLines(statement->Text(7));
        removed.FirstLines = statement->Text(8);
        list.push_back(std::move(removed));
    }
    return list;
}

}  // namespace glp
