// The main window: session settings, Connect and Disconnect, the log, the
// counters, the transfer progress and the headline list.
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountsFile.h"
#include "account/SecretStore.h"
#include "account/TrustedCertificates.h"
#include "app/CertificateQuestion.h"
#include "app/DesignedSizes.h"
#include "app/Pictures.h"
#include "app/ValueLabel.h"
#include "junk/JunkPreview.h"
#include "junk/JunkStore.h"
#include "mailbox/CheckRound.h"
#include "mailbox/TokenSource.h"
#include "message/IdMessage.h"
#include "net/IdAntiFreeze.h"
#include "net/IdComponent.h"
#include "pop3/IdPOP3.h"
#include "pop3/MailCheck.h"
#include "sendercheck/SenderCheck.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace glp {

class TMsgViewer;
class TOAuth2Waiting;
class TDesktopNotifier;
class TTrayIcon;

// Columns of the headline list.
enum THeadlineColumn : int { hcNumber = 0, hcSubject, hcFrom, hcDate, hcSize, hcColumnCount };
// The junk filter's column, added after the designed ones once the filter is
// in use (its database exists).
inline constexpr int hcJunk = hcColumnCount;
inline constexpr int kJunkColumnWidth = 60;
// The sender check's column, after the junk column, once a listing was
// checked.
inline constexpr int hcSender = hcJunk + 1;
inline constexpr int kSenderColumnWidth = 70;
// Header bytes of a listing kept for judging and learning; past it the
// further lines are neither judged nor learned from.
inline constexpr size_t kMaxListedHeaderBytes = 32 * 1024 * 1024;

// The name of the account the window makes when the accounts file has none.
inline constexpr const char* kDefaultAccountName = "Default";

// Sets a button's caption; its accessible name follows (without the "&").
void SetButtonCaption(QPushButton& button, const QString& caption);

// The headline listing and a message's transfer pump the window queue (log
// lines, new list lines, the transfer count) at most this often: often enough that Abort and
// Disconnect are served at once, rarely enough that a fast server is not held up by repainting.
// While the server is silent its waits pump this often too (the
// anti-freeze's slice during the listing).
inline constexpr int kListingPumpIntervalMs = 30;

class THaupt : public QWidget {
    Q_OBJECT

public:
    explicit THaupt(QWidget* parent = nullptr);
    ~THaupt() override;

    // ---- Components owned for the whole run ----
    std::unique_ptr<TIdAntiFreeze> IdAntiFreeze1;  // bound to the window's event loop
    std::unique_ptr<TIdPOP3> IdPOP;
    TIdMessage IdMsg;
    std::array<QPixmap, kSmallImageCount> ImageList1;
    TMsgViewer* MsgViewer = nullptr;  // set by the start-up; not owned

    // ---- Controls ----
    // The account worked on: the saved accounts and "New account…" (its
    // label "Account:" names it), with "Rename…" and "Remove…" beside it.
    QComboBox* CbAccount = nullptr;
    QLabel* LblAccount = nullptr;
    QPushButton* BtnRenameAccount = nullptr;
    QPushButton* BtnRemoveAccount = nullptr;
    QLineEdit* EdServer = nullptr;
    QLineEdit* EdPort = nullptr;
    // How the session is protected; its label "Security:" names it.
    QComboBox* CbSecurity = nullptr;
    QLabel* LblSecurity = nullptr;
    // How to sign in; its label "Authentication:" names it.
    QComboBox* CbAuthentication = nullptr;
    QLabel* LblAuthentication = nullptr;
    QLineEdit* EdUser = nullptr;
    QLineEdit* EdPw = nullptr;
    QLabel* LblPw = nullptr;
    // "Remember password": keeps the password in the desktop's keyring.
    QCheckBox* CbRememberPw = nullptr;
    // Under the box: why the keyring cannot keep the password now, in
    // words; hidden while it can.
    QLabel* LblKeyring = nullptr;
    QPushButton* BtnConnect = nullptr;
    QLabel* ImgConnected = nullptr;
    QPushButton* BtnDisconnect = nullptr;
    QLabel* ImgLogo = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QFrame* PanLogo = nullptr;
    TValueLabel* LblMailCount = nullptr;
    TValueLabel* LblSize = nullptr;
    TValueLabel* LblWork = nullptr;
    QProgressBar* PBar = nullptr;
    QTreeWidget* LvList = nullptr;
    QPushButton* BtnGetHeadlines = nullptr;
    QPushButton* BtnView = nullptr;
    QPushButton* BtnDel = nullptr;
    // The timed check: "Check every" [n] "min" in the count row.
    QCheckBox* CbCheckEvery = nullptr;
    QSpinBox* SeCheckMinutes = nullptr;
    QLabel* LblCheckMinutes = nullptr;
    QTimer* CheckTimer = nullptr;
    // "Start at login": the desktop's autostart entry exists.
    QCheckBox* CbStartAtLogin = nullptr;
    // "Quit" (Ctrl+Q, and the window's own right-click menu): ends the
    // program even while closing the window would only hide it to the tray.
    QAction* ActQuit = nullptr;

