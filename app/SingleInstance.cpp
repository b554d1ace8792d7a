#include "app/SingleInstance.h"

#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

#include "app/Autostart.h"

namespace glp {
namespace {

constexpr const char* kObjectPath = "/example/orvenna/glimmerpost";
constexpr const char* kInterface = "example.orvenna.glimmerpost.Instance";

// The requests over the local socket, one line each; the answer is "ok".
constexpr const char* kActivateLine = "activate\n";
constexpr const char* kCheckNowLine = "check\n";
constexpr const char* kAnswerLine = "ok\n";
// Longest request line read: the requests are short words.
constexpr qint64 kMaxRequestBytes = 64;

void Later(QObject* context, const std::function<void()>& callback) {
    if (callback) QTimer::singleShot(0, context, callback);
}

// The socket in the user's private runtime folder; else in the temporary
// folder under a name with the user id.
QString SocketName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/'))) {
        return runtime + QLatin1Char('/') + QString::fromLatin1(kAppId) + QStringLiteral(".socket");
    }
    return QDir::tempPath() + QLatin1Char('/') + QString::fromLatin1(kAppId) +
           QStringLiteral("-%1.socket").arg(getuid());
}

}  // namespace

TSingleInstance::TSingleInstance(QDBusConnection bus) : bus_(std::move(bus)) {}

TSingleInstance::~TSingleInstance() {
    if (!registered_) return;
    bus_.unregisterService(QString::fromLatin1(kAppId));
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool TSingleInstance::Claim() {
    if (!bus_.isConnected()) return ClaimSocket();
    // The object first, so that a start asking right after the name is
    // taken finds it.
    if (!bus_.registerObject(QString::fromLatin1(kObjectPath), this,
                             QDBusConnection::ExportScriptableSlots)) {
        return true;
    }
    if (!bus_.registerService(QString::fromLatin1(kAppId))) {
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    registered_ = true;
    return true;
}

bool TSingleInstance::ClaimSocket() {
    const QString name = SocketName();
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kInstanceAnswerMs)) return false;
    // Nobody answers: a socket left by an ended run goes.
    QLocalServer::removeServer(name);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        server_.reset();
        return true;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                if (!client->canReadLine()) {
                    // Untrusted peer: a line that never ends is dropped.
                    if (client->bytesAvailable() > kMaxRequestBytes) client->abort();
                    return;
                }
                const QByteArray line = client->readLine(kMaxRequestBytes);
                if (line == kActivateLine) {
                    Activate();
                } else if (line == kCheckNowLine) {
                    CheckNow();
                } else {
                    client->abort();
                    return;
                }
                client->write(kAnswerLine);
                client->flush();
            });
        }
    });
    return true;
}

bool TSingleInstance::AskOverSocket(bool checkNow) {
    QLocalSocket socket;
    socket.connectToServer(SocketName());
    if (!socket.waitForConnected(kInstanceAnswerMs)) return false;
    socket.write(checkNow ? kCheckNowLine : kActivateLine);
    if (!socket.waitForBytesWritten(kInstanceAnswerMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kInstanceAnswerMs)) return false;
    }
    return socket.readLine(kMaxRequestBytes) == kAnswerLine;
}

bool TSingleInstance::AskRunning(bool checkNow) {
    if (!bus_.isConnected()) return AskOverSocket(checkNow);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kAppId), QString::fromLatin1(kObjectPath),
        QString::fromLatin1(kInterface),
        checkNow ? QStringLiteral("CheckNow") : QStringLiteral("Activate"));
    // With the event loop running: the answering instance may be this
    // process (tests).
    const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, kInstanceAnswerMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void TSingleInstance::Activate() {
    Later(this, OnActivate);
}

void TSingleInstance::CheckNow() {
    Later(this, OnCheckNow);
}

}  // namespace glp
