// The panel icon of the main window: the program's picture with the message
// count, a tooltip with count and size, a click that brings the window to the
// front, and a menu "Check now", "Show", "Quit".
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace glp {

// Size of the drawn tray picture, in pixels; the panel scales it.
inline constexpr int kTrayPictureSize = 32;

// The tray picture: the program's icon with count on a red badge ("99+"
// above 99; no badge for 0).
QIcon TrayPicture(int32_t count);

// "Glimmerpost: 12 messages, 340 kb".
QString TrayToolTip(int32_t count, int32_t kb);

class TTrayIcon {
public:
    // Callbacks of the menu entries and of a click on the icon (OnShow).
    std::function<void()> OnCheckNow;
    std::function<void()> OnShow;
    std::function<void()> OnQuit;

    TTrayIcon();
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    void SetVisible(bool visible);
    // New picture and tooltip for the count and size (nothing redrawn when
    // both are as shown).
    void ShowCount(int32_t count, int32_t kb);

    QSystemTrayIcon& Icon() noexcept { return *icon_; }
    QMenu& Menu() noexcept { return *menu_; }

private:
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    int32_t shownCount_ = -1;
    int32_t shownKb_ = -1;
};

}  // namespace glp
