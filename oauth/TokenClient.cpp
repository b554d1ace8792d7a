/*
 * Sends form-encoded token requests with libcurl and turns the JSON answer into TTokens or an
 * exception. Both grants, the code exchange and the refresh, build only their own form fields and
 * hand them to PostForm, which checks the URL before a handle exists, adds the client's fields,
 * runs the transfer and reads the reply. The callbacks reach the body, the CA path and KeepWaiting
 * through raw pointers, so these must outlive the transfer. Request and answer buffers are wiped
 * once they have been used.
 */
#include "oauth/TokenClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/Secret.h"
#include "base/SecretMask.h"
#include "oauth/Authorization.h"
#include "oauth/OAuthError.h"
#include "oauth/RedirectListener.h"

namespace glp {
namespace {

// Lets unique_ptr release the handle on every way out of PostForm, the throwing ones included.
struct TCurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// The global set-up must be finished before a handle is made; call_once makes threads with
// simultaneous first requests wait for it.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body, bounded: more than kMaxTokenResponseBytes ends the transfer.
size_t Collect(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    // Returning less than was offered makes libcurl fail with a write error. The check comes
    // before the append, so body never exceeds the limit: with 60000 bytes held, 5536 more just
    // fit into 65536, while 6000 more end the transfer.
    if (body->size() + bytes > kMaxTokenResponseBytes) return 0;
    body->append(data, bytes);
    return bytes;
}

// libcurl's progress call: a non-zero answer ends the transfer.
int Progress(void* keepWaiting, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& ask = *static_cast<const std::function<bool()>*>(keepWaiting);
    return ask() ? 0 : 1;
}

// Adds the account's CA file to the trust store libcurl built from the
// system's (OpenSSL backend only, which is what the build links).
CURLcode AddCaFile(CURL*, void* sslContext, void* caFile) {
    auto* ctx = static_cast<SSL_CTX*>(sslContext);
    const auto* file = static_cast<const std::string*>(caFile);
    return SSL_CTX_load_verify_locations(ctx, file->c_str(), nullptr) == 1
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

// Where OpenSSL looks for trusted certificates, with SSL_CERT_FILE and
// SSL_CERT_DIR as it reads them: libcurl reads neither variable itself.
std::string OpenSslCertLocation(const char* variable, const char* fallback) {
    const char* set = std::getenv(variable);
    return set != nullptr && *set != '\0' ? set : fallback;
}

bool IsLoopbackHost(std::string_view host) {
    if (host == "[::1]") return true;
    in_addr address{};
    const std::string text(host);
    return inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Gives "" when the field is absent or not a string; PostForm then reports the HTTP status
// instead.
std::string ErrorOf(const nlohmann::json& answer) {
    const auto error = answer.find("error");
    return error != answer.end() && error->is_string() ? error->get<std::string>() : std::string();
}

// form carries sent, the secrets of the request, which the endpoint's error
// word may repeat.
TTokens PostForm(const TTokenEndpoint& endpoint, std::string form,
                 std::initializer_list<std::string_view> sent) {
    CheckEndpointUrl(endpoint.Url);
    InitCurlOnce();
    const std::unique_ptr<CURL, TCurlFree> curl(curl_easy_init());
    if (!curl) throw EOAuthError(FormatS(kOAuthRequestFailed, "libcurl"));
    // Values are percent-encoded because a bare "&" or "=" in them would split the form into other
    // fields.
    form += "&client_id=" + PercentEncode(endpoint.ClientId);
    if (!endpoint.ClientSecret.empty())
        form += "&client_secret=" + PercentEncode(endpoint.ClientSecret);
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string caFile =
        OpenSslCertLocation(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    const std::string caDir =
        OpenSslCertLocation(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    // Zero and negative limits become 60 seconds; a positive one is used as given.
    const int32_t timeout =
        endpoint.TimeoutSeconds > 0 ? endpoint.TimeoutSeconds : kTokenRequestTimeoutSeconds;
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, endpoint.Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    // A followed redirect could carry the form to an address CheckEndpointUrl never saw. A 3xx
    // answer therefore ends here and fails as any status but 200.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout));
    // libcurl keeps this pointer without copying the text, so form must not change or be wiped
    // until the transfer is over.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Naming an unreadable file would make certificate set-up fail; without this option libcurl's
    // own default stays in force.
    if (access(caFile.c_str(), R_OK) == 0) curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, caDir.c_str());
    if (!endpoint.CAFile.empty()) {
        // CAINFO holds a single file, so the account's certificates are added through the context
        // callback, beside the system's and not in their place.
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, AddCaFile);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &endpoint.CAFile);
    }
    if (endpoint.KeepWaiting) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &endpoint.KeepWaiting);
        // Progress calls are off by default; without this line KeepWaiting would never be asked.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode result = curl_easy_perform(c);
    curl_slist_free_all(headers);
    WipeSecret(form);
    // Progress ended the transfer: reported as abandoned, apart from the network failures below.
    if (result == CURLE_ABORTED_BY_CALLBACK) throw EOAuthError(kOAuthAbandoned);
    // errorText stays empty when libcurl has no details; the general text for the result code
    // stands in.
    if (result != CURLE_OK)
        throw EOAuthError(FormatS(kOAuthRequestFailed,
                                  *errorText != '\0' ? errorText : curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);

    // Untrusted: the server's answer, bounded by Collect.
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    WipeSecret(body);
    // Parsing without exceptions yields a discarded value for bad JSON, which is no object either.
    // This precedes the status check, so an HTML error page is reported as an unexpected answer,
    // not by its HTTP number.
    if (!answer.is_object()) throw EOAuthError(kOAuthBadResponse);
    if (status != 200) {
        std::string error = ErrorOf(answer);
        for (const std::string_view secret : sent) MaskSecret(error, secret);
        // A type of its own lets callers tell a refused grant from other failures.
        if (error == "invalid_grant") throw EOAuthGrantRefused(FormatS(kOAuthTokenRefused, error));
        throw EOAuthError(FormatS(kOAuthTokenRefused, error.empty()
                                                          ? "HTTP " + std::to_string(status)
                                                          : ShownServerWord(error)));
    }
    TTokens tokens;
    const auto access = answer.find("access_token");
    // The access token is the one field that must be there; a missing refresh token or lifetime
    // leaves the defaults.
    if (access == answer.end() || !access->is_string() ||
        access->get_ref<const std::string&>().empty())
        throw EOAuthError(kOAuthBadResponse);
    tokens.AccessToken = Secret(access->get<std::string>());
    const auto refresh = answer.find("refresh_token");
    if (refresh != answer.end() && refresh->is_string())
        tokens.RefreshToken = Secret(refresh->get<std::string>());
    const auto expires = answer.find("expires_in");
    // A lifetime sent as text, such as "3600" in quotes, is passed over and stays 0.
    if (expires != answer.end() && expires->is_number_integer())
        tokens.ExpiresInSeconds = expires->get<int64_t>();
    // The parsed copies of the tokens go with answer; wipe them first.
    for (const char* key : {"access_token", "refresh_token", "id_token"}) {
        const auto field = answer.find(key);
        // get_ref reaches the string inside answer; get would wipe only a copy. An id_token is
        // wiped too, though it is not returned.
        if (field != answer.end() && field->is_string()) WipeSecret(field->get_ref<std::string&>());
    }
    return tokens;
}

}  // namespace

void CheckEndpointUrl(std::string_view url) {
    if (StartsText("https://", url)) return;
    if (StartsText("http://", url)) {
        std::string_view rest = url.substr(7);
        rest = rest.substr(0, rest.find_first_of("/?#"));
        std::string_view host = rest;
        if (host.starts_with('[')) {
            host = host.substr(0, host.find(']') + 1);
        } else {
            host = host.substr(0, host.find(':'));
        }
        if (!host.empty() && rest.find('@') == std::string_view::npos && IsLoopbackHost(host))
            return;
    }
    throw EOAuthError(FormatS(kOAuthInsecureEndpoint, ShownServerWord(url)));
}

// redirectUri must be the one the authorization request named, since the server compares them.
// Code and verifier are also passed as sent, to be masked in an error text.
TTokens ExchangeCode(const TTokenEndpoint& endpoint, const std::string& code,
                     const std::string& verifier, const std::string& redirectUri) {
    return PostForm(endpoint,
                    "grant_type=authorization_code&code=" + PercentEncode(code) +
                        "&code_verifier=" + PercentEncode(verifier) +
                        "&redirect_uri=" + PercentEncode(redirectUri),
                    {code, verifier});
}

TTokens RefreshAccessToken(const TTokenEndpoint& endpoint, const Secret& refreshToken) {
    TTokens tokens = PostForm(
        endpoint, "grant_type=refresh_token&refresh_token=" + PercentEncode(refreshToken.Reveal()),
        {refreshToken.Reveal()});
    // A server that replaces refresh tokens sends a new one, which then wins; otherwise callers
    // can store the result without losing the old token.
    if (tokens.RefreshToken.Empty()) tokens.RefreshToken = refreshToken.Copy();
    return tokens;
}

}  // namespace glp
