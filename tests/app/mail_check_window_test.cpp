// The main window's timed check, driven by calling the tick directly: one
// short session per tick, counters and one log line, the notice for new
// mail, skipped ticks while the user's session is open or a command runs,
// failures logged and retried, closing to the tray, the tray's count of new
// mail and a click on the notice.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/DesktopNotification.h"
#include "app/ErrorGuard.h"
#include "app/TrayIcon.h"
#include "app/UHaupt.h"
#include "app/ValueLabel.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;

// Keeps the notices instead of sending them.
class RecordingNotifier : public TDesktopNotifier {
public:
    RecordingNotifier(std::vector<std::vector<NewMessage>>& notices, QStringList& texts)
        : TDesktopNotifier(QDBusConnection(QString())), notices_(notices), texts_(texts) {}
    void NotifyNewMail(const std::vector<NewMessage>& messages,
                       const QStringList& accounts) override {
        if (!messages.empty()) notices_.push_back(messages);
        if (!messages.empty()) titles << NewMailTitle(messages.size(), accounts);
    }
    // The title of each notice sent.
    QStringList titles;
    void NotifyText(const QString& text) override { texts_ << text; }

private:
    std::vector<std::vector<NewMessage>>& notices_;
    QStringList& texts_;
};

class WindowCheck : public ::testing::Test {
protected:
    WindowCheck() {
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        window.Notifier = std::make_unique<RecordingNotifier>(notices, texts);
        window.EdServer->setText(QString::fromLatin1(ScriptedServer::Host()));
        window.EdPort->setText(QString::number(server.Port()));
        window.EdUser->setText(QStringLiteral("alice"));
        window.EdPw->setText(QStringLiteral("secret"));
        window.show();
        QApplication::processEvents();
    }
    ~WindowCheck() override {
        window.IdPOP->OnStatus = nullptr;
        SetErrorDisplay(nullptr);
    }

    QStringList LogSince(int lines) const {
        return window.Memo1->toPlainText().split(QLatin1Char('\n')).mid(lines);
    }
    int LogSize() const { return window.Memo1->toPlainText().split(QLatin1Char('\n')).size(); }
    int QuitsSent() const {
        const auto lines = server.ReceivedLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "QUIT"));
    }

    // The greeting and the answer to the "CAPA" of the default security
    // (UIDL, no STLS: plain text on the loopback address), then the log-in.
    void GreetAndLogIn() {
        server.Send("+OK ready\r\n").Expect("CAPA").Send(kCapa);
        server.Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
    }
    // A check session: log-in, STAT, CAPA with UIDL, the ids, the header of
    // the last one when it is new, QUIT; the next session is awaited.
    void ScriptCheck(const std::vector<std::string>& uids, const std::string& newSubject = "") {
        if (sessions_++ > 0) server.AcceptNext();
        GreetAndLogIn();
        std::string listing = "+OK\r\n";
        for (size_t i = 0; i < uids.size(); ++i)
            listing += std::to_string(i + 1) + " " + uids[i] + "\r\n";
        server.Expect("STAT").Send("+OK " + std::to_string(uids.size()) + " 4096\r\n");
        server.Expect("CAPA").Send(kCapa).Expect("UIDL").Send(listing + ".\r\n");
        if (!newSubject.empty()) {
            const std::string n = std::to_string(uids.size());
            server.Expect("TOP " + n + " 0")
                .Send("+OK\r\nSubject: " + newSubject + "\r\nFrom: kim@example.org\r\n\r\n.\r\n")
                .Expect("LIST " + n)
                .Send("+OK " + n + " 99\r\n");
        }
        server.Expect("QUIT").Close();
    }

    static constexpr const char* kCapa = "+OK\r\nUIDL\r\n.\r\n";
    ScriptedServer server;
    THaupt window;
    QStringList errors;
    std::vector<std::vector<NewMessage>> notices;
    QStringList texts;
    int sessions_ = 0;
};

