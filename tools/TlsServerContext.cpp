#include "tools/TlsServerContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/SysUtils.h"

namespace glp {

namespace {

// Refuses every pass phrase request, so an encrypted key fails at start
// instead of waiting for someone to type at the terminal; notes that it
// was asked.
int NoPassPhrase(char*, int, int, void* asked) {
    *static_cast<bool*>(asked) = true;
    return -1;
}

// Raises unless path can be opened for reading: OpenSSL's own text for a
// missing file names neither the file nor the cause plainly.
void CheckReadable(const std::string& what, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        throw Exception("cannot read " + what + " " + path + ": " + std::strerror(errno));
    }
    std::fclose(file);
}

}  // namespace

std::string TakeTlsErrorText(const std::string& fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

TlsServerContext::TlsServerContext(const std::string& certFile, const std::string& keyFile) {
    CheckReadable("certificate", certFile);
    CheckReadable("key", keyFile);
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (ctx_ == nullptr) throw Exception("TLS: " + TakeTlsErrorText("SSL_CTX_new failed"));
    try {
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        bool passPhraseAsked = false;
        SSL_CTX_set_default_passwd_cb(ctx_, NoPassPhrase);
        SSL_CTX_set_default_passwd_cb_userdata(ctx_, &passPhraseAsked);
        if (SSL_CTX_use_certificate_chain_file(ctx_, certFile.c_str()) != 1) {
            throw Exception("certificate file " + certFile + " holds no usable certificate (" +
                            TakeTlsErrorText("unreadable") + ")");
        }
        const std::string mismatch =
            "key " + keyFile + " does not belong to certificate " + certFile;
        if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            // Loading already compares the key with the certificate.
            if (ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH) {
                ERR_clear_error();
                throw Exception(mismatch);
            }
            const std::string reason = TakeTlsErrorText("unreadable");
            if (passPhraseAsked) {
                throw Exception("key " + keyFile + " is encrypted; give it without pass phrase");
            }
            throw Exception("key file " + keyFile + " holds no usable private key (" + reason +
                            ")");
        }
        if (SSL_CTX_check_private_key(ctx_) != 1) {
            ERR_clear_error();
            throw Exception(mismatch);
        }
        SSL_CTX_set_default_passwd_cb_userdata(ctx_, nullptr);
    } catch (...) {
        SSL_CTX_free(ctx_);
        throw;
    }
}

TlsServerContext::~TlsServerContext() {
    SSL_CTX_free(ctx_);
}

}  // namespace glp
