// The viewer's readable page offscreen: built only when shown, nothing
// fetched (a loopback server listens for the remote pictures), cid: and
// data: pictures from the message itself, links checked before opening.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/ReadableView.h"
#include "app/UHaupt.h"
#include "app/UViewMail.h"

namespace glp {
namespace {

// A loopback port that listens and counts nobody in: any connection to it
// is a fetch the page must never make.
class ListeningPort {
public:
    // Port 0 asks the system for any free port, so tests running side by side don't collide;
    // getsockname then reads back the one given. The steps are joined with &&, so if any of them
    // fails port_ stays 0, which the tests check before relying on the listener.
    ListeningPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd_, 8) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ListeningPort() { close(fd_); }
    int Port() const { return port_; }
    // Nothing accepts here. The system completes a connection into the listen queue by itself, and
    // that makes the socket readable, so a client that connected and closed before this call is
    // still seen. A timeout (0) and a poll error (-1) both give false.
    bool SomeoneConnected(int waitMs) const {
        pollfd wait{fd_, POLLIN, 0};
        return poll(&wait, 1, waitMs) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Fills the window's message with one HTML part and one PNG part before a test starts. Ask and
// OpenUrl are replaced, so no dialog blocks the run and no address leaves it: the tests read
// questions and opened instead.
class ReadablePage : public ::testing::Test {
protected:
    ReadablePage() {
        // EXPECT, since the fatal ASSERT form returns from the function and cannot be used in a
        // constructor.
        EXPECT_NE(server.Port(), 0);
        picture = folder.filePath(QStringLiteral("logo.png"));
        QImage logo(4, 4, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        EXPECT_TRUE(logo.save(picture, "PNG"));

        // The remote addresses carry the listener's own port, so a fetch of one of them would show
        // up in SomeoneConnected.
        const std::string remote = "http://127.0.0.1:" + std::to_string(server.Port());
        TIdMessage& msg = window.IdMsg;
        msg.Reset();
        msg.ContentType = "multipart/related; boundary=x";
        // Five remote references of four kinds: a linked stylesheet, an @import, a body background
        // and two img tags. Only the two img tags are expected in the blocked count; the other
        // three must simply not be fetched.
        TStringList lines{
            "<html><head><link rel=stylesheet href='" + remote + "/s.css'>",
            "<style>@import url(" + remote + "/i.css);</style></head>",
            "<body background='" + remote + "/bg.png'><img src='cid:logo@example' alt='Logo'>",
            "<p>Read <a href='http://evil.example/login'>example-bank.com</a> now.</p>",
            "<p><a href='https://a.example/'>a.example</a></p>",
            "<p><a href='http://evil.example/pay'>https://example-bank.com/pay</a></p>",
            "<img src='" + remote + "/track.gif'><img src='" + remote + "/t2.gif'>"};
        // The many paragraphs make the page long, which gives the scrolling in the first test a
        // range to move through.
        for (int i = 0; i < 200; ++i) lines.push_back("<p>line " + std::to_string(i) + "</p>");
        TIdText& html = TIdText::Create(msg.PartList, lines);
        html.SetContentType("text/html; charset=utf-8");
        TIdAttachment& logoPart = TIdAttachment::Create(msg.PartList, picture.toStdString());
        logoPart.SetContentType("image/png");
        // The header holds the id in angle brackets while the cid: address in the HTML has none;
        // the two must name the same id for the picture to be found.
        logoPart.HeaderLines.StoreValue("Content-ID", "<logo@example>");
        // answer is read at each call, so a test can switch between Yes and No midway by setting
        // the member.
        viewer.Readable->Ask = [this](const QString& question) {
            questions << question;
            return answer;
        };
        viewer.Readable->OpenUrl = [this](const QUrl& url) { opened << url; };
    }

    QTemporaryDir folder;
    QString picture;
    ListeningPort server;
    // Must stay declared before viewer, which is constructed from it; members are destroyed in
    // reverse order, so the viewer goes first.
    THaupt window;
    TMsgViewer viewer{window};
    QStringList questions;
    bool answer = false;
    QList<QUrl> opened;
};

TEST_F(ReadablePage, BuiltOnlyWhenShownAndFetchesNothing) {
    // Parts chosen for good: the HTML-only message opens there, and the
    // readable page waits until it is shown.
    viewer.ShowPage("parts");
    viewer.show();
    QApplication::processEvents();
    EXPECT_EQ(viewer.PageName(), "parts");
    // An empty browser here shows that the page was not rendered while another page was in front.
    EXPECT_TRUE(viewer.Readable->Browser->toPlainText().isEmpty());

    viewer.ShowPage("readable");
    QApplication::processEvents();
    EXPECT_EQ(viewer.PageName(), "readable");
    EXPECT_TRUE(viewer.Readable->Browser->toPlainText().contains(
        QStringLiteral("Read example-bank.com now.")));
    EXPECT_EQ(viewer.Readable->BlockedLine->text(), QStringLiteral("2 remote pictures blocked"));
    EXPECT_FALSE(viewer.Readable->BlockedLine->isHidden());
    QScrollBar* bar = viewer.Readable->Browser->verticalScrollBar();
    for (int step = 0; step <= 10; ++step) {
        // Goes from top to bottom in tenths, so pictures asked for only when they come into view
        // get their chance. The maximum is read again each time because it can change as the
        // layout proceeds.
        bar->setValue(bar->maximum() * step / 10);
        QApplication::processEvents();
    }
    // The wait leaves time for a connection that starts late.
    EXPECT_FALSE(server.SomeoneConnected(200));
    for (const QUrl& asked : viewer.Readable->Browser->Asked)
        EXPECT_TRUE(asked.scheme() == QLatin1String("cid")) << asked.toString().toStdString();
    const QVariant logo = viewer.Readable->Browser->loadResource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("cid:logo@example")));
    EXPECT_EQ(logo.value<QImage>().size(), QSize(4, 4));
    // The file does exist, as the constructor saved it there, so an invalid result means the file:
    // address was refused, not that the picture was missing.
    EXPECT_FALSE(
        viewer.Readable->Browser
            ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("file://") + picture))
            .isValid());
}

