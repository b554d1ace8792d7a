// The new-mail notice on the desktop, through the notification service of
// the session bus (org.freedesktop.Notifications over D-Bus). Each notice
// replaces the program's previous one, and a click on it opens the window.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <vector>

#include "pop3/MailCheck.h"

namespace glp {

// At most this many "sender — subject" lines go into one notice, so that a
// flood of new mail gives a readable bubble.
inline constexpr size_t kMaxNoticeLines = 3;

// "N new messages", with " in Work" (or "in Work and Home", "in A, B and
// C") when accounts are named.
QString NewMailTitle(size_t count, const QStringList& accounts = {});

// Up to kMaxNoticeLines lines "sender — subject" for the first messages,
// display-converted like the headline list; markup characters are escaped,
// because notification services read the body as simple markup. A message
// whose header could not be read shows its error instead.
QString NewMailBody(const std::vector<NewMessage>& messages);

class TDesktopNotifier : public QObject {
    Q_OBJECT

public:
    // Called when the user clicks the latest new-mail notice (its default
    // action).
    std::function<void()> OnOpen;

    explicit TDesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    ~TDesktopNotifier() override = default;
    TDesktopNotifier(const TDesktopNotifier&) = delete;
    TDesktopNotifier& operator=(const TDesktopNotifier&) = delete;

    // Sends the notice for messages (nothing for none), clickable, in place
    // of the program's previous notice. The call does not block: the
    // service's answer (the notice's id, reused by the next notice) is taken
    // when it comes; without a service nothing happens.
    // accounts: the names of the accounts the messages came from, for the
    // title; empty when there is only one mailbox.
    virtual void NotifyNewMail(const std::vector<NewMessage>& messages,
                               const QStringList& accounts = {});
    // A notice with the program's name as title and text as body, in place
    // of the previous one.
    virtual void NotifyText(const QString& text);

    // The id the service gave the latest notice; 0 before its answer.
    uint LastId() const noexcept { return lastId_; }

private slots:
    void ActionInvoked(uint id, const QString& action);

private:
    void Send(const QString& title, const QString& body, const QStringList& actions);

    QDBusConnection bus_;
    uint lastId_ = 0;
};

}  // namespace glp
