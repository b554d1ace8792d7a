#include "app/SingleInstance.h"

#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "account/PrivateFile.h"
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

// The socket in the user's private runtime folder; else in a folder of our
// own in the temporary folder, where anyone may create names: nothing when
// that name is taken by what is not ours (then no socket is used).
std::optional<QString> SocketName() {
    const QString socket = QString::fromLatin1(kAppId) + QStringLiteral(".socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/'))) return runtime + QLatin1Char('/') + socket;
    const QString folder = QDir::tempPath() + QStringLiteral("/glimmerpost-%1").arg(getuid());
    try {
        EnsureOwnFolder(folder.toStdString());
    } catch (const EPrivateFileError&) {
        return std::nullopt;
    }
    return folder + QLatin1Char('/') + socket;
}

// Whether the other end of a connected local socket runs as our user: a
// socket of another user is neither asked nor answered.
bool PeerIsUs(qintptr descriptor) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return descriptor >= 0 &&
           getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == getuid();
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
    const std::optional<QString> socketName = SocketName();
    // Without a place of our own this start runs on its own.
    if (!socketName) return true;
    const QString& name = *socketName;
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kInstanceAnswerMs)) return !PeerIsUs(probe.socketDescriptor());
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
            if (!PeerIsUs(client->socketDescriptor())) {
                client->abort();
                continue;
            }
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
    const std::optional<QString> name = SocketName();
    if (!name) return false;
    QLocalSocket socket;
    socket.connectToServer(*name);
    if (!socket.waitForConnected(kInstanceAnswerMs)) return false;
    // What is said goes only to an instance of ours.
    if (!PeerIsUs(socket.socketDescriptor())) return false;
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
