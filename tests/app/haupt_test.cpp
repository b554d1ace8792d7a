// The main window offscreen: its start state, the log, Connect and
// Disconnect against the scripted server, the counters, the progress
// display, the password toggle and one command at a time.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/ErrorGuard.h"
#include "app/OAuth2Dialog.h"
#include "app/UHaupt.h"
#include "base/IdException.h"
#include "net/IdExceptions.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;
using ::testing::ElementsAre;

// Drives the main window by typed fields, clicks and direct handler calls, then reads its widgets,
// its log and the lines a scripted server received. TypeSession points the fields at the server,
// and the Script helpers queue its replies. That has to happen before the click, because
// BtnConnect->click() returns only when Connect has ended. Texts meant for the error box gather in
// errors, so an empty list shows that a failure went no further than the log. The log grows
// through a test: NewLog skips these start lines, and other tests cut at a size taken before the
// click.
const QStringList kStartLines = {"Orvenna Glimmerpost v1.01",
                                 "(c) 2024 Orvenna Software",
                                 "www.orvenna.example",
                                 "Freeware edition",
                                 "",
                                 ""};

class Haupt : public ::testing::Test {
protected:
    // Showing the window and running the event loop once gives it its real layout, which the size
    // and visibility checks depend on.
    Haupt() {
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        window.show();
        QApplication::processEvents();
    }
    ~Haupt() override {
        // Status reports are cut off while the window is still whole, so ending a connection
        // during its destruction cannot call back into it.
        window.IdPOP->OnStatus = nullptr;
        SetErrorDisplay(nullptr);
    }

    QStringList Log() const { return window.Memo1->toPlainText().split(QLatin1Char('\n')); }
    // The log lines written since the start text.
    QStringList NewLog() const { return Log().mid(kStartLines.size()); }

    // The port comes from the server object, so a test that makes a new server must call this
    // again before it connects.
    void TypeSession(const ScriptedServer& server) {
        window.EdServer->setText(QString::fromLatin1(ScriptedServer::Host()));
        window.EdPort->setText(QString::number(server.Port()));
        window.EdUser->setText(QStringLiteral("alice"));
        window.EdPw->setText(QStringLiteral("secret"));
    }
    // The greeting and the answer to "CAPA", which Connect asks under the
    // default security: a server without it, reached on a loopback address,
    // is talked to in plain text.
    static ScriptedServer& Greet(ScriptedServer& server) {
        // Returns the server so that a test can chain its own steps to the greeting, as the
        // refused log-in does.
        return server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR unknown command\r\n");
    }
    static void ScriptLogIn(ScriptedServer& server) {
        Greet(server).Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
    }
    // Log-in, "STAT" with count, and the "LIST" reply given.
    static void ScriptConnect(ScriptedServer& server, int count, const std::string& listing) {
        ScriptLogIn(server);
        // STAT gives a total size of 0 throughout, so a size label other than "0 kb" can only come
        // from adding up the LIST reply.
        server.Expect("STAT").Send("+OK " + std::to_string(count) + " 0\r\n");
        server.Expect("LIST").Send(listing);
    }
    QString ConnectingLine(const ScriptedServer& server) const {
        return QStringLiteral("Connecting to 127.0.0.1:%1...").arg(server.Port());
    }

    THaupt window;
    // Declared after window and so destroyed before it, which is why the destructor body has to
    // withdraw the error display that writes here.
    QStringList errors;
};

