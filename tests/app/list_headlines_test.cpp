// The headline list offscreen against the scripted server: Get Headlines
// (all lines, abort, changed count, a refused header), View and Delete with
// their refusals, the "d" and "v" keys, sorting by column.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ErrorGuard.h"
#include "app/HeadlineItems.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"
#include "junk/JunkFilter.h"
#include "junk/JunkPreview.h"
#include "junk/JunkStore.h"
#include "tests/support/DkimFixtureServer.h"
#include "tests/support/ScriptedServer.h"

namespace glp {
namespace {

using test::ScriptedServer;

// NewLog cuts off this many lines. If the start text gains a line, the number must follow, or that
// line turns up as the first new one in the tests that compare the whole new log.
constexpr int kStartLineCount = 6;  // the log's start text
// A server without "CAPA": Connect asks once (the default security wants to
// know about STLS), stays in plain text on the loopback address, and the
// listing keeps to one command at a time.
constexpr const char* kNoCapa = "-ERR unknown command\r\n";

// The reply to "TOP n 0": a header block and the end line.
std::string TopReply(const std::string& subject,
                     const std::string& from = "Ann Lee <ann@example.org>") {
    // The empty line ends the header block and the lone dot ends the multi-line reply. The fixed
    // date is what the tests expect to see as 3/1/06.
    return "+OK\r\nSubject: " + subject + "\r\nFrom: " + from +
           "\r\n"
           "Date: Wed, 01 Mar 2006 14:05:09 +0000\r\n\r\n.\r\n";
}

// Holds a window, its viewer and the texts sent to the error display. A test scripts the server,
// clicks or types, then compares the log since a mark, the columns, the pictures and errors.
class HeadlineList : public ::testing::Test {
protected:
    HeadlineList() {
        // The date column depends on the time zone: 14:05 UTC on 1 March is already 2 March at
        // UTC+10. tzset makes the C library read the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        SetErrorDisplay([this](const QString&, const QString& text) { errors << text; });
        window.MsgViewer = &viewer;
        // An empty name stands for a cancelled dialog, so no test can hang waiting for someone to
        // choose a file.
        viewer.RunSaveDialog = [](const QString&) { return QString(); };
        window.show();
        QApplication::processEvents();
    }
    // The members are destroyed after this body. Clearing OnStatus first lets a session that a
    // test left open end without calling a status handler, and the error display must not outlive
    // errors.
    ~HeadlineList() override {
        viewer.hide();
        window.IdPOP->OnStatus = nullptr;
        SetErrorDisplay(nullptr);
    }

    QStringList NewLog() const {
        return window.Memo1->toPlainText().split(QLatin1Char('\n')).mid(kStartLineCount);
    }
    // Log lines written from now on are those after mark.
    int Mark() const { return static_cast<int>(NewLog().size()); }
    // The mark counts from the end of the start text, as NewLog does. With 5 new lines at the mark
    // and 8 now, the last 3 are returned; with nothing new the list is empty.
    QStringList LogSince(int mark) const { return NewLog().mid(mark); }

    // Connects to the server, which answers "STAT" with count.
    void ConnectTo(ScriptedServer& server, int count) {
        // The port differs for each server, so the fields are filled from the object. The log-in
        // is scripted before the click because the tests go on as if connected once click()
        // returns.
        window.EdServer->setText(QString::fromLatin1(ScriptedServer::Host()));
        window.EdPort->setText(QString::number(server.Port()));
        window.EdUser->setText(QStringLiteral("alice"));
        window.EdPw->setText(QStringLiteral("secret"));
        ScriptLogIn(server, count);
        window.BtnConnect->click();
    }
    // The commands must come in this order. Only the "STAT" count matters to the callers, so
    // "LIST" answers with an empty listing whatever the count is.
    static void ScriptLogIn(ScriptedServer& server, int count) {
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send(kNoCapa)
            .Expect("USER alice")
            .Send("+OK\r\n")
            .Expect("PASS secret")
            .Send("+OK\r\n")
            .Expect("STAT")
            .Send("+OK " + std::to_string(count) + " 0\r\n")
            .Expect("LIST")
            .Send("+OK\r\n.\r\n");
    }
    // Header block and size of message n.
    static void ScriptHeadline(ScriptedServer& server, int n, const std::string& subject,
                               int size) {
        // A headline takes two commands, the header first and then the size. For message 2 of 100
        // bytes these are "TOP 2 0" and "LIST 2", the latter answered "+OK 2 100".
        server.Expect("TOP " + std::to_string(n) + " 0").Send(TopReply(subject));
        server.Expect("LIST " + std::to_string(n))
            .Send("+OK " + std::to_string(n) + " " + std::to_string(size) + "\r\n");
    }

