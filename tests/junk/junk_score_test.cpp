// Robinson's token probabilities, Fisher's combining, the verdict and its
// reasons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "junk/JunkScore.h"

namespace glp {
namespace {

// Follows the score from one token to the words shown to a person, using plain counts and no store
// or message. TokenProbability turns a token's counts into a number from 0 (good) to 1 (junk),
// CombineJunkClues joins the strongest of these into one score, VerdictForScore cuts that into
// three verdicts, and JunkReasons picks the clues that explain the verdict.
TEST(JunkScore, TokenProbability) {
    // Unequal on purpose: with raw counts, 10 junk and 40 good would give 0.2 instead of 0.5.
    const TJunkTotals totals{100, 400};
    const struct {
        const char* name;
        TTokenCounts counts;
        double expected;
    } rows[] = {
        {"unknown", {0, 0}, 0.5},
        // Seen once in junk only: moves towards 1 but not far (s = 0.45).
        {"once in junk", {1, 0}, (0.45 * 0.5 + 1.0) / 1.45},
        {"once in good", {0, 1}, (0.45 * 0.5) / 1.45},
        // Counts are taken against the totals: 10 of 100 junk and 40 of 400
        // good messages are the same ratio.
        {"same ratio", {10, 40}, 0.5},
        {"often in junk", {50, 0}, (0.45 * 0.5 + 50) / 50.45},
    };
    for (const auto& row : rows) {
        // The expected values follow (0.45 * 0.5 + n * p) / (0.45 + n), where n is the times seen
        // and p the junk share by ratio. Once in junk gives 1.225 / 1.45, about 0.845; fifty times
        // gives about 0.996.
        EXPECT_NEAR(TokenProbability(row.counts, totals), row.expected, 1e-9) << row.name;
    }
}

TEST(JunkScore, CombiningFollowsTheClues) {
    const TJunkTotals totals{50, 50};
    const std::vector<std::string> tokens{"a", "b", "c", "d"};
    // Counts belong to tokens by position, so each call passes four.
    const auto score = [&](std::vector<TTokenCounts> counts) {
        return CombineJunkClues(tokens, counts, totals).Score;
    };
    EXPECT_GT(score({{40, 0}, {30, 1}, {20, 0}, {25, 0}}), 0.99);
    EXPECT_LT(score({{0, 40}, {1, 30}, {0, 20}, {0, 25}}), 0.01);
    // Strong clues both ways: the filter is unsure, not certain of either.
    const double mixed = score({{40, 0}, {30, 0}, {0, 40}, {0, 30}});
    // The two halves mirror each other under equal totals, so their evidence cancels and the score
    // stays between the thresholds.
    EXPECT_GT(mixed, kGoodBelow);
    EXPECT_LT(mixed, kJunkFrom);
    // Tokens near 0.5 are no clues; without clues the score is 0.5.
    const TJunkScore neutral = CombineJunkClues(tokens, {{10, 10}, {5, 5}, {0, 0}, {1, 1}}, totals);
    EXPECT_TRUE(neutral.Clues.empty());
    EXPECT_DOUBLE_EQ(neutral.Score, 0.5);
    // Nothing learned of one kind: no score at all.
    EXPECT_TRUE(
        CombineJunkClues(tokens, {{40, 0}, {30, 0}, {20, 0}, {25, 0}}, {10, 0}).Clues.empty());
}

TEST(JunkScore, AtMostTheStrongestCluesCount) {
    std::vector<std::string> tokens;
    std::vector<TTokenCounts> counts;
    for (size_t i = 0; i < kMaxClues + 50; ++i) {
        tokens.push_back("t" + std::to_string(i));
        // Strengths run from about 0.845 for one sighting to 0.976 for nine and repeat every nine
        // tokens, so the input is not in order. The cast is needed because braces allow no
        // narrowing from size_t.
        counts.push_back({static_cast<uint32_t>(1 + i % 9), 0});
    }
    const TJunkScore score = CombineJunkClues(tokens, counts, {100, 100});
    ASSERT_EQ(score.Clues.size(), kMaxClues);
    // Strongest first, measured as distance from 0.5 on either side. Equal counts give ties, hence
    // "greater or equal".
    for (size_t i = 1; i < score.Clues.size(); ++i) {
        EXPECT_GE(std::abs(score.Clues[i - 1].Probability - 0.5),
                  std::abs(score.Clues[i].Probability - 0.5));
    }
}

TEST(JunkScore, VerdictThresholds) {
    // Each threshold belongs to the verdict above it: kGoodBelow itself is already Unsure and
    // kJunkFrom itself is already Junk.
    const struct {
        double score;
        TJunkVerdict verdict;
    } rows[] = {
        {0.0, TJunkVerdict::Good},          {kGoodBelow - 1e-9, TJunkVerdict::Good},
        {kGoodBelow, TJunkVerdict::Unsure}, {kJunkFrom - 1e-9, TJunkVerdict::Unsure},
        {kJunkFrom, TJunkVerdict::Junk},    {1.0, TJunkVerdict::Junk},
    };
    for (const auto& row : rows) EXPECT_EQ(VerdictForScore(row.score), row.verdict) << row.score;
    EXPECT_EQ(VerdictName(TJunkVerdict::Junk), "junk");
    EXPECT_EQ(VerdictName(TJunkVerdict::Unsure), "unsure");
    EXPECT_EQ(VerdictName(TJunkVerdict::Good), "good");
}

TEST(JunkScore, ReasonsSpeakForTheVerdict) {
    TJunkScore score;
    // Written by hand, strongest first: six clues lie above 0.5 and two below.
    score.Clues = {{"subj:free", 0.99, {30, 0}},    {"from-dom:friend.example", 0.02, {0, 20}},
                   {"viagra", 0.97, {12, 0}},       {"link:pills.example", 0.95, {8, 0}},
                   {"meeting", 0.1, {1, 14}},       {"tag:font", 0.9, {40, 5}},
                   {"mailer:none", 0.85, {60, 20}}, {"cheap", 0.8, {9, 2}}};
    const std::vector<std::string> junk = JunkReasons(score, TJunkVerdict::Junk);
    ASSERT_EQ(junk.size(), kMaxJunkReasons);
    EXPECT_EQ(junk[0], "the word \"free\" in the subject (seen in 30 junk and 0 good messages)");
    // The friend's domain is the second strongest clue, but it speaks against junk and so must not
    // appear as a reason for it.
    for (const std::string& reason : junk)
        EXPECT_EQ(reason.find("friend.example"), std::string::npos);
    const std::vector<std::string> good = JunkReasons(score, TJunkVerdict::Good);
    // Only two clues lean to good, and the list is not filled up with junk ones.
    ASSERT_EQ(good.size(), 2u);
    EXPECT_EQ(good[0],
              "mail from the domain \"friend.example\" (seen in 0 junk and 20 good messages)");
    EXPECT_EQ(JunkReasons(score, TJunkVerdict::Unsure).size(), kMaxJunkReasons);
}

}  // namespace
}  // namespace glp