TEST_F(Haupt, StartsWithItsLayoutCaptionsAndInitialTexts) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvenna Glimmerpost  - www.orvenna.example"));
    // The designed width, unless the font in use makes the Server group's
    // widest control (the "Security:" or "Authentication:" box) need more.
    const int width = std::max(750, window.minimumSizeHint().width());
    EXPECT_EQ(window.size(), QSize(width, 744));
    // The minimum has the same width as the start size, so from its designed size the window can
    // shrink in height only, from 744 to 504.
    EXPECT_EQ(window.minimumSize(), QSize(width, 504));
    EXPECT_EQ(window.EdPort->text(), QStringLiteral("110"));
    EXPECT_FALSE(window.EdServer->text().isEmpty());
    EXPECT_TRUE(window.EdUser->text().isEmpty());
    EXPECT_EQ(window.EdPw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("0000"));
    EXPECT_EQ(window.LblSize->text(), QStringLiteral("0000"));
    EXPECT_TRUE(window.LblWork->text().isEmpty());
    // The log starts hidden behind the logo although it already holds its start lines; the first
    // line written later swaps the two.
    EXPECT_FALSE(window.Memo1->isVisible());
    EXPECT_TRUE(window.PanLogo->isVisible());
    EXPECT_TRUE(window.ImgLogo->isVisible());
    EXPECT_EQ(window.ImgLogo->pixmap().size(), QSize(492, 104));
    EXPECT_FALSE(window.ImgConnected->isVisible());
    EXPECT_FALSE(window.PBar->isVisible());
    EXPECT_EQ(Log(), kStartLines);

    QStringList columns;
    for (int i = 0; i < window.LvList->columnCount(); ++i) {
        columns << window.LvList->headerItem()->text(i);
    }
    EXPECT_EQ(columns, QStringList({"#", "Subject", "From", "Date", "Size"}));
    QHeaderView* header = window.LvList->header();
    // A lower bound, not an exact width, because Subject shares the spare width of the list with
    // From.
    EXPECT_GE(header->sectionSize(hcSubject), 300);
    header->resizeSection(hcFrom, 20);  // each column keeps its own minimum
    EXPECT_EQ(header->sectionSize(hcFrom), 100);
    header->resizeSection(hcNumber, 10);
    EXPECT_EQ(header->sectionSize(hcNumber), 30);
    EXPECT_EQ(window.LvList->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(window.BtnGetHeadlines->text(), QStringLiteral("&Get Headlines"));
    EXPECT_EQ(window.BtnView->text(), QStringLiteral("&View selected"));
    EXPECT_EQ(window.BtnDel->text(), QStringLiteral("&Delete selected"));

    QStringList groups;
    for (const auto* group : window.findChildren<QGroupBox*>()) groups << group->title();
    // The titles are compared as a list, so a group box added or moved in the object tree changes
    // the result.
    EXPECT_EQ(groups, QStringList({"Server", "Info", "List"}));
}

TEST_F(Haupt, EveryControlCarriesItsAccessibleName) {
    // Widgets are found by object name, so renaming one breaks its row. Input fields carry the
    // text of their label with its colon, while buttons carry their caption without the "&".
    const std::pair<const char*, const char*> names[] = {
        {"EdServer", "POP3 Server:"},
        {"EdPort", "Port:"},
        {"CbSecurity", "Security:"},
        {"EdUser", "Username:"},
        {"EdPw", "Password:"},
        {"BtnConnect", "Connect"},
        {"BtnDisconnect", "Disconnect"},
        {"BtnGetHeadlines", "Get Headlines"},
        {"BtnView", "View selected"},
        {"BtnDel", "Delete selected"},
        {"Memo1", "Log"},
        {"LvList", "Headlines"},
        {"LblMailCount", "Mail count"},
        {"LblSize", "Mailbox size"},
        {"LblWork", "Transfer"},
        {"PBar", "Progress"},
        {"ImgConnected", "Connected"},
        {"ImgLogo", "Logo"},
        {"CbCheckEvery", "Check every"},
        {"SeCheckMinutes", "min"},
    };
    for (const auto& [objectName, accessibleName] : names) {
        const auto* widget = window.findChild<QWidget*>(QString::fromLatin1(objectName));
        ASSERT_NE(widget, nullptr) << objectName;
        EXPECT_EQ(widget->accessibleName(), QString::fromUtf8(accessibleName)) << objectName;
    }
    const std::vector<QWidget*> edits = {window.EdServer, window.EdPort, window.CbSecurity,
                                         window.EdUser,   window.EdPw,   window.SeCheckMinutes};
    // An edit field needs a label that names it as buddy, since that link is what lets the label's
    // accelerator key move the focus to the field.
    for (QWidget* edit : edits) {
        const auto labels = window.findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [edit](const QLabel* l) {
            return l->buddy() == edit;
        })) << edit->objectName().toStdString();
    }
}

