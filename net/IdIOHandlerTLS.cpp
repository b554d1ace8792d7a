/*
 * Runs TLS over the socket handler's connection. Until a handshake has succeeded, and again after
 * a close, reads, writes and waits go straight to the base class. StartTLS puts a custom BIO on
 * the socket, drives the handshake without blocking and marks the session established once the
 * certificate is accepted. From then on WaitReadable pulls decrypted bytes through ReadRecord into
 * a buffer that Receive empties, while Send writes directly and leaves a flag telling WaitWritable
 * which direction to poll. Failures inside TLS close the connection before they are raised.
 */
#include "net/IdIOHandlerTLS.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/SysUtils.h"
#include "net/IdAntiFreeze.h"
#include "net/IdStack.h"

namespace glp {

namespace {

// Plain bytes taken out of TLS at a time; one record holds at most 16 KiB.
constexpr int kPlainChunk = 16384;

// The socket under TLS, read and written with recv/send: MSG_NOSIGNAL, so a
// peer that went away gives EPIPE instead of SIGPIPE, which OpenSSL's own
// socket BIO (write()) would raise.
int SocketBioWrite(BIO* bio, const char* data, int size) {
    // The BIO's data pointer holds the descriptor number itself, not an address; StartTLS stores
    // it there. The BIO does not own the descriptor, so freeing the session leaves the socket
    // open.
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n;
    // MSG_DONTWAIT makes a full send buffer come back as EAGAIN instead of blocking, and a call
    // interrupted by a signal is simply repeated.
    do n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // Without the retry flag OpenSSL would take a full buffer for a broken socket; with it
    // SSL_get_error gives SSL_ERROR_WANT_WRITE and the caller can poll.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int SocketBioRead(BIO* bio, char* data, int size) {
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n;
    do n = ::recv(fd, data, static_cast<size_t>(size), MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    // A return of 0, the peer's end of the stream, sets no retry flag, so OpenSSL sees an end and
    // not a reason to wait.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long SocketBioControl(BIO*, int command, long, void*) {
    // OpenSSL flushes the write BIO during the handshake and treats 0 as a failure. Nothing is
    // buffered here, so reporting success is enough.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int SocketBioCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketBioMethod() {
    // Built once, on first use, and kept for the life of the process, because the BIOs made from
    // it go on pointing to it.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "glp socket");
        BIO_meth_set_write(m, SocketBioWrite);
        BIO_meth_set_read(m, SocketBioRead);
        BIO_meth_set_ctrl(m, SocketBioControl);
        BIO_meth_set_create(m, SocketBioCreate);
        return m;
    }();
    return method;
}

// OpenSSL's text for the first queued error, or fallback.
std::string QueuedErrorText(const char* fallback) {
    // Takes the oldest queued error and drops the rest, so that leftovers cannot distort a later
    // SSL_get_error on this thread.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    const char* reason = ERR_reason_error_string(code);
    if (reason != nullptr) return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string FingerprintOf(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty result cannot match in CheckCertificate, which compares only when the accepted
    // fingerprint is not empty.
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0) text += ':';
        // High half first: byte 0xAB gives index 10, then 11, so "AB". The 32 bytes of SHA-256
        // become 64 digits and 31 colons.
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

// ms left before deadline for a wait with a limit (at least 0), -1 without.
int32_t MsLeft(bool limited, std::chrono::steady_clock::time_point deadline) {
    if (!limited) return -1;
    // Rounded up, so 0.3 ms left counts as 1; 0 then means that the deadline has really been
    // reached.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left > 0 ? static_cast<int32_t>(left) : 0;
}

}  // namespace

// Produces the same form as FingerprintOf, so the two can be compared as plain strings. "ab cd"
// becomes "AB:CD" as part of a full 64-digit text; a 40-digit one is rejected as a whole.
std::string NormalFingerprint(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == ' ') continue;
        if (HexDigitValue(c) < 0) return {};
        digits += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    }
    if (digits.size() != 64) return {};
    std::string normal;
    for (size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0) normal += ':';
        normal.append(digits, i, 2);
    }
    return normal;
}