    // Asked by Connect when the server's certificate cannot be verified and
    // is not trusted for good: decline, once, or always. A modal question by
    // default (AskCertificate); tests replace it.
    TCertificateAsker AskAcceptCertificate;
    // OAuth2 (UHauptOAuth.cpp): opens the browser at the authorization
    // address (QDesktopServices by default; tests play the browser), and
    // asks for the account's OAuth2 settings on Connect when the client id
    // is missing (the small dialog by default).
    std::function<void(const std::string& url)> OpenBrowser;
    // Shown while Connect waits for the sign-in in the browser; built on
    // first use.
    TOAuth2Waiting* OAuth2Waiting = nullptr;
    std::function<bool(TOAuthSettings& settings)> AskOAuth2Settings;
    // The account's OAuth2 settings, as the accounts file keeps them.
    TOAuthSettings OAuth2Settings;
    // Asks a yes/no question (title, text); a modal question box by default,
    // default answer No. Tests replace it.
    std::function<bool(const QString& title, const QString& text)> AskYesNo;
    // Asks for a name (title, label, the text to start from); nothing when
    // cancelled. A modal input dialog by default; tests replace it.
    std::function<std::optional<QString>(const QString& title, const QString& label,
                                         const QString& initial)>
        AskName;
    // Certificates trusted for good: accepted by Connect and the timed check
    // without a question. In memory only until Remember gives its file.
    TTrustedCertificates TrustedCertificates;

    // ---- Staying informed (UHauptCheck.cpp) ----
    // The checks of every account, each in a short session of its own
    // connection, so they can run while the user's session on IdPOP is
    // open; it remembers what the checks of this run have seen.
    std::unique_ptr<TCheckRound> CheckRound;
    // Says when new mail arrived; the desktop's session bus by default.
    std::unique_ptr<TDesktopNotifier> Notifier;
    // The panel icon; null when the desktop offers no system tray.
    std::unique_ptr<TTrayIcon> TrayIcon;

    // ---- Window state ----
    int32_t MailCount = 0;           // messages as last reported by "STAT"
    int32_t MailboxKb = 0;           // total of "LIST" / 1024; 0 when unknown
    bool FetchingHeadlines = false;  // the headline retrieval runs
    bool ViewInProgress = false;     // the view command fetches a message
    bool AbortRequested = false;     // the user asked to abort the retrieval
    int32_t SortColumn = 0;          // headline column last clicked
    int32_t ExpectedBytes = 0;       // size of the transfer in progress; <= 0 unknown

    // Writes one line to the log (bytes, shown through DisplayText): reveals
    // the log on first use, processes pending window events, appends the
    // line and refreshes the counters and the connected picture. While the
    // headline listing reads its messages the line waits for the next pump
    // (or the listing's end) and is appended then, with the lines before it.
    void LogLine(std::string_view text);

    // ---- Session commands (plain routines; the button slots add the
    // one-command-at-a-time check and the error display) ----
    // Clears the list and counters, ends an open session (not guarded), then
    // connects and reads count and size; failures of that part are logged as
    // "[EXCEPTION] " lines. May be called from inside a running command.
    void BtnConnectClick();
    // EndConnection: "QUIT" when open, then close. Raises what that raises.
    void BtnDisconnectClick();
    // Ends the session (QUIT and close) and logs whether the server
    // confirmed the deletions marked in it.
    void EndSession();
    // Removes the storage files of IdMsg's attachments that the viewer does
    // not show, before IdMsg takes another message.
    void RemoveUnshownMessageFiles() noexcept;
    void LblPwDblClick();
    void FormShow();
    void FormClose();