TEST_F(Haupt, TabOrderRunsTopToBottom) {
    const std::vector<QWidget*> expected = {
        window.CbAccount,       window.EdServer,      window.EdPort,
        window.CbSecurity,      window.EdUser,        window.EdPw,
        window.BtnConnect,      window.BtnDisconnect, window.LvList,
        window.BtnGetHeadlines, window.BtnView,       window.BtnDel};
    std::vector<QWidget*> chain;
    QWidget* widget = window.CbAccount;
    // The focus chain is a ring that also holds widgets not expected here, such as the
    // authentication box. Those are passed over, so only the relative order of the twelve is
    // checked. The loop ends when all twelve are found or the walk is back at the account box.
    do {
        if (std::find(expected.begin(), expected.end(), widget) != expected.end()) {
            chain.push_back(widget);
        }
        widget = widget->nextInFocusChain();
    } while (widget != window.CbAccount && chain.size() < expected.size());
    EXPECT_EQ(chain, expected);
}

TEST_F(Haupt, OAuth2RestsThePasswordAndTheAccountButtonsAreReachableByKeyboard) {
    window.CbAuthentication->setCurrentIndex(window.CbAuthentication->findText("OAuth2"));
    EXPECT_FALSE(window.EdPw->isEnabled());
    window.CbAuthentication->setCurrentIndex(0);
    EXPECT_TRUE(window.EdPw->isEnabled());

    QWidget* next = window.CbAccount->nextInFocusChain();
    for (QPushButton* button : {window.BtnRenameAccount, window.BtnRemoveAccount}) {
        // Steps over widgets that Tab does not reach and stops at the first one it does, so a
        // stray tab stop in between fails the check below. Coming back to the account box ends the
        // search when the button is not in the chain.
        while (next != button && next != window.CbAccount && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, button) << "Tab after the account box";
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        // An accelerator of its own; the name a screen reader says has no "&".
        EXPECT_TRUE(button->text().contains(QLatin1Char('&')));
        EXPECT_FALSE(button->accessibleName().contains(QLatin1Char('&')));
        // The search for the second button starts behind the first, which makes the order of the
        // two part of the test.
        next = next->nextInFocusChain();
    }
}