// The call must be made here: once this part of the object is gone, the base destructor can no
// longer reach this Close.
TIdIOHandlerTLS::~TIdIOHandlerTLS() {
    Close();
}

// Leaves the socket, host_ and session_ alone. Clearing the pointers makes a repeated call
// harmless, and resetting the read buffer keeps bytes of one connection out of the next.
void TIdIOHandlerTLS::FreeSession() noexcept {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    ssl_ = nullptr;
    ctx_ = nullptr;
    established_ = false;
    writeWantsRead_ = false;
    ended_ = false;
    plain_.clear();
    plainTaken_ = 0;
}

void TIdIOHandlerTLS::Close() {
    // The notice needs a finished handshake and a socket that is still open, so this runs before
    // the base class closes it. A failed handshake or refused certificate leaves established_
    // false and sends no notice.
    if (ssl_ != nullptr && established_ && SocketHandle() >= 0) {
        // The close notice, if the socket takes it now; nobody waits for
        // the server's answer.
        SSL_shutdown(ssl_);
        ERR_clear_error();
    }
    FreeSession();
    TIdIOHandlerSocket::Close();
}

void TIdIOHandlerTLS::Connect(const std::string& host, int32_t port, const std::string& boundIP,
                              int32_t boundPort, int32_t timeout) {
    // Drops an earlier session first, so that the connect below runs with TLSActive() false.
    FreeSession();
    const auto started = std::chrono::steady_clock::now();
    TIdIOHandlerSocket::Connect(host, port, boundIP, boundPort, timeout);
    if (!ImplicitTLS) return;
    const int32_t limit = timeout > 0 ? timeout : (TIdAntiFreeze::InUse() ? ConnectLimit : -1);
    int32_t left = -1;
    if (limit > 0) {
        const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started)
                              .count();
        // Connect and handshake share one limit: with 5000 ms and 1200 used, 3800 remain. The
        // floor of 1 matters because StartTLS takes 0 as already expired and a negative value as
        // no limit.
        left = std::max<int32_t>(1, limit - static_cast<int32_t>(used));
    }
    StartTLS(host, left);
}

void TIdIOHandlerTLS::FailTLS(const std::string& host, const std::string& reason) {
    // Close keeps host_, so callers may pass it by reference and it is still valid in the throw.
    Close();
    throw EIdTLSError(host, reason);
}

