// Fuzz target: what reaches OAuth2 from outside. The input is a request
// head as the redirect listener reads it, a redirect (a listener's request
// target, and a pasted address) checked against a fixed state, and the server's JSON error
// challenge of XOAUTH2 and OAUTHBEARER. Only EOAuthError and ESaslError may come out.
#include <cstddef>
#include <cstdint>
#include <string>

#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"
#include "oauth/RedirectListener.h"
#include "sasl/SaslOAuth.h"

using namespace glp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const TRedirectRequest request = ParseRedirectRequest(input);
    if (request.Target.size() > input.size()) __builtin_trap();
    if (request.Kind == TRedirectRequest::TKind::Redirect &&
        request.Target.find('?') == std::string::npos)
        __builtin_trap();
    for (const char* redirectUri : {"", "http://127.0.0.1:4711/"}) {
        try {
            const std::string code = CodeFromRedirect(input, "S", redirectUri);
            if (code.empty()) __builtin_trap();
        } catch (const EOAuthError&) {
        }
    }
    if (ShownServerWord(input).size() > 43) __builtin_trap();
    for (const auto kind : {TSaslBearer::TKind::XOAuth2, TSaslBearer::TKind::OAuthBearer}) {
        try {
            TSaslBearer bearer(kind, "user", Secret("token"));
            bearer.InitialResponse();
            if (bearer.Respond(input).Reveal() != "\x01") __builtin_trap();
            if (bearer.Complete()) __builtin_trap();
        } catch (const ESaslError&) {
        }
    }
    return 0;
}
