// The main window's checks in short sessions: the "Check every" row, its
// timer, the tray icon and the new-mail notice. A check never holds the
// mailbox: it logs in, looks, and ends with "QUIT".
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>

#include <utility>

#include "app/Autostart.h"
#include "app/DesktopNotification.h"
#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/TrayIcon.h"
#include "app/UHaupt.h"
#include "base/SysUtils.h"
#include "mailbox/Pop3Mailbox.h"

namespace glp {
namespace {

// The spin box's range and start value are the accounts file's
// (kMinCheckMinutes, kMaxCheckMinutes, kDefaultCheckMinutes).
constexpr int kMsPerMinute = 60000;

}  // namespace

QWidget* THaupt::BuildCheckRow() {
    CbCheckEvery = new QCheckBox(QStringLiteral("Check &every"));
    CbCheckEvery->setObjectName(QStringLiteral("CbCheckEvery"));
    CbCheckEvery->setAccessibleName(QStringLiteral("Check every"));
    SeCheckMinutes = new QSpinBox;
    SeCheckMinutes->setObjectName(QStringLiteral("SeCheckMinutes"));
    SeCheckMinutes->setRange(kMinCheckMinutes, kMaxCheckMinutes);
    SeCheckMinutes->setValue(kDefaultCheckMinutes);
    LblCheckMinutes = new QLabel(QStringLiteral("min"));
    LblCheckMinutes->setObjectName(QStringLiteral("LblCheckMinutes"));
    LblCheckMinutes->setBuddy(SeCheckMinutes);
    SeCheckMinutes->setAccessibleName(LblCheckMinutes->text());
    SeCheckMinutes->setAccessibleDescription(QStringLiteral("Minutes between two checks"));
    CbStartAtLogin = new QCheckBox(QStringLiteral("Start at &login"));
    CbStartAtLogin->setObjectName(QStringLiteral("CbStartAtLogin"));
    CbStartAtLogin->setAccessibleName(QStringLiteral("Start at login"));
    CbStartAtLogin->setChecked(AutostartEntryExists());
    connect(CbStartAtLogin, &QCheckBox::toggled, this, [this](bool on) { StartAtLoginClick(on); });
    auto* checkRow = new QWidget;
    auto* row = new QHBoxLayout(checkRow);
    row->setContentsMargins(2, 0, 2, 0);
    row->addWidget(CbCheckEvery);
    row->addWidget(SeCheckMinutes);
    row->addWidget(LblCheckMinutes);
    row->addSpacing(12);
    row->addWidget(CbStartAtLogin);
    row->addStretch(1);

    CheckTimer = new QTimer(this);
    CheckTimer->setObjectName(QStringLiteral("CheckTimer"));
    CheckTimer->setInterval(kDefaultCheckMinutes * kMsPerMinute);
    connect(CheckTimer, &QTimer::timeout, this, [this] { CheckTimerTick(); });
    connect(CbCheckEvery, &QCheckBox::toggled, this, [this] { UpdateCheckTimer(); });
    connect(SeCheckMinutes, &QSpinBox::valueChanged, this, [this] { UpdateCheckTimer(); });
    return checkRow;
}

void THaupt::StartAtLoginClick(bool on) {
    try {
        SetAutostartEntry(on);
    } catch (const Exception& e) {
        LogLine("[EXCEPTION] " + e.Message());
        // The box shows what is on the disk.
        const QSignalBlocker quiet(CbStartAtLogin);
        CbStartAtLogin->setChecked(AutostartEntryExists());
    }
}

void THaupt::StartHidden() {
    if (TrayIcon) {
        hide();
    } else {
        show();
    }
    // Started at log-in: with the password remembered nothing needs typing.
    if (CbRememberPw->isChecked() && !EdPw->text().isEmpty()) CheckNow();
}

void THaupt::SetUpTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    TrayIcon = std::make_unique<TTrayIcon>();
    TrayIcon->OnCheckNow = [this] { CheckNow(); };
    TrayIcon->OnShow = [this] { ShowInFront(); };
    TrayIcon->OnQuit = [this] { QuitForReal(); };
    TrayIcon->OnShowAccount = [this](int index) {
        Guarded([this, index] { ShowAccountInFront(index); });
    };
    ShowTrayCount();
    TrayIcon->SetVisible(true);
}

