// The panel icon of the main window: the program's picture with the count of
// new messages, a tooltip with that and the mailbox's count, a click that brings the window to the
// front, and a menu "Check now", "Show", "Quit".
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace glp {

// Size of the drawn tray picture, in pixels; the panel scales it.
inline constexpr int kTrayPictureSize = 32;

// The tray picture: the program's icon with count on a red badge ("99+"
// above 99; no badge for 0).
QIcon TrayPicture(int32_t count);

// "3 new, 41 in Home" (Home: the account's name); "3 new, 41 messages"
// without a name. When the last check could not reach the mailbox, no
// count: "Home: not reachable" ("Not reachable" without a name).
QString TrayToolTip(int32_t newCount, int32_t count, const QString& account, bool reachable = true);

class TTrayIcon {
public:
    // Callbacks of the menu entries and of a click on the icon (OnShow).
    std::function<void()> OnCheckNow;
    std::function<void()> OnShow;
    std::function<void()> OnQuit;
    // A menu entry of an account (see SetAccounts): its index there.
    std::function<void(int index)> OnShowAccount;

    TTrayIcon();
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    void SetVisible(bool visible);
    // New picture (badge: newCount) and tooltip (TrayToolTip), with
    // moreLines under it (nothing redrawn when all is as shown).
    void ShowCount(int32_t newCount, int32_t count, const QString& account,
                   const QStringList& moreLines = {}, bool reachable = true);
    // One menu entry per account, after "Show", that shows the window on
    // it; none for a single account.
    void SetAccounts(const QStringList& names);

    QSystemTrayIcon& Icon() noexcept { return *icon_; }
    QMenu& Menu() noexcept { return *menu_; }

private:
    std::unique_ptr<QMenu> menu_;
    QAction* showAction_ = nullptr;
    std::vector<QAction*> accountActions_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    int32_t shownNew_ = -1;
    QString shownToolTip_;
};

}  // namespace glp
