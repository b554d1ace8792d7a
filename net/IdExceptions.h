// The exception classes of the connection layer and their messages.
#pragma once

#include <cstdint>
#include <string>

#include "base/IdException.h"

namespace glp {

// Base of the connection's own buffer and state errors.
class EIdTCPConnectionError : public EIdException {
public:
    using EIdException::EIdException;
};

// A read needs data after the connection was closed.
class EIdConnClosedGracefully : public EIdSilentException {
public:
    EIdConnClosedGracefully()
        : EIdSilentException("Die Verbindung wurde erfolgreich geschlossen.") {}
};

// Read or send without an open connection.
class EIdNotConnected : public EIdTCPConnectionError {
public:
    EIdNotConnected() : EIdTCPConnectionError("Nicht verbunden") {}
};

// No data within ReadTimeout.
class EIdReadTimeout : public EIdException {
public:
    EIdReadTimeout() : EIdException("Zeitüberschreitung beim Lesen") {}
};

// Nothing could be sent within ReadTimeout: the server does not read.
class EIdWriteTimeout : public EIdException {
public:
    EIdWriteTimeout() : EIdException("Zeitüberschreitung beim Schreiben") {}
};

// The whole command took longer than its deadline (SetCommandDeadline).
class EIdCommandTimeout : public EIdException {
public:
    explicit EIdCommandTimeout(int32_t seconds)
        : EIdException("Zeitlimit des Befehls überschritten (" + std::to_string(seconds) + " s)."),
          Seconds(seconds) {}
    int32_t Seconds;
};

// A line over the limit with maException.
class EIdReadLnMaxLineLengthExceeded : public EIdException {
public:
    EIdReadLnMaxLineLengthExceeded() : EIdException("Max. Zeilenlänge überschritten.") {}
};

// Taking or discarding more bytes than a buffer holds.
class EIdNotEnoughDataInBuffer : public EIdTCPConnectionError {
public:
    EIdNotEnoughDataInBuffer() : EIdTCPConnectionError("Nicht genügend Daten im Puffer.") {}
};

// A line destination that cannot take lines.
class EIdObjectTypeNotSupported : public EIdTCPConnectionError {
public:
    EIdObjectTypeNotSupported() : EIdTCPConnectionError("Objekttyp nicht unterstützt.") {}
};

// A reply code the command does not allow. The message is the reply's text
// lines, each followed by CR LF (server text: display only).
class EIdProtocolReplyError : public EIdException {
public:
    EIdProtocolReplyError(int32_t replyCode, std::string message)
        : EIdException(std::move(message)), ReplyCode(replyCode) {}
    int32_t ReplyCode;
};

// StartConnection while the connection is open.
class EIdAlreadyConnected : public EIdException {
public:
    EIdAlreadyConnected() : EIdException("Verbindung besteht bereits.") {}
};

// A socket error: "Socket-Fehler # <n>\r\n<text>", the text empty for
// numbers without one.
class EIdSocketError : public EIdException {
public:
    explicit EIdSocketError(int errorCode);
    int ErrorCode;
};

// The connect did not complete within its limit.
class EIdConnectTimeout : public EIdException {
public:
    EIdConnectTimeout() : EIdException("Zeitüberschreitung der Verbindung.") {}
};

// The connect failed; the message is the socket error message of the cause.
class EIdConnectException : public EIdException {
public:
    using EIdException::EIdException;
};

// Receive or send on a socket that is already closed.
class EIdClosedSocket : public EIdException {
public:
    EIdClosedSocket() : EIdException("Verbindung aufgehoben.") {}
};

// The socket could not be created.
class EIdInvalidSocket : public EIdException {
public:
    EIdInvalidSocket() : EIdException("Socket kann nicht zugewiesen werden.") {}
};

// Binding to the requested local address failed because it is in use.
class EIdCouldNotBindSocket : public EIdException {
public:
    EIdCouldNotBindSocket()
        : EIdException(
              "Socket konnte nicht gebunden werden. Adresse und Port werden bereits benutzt.") {}
};

// A wait (read or connect) was abandoned on request (RequestAbandon); the
// socket has been dropped.
class EIdOperationAbandoned : public EIdException {
public:
    EIdOperationAbandoned() : EIdException("Vorgang abgebrochen.") {}
};

// A TLS session could not be set up or broke down: the reason (OpenSSL's
// error text, server-influenced: display only) and the host it was for.
class EIdTLSError : public EIdException {
public:
    EIdTLSError(const std::string& host, const std::string& reason)
        : EIdException("TLS-Fehler mit " + host + ": " + reason), Host(host), Reason(reason) {}
    std::string Host;
    std::string Reason;

protected:
    EIdTLSError(std::string message, const std::string& host, const std::string& reason)
        : EIdException(std::move(message)), Host(host), Reason(reason) {}
};

// The server's certificate could not be verified (unknown issuer, expired,
// issued for another name, ...) and was not accepted by its fingerprint.
// Nothing was sent over the session.
class EIdTLSCertificateError : public EIdTLSError {
public:
    EIdTLSCertificateError(std::string host, std::string reason, std::string fingerprint)
        : EIdTLSError("Das Zertifikat von " + host + " kann nicht geprüft werden: " + reason +
                          "\nSHA-256-Fingerabdruck: " + fingerprint,
                      host, reason),
          Fingerprint(std::move(fingerprint)) {}
    // SHA-256 of the certificate as "AB:CD:...".
    std::string Fingerprint;
};

}  // namespace glp
