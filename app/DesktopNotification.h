// The new-mail notice on the desktop, through the notification service of
// the session bus (org.freedesktop.Notifications over D-Bus).
#pragma once

#include <QDBusConnection>
#include <QString>

#include <vector>

#include "pop3/MailCheck.h"

namespace glp {

// At most this many "sender — subject" lines go into one notice, so that a
// flood of new mail gives a readable bubble.
inline constexpr size_t kMaxNoticeLines = 3;

// "N new messages".
QString NewMailTitle(size_t count);

// Up to kMaxNoticeLines lines "sender — subject" for the first messages,
// display-converted like the headline list; markup characters are escaped,
// because notification services read the body as simple markup. A message
// whose header could not be read shows its error instead.
QString NewMailBody(const std::vector<NewMessage>& messages);

class TDesktopNotifier {
public:
    explicit TDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    virtual ~TDesktopNotifier() = default;
    TDesktopNotifier(const TDesktopNotifier&) = delete;
    TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

    // Sends the notice for messages (nothing for none). The call does not
    // wait for the service: without a service nothing happens.
    virtual void NotifyNewMail(const std::vector<NewMessage>& messages);

private:
    QDBusConnection bus_;
};

}  // namespace glp
