// The question Connect puts when the server's certificate cannot be verified
// (self-signed, expired, issued for another name, unknown issuer): connect
// this once with exactly that certificate, trust it for good for this host
// and port, or not. When a certificate trusted for good has changed, the
// question opens with a warning.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "net/IdExceptions.h"

class QWidget;

namespace glp {

// Caption of the question box.
inline constexpr const char* kCertificateQuestionTitle = "Certificate not verified";

enum class TCertificateAnswer {
    Decline,  // the connection stays closed
    Once,     // connect this once with that certificate
    Always,   // trust it for good for this host and port, then connect
};

struct TCertificateQuestion {
    EIdTLSCertificateError Refusal;
    int32_t Port = 0;
    // The warning that a certificate trusted for good has changed; "" when
    // none was trusted for this host and port.
    std::string ChangeWarning;
};

// Answers the question for one refused certificate.
using TCertificateAsker = std::function<TCertificateAnswer(const TCertificateQuestion& question)>;

// The caption of the third choice: "Always trust for HOST:PORT".
QString AlwaysTrustCaption(const TCertificateQuestion& question);

// The question's text: the change warning first when there is one, then
// the host, the reason the check failed, the certificate's SHA-256
// fingerprint and what the choices do. Host and reason are shown as plain
// text (the reason may come from the server's certificate).
QString CertificateQuestionText(const TCertificateQuestion& question);

// Asks with a modal warning box over parent: Yes (once), "Always trust for
// HOST:PORT" and No; No is the default and the answer to Escape.
TCertificateAnswer AskCertificate(QWidget* parent, const TCertificateQuestion& question);

}  // namespace glp
