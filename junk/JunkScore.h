// The junk score of a message from what was learned of its tokens:
// Robinson's token probabilities combined by Fisher's chi-square method,
// the way SpamBayes and bogofilter score mail. Every step is open to
// explanation: the strongest clues become the reasons shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace glp {

// A score at or above kJunkFrom is junk, below kGoodBelow good, between them
// unsure (the filter does not know). Chosen on the first half of the public
// corpus (its *-1 folders, learned online in arrival order): 0.95 is the
// lowest junk threshold there that calls no good message junk (0.90 called
// one). 0.20 is SpamBayes' usual good threshold; it only tells good from
// unsure, so it never makes a message junk.
inline constexpr double kJunkFrom = 0.95;
inline constexpr double kGoodBelow = 0.20;
// Robinson's strength of the prior belief (s) and the belief itself (x):
// a token seen n times moves from x towards its observed ratio as n grows
// against s.
inline constexpr double kUnknownTokenStrength = 0.45;
inline constexpr double kUnknownTokenProbability = 0.5;
// Tokens whose probability lies closer to 0.5 than this are not clues.
inline constexpr double kMinClueDeviation = 0.1;
// The strongest clues combined at most (the rest change little).
inline constexpr size_t kMaxClues = 150;
// Reasons given with a verdict at most.
inline constexpr size_t kMaxJunkReasons = 5;

enum class TJunkVerdict { Good, Unsure, Junk };

// "good", "unsure", "junk": the words of the verdict in --json and in the lists.
std::string_view VerdictName(TJunkVerdict verdict);

// How often a token was learned in junk and in good messages.
struct TTokenCounts {
    uint32_t Junk = 0;
    uint32_t Good = 0;
};

// How many messages were learned as junk and as good.
struct TJunkTotals {
    uint32_t JunkMessages = 0;
    uint32_t GoodMessages = 0;
};

struct TJunkClue {
    std::string Token;
    // Robinson's probability that a message with this token is junk.
    double Probability = 0.5;
    TTokenCounts Counts;
};

struct TJunkScore {
    // 0 (good) .. 1 (junk); 0.5 when there are no clues.
    double Score = 0.5;
    // The clues used, strongest first (furthest from 0.5).
    std::vector<TJunkClue> Clues;
};

// Robinson's f(w) for a token with these counts against these totals.
double TokenProbability(const TTokenCounts& counts, const TJunkTotals& totals);

// Fisher's chi-square combining of the clues among tokens (counts[i]
// belongs to tokens[i]); both sides of the mail, junk and good, are asked,
// and the score is (1 + S - H) / 2. Needs at least one learned message of
// each kind; without, the score is 0.5 with no clues.
TJunkScore CombineJunkClues(const std::vector<std::string>& tokens,
                            const std::vector<TTokenCounts>& counts, const TJunkTotals& totals);

// The verdict for a score (see kJunkFrom and kGoodBelow).
TJunkVerdict VerdictForScore(double score);

// The strongest clues that speak for the verdict, in words, at most
// kMaxJunkReasons: for junk the clues towards junk, for good those towards
// good, for unsure the strongest of either side.
std::vector<std::string> JunkReasons(const TJunkScore& score, TJunkVerdict verdict);

}  // namespace glp
