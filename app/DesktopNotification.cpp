#include "app/DesktopNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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
// The action a click on the notice body invokes.
constexpr const char* kDefaultAction = "default";

QString NoticeLine(const NewMessage& message) {
    if (message.Failed) return DisplayText(message.Error).simplified().toHtmlEscaped();
    // Header text may hold line breaks (folded or encoded); one line each.
    return DisplayText(message.From).simplified().toHtmlEscaped() + QStringLiteral(" \u2014 ") +
           DisplayText(message.Subject).simplified().toHtmlEscaped();
}

}  // namespace

QString NewMailTitle(size_t count, const QStringList& accounts) {
    QString title =
        count == 1 ? QStringLiteral("1 new message") : QStringLiteral("%1 new messages").arg(count);
    if (accounts.isEmpty()) return title;
    const QString last = accounts.back();
    const QStringList before = accounts.mid(0, accounts.size() - 1);
    title += QStringLiteral(" in ");
    if (!before.isEmpty()) title += before.join(QStringLiteral(", ")) + QStringLiteral(" and ");
    return title + last;
}

QString NewMailBody(const std::vector<NewMessage>& messages) {
    QStringList lines;
    const size_t shown = std::min(messages.size(), kMaxNoticeLines);
    for (size_t i = 0; i < shown; ++i) lines << NoticeLine(messages[i]);
    return lines.join(QLatin1Char('\n'));
}

TDesktopNotifier::TDesktopNotifier(QDBusConnection bus) : bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Any sender: the service's unique name may change when it restarts.
    bus_.connect(QString(), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                 QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
}

void TDesktopNotifier::NotifyNewMail(const std::vector<NewMessage>& messages,
                                     const QStringList& accounts) {
    if (messages.empty()) return;
    Send(NewMailTitle(messages.size(), accounts), NewMailBody(messages),
         {QString::fromLatin1(kDefaultAction), QStringLiteral("Open")});
}

void TDesktopNotifier::NotifyText(const QString& text) {
    Send(QString::fromLatin1(kAppName), text.toHtmlEscaped(), {});
}

void TDesktopNotifier::Send(const QString& title, const QString& body, const QStringList& actions) {
    if (!bus_.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    call << QString::fromLatin1(kAppName) << lastId_ << QStringLiteral("mail-unread") << title
         << body << actions << QVariantMap() << kServerDefaultTimeout;
    call.setAutoStartService(true);
    // The answer is taken when it comes: a missing or slow service must not
    // stop the window.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isValid()) lastId_ = reply.value();
                finished->deleteLater();
            });
}

void TDesktopNotifier::ActionInvoked(uint id, const QString& action) {
    // Other programs' notices share the signal; only a click on ours counts.
    if (id == 0 || id != lastId_ || action != QString::fromLatin1(kDefaultAction)) return;
    if (OnOpen) OnOpen();
}

}  // namespace glp
