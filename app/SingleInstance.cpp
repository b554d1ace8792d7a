#include "app/SingleInstance.h"

#include <QDBusMessage>
#include <QTimer>

#include "app/Autostart.h"

namespace glp {
namespace {

constexpr const char* kObjectPath = "/example/orvenna/glimmerpost";
constexpr const char* kInterface = "example.orvenna.glimmerpost.Instance";

void Later(QObject* context, const std::function<void()>& callback) {
    if (callback) QTimer::singleShot(0, context, callback);
}

}  // namespace

TSingleInstance::TSingleInstance(QDBusConnection bus) : bus_(std::move(bus)) {}

TSingleInstance::~TSingleInstance() {
    if (!registered_) return;
    bus_.unregisterService(QString::fromLatin1(kAppId));
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool TSingleInstance::Claim() {
    if (!bus_.isConnected()) return true;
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

bool TSingleInstance::AskRunning(bool checkNow) {
    if (!bus_.isConnected()) return false;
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
