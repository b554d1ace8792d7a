// Friends, blocks and rules before the filter, and a judgement that follows
// what was learned.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "junk/JunkFilter.h"

namespace glp {
namespace {

// Checks both ways to a judgement: JudgeByLists weighs explicit entries and rules against one
// message with no store behind it, while TJunkFilter scores by what it learned into a SQLite
// TJunkStore. Both read a TJunkPreview, which the helper here builds from raw header and body text
// without cutting any lines. The list cases run as a table, one named test per row. The filter
// cases share a fixture that makes a temporary folder for the database; each test opens its store
// first and then builds the filter on it.
TJunkPreview Message(const std::string& from, const std::string& subject,
                     const std::string& body = "hello") {
    return PreviewOfMessage("From: " + from + "\nSubject: " + subject + "\n\n" + body + "\n",
                            kAllJunkLines);
}

// One row of the table. An empty firstReason together with "none" means no judgement at all;
// "none" with a reason means a judgement that explains something but decides nothing, as for a
// friend whose sender check failed.
struct ListCase {
    const char* name;
    std::string from;
    std::vector<TListEntry> entries;
    std::vector<TJunkRule> rules;
    TSenderStanding sender;
    // "none" when nothing applies.
    std::string decidedBy;
    TJunkVerdict verdict;
    std::string firstReason;
};

class JudgeByListsTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(JudgeByListsTable, Decides) {
    const ListCase& c = GetParam();
    // Subject and body are the same for every row, so kWinRule and kInvoiceRule would both match
    // each time. What differs is the sender, the entries, the order of the rules and the sender
    // check.
    const auto judgement = JudgeByLists(Message(c.from, "Win a prize", "invoice attached"),
                                        c.entries, c.rules, c.sender);
    // Both conditions are needed: a row with decider "none" but a reason must go on to the checks
    // below.
    if (c.decidedBy == "none" && c.firstReason.empty()) {
        EXPECT_FALSE(judgement.has_value());
        return;
    }
    ASSERT_TRUE(judgement.has_value());
    EXPECT_EQ(DeciderName(judgement->DecidedBy), c.decidedBy);
    // A judgement without a decider has its verdict left unchecked; the Unsure in such rows is
    // only a filler.
    if (judgement->DecidedBy != TJunkDecider::None) {
        EXPECT_EQ(judgement->Verdict, c.verdict);
    }
    ASSERT_FALSE(judgement->Reasons.empty());
    EXPECT_EQ(judgement->Reasons[0], c.firstReason);
}

// Matches "Win a prize" only if case is ignored: "^win " takes "Win ", ".*" takes "a " and
// "PRIZE$" takes the end.
const TJunkRule kWinRule{7, "subject", TRuleMatch::Matches, "^win .*PRIZE$", TJunkVerdict::Junk};
const TJunkRule kInvoiceRule{8, "body", TRuleMatch::Contains, "INVOICE", TJunkVerdict::Good};

// The rows copy the two rules above, so those must be defined first. They also fix the precedence:
// an address beats a domain, a longer domain beats a shorter one, and entries beat rules.
// "@example.org" covers mail.example.org but not badexample.org, so a domain matches at a dot and
// not as a bare suffix.
const ListCase kListCases[] = {
    {"FriendAddress",
     "Anna <anna@example.org>",
     {{TListKind::Friend, "anna@example.org"}},
     {},
     TSenderStanding::NotChecked,
     "friend",
     TJunkVerdict::Good,
     "the sender is a friend (anna@example.org)"},
    {"FriendDomainCoversSubdomains",
     "anna@mail.example.org",
     {{TListKind::Friend, "@example.org"}},
     {},
     TSenderStanding::Passed,
     "friend",
     TJunkVerdict::Good,
     "the sender is a friend (@example.org)"},
    {"DomainIsNotASuffixOfAnotherName",
     "x@badexample.org",
     {{TListKind::Block, "@example.org"}},
     {},
     TSenderStanding::NotChecked,
     "none",
     TJunkVerdict::Unsure,
     ""},
    {"BlockedDomain",
     "x@bulk.example",
     {{TListKind::Block, "@bulk.example"}},
     {},
     TSenderStanding::NotChecked,
     "block",
     TJunkVerdict::Junk,
     "the sender is blocked (@bulk.example)"},
    {"AddressBeatsDomain",
     "boss@bulk.example",
     {{TListKind::Block, "@bulk.example"}, {TListKind::Friend, "boss@bulk.example"}},
     {},
     TSenderStanding::NotChecked,
     "friend",
     TJunkVerdict::Good,
     "the sender is a friend (boss@bulk.example)"},
    {"LongerDomainBeatsShorter",
     "x@news.shop.example",
     {{TListKind::Friend, "@news.shop.example"}, {TListKind::Block, "@shop.example"}},
     {},
     TSenderStanding::NotChecked,
     "friend",
     TJunkVerdict::Good,
     "the sender is a friend (@news.shop.example)"},
    {"FriendDoesNotCountWhenTheSenderCheckFailed",
     "anna@example.org",
     {{TListKind::Friend, "anna@example.org"}},
     {},
     TSenderStanding::Failed,
     "none",
     TJunkVerdict::Unsure,
     "the sender anna@example.org is a friend, but the sender check failed, so that does not "
     "count"},
    {"BlockStillCountsWhenTheSenderCheckFailed",
     "anna@example.org",
     {{TListKind::Friend, "anna@example.org"}, {TListKind::Block, "@example.org"}},
     {},
     TSenderStanding::Failed,
     "block",
     TJunkVerdict::Junk,
     "the sender is blocked (@example.org)"},
    {"RuleMatchesIgnoringCase",
     "x@y.example",
     {},
     {kWinRule, kInvoiceRule},
     TSenderStanding::NotChecked,
     "rule",
     TJunkVerdict::Junk,
     "rule 7: subject matches \"^win .*PRIZE$\" says junk"},
    {"EarlierRuleWins",
     "x@y.example",
     {},
     {kInvoiceRule, kWinRule},
     TSenderStanding::NotChecked,
     "rule",
     TJunkVerdict::Good,
     "rule 8: body contains \"INVOICE\" says good"},
    {"EntriesBeforeRules",
     "x@y.example",
     {{TListKind::Friend, "@y.example"}},
     {kWinRule},
     TSenderStanding::NotChecked,
     "friend",
     TJunkVerdict::Good,
     "the sender is a friend (@y.example)"},
    {"RuleOnAMissingField",
     "x@y.example",
     {},
     {{1, "x-none", TRuleMatch::Contains, "a", TJunkVerdict::Junk}},
     TSenderStanding::NotChecked,
     "none",
     TJunkVerdict::Unsure,
     ""},
    {"BrokenPatternNeverMatches",
     "x@y.example",
     {},
     {{1, "subject", TRuleMatch::Matches, "(", TJunkVerdict::Junk}},
     TSenderStanding::NotChecked,
     "none",
     TJunkVerdict::Unsure,
     ""},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Senders, JudgeByListsTable, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return info.param.name; });

TEST(JunkLists, EntriesAndRulesAsTyped) {
    EXPECT_EQ(NormalizedListEntry(" Anna@Example.ORG "), "anna@example.org");
    EXPECT_EQ(NormalizedListEntry("@Example.org"), "@example.org");
    for (const char* bad : {"", "anna", "@", "anna@", "a@b@c.example", "<a@b.example>",
                            "@localhost", "a b@c.example"}) {
        EXPECT_THROW(NormalizedListEntry(bad), Exception) << bad;
    }
    EXPECT_NO_THROW(CheckJunkRule(kWinRule));
    // An unclosed group is refused here, before the rule is kept. JudgeByLists itself does not
    // throw on such a pattern; the rule just does not match.
    EXPECT_THROW(CheckJunkRule({0, "subject", TRuleMatch::Matches, "(", TJunkVerdict::Junk}),
                 Exception);
    EXPECT_THROW(CheckJunkRule({0, "", TRuleMatch::Contains, "a", TJunkVerdict::Junk}), Exception);
    // Empty text is contained in every subject, so such a rule would hit all mail.
    EXPECT_THROW(CheckJunkRule({0, "subject", TRuleMatch::Contains, "", TJunkVerdict::Junk}),
                 Exception);
    // A rule has to decide, so Unsure is no verdict for it.
    EXPECT_THROW(CheckJunkRule({0, "subject", TRuleMatch::Contains, "a", TJunkVerdict::Unsure}),
                 Exception);
}

class JunkFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array. It ends
        // with SetUp, hence the copy in folder_.
        char pattern[] = "/tmp/glp-junk-filter-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    // Runs after the test's local store is closed, and takes any side files SQLite left in the
    // folder.
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

TEST_F(JunkFilterTest, LearningFromAMarkChangesTheNextScore) {
    TJunkStore store(folder_ + "/junk.sqlite");
    TJunkFilter filter(store);
    // Not one of the messages learned below, though it shares their domain and the words "cheap"
    // and "pills".
    const TJunkPreview probe = Message("deals@pills.example", "Cheap pills today", "cheap pills");
    const TJunkJudgement before = filter.Judge(probe);
    EXPECT_EQ(before.Verdict, TJunkVerdict::Unsure);
    EXPECT_NE(before.Reasons.at(0).find("not learned enough"), std::string::npos);

    // The number makes each header block different. A message's identity comes from its header, so
    // five equal headers would count as one message learned.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        filter.Learn(Message("offer" + n + "@pills.example", "Cheap pills " + n, "cheap pills now"),
                     true);
        filter.Learn(Message("colleague" + n + "@work.example", "Minutes of meeting " + n,
                             "the agenda for tomorrow"),
                     false);
    }
    const TJunkJudgement junk = filter.Judge(probe);
    EXPECT_EQ(junk.Verdict, TJunkVerdict::Junk) << junk.Score;
    EXPECT_EQ(junk.DecidedBy, TJunkDecider::Filter);
    EXPECT_GE(junk.Reasons.size(), 3u);
    EXPECT_LE(junk.Reasons.size(), kMaxJunkReasons);
    // The loop stops at colleague4, so this sender is new too and scores through the shared domain
    // and words.
    const TJunkJudgement good =
        filter.Judge(Message("colleague9@work.example", "Minutes of meeting", "the agenda"));
    EXPECT_EQ(good.Verdict, TJunkVerdict::Good) << good.Score;

    // The person says the probe is good after all: it moves that way.
    EXPECT_EQ(filter.Learn(probe, false), TLearnOutcome::Learned);
    // Only the direction is checked: one good message against five junk ones lowers the score but
    // need not turn the verdict.
    EXPECT_LT(filter.Judge(probe).Score, junk.Score);
}

TEST_F(JunkFilterTest, StoreFailureGivesAnUnscoredJudgementNotAnError) {
    const std::string path = folder_ + "/junk.sqlite";
    TJunkStore store(path);
    TJunkFilter filter(store);
    // Another program broke the file's tables under the open store.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The store opened the file while the table was there, so the failure first shows when Judge
    // reads the counts.
    ASSERT_EQ(sqlite3_exec(other, "DROP TABLE tokens", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    const TJunkJudgement judgement = filter.Judge(Message("a@b.example", "hi"));
    EXPECT_FALSE(judgement.Scored);
    // A failed read must not count for or against the message, so the verdict stays in the middle
    // and the cause goes into both Error and the first reason.
    EXPECT_EQ(judgement.Verdict, TJunkVerdict::Unsure);
    EXPECT_NE(judgement.Error.find("no such table"), std::string::npos) << judgement.Error;
    EXPECT_EQ(judgement.Reasons.at(0), "not scored: " + judgement.Error);
}

}  // namespace
}  // namespace glp
