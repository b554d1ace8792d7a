// The account chooser above the Server group: which saved account the
// window works on, a new one, renaming and removing. The window still works
// on one mailbox at a time; choosing another one first ends the session
// open on the current one.
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTreeWidget>

#include <algorithm>

#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/TrayIcon.h"
#include "app/UHaupt.h"
#include "base/SysUtils.h"
#include "mailbox/TokenSource.h"

namespace glp {
namespace {

// Builds the account chooser row and carries out choosing, adding, renaming and removing accounts.
// The saved list is accountsRead_ and the account on show is loadedAccount_, which need not be in
// that list yet. Choosing and removing go through LeaveOpenSession before anything changes;
// renaming leaves the session alone. Rename and remove edit the list through WriteAccounts and
// touch the window's own state only once that succeeds. FillAccountChoice then rebuilds the box,
// and the tray's names, from both.
constexpr const char* kNewAccountCaption = "New account\u2026";
constexpr const char* kAccountsTitle = "Accounts";

QPushButton* NewAccountButton(const char* objectName, const QString& caption) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(objectName));
    SetButtonCaption(*button, caption);
    return button;
}

}  // namespace

QWidget* THaupt::BuildAccountRow() {
    LblAccount = new QLabel(QStringLiteral("&Account:"));
    LblAccount->setObjectName(QStringLiteral("LblAccount"));
    CbAccount = new QComboBox;
    CbAccount->setObjectName(QStringLiteral("CbAccount"));
    CbAccount->setAccessibleName(QStringLiteral("Account"));
    LblAccount->setBuddy(CbAccount);
    BtnRenameAccount = NewAccountButton("BtnRenameAccount", QStringLiteral("Re&name\u2026"));
    BtnRemoveAccount = NewAccountButton("BtnRemoveAccount", QStringLiteral("Rem&ove\u2026"));

    // The questions are asked through these two members, so the handlers below never open a dialog
    // directly. No is the default button, so a stray Enter neither removes nor disconnects.
    AskYesNo = [this](const QString& title, const QString& text) {
        return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    // Cancel gives nullopt, while OK on an empty field gives an empty string, which AskAccountName
    // turns down and asks again.
    AskName = [this](const QString& title, const QString& label,
                     const QString& initial) -> std::optional<QString> {
        bool ok = false;
        const QString name =
            QInputDialog::getText(this, title, label, QLineEdit::Normal, initial, &ok);
        if (!ok) return std::nullopt;
        return name;
    };
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so
    // FillAccountChoice can't start an account change. It also comes when the current row is
    // picked again.
    connect(CbAccount, &QComboBox::activated, this,
            [this](int index) { Guarded([this, index] { CbAccountActivated(index); }); });
    connect(BtnRenameAccount, &QPushButton::clicked, this,
            [this] { Guarded([this] { BtnRenameAccountClick(); }); });
    connect(BtnRemoveAccount, &QPushButton::clicked, this,
            [this] { Guarded([this] { BtnRemoveAccountClick(); }); });

    auto* accountRow = new QWidget;
    auto* row = new QHBoxLayout(accountRow);
    row->setContentsMargins(2, 0, 2, 0);
    row->addWidget(LblAccount);
    row->addWidget(CbAccount, 1);
    row->addWidget(BtnRenameAccount);
    row->addWidget(BtnRemoveAccount);
    return accountRow;
}

// Rows are the shown account if unsaved, then the saved ones in order, then the "New account"
// caption, which must stay last because CbAccountActivated knows it by position. With A and B
// saved and an unsaved C shown, the rows are C, A, B, caption and row 0 is current; with B shown
// they are A, B, caption and row 1 is current.
void THaupt::FillAccountChoice() {
    const QSignalBlocker quiet(CbAccount);
    CbAccount->clear();
    const auto& saved = accountsRead_.Accounts;
    const bool shownIsSaved = accountsRead_.Find(loadedAccount_.Name) != nullptr;
    // The account shown is listed even before it is first saved.
    if (!shownIsSaved) CbAccount->addItem(DisplayText(loadedAccount_.Name));
    for (const TAccount& account : saved) CbAccount->addItem(DisplayText(account.Name));
    CbAccount->addItem(QString::fromUtf8(kNewAccountCaption));
    const auto shown = std::find_if(saved.begin(), saved.end(), [&](const TAccount& a) {
        return a.Name == loadedAccount_.Name;
    });
    CbAccount->setCurrentIndex(shownIsSaved ? static_cast<int>(shown - saved.begin()) : 0);
    // The tray gets saved names only, in the order of accountsRead_.Accounts, because
    // ShowAccountInFront uses the tray's index on that list.
    if (TrayIcon) {
        QStringList names;
        for (const TAccount& account : saved) names << DisplayText(account.Name);
        TrayIcon->SetAccounts(names);
    }
}

// Returns false, with the error logged, when the change throws. Without account saving the change
// works on accountsRead_ in memory; both arguments then are the same data, so a change must finish
// its checks on the first before it edits the second.
bool THaupt::WriteAccounts(const TAccountsChange& change) {
    try {
        if (!remembered_ || !remembered_->SaveAccount) {
            change(accountsRead_, accountsRead_.Accounts);
            return true;
        }
        // If this throws, accountsRead_ keeps its former content. The timer is updated afterwards
        // because it reads the new list.
        accountsRead_ = ChangeAccountsFile(remembered_->AccountsFile, change);
        UpdateCheckTimer();
        return true;
    } catch (const Exception& e) {
        LogLine("[EXCEPTION] " + e.Message());
        return false;
    }
}

// True means that no session is open and the caller may go on; a running command or a No gives
// false.
bool THaupt::LeaveOpenSession() {
    if (RefusedWhileBusy("Account")) return false;
    if (!IdPOP->IsOpen()) return true;
    if (!AskYesNo(QString::fromLatin1(kAccountsTitle),
                  QStringLiteral("Disconnect from \"%1\" first? Messages marked for deletion "
                                 "are deleted as Disconnect does.")
                      .arg(DisplayText(loadedAccount_.Name)))) {
        return false;
    }
    TConnectionCommand command(*this);
    BtnDisconnectClick();
    // The session's state decides, so a disconnect that left it open also stops the caller.
    return !IdPOP->IsOpen();
}

// Repeats until the name is usable or the user cancels. The shown account's name is compared
// separately since it may be unsaved. Renaming "Work" to "Work" therefore counts as taken, and
// only Cancel leaves it as it was.
std::optional<std::string> THaupt::AskAccountName(const QString& title, const QString& initial) {
    QString label = QStringLiteral("Name of the account:");
    QString text = initial;
    for (;;) {
        const std::optional<QString> answer = AskName(title, label, text);
        if (!answer) return std::nullopt;
        const std::string name = UserText(answer->trimmed());
        if (!NameFitsFile(name)) {
            label = QStringLiteral("A name must not be empty nor hold '\"', ']' or ';':");
        } else if (accountsRead_.Find(name) != nullptr || name == loadedAccount_.Name) {
            label = QStringLiteral("There is an account of that name already:");
        } else {
            return name;
        }
        text = *answer;
    }
}

void THaupt::CbAccountActivated(int index) {
    const bool isNew = index == CbAccount->count() - 1;
    // The name is taken from the row's text, so finding the account relies on UserText undoing
    // DisplayText.
    const std::string chosen = UserText(CbAccount->itemText(index));
    // Whatever happens, the box shows the account the edits show.
    struct Reselect {
        THaupt& window;
        ~Reselect() { window.FillAccountChoice(); }
    } reselect{*this};
    if (!isNew && chosen == loadedAccount_.Name) return;
    if (!LeaveOpenSession()) return;
    TAccount next;
    if (isNew) {
        const std::optional<std::string> name =
            AskAccountName(QString::fromUtf8(kNewAccountCaption), QString());
        if (!name) return;
        next.Name = *name;
        // A new account chooses its sign-in itself until told otherwise.
        next.Authentication = TSignInChoice::Automatic;
    } else {
        const TAccount* saved = accountsRead_.Find(chosen);
        if (saved == nullptr) return;
        // A copy, since a pointer into accountsRead_ would not outlive the list being replaced.
        next = *saved;
    }
    // Must come before ShowAccount, while the edits still belong to the account being left.
    if (remembered_) SaveAccountIfChanged();
    ShowAccount(next);
    // The account left now counts among the others to check and the new one no longer does, so the
    // step may differ.
    UpdateCheckTimer();
    // A new account starts with its server.
    if (isNew) EdServer->setFocus();
}

void THaupt::BtnRenameAccountClick() {
    const std::optional<std::string> name =
        AskAccountName(QStringLiteral("Rename account"), DisplayText(loadedAccount_.Name));
    if (!name) return;
    const std::string oldName = loadedAccount_.Name;
    const bool written =
        WriteAccounts([&](const TAccountsFile& now, std::vector<TAccount>& accounts) {
            // Another program may have taken the name since it was asked for.
            if (now.Find(*name) != nullptr)
                throw Exception("There is an account named \"" + *name + "\" already.");
            // An account never saved matches nothing here; the rename then changes only
            // loadedAccount_.
            for (TAccount& account : accounts) {
                if (account.Name == oldName) account.Name = *name;
            }
            return true;
        });
    if (!written) return;
    loadedAccount_.Name = *name;
    // Moves the last look to the new key; without an entry for the old name nothing happens.
    if (auto last = lastLooks_.extract(oldName)) {
        last.key() = *name;
        lastLooks_.insert(std::move(last));
    }
    FillAccountChoice();
}

void THaupt::BtnRemoveAccountClick() {
    const QString name = DisplayText(loadedAccount_.Name);
    if (!AskYesNo(QStringLiteral("Remove account"),
                  QStringLiteral("Remove the account \"%1\"? Its remembered password and "
                                 "OAuth2 token go from the keyring too.")
                      .arg(name))) {
        return;
    }
    if (!LeaveOpenSession()) return;
    // Copied because ShowAccount replaces the shown account while its name and sign-in data are
    // still needed.
    const TAccount removed = loadedAccount_;
    const bool written = WriteAccounts([&](const TAccountsFile&, std::vector<TAccount>& accounts) {
        std::erase_if(accounts, [&](const TAccount& a) { return a.Name == removed.Name; });
        return true;
    });
    if (!written) return;
    // Secrets go only after the list is written, so a failed write leaves the account with its
    // password. A keyring error is logged and the removal continues.
    if (remembered_ && remembered_->Secrets) {
        try {
            for (const TSecretKind kind : {TSecretKind::Password, TSecretKind::OAuth2RefreshToken})
                remembered_->Secrets->Delete({removed.Host, removed.Port, removed.User, kind});
        } catch (const ESecretServiceError& e) {
            LogLine("[EXCEPTION] " + e.Message());
        }
    }
    // Its token source holds the refresh token just deleted.
    CheckRound->Forget(removed.Name);
    lastLooks_.erase(removed.Name);
    newByAccount_.erase(removed.Name);
    LogLine("Account \"" + removed.Name + "\" removed.");
    // The window always shows some account: the first one left, or a blank one under the default
    // name.
    TAccount next;
    next.Name = kDefaultAccountName;
    if (!accountsRead_.Accounts.empty()) next = accountsRead_.Accounts.front();
    ShowAccount(next);
    FillAccountChoice();
    UpdateCheckTimer();
}

// The index counts saved accounts, not rows. With A and B saved and an unsaved C shown, index 1 is
// B but its row is 2, hence the search by text. An index out of range still brings the window to
// the front.
void THaupt::ShowAccountInFront(int index) {
    ShowInFront();
    if (index < 0 || index >= static_cast<int>(accountsRead_.Accounts.size())) return;
    const int choice =
        CbAccount->findText(DisplayText(accountsRead_.Accounts[static_cast<size_t>(index)].Name));
    if (choice >= 0 && CbAccount->currentIndex() != choice) CbAccountActivated(choice);
}

}  // namespace glp
