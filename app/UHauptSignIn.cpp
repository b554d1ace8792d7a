// The main window's sign-in choice: the "Authentication:" combo box of the
// Server group. What each choice sends is decided below the window
// (pop3/SignIn); the box only names the choice.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <array>

#include "app/UHaupt.h"

namespace glp {
namespace {

struct TSignInItem {
    const char* caption;
    TIdPOP3SignIn signIn;
    TAccountAuthentication remembered;  // as the accounts file keeps it
};

// The choices in the order the box lists them; the first is the default.
constexpr std::array<TSignInItem, 7> kSignInItems = {{
    {"Automatic", TIdPOP3SignIn::Automatic, TAccountAuthentication::Automatic},
    {"Password (USER/PASS)", TIdPOP3SignIn::Password, TAccountAuthentication::Password},
    {"APOP", TIdPOP3SignIn::APOP, TAccountAuthentication::APOP},
    {"SCRAM", TIdPOP3SignIn::SCRAM, TAccountAuthentication::SCRAM},
    {"CRAM-MD5", TIdPOP3SignIn::CramMD5, TAccountAuthentication::CramMD5},
    {"PLAIN", TIdPOP3SignIn::Plain, TAccountAuthentication::Plain},
    {"OAuth2", TIdPOP3SignIn::OAuth2, TAccountAuthentication::OAuth2},
}};

}  // namespace

QComboBox* THaupt::BuildSignInChoice() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("CbAuthentication"));
    for (const TSignInItem& item : kSignInItems) box->addItem(QString::fromLatin1(item.caption));
    box->setCurrentIndex(0);
    // OAuth2 signs in with a token, not a password: its fields rest.
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
        const bool password = SelectedSignIn() != TIdPOP3SignIn::OAuth2;
        EdPw->setEnabled(password);
        LblPw->setEnabled(password);
    });
    return box;
}

TIdPOP3SignIn THaupt::SelectedSignIn() const {
    const int index = CbAuthentication->currentIndex();
    if (index < 0 || index >= static_cast<int>(kSignInItems.size())) return kSignInItems[0].signIn;
    return kSignInItems[static_cast<size_t>(index)].signIn;
}

TAccountAuthentication THaupt::RememberedSignIn() const {
    const int index = CbAuthentication->currentIndex();
    if (index < 0 || index >= static_cast<int>(kSignInItems.size()))
        return kSignInItems[0].remembered;
    return kSignInItems[static_cast<size_t>(index)].remembered;
}

void THaupt::SelectRememberedSignIn(TAccountAuthentication remembered) {
    for (size_t i = 0; i < kSignInItems.size(); ++i)
        if (kSignInItems[i].remembered == remembered)
            CbAuthentication->setCurrentIndex(static_cast<int>(i));
}

TIdPOP3SignIn SessionSignIn(TAccountAuthentication remembered) {
    for (const TSignInItem& item : kSignInItems)
        if (item.remembered == remembered) return item.signIn;
    return kSignInItems[0].signIn;
}

}  // namespace glp
