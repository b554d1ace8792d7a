// The choice of sign-in: which of USER/PASS, APOP and the SASL mechanisms a
// session uses, decided from facts alone (what the user chose, what the
// server offers, how the connection is protected, where it goes), so the
// whole table of decisions is tested without a server.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/AccountChoices.h"

namespace glp {

// How a session signs in.
enum class TSignInMethod {
    UserPass,
    Apop,
    ScramSha256,
    ScramSha1,
    CramMd5,
    Plain,
    XOAuth2,
    OAuthBearer
};

// The facts a choice is made from.
struct TSignInFacts {
    TSignInChoice Choice = TSignInChoice::Password;
    // The mechanisms of the "SASL" capability (untrusted server words).
    std::vector<std::string> SaslMechanisms;
    // The server answered "CAPA" with "+OK".
    bool CapaAnswered = false;
    // The greeting holds an APOP timestamp.
    bool GreetingHasTimestamp = false;
    // The session runs over TLS.
    bool Protected = false;
    // The peer is a loopback address: nothing leaves the machine.
    bool PeerIsLoopback = false;
};

// A decision: the method, or (Refusal not empty) the German reason why
// nothing may be sent.
struct TSignInDecision {
    TSignInMethod Method = TSignInMethod::UserPass;
    std::string Refusal;
};

inline constexpr const char* kSignInClearTextRefused =
    "Anmeldung abgebrochen: Der Server bietet nur Anmeldungen an, die das Passwort "
    "unverschlüsselt senden, und die Verbindung zu diesem Rechner ist nicht geschützt. "
    "Wählen Sie eine geschützte Verbindung oder ausdrücklich die Anmeldung mit Passwort.";
inline constexpr const char* kSignInTokenInClearRefused =
    "Anmeldung abgebrochen: Ein OAuth2-Token wird nicht über eine ungeschützte Verbindung "
    "gesendet. Wählen Sie eine geschützte Verbindung.";
// "%s": the mechanism's name.
inline constexpr const char* kSignInMechanismNotOffered =
    "Der Server bietet die Anmeldung mit %s nicht an";

// Automatic: SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP (with a timestamp,
// when the server answered CAPA or nothing else could be sent), then PLAIN
// or USER/PASS only over TLS or to a loopback address; a server that does
// not answer CAPA gets USER/PASS as without a choice. An explicit choice is
// taken as it is (a SASL mechanism only when offered). OAuth2 takes
// OAUTHBEARER when offered, else XOAUTH2 (the providers' own, which some
// leave out of CAPA); a bearer token can be replayed by whoever reads it,
// so never over an unprotected connection to a host that is not loopback.
TSignInDecision ChooseSignIn(const TSignInFacts& facts);

// The mechanism names of a "SASL" capability line ("SASL PLAIN CRAM-MD5"),
// upper-cased; empty when line is no SASL line.
std::vector<std::string> SaslMechanismsOfLine(std::string_view line);

}  // namespace glp