    // i is the row now on screen, not the message number, and sorting changes it. Past the last
    // row the result is null, so callers stay below LineCount().
    QTreeWidgetItem* Line(int i) const { return window.LvList->topLevelItem(i); }
    int LineCount() const { return window.LvList->topLevelItemCount(); }
    QStringList Column(int column) const {
        QStringList texts;
        for (int i = 0; i < LineCount(); ++i) texts << Line(i)->text(column);
        return texts;
    }
    std::vector<int> Pictures() const {
        std::vector<int> pictures;
        for (int i = 0; i < LineCount(); ++i) pictures.push_back(LinePicture(*Line(i)));
        return pictures;
    }
    // Rows come back in ascending order however they were selected, so a test can compare them
    // with a plain list.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (int i = 0; i < LineCount(); ++i) {
            if (Line(i)->isSelected()) rows.push_back(i);
        }
        return rows;
    }
    // Clearing first matters because setSelected only adds to or takes from what is selected
    // already.
    void SelectOnly(std::initializer_list<int> rows) {
        window.LvList->clearSelection();
        for (const int row : rows) Line(row)->setSelected(true);
    }
    // A line as Get Headlines leaves it: caption, entries, picture.
    QTreeWidgetItem* AddLine(const QString& caption, const QStringList& entries, int picture) {
        // Giving the list as parent appends the line at the end and hands its ownership to the
        // list, so nothing here deletes it.
        auto* line = new QTreeWidgetItem(window.LvList);
        line->setText(hcNumber, caption);
        // Entries fill the columns after the number from left to right: subject, sender, date,
        // size. A shorter list leaves the later entries missing, not empty, which some tests rely
        // on.
        for (const QString& entry : entries) AddSubEntry(*line, entry);
        SetLinePicture(*line, picture, window.ImageList1);
        return line;
    }
    void TypeInList(char key) {
        // The letters follow each other in both alphabets, so 'd' gives Qt::Key_A + 3, which is
        // Qt::Key_D. sendEvent delivers at once, so the effects can be checked as soon as it
        // returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (key - 'a'), Qt::NoModifier,
                        QString(QLatin1Char(key)));
        QApplication::sendEvent(window.LvList, &press);
    }
    // Runs action once, from the event loop, as soon as the server has
    // received line; returns whether it ran.
    bool WhenReceived(ScriptedServer& server, const std::string& line,
                      const std::function<void()>& action, const std::function<void()>& command) {
        // The timer can only fire while command handles events as it waits for the server. That
        // puts action in the middle of the running command, where a user's click would land.
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const auto lines = server.ReceivedLines();
            if (!ran && std::find(lines.begin(), lines.end(), line) != lines.end()) {
                // Set before action runs: action may handle events itself, and another timeout
                // would then run it a second time.
                ran = true;
                action();
            }
        });
        poll.start(5);
        // Returns only when the whole command has ended; from then on the timer is no longer
        // needed.
        command();
        poll.stop();
        // False means the line never arrived while command ran. The tests assert on it, since what
        // action was to record would then be missing.
        return ran;
    }

    // The viewer takes a reference to the window, so the window must be declared first: it is then
    // built before the viewer and destroyed after it.
    THaupt window;
    TMsgViewer viewer{window};
    QStringList errors;
};

// A display name that looks like an address never stands alone or first;
// an unparsable From shows as written and the line is no error line.
TEST_F(HeadlineList, FromColumnShowsTheRealSender) {
    ScriptedServer server;
    ConnectTo(server, 2);
    // Get Headlines asks for the count again before it lists. It has to match the 2 from the
    // log-in here, as a different count makes the window reconnect.
    server.Expect("STAT").Send("+OK 2 20\r\n");
    // In the encoded name =3C, =40 and =3E stand for "<", "@" and ">", and =28 for an open
    // parenthesis. Decoded it holds an address in angle brackets, so the column puts the real
    // address first and the name in quotes behind it.
    server.Expect("TOP 1 0").Send(
        TopReply("forged", "=?UTF-8?Q?Bank_=3Cceo=40bank=2Ecom=3E_=28?= <attacker@evil.example>"));
    server.Expect("LIST 1").Send("+OK 1 10\r\n");
    server.Expect("TOP 2 0").Send(TopReply("broken", "<a@b>@c"));
    server.Expect("LIST 2").Send("+OK 2 10\r\n");
    window.BtnGetHeadlines->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(Pictures(), std::vector<int>({siHeaderRead, siHeaderRead}));
    EXPECT_EQ(Column(hcFrom),
              QStringList({QStringLiteral("attacker@evil.example (\"Bank <ceo@bank.com> (\")"),
                           QStringLiteral("<a@b>@c")}));
}

TEST_F(HeadlineList, GetHeadlinesListsEveryMessage) {
    ScriptedServer server;
    ConnectTo(server, 3);
    server.Expect("STAT").Send("+OK 3 300\r\n");
    // The sizes 10, 100 and 9 differ in length, and the column must show them just as the server
    // gave them.
    ScriptHeadline(server, 1, "first", 10);
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the "e" would become part of \x9F.
    ScriptHeadline(server, 2,
                   "Gr\xC3\xBC\xC3\x9F"
                   "e",
                   100);
    ScriptHeadline(server, 3, "third", 9);
    const int mark = Mark();
    window.BtnGetHeadlines->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(LogSince(mark), QStringList({"Reading messsage 1 of 3", "Reading messsage 2 of 3",
                                           "Reading messsage 3 of 3", "...done."}));
    EXPECT_EQ(Pictures(), std::vector<int>({siHeaderRead, siHeaderRead, siHeaderRead}));
    EXPECT_EQ(Column(hcNumber), QStringList({"1", "2", "3"}));
    EXPECT_EQ(Column(hcSubject), QStringList({"first", QStringLiteral("Grüße"), "third"}));
    // QStringList(3, text) is a list of three equal entries, one for each message.
    EXPECT_EQ(Column(hcFrom), QStringList(3, QStringLiteral("Ann Lee <ann@example.org>")));
    EXPECT_EQ(Column(hcDate), QStringList(3, QStringLiteral("3/1/06")));
    EXPECT_EQ(Column(hcSize), QStringList({"10", "100", "9"}));
    EXPECT_EQ(window.BtnGetHeadlines->text(), QStringLiteral("&Get Headlines"));
    // The running flag and the busy state must both be cleared at the end, or the next command
    // would be refused.
    EXPECT_FALSE(window.FetchingHeadlines);
    EXPECT_FALSE(window.ConnectionBusy());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HeadlineList, GetHeadlinesWithoutMailOrSession) {
    window.BtnGetHeadlines->click();  // MailCount 0: nothing at all
    EXPECT_TRUE(NewLog().isEmpty());
    EXPECT_TRUE(window.Memo1->isHidden());
    // With a count but no session the click gets past the first check and stops at the next one,
    // which does write to the log.
    window.MailCount = 3;
    window.BtnGetHeadlines->click();
    EXPECT_EQ(NewLog(), QStringList({"not connected."}));
}

