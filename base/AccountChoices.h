// The choices that describe how to reach one mailbox: how the session is
// protected, how it signs in, and the OAuth2 client it asks for tokens.
// One vocabulary for the accounts file, the POP3 client, glp and the
// window; each face keeps only its own words for them.
#pragma once

#include <string>

namespace glp {

// How a session is protected.
enum class TSecurityChoice {
    Automatic,    // port 995: TLS from the first byte; else STLS when CAPA
                  // lists it; plain only to a loopback address
    ImplicitTLS,  // TLS from the first byte
    STARTTLS,     // STLS before log-in, refused when not offered
    None,         // plain text
};

// How a session signs in ("Authentication:" in the window, glp --auth,
// "authentication" in the accounts file).
enum class TSignInChoice {
    Automatic,  // the strongest offered; no password in the clear to a
                // host that is not loopback over an unprotected connection
    Password,   // "USER" and "PASS", whatever the connection
    APOP,       // "APOP" with the greeting's timestamp
    SCRAM,      // SCRAM-SHA-256, else SCRAM-SHA-1
    CramMD5,    // CRAM-MD5
    Plain,      // PLAIN, whatever the connection
    OAuth2,     // an access token: OAUTHBEARER, else XOAUTH2; never chosen
                // by Automatic, which has no token
};

// One account's OAuth2 settings. Empty fields take the provider's values
// (an empty provider is "other"); the accounts file writes only those set.
struct TOAuthSettings {
    std::string Provider;
    std::string ClientId;
    // The public "client secret" some providers give an installed app: not
    // a secret of the user, but kept off the command line all the same.
    std::string ClientSecret;
    std::string AuthorizationUrl;
    std::string TokenUrl;
    std::string Scope;  // blank-separated
    // An external helper that prints an access token; when set, no flow of
    // our own runs.
    std::string TokenCommand;

    bool operator==(const TOAuthSettings&) const = default;
};

}  // namespace glp
