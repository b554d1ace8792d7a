#include "app/UHaupt.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "app/DesktopNotification.h"
#include "app/DisplayText.h"
#include "app/ErrorGuard.h"
#include "app/ReportList.h"
#include "app/TrayIcon.h"
#include "app/ValueLabel.h"
#include "base/SysUtils.h"
#include "mailbox/AccountSession.h"
#include "oauth/OAuthError.h"
#include "oauth/RedirectListener.h"

namespace glp {
namespace {

// Texts of the window that are ours to choose.
constexpr const char* kMakerAddress = "www.orvenna.example";
constexpr const char* kDefaultHost = "localhost";
constexpr const char* kDefaultPort = "110";
constexpr const char* kPanelCreditMaker = "by Orvenna Software";
constexpr const char* kPanelCreditAddress = kMakerAddress;
constexpr const char* kStripCredit = "Glimmerpost - a small POP3 mail checker by Orvenna Software";
// The six start lines of the log: product, maker and year, address, edition,
// and two empty lines.
const QStringList kLogStartLines = {QStringLiteral("Orvenna Glimmerpost v1.01"),
                                    QStringLiteral("(c) 2024 Orvenna Software"),
                                    QString::fromLatin1(kMakerAddress),
                                    QStringLiteral("Freeware edition"),
                                    QString(),
                                    QString()};

// Sizes of the window, in pixels. The "Security:", "Authentication:" and
// "Remember password" rows added one row pitch each to the Server group, and
// the same to the top band and the window's heights; the "Account:" row
// above the top band added one row and the layout's spacing to the window.
constexpr int kServerRowPitch = 25;
constexpr int kAddedServerRows = 3;
constexpr int kAccountRowPitch = 29;
constexpr int kWindowWidth = 750;
constexpr int kWindowHeight = 640 + kAddedServerRows * kServerRowPitch + kAccountRowPitch;
constexpr int kMinimumWidth = 750;
constexpr int kMinimumHeight = 400 + kAddedServerRows * kServerRowPitch + kAccountRowPitch;
constexpr int kTopBandHeight = 185 + kAddedServerRows * kServerRowPitch;
constexpr int kServerGroupWidth = 217;
constexpr int kLogoWidth = 492;
constexpr int kLogoHeight = 104;
constexpr int kPanLogoWidth = 225;
constexpr int kPanLogoHeight = 57;
constexpr int kProductNamePixelHeight = 19;
constexpr int kConnectedPictureSize = 25;
constexpr int kCountStripHeight = 26;
constexpr int kWorkLabelWidth = 144;
constexpr int kProgressWidth = 150;
constexpr int kProgressHeight = 17;
constexpr int kButtonStripHeight = 41;
// The longest text the transfer label shows: both counts at their largest.
const QString kWidestWorkText = QStringLiteral("2147483647 / 2147483647");

constexpr std::array<TReportColumn, hcColumnCount> kColumns = {{{"#", 30, 0, 50},
                                                                {"Subject", 100, 0, 300},
                                                                {"From", 100, 0, 100},
                                                                {"Date", 50, 0, 100},
                                                                {"Size", 50, 0, 100}}};
// Subject and From share the list's width beyond the designed columns.
constexpr std::array<int, 2> kSharingColumns = {hcSubject, hcFrom};

TValueLabel* NewRightAlignedLabel(const QString& text, const char* accessibleName) {
    auto* label = new TValueLabel(text, QString::fromLatin1(accessibleName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QPushButton* NewButton(const char* objectName, const QString& caption) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(objectName));
    SetButtonCaption(*button, caption);
    return button;
}

void SetCaptionColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

void SetButtonCaption(QPushButton& button, const QString& caption) {
    button.setText(caption);
    QString name = caption;
    button.setAccessibleName(name.remove(QLatin1Char('&')));
}

// ---------------------------------------------------------------------------
// Construction

THaupt::THaupt(QWidget* parent)
    : QWidget(parent),
      IdAntiFreeze1(std::make_unique<TIdAntiFreeze>()),
      IdPOP(std::make_unique<TIdPOP3>()),
      ImageList1(MakeSmallImages()),
      Notifier(std::make_unique<TDesktopNotifier>()) {
    SetUpOAuth2();
    AskAcceptCertificate = [this](const TCertificateQuestion& question) {
        return AskCertificate(this, question);
    };
    setObjectName(QStringLiteral("Haupt"));
    IdAntiFreeze1->ProcessEvents = [this] { PumpEvents(); };

    IdPOP->MaxLineAction = maException;
    IdPOP->ReadTimeout = 0;
    SetUpCheckRound();
    IdMsg.SetAttachmentEncoding("MIME");
    IdMsg.SetEncoding(meMIME);

    BuildWindow();
    ConnectSignals();
    BuildJunkMenu();
    BindPOP3Events();
    SetUpTray();
    SetUpQuit();
}

THaupt::~THaupt() {
    // The notifications point into this window; nothing may call them while
    // the members are torn down.
    IdPOP->OnStatus = nullptr;
    IdPOP->OnWorkBegin = nullptr;
    IdPOP->OnWork = nullptr;
    IdPOP->OnWorkEnd = nullptr;
}

void THaupt::BuildWindow() {
    setWindowTitle(QStringLiteral("Orvenna Glimmerpost  - ") + QString::fromLatin1(kMakerAddress));
    QFont windowFont(QStringLiteral("MS Sans Serif"), 8);
    windowFont.setStyleHint(QFont::SansSerif);
    setFont(windowFont);
    resize(kWindowWidth, kWindowHeight);

    // Made first, so it comes first in the tab order.
    QWidget* accountRow = BuildAccountRow();
    auto* topBand = new QWidget;
    auto* topLayout = new QHBoxLayout(topBand);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(BuildServerGroup());
    topLayout->addWidget(BuildInfoGroup(), 1);
    designedSizes_.FixAtLeast(*topBand, {0, kTopBandHeight});

    auto* windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(4, 4, 4, 4);
    windowLayout->setSpacing(4);
    windowLayout->addWidget(accountRow);
    windowLayout->addWidget(topBand);
    windowLayout->addWidget(BuildListGroup(), 1);

    designedSizes_.MinimumAtLeast(*this, {kMinimumWidth, kMinimumHeight});
    designedSizes_.Apply(*this);

    // Until an accounts file is read, the edits are an account not saved.
    loadedAccount_ = AccountFromEdits();
    loadedAccount_.Name = kDefaultAccountName;
    FillAccountChoice();
}

QWidget* THaupt::BuildServerGroup() {
    auto* group = new QGroupBox(QStringLiteral("Server"));

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setVerticalSpacing(3);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto addRow = [&](const char* caption, const char* objectName, const QString& text,
                            QLabel** labelOut) {
        auto* label = new QLabel(QString::fromLatin1(caption));
        auto* edit = new QLineEdit(text);
        edit->setObjectName(QString::fromLatin1(objectName));
        edit->setAccessibleName(label->text());
        label->setBuddy(edit);
        form->addRow(label, edit);
        if (labelOut) *labelOut = label;
        return edit;
    };
    EdServer = addRow("POP3 Server:", "EdServer", QString::fromLatin1(kDefaultHost), nullptr);
    EdPort = addRow("Port:", "EdPort", QString::fromLatin1(kDefaultPort), nullptr);
    LblSecurity = new QLabel(QStringLiteral("Security:"));
    LblSecurity->setObjectName(QStringLiteral("LblSecurity"));
    CbSecurity = BuildSecurityChoice();
    CbSecurity->setAccessibleName(LblSecurity->text());
    LblSecurity->setBuddy(CbSecurity);
    form->addRow(LblSecurity, CbSecurity);
    // A combo box keeps the minimum size of the font it had first; its
    // longest choice must stay readable after a font change.
    designedSizes_.Add([this] { CbSecurity->setMinimumWidth(CbSecurity->sizeHint().width()); });
    LblAuthentication = new QLabel(QStringLiteral("Authentication:"));
    LblAuthentication->setObjectName(QStringLiteral("LblAuthentication"));
    CbAuthentication = BuildSignInChoice();
    CbAuthentication->setAccessibleName(LblAuthentication->text());
    LblAuthentication->setBuddy(CbAuthentication);
    form->addRow(LblAuthentication, CbAuthentication);
    designedSizes_.Add(
        [this] { CbAuthentication->setMinimumWidth(CbAuthentication->sizeHint().width()); });
    EdUser = addRow("Username:", "EdUser", QString(), nullptr);
    EdPw = addRow("Password:", "EdPw", QString(), &LblPw);
    LblPw->setObjectName(QStringLiteral("LblPw"));
    EdPw->setEchoMode(QLineEdit::Password);
    EdPw->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    SetCaptionColour(LblPw, Qt::black);
    CbRememberPw = new QCheckBox(QStringLiteral("Remember password"));
    CbRememberPw->setObjectName(QStringLiteral("CbRememberPw"));
    CbRememberPw->setAccessibleName(CbRememberPw->text());
    CbRememberPw->setEnabled(false);
    CbRememberPw->setToolTip(QStringLiteral("Passwords are not remembered in this window."));
    form->setWidget(form->rowCount(), QFormLayout::FieldRole, CbRememberPw);
    LblKeyring = new QLabel;
    LblKeyring->setObjectName(QStringLiteral("LblKeyring"));
    LblKeyring->setAccessibleName(QStringLiteral("Keyring"));
    LblKeyring->setWordWrap(true);
    LblKeyring->hide();
    form->setWidget(form->rowCount(), QFormLayout::FieldRole, LblKeyring);

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    BtnConnect = NewButton("BtnConnect", QStringLiteral("Connect"));
    BtnDisconnect = NewButton("BtnDisconnect", QStringLiteral("Disconnect"));
    ImgConnected = new QLabel;
    ImgConnected->setObjectName(QStringLiteral("ImgConnected"));
    ImgConnected->setAccessibleName(QStringLiteral("Connected"));
    ImgConnected->setFixedSize(kConnectedPictureSize, kConnectedPictureSize);
    ImgConnected->setPixmap(MakeConnectedPicture());
    ImgConnected->setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy keepPlace = ImgConnected->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    ImgConnected->setSizePolicy(keepPlace);
    ImgConnected->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnConnect);
    buttons->addWidget(ImgConnected);
    buttons->addWidget(BtnDisconnect);

    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(form);
    layout->addWidget(rule);
    layout->addLayout(buttons);
    layout->addStretch(1);
    designedSizes_.FixAtLeast(*group, {kServerGroupWidth, 0});
    return group;
}

QWidget* THaupt::BuildInfoGroup() {
    auto* group = new QGroupBox(QStringLiteral("Info"));

    ImgLogo = new QLabel;
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    ImgLogo->setAccessibleName(QStringLiteral("Logo"));
    ImgLogo->setFixedSize(kLogoWidth, kLogoHeight);
    ImgLogo->setPixmap(QPixmap::fromImage(LoadLogo()));

    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Log"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(kLogStartLines.join(QLatin1Char('\n')));
    Memo1->hide();

    PanLogo = new QFrame;
    PanLogo->setObjectName(QStringLiteral("PanLogo"));
    PanLogo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    designedSizes_.FixAtLeast(*PanLogo, {kPanLogoWidth, kPanLogoHeight});
    PanLogo->setAutoFillBackground(true);
    auto* productName = new QLabel(QStringLiteral("Orvenna Glimmerpost"));
    QFont nameFont = productName->font();
    nameFont.setPixelSize(kProductNamePixelHeight);
    productName->setFont(nameFont);
    auto* panelLayout = new QVBoxLayout(PanLogo);
    panelLayout->setContentsMargins(2, 1, 2, 1);
    panelLayout->setSpacing(0);
    for (QLabel* line : {productName, new QLabel(QString::fromLatin1(kPanelCreditMaker)),
                         new QLabel(QString::fromLatin1(kPanelCreditAddress))}) {
        line->setAlignment(Qt::AlignCenter);
        panelLayout->addWidget(line);
    }

    // Logo, memo and panel share one cell: the memo covers the logo once it
    // is shown, and the panel lies above both.
    auto* layout = new QGridLayout(group);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(ImgLogo, 0, 0, Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(Memo1, 0, 0);
    layout->addWidget(PanLogo, 0, 0, Qt::AlignBottom | Qt::AlignRight);
    return group;
}

QWidget* THaupt::BuildListGroup() {
    auto* group = new QGroupBox(QStringLiteral("List"));

    auto* countStrip = new QWidget;
    LblMailCount = NewRightAlignedLabel(QStringLiteral("0000"), "Mail count");
    LblMailCount->setObjectName(QStringLiteral("LblMailCount"));
    LblMailCount->setMinimumWidth(40);
    LblSize = NewRightAlignedLabel(QStringLiteral("0000"), "Mailbox size");
    LblSize->setObjectName(QStringLiteral("LblSize"));
    LblSize->setMinimumWidth(70);
    LblWork = NewRightAlignedLabel(QString(), "Transfer");
    LblWork->setObjectName(QStringLiteral("LblWork"));
    designedSizes_.FixAtLeast(*LblWork, {kWorkLabelWidth, 0}, [this] {
        return QSize(LblWork->fontMetrics().horizontalAdvance(kWidestWorkText) +
                         2 * (LblWork->frameWidth() + LblWork->margin()),
                     0);
    });
    PBar = new QProgressBar;
    PBar->setObjectName(QStringLiteral("PBar"));
    PBar->setAccessibleName(QStringLiteral("Progress"));
    PBar->setFixedSize(kProgressWidth, kProgressHeight);
    PBar->setTextVisible(false);
    QSizePolicy keepPlace = PBar->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    PBar->setSizePolicy(keepPlace);

    auto* strip = new QHBoxLayout(countStrip);
    strip->setContentsMargins(2, 0, 2, 0);
    strip->addWidget(new QLabel(QStringLiteral("Mail count:")));
    strip->addWidget(LblMailCount);
    strip->addSpacing(24);
    strip->addWidget(new QLabel(QStringLiteral("Mailbox size:")));
    strip->addWidget(LblSize);
    strip->addStretch(1);
    strip->addWidget(LblWork);
    strip->addSpacing(6);
    strip->addWidget(PBar);
    designedSizes_.FixAtLeast(*countStrip, {0, kCountStripHeight});

    LvList = NewReportList("LvList", "Headlines", kColumns, QAbstractItemView::ExtendedSelection);
    designedSizes_.Add([this] {
        FitColumnsToCaptions(*LvList, kColumns);
        ShareSpareWidth(*LvList, kColumns, kSharingColumns);
    });
    KeepSpareWidthShared(*LvList, kColumns, kSharingColumns);
    LvList->setSortingEnabled(false);
    LvList->header()->setSectionsClickable(true);

    auto* buttonStrip = new QFrame;
    buttonStrip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    BtnGetHeadlines = NewButton("BtnGetHeadlines", QStringLiteral("&Get Headlines"));
    BtnView = NewButton("BtnView", QStringLiteral("&View selected"));
    BtnDel = NewButton("BtnDel", QStringLiteral("&Delete selected"));
    auto* credit = new QLabel(QString::fromLatin1(kStripCredit));
    credit->setEnabled(false);
    auto* buttons = new QHBoxLayout(buttonStrip);
    buttons->setContentsMargins(6, 4, 8, 4);
    buttons->addWidget(BtnGetHeadlines);
    buttons->addWidget(BtnView);
    buttons->addWidget(BtnDel);
    buttons->addStretch(1);
    buttons->addWidget(credit);
    designedSizes_.FixAtLeast(*buttonStrip, {0, kButtonStripHeight});

    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 2, 4, 4);
    layout->setSpacing(2);
    layout->addWidget(countStrip);
    layout->addWidget(BuildCheckRow());
    layout->addWidget(LvList, 1);
    layout->addWidget(buttonStrip);
    return group;
}

void THaupt::ConnectSignals() {
    connect(BtnConnect, &QPushButton::clicked, this, [this] { OnConnectClicked(); });
    connect(EdPw, &QLineEdit::returnPressed, this, [this] { OnConnectClicked(); });
    // Any change but the program's own (made with the signals blocked) is
    // the person's: a click, the space key, a screen reader's Toggle.
    connect(CbRememberPw, &QCheckBox::toggled, this,
            [this](bool checked) { Guarded([this, checked] { CbRememberPwClick(checked); }); });
    connect(BtnDisconnect, &QPushButton::clicked, this, [this] { OnDisconnectClicked(); });
    connect(BtnGetHeadlines, &QPushButton::clicked, this,
            [this] { Guarded([this] { BtnGetHeadlinesClick(); }); });
    connect(BtnView, &QPushButton::clicked, this, [this] { Guarded([this] { BtnViewClick(); }); });
    connect(BtnDel, &QPushButton::clicked, this, [this] { Guarded([this] { BtnDelClick(); }); });
    connect(LvList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { Guarded([this, column] { LvListColumnClick(column); }); });
    LblPw->installEventFilter(this);
    LvList->installEventFilter(this);
    CbAccount->installEventFilter(this);
}

void THaupt::BindPOP3Events() {
    IdPOP->OnStatus = [this](TIdComponent* sender, TIdStatus status, const std::string& text) {
        IdPOPStatus(sender, status, text);
    };
    IdPOP->OnWorkBegin = [this](TIdComponent* sender, TWorkMode mode, int32_t max) {
        IdPOPWorkBegin(sender, mode, max);
    };
    IdPOP->OnWork = [this](TIdComponent* sender, TWorkMode mode, int32_t count) {
        IdPOPWork(sender, mode, count);
    };
    IdPOP->OnWorkEnd = [this](TIdComponent* sender, TWorkMode mode) { IdPOPWorkEnd(sender, mode); };
}

// ---------------------------------------------------------------------------
// The log

void THaupt::LogLine(std::string_view text) {
    if (Memo1->isHidden()) {
        Memo1->show();
        PanLogo->hide();
    }
    // During the listing a pump per line would repaint list and log for
    // every message; there the pumps are spaced out instead.
    if (FetchingHeadlines) {
        PumpListingEvents();
    } else {
        PumpEvents();
    }
    // A message may carry line breaks of its own (a server's reply text ends
    // in CR LF); they become line breaks of the log.
    QString line = DisplayText(text);
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    pendingLog_ << line;
    // Asked line by line: noticing a closed connection logs its status
    // line, which belongs right after this one.
    logConnected_ = IdPOP->IsOpen();
    if (!holdOutput_) FlushLog();
}

void THaupt::FlushLog() {
    if (pendingLog_.isEmpty()) return;
    // One append for all held lines: each append on its own lays out its
    // line and scrolls the log at once.
    const QString lines = pendingLog_.join(QLatin1Char('\n'));
    pendingLog_.clear();
    Memo1->appendPlainText(lines);
    LblMailCount->setText(QString::number(MailCount));
    LblSize->setText(QString::number(MailboxKb) + QStringLiteral(" kb"));
    ImgConnected->setVisible(logConnected_);
    ShowTrayCount();
}

void THaupt::ShowHeldOutput() {
    FlushLog();
    AddHeldLines();
    if (heldWorkCount_) {
        ShowWorkCount(*heldWorkCount_);
        heldWorkCount_.reset();
    }
}

void THaupt::PumpEvents() {
    ShowHeldOutput();
    QCoreApplication::processEvents();
    lastListingPump_.start();
}

void THaupt::PumpListingEvents() {
    if (lastListingPump_.isValid() && lastListingPump_.elapsed() < kListingPumpIntervalMs) return;
    PumpEvents();
}

// ---------------------------------------------------------------------------
// Session commands

void THaupt::BtnConnectClick() {
    LvList->clear();
    MailCount = 0;
    MailboxKb = 0;
    if (IdPOP->IsOpen()) EndSession();
    try {
        ApplyServerSettings();
        LogLine("Connecting to " + IdPOP->Host + ":" + IntToStr(IdPOP->Port) + "...");
        if (!StartWithAccessToken([this] { return StartConnectionAskingForCertificate(); }, true))
            return;
        LogLine("connected.");
        checksWaitNoted_ = false;
        RememberAfterConnect();
        LogLine("checking messages...");
        PumpEvents();
        Memo1->repaint();
        PumpEvents();
        MailCount = IdPOP->QueryCount();
        MailboxKb = IdPOP->QueryMailboxTotal() / 1024;
        LogLine("..done.");
    } catch (const EOAuthError& e) {
        // The person's own Cancel (or Disconnect) is no fault.
        LogLine(e.Message() == kOAuthAbandoned ? std::string("OAuth2 sign-in cancelled.")
                                               : "[EXCEPTION] " + e.Message());
    } catch (const Exception& e) {
        LogLine("[EXCEPTION] " + e.Message());
    }
}

void THaupt::ApplyServerSettings() {
    TAccount account = AccountFromEdits();
    // Connect takes the edits as they are; a port that is no number fails.
    account.Host = UserText(EdServer->text());
    account.Port = StrToInt(UserText(EdPort->text()));
    ApplyAccountSettings(*IdPOP, account, &TrustedCertificates);
    IdPOP->Password = SecretText(EdPw->text());
}

void THaupt::BtnDisconnectClick() {
    EndSession();
}

void THaupt::EndSession() {
    IdPOP->EndConnection();
    switch (IdPOP->QuitOutcome()) {
        case TIdPOP3::TQuitOutcome::NothingMarked:
            break;
        case TIdPOP3::TQuitOutcome::Confirmed:
            LogLine("The server confirmed the deletion of the marked messages.");
            break;
        case TIdPOP3::TQuitOutcome::NotConfirmed:
            LogLine(
                "The marked messages stay on the server: the server did not confirm their "
                "deletion (" +
                Trim(IdPOP->QuitFailure()) + ").");
            break;
    }
}

void THaupt::LblPwDblClick() {
    if (EdPw->echoMode() == QLineEdit::Password) {
        EdPw->setEchoMode(QLineEdit::Normal);
        SetCaptionColour(LblPw, Qt::red);
    } else {
        EdPw->setEchoMode(QLineEdit::Password);
        SetCaptionColour(LblPw, Qt::black);
    }
}

void THaupt::FormShow() {
    FetchingHeadlines = false;
    ViewInProgress = false;
    PBar->hide();
    AbortRequested = false;
    LblWork->clear();
    SortColumn = 0;
}

void THaupt::FormClose() {
    if (IdPOP->IsOpen()) IdPOP->EndConnection();
}

// ---------------------------------------------------------------------------
// Notifications of IdPOP

void THaupt::IdPOPStatus(TIdComponent*, TIdStatus, const std::string& text) {
    LogLine("[POP] " + text);
}

void THaupt::IdPOPWorkBegin(TIdComponent*, TWorkMode, int32_t workCountMax) {
    if (!ViewInProgress) ExpectedBytes = workCountMax;
    PBar->setMaximum(std::max(ExpectedBytes, 0));
    PBar->setValue(0);
    if (ExpectedBytes > 0) PBar->show();
}

void THaupt::IdPOPWork(TIdComponent*, TWorkMode, int32_t workCount) {
    // Raised for every received line: the count waits for the next pump,
    // which comes at most every kListingPumpIntervalMs while data flows and
    // from the anti-freeze while the server is silent, so the latest count
    // is never left unshown. Before the listing holds its output the count
    // shows at once.
    if (FetchingHeadlines && !holdOutput_) {
        ShowWorkCount(workCount);
    } else {
        heldWorkCount_ = workCount;
    }
    PumpListingEvents();
}

void THaupt::ShowWorkCount(int32_t workCount) {
    if (ExpectedBytes <= 0) {
        LblWork->setText(QString::number(workCount) + QStringLiteral(" ..."));
    } else {
        PBar->setValue(std::clamp(workCount, 0, ExpectedBytes));
        LblWork->setText(QString::number(workCount) + QStringLiteral(" / ") +
                         QString::number(ExpectedBytes));
    }
}

void THaupt::IdPOPWorkEnd(TIdComponent*, TWorkMode) {
    heldWorkCount_.reset();
    PBar->setValue(0);
    LblWork->clear();
    PBar->hide();
}

// ---------------------------------------------------------------------------
// One command at a time

THaupt::TConnectionCommand::TConnectionCommand(THaupt& window) : window_(window) {
    ++window_.busyDepth_;
}

THaupt::TConnectionCommand::~TConnectionCommand() {
    if (--window_.busyDepth_ == 0) window_.ConnectionCommandEnded();
}

bool THaupt::RefusedWhileBusy(std::string_view command) {
    if (!ConnectionBusy()) return false;
    LogLine(std::string(command) + " refused: the connection is busy.");
    return true;
}

void THaupt::ConnectionCommandEnded() {
    // Requests that arrived while the command ran; they run as fresh events
    // so that no exception of theirs meets the command's clean-up.
    if (disconnectPending_) {
        disconnectPending_ = false;
        QTimer::singleShot(0, this, [this] { OnDisconnectClicked(); });
    }
    if (closePending_) {
        closePending_ = false;
        QTimer::singleShot(0, this, [this] {
            // A hidden window's close may not end the program by itself.
            if (close() && quitRequested_) QCoreApplication::quit();
        });
    }
}

void THaupt::AbandonRunningCommand() {
    // The running command's wait gives up and drops the socket. A headline
    // retrieval then skips the numbers left, as after "Abort", instead of
    // failing once per message on the dropped connection.
    IdPOP->RequestAbandon();
    CheckRound->AbandonRunning();
    if (FetchingHeadlines) AbortRequested = true;
    oauthWaitAbandoned_ = true;
}

void THaupt::OnConnectClicked() {
    Guarded([this] {
        if (RefusedWhileBusy("Connect")) return;
        TConnectionCommand command(*this);
        BtnConnectClick();
    });
}

void THaupt::OnDisconnectClicked() {
    Guarded([this] {
        if (ConnectionBusy()) {
            // The disconnect itself follows once that command has ended.
            AbandonRunningCommand();
            disconnectPending_ = true;
            return;
        }
        TConnectionCommand command(*this);
        BtnDisconnectClick();
    });
}

// ---------------------------------------------------------------------------
// Window events

void THaupt::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) designedSizes_.Apply(*this);
    // The user sees the window: what the tray counted as new is seen.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        ResetNewCount();
        // The person may have opened the keyring meanwhile.
        if (remembered_ && remembered_->Secrets && !CbRememberPw->isEnabled())
            Guarded([this] { CheckKeyring(); });
    }
}

