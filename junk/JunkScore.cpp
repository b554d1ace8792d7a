/*
 * Turns token counts into a score from 0 to 1, a verdict and reasons. TokenProbability rates one
 * token; CombineJunkClues keeps the tokens that lean clearly to one side, sorts them strongest
 * first and combines them by two chi-square tests. JunkReasons relies on that order.
 */
#include "junk/JunkScore.h"

#include <algorithm>
#include <cmath>

#include "junk/JunkTokens.h"

namespace glp {
namespace {

// The probability that a chi-square value x2 with v (even) degrees of
// freedom is exceeded by chance.
double ChiSquareTail(double x2, size_t v) {
    // For even v the tail is a finite sum: exp(-m) times the sum of m^i / i! for i below v / 2.
    // With x2 = 4 and v = 4, m is 2 and the result exp(-2) * (1 + 2), about 0.406.
    const double m = x2 / 2.0;
    double term = std::exp(-m);
    double sum = term;
    for (size_t i = 1; i < v / 2; ++i) {
        term *= m / static_cast<double>(i);
        sum += term;
    }
    // Rounding can lift the sum slightly above 1.
    return std::min(sum, 1.0);
}

std::string CountsText(const TTokenCounts& counts) {
    return "seen in " + std::to_string(counts.Junk) + " junk and " + std::to_string(counts.Good) +
           " good messages";
}

}  // namespace

std::string_view VerdictName(TJunkVerdict verdict) {
    switch (verdict) {
        case TJunkVerdict::Junk:
            return "junk";
        case TJunkVerdict::Good:
            return "good";
        case TJunkVerdict::Unsure:
            break;
    }
    return "unsure";
}

// Ratios are compared, not raw counts, so unequal totals do not tilt the result. With 10 junk and
// 20 good messages, a token seen in 4 and 2 has ratios 0.4 and 0.1, so p = 0.8; with n = 6 the
// result is (0.225 + 4.8) / 6.45, about 0.78.
double TokenProbability(const TTokenCounts& counts, const TJunkTotals& totals) {
    const double junkRatio =
        totals.JunkMessages == 0 ? 0.0 : double(counts.Junk) / totals.JunkMessages;
    const double goodRatio =
        totals.GoodMessages == 0 ? 0.0 : double(counts.Good) / totals.GoodMessages;
    const double n = double(counts.Junk) + counts.Good;
    // Avoids dividing zero by zero.
    if (n == 0 || junkRatio + goodRatio == 0) return kUnknownTokenProbability;
    const double p = junkRatio / (junkRatio + goodRatio);
    return (kUnknownTokenStrength * kUnknownTokenProbability + n * p) / (kUnknownTokenStrength + n);
}

TJunkScore CombineJunkClues(const std::vector<std::string>& tokens,
                            const std::vector<TTokenCounts>& counts, const TJunkTotals& totals) {
    TJunkScore result;
    if (totals.JunkMessages == 0 || totals.GoodMessages == 0) return result;
    for (size_t i = 0; i < tokens.size() && i < counts.size(); ++i) {
        const double p = TokenProbability(counts[i], totals);
        if (std::fabs(p - 0.5) < kMinClueDeviation) continue;
        result.Clues.push_back({tokens[i], p, counts[i]});
    }
    // Strongest first; ties by token, so the choice does not depend on order.
    std::sort(result.Clues.begin(), result.Clues.end(), [](const TJunkClue& a, const TJunkClue& b) {
        const double da = std::fabs(a.Probability - 0.5), db = std::fabs(b.Probability - 0.5);
        return da != db ? da > db : a.Token < b.Token;
    });
    // The cut needs the sort above, or strong clues could be lost.
    if (result.Clues.size() > kMaxClues) result.Clues.resize(kMaxClues);
    if (result.Clues.empty()) return result;
    // Logarithms are added because a product of up to 150 small factors could underflow to 0.
    double logGood = 0, logJunk = 0;
    for (const TJunkClue& clue : result.Clues) {
        // Kept away from 0 and 1 so one token cannot decide alone.
        const double p = std::clamp(clue.Probability, 1e-6, 1 - 1e-6);
        logGood += std::log(p);
        logJunk += std::log(1 - p);
    }
    // Two degrees of freedom for each clue. A single clue of 0.9 gives tails of 0.1 and 0.9, so
    // junk = 0.9, good = 0.1 and the score (1 + 0.9 - 0.1) / 2 = 0.9.
    const size_t freedom = 2 * result.Clues.size();
    // S near 1: the clues agree the mail is junk; H near 1: that it is good.
    const double junk = 1.0 - ChiSquareTail(-2.0 * logJunk, freedom);
    const double good = 1.0 - ChiSquareTail(-2.0 * logGood, freedom);
    result.Score = std::clamp((1.0 + junk - good) / 2.0, 0.0, 1.0);
    return result;
}

TJunkVerdict VerdictForScore(double score) {
    // The bounds are not alike: 0.95 itself is junk, while 0.20 itself is still unsure.
    if (score >= kJunkFrom) return TJunkVerdict::Junk;
    if (score < kGoodBelow) return TJunkVerdict::Good;
    return TJunkVerdict::Unsure;
}

std::vector<std::string> JunkReasons(const TJunkScore& score, TJunkVerdict verdict) {
    std::vector<std::string> reasons;
    for (const TJunkClue& clue : score.Clues) {
        if (reasons.size() >= kMaxJunkReasons) break;
        const bool towardsJunk = clue.Probability > 0.5;
        if (verdict == TJunkVerdict::Junk && !towardsJunk) continue;
        if (verdict == TJunkVerdict::Good && towardsJunk) continue;
        reasons.push_back(DescribeJunkToken(clue.Token) + " (" + CountsText(clue.Counts) + ")");
    }
    return reasons;
}

}  // namespace glp
