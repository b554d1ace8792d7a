// The question Connect puts when the server's certificate cannot be verified
// (self-signed, expired, issued for another name, unknown issuer): connect
// this once with exactly that certificate, or not. Nothing is remembered.
#pragma once

#include <QString>

#include <functional>

#include "net/IdExceptions.h"

class QWidget;

namespace glp {

// Caption of the question box.
inline constexpr const char* kCertificateQuestionTitle = "Certificate not verified";

// Answers the question for one refused certificate: true connects this once.
using TCertificateAsker = std::function<bool(const EIdTLSCertificateError& refusal)>;

// The question's text: the host, the reason the check failed, the
// certificate's SHA-256 fingerprint and what "Yes" does. Host and reason are
// shown as plain text (the reason may come from the server's certificate).
QString CertificateQuestionText(const EIdTLSCertificateError& refusal);

// Asks with a modal warning box over parent, buttons Yes and No, No the
// default and the answer to Escape. True for Yes.
bool AskCertificateOnce(QWidget* parent, const EIdTLSCertificateError& refusal);

}  // namespace glp