    // ---- Notifications of IdPOP ----
    void IdPOPStatus(TIdComponent* sender, TIdStatus status, const std::string& text);
    void IdPOPWorkBegin(TIdComponent* sender, TWorkMode mode, int32_t workCountMax);
    void IdPOPWork(TIdComponent* sender, TWorkMode mode, int32_t workCount);
    void IdPOPWorkEnd(TIdComponent* sender, TWorkMode mode);

    // ---- Session protection (UHauptSecurity.cpp) ----
    // The choice of CbSecurity.
    TSecurityChoice SelectedSecurity() const;
    // Chooses security in CbSecurity (the port switch follows).
    void SelectSecurity(TSecurityChoice security);
    // CbSecurity changed to index: SSL/TLS turns port 110 into 995, any
    // other choice turns 995 back into 110; other ports stay as typed.
    void CbSecurityChange(int index);

    // ---- Remembered between runs (UHauptRemember.cpp) ----
    struct TRememberedPlaces {
        std::string AccountsFile;
        std::string TrustFile;
        std::string StateFile;
        // The desktop's keyring; null: passwords are not remembered.
        std::unique_ptr<TSecretStore> Secrets;
        // False: the account is read but not saved (a run started with
        // settings of its own on the command line).
        bool SaveAccount = true;
        // What the checks last saw of each mailbox (account/SeenMail); ""
        // keeps it for this run only.
        std::string SeenMailFile;
    };
    // Remembers from now on: loads the trusted certificates and the last
    // used account (the state file names it; else the first) into the edits,
    // restores the window's geometry, and reads the account's password from
    // the keyring (ticking "Remember password"). Without a keyring that
    // answers, the box is disabled with a tooltip saying why. Problems of the
    // files are logged with file, line and what was wrong. Without this call
    // (tests) nothing is read or written.
    void Remember(TRememberedPlaces places);
    // At exit: the account (only when a setting changed) and the state file.
    void SaveRemembered();
    // "Remember password" changed by the person (a click, a key, a screen
    // reader's Toggle): unticked removes the password from the keyring;
    // ticked stores it at the next successful Connect. The program's own
    // changes of the box do not come here.
    void CbRememberPwClick(bool checked);
    // Asks the keyring how it stands. When it cannot keep a password (locked,
    // no default keyring, no Secret Service) the box is unticked and
    // disabled and LblKeyring says why in words (logged once); when it can,
    // the box is offered again, with the password it keeps for the account
    // shown when none is typed. Runs at start, after a failed store, and
    // when the window becomes active while the box is not offered.
    void CheckKeyring();
    // ---- The account chooser (UHauptAccounts.cpp) ----
    // CbAccount chose the entry at index: another account is shown (after
    // asking to disconnect first while a session is open), "New account…"
    // asks for a name and starts one with the default settings. The edits'
    // changes to the account shown are saved first.
    void CbAccountActivated(int index);
    // "Rename…": asks for the new name (not empty, not taken, one the
    // accounts file can hold) and saves it.
    void BtnRenameAccountClick();
    // "Remove…": asks, then removes the account from the file and its
    // password from the keyring, and shows the first account left.
    void BtnRemoveAccountClick();
    // The name of the account the edits show.
    const std::string& ShownAccountName() const noexcept { return loadedAccount_.Name; }
    // ---- Sign-in (UHauptSignIn.cpp) ----
    // The choice of CbAuthentication, for the session and as the accounts
    // file keeps it; and the choice a remembered account names.
    TSignInChoice SelectedSignIn() const;
    void SelectSignIn(TSignInChoice signIn);