void THaupt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
    ResetNewCount();
}

void THaupt::closeEvent(QCloseEvent* event) {
    if (!quitRequested_ && ClosesToTray()) {
        // The checks go on; the tray's menu quits.
        event->ignore();
        hide();
        // Closing ends the user's session as it always did (marked
        // deletions go as Disconnect sends them); left open, it would hold
        // back every timed check. A running command ends first.
        if (ConnectionBusy()) {
            disconnectPending_ = IdPOP->IsOpen() || disconnectPending_;
        } else if (IdPOP->IsOpen()) {
            OnDisconnectClicked();
        }
        if (!trayNoteGiven_ && Notifier) {
            Notifier->NotifyText(
                QStringLiteral("Glimmerpost keeps checking in the panel. Quit from its menu."));
        }
        trayNoteGiven_ = true;
        return;
    }
    if (ConnectionBusy()) {
        AbandonRunningCommand();
        closePending_ = true;
        event->ignore();
        return;
    }
    bool ended = false;
    Guarded([this, &ended] {
        TConnectionCommand command(*this);
        FormClose();
        ended = true;
    });
    // A failed "QUIT" has been shown; the window stays and the program goes
    // on. The connection is closed all the same, so the next close ends it.
    if (ended) {
        event->accept();
    } else {
        quitRequested_ = false;
        event->ignore();
    }
}

void THaupt::ShareListWidth() {
    ShareSpareWidth(*LvList, kColumns, kSharingColumns);
}

bool THaupt::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LblPw && event->type() == QEvent::MouseButtonDblClick) {
        Guarded([this] { LblPwDblClick(); });
        return true;
    }
    if (watched == CbAccount && event->type() == QEvent::KeyPress) {
        // Keys that step through the closed account box stop before "New
        // account…", which opens the name dialog only when chosen on purpose
        // (from the open list).
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int last = CbAccount->count() - 1;
        if (key == Qt::Key_End || key == Qt::Key_PageDown ||
            (key == Qt::Key_Down && CbAccount->currentIndex() + 1 >= last)) {
            if (last > 0 && CbAccount->currentIndex() != last - 1) {
                CbAccount->setCurrentIndex(last - 1);
                Guarded([this, last] { CbAccountActivated(last - 1); });
            }
            return true;
        }
        return false;
    }
    if (watched == LvList && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (text.size() == 1 && text[0].unicode() < 0x80) {
            const char key = static_cast<char>(text[0].unicode());
            Guarded([this, key] { LvListKeyPress(key); });
        }
        return false;  // the list still sees the key
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace glp
