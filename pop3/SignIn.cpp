/*
 * Turns the facts about a session into one sign-in method or a refusal text, without sending
 * anything itself. ChooseSignIn handles explicit choices directly and leaves the automatic one to
 * a fixed order of preference, where the first match wins. SaslMechanismsOfLine produces names in
 * the form that the offer tests look up.
 */
#include "pop3/SignIn.h"

#include <algorithm>

#include "base/SysUtils.h"
#include "sasl/SaslMechanism.h"
#include "sasl/SaslOAuth.h"

namespace glp {
namespace {

bool Offers(const TSignInFacts& facts, std::string_view name) {
    return std::any_of(facts.SaslMechanisms.begin(), facts.SaslMechanisms.end(),
                       [name](const std::string& offered) { return SameText(offered, name); });
}

TSignInDecision Use(TSignInMethod method) {
    return {method, {}};
}

TSignInDecision NotOffered(std::string_view name) {
    // Refusal is what counts here; UserPass merely fills the field and is no fallback, so callers
    // must test Refusal before using Method.
    return {TSignInMethod::UserPass, FormatS(kSignInMechanismNotOffered, std::string(name))};
}

TSignInDecision Automatic(const TSignInFacts& facts) {
    // A server without CAPA gets the dialogue it has always had.
    if (!facts.CapaAnswered && (facts.Protected || facts.PeerIsLoopback))
        return Use(TSignInMethod::UserPass);
    // Without a CAPA answer this point is reached only on an unprotected connection to another
    // host. With no mechanisms known, a timestamp then leads to APOP, and its absence to the
    // refusal below.
    if (Offers(facts, kSaslScramSha256)) return Use(TSignInMethod::ScramSha256);
    if (Offers(facts, kSaslScramSha1)) return Use(TSignInMethod::ScramSha1);
    if (Offers(facts, kSaslCramMd5)) return Use(TSignInMethod::CramMd5);
    if (facts.GreetingHasTimestamp) return Use(TSignInMethod::Apop);
    if (!facts.Protected && !facts.PeerIsLoopback)
        return {TSignInMethod::UserPass, kSignInClearTextRefused};
    // Both methods send the password itself, so they must stay behind the protection test above.
    return Use(Offers(facts, kSaslPlain) ? TSignInMethod::Plain : TSignInMethod::UserPass);
}

}  // namespace

TSignInDecision ChooseSignIn(const TSignInFacts& facts) {
    switch (facts.Choice) {
        case TSignInChoice::Automatic:
            return Automatic(facts);
        case TSignInChoice::Password:
            // Taken even on an unprotected connection: the clear-text refusal tells the user to
            // make exactly this explicit choice.
            return Use(TSignInMethod::UserPass);
        case TSignInChoice::APOP:
            return Use(TSignInMethod::Apop);
        case TSignInChoice::SCRAM:
            if (Offers(facts, kSaslScramSha256)) return Use(TSignInMethod::ScramSha256);
            if (Offers(facts, kSaslScramSha1)) return Use(TSignInMethod::ScramSha1);
            return NotOffered("SCRAM");
        case TSignInChoice::CramMD5:
            return Offers(facts, kSaslCramMd5) ? Use(TSignInMethod::CramMd5)
                                               : NotOffered(kSaslCramMd5);
        case TSignInChoice::Plain:
            return Offers(facts, kSaslPlain) ? Use(TSignInMethod::Plain) : NotOffered(kSaslPlain);
        case TSignInChoice::OAuth2:
            // Tested before the offers, so a token is refused on such a connection whatever the
            // server lists.
            if (!facts.Protected && !facts.PeerIsLoopback)
                return {TSignInMethod::XOAuth2, kSignInTokenInClearRefused};
            return Use(Offers(facts, kSaslOAuthBearer) ? TSignInMethod::OAuthBearer
                                                       : TSignInMethod::XOAuth2);
    }
    // Reached only when Choice holds a value that none of the cases names.
    return Use(TSignInMethod::UserPass);
}

std::vector<std::string> SaslMechanismsOfLine(std::string_view line) {
    std::vector<std::string> names;
    bool first = true;
    size_t start = 0;
    // The bound includes line.size() so that start may rest at the end after a trailing blank; the
    // last word then moves start past it and ends the loop. "SASL PLAIN  login" gives PLAIN and
    // LOGIN, the empty word between the two blanks being skipped.
    while (start <= line.size()) {
        size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos) blank = line.size();
        const std::string_view word = line.substr(start, blank - start);
        if (!word.empty()) {
            if (first) {
                // The first word must be SASL as a whole. A bare "SASL" also gives an empty list,
                // so callers cannot tell it from another capability's line.
                if (!SameText(word, "SASL")) return {};
                first = false;
            } else {
                names.push_back(UpperCase(std::string(word)));
            }
        }
        start = blank + 1;
    }
    return names;
}

}  // namespace glp
