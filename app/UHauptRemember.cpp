// What the main window remembers between runs: the last used account in the
// accounts file, the password in the desktop's keyring ("Remember
// password"), the certificates trusted for good, and the window's geometry
// and last account in the state file. Nothing here holds a password in a
// file, a log line or an error text.
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>

#include <map>
#include <utility>

#include "account/StateFile.h"
#include "app/DisplayText.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

// Keys of the state file.
constexpr const char* kGeometryKey = "geometry";
constexpr const char* kLastAccountKey = "last-account";
constexpr const char* kViewerPageKey = "viewer-page";
constexpr const char* kPreferPlainKey = "prefer-plain";
// "yes" once the notice about closing to the tray was given: it comes once.
constexpr const char* kTrayNoticeKey = "tray-notice-given";

// Why the keyring cannot keep a password now, in words; "" when it can.
QString KeyringTrouble(TKeyringState state) {
    switch (state) {
        case TKeyringState::Locked:
            return QStringLiteral("Your keyring is locked; the password is not kept");
        case TKeyringState::NoDefaultKeyring:
            return QStringLiteral(
                "Your keyring has no default collection; the password is not kept");
        case TKeyringState::Unavailable:
            return QStringLiteral("No keyring answers on this desktop; the password is not kept");
        case TKeyringState::Ready:
            break;
    }
    return {};
}

// Sets the box as the program, not the person: no removal follows.
void SetTicked(QCheckBox& box, bool ticked) {
    const QSignalBlocker quiet(&box);
    box.setChecked(ticked);
}

}  // namespace

void THaupt::Remember(TRememberedPlaces places) {
    remembered_ = std::move(places);
    TrustedCertificates = TTrustedCertificates::Read(remembered_->TrustFile);
    for (const TConfigProblem& problem : TrustedCertificates.Problems()) LogLine(problem.Text());

    accountsRead_ = ReadAccountsFile(remembered_->AccountsFile);
    for (const TConfigProblem& problem : accountsRead_.Problems) LogLine(problem.Text());
    TWindowState state = ReadWindowState(remembered_->StateFile);
    for (const TConfigProblem& problem : state.Problems) LogLine(problem.Text());

    // Untrusted: the state file names the account; only a name the
    // accounts file has is used.
    const TAccount* account = accountsRead_.Find(state.Values[kLastAccountKey]);
    if (account == nullptr && !accountsRead_.Accounts.empty()) {
        account = &accountsRead_.Accounts.front();
    }
    if (account != nullptr) {
        ShowAccount(*account);
    } else {
        loadedAccount_ = AccountFromEdits();
        loadedAccount_.Name = kDefaultAccountName;
    }
    FillAccountChoice();
    UpdateCheckTimer();
    if (MsgViewer != nullptr) {
        MsgViewer->ShowPage(state.Values[kViewerPageKey]);
        MsgViewer->SetPrefersPlainText(state.Values[kPreferPlainKey] == "yes");
    }
    if (state.Values[kTrayNoticeKey] == "yes") trayNoteGiven_ = true;
    if (const auto geometry = state.Values.find(kGeometryKey); geometry != state.Values.end()) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometry->second)));
    }

    if (!remembered_->Secrets) return;
    CbRememberPw->setEnabled(true);
    LookUpShownPassword();
    CheckKeyring();
}

void THaupt::LookUpShownPassword() {
    try {
        if (const auto password = remembered_->Secrets->Lookup(SecretKeyFromEdits())) {
            EdPw->setText(DisplayText(password->Reveal()));
            SetTicked(*CbRememberPw, true);
        }
    } catch (const ESecretServiceError& e) {
        LogLine(e.Message());
    }
}

void THaupt::CheckKeyring() {
    if (!remembered_ || !remembered_->Secrets) return;
    const QString trouble = KeyringTrouble(remembered_->Secrets->State());
    const bool wasOffered = CbRememberPw->isEnabled() && LblKeyring->isHidden();
    if (trouble.isEmpty()) {
        LblKeyring->hide();
        CbRememberPw->setEnabled(true);
        CbRememberPw->setToolTip(QStringLiteral("Keeps the password in the desktop's keyring."));
        CbRememberPw->setAccessibleDescription(QString());
        // The keyring is back: what it keeps for the account is used again.
        if (!wasOffered && EdPw->text().isEmpty()) LookUpShownPassword();
        return;
    }
    SetTicked(*CbRememberPw, false);
    CbRememberPw->setEnabled(false);
    const QString sentence = trouble + QLatin1Char('.');
    CbRememberPw->setToolTip(sentence);
    CbRememberPw->setAccessibleDescription(sentence);
    const bool said = !LblKeyring->isHidden() && LblKeyring->text() == sentence;
    LblKeyring->setText(sentence);
    LblKeyring->show();
    if (!said) LogLine(UserText(sentence));
}

