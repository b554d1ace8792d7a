/*
 * Draws the panel icon and its tooltip and passes clicks and menu choices on to the owner's
 * callbacks. TrayPicture and TrayToolTip build the picture and text from their arguments alone;
 * ShowCount calls them and remembers what is shown, so that the desktop's icon is touched only on
 * a change. The menu is fixed at construction except for the account entries, which SetAccounts
 * replaces as a whole.
 */
#include "app/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace glp {
namespace {

// Counts above this show as "99+", so the text stays readable on the icon.
constexpr int32_t kMaxShownCount = 99;

// Calling an empty std::function throws, so a callback nobody has set is skipped.
void Call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

QIcon TrayPicture(int32_t count) {
    constexpr int s = kTrayPictureSize;
    QPixmap picture(s, s);
    // A new QPixmap has undefined content; without this, stray pixels could show around the
    // program's picture.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRect(0, 0, s, s), QPixmap(QStringLiteral(":/glimmerpost/glimmerpost.png")));
    if (count > 0) {
        const QString text =
            count > kMaxShownCount ? QStringLiteral("99+") : QString::number(count);
        // With s = 32 the badge starts at 14 and is 18 wide, so it fills the lower right corner
        // exactly up to the edge.
        const QRectF badge(s / 2.0 - 2, s / 2.0 - 2, s / 2.0 + 2, s / 2.0 + 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 30));
        painter.drawEllipse(badge);
        QFont font = painter.font();
        font.setBold(true);
        // "7" and "42" get 12 pixels; the three characters of "99+" need the smaller 9 to fit the
        // circle.
        font.setPixelSize(text.size() > 2 ? 9 : 12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, text);
    }
    painter.end();
    return QIcon(picture);
}

QString TrayToolTip(int32_t newCount, int32_t count, const QString& account, bool reachable) {
    if (!reachable) {
        return account.isEmpty() ? QStringLiteral("Not reachable")
                                 : QStringLiteral("%1: not reachable").arg(account);
    }
    if (account.isEmpty()) return QStringLiteral("%1 new, %2 messages").arg(newCount).arg(count);
    // The name is filled in last: a "%1" within it would otherwise be replaced by a later arg().
    return QStringLiteral("%1 new, %2 in %3").arg(newCount).arg(count).arg(account);
}

// The connections read the callbacks when an entry is triggered, so the owner may set them after
// construction.
TTrayIcon::TTrayIcon()
    : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(menu_->addAction(QStringLiteral("Check now")), &QAction::triggered,
                     [this] { Call(OnCheckNow); });
    showAction_ = menu_->addAction(QStringLiteral("Show"));
    QObject::connect(showAction_, &QAction::triggered, [this] { Call(OnShow); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered,
                     [this] { Call(OnQuit); });
    icon_->setContextMenu(menu_.get());
    QObject::connect(
        icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                Call(OnShow);
            }
        });
    // shownNew_ starts at -1, so this first call with 0 differs from it and gives the icon its
    // plain picture.
    ShowCount(0, 0, QString());
}

TTrayIcon::~TTrayIcon() {
    // The icon goes first: it refers to the menu.
    icon_.reset();
}

void TTrayIcon::SetVisible(bool visible) {
    icon_->setVisible(visible);
}

void TTrayIcon::SetAccounts(const QStringList& names) {
    // Deleting an action also takes it out of the menu. This comes before the size check, so going
    // from three accounts to one leaves no old entries.
    for (QAction* action : accountActions_) delete action;
    accountActions_.clear();
    if (names.size() < 2) return;
    // Inserted in order after "Show": before whatever follows it.
    const QList<QAction*> actions = menu_->actions();
    // Each entry goes before this same action, the separator, which keeps their order: Show, A, B,
    // separator.
    QAction* before = actions.value(actions.indexOf(showAction_) + 1);
    for (int i = 0; i < names.size(); ++i) {
        auto* action = new QAction(names[i], menu_.get());
        menu_->insertAction(before, action);
        // The index is fixed here, so a changed order of accounts needs a new call of SetAccounts.
        QObject::connect(action, &QAction::triggered, [this, i] {
            if (OnShowAccount) OnShowAccount(i);
        });
        accountActions_.push_back(action);
    }
}

void TTrayIcon::ShowCount(int32_t newCount, int32_t count, const QString& account,
                          const QStringList& moreLines, bool reachable) {
    // The picture depends on newCount alone; a change in the total, the account or reachability
    // only affects the tooltip.
    if (newCount != shownNew_) {
        shownNew_ = newCount;
        icon_->setIcon(TrayPicture(newCount));
    }
    QString toolTip = TrayToolTip(newCount, count, account, reachable);
    for (const QString& line : moreLines) toolTip += QLatin1Char('\n') + line;
    if (toolTip != shownToolTip_) {
        shownToolTip_ = toolTip;
        icon_->setToolTip(toolTip);
    }
}

}  // namespace glp
