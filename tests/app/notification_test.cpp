// The new-mail notice, the tray icon and the one-instance name: the notice
// goes to a small fake notification service on a private session bus (a
// dbus-daemon started by the test), so what a desktop would show is checked
// as it arrives; two connections to that bus play two starts of the program.
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <optional>
#include <vector>

#include "app/DesktopNotification.h"
#include "app/SingleInstance.h"
#include "app/TrayIcon.h"

namespace glp {
namespace {

// Upper bound for the daemon's start and for a call to arrive; a test never
// waits this long unless something is broken.
constexpr int kBusWaitMs = 10000;

// The id the fake service gives every notice.
constexpr uint kNoticeId = 7;

// Plays org.freedesktop.Notifications: keeps every Notify call's arguments
// and answers with kNoticeId.
class FakeNotificationService : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> calls;

    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Notify")) return false;
        calls.push_back(message);
        connection.send(message.createReply(QVariant::fromValue(kNoticeId)));
        return true;
    }
};

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon.waitForStarted(kBusWaitMs)) << "dbus-daemon could not be started";
        while (!daemon.canReadLine() && daemon.waitForReadyRead(kBusWaitMs)) {
        }
        address = QString::fromLocal8Bit(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("service"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(
            service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &fake));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("second"));
        daemon.terminate();
        daemon.waitForFinished(kBusWaitMs);
    }

    // The service says the user clicked notice id (action "default": the
    // body).
    void Click(uint id, const QString& action = QStringLiteral("default")) {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        signal << id << action;
        QDBusConnection(QStringLiteral("service")).send(signal);
    }

    // Pumps events until the fake service has count calls.
    bool AwaitCalls(size_t count) {
        QElapsedTimer waited;
        waited.start();
        while (fake.calls.size() < count && waited.elapsed() < kBusWaitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return fake.calls.size() >= count;
    }

    QProcess daemon;
    QString address;
    FakeNotificationService fake;
};

NewMessage Message(const std::string& from, const std::string& subject) {
    NewMessage m;
    m.From = from;
    m.Subject = subject;
    return m;
}

TEST_F(PrivateBus, NoticeCarriesTitleAndUpToThreeEscapedLines) {
    TDesktopNotifier notifier(QDBusConnection::connectToBus(address, QStringLiteral("client")));
    NewMessage failed;
    failed.Failed = true;
    failed.Error = "no such <message>";
    notifier.NotifyNewMail({Message("Kim <kim@example.org>", "<b>Sale</b> & more"),
                            // Latin-1 bytes read like the list reads them.
                            Message("J\xF6rg <j@example.org>",
                                    "Gr\xFC\xDF"
                                    "e"),
                            failed, Message("fourth@example.org", "not shown")});
    ASSERT_TRUE(AwaitCalls(1));
    const QList<QVariant> args = fake.calls[0].arguments();
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[0].toString(), "Glimmerpost");
    EXPECT_EQ(args[3].toString(), "4 new messages");
    EXPECT_EQ(
        args[4].toString(),
        QString::fromUtf8("Kim &lt;kim@example.org&gt; \u2014 &lt;b&gt;Sale&lt;/b&gt; &amp; more\n"
                          "Jörg &lt;j@example.org&gt; \u2014 Grüße\n"
                          "no such &lt;message&gt;"));
    EXPECT_EQ(args[7].toInt(), -1);

    // Nothing new: nothing is sent.
    notifier.NotifyNewMail({});
    notifier.NotifyNewMail({Message("a@example.org", "one")});
    ASSERT_TRUE(AwaitCalls(2));
    EXPECT_EQ(fake.calls[1].arguments()[3].toString(), "1 new message");
}

