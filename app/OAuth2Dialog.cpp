/*
 * Two dialogs serve the OAuth2 sign-in of an account. The first is modal: it copies the settings
 * into edit fields, runs, and writes them back only after OK, so a cancelled edit leaves the
 * caller's settings as they were. The second stays open beside the program while the browser is in
 * use and reports to its owner through two callbacks. Text passes through DisplayText on its way
 * into the settings fields and through UserText on its way back.
 */
#include "app/OAuth2Dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DisplayText.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

// The provider names of the accounts file, in the order the box lists them.
constexpr const char* kProviders[] = {"google", "microsoft", "other"};
// Same order and length as kProviders, because the box's index picks from both arrays. Index 2 is
// tested by number below as the entry with its own addresses, so a new provider also changes those
// tests.
constexpr const char* kProviderCaptions[] = {"Google", "Microsoft", "Other"};

// The edit is made without a parent; addRow hands it to the dialog that carries the form, which
// then deletes it.
QLineEdit* AddEdit(QFormLayout& form, const char* caption, const std::string& value) {
    auto* edit = new QLineEdit(DisplayText(value));
    edit->setAccessibleName(QString::fromLatin1(caption));
    form.addRow(QString::fromLatin1(caption), edit);  // the row's label is the buddy
    return edit;
}

}  // namespace

bool EditOAuth2Settings(QWidget* parent, TOAuthSettings& settings) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromLatin1(kOAuth2DialogTitle));
    dialog.setObjectName(QStringLiteral("OAuth2Dialog"));
    auto* form = new QFormLayout(&dialog);
    auto* explanation = new QLabel(QStringLiteral(
        "Signing in with OAuth2 needs the client ID of an application registered with your "
        "mail provider: register one as a desktop app in the provider's developer console "
        "(Google Cloud Console, Microsoft Entra admin center), or ask whoever runs your mail "
        "server."));
    explanation->setObjectName(QStringLiteral("LblOAuth2Explanation"));
    explanation->setWordWrap(true);
    form->addRow(explanation);
    auto* provider = new QComboBox;
    provider->setObjectName(QStringLiteral("CbOAuth2Provider"));
    provider->setAccessibleName(QStringLiteral("Provider:"));
    for (const char* caption : kProviderCaptions) provider->addItem(QString::fromLatin1(caption));
    // Set first as the fallback: a stored provider name that matches none of the three leaves
    // "Other" selected.
    provider->setCurrentIndex(2);
    for (int i = 0; i < 3; ++i)
        if (SameText(settings.Provider, kProviders[i])) provider->setCurrentIndex(i);
    form->addRow(QStringLiteral("Provider:"), provider);
    QLineEdit* clientId = AddEdit(*form, "Client ID:", settings.ClientId);
    QLineEdit* clientSecret =
        AddEdit(*form, "Client secret (public, if given):", settings.ClientSecret);
    QLineEdit* authorizeUrl = AddEdit(*form, "Authorization URL:", settings.AuthorizationUrl);
    QLineEdit* tokenUrl = AddEdit(*form, "Token URL:", settings.TokenUrl);
    QLineEdit* scope = AddEdit(*form, "Scope:", settings.Scope);
    clientId->setObjectName(QStringLiteral("EdOAuth2ClientId"));
    // A named provider brings its addresses and scope.
    const auto showOwn = [=](int index) {
        // The fields are only disabled, not emptied, so going to a named provider and back to
        // "Other" before OK keeps what was typed.
        const bool other = index == 2;
        for (QLineEdit* edit : {authorizeUrl, tokenUrl, scope}) edit->setEnabled(other);
    };
    QObject::connect(provider, &QComboBox::currentIndexChanged, &dialog, showOwn);
    // The connection above reports later changes only, and the starting index was set before it
    // was made, so the first state is applied by hand.
    showOwn(provider->currentIndex());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Cancel, Escape and closing the window all leave here, before any setting is written.
    if (dialog.exec() != QDialog::Accepted) return false;
    const bool other = provider->currentIndex() == 2;
    settings.Provider = kProviders[provider->currentIndex()];
    settings.ClientId = UserText(clientId->text().trimmed());
    settings.ClientSecret = UserText(clientSecret->text().trimmed());
    // A named provider stores these three empty even if the disabled fields still show text.
    // Changing an account from "other" to "google" and pressing OK therefore drops its own
    // addresses and scope.
    settings.AuthorizationUrl = other ? UserText(authorizeUrl->text().trimmed()) : std::string();
    settings.TokenUrl = other ? UserText(tokenUrl->text().trimmed()) : std::string();
    settings.Scope = other ? UserText(scope->text().trimmed()) : std::string();
    return true;
}

// Builds the window without showing it; the layout makes this dialog the parent of the widgets, so
// they go when it goes.
TOAuth2Waiting::TOAuth2Waiting(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OAuth2Waiting"));
    setWindowTitle(QString::fromLatin1(kOAuth2DialogTitle));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral(
        "Waiting for you to sign in in your browser. If no browser page opened, copy this "
        "address into one:"));
    text->setWordWrap(true);
    Address = new QLineEdit;
    Address->setObjectName(QStringLiteral("EdOAuth2Address"));
    Address->setAccessibleName(QStringLiteral("Sign-in address"));
    Address->setReadOnly(true);
    text->setBuddy(Address);
    BtnAgain = new QPushButton(QStringLiteral("Open browser again"));
    BtnAgain->setObjectName(QStringLiteral("BtnOAuth2Again"));
    BtnAgain->setAccessibleName(BtnAgain->text());
    BtnCancel = new QPushButton(QStringLiteral("Cancel"));
    BtnCancel->setObjectName(QStringLiteral("BtnOAuth2Cancel"));
    BtnCancel->setAccessibleName(BtnCancel->text());
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnAgain);
    buttons->addWidget(BtnCancel);
    layout->addWidget(text);
    layout->addWidget(Address);
    layout->addLayout(buttons);
    // The callback is looked up at the click, so the owner may set it after construction; while it
    // is empty the button does nothing. The window stays open.
    connect(BtnAgain, &QPushButton::clicked, this, [this] {
        if (OnAgain) OnAgain();
    });
    // The button takes the same way as Escape and the title bar, through reject, so the one
    // handler below covers all three. Closing the dialog with hide() from code does not emit
    // rejected and so does not call OnCancel.
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] {
        if (OnCancel) OnCancel();
    });
    resize(480, sizeHint().height());
}

// Selects the whole address so that it can be copied at once. A further call replaces the address
// and brings a window that is already open to the front.
void TOAuth2Waiting::ShowWaiting(const QString& url) {
    Address->setText(url);
    Address->setCursorPosition(0);
    Address->selectAll();
    show();
    raise();
}

}  // namespace glp
