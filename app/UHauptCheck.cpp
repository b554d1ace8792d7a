// The main window's checks in short sessions: the "Check every" row, its
// timer, the tray icon and the new-mail notice. A check never holds the
// mailbox: it logs in, looks, and ends with "QUIT".
#include <QAction>
#include <QApplication>
#include <QCheckBox>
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
    connect(CbCheckEvery, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            CheckTimer->start();
        } else {
            CheckTimer->stop();
        }
    });
    connect(SeCheckMinutes, &QSpinBox::valueChanged, this,
            [this](int minutes) { CheckTimer->setInterval(minutes * kMsPerMinute); });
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
    TrayIcon->ShowCount(newSinceShown_, MailCount, account);
}

void THaupt::ResetNewCount() {
    newSinceShown_ = 0;
    ShowTrayCount();
}

bool THaupt::ClosesToTray() const {
    return TrayIcon != nullptr && CbCheckEvery->isChecked();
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

void THaupt::OpenFromNotice() {
    ShowInFront();
    if (!IdPOP->IsOpen() || ConnectionBusy()) return;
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

void THaupt::CheckTimerTick() {
    // The user's open session stays theirs: a check would have to end it,
    // and ending it applies their marked deletions.
    if (!CbCheckEvery->isChecked() || ConnectionBusy()) return;
    if (IdPOP->IsOpen()) {
        if (!checksWaitNoted_) LogLine("Checks wait while you are connected.");
        checksWaitNoted_ = true;
        return;
    }
    TConnectionCommand command(*this);
    RunMailCheck();
}

void THaupt::CheckNow() {
    if (RefusedWhileBusy("Check")) return;
    if (IdPOP->IsOpen()) {
        LogLine("Check refused: a session is open.");
        return;
    }
    TConnectionCommand command(*this);
    RunMailCheck();
}

void THaupt::RunMailCheck() {
    // One log line per check: the session's own status lines stay out.
    struct QuietStatus {
        TIdPOP3& pop;
        decltype(TIdPOP3::OnStatus) saved;
        ~QuietStatus() { pop.OnStatus = std::move(saved); }
    } quiet{*IdPOP, std::exchange(IdPOP->OnStatus, nullptr)};

    CheckResult result;
    try {
        ApplyServerSettings();
        // A certificate that cannot be verified fails the check like any
        // other fault (one trusted for good is accepted): a check runs
        // unattended and never asks.
        StartWithAccessToken(
            [this] {
                IdPOP->StartConnection(-1);
                return true;
            },
            false);
        result = MailChecker.Run(*IdPOP, CheckMsg);
        IdPOP->EndConnection();
    } catch (const Exception& e) {
        try {
            // "QUIT" on a session still open: a check marks nothing.
            if (IdPOP->IsOpen()) IdPOP->EndConnection();
        } catch (const Exception&) {
        }
        LogLine("[EXCEPTION] " + e.Message());
        if (const auto* refusal = dynamic_cast<const EIdTLSCertificateError*>(&e)) {
            const std::string warning = CertificateChangeWarning(*refusal);
            if (!warning.empty()) LogLine(warning);
        }
        return;
    }
    MailCount = result.Count;
    MailboxKb = result.Size > 0 ? static_cast<int32_t>(result.Size / 1024) : 0;
    newSinceShown_ += static_cast<int32_t>(result.NewMessages.size());
    LogLine(CheckSummary(result));
    if (Notifier) {
        Notifier->OnOpen = [this] { Guarded([this] { OpenFromNotice(); }); };
        Notifier->NotifyNewMail(result.NewMessages);
    }
}

}  // namespace glp
