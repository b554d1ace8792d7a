/*
 * Judges one message preview and gives the reasons in words. Judge asks the friend and block
 * entries first, then the rules, and goes on to the learned token counts when neither has decided.
 * The entries and rules are copies taken at construction, so a change to the store's lists is not
 * seen until a new filter is made. Score reads totals and counts from the store on each call, so
 * what Learn or Forget changes there shows in the next judgement.
 */
#include "junk/JunkFilter.h"

#include <regex.h>

#include <algorithm>

#include "base/DisplayBytes.h"
#include "junk/JunkTokens.h"

namespace glp {
namespace {

std::string_view DomainOf(std::string_view address) {
    const size_t at = address.rfind('@');
    return at == std::string_view::npos ? std::string_view() : address.substr(at + 1);
}

// True when domain is entry's domain or one of its subdomains.
bool DomainCovers(std::string_view entryDomain, std::string_view domain) {
    // An entry of "@" alone leaves an empty domain, which would be a suffix of any text. The size
    // test also keeps the subtraction below from wrapping.
    if (entryDomain.empty() || domain.size() < entryDomain.size()) return false;
    if (!domain.ends_with(entryDomain)) return false;
    // A longer domain needs a dot right before the suffix. For "example.com" (11 characters),
    // "mail.example.com" has '.' at index 16 - 11 - 1 = 4 and is covered; "badexample.com" has 'd'
    // at index 2 and is not.
    return domain.size() == entryDomain.size() ||
           domain[domain.size() - entryDomain.size() - 1] == '.';
}

// A compiled POSIX pattern, freed when it ends.
class Pattern {
public:
    // Matches only asks yes or no, hence REG_NOSUB. The result is kept because regfree may only
    // follow a regcomp that succeeded.
    explicit Pattern(const std::string& text) {
        ok_ = regcomp(&regex_, text.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB) == 0;
    }
    ~Pattern() {
        if (ok_) regfree(&regex_);
    }
    // regex_t owns memory, so a copy would free it twice.
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    bool Ok() const { return ok_; }
    bool Matches(const std::string& text) const {
        return ok_ && regexec(&regex_, text.c_str(), 0, nullptr, 0) == 0;
    }
    // Compiles the text again to get the error code, which the constructor does not keep; regerror
    // needs it for its words. They are cut to 255 characters.
    std::string Error(const std::string& text) {
        regex_t probe;
        const int code = regcomp(&probe, text.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB);
        char message[256] = "";
        regerror(code, &probe, message, sizeof message);
        if (code == 0) regfree(&probe);
        return message;
    }

private:
    regex_t regex_{};
    bool ok_ = false;
};

// Both kinds of rule see the same shortened text, so a "contains" rule finds nothing past
// kMaxRuleSubjectBytes either. An empty "contains" pattern would be found in any text;
// CheckJunkRule refuses it.
bool RuleApplies(const TJunkRule& rule, const TJunkPreview& preview) {
    std::string text = JunkFieldText(preview, rule.Field);
    if (text.size() > kMaxRuleSubjectBytes) text.resize(kMaxRuleSubjectBytes);
    // regexec stops at a NUL: the rest of the text must not escape the rule.
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (rule.Match == TRuleMatch::Matches) return Pattern(rule.Pattern).Matches(text);
    return LowerCase(text).find(LowerCase(rule.Pattern)) != std::string::npos;
}

// Gives words such as: rule 3: subject contains "prize".
std::string RuleText(const TJunkRule& rule) {
    return "rule " + std::to_string(rule.Id) + ": " + rule.Field +
           (rule.Match == TRuleMatch::Matches ? " matches \"" : " contains \"") +
           DisplayUtf8(rule.Pattern) + "\"";
}

// The score here only mirrors the verdict, 1.0 for junk and 0.0 otherwise; no token was looked at.
TJunkJudgement ListJudgement(TJunkVerdict verdict, TJunkDecider decider,
                             std::vector<std::string> reasons) {
    TJunkJudgement judgement;
    judgement.Verdict = verdict;
    judgement.Score = verdict == TJunkVerdict::Junk ? 1.0 : 0.0;
    judgement.DecidedBy = decider;
    judgement.Reasons = std::move(reasons);
    return judgement;
}

}  // namespace

std::string_view DeciderName(TJunkDecider decider) {
    switch (decider) {
        case TJunkDecider::Filter:
            return "filter";
        case TJunkDecider::Friend:
            return "friend";
        case TJunkDecider::Block:
            return "block";
        case TJunkDecider::Rule:
            return "rule";
        case TJunkDecider::None:
            break;
    }
    return "none";
}

// There are three outcomes: nothing at all, a decision, or a judgement with DecidedBy None that
// carries just a note. A caller must therefore test DecidedBy as well as whether there is a value.
std::optional<TJunkJudgement> JudgeByLists(const TJunkPreview& preview,
                                           const std::vector<TListEntry>& entries,
                                           const std::vector<TJunkRule>& rules,
                                           TSenderStanding sender) {
    const std::string address = JunkSenderAddress(preview);
    const std::string_view domain = DomainOf(address);
    std::vector<std::string> notes;
    // The best entry: the exact address first, else the longest domain.
    const TListEntry* exactEntry = nullptr;
    const TListEntry* domainEntry = nullptr;
    for (const TListEntry& entry : entries) {
        // Blocks still count after a failed check; friends alone are passed over.
        if (entry.Kind == TListKind::Friend && sender == TSenderStanding::Failed) continue;
        // Compares the case as it stands, which is why SetListEntry stores entries in lower case.
        // A message with no sender address matches no exact entry.
        if (!address.empty() && entry.Entry == address) {
            exactEntry = &entry;
        } else if (entry.Entry.starts_with('@') &&
                   DomainCovers(std::string_view(entry.Entry).substr(1), domain) &&
                   (domainEntry == nullptr || entry.Entry.size() > domainEntry->Entry.size())) {
            // For a sender at "x.mail.example.com", "@mail.example.com" replaces "@example.com"
            // because it is longer, whichever comes first in the list.
            domainEntry = &entry;
        }
    }
    const TListEntry* best = exactEntry != nullptr ? exactEntry : domainEntry;
    // A second pass, because the loop above skipped the friends without a trace. It stops at the
    // first one that fits, so there is one note at most.
    if (sender == TSenderStanding::Failed) {
        for (const TListEntry& entry : entries) {
            if (entry.Kind != TListKind::Friend) continue;
            if (entry.Entry == address ||
                (entry.Entry.starts_with('@') &&
                 DomainCovers(std::string_view(entry.Entry).substr(1), domain))) {
                notes.push_back(
                    "the sender " + DisplayUtf8(address) +
                    " is a friend, but the sender check failed, so that does not count");
                break;
            }
        }
    }
    if (best != nullptr) {
        const bool isFriend = best->Kind == TListKind::Friend;
        std::string reason = (isFriend ? "the sender is a friend (" : "the sender is blocked (") +
                             DisplayUtf8(best->Entry) + ")";
        return ListJudgement(isFriend ? TJunkVerdict::Good : TJunkVerdict::Junk,
                             isFriend ? TJunkDecider::Friend : TJunkDecider::Block, {reason});
    }
    // The first rule that applies ends the search, so the order of the vector is the precedence;
    // the store gives rules by ascending id.
    for (const TJunkRule& rule : rules) {
        if (!RuleApplies(rule, preview)) continue;
        // The deciding rule goes before the note about the friend passed over.
        notes.insert(notes.begin(),
                     RuleText(rule) + " says " + std::string(VerdictName(rule.Verdict)));
        return ListJudgement(rule.Verdict, TJunkDecider::Rule, std::move(notes));
    }
    if (notes.empty()) return std::nullopt;
    // Only the note on the friend passed over: the filter decides, and the
    // note goes with its reasons.
    TJunkJudgement noted;
    // None tells Judge to go on to the learned tokens and put these reasons in front of theirs.
    noted.DecidedBy = TJunkDecider::None;
    noted.Reasons = std::move(notes);
    return noted;
}

// AddRule stores a rule without these checks, so they belong before it. A colon in the field is
// refused too: "subject" passes, "subject:" does not.
void CheckJunkRule(const TJunkRule& rule) {
    if (rule.Field.empty() || rule.Field.find_first_of(" \t\r\n:") != std::string::npos) {
        throw Exception("a rule needs a field name such as subject, from or body");
    }
    if (rule.Pattern.empty()) throw Exception("a rule needs a text to look for");
    if (rule.Verdict == TJunkVerdict::Unsure) throw Exception("a rule says junk or good");
    if (rule.Match == TRuleMatch::Matches) {
        // Compiled with the same flags as in RuleApplies, so a pattern accepted here compiles
        // there as well.
        Pattern pattern(rule.Pattern);
        if (!pattern.Ok()) {
            throw Exception("the pattern \"" + DisplayUtf8(rule.Pattern) +
                            "\" is not a regular expression: " + pattern.Error(rule.Pattern));
        }
    }
}

std::string NormalizedListEntry(const std::string& typed) {
    const std::string entry = LowerCase(TrimView(typed));
    const size_t at = entry.rfind('@');
    const bool usable = at != std::string::npos && at + 1 < entry.size() &&
                        entry.find_first_of(" \t\r\n<>,;\"") == std::string::npos &&
                        entry.find('@') == at && entry.find('.', at) != std::string::npos;
    if (!usable) {
        throw Exception("\"" + DisplayUtf8(typed) +
                        "\" is neither an address nor @domain (such as @example.com)");
    }
    return entry;
}

// The store is held by reference and must outlive the filter. Reading the lists happens here,
// outside Judge's try block, so a store error at this point reaches the caller.
TJunkFilter::TJunkFilter(TJunkStore& store)
    : store_(store), entries_(store.ListEntries()), rules_(store.Rules()) {}

// Counts answers in the order of tokens, and CombineJunkClues pairs the two by index.
TJunkJudgement TJunkFilter::Score(const TJunkPreview& preview) {
    const std::vector<std::string> tokens = JunkTokens(preview);
    const TJunkTotals totals = store_.Totals();
    const TJunkScore score = CombineJunkClues(tokens, store_.Counts(tokens), totals);
    TJunkJudgement judgement;
    judgement.DecidedBy = TJunkDecider::Filter;
    judgement.Score = score.Score;
    // CombineJunkClues leaves the score at 0.5 here, which the thresholds would call Unsure
    // anyway. The early return is for the reason, which tells how many messages of each kind were
    // learned.
    if (totals.JunkMessages == 0 || totals.GoodMessages == 0) {
        judgement.Verdict = TJunkVerdict::Unsure;
        judgement.Reasons.push_back("the filter has not learned enough yet (" +
                                    std::to_string(totals.JunkMessages) + " junk and " +
                                    std::to_string(totals.GoodMessages) +
                                    " good messages; it needs some of each)");
        return judgement;
    }
    judgement.Verdict = VerdictForScore(score.Score);
    judgement.Reasons = JunkReasons(score, judgement.Verdict);
    // With this, a judgement from Score has at least one reason on either path.
    if (judgement.Reasons.empty()) judgement.Reasons.push_back("nothing in it was learned before");
    return judgement;
}

TJunkJudgement TJunkFilter::Judge(const TJunkPreview& preview, TSenderStanding sender) {
    std::optional<TJunkJudgement> listed = JudgeByLists(preview, entries_, rules_, sender);
    if (listed && listed->DecidedBy != TJunkDecider::None) return *listed;
    // Only Score needs the database; the lists and rules were judged from memory.
    try {
        TJunkJudgement judgement = Score(preview);
        if (listed) {
            // The note goes in front so that the cut below cannot drop it: with one note and five
            // clues, the weakest clue falls off the end.
            judgement.Reasons.insert(judgement.Reasons.begin(), listed->Reasons.begin(),
                                     listed->Reasons.end());
            if (judgement.Reasons.size() > kMaxJunkReasons)
                judgement.Reasons.resize(kMaxJunkReasons);
        }
        return judgement;
    } catch (const EJunkStoreError& e) {
        // Verdict, Score and DecidedBy keep their defaults: Unsure, 0.5 and None.
        TJunkJudgement unscored;
        unscored.Scored = false;
        unscored.Error = e.Message();
        unscored.Reasons.push_back("not scored: " + e.Message());
        return unscored;
    }
}

// The digest covers the header alone, while the tokens come from the whole preview. The store
// keeps them with the digest, so that it can take back just what was added.
TLearnOutcome TJunkFilter::Learn(const TJunkPreview& preview, bool junk) {
    return store_.Learn(JunkMessageDigest(preview), junk, JunkTokens(preview));
}

// No tokens are passed: the store uses those it kept, which can differ from this preview's when
// the number of body lines differs.
bool TJunkFilter::Forget(const TJunkPreview& preview) {
    return store_.Forget(JunkMessageDigest(preview));
}

}  // namespace glp