    // ---- Checks in short sessions (UHauptCheck.cpp) ----
    // A tick of CheckTimer: one round of checks, one account after another,
    // unless a command runs. The account shown is checked with "Check
    // every" on, unless the user's session on it is open (then it is
    // skipped, so the timer never ends that session) with the Server
    // group's settings and password; every other saved account whose check
    // is on with its password from the keyring. One notice for the new mail
    // of the whole round.
    void CheckTimerTick();
    // "Check now" of the tray menu: a round over every account whose check
    // is on, and the account shown in any case; refused with a log line
    // while a command runs, and for the account shown while its session is
    // open.
    void CheckNow();
    // Shows one account's check: the counters (of the account shown) and
    // the tray, "Check: ..." or the failure as "[EXCEPTION] " line (no error
    // box; with the account's name when several are saved); timed: whether
    // the round came from the timer.
    void ShowCheck(const TAccountCheck& check, bool timed);
    // Shows the window in front (tray click and "Show"); the tray's count
    // of new messages starts again.
    void ShowInFront();
    // A tray menu entry of the saved account at index: the window in front,
    // working on that account (asking to disconnect first, as the chooser
    // does).
    void ShowAccountInFront(int index);
    // A click on the new-mail notice: the window in front, showing account
    // (when named and not shown); Get Headlines runs, after a Connect when
    // no session is open and the password (or OAuth2) is at hand, and the
    // newest message is selected.
    void OpenFromNotice(const std::string& account = {});
    // True when closing the window hides it instead: an account's check is
    // on and the desktop has a tray.
    bool ClosesToTray() const;
    // The tray's and the window's "Quit": closes the window as without a
    // tray (a running command is abandoned first) and ends the program.
    void QuitForReal();
    // "Start at login" toggled: writes or removes the autostart entry; a
    // failure is logged and the box shows what is on the disk.
    void StartAtLoginClick(bool on);
    // "--hidden" (the start at log-in): stays in the tray (without a tray
    // the window shows) and checks at once when the password is remembered.
    void StartHidden();
    // Messages new since the window was last shown (the tray's badge).
    int32_t NewSinceShown() const noexcept { return newSinceShown_; }

    // ---- Headline list commands (UHauptList.cpp) ----
    void BtnGetHeadlinesClick();
    // The retrieval loop behind "Get Headlines": count check (reconnecting
    // when it changed), then one line per message, skipping after an abort.
    void ListHeadlines();
    void BtnViewClick();
    void BtnDelClick();
    void LvListKeyPress(char key);
    void LvListColumnClick(int column);
    // < 0, 0, > 0 as line a sorts before, with or after line b.
    int LvListCompare(const QTreeWidgetItem& a, const QTreeWidgetItem& b) const;

    // ---- Sender check (UHauptSender.cpp) ----
    // How listings check senders (DNS servers); none (tests that set none):
    // no check.
    std::optional<TSenderCheckSettings> SenderCheck;

    // ---- Junk filter (UHauptJunk.cpp) ----
    // The junk filter's database; empty (tests that set none): no filter.
    std::string JunkDatabase;
    // The list's context menu (learning, friends and blocks, "Select junk").
    QMenu* JunkMenu = nullptr;
    // Judges every listed line from its header into the "Junk" column
    // (shown from now on); nothing while the database does not exist.
    void JudgeHeadlines();
    // "j" / "n" and the menu: learns the selected lines as junk or good
    // from their headers (making the database), then judges the list again.
    void MarkSelectedAsJunk(bool junk);
    // "Always junk / good from this sender": the selected lines' senders
    // become block / friend entries; the list is judged again.
    void ListSelectedSenders(bool junk);
    // Selects the lines judged junk and marks them for deletion as Delete
    // selected does; Disconnect sends the deletions.
    void SelectJunk();

    // ---- One command at a time on the connection ----
    // Marks the connection as used by one command while it lives. When the
    // outermost one ends, a Disconnect or close requested meanwhile runs
    // (queued to the event loop).
    class TConnectionCommand {
    public:
        explicit TConnectionCommand(THaupt& window);
        ~TConnectionCommand();
        TConnectionCommand(const TConnectionCommand&) = delete;
        TConnectionCommand& operator=(const TConnectionCommand&) = delete;