void THaupt::SetUpQuit() {
    // The title bar's close and the window manager's Close both arrive as a
    // close request, which hides to the tray while checks run; this action
    // is the window's own way to end the program.
    ActQuit = new QAction(QStringLiteral("Quit"), this);
    ActQuit->setObjectName(QStringLiteral("ActQuit"));
    ActQuit->setShortcut(QKeySequence::Quit);
    ActQuit->setShortcutContext(Qt::WindowShortcut);
    connect(ActQuit, &QAction::triggered, this, [this] { QuitForReal(); });
    addAction(ActQuit);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void THaupt::ShowTrayCount() {
    if (!TrayIcon) return;
    const QString account = remembered_ ? QString::fromStdString(loadedAccount_.Name) : QString();
    // The other accounts' new mail, each on a line of its own.
    QStringList others;
    for (const auto& [name, count] : newByAccount_) {
        if (count > 0) others << QStringLiteral("%1: %2 new").arg(DisplayText(name)).arg(count);
    }
    TrayIcon->ShowCount(newSinceShown_, MailCount, account, others, shownReachable_);
}

void THaupt::ResetNewCount() {
    newSinceShown_ = 0;
    newByAccount_.clear();
    ShowTrayCount();
}

bool THaupt::ClosesToTray() const {
    return TrayIcon != nullptr && CheckTimer->isActive();
}

void THaupt::QuitForReal() {
    // The window's own close (a running command is abandoned, an open
    // session ends); then the viewer goes too. A close that must wait for
    // the command keeps the request and quits when it is done.
    quitRequested_ = true;
    if (close()) QCoreApplication::quit();
}

void THaupt::ShowInFront() {
    showNormal();
    raise();
    activateWindow();
    ResetNewCount();
}

void THaupt::OpenFromNotice(const std::string& account) {
    ShowInFront();
    if (ConnectionBusy()) return;
    // The new mail of another account: that account is shown first.
    if (!account.empty() && account != loadedAccount_.Name) {
        const int choice = CbAccount->findText(DisplayText(account));
        if (choice >= 0) CbAccountActivated(choice);
        if (account != loadedAccount_.Name) return;
    }
    if (!IdPOP->IsOpen()) {
        // The list needs a session: Connect, when it has what it needs.
        if (EdPw->text().isEmpty() && SelectedSignIn() != TSignInChoice::OAuth2) return;
        {
            TConnectionCommand command(*this);
            BtnConnectClick();
        }
        if (!IdPOP->IsOpen() || ConnectionBusy()) return;
    }
    BtnGetHeadlinesClick();
    // The newest message has the highest number.
    QTreeWidgetItem* newest = nullptr;
    for (int i = 0; i < LvList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = LvList->topLevelItem(i);
        if (!newest || item->text(hcNumber).toInt() > newest->text(hcNumber).toInt()) {
            newest = item;
        }
    }
    if (newest) {
        LvList->setCurrentItem(newest);
        LvList->scrollToItem(newest);
    }
}

void THaupt::UpdateCheckTimer() {
    // The timer ticks at the largest step every account's minutes are a
    // whole number of; each account is checked every minutes/step ticks.
    std::vector<int32_t> minutes;
    if (CbCheckEvery->isChecked()) minutes.push_back(SeCheckMinutes->value());
    for (const TAccount& account : OtherAccountsToCheck()) minutes.push_back(account.CheckMinutes);
    const int32_t step = TCheckSchedule::StepMinutes(minutes);
    if (step == 0) {
        CheckTimer->stop();
        return;
    }
    CheckRound->Schedule().SetStep(step);
    if (!CheckTimer->isActive() || CheckTimer->interval() != step * kMsPerMinute) {
        CheckTimer->start(step * kMsPerMinute);
    }
}

std::vector<TAccount> THaupt::OtherAccountsToCheck() const {
    std::vector<TAccount> accounts;
    for (const TAccount& account : accountsRead_.Accounts) {
        if (account.CheckEvery && account.Name != loadedAccount_.Name) accounts.push_back(account);
    }
    return accounts;
}

std::string THaupt::CheckPrefix(const std::string& account) const {
    return NamesAccounts() ? account + ": " : std::string();
}

void THaupt::CheckTimerTick() {
    if (ConnectionBusy()) return;
    RunCheckRound(true);
}

void THaupt::CheckNow() {
    if (RefusedWhileBusy("Check")) return;
    RunCheckRound(false);
}

void THaupt::SetUpCheckRound() {
    auto makeMailbox = [this](const TAccount&) {
        TPop3Access access;
        access.Trust = &TrustedCertificates;
        access.Password = [this](const TAccount& account) -> std::optional<Secret> {
            // The account shown signs in with what the Server group holds.
            if (account.Name == loadedAccount_.Name) return SecretText(EdPw->text());
            if (!remembered_ || !remembered_->Secrets) return std::nullopt;
            return remembered_->Secrets->Lookup({account.Host, account.Port, account.User});
        };
        access.BorrowTokens = [this](const TAccount& account) -> TOAuthTokenSource* {
            return account.Name == loadedAccount_.Name ? &TokenSourceForEdits() : nullptr;
        };
        access.MakeTokens = [this](const TAccount& account) {
            return MakeUnattendedTokenSource(account);
        };
        access.Log = [this](const std::string& line) { LogLine(line); };
        if (remembered_) access.SeenMailFile = remembered_->SeenMailFile;
        // The checks report their command lines where the window's own
        // session does, so one observer sees every line the window sends.
        access.Adjust = [this](TIdPOP3& client) { client.OnCommandSent = IdPOP->OnCommandSent; };
        return std::make_unique<TPop3Mailbox>(std::move(access));
    };
    CheckRound = std::make_unique<TCheckRound>(std::move(makeMailbox));
}

void THaupt::RunCheckRound(bool timed) {
    TCheckSchedule& schedule = CheckRound->Schedule();
    std::vector<TRoundEntry> entries;
    if (!timed ||
        (CbCheckEvery->isChecked() && schedule.Due(loadedAccount_.Name, SeCheckMinutes->value()))) {
        // The user's open session stays theirs: a check would have to end
        // it, and ending it applies their marked deletions.
        entries.push_back({AccountFromEdits(), IdPOP->IsOpen()});
    }
    for (const TAccount& account : OtherAccountsToCheck())
        if (!timed || schedule.Due(account.Name, account.CheckMinutes))
            entries.push_back({account});
    if (entries.empty()) return;
    TConnectionCommand command(*this);
    oauthWaitAbandoned_ = false;
    std::vector<NewMessage> messages;
    QStringList accounts;
    // The click shows the account shown when it has new mail, else the
    // first that has.
    std::string openAccount;
    CheckRound->Run(
        entries, TLook::NewMail,
        // Disconnect or close meanwhile: the round ends here.
        [this] { return !disconnectPending_ && !closePending_; },
        [&](const TAccountCheck& check) {
            ShowCheck(check, timed);
            const std::vector<NewMessage>& news = check.Result.NewMessages;
            if (news.empty()) return;
            accounts << DisplayText(check.Account);
            messages.insert(messages.end(), news.begin(), news.end());
            if (openAccount.empty() || check.Account == loadedAccount_.Name)
                openAccount = check.Account;
        });
    if (!Notifier) return;
    // The click may run a round that sets OnOpen anew, which ends this
    // closure while it runs: the work keeps a copy of what it needs.
    Notifier->OnOpen = [this, openAccount] {
        Guarded([this, account = openAccount] { OpenFromNotice(account); });
    };
    Notifier->NotifyNewMail(messages, NamesAccounts() ? accounts : QStringList());
}

void THaupt::ShowCheck(const TAccountCheck& check, bool timed) {
    const bool shown = check.Account == loadedAccount_.Name;
    const std::string prefix = shown ? CheckPrefix(check.Account) : check.Account + ": ";
    switch (check.Outcome) {
        case TCheckOutcome::SessionOpen:
            if (!timed) {
                LogLine("Check refused: a session is open.");
            } else if (!checksWaitNoted_) {
                LogLine("Checks wait while you are connected.");
                checksWaitNoted_ = true;
            }
            return;
        case TCheckOutcome::Failed:
        case TCheckOutcome::AuthorizationNeeded:
            if (shown) {
                shownReachable_ = false;
                ShowTrayCount();
            }
            LogLine("[EXCEPTION] " + prefix + check.Error);
            try {
                if (check.Fault) std::rethrow_exception(check.Fault);
            } catch (const EIdTLSCertificateError& refusal) {
                const TAccount* saved = accountsRead_.Find(check.Account);
                const TAccount account = shown || saved == nullptr ? AccountFromEdits() : *saved;
                const std::string warning =
                    CertificateChangeWarning(account.Host, account.Port, refusal);
                if (!warning.empty()) LogLine(warning);
            } catch (...) {
                // Only a refused certificate has more to say.
            }
            return;
        case TCheckOutcome::Checked:
            break;
    }
    const CheckResult& result = check.Result;
    const auto added = static_cast<int32_t>(result.NewMessages.size());
    newSinceShown_ += added;
    lastLooks_[check.Account] = {result.Count,
                                 result.Size > 0 ? static_cast<int32_t>(result.Size / 1024) : 0};
    if (shown) {
        shownReachable_ = true;
        MailCount = result.Count;
        MailboxKb = lastLooks_[check.Account].Kb;
    } else {
        newByAccount_[check.Account] += added;
    }
    LogLine(prefix + CheckSummary(result));
}

}  // namespace glp
