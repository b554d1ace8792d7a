// The main window's session protection: the "Security:" choice of the Server
// group with its port switch, and Connect's question about a certificate the
// program cannot verify.
#include <QComboBox>
#include <QLineEdit>

#include <array>
#include <optional>

#include "app/ErrorGuard.h"
#include "app/UHaupt.h"

namespace glp {
namespace {

struct TSecurityItem {
    const char* caption;
    TSecurityChoice security;
};

// The choices in the order the box lists them; the first is the default.
constexpr std::array<TSecurityItem, 4> kSecurityItems = {{
    {"Automatic", TSecurityChoice::Automatic},
    {"SSL/TLS", TSecurityChoice::ImplicitTLS},
    {"STARTTLS", TSecurityChoice::STARTTLS},
    {"None (unencrypted)", TSecurityChoice::None},
}};

}  // namespace

QComboBox* THaupt::BuildSecurityChoice() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("CbSecurity"));
    for (const TSecurityItem& item : kSecurityItems)
        box->addItem(QString::fromLatin1(item.caption));
    box->setCurrentIndex(0);
    connect(box, &QComboBox::currentIndexChanged, this,
            [this](int index) { Guarded([this, index] { CbSecurityChange(index); }); });
    return box;
}

TSecurityChoice THaupt::SelectedSecurity() const {
    const int index = CbSecurity->currentIndex();
    if (index < 0 || index >= static_cast<int>(kSecurityItems.size())) {
        return kSecurityItems[0].security;
    }
    return kSecurityItems[static_cast<size_t>(index)].security;
}

void THaupt::SelectSecurity(TSecurityChoice security) {
    for (size_t i = 0; i < kSecurityItems.size(); ++i) {
        if (kSecurityItems[i].security == security)
            CbSecurity->setCurrentIndex(static_cast<int>(i));
    }
}

void THaupt::CbSecurityChange(int index) {
    if (index < 0 || index >= static_cast<int>(kSecurityItems.size())) return;
    const bool implicitTls =
        kSecurityItems[static_cast<size_t>(index)].security == TSecurityChoice::ImplicitTLS;
    const QString port = EdPort->text().trimmed();
    // Only the well-known ports switch; a port the user chose stays.
    if (implicitTls && port == QString::number(kPOP3DefaultPort)) {
        EdPort->setText(QString::number(kPOP3SDefaultPort));
    } else if (!implicitTls && port == QString::number(kPOP3SDefaultPort)) {
        EdPort->setText(QString::number(kPOP3DefaultPort));
    }
}

bool THaupt::StartConnectionAskingForCertificate() {
    std::optional<EIdTLSCertificateError> refusal;
    try {
        IdPOP->StartConnection(-1);
        return true;
    } catch (const EIdTLSCertificateError& e) {
        refusal = e;
    }
    // The connection is closed again; the question waits for the user with
    // nothing held open on the server.
    LogLine("[EXCEPTION] " + refusal->Message());
    const TCertificateQuestion question{
        *refusal, IdPOP->Port, CertificateChangeWarning(IdPOP->Host, IdPOP->Port, *refusal)};
    if (!question.ChangeWarning.empty()) LogLine(question.ChangeWarning);
    const TCertificateAnswer answer =
        AskAcceptCertificate ? AskAcceptCertificate(question) : TCertificateAnswer::Decline;
    if (answer == TCertificateAnswer::Decline) {
        LogLine("Certificate not accepted: the connection stays closed.");
        return false;
    }
    bool trusted = false;
    if (answer == TCertificateAnswer::Always) {
        try {
            TrustedCertificates.Trust(IdPOP->Host, IdPOP->Port, refusal->Fingerprint, TodayText());
            TrustedCertificates.Save();
            trusted = true;
        } catch (const Exception& e) {
            // Not kept: this connection still goes ahead, as the user chose.
            LogLine("[EXCEPTION] " + e.Message());
        }
    }
    if (trusted) {
        LogLine("Certificate trusted for " + IdPOP->Host + ":" + IntToStr(IdPOP->Port) + ".");
    } else {
        LogLine("Certificate accepted for this connection only.");
    }
    // Exactly this certificate, for this one connect.
    struct ForgetFingerprint {
        TIdTLSOptions& options;
        ~ForgetFingerprint() { options.AcceptedFingerprint.clear(); }
    } forget{IdPOP->TLSOptions};
    IdPOP->TLSOptions.AcceptedFingerprint = refusal->Fingerprint;
    IdPOP->StartConnection(-1);
    return true;
}

std::string THaupt::CertificateChangeWarning(const std::string& host, int32_t port,
                                             const EIdTLSCertificateError& refusal) const {
    if (TrustedCertificates.Judge(host, port, refusal.Fingerprint) != TTrustVerdict::Changed)
        return {};
    return ChangedCertificateWarning(host, TrustedCertificates.Find(host, port)->Date);
}

}  // namespace glp