void TIdIOHandlerTLS::StartTLS(const std::string& typedHost, int32_t timeout) {
    const std::string host = HostWithoutBrackets(typedHost);
    if (!IsSocketOpen()) throw EIdClosedSocket();
    // Makes a second StartTLS on the same socket begin with a new session instead of leaking the
    // old one.
    FreeSession();
    ERR_clear_error();
    host_ = host;

    ctx_ = SSL_CTX_new(TLS_client_method());
    if (ctx_ == nullptr) FailTLS(host, QueuedErrorText("SSL_CTX_new"));
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // The check runs in every case; its outcome is read after the handshake
    // (CheckCertificate), so that a refused certificate can still be
    // described by its fingerprint. Nothing is sent before that check.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(ctx_);
    if (!Options.CAFile.empty() &&
        SSL_CTX_load_verify_locations(ctx_, Options.CAFile.c_str(), nullptr) != 1)
        FailTLS(host, "CA-Datei " + Options.CAFile +
                          " kann nicht gelesen werden: " + QueuedErrorText("unbekannter Fehler"));
    // POP3 ends its own data with "."; a stream cut short shows as a closed
    // connection, as it does without TLS.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Send may therefore accept only part of its data, and a repeated send may pass the same bytes
    // from a different address.
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

    ssl_ = SSL_new(ctx_);
    if (ssl_ == nullptr) FailTLS(host, QueuedErrorText("SSL_new"));
    BIO* bio = BIO_new(SocketBioMethod());
    if (bio == nullptr) FailTLS(host, QueuedErrorText("BIO_new"));
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(SocketHandle())));
    // Passing the BIO for both directions hands over its one reference; SSL_free releases it with
    // the session.
    SSL_set_bio(ssl_, bio, bio);
    // Server name indication carries DNS names only, so an address is set just for the certificate
    // check, while a name is used for both.
    if (IsIPAddressLiteral(host)) {
        // The zone id says which interface leads there; it is no part of
        // the address a certificate names.
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), AddressWithoutZone(host).c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set1_host(ssl_, host.c_str());
    }
    ::fcntl(SocketHandle(), F_SETFL, ::fcntl(SocketHandle(), F_GETFL) | O_NONBLOCK);

    const bool limited = timeout >= 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
    for (;;) {
        ERR_clear_error();
        // Each call resumes the handshake where the last one stopped for want of the socket.
        const int rc = SSL_connect(ssl_);
        if (rc == 1) break;
        const int error = SSL_get_error(ssl_, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            const int32_t left = MsLeft(limited, deadline);
            // Without a limit left is -1, which passes the first test and lets WaitFor wait for as
            // long as it takes.
            if (left == 0 || !WaitFor(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, left)) {
                Close();
                throw EIdConnectTimeout();
            }
            continue;
        }
        if (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN) {
            const int osError = errno;
            std::string reason = QueuedErrorText("");
            if (reason.empty())
                reason = osError != 0 ? SocketErrorText(SocketErrorFromErrno(osError))
                                      : "Verbindung während des Handshakes geschlossen";
            if (reason.empty()) reason = std::strerror(osError);
            FailTLS(host, reason);
        }
        FailTLS(host, QueuedErrorText("Handshake fehlgeschlagen"));
    }
    // Must come before established_ is set: until then TLSActive() is false, and a refused
    // certificate ends in an exception.
    CheckCertificate(host);
    established_ = true;
    ReportStatus(hsStatusText, "TLS-Verbindung: " + session_.Protocol + ", " + session_.Cipher +
                                   (session_.AcceptedByFingerprint
                                        ? ", Zertifikat von " + host +
                                              " nach Fingerabdruck angenommen (SHA-256 " +
                                              session_.Fingerprint + ")."
                                        : ", Zertifikat geprüft für " + host + "."));
}

void TIdIOHandlerTLS::CheckCertificate(const std::string& host) {
    // A borrowed pointer, owned by the session: it must not be freed here, nor used after Close.
    X509* certificate = SSL_get0_peer_certificate(ssl_);
    if (certificate == nullptr) FailTLS(host, "Der Server hat kein Zertifikat gesendet");
    // Also clears AcceptedByFingerprint from an earlier handshake.
    session_ = {};
    session_.Protocol = SSL_get_version(ssl_);
    session_.Cipher = SSL_get_cipher_name(ssl_);
    session_.Host = host;
    session_.Fingerprint = FingerprintOf(certificate);
    const long verdict = SSL_get_verify_result(ssl_);
    // The verdict covers the chain, the validity dates and the host or address that StartTLS set
    // on the session.
    if (verdict == X509_V_OK) return;
    const std::string accepted = NormalFingerprint(Options.AcceptedFingerprint);
    // A match overrides whatever the verdict was, including an expired certificate or one for
    // another host.
    if (!accepted.empty() && accepted == session_.Fingerprint) {
        session_.AcceptedByFingerprint = true;
        return;
    }
    const std::string reason = X509_verify_cert_error_string(verdict);
    const std::string fingerprint = session_.Fingerprint;
    Close();
    throw EIdTLSCertificateError(host, reason, fingerprint);
}

TIdIOHandlerTLS::ReadOutcome TIdIOHandlerTLS::ReadRecord() {
    // Reuses the buffer once all its bytes are taken, so it does not grow with the length of the
    // stream.
    if (plain_.size() == plainTaken_) {
        plain_.clear();
        plainTaken_ = 0;
    }
    const size_t before = plain_.size();
    plain_.resize(before + kPlainChunk);
    ERR_clear_error();
    const int rc = SSL_read(ssl_, plain_.data() + before, kPlainChunk);
    // Shrinks back to what was really decrypted: 5 bytes read leave before + 5, and a failed read
    // leaves before.
    plain_.resize(before + static_cast<size_t>(std::max(rc, 0)));
    if (rc > 0) return ReadOutcome::Data;
    const int error = SSL_get_error(ssl_, rc);
    switch (error) {
        case SSL_ERROR_WANT_READ:
            return ReadOutcome::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return ReadOutcome::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            ended_ = true;
            return ReadOutcome::Ended;
        case SSL_ERROR_SYSCALL:
            // The socket failed or ended under TLS: the closed connection.
            ERR_clear_error();
            // Stays set until FreeSession, so later waits return at once and Receive keeps giving
            // 0.
            ended_ = true;
            return ReadOutcome::Ended;
        default: {
            const std::string reason = QueuedErrorText("Lesefehler");
            FailTLS(host_, reason);
        }
    }
}

