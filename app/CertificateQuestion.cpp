/*
 * Builds the question about a refused certificate and turns the clicked button into an answer. The
 * third button's caption and its mention in the text come from one function, so both read the
 * same. Nothing is stored here: the caller acts on the answer.
 */
#include "app/CertificateQuestion.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/DisplayText.h"

namespace glp {

QString AlwaysTrustCaption(const TCertificateQuestion& question) {
    return QStringLiteral("Always trust for %1:%2")
        .arg(DisplayText(question.Refusal.Host))
        .arg(question.Port);
}

QString CertificateQuestionText(const TCertificateQuestion& question) {
    const EIdTLSCertificateError& refusal = question.Refusal;
    QString text;
    if (!question.ChangeWarning.empty()) text = DisplayText(question.ChangeWarning) + "\n\n";
    // The four values go into one arg() call, which fills them in a single pass, so a "%2" inside
    // the reason stays literal. The call binds to the literal before the +, leaving the change
    // warning untouched.
    return text + QStringLiteral(
                      "The certificate of %1 cannot be verified:\n%2\n\n"
                      "SHA-256 fingerprint:\n%3\n\n"
                      "Connect to %1 this once with this certificate? Compare the "
                      "fingerprint with the one the server's owner gives you first. "
                      "\"%4\" remembers it, so that Connect and the timed check accept "
                      "it from then on.")
                      .arg(DisplayText(refusal.Host), DisplayText(refusal.Reason),
                           DisplayText(refusal.Fingerprint), AlwaysTrustCaption(question));
}

TCertificateAnswer AskCertificate(QWidget* parent, const TCertificateQuestion& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kCertificateQuestionTitle),
                    CertificateQuestionText(question), QMessageBox::Yes | QMessageBox::No, parent);
    // Without this the box guesses the format and could render markup found in the certificate's
    // reason.
    box.setTextFormat(Qt::PlainText);
    QPushButton* always = box.addButton(AlwaysTrustCaption(question), QMessageBox::AcceptRole);
    always->setObjectName(QStringLiteral("BtnAlwaysTrust"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    if (box.clickedButton() == always) return TCertificateAnswer::Always;
    if (box.clickedButton() == box.button(QMessageBox::Yes)) return TCertificateAnswer::Once;
    // No, Escape and anything else that is not one of the two accepting buttons end here.
    return TCertificateAnswer::Decline;
}

}  // namespace glp
