// glp junk: learning from files, folders and a Maildir, scoring, the lists
// and rules, and a database glp cannot read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/GlpProcess.h"

namespace glp {
namespace {

using testing::Environment;
using testing::RunGlp;

// Drives the junk commands of glp through a database that lives in a temporary folder, new for
// each test. The runs of one test share nothing but that file, so their order matters: what one
// run learns, lists or adds as a rule is what the next one scores by. The sample messages are read
// straight from this folder, or served from it by a DemoServer where the test needs a mailbox.
// Results are compared as exact text where the wording counts and as parsed JSON where single
// values do.
const std::string kData = std::string(GLP_TEST_DATA_DIR) + "/junk";

class GlpJunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place. A fatal failure in
        // here keeps the test body from running.
        char pattern[] = "/tmp/glp-junk-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        data_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(data_); }

    // glp with its data folder in this test's folder (the database's usual place).
    testing::GlpResult Glp(const std::vector<std::string>& args,
                           const std::optional<std::string>& password = std::nullopt) {
        // Pointing XDG_DATA_HOME at the test's folder keeps glp away from the real junk database
        // of whoever runs the tests. Without a password argument none is handed on.
        return RunGlp(args, password, Environment{{"XDG_DATA_HOME", data_}});
    }

    // Only names the place where glp is expected to put its database. The file exists once a run
    // has created it, which some tests check.
    std::string Database() const { return data_ + "/glimmerpost/junk.sqlite"; }