TEST_F(PrivateBus, NoticeReplacesThePreviousOneAndItsClickOpens) {
    TDesktopNotifier notifier(QDBusConnection::connectToBus(address, QStringLiteral("client")));
    int opened = 0;
    notifier.OnOpen = [&] { ++opened; };
    notifier.NotifyNewMail({Message("a@example.org", "one")});
    ASSERT_TRUE(AwaitCalls(1));
    EXPECT_EQ(fake.calls[0].arguments()[1].toUInt(), 0u);  // nothing to replace yet
    EXPECT_EQ(fake.calls[0].arguments()[5].toStringList(), QStringList({"default", "Open"}));
    QElapsedTimer waited;
    waited.start();
    while (notifier.LastId() != kNoticeId && waited.elapsed() < kBusWaitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(notifier.LastId(), kNoticeId);

    notifier.NotifyText(QStringLiteral("a <note>"));
    ASSERT_TRUE(AwaitCalls(2));
    const QList<QVariant> args = fake.calls[1].arguments();
    EXPECT_EQ(args[1].toUInt(), kNoticeId);  // in place of the previous one
    EXPECT_EQ(args[3].toString(), "Glimmerpost");
    EXPECT_EQ(args[4].toString(), "a &lt;note&gt;");

    // Clicks on another program's notice or on another action are not ours.
    Click(kNoticeId + 1);
    Click(kNoticeId, QStringLiteral("Open-other"));
    Click(kNoticeId);
    waited.restart();
    while (opened == 0 && waited.elapsed() < kBusWaitMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QApplication::processEvents();
    EXPECT_EQ(opened, 1);
}

TEST_F(PrivateBus, SecondStartFindsTheFirstWhichShowsOrChecks) {
    std::optional<TSingleInstance> first(
        std::in_place, QDBusConnection::connectToBus(address, QStringLiteral("client")));
    QStringList asked;
    first->OnActivate = [&] { asked << "show"; };
    first->OnCheckNow = [&] { asked << "check"; };
    ASSERT_TRUE(first->Claim());
    {
        TSingleInstance second(QDBusConnection::connectToBus(address, QStringLiteral("second")));
        EXPECT_FALSE(second.Claim());
        EXPECT_TRUE(second.AskRunning(false));
        EXPECT_TRUE(second.AskRunning(true));
    }
    QApplication::processEvents();
    EXPECT_EQ(asked, QStringList({"show", "check"}));

    // Once the first has ended, the next start is the first again.
    first.reset();
    TSingleInstance next(QDBusConnection(QStringLiteral("second")));
    EXPECT_TRUE(next.Claim());
}

TEST(SingleInstanceTest, WithoutABusTheFirstHoldsALocalSocket) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    {
        std::optional<TSingleInstance> first(std::in_place, QDBusConnection(QString()));
        EXPECT_TRUE(first->Claim());
        EXPECT_TRUE(QFileInfo::exists(runtime.path() + "/example.orvenna.glimmerpost.socket"));
        EXPECT_FALSE(TSingleInstance(QDBusConnection(QString())).Claim());
        first.reset();
        EXPECT_TRUE(TSingleInstance(QDBusConnection(QString())).Claim());
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

// Without a bus and a runtime folder the socket lives in a folder of our own
// in the temporary folder. What another user planted there (a folder of
// theirs, a socket they serve) is neither asked nor taken for a running
// instance.
class SocketFallback : public ::testing::Test {
protected:
    SocketFallback() {
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        savedTemp_ = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", temp_.path().toLocal8Bit());
        folder_ = temp_.path() + QStringLiteral("/glimmerpost-%1").arg(getuid());
    }
    ~SocketFallback() override {
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        if (savedTemp_.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", savedTemp_);
        }
    }
    // A socket at the instance's name served by a child running as another
    // user (root only: no one else can be another user); the child counts
    // the connections it gets into its exit status.
    pid_t ServeAsAnotherUser(const QString& path) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
        int ready[2];
        if (pipe(ready) != 0) return -1;
        const pid_t child = fork();
        if (child == 0) {
            // The listener's credentials are those it has when it listens.
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0 ||
                listen(fd, 4) != 0)
                _exit(100);
            if (write(ready[1], "r", 1) != 1) _exit(101);
            int served = 0;
            pollfd wait{fd, POLLIN, 0};
            while (poll(&wait, 1, 1500) == 1) {
                const int client = accept(fd, nullptr, nullptr);
                if (client >= 0) {
                    ++served;
                    char line[64];
                    if (read(client, line, sizeof line) > 0) served += 10;
                    close(client);
                }
            }
            _exit(served);
        }
        close(fd);
        char byte = 0;
        const bool started = child > 0 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        close(ready[1]);
        if (!started && child > 0) waitpid(child, nullptr, 0);
        return started ? child : -1;
    }

    QTemporaryDir temp_;
    QString folder_;
    QByteArray savedRuntime_, savedTemp_;
};

TEST_F(SocketFallback, TheFirstHoldsASocketInAFolderOfItsOwn) {
    std::optional<TSingleInstance> first(std::in_place, QDBusConnection(QString()));
    EXPECT_TRUE(first->Claim());
    EXPECT_EQ(QFileInfo(folder_).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(QFileInfo::exists(folder_ + "/example.orvenna.glimmerpost.socket"));
    EXPECT_FALSE(TSingleInstance(QDBusConnection(QString())).Claim());
}

TEST_F(SocketFallback, WhatAnotherUserPlantedIsNeitherAskedNorObeyed) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to play another user";
    struct Row {
        const char* name;
        bool folderOfTheirs;
    };
    for (const Row row : {Row{"their folder", true}, Row{"their socket in our folder", false}}) {
        SCOPED_TRACE(row.name);
        QDir(folder_).removeRecursively();
        ASSERT_TRUE(QDir().mkdir(folder_));
        chmod(folder_.toLocal8Bit().constData(), 0700);
        const pid_t server = ServeAsAnotherUser(folder_ + "/example.orvenna.glimmerpost.socket");
        ASSERT_GT(server, 0);
        if (row.folderOfTheirs) {
            ASSERT_EQ(chown(folder_.toLocal8Bit().constData(), 65534, 65534), 0);
        }

        TSingleInstance start{QDBusConnection(QString())};
        // Not taken for a running instance: this start runs.
        EXPECT_TRUE(start.Claim());
        EXPECT_FALSE(start.AskRunning(true));
        int status = 0;
        ASSERT_EQ(waitpid(server, &status, 0), server);
        ASSERT_TRUE(WIFEXITED(status));
        // Their socket heard nothing of ours (a connection at most, to learn
        // who answers).
        EXPECT_LT(WEXITSTATUS(status), 10);
        if (row.folderOfTheirs) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

TEST(NewMailTitleTest, NamesTheAccountsTheMailCameFrom) {
    const struct {
        size_t count;
        QStringList accounts;
        const char* title;
    } rows[] = {
        {1, {}, "1 new message"},
        {2, {"Work"}, "2 new messages in Work"},
        {2, {"Work", "Home"}, "2 new messages in Work and Home"},
        {5, {"A", "B", "C"}, "5 new messages in A, B and C"},
    };
    for (const auto& row : rows) EXPECT_EQ(NewMailTitle(row.count, row.accounts), row.title);
}

TEST(TrayIconTest, MenuEntriesAndClickCallBackAndTheTooltipFollowsTheCount) {
    TTrayIcon tray;
    QStringList calls;
    tray.OnCheckNow = [&] { calls << "check"; };
    tray.OnShow = [&] { calls << "show"; };
    tray.OnQuit = [&] { calls << "quit"; };
    QStringList entries;
    for (QAction* action : tray.Menu().actions()) {
        if (action->isSeparator()) continue;
        entries << action->text();
        action->trigger();
    }
    EXPECT_EQ(entries, QStringList({"Check now", "Show", "Quit"}));
    emit tray.Icon().activated(QSystemTrayIcon::Trigger);
    emit tray.Icon().activated(QSystemTrayIcon::Context);
    EXPECT_EQ(calls, QStringList({"check", "show", "quit", "show"}));

    tray.ShowCount(3, 41, QStringLiteral("Home"));
    EXPECT_EQ(tray.Icon().toolTip(), "3 new, 41 in Home");

    // Several accounts: one entry each after "Show", set anew each time.
    QList<int> shown;
    tray.OnShowAccount = [&](int index) { shown << index; };
    tray.SetAccounts({"Home", "Work", "Old"});
    tray.SetAccounts({"Home", "Work"});
    entries.clear();
    for (QAction* action : tray.Menu().actions()) {
        if (action->isSeparator()) continue;
        entries << action->text();
        if (action->text() == "Work") action->trigger();
    }
    EXPECT_EQ(entries, QStringList({"Check now", "Show", "Home", "Work", "Quit"}));
    EXPECT_EQ(shown, QList<int>{1});
    tray.SetAccounts({"Home"});
    EXPECT_EQ(tray.Menu().actions().size(), 4);  // a single account has no entry
    tray.ShowCount(0, 41, QString());
    EXPECT_EQ(tray.Icon().toolTip(), "0 new, 41 messages");
    // A mailbox the last check could not reach has no count to show.
    tray.ShowCount(0, 0, QStringLiteral("Old"), {QStringLiteral("Work: 2 new")}, false);
    EXPECT_EQ(tray.Icon().toolTip(), "Old: not reachable\nWork: 2 new");
    tray.ShowCount(0, 0, QString(), {}, false);
    EXPECT_EQ(tray.Icon().toolTip(), "Not reachable");
    EXPECT_FALSE(tray.Icon().icon().isNull());
    // The count is drawn: pictures for different counts differ.
    const QImage none = TrayPicture(0).pixmap(kTrayPictureSize).toImage();
    // The program's icon is drawn: the picture is not left empty.
    QImage empty(none.size(), none.format());
    empty.fill(Qt::transparent);
    EXPECT_NE(none, empty);
    EXPECT_NE(TrayPicture(3).pixmap(kTrayPictureSize).toImage(), none);
    EXPECT_NE(TrayPicture(250).pixmap(kTrayPictureSize).toImage(),
              TrayPicture(25).pixmap(kTrayPictureSize).toImage());
}

}  // namespace
}  // namespace glp