TEST_F(WindowCheck, RowStartsOffWithTenMinutesAndDrivesTheTimer) {
    EXPECT_EQ(window.CbCheckEvery->text(), "Check &every");
    EXPECT_FALSE(window.CbCheckEvery->isChecked());
    EXPECT_EQ(window.SeCheckMinutes->minimum(), 1);
    EXPECT_EQ(window.SeCheckMinutes->maximum(), 120);
    EXPECT_EQ(window.SeCheckMinutes->value(), 10);
    EXPECT_EQ(window.LblCheckMinutes->buddy(), window.SeCheckMinutes);
    EXPECT_EQ(window.SeCheckMinutes->accessibleName(), "min");
    EXPECT_FALSE(window.CheckTimer->isActive());

    window.CbCheckEvery->setChecked(true);
    EXPECT_TRUE(window.CheckTimer->isActive());
    EXPECT_EQ(window.CheckTimer->interval(), 10 * 60000);
    window.SeCheckMinutes->setValue(3);
    EXPECT_EQ(window.CheckTimer->interval(), 3 * 60000);
    window.CbCheckEvery->setChecked(false);
    EXPECT_FALSE(window.CheckTimer->isActive());

    // With the box off a tick does nothing: the program behaves as before.
    const int before = LogSize();
    window.CheckTimerTick();
    EXPECT_EQ(LogSize(), before);
    EXPECT_TRUE(server.ReceivedLines().empty());
}

TEST_F(WindowCheck, EachTickIsOneShortSessionWithOneLogLineAndANoticeForNewMail) {
    window.CbCheckEvery->setChecked(true);
    ScriptCheck({"aaa", "bbb"});
    int mark = LogSize();
    window.CheckTimerTick();
    EXPECT_EQ(LogSince(mark), QStringList({"Check: 2 messages"}));
    EXPECT_EQ(window.LblMailCount->text(), "2");
    EXPECT_EQ(window.LblSize->text(), "4 kb");
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_TRUE(notices.empty());  // the first check has nothing to compare with

    ScriptCheck({"aaa", "bbb", "ccc"}, "Hello <there>");
    mark = LogSize();
    window.CheckTimerTick();
    EXPECT_EQ(LogSince(mark), QStringList({"Check: 3 messages, 1 new"}));
    EXPECT_EQ(window.LblMailCount->text(), "3");
    ASSERT_EQ(notices.size(), 1u);
    ASSERT_EQ(notices[0].size(), 1u);
    EXPECT_EQ(notices[0][0].Subject, "Hello <there>");

    ScriptCheck({"aaa", "bbb", "ccc"});
    window.CheckTimerTick();
    EXPECT_EQ(notices.size(), 1u);  // nothing new, no notice
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(QuitsSent(), 3);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(WindowCheck, TicksAreSkippedWhileTheUsersSessionIsOpenOrACommandRuns) {
    window.CbCheckEvery->setChecked(true);
    // The user connects; the session stays open.
    GreetAndLogIn();
    server.Expect("STAT").Send("+OK 1 10\r\n").Expect("LIST").Send("+OK\r\n1 10\r\n.\r\n");
    window.BtnConnect->click();
    ASSERT_TRUE(window.IdPOP->IsOpen());
    ASSERT_TRUE(server.Done());
    const int mark = LogSize();
    window.CheckTimerTick();
    window.CheckTimerTick();
    EXPECT_TRUE(window.IdPOP->IsOpen());
    EXPECT_EQ(QuitsSent(), 0);  // the timer never ended the user's session

    // Once per session the log says why; "Check now" says it each time.
    window.CheckNow();
    EXPECT_EQ(LogSince(mark), QStringList({"Checks wait while you are connected.",
                                           "Check refused: a session is open."}));

    server.Expect("QUIT").Close();
    window.BtnDisconnect->click();
    ASSERT_FALSE(window.IdPOP->IsOpen());

    // A running command: the tick is skipped, "Check now" is refused.
    const int busyMark = LogSize();
    {
        THaupt::TConnectionCommand running(window);
        window.CheckTimerTick();
        window.CheckNow();
    }
    EXPECT_EQ(LogSince(busyMark), QStringList({"Check refused: the connection is busy."}));
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(server.ReceivedLines().size(), 6u);  // CAPA, USER, PASS, STAT, LIST, QUIT
}

TEST_F(WindowCheck, FailedCheckIsLoggedWithoutAnErrorBoxAndTheNextTickTriesAgain) {
    window.CbCheckEvery->setChecked(true);
    server.Send("+OK ready\r\n").Expect("CAPA").Send(kCapa);
    server.Expect("USER alice").Send("+OK\r\n");
    server.Expect("PASS secret").Send("-ERR [IN-USE] mailbox locked\r\n").Expect("QUIT").Close();
    int mark = LogSize();
    window.CheckTimerTick();
    // Logged as Connect logs it: the server's reply text with its line end.
    const std::string logged = LogSince(mark).join(QLatin1Char('\n')).toStdString();
    EXPECT_THAT(logged, ::testing::StartsWith("[EXCEPTION] "));
    EXPECT_THAT(logged, ::testing::HasSubstr("[IN-USE] mailbox locked"));
    EXPECT_THAT(logged, ::testing::Not(::testing::HasSubstr("Check:")));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_FALSE(window.IdPOP->IsOpen());

    ++sessions_;
    ScriptCheck({"aaa"});
    mark = LogSize();
    window.CheckTimerTick();
    EXPECT_EQ(LogSince(mark), QStringList({"Check: 1 message"}));
    EXPECT_TRUE(server.Done());
}

TEST_F(WindowCheck, CloseHidesToTheTrayOnlyWithTimerAndTrayAndTheTraysQuitEndsForReal) {
    struct Case {
        bool timer;
        bool tray;
        bool staysInTray;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, false},
                          Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "timer " << c.timer << ", tray " << c.tray);
        window.TrayIcon = c.tray ? std::make_unique<TTrayIcon>() : nullptr;
        window.CbCheckEvery->setChecked(c.timer);
        window.show();
        EXPECT_EQ(window.close(), !c.staysInTray);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.CheckTimer->isActive(), c.timer);
    }
    // The first close to the tray said so; the next one does not repeat it.
    window.show();
    window.close();
    EXPECT_EQ(texts, QStringList({"Glimmerpost keeps checking in the panel. Quit from its menu."}));
    EXPECT_TRUE(window.CheckTimer->isActive());

    // The tray's "Quit" while a command runs: the command is abandoned and
    // the window closes once it has ended.
    window.show();
    {
        THaupt::TConnectionCommand running(window);
        window.QuitForReal();
        EXPECT_TRUE(window.isVisible());
    }
    QApplication::processEvents();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(texts.size(), 1);

    // The window's own "Quit" (Ctrl+Q, its right-click menu) ends the
    // program where the title bar's close only hides it.
    ASSERT_NE(window.ActQuit, nullptr);
    EXPECT_EQ(window.ActQuit->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_TRUE(window.actions().contains(window.ActQuit));
    EXPECT_EQ(window.contextMenuPolicy(), Qt::ActionsContextMenu);
    window.show();
    QTimer::singleShot(0, [this] { window.ActQuit->trigger(); });
    QTimer::singleShot(5000, &window, [] { QApplication::exit(1); });  // it only hid
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
}

