/*
 * Builds the address that opens a sign-in in the browser and takes the code out of the redirect
 * that answers it. Values go out through PercentEncode and come back through PercentDecode, which
 * QueryValue applies after splitting the query. CodeFromRedirect narrows its input to the query,
 * then tests state, error and code in that order, each failure ending in an exception. The
 * functions share no mutable state.
 */
#include "oauth/Authorization.h"

#include <openssl/crypto.h>

#include <optional>

#include "base/SysUtils.h"
#include "oauth/OAuthError.h"

namespace glp {
namespace {

// What of a server's word reaches an error message: an OAuth2 error code
// is short; anything longer is cut, not shown in full.
constexpr size_t kMaxShownServerWord = 40;

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A query value: "+" is a blank, "%XX" a byte; a "%" without two hex
// digits stays as it is.
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, a slash; the loop's own ++i then passes the third
            // character.
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The decoded value of the first parameter name in query, or nothing.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    size_t start = 0;
    // The last round sets start to size + 1, which ends the loop; start == size is still a valid,
    // empty pair.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        const size_t equals = pair.find('=');
        // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its value. A
        // name without "=" yields an empty string, not nullopt.
        if (PercentDecode(pair.substr(0, equals)) == name)
            return equals == std::string_view::npos ? std::string()
                                                    : PercentDecode(pair.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

bool SameSecret(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence
    // the size test first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // A plain char may be signed, and a negative value shifted by 4 would index before kHex.
        // The byte 0xC3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string AuthorizationUrlOf(const TAuthorizationRequest& request) {
    std::string url = request.AuthorizationUrl;
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += "response_type=code";
    // The request's values must arrive unencoded: a "%20" in them would go out as "%2520".
    url += "&client_id=" + PercentEncode(request.ClientId);
    url += "&redirect_uri=" + PercentEncode(request.RedirectUri);
    url += "&scope=" + PercentEncode(request.Scope);
    url += "&state=" + PercentEncode(request.State);
    url += "&code_challenge=" + PercentEncode(request.CodeChallenge);
    url += "&code_challenge_method=S256";
    return url;
}

std::string ShownServerWord(std::string_view word) {
    std::string shown;
    for (const char c : word) {
        // Tested before appending, so 40 characters stay whole and a 41st is replaced by "...".
        if (shown.size() == kMaxShownServerWord) {
            shown += "...";
            break;
        }
        shown += (c >= 0x20 && c <= 0x7E) ? c : '?';
    }
    return shown;
}

std::string CodeFromRedirect(std::string_view target, std::string_view expectedState,
                             std::string_view redirectUri) {
    target = TrimView(target);
    if (!target.starts_with('/')) {
        // A pasted URL: it must be the redirect to this very listener.
        const std::string_view base = redirectUri.ends_with('/')
                                          ? redirectUri.substr(0, redirectUri.size() - 1)
                                          : redirectUri;
        // The character after the base must end the port: a base ending in ":5000" would otherwise
        // also match ":50001". With redirectUri left empty, as the listener does, anything but a
        // path is refused.
        if (base.empty() || !target.starts_with(base) ||
            (target.size() > base.size() && target[base.size()] != '/' &&
             target[base.size()] != '?'))
            throw EOAuthError(FormatS(kOAuthNotTheRedirect, std::string(redirectUri)));
        target.remove_prefix(base.size());
    }
    const size_t question = target.find('?');
    std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    const std::optional<std::string> state = QueryValue(query, "state");
    // The state is compared first, so neither an error nor a code from a foreign redirect is acted
    // on.
    if (!state || !SameSecret(*state, expectedState)) throw EOAuthWrongState(kOAuthWrongState);
    if (const std::optional<std::string> error = QueryValue(query, "error"))
        throw EOAuthError(FormatS(kOAuthAuthorizationDenied, ShownServerWord(*error)));
    std::optional<std::string> code = QueryValue(query, "code");
    if (!code || code->empty()) throw EOAuthError(kOAuthNoCode);
    return std::move(*code);
}

}  // namespace glp