    private:
        THaupt& window_;
    };
    // True while a command uses the connection.
    bool ConnectionBusy() const noexcept { return busyDepth_ > 0; }
    // While the connection is busy: logs that the named command was refused
    // and returns true.
    bool RefusedWhileBusy(std::string_view command);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    QWidget* BuildServerGroup();
    QWidget* BuildInfoGroup();
    QWidget* BuildListGroup();
    void ConnectSignals();
    // The row of the check controls under the counters, and the timer.
    QWidget* BuildCheckRow();
    void SetUpTray();
    // The window's "Quit" action: shortcut and right-click menu.
    void SetUpQuit();
    // Runs the checks of one round (timed: only the shown account's box
    // decides for it) and sends its notice.
    void RunCheckRound(bool timed);
    // Runs CheckTimer when any account's check is on (see UpdateCheckTimer
    // in UHauptCheck.cpp for its step), stops it otherwise.
    void UpdateCheckTimer();
    // The check round's mailboxes: the account shown signs in with the
    // Server group's password and token source, the others with the
    // keyring's and a token source that never asks the browser.
    void SetUpCheckRound();
    // The saved accounts other than the one shown whose check is on.
    std::vector<TAccount> OtherAccountsToCheck() const;
    // True when more than one account is saved: log lines and notices name
    // the account then.
    bool NamesAccounts() const { return accountsRead_.Accounts.size() > 1; }
    // The name to put before a check's log line ("" when none is needed).
    std::string CheckPrefix(const std::string& account) const;
    // The tray's badge and tooltip for the counts now.
    void ShowTrayCount();
    // Starts the tray's count of new messages again (the window is seen).
    void ResetNewCount();
    // Copies the Server group's settings into IdPOP (Connect and checks),
    // the security choice included; of accepted certificates only the one
    // trusted for good for that host and port.
    void ApplyServerSettings();
    // The "Account:" row above the Server group (UHauptAccounts.cpp).
    QWidget* BuildAccountRow();
    // Fills CbAccount from the accounts known and selects the one shown.
    void FillAccountChoice();
    // Shows account in the edits and the check row, with its password from
    // the keyring (the box ticked when one is kept).
    void ShowAccount(const TAccount& account);
    // Applies change to the accounts file as it is now (ChangeAccountsFile,
    // only when remembering; else to the accounts known) and keeps the
    // result as read, so an account another program added is neither lost
    // nor hidden; false after a failure, which is logged.
    bool WriteAccounts(const TAccountsChange& change);
    // Disconnects after asking, when a session is open; false when the user
    // said no, a command runs, or the session did not end.
    bool LeaveOpenSession();
    // A name for an account: asks (title, start text) until the answer is
    // usable or cancelled (nothing).
    std::optional<std::string> AskAccountName(const QString& title, const QString& initial);
    // The "Security:" combo box of the Server group (UHauptSecurity.cpp).
    QComboBox* BuildSecurityChoice();
    // The "Authentication:" combo box of the Server group (UHauptSignIn.cpp).
    QComboBox* BuildSignInChoice();
    // Opens IdPOP's session; true when it is open. A certificate that cannot
    // be verified (and is not trusted for good) is logged and put to
    // AskAcceptCertificate, with the change warning when another one was
    // trusted there: declined, the connection stays closed (false); once, one
    // more connect accepts exactly that certificate and forgets it again;
    // always, it is trusted for good first. Other failures raise.
    bool StartConnectionAskingForCertificate();
    // Runs start (which opens IdPOP's session and says whether it is open).
    // With OAuth2 chosen it first sets IdPOP's access token, asking for the
    // settings when interactive and they are incomplete (cancelled: false),
    // and after a refused token renews it once and runs start again. Raises
    // what start raises, and EOAuthError.
    bool StartWithAccessToken(const std::function<bool()>& start, bool interactive);
    void SetUpOAuth2();
    // The token source of the mailbox and OAuth2 settings shown now.
    TOAuthTokenSource& TokenSourceForEdits();
    // A token source for a saved account that is not shown: the refresh
    // token in the keyring only; where the browser would be needed, it
    // raises and the check's log line says to show the account and connect.
    std::unique_ptr<TOAuthTokenSource> MakeUnattendedTokenSource(const TAccount& account);
    // The warning for a refused certificate when another one was trusted
    // for good on host and port; "" otherwise.
    std::string CertificateChangeWarning(const std::string& host, int32_t port,
                                         const EIdTLSCertificateError& refusal) const;
    // Fills the password edit from the keyring (ticking the box) when it
    // keeps one for the mailbox the edits show; a failure is logged.
    void LookUpShownPassword();
    // After the server accepted the log-in: stores the password when
    // "Remember password" is ticked and saves a changed account.
    void RememberAfterConnect();
    // The account as the edits show it now.
    TAccount AccountFromEdits() const;
    // Writes the account when it differs from the one loaded.
    void SaveAccountIfChanged();
    TSecretKey SecretKeyFromEdits() const;
    void BindPOP3Events();
    void OnConnectClicked();
    void OnDisconnectClicked();
    void ConnectionCommandEnded();
    // Ends the command that uses the connection now, so that a Disconnect or
    // close can follow it.
    void AbandonRunningCommand();
    // Appends the lines held back (in one go) and refreshes the counters
    // and the connected picture.
    void FlushLog();
    // Shows what waits for a pump: the listing's log lines and new list
    // lines, and the latest transfer count.
    void ShowHeldOutput();
    // Puts the held list lines into the list, in their order.
    void AddHeldLines();
    // Shows a transfer count in LblWork and the progress bar.
    void ShowWorkCount(int32_t workCount);
    // Shows what is held back, then processes pending window events.
    void PumpEvents();
    // The same, but only when kListingPumpIntervalMs have passed since the
    // last pump.
    void PumpListingEvents();

