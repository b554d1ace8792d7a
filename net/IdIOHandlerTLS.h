// The socket handler with TLS (OpenSSL): plain until StartTLS, or TLS from
// the first byte with ImplicitTLS. The server's certificate is always
// checked: trusted by the system's store (OpenSSL's default paths, which
// honour SSL_CERT_FILE and SSL_CERT_DIR) or Options.CAFile, valid now, and
// issued for the host (DNS name, or IP address for a literal). TLS 1.2 at
// least; SNI for names.
#pragma once

#include <cstdint>
#include <string>

#include "net/IdIOHandlerSocket.h"

struct ssl_st;
struct ssl_ctx_st;

namespace glp {

struct TIdTLSOptions {
    // Extra trusted certificates (PEM file) besides the system's; "" = none.
    std::string CAFile;
    // SHA-256 of the one certificate accepted although it cannot be
    // verified (hex; colons, blanks and case ignored); "" = none.
    std::string AcceptedFingerprint;
};

// What protects a session, known after the handshake.
struct TIdTLSSession {
    std::string Protocol;                // e.g. "TLSv1.3"
    std::string Cipher;                  // e.g. "TLS_AES_256_GCM_SHA384"
    std::string Host;                    // the certificate was checked for this host
    std::string Fingerprint;             // SHA-256 of the server's certificate, "AB:CD:..."
    bool AcceptedByFingerprint = false;  // it failed the check, accepted by fingerprint
};

class TIdIOHandlerTLS : public TIdIOHandlerSocket {
public:
    TIdIOHandlerTLS() = default;
    ~TIdIOHandlerTLS() override;

    TIdTLSOptions Options;
    // The handshake follows the connect at once (POP3S).
    bool ImplicitTLS = false;

    // Sends TLS's close notice when a session is up (never waiting), frees
    // the session, closes the socket.
    void Close() override;
    // The socket handler's connect; with ImplicitTLS then StartTLS for host
    // within what remains of the limit.
    void Connect(const std::string& host, int32_t port, const std::string& boundIP,
                 int32_t boundPort, int32_t timeout) override;
    // The handshake, non-blocking in the same waits as reads (the
    // anti-freeze's slices, RequestAbandon). Reports hsStatusText with the
    // protocol, cipher and whom the certificate was checked for. Raises
    // EIdTLSCertificateError (certificate not verified, not accepted by
    // fingerprint), EIdTLSError (handshake failed, CA file unreadable),
    // EIdConnectTimeout, EIdOperationAbandoned; the socket is closed then.
    void StartTLS(const std::string& host, int32_t timeout) override;
    bool TLSActive() const override { return ssl_ != nullptr && established_; }
    // Valid while TLSActive().
    const TIdTLSSession& Session() const noexcept { return session_; }

    // With TLS: true when decrypted data (or the end of the stream) is
    // ready; reads records as they come, so a record without data (a TLS
    // 1.3 ticket) does not count as readable.
    bool WaitReadable(int32_t timeout) override;
    bool WaitWritable(int32_t timeout) override;
    // With TLS: 0 at the close notice or the end of the stream. Raises
    // EIdTLSError on a broken record.
    int32_t Receive(void* buffer, int32_t size) override;
    int32_t Send(const void* buffer, int32_t size) override;

private:
    enum class ReadOutcome { Data, Ended, WantRead, WantWrite };
    // One SSL_read into the plain buffer.
    ReadOutcome ReadRecord();
    // Ends the handshake's checks: verification result, fingerprint.
    void CheckCertificate(const std::string& host);
    [[noreturn]] void FailTLS(const std::string& host, const std::string& reason);
    void FreeSession() noexcept;

    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bool established_ = false;
    bool writeWantsRead_ = false;
    bool ended_ = false;
    std::string host_;
    std::string plain_;  // decrypted bytes not yet taken
    size_t plainTaken_ = 0;
    TIdTLSSession session_;
};

// "AB:CD:..." for the hex digits of text, colons, blanks and case ignored;
// "" when text is not 64 hex digits.
std::string NormalFingerprint(const std::string& text);

}  // namespace glp