bool TIdIOHandlerTLS::WaitReadable(int32_t timeout) {
    if (!TLSActive()) return TIdIOHandlerSocket::WaitReadable(timeout);
    if (SocketHandle() < 0) throw EIdConnClosedGracefully();
    // Needed here because buffered data returns below without passing through WaitFor.
    CheckAbandon();
    const bool limited = timeout >= 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
    for (;;) {
        // Looks at the buffer before the socket: bytes already decrypted no longer show in poll,
        // and waiting for them could last until the timeout.
        if (plain_.size() > plainTaken_ || ended_) return true;
        const ReadOutcome outcome = ReadRecord();
        if (outcome == ReadOutcome::Data || outcome == ReadOutcome::Ended) return true;
        const int32_t left = MsLeft(limited, deadline);
        // With timeout 0 one read has been tried by now, so the call works as a check that does
        // not wait.
        if (left == 0) return false;
        if (!WaitFor(outcome == ReadOutcome::WantRead ? POLLIN : POLLOUT, left)) return false;
    }
}

bool TIdIOHandlerTLS::WaitWritable(int32_t timeout) {
    // TLS may need the server's next record before it can send again.
    if (TLSActive() && writeWantsRead_) return WaitFor(POLLIN, timeout);
    return TIdIOHandlerSocket::WaitWritable(timeout);
}

int32_t TIdIOHandlerTLS::Receive(void* buffer, int32_t size) {
    if (!TLSActive()) return TIdIOHandlerSocket::Receive(buffer, size);
    if (SocketHandle() < 0) throw EIdClosedSocket();
    while (plain_.size() == plainTaken_ && !ended_) WaitReadable(-1);
    // With 100 bytes buffered and size 30, 30 are copied and 70 stay for the next call. At the end
    // of the stream nothing is left and n is 0.
    const size_t n = std::min(plain_.size() - plainTaken_, static_cast<size_t>(std::max(size, 0)));
    std::memcpy(buffer, plain_.data() + plainTaken_, n);
    plainTaken_ += n;
    return static_cast<int32_t>(n);
}

int32_t TIdIOHandlerTLS::Send(const void* buffer, int32_t size) {
    if (!TLSActive()) return TIdIOHandlerSocket::Send(buffer, size);
    if (SocketHandle() < 0) throw EIdClosedSocket();
    if (size <= 0) return 0;
    ERR_clear_error();
    // Cleared so that an end without a system error is reported as EPIPE below and not as some
    // older error.
    errno = 0;
    const int rc = SSL_write(ssl_, buffer, size);
    // Holds for the latest attempt only; a stale true would make WaitWritable wait for input that
    // may not come.
    writeWantsRead_ = false;
    if (rc > 0) return rc;
    switch (SSL_get_error(ssl_, rc)) {
        case SSL_ERROR_WANT_WRITE:
            // Nothing was accepted: the caller is to wait with WaitWritable and offer the same
            // data again.
            return 0;
        case SSL_ERROR_WANT_READ:
            writeWantsRead_ = true;
            return 0;
        case SSL_ERROR_SYSCALL:
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            // A failed socket is reported through the return value and lastError_ with the session
            // left in place, whereas a TLS error below closes and raises.
            lastError_ = SocketErrorFromErrno(errno != 0 ? errno : EPIPE);
            return kSocketFailed;
        default: {
            const std::string reason = QueuedErrorText("Schreibfehler");
            FailTLS(host_, reason);
        }
    }
}

}  // namespace glp
