// One running Glimmerpost per desktop session: the first start holds the
// D-Bus name of the app id on the session bus (without a bus: a local socket
// in the user's runtime folder); a later start asks it to show its window
// (or to check) and ends.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <memory>

class QLocalServer;

namespace glp {

// How long a later start waits for the running one to answer; it then runs
// on its own rather than not at all.
inline constexpr int kInstanceAnswerMs = 5000;

class TSingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "example.orvenna.glimmerpost.Instance")

public:
    // What the running instance does when a later start asks; both run from
    // the event loop after the answer is sent.
    std::function<void()> OnActivate;
    std::function<void()> OnCheckNow;

    explicit TSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus());
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    // Takes the name (or the socket) for this process: true when it is the
    // first, or when neither can be had (it runs on its own then); false
    // when another one holds it.
    bool Claim();

    // Asks the instance holding the name to show its window, or to check
    // when checkNow; true when it answered.
    bool AskRunning(bool checkNow);

public slots:
    Q_SCRIPTABLE void Activate();
    Q_SCRIPTABLE void CheckNow();

private:
    bool ClaimSocket();
    bool AskOverSocket(bool checkNow);

    QDBusConnection bus_;
    bool registered_ = false;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace glp
