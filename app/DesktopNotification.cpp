#include "app/DesktopNotification.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

#include "app/DisplayText.h"

namespace glp {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "Glimmerpost";
// -1: the service decides how long the notice stays.
constexpr int kServerDefaultTimeout = -1;

QString NoticeLine(const NewMessage& message) {
    if (message.Failed) return DisplayText(message.Error).simplified().toHtmlEscaped();
    // Header text may hold line breaks (folded or encoded); one line each.
    return DisplayText(message.From).simplified().toHtmlEscaped() + QStringLiteral(" \u2014 ") +
           DisplayText(message.Subject).simplified().toHtmlEscaped();
}

}  // namespace

QString NewMailTitle(size_t count) {
    return count == 1 ? QStringLiteral("1 new message")
                      : QStringLiteral("%1 new messages").arg(count);
}

QString NewMailBody(const std::vector<NewMessage>& messages) {
    QStringList lines;
    const size_t shown = std::min(messages.size(), kMaxNoticeLines);
    for (size_t i = 0; i < shown; ++i) lines << NoticeLine(messages[i]);
    return lines.join(QLatin1Char('\n'));
}

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

void TDesktopNotifier::NotifyNewMail(const std::vector<NewMessage>& messages) {
    if (messages.empty() || !bus_.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    call << QString::fromLatin1(kAppName) << 0u << QStringLiteral("mail-unread")
         << NewMailTitle(messages.size()) << NewMailBody(messages) << QStringList() << QVariantMap()
         << kServerDefaultTimeout;
    // No reply is awaited: a missing or slow service must not stop the window.
    call.setAutoStartService(true);
    bus_.send(call);
}

}  // namespace glp
