// The main window's sign-in choice: the "Authentication:" combo box of the
// Server group. What each choice sends is decided below the window
// (pop3/SignIn); the box only names the choice.
#include <QComboBox>

#include <array>

#include "app/UHaupt.h"

namespace glp {
namespace {

struct TSignInItem {
    const char* caption;
    TIdPOP3SignIn signIn;
};

// The choices in the order the box lists them; the first is the default.
constexpr std::array<TSignInItem, 6> kSignInItems = {{
    {"Automatic", TIdPOP3SignIn::Automatic},
    {"Password (USER/PASS)", TIdPOP3SignIn::Password},
    {"APOP", TIdPOP3SignIn::APOP},
    {"SCRAM", TIdPOP3SignIn::SCRAM},
    {"CRAM-MD5", TIdPOP3SignIn::CramMD5},
    {"PLAIN", TIdPOP3SignIn::Plain},
}};

}  // namespace

QComboBox* THaupt::BuildSignInChoice() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("CbAuthentication"));
    for (const TSignInItem& item : kSignInItems) box->addItem(QString::fromLatin1(item.caption));
    box->setCurrentIndex(0);
    return box;
}

TIdPOP3SignIn THaupt::SelectedSignIn() const {
    const int index = CbAuthentication->currentIndex();
    if (index < 0 || index >= static_cast<int>(kSignInItems.size())) return kSignInItems[0].signIn;
    return kSignInItems[static_cast<size_t>(index)].signIn;
}

}  // namespace glp
