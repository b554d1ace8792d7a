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

#include <numeric>
#include <utility>

#include "account/SeenMail.h"
#include "app/Autostart.h"
#include "app/DesktopNotification.h"
#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/TrayIcon.h"
#include "app/UHaupt.h"
#include "base/SysUtils.h"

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
        if (EdPw->text().isEmpty() && SelectedSignIn() != TIdPOP3SignIn::OAuth2) return;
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
    int step = CbCheckEvery->isChecked() ? SeCheckMinutes->value() : 0;
    for (const TAccount& account : OtherAccountsToCheck())
        step = std::gcd(step, account.CheckMinutes);
    if (step == 0) {
        CheckTimer->stop();
        return;
    }
    checkStepMinutes_ = step;
    if (!CheckTimer->isActive() || CheckTimer->interval() != step * kMsPerMinute) {
        CheckTimer->start(step * kMsPerMinute);
    }
}

bool THaupt::CheckDue(const std::string& account, int32_t minutes, bool timed) {
    if (!timed) return true;
    int32_t& ticks = ticksSinceCheck_[account];
    if (++ticks * checkStepMinutes_ < minutes) return false;
    ticks = 0;
    return true;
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

void THaupt::RunCheckRound(bool timed) {
    const bool shownAsked =
        !timed || (CbCheckEvery->isChecked() &&
                   CheckDue(loadedAccount_.Name, SeCheckMinutes->value(), timed));
    std::vector<TAccount> others = OtherAccountsToCheck();
    std::erase_if(others, [&](const TAccount& account) {
        return !CheckDue(account.Name, account.CheckMinutes, timed);
    });
    if (!shownAsked && others.empty()) return;
    TConnectionCommand command(*this);
    TCheckRound round;
    if (shownAsked) {
        // The user's open session stays theirs: a check would have to end
        // it, and ending it applies their marked deletions.
        if (!IdPOP->IsOpen()) {
            RunMailCheck(round);
        } else if (!timed) {
            LogLine("Check refused: a session is open.");
        } else if (!checksWaitNoted_) {
            LogLine("Checks wait while you are connected.");
            checksWaitNoted_ = true;
        }
    }
    for (const TAccount& account : others) {
        // Disconnect or close meanwhile: the round ends here.
        if (disconnectPending_ || closePending_) break;
        RunAccountCheck(account, round);
    }
    if (!Notifier) return;
    std::vector<NewMessage> messages;
    QStringList accounts;
    // The click shows the account shown when it has new mail, else the
    // first that has.
    std::string openAccount;
    for (auto& [account, news] : round.News) {
        if (news.empty()) continue;
        accounts << DisplayText(account);
        messages.insert(messages.end(), news.begin(), news.end());
        if (openAccount.empty() || account == loadedAccount_.Name) openAccount = account;
    }
    Notifier->OnOpen = [this, openAccount] {
        Guarded([this, &openAccount] { OpenFromNotice(openAccount); });
    };
    Notifier->NotifyNewMail(messages, NamesAccounts() ? accounts : QStringList());
}

std::optional<CheckResult> THaupt::CheckSession(TIdPOP3& pop, MailCheck& checker,
                                                const std::string& prefix,
                                                const std::function<void()>& prepare) {
    // One log line per check: the session's own status lines stay out.
    struct QuietStatus {
        TIdPOP3& pop;
        decltype(TIdPOP3::OnStatus) saved;
        ~QuietStatus() { pop.OnStatus = std::move(saved); }
    } quiet{pop, std::exchange(pop.OnStatus, nullptr)};
    // The password lives in the component only for the session.
    struct ForgetPassword {
        TIdPOP3& pop;
        bool forget;
        ~ForgetPassword() {
            if (!forget) return;
            pop.Password.clear();
            pop.AccessToken.clear();
        }
    } forget{pop, &pop == CheckPOP.get()};
    try {
        prepare();
        // A certificate that cannot be verified fails the check like any
        // other fault (one trusted for good is accepted): a check runs
        // unattended and never asks.
        if (&pop == IdPOP.get()) {
            // The account shown may sign in with an OAuth2 access token.
            StartWithAccessToken(
                [&pop] {
                    pop.StartConnection(-1);
                    return true;
                },
                false);
        } else {
            pop.StartConnection(-1);
        }
        const std::string seenKey = SeenMailboxKey(pop.Host, pop.Port, pop.Username);
        if (!checker.HasChecked()) RestoreSeenMail(checker, seenKey);
        CheckResult result = checker.Run(pop, CheckMsg);
        pop.EndConnection();
        KeepSeenMail(checker, seenKey);
        return result;
    } catch (const Exception& e) {
        try {
            // "QUIT" on a session still open: a check marks nothing.
            if (pop.IsOpen()) pop.EndConnection();
        } catch (const Exception&) {
        }
        LogLine("[EXCEPTION] " + prefix + e.Message());
        if (const auto* refusal = dynamic_cast<const EIdTLSCertificateError*>(&e)) {
            const std::string warning = CertificateChangeWarning(pop, *refusal);
            if (!warning.empty()) LogLine(warning);
        }
        return std::nullopt;
    }
}

void THaupt::RestoreSeenMail(MailCheck& checker, const std::string& key) const {
    if (!remembered_ || remembered_->SeenMailFile.empty()) return;
    if (std::optional<TSeenMailbox> seen = ReadSeenMailbox(remembered_->SeenMailFile, key))
        checker.Restore(seen->Count, std::move(seen->Uids));
}

void THaupt::KeepSeenMail(const MailCheck& checker, const std::string& key) {
    if (!remembered_ || remembered_->SeenMailFile.empty()) return;
    try {
        WriteSeenMailbox(remembered_->SeenMailFile, key,
                         {checker.LastCount(), checker.LastUids()});
    } catch (const Exception& e) {
        // The next run then compares with an older check, or with none.
        LogLine("[EXCEPTION] " + e.Message());
    }
}

void THaupt::RunMailCheck(TCheckRound& round) {
    const std::string& name = loadedAccount_.Name;
    const std::optional<CheckResult> result =
        CheckSession(*IdPOP, MailChecker, CheckPrefix(name), [this] { ApplyServerSettings(); });
    shownReachable_ = result.has_value();
    if (!result) {
        ShowTrayCount();
        return;
    }
    MailCount = result->Count;
    MailboxKb = result->Size > 0 ? static_cast<int32_t>(result->Size / 1024) : 0;
    newSinceShown_ += static_cast<int32_t>(result->NewMessages.size());
    LogLine(CheckPrefix(name) + CheckSummary(*result));
    round.News.emplace_back(name, result->NewMessages);
}

void THaupt::RunAccountCheck(const TAccount& account, TCheckRound& round) {
    const std::string prefix = account.Name + ": ";
    const auto prepare = [&] {
        std::optional<std::string> password;
        if (account.Authentication == TAccountAuthentication::OAuth2) {
            CheckPOP->AccessToken = TokenSourceForAccount(account).AccessToken();
            password = std::string();
        }
        if (!password && remembered_ && remembered_->Secrets) {
            password = remembered_->Secrets->Lookup({account.Host, account.Port, account.User});
        }
        if (!password) throw Exception("no password remembered in the keyring");
        CheckPOP->Host = account.Host;
        CheckPOP->Port = account.Port;
        CheckPOP->Username = account.User;
        CheckPOP->Password = std::move(*password);
        CheckPOP->Security = SessionSecurity(account.Security);
        CheckPOP->SignIn = SessionSignIn(account.Authentication);
        CheckPOP->TLSOptions = TIdTLSOptions{};
        if (const TTrustedCertificate* trusted =
                TrustedCertificates.Find(account.Host, account.Port)) {
            CheckPOP->TLSOptions.AcceptedFingerprint = trusted->Fingerprint;
        }
    };
    const std::optional<CheckResult> result =
        CheckSession(*CheckPOP, otherCheckers_[account.Name], prefix, prepare);
    if (!result) return;
    const auto added = static_cast<int32_t>(result->NewMessages.size());
    newSinceShown_ += added;
    newByAccount_[account.Name] += added;
    LogLine(prefix + CheckSummary(*result));
    round.News.emplace_back(account.Name, result->NewMessages);
}

}  // namespace glp
