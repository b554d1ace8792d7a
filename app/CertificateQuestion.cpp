#include "app/CertificateQuestion.h"

#include <QMessageBox>

#include "app/DisplayText.h"

namespace glp {

QString CertificateQuestionText(const EIdTLSCertificateError& refusal) {
    return QStringLiteral(
               "The certificate of %1 cannot be verified:\n%2\n\n"
               "SHA-256 fingerprint:\n%3\n\n"
               "Connect to %1 this once with this certificate? Compare the "
               "fingerprint with the one the server's owner gives you first. "
               "Nothing is remembered: the next connection asks again.")
        .arg(DisplayText(refusal.Host), DisplayText(refusal.Reason),
             DisplayText(refusal.Fingerprint));
}

bool AskCertificateOnce(QWidget* parent, const EIdTLSCertificateError& refusal) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kCertificateQuestionTitle),
                    CertificateQuestionText(refusal), QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace glp
