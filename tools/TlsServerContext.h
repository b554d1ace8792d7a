// The demo server's TLS side (OpenSSL 3): one server context holding the
// certificate chain and its key, from which each TLS client gets a session.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace glp {

class TlsServerContext {
public:
    // Loads certFile (PEM: the server certificate, then any intermediates)
    // and keyFile (PEM private key, not encrypted: the server cannot ask for
    // a pass phrase). TLS 1.2 at least. Raises glp::Exception naming the file
    // and the reason when a file cannot be read, holds no certificate or
    // key, or the key does not belong to the certificate.
    TlsServerContext(const std::string& certFile, const std::string& keyFile);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext&) = delete;
    TlsServerContext& operator=(const TlsServerContext&) = delete;

    SSL_CTX* Context() const noexcept { return ctx_; }

private:
    SSL_CTX* ctx_ = nullptr;
};

// The reason of the oldest queued OpenSSL error (fallback when there is
// none); empties the queue.
std::string TakeTlsErrorText(const std::string& fallback);

}  // namespace glp
