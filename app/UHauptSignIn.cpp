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
    TSignInChoice signIn;
};

// The choices in the order the box lists them; the first is the default.
constexpr std::array<TSignInItem, 7> kSignInItems = {{
    {"Automatic", TSignInChoice::Automatic},
    {"Password (USER/PASS)", TSignInChoice::Password},
    {"APOP", TSignInChoice::APOP},
    {"SCRAM", TSignInChoice::SCRAM},
    {"CRAM-MD5", TSignInChoice::CramMD5},
    {"PLAIN", TSignInChoice::Plain},
    {"OAuth2", TSignInChoice::OAuth2},
}};

}  // namespace

QComboBox* THaupt::BuildSignInChoice() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("CbAuthentication"));
    for (const TSignInItem& item : kSignInItems) box->addItem(QString::fromLatin1(item.caption));
    box->setCurrentIndex(0);
    // OAuth2 signs in with a token, not a password: its fields rest.
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
        const bool password = SelectedSignIn() != TSignInChoice::OAuth2;
        EdPw->setEnabled(password);
        LblPw->setEnabled(password);
    });
    return box;
}

TSignInChoice THaupt::SelectedSignIn() const {
    const int index = CbAuthentication->currentIndex();
    if (index < 0 || index >= static_cast<int>(kSignInItems.size())) return kSignInItems[0].signIn;
    return kSignInItems[static_cast<size_t>(index)].signIn;
}

void THaupt::SelectSignIn(TSignInChoice signIn) {
    for (size_t i = 0; i < kSignInItems.size(); ++i)
        if (kSignInItems[i].signIn == signIn)
            CbAuthentication->setCurrentIndex(static_cast<int>(i));
}

}  // namespace glp