// Hidden in the tray, the window's open session would hold back every
// check: closing ends it as Disconnect does, and the next tick checks.
TEST_F(WindowCheck, ClosingToTheTrayEndsTheUsersSessionSoTheChecksGoOn) {
    window.TrayIcon = std::make_unique<TTrayIcon>();
    window.CbCheckEvery->setChecked(true);
    GreetAndLogIn();
    server.Expect("STAT").Send("+OK 1 10\r\n").Expect("LIST").Send("+OK\r\n1 10\r\n.\r\n");
    window.BtnConnect->click();
    ASSERT_TRUE(window.IdPOP->IsOpen());
    server.Expect("QUIT").Send("+OK bye\r\n").Close();
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_TRUE(server.Done());  // the server has read the QUIT
    EXPECT_EQ(QuitsSent(), 1);

    sessions_ = 1;  // the check comes as the server's second connection
    ScriptCheck({"a1"});
    window.CheckTimerTick();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(QuitsSent(), 2);
}

TEST_F(WindowCheck, TrayCountsNewMailUntilTheWindowIsShownAndTheNoticeOpensIt) {
    window.TrayIcon = std::make_unique<TTrayIcon>();
    window.CbCheckEvery->setChecked(true);
    window.close();  // into the tray
    ScriptCheck({"aaa"});
    window.CheckTimerTick();
    ScriptCheck({"aaa", "bbb"}, "one");
    window.CheckTimerTick();
    ScriptCheck({"aaa", "bbb", "ccc"}, "two");
    window.CheckTimerTick();
    ASSERT_TRUE(server.Done());
    ASSERT_EQ(notices.size(), 2u);  // one notice per check with new mail
    EXPECT_EQ(window.NewSinceShown(), 2);
    EXPECT_EQ(window.TrayIcon->Icon().toolTip(), "2 new, 3 messages");
    EXPECT_NE(window.TrayIcon->Icon().icon().pixmap(kTrayPictureSize).toImage(),
              TrayPicture(0).pixmap(kTrayPictureSize).toImage());

    // A click on the notice shows the window; the count starts again.
    // (Without a password at hand it does not connect.)
    window.EdPw->clear();
    ASSERT_TRUE(window.Notifier->OnOpen);
    window.Notifier->OnOpen();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.NewSinceShown(), 0);
    EXPECT_EQ(window.TrayIcon->Icon().toolTip(), "0 new, 3 messages");
}