void THaupt::ShowAccount(const TAccount& account) {
    loadedAccount_ = account;
    SelectSecurity(account.Security);
    SelectSignIn(account.Authentication);
    OAuth2Settings = account.OAuth2;
    EdServer->setText(DisplayText(account.Host));
    EdPort->setText(QString::number(account.Port));
    EdUser->setText(DisplayText(account.User));
    SeCheckMinutes->setValue(account.CheckMinutes);
    CbCheckEvery->setChecked(account.CheckEvery);
    EdPw->clear();
    SetTicked(*CbRememberPw, false);
    // What the window showed of the other mailbox goes with it at once: the
    // counters show this account's last count, or their captions.
    LvList->clear();
    shownReachable_ = true;
    const auto last = lastLooks_.find(account.Name);
    MailCount = last != lastLooks_.end() ? last->second.Count : 0;
    MailboxKb = last != lastLooks_.end() ? last->second.Kb : 0;
    LblMailCount->setText(last != lastLooks_.end() ? QString::number(MailCount)
                                                   : QStringLiteral("0000"));
    LblSize->setText(last != lastLooks_.end() ? QString::number(MailboxKb) + QStringLiteral(" kb")
                                              : QStringLiteral("0000"));
    if (!remembered_ || !remembered_->Secrets || !CbRememberPw->isEnabled()) return;
    LookUpShownPassword();
}

TSecretKey THaupt::SecretKeyFromEdits() const {
    return {UserText(EdServer->text()), StrToIntDef(UserText(EdPort->text()), 0),
            UserText(EdUser->text())};
}

TAccount THaupt::AccountFromEdits() const {
    TAccount account = loadedAccount_;
    account.Host = UserText(EdServer->text().trimmed());
    int32_t port = 0;
    if (TryStrToInt(UserText(EdPort->text().trimmed()), port) && port >= 1 && port <= 65535) {
        account.Port = port;
    }
    account.Security = SelectedSecurity();
    account.Authentication = SelectedSignIn();
    account.OAuth2 = OAuth2Settings;
    account.User = UserText(EdUser->text());
    account.CheckEvery = CbCheckEvery->isChecked();
    account.CheckMinutes = SeCheckMinutes->value();
    return account;
}

void THaupt::RememberAfterConnect() {
    if (!remembered_) return;
    // OAuth2 uses no password; its refresh token is kept by the sign-in.
    if (remembered_->Secrets && CbRememberPw->isEnabled() && CbRememberPw->isChecked() &&
        SelectedSignIn() != TSignInChoice::OAuth2) {
        try {
            // The password the session signed in with, taken from the field
            // once when the connect began.
            remembered_->Secrets->Store(SecretKeyFromEdits(), IdPOP->Password);
            LogLine("Password remembered in the keyring.");
        } catch (const ESecretServiceError& e) {
            LogLine(e.Message());
            CheckKeyring();
            // The keyring looks ready and still did not keep it: the box
            // must not promise what did not happen.
            if (CbRememberPw->isChecked()) {
                SetTicked(*CbRememberPw, false);
                LogLine("The keyring did not keep the password; it is not remembered.");
            }
        }
    }
    SaveAccountIfChanged();
}

void THaupt::CbRememberPwClick(bool checked) {
    if (checked || !remembered_ || !remembered_->Secrets) return;
    try {
        remembered_->Secrets->Delete(SecretKeyFromEdits());
        LogLine("Password removed from the keyring.");
    } catch (const ESecretServiceError& e) {
        LogLine("[EXCEPTION] " + e.Message());
    }
}

void THaupt::SaveAccountIfChanged() {
    if (!remembered_->SaveAccount) return;
    const TAccount account = AccountFromEdits();
    // A file nobody changed stays as it is, damaged or hand-written.
    if (account == loadedAccount_ || account.Host.empty()) return;
    // Applied to the file as it is now: the list read at start may miss an
    // account another program added since.
    const bool written = WriteAccounts([&](const TAccountsFile&, std::vector<TAccount>& accounts) {
        bool replaced = false;
        for (TAccount& each : accounts) {
            if (each.Name == account.Name) {
                each = account;
                replaced = true;
            }
        }
        if (!replaced) accounts.insert(accounts.begin(), account);
        return true;
    });
    if (written) loadedAccount_ = account;
}

void THaupt::SaveRemembered() {
    if (!remembered_) return;
    SaveAccountIfChanged();
    try {
        WriteWindowState(remembered_->StateFile,
                         {{kGeometryKey, saveGeometry().toBase64().toStdString()},
                          {kLastAccountKey, loadedAccount_.Name},
                          {kViewerPageKey, MsgViewer != nullptr ? MsgViewer->ChosenPageName() : ""},
                          {kPreferPlainKey,
                           MsgViewer != nullptr && MsgViewer->PrefersPlainText() ? "yes" : "no"},
                          {kTrayNoticeKey, trayNoteGiven_ ? "yes" : "no"}});
    } catch (const Exception&) {
        // At exit nobody reads the log; the next start has the defaults.
    }
}

}  // namespace glp