    std::string data_;
};

// One long sequence on one database: learn both kinds, score, change a mark and change it back,
// then forget. Each count it expects depends on the runs before it.
TEST_F(GlpJunkTest, LearnThenScoreFilesFoldersAndAMaildir) {
    auto result = Glp({"junk", "learn", "--junk", kData + "/junk"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "learned 3 messages as junk (0 changed from good, 0 learned before)\n");
    EXPECT_TRUE(std::filesystem::exists(Database()));
    // The Maildir's cur and new folders.
    result = Glp({"--json", "junk", "learn", "--good", kData + "/good"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto learned = nlohmann::json::parse(result.out);
    EXPECT_EQ(learned["learned"], 3);
    // The same messages again count once.
    result = Glp({"junk", "learn", "--good", kData + "/good/new/3.eml"});
    // Messages are recognised again, not just counted: learning one a second time with the same
    // mark adds 0 and is reported as learned before.
    EXPECT_EQ(result.out, "learned 0 messages as good (0 changed from junk, 1 learned before)\n");

    result = Glp({"junk", "score", kData + "/probe-junk.eml", kData + "/probe-good.eml"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string probeJunk = kData + "/probe-junk.eml\n";
    ASSERT_GT(result.out.size(), probeJunk.size());
    // A text line ends in the verdict and the path, so this finds the verdict together with the
    // file it belongs to.
    EXPECT_NE(result.out.find("  junk    " + probeJunk), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("  good    " + kData + "/probe-good.eml\n"), std::string::npos)
        << result.out;

    result = Glp({"--json", "junk", "score", "--lines", "all", kData + "/probe-junk.eml"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto scored = nlohmann::json::parse(result.out);
    ASSERT_EQ(scored.size(), 1u);
    EXPECT_EQ(scored[0]["file"], kData + "/probe-junk.eml");
    EXPECT_GE(scored[0]["score"].get<double>(), 0.9);
    EXPECT_EQ(scored[0]["verdict"], "junk");
    // There are no friends, blocks or rules in this database yet, so the learned words must have
    // decided.
    EXPECT_EQ(scored[0]["decided_by"], "filter");
    EXPECT_GE(scored[0]["reasons"].size(), 3u);
    EXPECT_LE(scored[0]["reasons"].size(), 5u);

    // A changed mark: the junk probe learned as good moves its score down.
    Glp({"junk", "learn", "--good", kData + "/probe-junk.eml"});
    result = Glp({"--json", "junk", "score", kData + "/probe-junk.eml"});
    // Compares with the score from before the mark was changed. Only the direction is fixed, not
    // the amount.
    EXPECT_LT(nlohmann::json::parse(result.out)[0]["score"].get<double>(),
              scored[0]["score"].get<double>());
    result = Glp({"junk", "learn", "--junk", kData + "/probe-junk.eml"});
    // A changed mark counts as learned, unlike a repeated one: 1 learned, 1 of them changed, 0
    // known before.
    EXPECT_EQ(result.out, "learned 1 message as junk (1 changed from good, 0 learned before)\n");
    result = Glp({"junk", "forget", kData + "/probe-junk.eml", kData + "/probe-good.eml"});
    // The good probe was scored but never learned, which shows that scoring adds nothing to the
    // database.
    EXPECT_EQ(result.out, "forgot 1 message (1 had not been learned)\n");
}

TEST_F(GlpJunkTest, UnreadableFilesAreReportedAndTheRestDone) {
    Glp({"junk", "learn", "--junk", kData + "/junk"});
    // The missing file comes second, and the run must report it by name of the fault and by exit
    // code 1.
    const auto result = Glp({"junk", "score", kData + "/probe-junk.eml", data_ + "/missing.eml"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("not a message file or folder"), std::string::npos) << result.err;
    // A folder without messages is no error, unlike the missing path above.
    const auto folder = Glp({"junk", "learn", "--good", kData + "/probe-good.eml", data_});
    // The data folder holds the database's folder only: nothing to learn there.
    EXPECT_EQ(folder.exitCode, 0) << folder.err;
}

// Nothing is learned in this test, so its verdicts come from the lists and the rule and not from
// the filter.
TEST_F(GlpJunkTest, FriendsBlocksAndRulesDecideBeforeTheFilter) {
    auto result = Glp({"junk", "friend", "Sales@Pharma-Outlet.example", "@work.example"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Addresses are stored in small letters, whatever was typed.
    EXPECT_EQ(result.out, "friend: sales@pharma-outlet.example\nfriend: @work.example\n");
    EXPECT_EQ(Glp({"junk", "block", "@pharma-outlet.example"}).exitCode, 0);
    // Listed in sorted order and not as entered: "@" sorts before "s".
    EXPECT_EQ(Glp({"junk", "friend"}).out, "@work.example\nsales@pharma-outlet.example\n");
    EXPECT_EQ(Glp({"--json", "junk", "block"}).out, "[\n  \"@pharma-outlet.example\"\n]\n");

    result = Glp({"--json", "junk", "score", kData + "/probe-junk.eml", kData + "/junk/1.eml"});
    // The first file is let through by a friend entry, the second is held by the block on the
    // domain, and the reason quotes the entry that matched.
    auto scored = nlohmann::json::parse(result.out);
    EXPECT_EQ(scored[0]["verdict"], "good");
    EXPECT_EQ(scored[0]["decided_by"], "friend");
    EXPECT_EQ(scored[1]["verdict"], "junk");
    EXPECT_EQ(scored[1]["reasons"][0], "the sender is blocked (@pharma-outlet.example)");

    result = Glp({"junk", "rules", "add", "subject", "matches", "^You are a WINNER", "junk"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The number shown is the one that rules remove takes further down.
    EXPECT_EQ(result.out, "added rule 1  subject matches \"^You are a WINNER\" -> junk\n");
    EXPECT_EQ(Glp({"junk", "rules"}).out, "1  subject matches \"^You are a WINNER\" -> junk\n");
    scored = nlohmann::json::parse(Glp({"--json", "junk", "score", kData + "/junk/2.eml"}).out);
    EXPECT_EQ(scored[0]["decided_by"], "rule");

    // An open group and an open bracket cannot be compiled as an expression, and the rule must be
    // refused when it is added and not when mail is scored.
    result = Glp({"junk", "rules", "add", "subject", "matches", "([", "junk"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("is not a regular expression"), std::string::npos) << result.err;
    result = Glp({"junk", "friend", "no-address"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("neither an address nor @domain"), std::string::npos);

    EXPECT_EQ(Glp({"junk", "rules", "remove", "1"}).out, "removed rule 1\n");
    // The rule is already gone, and removing what is not there is a failure. The friend entry
    // below behaves the same way.
    EXPECT_EQ(Glp({"junk", "rules", "remove", "1"}).exitCode, 1);
    EXPECT_EQ(Glp({"junk", "friend", "--remove", "@work.example"}).out, "removed: @work.example\n");
    EXPECT_EQ(Glp({"junk", "friend", "--remove", "@work.example"}).exitCode, 1);
    // Neither the rule nor the friend taken out above appears in this list.
    EXPECT_EQ(Glp({"--json", "junk", "removed"}).out, "[]\n");
}

TEST_F(GlpJunkTest, MarkLearnsAMessageFromTheServer) {
    testing::DemoServer server(kData + "/junk");
    // Port 0 means that the server did not start, and every run below would fail for that reason.
    ASSERT_NE(server.Port(), 0);
    auto result = Glp(server.Args({"mark", "2", "--junk"}), "demo");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "message 2 learned as junk\n");
    // The file of the same message counts as the same message.
    result = Glp({"junk", "learn", "--junk", kData + "/junk/2.eml"});
    // The mark made through the server is found again from the file, so a message has the same
    // identity whichever way it reaches glp.
    EXPECT_EQ(result.out, "learned 0 messages as junk (0 changed from good, 1 learned before)\n");
    result = Glp(server.Args({"--json", "mark", "2", "--good"}), "demo");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Compared as parsed values, so the order of keys and the spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(result.out),
              nlohmann::json::parse(R"({"number": 2, "mark": "good", "outcome": "changed"})"));
    // The folder served holds three messages, so there is no number 9.
    result = Glp(server.Args({"mark", "9", "--good"}), "demo");
    EXPECT_EQ(result.exitCode, 1);
}

// Goes through the states a listing can meet: a filter never used, one that has learned, no data
// folder, and a database that cannot be opened. The listing must succeed in each of them.
TEST_F(GlpJunkTest, ListShowsAVerdictOnceTheFilterIsInUseAndStillListsWithoutIt) {
    testing::DemoServer server(kData + "/junk");
    ASSERT_NE(server.Port(), 0);
    // Never used: no column, and no database made by listing.
    auto result = Glp(server.Args({"list"}), "demo");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("Junk"), std::string::npos) << result.out;
    EXPECT_FALSE(std::filesystem::exists(Database()));

    // Learns both kinds, since the scores below depend on having good mail to compare with.
    ASSERT_EQ(Glp({"junk", "learn", "--junk", kData + "/junk"}).exitCode, 0);
    ASSERT_EQ(Glp({"junk", "learn", "--good", kData + "/good"}).exitCode, 0);
    result = Glp(server.Args({"--json", "list"}), "demo");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto rows = nlohmann::json::parse(result.out);
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dump());
        EXPECT_EQ(row["junk"]["verdict"], "junk");
        EXPECT_GT(row["junk"]["score"].get<double>(), 0.9);
        EXPECT_FALSE(row["junk"]["reasons"].empty());
    }
    result = Glp(server.Args({"list"}), "demo");
    EXPECT_NE(result.out.find("Junk"), std::string::npos) << result.out;
    // The column shows the verdict with the start of the score, so the value has to print as 0.9
    // and something, not as 1.
    EXPECT_NE(result.out.find("  junk 0.9"), std::string::npos) << result.out;

    // No data folder at all (no HOME): the listing as ever.
    result =
        RunGlp(server.Args({"list"}), "demo", Environment{{"HOME", ""}, {"XDG_DATA_HOME", ""}});
    // This run goes to RunGlp directly, because the helper would have set a data folder again.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("Junk"), std::string::npos) << result.out;

    // A database that cannot be opened: said once, the listing unscored.
    result = Glp(server.Args({"--junk-db", data_, "list"}), "demo");
    // The path given is the test's folder and not a file, so it cannot be opened as a database.
    // The mail is listed all the same, with the reason on standard error.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("glp: no junk scores: "), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("Junk"), std::string::npos) << result.out;
}

TEST_F(GlpJunkTest, AnUnreadableDatabaseIsSetAsideAndAFreshOneUsed) {
    const std::string path = data_ + "/elsewhere.sqlite";
    {
        // The inner block closes the stream, so all bytes are in the file before glp opens it.
        std::ofstream garbage(path);
        garbage << std::string(4096, '#');
    }
    const auto result = Glp({"--junk-db", path, "junk", "learn", "--junk", kData + "/junk"});
    // Losing the old database does not stop the work: the run succeeds, warns and learns all three
    // messages.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("glp: The junk database " + path + " could not be read"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("learned 3 messages"), std::string::npos);
    // --junk-db put it elsewhere: the usual place stays empty.
    EXPECT_FALSE(std::filesystem::exists(Database()));
    const auto again = Glp({"--junk-db", path, "junk", "forget", "--all"});
    // The second run opens the same path without a warning, so the first one must have left a
    // readable database there.
    EXPECT_EQ(again.err, "");
}

}  // namespace
}  // namespace glp