// While Connect waits for the sign-in in the browser, a dialog shows the
// address, opens the browser again and cancels; the cancel is no fault.
TEST_F(Haupt, OAuth2WaitShowsTheAddressOpensAgainAndCancelsWithAPlainLine) {
    window.EdServer->setText(QStringLiteral("127.0.0.1"));
    window.EdUser->setText(QStringLiteral("alice"));
    window.CbAuthentication->setCurrentIndex(window.CbAuthentication->findText("OAuth2"));
    window.OAuth2Settings = {
        "other", "cid", "", "http://127.0.0.1:9/auth", "http://127.0.0.1:9/token", "mail", ""};
    std::vector<std::string> opened;
    bool shownWhileWaiting = false;
    // Stands in for the browser and records each address. The second call comes from the "again"
    // button and returns early, so that only one timer is ever started.
    window.OpenBrowser = [&](const std::string& url) {
        opened.push_back(url);
        if (opened.size() > 1) return;
        // The dialog is examined a moment later, from the event loop that Connect keeps running
        // while it waits. The click on Connect has not returned yet when this runs, and the cancel
        // below is what lets it return.
        QTimer::singleShot(20, &window, [&] {
            ASSERT_NE(window.OAuth2Waiting, nullptr);
            shownWhileWaiting = window.OAuth2Waiting->isVisible() &&
                                window.OAuth2Waiting->Address->text().toStdString() == opened[0];
            window.OAuth2Waiting->BtnAgain->click();
            window.OAuth2Waiting->BtnCancel->click();
        });
    };
    window.BtnConnect->click();
    ASSERT_EQ(opened.size(), 2u);
    // Opening again hands out the same address, so the browser carries on the sign-in that is
    // already waiting.
    EXPECT_EQ(opened[1], opened[0]);
    EXPECT_TRUE(shownWhileWaiting);
    // The dialog object outlives the wait and is merely hidden.
    EXPECT_FALSE(window.OAuth2Waiting->isVisible());
    EXPECT_TRUE(Log().contains(QStringLiteral("OAuth2 sign-in cancelled.")))
        << Log().join("|").toStdString();
    EXPECT_FALSE(Log().join("|").contains(QStringLiteral("[EXCEPTION]")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Haupt, PortThatIsNoNumberLogsTheConversionErrorOnly) {
    window.EdPort->setText(QStringLiteral("abc"));
    window.BtnConnect->click();
    // The first line reveals the log, which still holds its six start lines.
    EXPECT_TRUE(window.Memo1->isVisible());
    EXPECT_FALSE(window.PanLogo->isVisible());
    EXPECT_EQ(Log().mid(0, kStartLines.size()), kStartLines);
    // The one new line shows that the port is converted before "Connecting to" is logged. In the
    // log the message has no closing full stop, which only the error box adds.
    EXPECT_EQ(NewLog(),
              QStringList({QStringLiteral("[EXCEPTION] 'abc' ist kein gültiger Integerwert")}));
    EXPECT_EQ(window.LvList->topLevelItemCount(), 0);
    // "0" and "0 kb" have replaced the "0000" of the start, so the counters are reset before the
    // port is looked at and a failed Connect leaves no old figures.
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("0"));
    EXPECT_EQ(window.LblSize->text(), QStringLiteral("0 kb"));
    EXPECT_TRUE(errors.isEmpty());
}

// The count is what STAT answers, and listing is the raw LIST reply; the two need not agree. A
// refused LIST therefore still shows the 4 messages from STAT, with a size of 0 kb.
struct ConnectCase {
    const char* name;
    int count;
    std::string listing;
    const char* sizeLabel;
};

TEST_F(Haupt, ConnectShowsCountAndWholeKilobytes) {
    // Kilobytes are cut off, not rounded: 1000 + 536 = 1536 bytes is one and a half and shows as
    // 1, and 1023 bytes show as 0.
    const ConnectCase cases[] = {
        {"1536 bytes", 2, "+OK\r\n1 1000\r\n2 536\r\n.\r\n", "1 kb"},
        {"1023 bytes", 1, "+OK\r\n1 1023\r\n.\r\n", "0 kb"},
        {"LIST refused", 4, "-ERR not now\r\n", "0 kb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        TypeSession(server);
        ScriptConnect(server, c.count, c.listing);
        // The three cases share one window and one log, so the lines of a case start at the size
        // the log had before its click.
        const int before = Log().size();
        window.BtnConnect->click();
        EXPECT_TRUE(server.Done());
        const QStringList lines = Log().mid(before);
        // The full list pins the order: the note about the missing encryption comes before the
        // window's own "connected.", and counting starts after that.
        EXPECT_EQ(
            lines,
            QStringList({ConnectingLine(server), QStringLiteral("[POP] Verbinden mit 127.0.0.1."),
                         QStringLiteral("[POP] Verbunden."),
                         QStringLiteral("[POP] Verbindung nicht verschlüsselt."),
                         QStringLiteral("connected."), QStringLiteral("checking messages..."),
                         QStringLiteral("..done.")}));
        EXPECT_EQ(window.LblMailCount->text(), QString::number(c.count));
        EXPECT_EQ(window.LblSize->text(), QString::fromLatin1(c.sizeLabel));
        EXPECT_TRUE(window.ImgConnected->isVisible());
        window.IdPOP->OnStatus = nullptr;  // the next case starts quietly
        // Without this the next Connect would find a session open and log its end ahead of the
        // lines expected there.
        window.IdPOP->EndConnection();
        // Puts back the handler removed above; without it the next case would miss its "[POP]"
        // lines.
        window.IdPOP->OnStatus = [this](TIdComponent* s, TIdStatus st, const std::string& t) {
            window.IdPOPStatus(s, st, t);
        };
    }
}

TEST_F(Haupt, RefusedLogInIsLoggedWithTheServersText) {
    ScriptedServer server;
    TypeSession(server);
    // The refusal ends the log-in: no PASS follows, and the client still says goodbye with QUIT.
    Greet(server).Expect("USER alice").Send("-ERR unknown user\r\n").Expect("QUIT").Close();
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    const QStringList log = NewLog();
    ASSERT_GE(log.size(), 3);
    // The server's text ends in CR LF, which becomes an empty last line.
    EXPECT_EQ(log.mid(log.size() - 2),
              QStringList({QStringLiteral("[EXCEPTION]  unknown user"), QString()}));
    // STAT was never sent, so the count stays at the value Connect resets it to.
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("0"));
    EXPECT_FALSE(window.ImgConnected->isVisible());
}

TEST_F(Haupt, ConnectWhileOpenEndsTheOldSessionFirst) {
    ScriptedServer server;
    TypeSession(server);
    ScriptConnect(server, 1, "+OK\r\n1 10\r\n.\r\n");
    window.BtnConnect->click();
    // Extends the script of a server already in use: the old connection gets its QUIT, then the
    // same port takes the next one. Both must be queued before the second click.
    server.Expect("QUIT").AcceptNext();
    ScriptConnect(server, 2, "+OK\r\n1 10\r\n2 10\r\n.\r\n");
    const int before = Log().size();
    window.BtnConnect->click();
    EXPECT_TRUE(server.Done());
    const QStringList lines = Log().mid(before);
    ASSERT_GE(lines.size(), 3);
    // The old session is logged as ended before the new address is named, so the two never
    // overlap.
    EXPECT_EQ(lines.mid(0, 3), QStringList({QStringLiteral("[POP] Verbindung wird getrennt."),
                                            QStringLiteral("[POP] Verbindung aufgehoben."),
                                            ConnectingLine(server)}));
    EXPECT_EQ(lines.last(), QStringLiteral("..done."));
    EXPECT_EQ(window.LblMailCount->text(), QStringLiteral("2"));
}

TEST_F(Haupt, DisconnectWithoutSessionStillLogsBothLines) {
    // No server exists in this test, so both lines appear without any network traffic.
    window.BtnDisconnect->click();
    EXPECT_EQ(NewLog(), QStringList({QStringLiteral("[POP] Verbindung wird getrennt."),
                                     QStringLiteral("[POP] Verbindung aufgehoben.")}));
    EXPECT_FALSE(window.ImgConnected->isVisible());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Haupt, DisconnectSendsQuitAndKeepsCounters) {
    ScriptedServer server;
    TypeSession(server);
    // Count and listing differ on purpose: the 3 comes from STAT, while the size is the one listed
    // message, 2048 bytes or 2 kb. Both must outlast the disconnect.
    ScriptConnect(server, 3, "+OK\r\n1 2048\r\n.\r\n");
    window.BtnConnect->click();
    server.Expect("QUIT").AwaitClientClose();
    window.BtnDisconnect->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(NewLog().mid(NewLog().size() - 2),
              QStringList({QStringLiteral("[POP] Verbindung wird getrennt."),
                           QStringLiteral("[POP] Verbindung aufgehoben.")}));
    EXPECT_EQ(window.MailCount, 3);
    EXPECT_EQ(window.MailboxKb, 2);
    EXPECT_FALSE(window.ImgConnected->isVisible());
}

TEST_F(Haupt, DisconnectLogsWhetherTheServerConfirmedTheDeletions) {
    // The log line names its reason in brackets: the server's own words after "-ERR", or the
    // client's message when no QUIT was sent. That message brings its own full stop, hence the two
    // dots around the last bracket.
    const struct {
        const char* name;
        const char* quitReply;  // nullptr: the session was abandoned, no QUIT
        QString logLine;
    } cases[] = {
        {"confirmed", "+OK bye\r\n",
         QStringLiteral("The server confirmed the deletion of the marked messages.")},
        {"refused", "-ERR locked\r\n",
         QStringLiteral("The marked messages stay on the server: the server did not confirm "
                        "their deletion (locked).")},
        {"abandoned", nullptr,
         QStringLiteral("The marked messages stay on the server: the server did not confirm "
                        "their deletion (QUIT wurde nicht gesendet.).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        TypeSession(server);
        ScriptConnect(server, 1, "+OK\r\n1 10\r\n.\r\n");
        window.BtnConnect->click();
        server.Expect("DELE 1").Send("+OK\r\n");
        // The mark is set on the connection itself, past the list and its button, so only the
        // message at disconnect is under test.
        window.IdPOP->MarkForDeletion(1);
        if (c.quitReply != nullptr) {
            server.Expect("QUIT").Send(c.quitReply);
        } else {
            // A wait given up drops the connection without QUIT.
            server.Expect("STAT").Stall();
            // The request is made before the wait begins. QueryCount then meets a server that
            // stays silent and gives up with an exception instead of waiting for the answer.
            window.IdPOP->RequestAbandon();
            EXPECT_THROW(window.IdPOP->QueryCount(), EIdOperationAbandoned);
            // Lets the stalled script run on, so that the server can finish before it goes out of
            // scope.
            server.Release();
        }
        window.BtnDisconnect->click();
        EXPECT_TRUE(NewLog().contains(c.logLine)) << NewLog().join('|').toStdString();
    }
}

TEST_F(Haupt, ClosingTheWindowEndsAnOpenSessionWithQuit) {
    ScriptedServer server;
    TypeSession(server);
    ScriptConnect(server, 0, "+OK\r\n.\r\n");
    window.BtnConnect->click();
    // Queued after Connect has ended, so only closing the window can cause this QUIT.
    server.Expect("QUIT");
    window.close();
    EXPECT_TRUE(server.Done());
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_FALSE(window.isVisible());
}

// A session whose "QUIT" fails: the connection closes all the same.
class BrokenQuitPOP3 : public TIdPOP3 {
public:
    bool IsOpen() override { return open_; }
    void EndConnection() override {
        // Cleared before the throw, so the session counts as closed although ending it failed. The
        // second attempt to close the window finds nothing open and does not fail again.
        open_ = false;
        throw EIdException("Socket-Fehler # 10054");
    }

private:
    bool open_ = true;
};

TEST_F(Haupt, FailedQuitOnCloseReachesTheErrorDisplayAndTheWindowStays) {
    window.IdPOP = std::make_unique<BrokenQuitPOP3>();
    window.close();
    // The display gets the text with a full stop added, because its last character "4" sorts after
    // the dot.
    EXPECT_EQ(errors, QStringList({QStringLiteral("Socket-Fehler # 10054.")}));
    // The exception interrupts the closing, and the window remains so that the user can read the
    // message.
    EXPECT_TRUE(window.isVisible());
    window.close();  // nothing open any more: the window closes
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(Haupt, PasswordLabelDoubleClickTogglesTheMask) {
    window.EdPw->setText(QStringLiteral("pw"));
    // Calls the handler directly instead of sending a mouse event. Red marks the time the password
    // is readable, and the typed text must survive both switches.
    window.LblPwDblClick();
    EXPECT_EQ(window.EdPw->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(window.LblPw->palette().color(QPalette::WindowText), QColor(Qt::red));
    window.LblPwDblClick();
    EXPECT_EQ(window.EdPw->echoMode(), QLineEdit::Password);
    EXPECT_EQ(window.LblPw->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(window.EdPw->text(), QStringLiteral("pw"));
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false passes the event on, so the widget still paints itself and is only
        // watched.
        return false;
    }
};

TEST_F(Haupt, TransferOfUnknownSizeShowsOnlyTheRunningCount) {
    window.IdPOPWorkBegin(nullptr, wmRead, 0);
    // The figures are running totals, not steps: after 100 and 250 the label must say 250, not
    // 350.
    window.IdPOPWork(nullptr, wmRead, 100);
    window.IdPOPWork(nullptr, wmRead, 250);
    // The anti-freeze's pump while the server is silent shows the latest count.
    window.IdAntiFreeze1->ProcessEvents();
    EXPECT_EQ(window.LblWork->text(), QStringLiteral("250 ..."));
    EXPECT_FALSE(window.PBar->isVisible());
    window.IdPOPWorkEnd(nullptr, wmRead);
    EXPECT_TRUE(window.LblWork->text().isEmpty());
}

TEST_F(Haupt, TransferOfKnownSizeDrivesTheProgressBar) {
    window.ViewInProgress = true;
    // The size is set by hand, as the handler itself is told 0. Together with ViewInProgress it
    // turns the bare count into "120 / 500" and brings up the bar.
    window.ExpectedBytes = 500;
    window.IdPOPWorkBegin(nullptr, wmRead, 0);  // reception announces 0; the view's size stays
    EXPECT_TRUE(window.PBar->isVisible());
    window.IdPOPWork(nullptr, wmRead, 120);
    window.IdAntiFreeze1->ProcessEvents();
    EXPECT_EQ(window.LblWork->text(), QStringLiteral("120 / 500"));
    EXPECT_EQ(window.PBar->value(), 120);
    window.IdPOPWork(nullptr, wmRead, 900);  // more than announced: the bar stays full
    window.IdAntiFreeze1->ProcessEvents();
    EXPECT_EQ(window.PBar->value(), 500);
    window.IdPOPWorkEnd(nullptr, wmRead);
    EXPECT_FALSE(window.PBar->isVisible());
    // The bar goes back to 0 when the transfer ends, so the next one does not start with the old
    // fill.
    EXPECT_EQ(window.PBar->value(), 0);
    EXPECT_TRUE(window.LblWork->text().isEmpty());
}

TEST_F(Haupt, TransferOfManyLinesRepaintsAtMostEveryPumpInterval) {
    constexpr int kLines = 200000;
    constexpr int kLineBytes = 78;
    window.ViewInProgress = true;
    // 200000 lines of 78 bytes make 15600000, well within an int.
    window.ExpectedBytes = kLines * kLineBytes;
    window.IdPOPWorkBegin(nullptr, wmRead, 0);
    QApplication::processEvents();
    // Counting starts only after the transfer has begun and pending events have run, so the paints
    // that first show the bar are left out.
    PaintCounter label(*window.LblWork);
    PaintCounter bar(*window.PBar);
    QElapsedTimer clock;
    clock.start();
    for (int line = 1; line <= kLines; ++line) window.IdPOPWork(nullptr, wmRead, line * kLineBytes);
    const qint64 spentMs = clock.elapsed();
    // One paint per pump at most, and a pump at most every interval.
    const qint64 pumps = spentMs / kListingPumpIntervalMs + 2;
    // The limit grows with the time spent, so a slow machine does not fail the test. Two are added
    // because the division drops a started interval and a pump may come right at the start: two
    // and a half intervals allow 2 + 2 = 4 paints.
    EXPECT_LE(label.paints, pumps) << spentMs << " ms";
    EXPECT_LE(bar.paints, pumps) << spentMs << " ms";
    // The final figure shows at the next pump, whenever the last one was.
    window.IdAntiFreeze1->ProcessEvents();
    // Both places are filled by the one argument, so the label must read "15600000 / 15600000".
    EXPECT_EQ(window.LblWork->text(), QStringLiteral("%1 / %1").arg(kLines * kLineBytes));
    EXPECT_EQ(window.PBar->value(), kLines * kLineBytes);
    window.IdPOPWorkEnd(nullptr, wmRead);
}

TEST_F(Haupt, SubjectAndFromShareTheListsWidthAtTheDesignedSizeOrLarger) {
    QHeaderView* header = window.LvList->header();
    const int designedSubject = header->sectionSize(hcSubject);
    const int designedFrom = header->sectionSize(hcFrom);
    const QSize designed = window.size();
    // Nothing to share, a single pixel and an odd width: the last two cannot be halved evenly, and
    // no pixel may be lost or added in the split.
    for (const int wider : {0, 1, 333}) {
        window.resize(designed + QSize(wider, 0));
        QApplication::processEvents();
        // No empty band right of "Size", and no sideways scrolling.
        EXPECT_EQ(header->length(), window.LvList->viewport()->width()) << wider;
        EXPECT_GE(header->sectionSize(hcSubject), designedSubject) << wider;
        EXPECT_GE(header->sectionSize(hcFrom), designedFrom) << wider;
    }
    // Both got part of the spare width; the other columns kept theirs.
    EXPECT_GT(header->sectionSize(hcFrom), designedFrom);
    // Still measured at the widest step, 333 pixels over the designed width.
    EXPECT_EQ(header->sectionSize(hcSize), 100);
    // Narrower again: they give the width back.
    window.resize(designed);
    QApplication::processEvents();
    EXPECT_EQ(header->length(), window.LvList->viewport()->width());
}

TEST_F(Haupt, ConnectIsRefusedWhileAnotherCommandUsesTheConnection) {
    {
        // Holds the connection for as long as the object lives. The inner braces end its life, and
        // ConnectionBusy must be false again right after them.
        THaupt::TConnectionCommand running(window);
        EXPECT_TRUE(window.ConnectionBusy());
        window.BtnConnect->click();
    }
    EXPECT_FALSE(window.ConnectionBusy());
    // One line only: the refused click neither resets the counters nor waits for its turn, it just
    // logs and returns.
    EXPECT_EQ(NewLog(), QStringList({QStringLiteral("Connect refused: the connection is busy.")}));
}

TEST_F(Haupt, DisconnectDuringAWaitAbandonsItThenDisconnects) {
    ScriptedServer server;
    TypeSession(server);
    // The server never answers "USER": Connect waits in its read.
    Greet(server).Expect("USER alice").Stall();
    bool clicked = false;
    QTimer poll;
    // The timer can fire during Connect only because its wait for the server keeps handling
    // events. It looks for "USER alice" among the received lines to be sure that Connect has
    // reached that wait, and the flag keeps later ticks from clicking again.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto lines = server.ReceivedLines();
        if (!clicked && std::find(lines.begin(), lines.end(), "USER alice") != lines.end()) {
            clicked = true;
            // This click comes from inside the running Connect. It gives up the pending read and
            // leaves the disconnect itself until the command has ended.
            window.BtnDisconnect->click();
        }
    });
    poll.start(5);
    // Returns once the wait has been abandoned. Only then is the timer stopped and the silent
    // server released.
    window.BtnConnect->click();
    poll.stop();
    server.Release();
    // Without the click the checks below would say nothing about an interrupted wait, so the test
    // ends here.
    ASSERT_TRUE(clicked);
    QApplication::processEvents();  // the disconnect follows the ended command
    const QStringList log = NewLog();
    EXPECT_TRUE(log.contains(QStringLiteral("[EXCEPTION] Vorgang abgebrochen.")))
        << log.join('|').toStdString();
    // The log-in was cut short, so Connect must not go on to count messages over the given-up
    // connection.
    EXPECT_FALSE(log.contains(QStringLiteral("checking messages...")));
    EXPECT_EQ(log.mid(log.size() - 2),
              QStringList({QStringLiteral("[POP] Verbindung wird getrennt."),
                           QStringLiteral("[POP] Verbindung aufgehoben.")}));
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_FALSE(window.ConnectionBusy());
    EXPECT_TRUE(errors.isEmpty());
}

}  // namespace
}  // namespace glp