TEST_F(HeadlineList, AbortDuringTheFirstMessageCompletesItAndSkipsTheRest) {
    ScriptedServer server;
    ConnectTo(server, 3);
    // Stall holds the script once "TOP 1 0" has arrived. The first header stays outstanding until
    // Release, which gives the test a fixed moment to act in.
    server.Expect("STAT").Send("+OK 3 300\r\n").Expect("TOP 1 0").Stall();
    server.Send(TopReply("first")).Expect("LIST 1").Send("+OK 1 10\r\n");
    QString captionWhileRunning;
    QString nameWhileRunning;  // what a screen reader announces
    const int mark = Mark();
    const bool aborted = WhenReceived(
        server, "TOP 1 0",
        [&] {
            captionWhileRunning = window.BtnGetHeadlines->text();
            nameWhileRunning = window.BtnGetHeadlines->accessibleName();
            // The same button is clicked again, now as Abort. Release follows the click, so the
            // reply to message 1 arrives with the abort already requested.
            window.BtnGetHeadlines->click();
            server.Release();
        },
        [&] { window.BtnGetHeadlines->click(); });
    ASSERT_TRUE(aborted);
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(captionWhileRunning, QStringLiteral("Abort"));
    EXPECT_EQ(nameWhileRunning, QStringLiteral("Abort"));
    // The first message's own "LIST 1" is still sent after the abort, and its line ends up
    // complete. Only the messages after it are dropped.
    EXPECT_EQ(LogSince(mark),
              QStringList({"Reading messsage 1 of 3", "Aborting operation...", "...done."}));
    EXPECT_EQ(Column(hcNumber), QStringList({"1"}));
    EXPECT_EQ(Pictures(), std::vector<int>({siHeaderRead}));
    EXPECT_EQ(window.BtnGetHeadlines->text(), QStringLiteral("&Get Headlines"));
    EXPECT_EQ(window.BtnGetHeadlines->accessibleName(), QStringLiteral("Get Headlines"));
    // A request left standing would end the next listing early, so it must be gone together with
    // the "Abort" caption.
    EXPECT_FALSE(window.AbortRequested);
    EXPECT_FALSE(window.FetchingHeadlines);
    const auto sent = server.ReceivedLines();
    // The listing had three messages to read, so a missing "TOP 2 0" proves that it stopped
    // because of the abort.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "TOP 2 0"), 0);
}

TEST_F(HeadlineList, WhileTheServerIsSilentTheWindowShowsWhatWasReadSoFar) {
    ScriptedServer server;
    ConnectTo(server, 3);
    server.Expect("STAT").Send("+OK 3 300\r\n");
    ScriptHeadline(server, 1, "first", 10);
    server.Expect("TOP 2 0").Stall();
    server.Send(TopReply("second")).Expect("LIST 2").Send("+OK 2 20\r\n");
    ScriptHeadline(server, 3, "third", 30);
    QStringList logWhileSilent;
    QStringList numbersWhileSilent;
    std::vector<int> picturesWhileSilent;
    int waitSliceWhileSilent = 0;
    // Read before the listing starts, to compare with the value during the wait and the one after
    // it.
    const int waitSlice = window.IdAntiFreeze1->IdleTimeOut;
    const int mark = Mark();
    const bool ran = WhenReceived(
        server, "TOP 2 0",
        [&] {
            // Everything is copied before Release, while message 2 is still unanswered; the checks
            // follow when the listing is over.
            waitSliceWhileSilent = window.IdAntiFreeze1->IdleTimeOut;
            logWhileSilent = LogSince(mark);
            numbersWhileSilent = Column(hcNumber);
            picturesWhileSilent = Pictures();
            server.Release();
        },
        [&] { window.BtnGetHeadlines->click(); });
    ASSERT_TRUE(ran);
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(logWhileSilent, QStringList({"Reading messsage 1 of 3", "Reading messsage 2 of 3"}));
    // The second line is already in the list before its header arrives, with an empty number and
    // the fetching picture.
    EXPECT_EQ(numbersWhileSilent, QStringList({"1", ""}));
    EXPECT_EQ(picturesWhileSilent, std::vector<int>({siHeaderRead, siFetching}));
    // The silent server's waits pump as often as the listing; afterwards
    // the anti-freeze has its own slice again.
    EXPECT_EQ(waitSliceWhileSilent, kListingPumpIntervalMs);
    EXPECT_EQ(window.IdAntiFreeze1->IdleTimeOut, waitSlice);
    EXPECT_EQ(LogSince(mark), QStringList({"Reading messsage 1 of 3", "Reading messsage 2 of 3",
                                           "Reading messsage 3 of 3", "...done."}));
    EXPECT_EQ(Column(hcSubject), QStringList({"first", "second", "third"}));
}