    int busyDepth_ = 0;
    // A tick skipped for the user's open session has said so in the log
    // (once per session).
    bool checksWaitNoted_ = false;
    // The tray's "Quit" asked to close for real.
    bool quitRequested_ = false;
    // Closing to the tray has been explained once this run.
    bool trayNoteGiven_ = false;
    int32_t newSinceShown_ = 0;
    // False while the last check of the account shown could not reach it.
    bool shownReachable_ = true;
    bool disconnectPending_ = false;
    bool closePending_ = false;
    TDesignedSizes designedSizes_;
    QElapsedTimer lastListingPump_;
    // While the headline listing reads its messages (holdOutput_), log lines
    // wait in pendingLog_ and new list lines in heldLines_; during any
    // transfer the latest count waits in heldWorkCount_.
    bool holdOutput_ = false;
    QStringList pendingLog_;
    QList<QTreeWidgetItem*> heldLines_;
    std::optional<int32_t> heldWorkCount_;
    // Whether the connection was open at the last line logged.
    bool logConnected_ = false;
    // Set by Remember.
    std::optional<TRememberedPlaces> remembered_;
    TAccountsFile accountsRead_;
    TAccount loadedAccount_;
    // OAuth2: the source of access tokens and what it was made for; the
    // wait for the browser ends when oauthWaitAbandoned_ is set.
    std::unique_ptr<TOAuthTokenSource> oauthTokens_;
    std::string oauthTokensFor_;
    bool oauthWaitAbandoned_ = false;
    // New messages per account not shown since the window was last shown.
    std::map<std::string, int32_t> newByAccount_;
    // What the last good check of each account saw, shown again when the
    // account is chosen.
    struct TLastLook {
        int32_t Count = 0;
        int32_t Kb = 0;
    };
    std::map<std::string, TLastLook> lastLooks_;
    // The junk filter: its store once opened, the header lines of the
    // listed messages by number (within kMaxListedHeaderBytes).
    std::unique_ptr<TJunkStore> junkStore_;
    std::map<int32_t, TStringList> listedHeaders_;
    size_t listedHeaderBytes_ = 0;
    TJunkStore* OpenJunkStore(bool create);
    // The listing's sender checks: started with it, run after it.
    std::unique_ptr<TListingCheck> listingCheck_;
    std::map<int32_t, TSenderCheck> senderChecks_;
    void StartSenderChecks();
    void FinishSenderChecks();
    const TSenderCheck* SenderCheckOf(int32_t number) const;
    // Shows an added column of the list (after the designed ones).
    void ShowExtraColumn(int column, const QString& caption, int width);
    void ShareListWidth();
    void BuildJunkMenu();
    void KeepListedHeader(int32_t number, const TStringList& header);
    std::vector<TJunkPreview> SelectedPreviews() const;
};

}  // namespace glp
