// The junk judgement of a message: friends, blocks and rules first, then
// the learning filter; and learning from a person's marks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "junk/JunkPreview.h"
#include "junk/JunkScore.h"
#include "junk/JunkStore.h"

namespace glp {

// Longest text a "matches" rule is tried against: bounds the time of a
// pattern over a huge field.
inline constexpr size_t kMaxRuleSubjectBytes = 64 * 1024;

// What the sender check said of a message's sender. A friend entry counts
// only when the check did not fail: a friend's address is the first thing a
// forger copies.
enum class TSenderStanding { NotChecked, Passed, Failed };

// What decided the verdict.
enum class TJunkDecider { Filter, Friend, Block, Rule, None };

// "filter", "friend", "block", "rule", "none": the machine word in --json.
std::string_view DeciderName(TJunkDecider decider);

struct TJunkJudgement {
    // False when the message could not be scored (the database could not
    // be used): Verdict is then Unsure and Error says why.
    bool Scored = true;
    double Score = 0.5;
    TJunkVerdict Verdict = TJunkVerdict::Unsure;
    TJunkDecider DecidedBy = TJunkDecider::None;
    // The three to five strongest reasons in words (fewer when there are
    // not so many).
    std::vector<std::string> Reasons;
    std::string Error;
};

// The judgement of friends, blocks and rules alone, or nothing when none
// applies. An address entry wins over a domain entry ("@example.com" covers
// its subdomains too), entries over rules, earlier rules over later ones. A
// rule that "contains" compares ignoring ASCII case; one that "matches" is
// a POSIX extended regular expression, also ignoring case (a pattern that
// does not compile never matches). A friend entry is passed over when the
// sender check failed, and the reasons say so.
std::optional<TJunkJudgement> JudgeByLists(const TJunkPreview& preview,
                                           const std::vector<TListEntry>& entries,
                                           const std::vector<TJunkRule>& rules,
                                           TSenderStanding sender);

// Raises Exception when a rule's field is empty or
// holds a blank, its pattern is empty, or a "matches" pattern does not
// compile (the text says why).
void CheckJunkRule(const TJunkRule& rule);

// A "friend" or "block" entry as typed: an address or "@domain", lower
// case. Raises Exception when it is neither.
std::string NormalizedListEntry(const std::string& typed);

class TJunkFilter {
public:
    // Reads the lists and rules once: a filter judges many messages.
    explicit TJunkFilter(TJunkStore& store);

    // Lists and rules, then the learned tokens. A store failure (locked,
    // full, damaged) gives an unscored judgement, never an exception.
    TJunkJudgement Judge(const TJunkPreview& preview,
                         TSenderStanding sender = TSenderStanding::NotChecked);
    // The learning filter alone (no lists or rules); raises EJunkStoreError.
    TJunkJudgement Score(const TJunkPreview& preview);
    // Learns the preview as junk or good (see TJunkStore::Learn); raises
    // EJunkStoreError.
    TLearnOutcome Learn(const TJunkPreview& preview, bool junk);
    // Takes back what was learned of the message; false when nothing was.
    bool Forget(const TJunkPreview& preview);

private:
    TJunkStore& store_;
    std::vector<TListEntry> entries_;
    std::vector<TJunkRule> rules_;
};

}  // namespace glp