TEST_F(ReadablePage, LinksAskWhenTheirTextNamesAnotherHost) {
    viewer.show();
    viewer.ShowPage("readable");
    QApplication::processEvents();
    viewer.Readable->LinkClicked(QUrl(QStringLiteral("http://evil.example/login")));
    EXPECT_EQ(questions,
              QStringList{QStringLiteral(
                  "The link shows example-bank.com but leads to evil.example. Open it?")});
    EXPECT_TRUE(opened.isEmpty());
    answer = true;
    // The same link asks again: the earlier No was not kept, and this time answer lets it through.
    viewer.Readable->LinkClicked(QUrl(QStringLiteral("http://evil.example/login")));
    EXPECT_EQ(opened.size(), 1);
    // answer is still true here, so these two stay closed because of their scheme and not because
    // the question was declined.
    viewer.Readable->LinkClicked(QUrl(QStringLiteral("javascript:alert(1)")));
    viewer.Readable->LinkClicked(QUrl(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(opened.size(), 1);
    viewer.Readable->LinkClicked(QUrl(QStringLiteral("https://a.example/")));
    EXPECT_EQ(opened.size(), 2);

    answer = false;
    // This link's text is a full https address while its target is plain http on another host, so
    // both warnings must appear in one question.
    viewer.Readable->LinkClicked(QUrl(QStringLiteral("http://evil.example/pay")));
    EXPECT_EQ(questions.last(),
              QStringLiteral("The link shows example-bank.com but leads to evil.example. It also "
                             "drops https: the page would not be encrypted. Open it?"));
    EXPECT_EQ(opened.size(), 2);
}

// Enter, the keypad's Enter and Escape all answer the question with No.
TEST(ReadableLinks, TheLinkQuestionIsAWarningThatEnterAndEscapeAnswerNo) {
    for (const int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        const auto box = NewLinkQuestionBox(nullptr, QStringLiteral("Open it?"));
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("GLP"));
        // open() returns at once, where exec() would wait for an answer and the key press below
        // could never be sent.
        box->open();
        QApplication::processEvents();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(box.get(), &press);
        EXPECT_EQ(box->clickedButton(), box->button(QMessageBox::No)) << key;
        EXPECT_FALSE(box->isVisible());
    }
}

// A stand-in browser: opening an address connects to its host and port, as
// a real browser would.
bool ConnectLikeABrowser(const QUrl& url) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // 80 is used only when the address names no port; the tests' addresses carry the listener's.
    address.sin_port = htons(static_cast<uint16_t>(url.port(80)));
    // inet_pton takes only numeric addresses, so a host name gives false without any lookup or
    // connection.
    const bool reached =
        inet_pton(AF_INET, url.host().toLatin1().constData(), &address.sin_addr) == 1 &&
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return reached;
}

// A press and release of the left button at pos of the page, as the mouse
// gives them.
void ClickAt(TReadableView& page, QPoint pos) {
    QWidget* surface = page.Browser->viewport();
    const QPointF global = surface->mapToGlobal(QPointF(pos));
    // The move comes first so the page sees the pointer arrive before the press. In each event the
    // last button argument is the state after it: left held for the press, none for the release.
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), global, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(surface, &move);
    QApplication::sendEvent(surface, &press);
    QApplication::sendEvent(surface, &release);
    QApplication::processEvents();
}

// Where the page draws text, a little into its first letters.
QPoint PlaceOf(const TReadableView& page, const QString& text) {
    QTextCursor found = page.Browser->document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    // One step past the start puts the cursor between the first two letters, inside the word and
    // not on its edge. cursorRect answers in viewport coordinates, which are what ClickAt takes.
    found.setPosition(found.selectionStart() + 1);
    return page.Browser->cursorRect(found).center();
}