TEST_F(HeadlineList, DisconnectDuringTheRetrievalEndsItThenDisconnects) {
    ScriptedServer server;
    ConnectTo(server, 3);
    server.Expect("STAT").Send("+OK 3 300\r\n").Expect("TOP 1 0").Stall();
    const int mark = Mark();
    // Unlike the abort test, action does not release the server. The listing has to end although
    // "TOP 1 0" is never answered while it runs.
    const bool clicked = WhenReceived(
        server, "TOP 1 0", [&] { window.BtnDisconnect->click(); },
        [&] { window.BtnGetHeadlines->click(); });
    // The listing is over by now; this only lets the held script go on.
    server.Release();
    ASSERT_TRUE(clicked);
    QApplication::processEvents();  // the disconnect follows the ended command
    // The order matters: the broken-off command is reported and the listing says "...done." before
    // the first line about disconnecting.
    EXPECT_EQ(
        LogSince(mark),
        QStringList({"Reading messsage 1 of 3", "[EXCEPTION] Vorgang abgebrochen.", "...done.",
                     "[POP] Verbindung wird getrennt.", "[POP] Verbindung aufgehoben."}));
    // The message being read turns into an error line, and no lines are added for messages 2 and
    // 3.
    EXPECT_EQ(Pictures(), std::vector<int>({siError}));
    EXPECT_EQ(window.BtnGetHeadlines->text(), QStringLiteral("&Get Headlines"));
    EXPECT_FALSE(window.AbortRequested);
    EXPECT_FALSE(window.IdPOP->IsOpen());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HeadlineList, ChangedCountReconnectsAndListsTheNewCount) {
    ScriptedServer server;
    ConnectTo(server, 3);
    // The log-in said 3 and this "STAT" says 4, so the window quits and connects anew. The server
    // therefore has to accept a second connection with a full log-in.
    server.Expect("STAT").Send("+OK 4 400\r\n").Expect("QUIT").AcceptNext();
    ScriptLogIn(server, 4);
    // Message n gets the subject "sn" and the size 10 * n, so the fourth is "s4" with 40 bytes.
    for (int n = 1; n <= 4; ++n) ScriptHeadline(server, n, "s" + std::to_string(n), 10 * n);
    const int mark = Mark();
    window.BtnGetHeadlines->click();
    EXPECT_TRUE(server.Done());
    const QString connecting = QStringLiteral("Connecting to 127.0.0.1:%1...").arg(server.Port());
    // One click leaves the whole trail: notice, disconnect, log-in and then a listing of four. The
    // connecting line is built apart because the port changes from run to run.
    EXPECT_EQ(
        LogSince(mark),
        QStringList({"Message count has been changed since last check !",
                     "[POP] Verbindung wird getrennt.", "[POP] Verbindung aufgehoben.", connecting,
                     "[POP] Verbinden mit 127.0.0.1.", "[POP] Verbunden.",
                     "[POP] Verbindung nicht verschlüsselt.", "connected.", "checking messages...",
                     "..done.", "Reading messsage 1 of 4", "Reading messsage 2 of 4",
                     "Reading messsage 3 of 4", "Reading messsage 4 of 4", "...done."}));
    EXPECT_EQ(Column(hcNumber), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(window.MailCount, 4);
}

TEST_F(HeadlineList, RefusedHeaderMakesAnErrorLineAndTheLoopGoesOn) {
    ScriptedServer server;
    ConnectTo(server, 3);
    server.Expect("STAT").Send("+OK 3 300\r\n");
    ScriptHeadline(server, 1, "first", 10);
    // No "LIST 2" is scripted: once the header is refused, the size is not asked for and the next
    // command is "TOP 3 0".
    server.Expect("TOP 2 0").Send("-ERR no such message\r\n");
    ScriptHeadline(server, 3, "third", 30);
    window.BtnGetHeadlines->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(Pictures(), std::vector<int>({siHeaderRead, siError, siHeaderRead}));
    // The caption is the reply with "-ERR" taken off, so the space after it stays: "-ERR no such
    // message" becomes " no such message".
    EXPECT_EQ(Column(hcNumber), QStringList({"1", " no such message", "3"}));
    // An error line has a caption but no entries at all, which the viewing, deleting and sorting
    // tests build on.
    EXPECT_EQ(SubEntryCount(*Line(1)), 0);
    EXPECT_EQ(Line(2)->text(hcSubject), QStringLiteral("third"));
    EXPECT_TRUE(NewLog().contains(QStringLiteral("[EXCEPTION]  no such message")));
    EXPECT_EQ(NewLog().last(), QStringLiteral("...done."));
}

TEST_F(HeadlineList, PipelinedListingShowsWhatTheOneAtATimeListingShows) {
    // A server offering PIPELINING that answers each command as it comes.
    const auto mailbox = [](const std::string& line) -> ScriptedServer::Reply {
        if (line == "STAT") return {"+OK 4 400\r\n"};
        if (line == "LIST") return {"+OK\r\n.\r\n"};
        if (line == "CAPA") return {"+OK\r\nPIPELINING\r\n.\r\n"};
        // The two refusals have to stand before the prefix checks below, which would otherwise
        // answer them as ordinary messages.
        if (line == "TOP 3 0") return {"-ERR no such message\r\n"};
        if (line == "LIST 4") return {"-ERR gone\r\n"};
        // In "TOP 2 0" the character at position 4 is the message number, so the subject becomes
        // "s2". This holds for numbers of one digit, which is enough for four messages.
        if (line.starts_with("TOP ")) return {TopReply("s" + line.substr(4, 1))};
        // The text from position 5 is the number: "LIST 2" is answered "+OK 2 7".
        if (line.starts_with("LIST ")) return {"+OK " + line.substr(5) + " 7\r\n"};
        return {"-ERR unknown command\r\n"};
    };
    // What a user could see of one listing. The defaulted comparison covers each field, so a field
    // added here is compared without further work.
    struct Shown {
        QStringList log, numbers, subjects, dates, sizes;
        std::vector<int> pictures;
        bool operator==(const Shown&) const = default;
    };
    const auto listing = [&](bool pipelining) {
        ScriptedServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nPIPELINING\r\n.\r\n");
        server.Expect("USER alice").Send("+OK\r\n").Expect("PASS secret").Send("+OK\r\n");
        // From here on replies depend on the command and not on a fixed order, so one server
        // serves both ways of listing.
        server.Answer(mailbox);
        window.EdServer->setText(QString::fromLatin1(ScriptedServer::Host()));
        window.EdPort->setText(QString::number(server.Port()));
        window.EdUser->setText(QStringLiteral("alice"));
        window.EdPw->setText(QStringLiteral("secret"));
        window.BtnConnect->click();
        // Set after the log-in, so both runs connect alike and differ only in how the listing
        // sends its commands.
        window.IdPOP->UsePipelining = pipelining;
        // Marked after Connect: its log names the port, which differs between the two servers and
        // would spoil the comparison.
        const int mark = Mark();
        window.BtnGetHeadlines->click();
        Shown shown{LogSince(mark), Column(hcNumber), Column(hcSubject),
                    Column(hcDate), Column(hcSize),   Pictures()};
        // The second run uses the same window, so the first session must be closed before it
        // connects to another server.
        window.BtnDisconnect->click();
        return shown;
    };
    const Shown plain = listing(false);
    const Shown pipelined = listing(true);
    // Compared on its own first, so that a difference in the log is printed line by line and not
    // just as "false".
    EXPECT_EQ(pipelined.log, plain.log);
    EXPECT_TRUE(pipelined == plain);
    // Checks the one-at-a-time result itself, as two equally wrong listings would also match.
    // Message 3 fails at its header and message 4 only at its size, and both end as error lines.
    EXPECT_EQ(plain.pictures, std::vector<int>({siHeaderRead, siHeaderRead, siError, siError}));
    EXPECT_EQ(plain.log.filter(QStringLiteral("Reading messsage")).size(), 4);
    EXPECT_EQ(plain.log.filter(QStringLiteral("[EXCEPTION]")).size(), 2);
}

TEST_F(HeadlineList, ViewRefusesWithItsOwnReasons) {
    // One way to be refused: arrange sets the state, selected the rows, and log and errors hold
    // what must appear. Two empty lists mean that the click does nothing visible.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::initializer_list<int> selected;
        QStringList log;
        QStringList errors;
    };
    // The three rows stand for a readable line, one marked for deletion and an error line; the
    // cases pick them by row number.
    AddLine("1", {"a", "x", "3/1/06", "10"}, siHeaderRead);
    AddLine("2", {"b", "x", "3/1/06", "20"}, siMarkedDeleted);
    AddLine(" no such message", {}, siError);
    window.MailCount = 3;
    // Holds the connection busy for as long as it points to something. It lives outside the cases
    // because one of them fills it and the loop empties it.
    std::unique_ptr<THaupt::TConnectionCommand> busy;
    // Most reasons go to the log. The error line differs: its caption is no number, so the
    // conversion fails and the text reaches the error display.
    const Case cases[] = {
        {"nothing selected", [] {}, {}, {"view: nothing selected."}, {}},
        {"two selected", [] {}, {0, 1}, {"view: to much messages selected."}, {}},
        {"retrieval running",
         [&] { window.FetchingHeadlines = true; },
         {0},
         {"Please wait for all headlines to be retrieved."},
         {}},
        {"marked line", [] {}, {1}, {"Item 2 is not viewable"}, {}},
        {"error line",
         [] {},
         {2},
         {},
         {QStringLiteral("' no such message' ist kein gültiger Integerwert.")}},
        {"view running", [&] { window.ViewInProgress = true; }, {0}, {"already working"}, {}},
        {"connection busy",
         [&] { busy = std::make_unique<THaupt::TConnectionCommand>(window); },
         {0},
         {"View refused: the connection is busy."},
         {}},
        {"no mail", [&] { window.MailCount = 0; }, {0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        SelectOnly(c.selected);
        errors.clear();
        const int mark = Mark();
        window.BtnView->click();
        EXPECT_EQ(LogSince(mark), c.log);
        EXPECT_EQ(errors, c.errors);
        // The state goes back to normal after each case, so no case depends on the one before it.
        // MailCount needs this too, since the last case sets it to 0.
        window.FetchingHeadlines = window.ViewInProgress = false;
        busy.reset();
        window.MailCount = 3;
    }
    // "v" in the list runs the same command.
    SelectOnly({0, 1});
    const int mark = Mark();
    TypeInList('v');
    EXPECT_EQ(LogSince(mark), QStringList({"view: to much messages selected."}));
}

TEST_F(HeadlineList, ViewFetchesTheMessageAndShowsTheViewer) {
    ScriptedServer server;
    ConnectTo(server, 2);
    AddLine("1", {"a", "x", "3/1/06", "120"}, siHeaderRead);
    AddLine("2", {"b", "x", "3/1/06", "130"}, siHeaderRead);
    // The refusal ends up in the log and must leave the viewer hidden, as there is nothing to
    // show.
    server.Expect("RETR 1").Send("-ERR gone\r\n");
    server.Expect("RETR 2").Send(
        "+OK\r\nSubject: hello\r\nFrom: ann@example.org\r\n\r\nbody\r\n.\r\n");
    SelectOnly({0});
    int mark = Mark();
    window.BtnView->click();
    EXPECT_EQ(LogSince(mark),
              QStringList({"Retrieving message \"1\"", "Error retrieving message"}));
    EXPECT_FALSE(viewer.isVisible());

    int expectedDuringFetch = 0;
    // ExpectedBytes is 0 again when the fetch is over, so it has to be read while the fetch runs.
    // This handler takes the window's place, notes the value and passes the call on to it.
    window.IdPOP->OnWorkBegin = [&](TIdComponent* s, TWorkMode m, int32_t max) {
        expectedDuringFetch = window.ExpectedBytes;
        window.IdPOPWorkBegin(s, m, max);
    };
    SelectOnly({1});
    mark = Mark();
    window.BtnView->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(LogSince(mark), QStringList({"Retrieving message \"2\""}));
    // 130 is the size entry of the selected line; the server's reply names no size.
    EXPECT_EQ(expectedDuringFetch, 130);
    EXPECT_TRUE(viewer.isVisible());
    EXPECT_EQ(viewer.Memo1->toPlainText(), QStringLiteral("decoding attachments (0)...\n...done."));
    EXPECT_FALSE(window.ViewInProgress);
    EXPECT_EQ(window.ExpectedBytes, 0);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HeadlineList, MissingSizeEntryReachesTheErrorDisplay) {
    // A line whose date could not be formatted has its size in the date
    // column and no size entry.
    AddLine("1", {"a", "x", "10"}, siHeaderRead);
    // No server is involved: the count alone gets View past its first check, and it fails while
    // reading the line.
    window.MailCount = 1;
    SelectOnly({0});
    window.BtnView->click();
    // Subject, sender and the misplaced size have the indexes 0 to 2, so asking for the size at
    // index 3 gives the "(3)" in the text.
    EXPECT_EQ(errors, QStringList({QStringLiteral("Listenindex überschreitet das Maximum (3)")}));
    // The failure comes in the middle of the command, yet both marks of a running view must be
    // taken back, or later views would be refused.
    EXPECT_FALSE(window.ViewInProgress);
    EXPECT_FALSE(window.ConnectionBusy());
}

TEST_F(HeadlineList, DeleteMarksSelectedLinesAndTheDKeyExtendsTheSelection) {
    ScriptedServer server;
    ConnectTo(server, 3);
    AddLine("1", {"a"}, siHeaderRead);
    AddLine("2", {"b"}, siHeaderRead);
    AddLine("3", {"c"}, siHeaderRead);
    // Just these two are scripted. A "DELE 2" would not fit, although the second line is selected
    // for a while.
    server.Expect("DELE 1").Send("+OK\r\n");
    server.Expect("DELE 3").Send("+OK\r\n");

    SelectOnly({0});
    int mark = Mark();
    TypeInList('d');
    // The log names one message: the line that joins the selection is not itself deleted by this
    // key press.
    EXPECT_EQ(LogSince(mark), QStringList({"Messsage 1 marked for deletion"}));
    EXPECT_EQ(SelectedRows(), std::vector<int>({0, 1}));  // extended, not moved

    SelectOnly({2});  // the last line: nothing to extend to
    mark = Mark();
    TypeInList('d');
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(LogSince(mark), QStringList({"Messsage 3 marked for deletion"}));
    EXPECT_EQ(SelectedRows(), std::vector<int>({2}));
    // The middle line was only selected, so its picture is unchanged while its neighbours carry
    // the mark.
    EXPECT_EQ(Pictures(), std::vector<int>({siMarkedDeleted, siHeaderRead, siMarkedDeleted}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HeadlineList, DeleteStopsAtTheFirstFailureAndKeepsEarlierMarks) {
    ScriptedServer server;
    ConnectTo(server, 3);
    AddLine("1", {"a"}, siHeaderRead);
    AddLine(" no such message", {}, siError);
    AddLine("3", {"c"}, siHeaderRead);
    // One command is enough: the second line fails before anything is sent for it, and the third
    // is never reached.
    server.Expect("DELE 1").Send("+OK\r\n");
    SelectOnly({0, 1, 2});
    window.BtnDel->click();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(errors,
              QStringList({QStringLiteral("' no such message' ist kein gültiger Integerwert.")}));
    // The first mark stays because the server has already accepted that deletion; the failure
    // undoes nothing.
    EXPECT_EQ(Pictures(), std::vector<int>({siMarkedDeleted, siError, siHeaderRead}));
    // The connection has to be free again after the error, as the next click on Delete shows.
    EXPECT_FALSE(window.ConnectionBusy());

    window.LvList->clearSelection();
    const int mark = Mark();
    window.BtnDel->click();
    EXPECT_EQ(LogSince(mark), QStringList({"delete: nothing selected."}));
}

TEST_F(HeadlineList, DeleteAndGetHeadlinesAreRefusedWhileTheConnectionIsBusy) {
    ScriptedServer server;
    ConnectTo(server, 1);
    EXPECT_TRUE(server.Done());
    AddLine("1", {"a"}, siHeaderRead);
    SelectOnly({0});
    const int mark = Mark();
    {
        // Marks the connection busy until the closing brace, with no real fetch needed.
        THaupt::TConnectionCommand view(window);  // as a running view fetch holds it
        window.ViewInProgress = true;
        window.BtnDel->click();
        window.BtnGetHeadlines->click();
        window.ViewInProgress = false;
    }
    EXPECT_EQ(LogSince(mark), QStringList({"Delete refused: the connection is busy.",
                                           "Get Headlines refused: the connection is busy."}));
    // A refused listing must not leave the button as "Abort", since there is nothing running to
    // abort.
    EXPECT_EQ(window.BtnGetHeadlines->text(), QStringLiteral("&Get Headlines"));
    // "LIST" was the last command of the log-in, so neither refused button sent anything.
    EXPECT_EQ(server.ReceivedLines().back(), "LIST");
}

TEST_F(HeadlineList, ColumnClickSortsAscendingAsText) {
    AddLine("1", {"b", "x", "3/1/06", "9"}, siHeaderRead);
    AddLine("2", {"A", "y", "3/2/06", "10"}, siHeaderRead);
    AddLine("3", {"a", "z", "3/3/06", "100"}, siHeaderRead);
    AddLine("no such message", {}, siError);  // lacks every entry: sorts as empty
    Line(1)->setSelected(true);

    QHeaderView* header = window.LvList->header();
    // Emitting the header's signal takes the same way as a user's click on the column title,
    // without needing mouse positions.
    emit header->sectionClicked(hcSize);
    EXPECT_EQ(window.SortColumn, hcSize);
    // Sizes compare as text, character by character: "10" is the start of "100" and so comes
    // first, and "9" follows because '9' is above '1'.
    EXPECT_EQ(Column(hcSize), QStringList({"", "10", "100", "9"}));
    EXPECT_EQ(SelectedRows(), std::vector<int>({1}));  // the selection moves with its line
    // The error line moves from row 3 to row 0. The selected line, with size 10, comes second and
    // so stands in row 1 again.
    EXPECT_EQ(Line(1)->text(hcNumber), QStringLiteral("2"));

    emit header->sectionClicked(hcSubject);
    EXPECT_EQ(Column(hcSubject), QStringList({"", "A", "a", "b"}));
    emit header->sectionClicked(hcSubject);  // again: the same ascending order
    EXPECT_EQ(Column(hcSubject), QStringList({"", "A", "a", "b"}));
    // Rows 1 and 2 hold "A" and "a", which compare as equal because case does not count. They keep
    // the order they had, so a second click changes nothing.
    EXPECT_EQ(window.LvListCompare(*Line(1), *Line(2)), 0);

    emit header->sectionClicked(hcNumber);
    EXPECT_EQ(Column(hcNumber), QStringList({"1", "2", "3", "no such message"}));
}

TEST_F(HeadlineList, SortComparesTheBytesOfTheEntriesNotTheirDisplay) {
    ScriptedServer server;
    ConnectTo(server, 4);
    server.Expect("STAT").Send("+OK 4 400\r\n");
    // Both headers show the same word but differ in their raw bytes: this one starts with 0xE9,
    // the next with 0xC3 0xA9.
    ScriptHeadline(server, 1, "\xE9t\xE9", 10);          // Latin-1 "été"
    ScriptHeadline(server, 2, "\xC3\xA9t\xC3\xA9", 10);  // UTF-8 "été"
    ScriptHeadline(server, 3, "zebra", 10);
    server.Expect("TOP 4 0").Send("-ERR caf\xE9 closed\r\n");  // an error line
    window.BtnGetHeadlines->click();
    ASSERT_TRUE(server.Done());
    // The two subjects must look the same on screen, or the order checked below could come from
    // the display text.
    ASSERT_EQ(Column(hcSubject).mid(0, 2), QStringList(2, QStringLiteral("été")));

    emit window.LvList->header()->sectionClicked(hcSubject);
    // "" (the error line), "ZEBRA", then 0xC3 before 0xE9.
    EXPECT_EQ(Column(hcNumber).mid(1), QStringList({"3", "2", "1"}));
    EXPECT_GT(window.LvListCompare(*Line(3), *Line(2)), 0);

    // The error line's caption compares by its bytes too: "-ERR caf\xE9" is
    // not the UTF-8 of what it shows.
    window.SortColumn = hcNumber;
    // The twin gets only the displayed text of row 0 and none of its raw bytes, so a comparison by
    // display would call the two equal.
    auto* utf8Twin = new QTreeWidgetItem(window.LvList);
    utf8Twin->setText(hcNumber, Line(0)->text(hcNumber));
    EXPECT_NE(window.LvListCompare(*Line(0), *utf8Twin), 0);
}

// With the junk filter in use (its database exists), the listing judges each
// line from its header into a "Junk" column; learning, friends and
// "Select junk" work on the selected lines' headers.
TEST_F(HeadlineList, JunkColumnJudgesLearnsAndSelectsJunkForDeletion) {
    char folder[] = "/tmp/glp-window-junk-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string database = std::string(folder) + "/junk.sqlite";
    // Builds the learned and the served headers alike, date included. The digest check further
    // down needs this, as it must recognise the served message again.
    const auto header = [](const std::string& subject, const std::string& from) {
        return "Subject: " + subject + "\r\nFrom: " + from +
               "\r\nDate: Wed, 01 Mar 2006 14:05:09 +0000\r\n\r\n";
    };
    {
        // Three junk and three good subjects, with a sender for each side, give the filter
        // something to tell apart. The block closes the store before the window uses the same
        // file.
        TJunkStore store(database);
        TJunkFilter filter(store);
        for (const char* subject : {"WIN CASH now", "CASH prize waiting", "WIN a free cruise"})
            filter.Learn(PreviewOfMessage(header(subject, "Promo <promo@bulk.example>"), 0), true);
        for (const char* subject : {"Meeting notes", "Notes from Monday", "Lunch on Friday"})
            filter.Learn(PreviewOfMessage(header(subject, "Ann Lee <ann@example.org>"), 0), false);
    }
    // Has to be set before the listing, which judges each line while reading its header.
    window.JunkDatabase = database;
    ScriptedServer server;
    ConnectTo(server, 2);
    server.Expect("STAT").Send("+OK 2 300\r\n");
    server.Expect("TOP 1 0").Send("+OK\r\n" +
                                  header("WIN CASH today", "Promo <promo@bulk.example>") + ".\r\n");
    server.Expect("LIST 1").Send("+OK 1 100\r\n");
    server.Expect("TOP 2 0").Send(
        "+OK\r\n" + header("Meeting notes for Friday", "Ann Lee <ann@example.org>") + ".\r\n");
    server.Expect("LIST 2").Send("+OK 2 200\r\n");
    window.BtnGetHeadlines->click();

    ASSERT_EQ(window.LvList->columnCount(), hcJunk + 1);
    EXPECT_EQ(window.LvList->headerItem()->text(hcJunk), QStringLiteral("Junk"));
    // The first subject shares "WIN" and "CASH" and its sender with the junk examples; the second
    // shares "Meeting", "notes" and "Friday" with the good ones.
    EXPECT_EQ(Column(hcJunk), QStringList({"junk", "good"}));
    EXPECT_FALSE(Line(0)->toolTip(hcJunk).isEmpty());
    EXPECT_TRUE(
        Line(0)->data(hcJunk, Qt::AccessibleTextRole).toString().startsWith("junk, score "));
    // Sorted by score: good first.
    window.LvListColumnClick(hcJunk);
    EXPECT_EQ(Column(hcNumber), QStringList({"2", "1"}));

    // "j" learns the selected line's header as junk.
    SelectOnly({0});
    int mark = Mark();
    TypeInList('j');
    EXPECT_EQ(LogSince(mark), QStringList({"1 message(s) learned as junk"}));
    {
        // A second store on the same file proves that the learning was written to the database and
        // not just kept in the window.
        TJunkStore store(database);
        const TJunkPreview learned =
            PreviewOfMessage(header("Meeting notes for Friday", "Ann Lee <ann@example.org>"), 0);
        EXPECT_EQ(store.LearnedAs(JunkMessageDigest(learned)), std::optional<bool>(true));
    }
    // A friend entry decides before the filter.
    window.ListSelectedSenders(false);
    EXPECT_EQ(Line(0)->text(hcJunk), QStringLiteral("good"));

    // "Select junk" marks the junk lines for deletion, nothing more.
    server.Expect("DELE 1").Send("+OK\r\n");
    mark = Mark();
    window.SelectJunk();
    EXPECT_TRUE(server.Done());
    EXPECT_EQ(LogSince(mark), QStringList({"Messsage 1 marked for deletion"}));
    // The pictures follow the sorted rows, so the mark on message 1 appears second.
    EXPECT_EQ(Pictures(), std::vector<int>({siHeaderRead, siMarkedDeleted}));
    EXPECT_TRUE(errors.isEmpty());
    std::filesystem::remove_all(folder);
}

// With sender checks on, a listing marks each sender from its header alone:
// a signed bank message verified, an unsigned one under p=reject failed,
// one with nothing to go by left blank.
TEST_F(HeadlineList, SenderColumnMarksVerifiedAndForgedSendersFromTheHeader) {
    DkimFixtureServer dns;
    // Assigning settings is what turns the checks on; the fixture's window starts without the
    // extra column.
    window.SenderCheck = TSenderCheckSettings{};
    // Sends the DNS queries to the fixture, so the verdicts depend on its records and not on the
    // network.
    window.SenderCheck->Dns.Servers = {dns.Server()};
    const auto headerOf = [&dns](const std::string& name) {
        // Binary mode keeps the bytes as stored. A signature covers the header's exact content,
        // and the search below needs the CR LF pairs.
        std::ifstream in(dns.Path(name), std::ios::binary);
        const std::string raw((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        // Cuts behind the empty line: if it is found at 500, the first 504 characters are kept,
        // both line ends included. The body never reaches the server, so the verdict rests on the
        // header.
        return raw.substr(0, raw.find("\r\n\r\n") + 4);
    };
    ScriptedServer server;
    ConnectTo(server, 3);
    server.Expect("STAT").Send("+OK 3 300\r\n");
    // The order gives the message numbers 1 to 3, and with them the order of the verdicts expected
    // below.
    const char* names[] = {"rsa-good", "unsigned-reject", "unsigned-no-policy"};
    for (int n = 1; n <= 3; ++n) {
        // Messages count from 1 and the array from 0, hence n - 1.
        server.Expect("TOP " + std::to_string(n) + " 0")
            .Send("+OK\r\n" + headerOf(names[n - 1]) + ".\r\n");
        server.Expect("LIST " + std::to_string(n)).Send("+OK " + std::to_string(n) + " 100\r\n");
    }
    window.BtnGetHeadlines->click();
    EXPECT_TRUE(server.Done());

    ASSERT_EQ(window.LvList->columnCount(), hcSender + 1);
    // The junk column lies before this one, so it has to exist to keep the column numbers fixed.
    // Without a junk database it stays hidden.
    EXPECT_TRUE(window.LvList->isColumnHidden(hcJunk));
    EXPECT_EQ(window.LvList->headerItem()->text(hcSender), QStringLiteral("Sender"));
    EXPECT_EQ(Column(hcSender), QStringList({"verified", "failed", ""}));
    // The visible cell says just "failed"; the reason follows in the text for screen readers, and
    // the tool tip names the domain concerned.
    EXPECT_TRUE(Line(1)->data(hcSender, Qt::AccessibleTextRole).toString().startsWith("failed: "));
    EXPECT_TRUE(Line(1)->toolTip(hcSender).contains(QStringLiteral("bank.example")));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(HeadlineList, ColumnsCanBeClickedButNotMoved) {
    // Sorting hangs on clicks on the column titles, so these must be accepted while dragging a
    // column to another place is not.
    EXPECT_TRUE(window.LvList->header()->sectionsClickable());
    EXPECT_FALSE(window.LvList->header()->sectionsMovable());
    EXPECT_FALSE(viewer.lvAttachments->header()->sectionsMovable());
}

}  // namespace
}  // namespace glp