TEST_F(WindowCheck, NoticeClickedWithTheSessionOpenListsAndSelectsTheNewestMessage) {
    GreetAndLogIn();
    server.Expect("STAT").Send("+OK 2 20\r\n").Expect("LIST").Send("+OK\r\n1 10\r\n2 10\r\n.\r\n");
    window.BtnConnect->click();
    ASSERT_TRUE(window.IdPOP->IsOpen());
    server.Expect("STAT").Send("+OK 2 20\r\n");
    for (const char* n : {"1", "2"}) {
        server.Expect(std::string("TOP ") + n + " 0")
            .Send(std::string("+OK\r\nSubject: number ") + n + "\r\n\r\n.\r\n")
            .Expect(std::string("LIST ") + n)
            .Send(std::string("+OK ") + n + " 10\r\n");
    }
    window.hide();
    window.OpenFromNotice();
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(window.LvList->topLevelItemCount(), 2);
    ASSERT_NE(window.LvList->currentItem(), nullptr);
    EXPECT_EQ(window.LvList->currentItem()->text(hcNumber), "2");
    EXPECT_TRUE(errors.isEmpty());
    server.Expect("QUIT").Close();
    window.BtnDisconnect->click();
}

TEST_F(WindowCheck, NoticeClickedWithoutASessionConnectsListsAndSelectsTheNewestMessage) {
    window.CbCheckEvery->setChecked(true);
    ScriptCheck({"aaa"});
    window.CheckTimerTick();
    ScriptCheck({"aaa", "bbb"}, "new one");
    window.CheckTimerTick();
    ASSERT_EQ(notices.size(), 1u);
    window.hide();

    server.AcceptNext();
    GreetAndLogIn();
    server.Expect("STAT").Send("+OK 2 20\r\n").Expect("LIST").Send("+OK\r\n1 10\r\n2 10\r\n.\r\n");
    server.Expect("STAT").Send("+OK 2 20\r\n");
    for (const char* n : {"1", "2"}) {
        server.Expect(std::string("TOP ") + n + " 0")
            .Send(std::string("+OK\r\nSubject: number ") + n + "\r\n\r\n.\r\n")
            .Expect(std::string("LIST ") + n)
            .Send(std::string("+OK ") + n + " 10\r\n");
    }
    ASSERT_TRUE(window.Notifier->OnOpen);
    window.Notifier->OnOpen();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.IdPOP->IsOpen());
    ASSERT_EQ(window.LvList->topLevelItemCount(), 2);
    ASSERT_NE(window.LvList->currentItem(), nullptr);
    EXPECT_EQ(window.LvList->currentItem()->text(hcNumber), "2");
    EXPECT_TRUE(errors.isEmpty());
    server.Expect("QUIT").Close();
    window.BtnDisconnect->click();
    EXPECT_TRUE(server.Done());
}

TEST_F(WindowCheck, HiddenStartStaysInTheTrayAndChecksWhenThePasswordIsRemembered) {
    window.TrayIcon = std::make_unique<TTrayIcon>();
    window.CbRememberPw->setChecked(true);
    ScriptCheck({"aaa"});
    const int mark = LogSize();
    window.StartHidden();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(LogSince(mark), QStringList({"Check: 1 message"}));
    EXPECT_TRUE(server.Done());

    // Without a tray the window shows; without a remembered password nothing
    // is checked (the user types it).
    window.hide();
    window.TrayIcon.reset();
    window.CbRememberPw->setChecked(false);
    window.StartHidden();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(QuitsSent(), 1);
}

}  // namespace
}  // namespace glp