// Link formatting belongs to fragments, the runs of equal format within a block, so both levels
// are walked.
bool PageHasAnchor(const TReadableView& page) {
    for (QTextBlock block = page.Browser->document()->begin(); block.isValid();
         block = block.next())
        for (auto piece = block.begin(); !piece.atEnd(); ++piece)
            if (piece.fragment().charFormat().isAnchor()) return true;
    return false;
}

// Click a deceptive link, decline it, then prefer plain text and click the
// page, then show the next message and click it: the declined address is
// never reached, and no click opens anything unasked.
TEST(ReadableLinks, ADeclinedLinkStaysClosedWhateverIsShownNext) {
    ListeningPort server;
    ASSERT_NE(server.Port(), 0);
    const QString target = QStringLiteral("http://127.0.0.1:%1/login").arg(server.Port());
    THaupt window;
    TMsgViewer viewer{window};
    TReadableView& page = *viewer.Readable;
    QStringList questions;
    page.Ask = [&](const QString& question) {
        questions << question;
        return false;
    };
    int reached = 0;
    page.OpenUrl = [&](const QUrl& url) { reached += ConnectLikeABrowser(url); };

    TIdMessage& msg = window.IdMsg;
    msg.Reset();
    msg.ContentType = "multipart/alternative; boundary=x";
    TIdText::Create(msg.PartList, {"Plain words without any link.", "Second line."})
        .SetContentType("text/plain; charset=utf-8");
    TIdText::Create(msg.PartList, {"<p>Log in at <a href='" + target.toStdString() +
                                   "'>example-bank.com</a> today.</p>"})
        .SetContentType("text/html; charset=utf-8");
    // PlaceOf does not scroll, so the texts to click must lie within the visible page.
    viewer.resize(700, 600);
    viewer.show();
    viewer.ShowPage("readable");
    QApplication::processEvents();

    ClickAt(page, PlaceOf(page, QStringLiteral("example-bank.com")));
    // Fatal on purpose: if the click missed the link, the later checks that nothing opens would
    // prove nothing.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("127.0.0.1")));

    page.PreferPlain->setChecked(true);
    ASSERT_TRUE(page.Browser->toPlainText().startsWith(QStringLiteral("Plain words")));
    EXPECT_FALSE(PageHasAnchor(page));
    // Emptied so that a "link:" found below can only come from the clicks that follow.
    viewer.Memo1->clear();
    // The declined link began at character 10 of its line, after "Log in at ", and "without"
    // begins at character 12, so that click lands about where the link used to be.
    for (const QString& where :
         {QStringLiteral("Plain"), QStringLiteral("without"), QStringLiteral("Second")})
        ClickAt(page, PlaceOf(page, where));
    EXPECT_FALSE(viewer.Memo1->toPlainText().contains(QStringLiteral("link:")))
        << viewer.Memo1->toPlainText().toStdString();

    // The next message, shown in the same viewer.
    msg.Reset();
    TIdText::Create(msg.PartList, {"Another message."}).SetContentType("text/plain");
    // The viewer is already open, so FormShow is called directly to make it take up the new
    // message.
    viewer.FormShow();
    ASSERT_TRUE(page.Browser->toPlainText().startsWith(QStringLiteral("Another")));
    EXPECT_FALSE(PageHasAnchor(page));
    ClickAt(page, PlaceOf(page, QStringLiteral("Another")));

    // Opening without the page's own links is refused too.
    page.LinkClicked(QUrl(target));
    // Still the one question from the first click: the direct call was turned down before asking.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(reached, 0);
    // Checked besides reached, since a connection made without going through OpenUrl would show
    // only here.
    EXPECT_FALSE(server.SomeoneConnected(200));
}

TEST(ReadablePreference, PreferPlainTextTurnsTheAlternativeAround) {
    THaupt window;
    TMsgViewer viewer{window};
    TIdMessage& msg = window.IdMsg;
    msg.Reset();
    msg.ContentType = "multipart/alternative; boundary=x";
    TIdText::Create(msg.PartList, {"Plain words."}).SetContentType("text/plain; charset=utf-8");
    // In multipart/alternative the last part is the preferred one, so the HTML wins until the box
    // is checked.
    TIdText::Create(msg.PartList, {"<p>Rich <b>words</b>.</p>"})
        .SetContentType("text/html; charset=utf-8");
    viewer.show();
    viewer.ShowPage("readable");
    QApplication::processEvents();
    EXPECT_EQ(viewer.Readable->Browser->toPlainText(), QStringLiteral("Rich words."));

    // The page shown follows the box at once.
    viewer.Readable->PreferPlain->setChecked(true);
    // No events are processed in between: the page must change within setChecked itself.
    EXPECT_EQ(viewer.Readable->Browser->toPlainText(), QStringLiteral("Plain words."));
    EXPECT_EQ(viewer.Readable->PreferPlain->accessibleName(), QStringLiteral("Prefer plain text"));
    viewer.Readable->PreferPlain->setChecked(false);
    EXPECT_EQ(viewer.Readable->Browser->toPlainText(), QStringLiteral("Rich words."));
}

}  // namespace
}  // namespace glp
