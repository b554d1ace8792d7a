// Window sizes designed in pixels for the 8-point window font, kept as
// floors: where a larger font (or font DPI) makes the contents need more, the
// widget grows instead of cutting captions, rows or buttons off.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

namespace glp {

class TDesignedSizes {
public:
    // What a widget's contents need at the current font.
    using NeededSize = std::function<QSize()>;

    // Fixes widget's width and/or height (a side of 0 in designed is left
    // alone) at the designed value or at what the contents need, whichever is
    // larger. Without needed, the contents need the widget's minimum size
    // hint. Add inner widgets before the widgets that hold them.
    void FixAtLeast(QWidget& widget, QSize designed, NeededSize needed = {});
    // The window can be made no smaller than designed nor than its layout
    // needs.
    void MinimumAtLeast(QWidget& window, QSize designed);
    // Any other step that follows the font (a row height, a column width).
    void Add(std::function<void()> step);

    // Runs every step in the order added, after dropping the sizes window's
    // layouts remember (a window not yet shown keeps them past a font change).
    // Call once the widgets sit in the window (they take its font then) and
    // again after a font change.
    void Apply(QWidget& window) const;

private:
    std::vector<std::function<void()>> steps_;
};

// Room kept for the window manager's title bar and frame when a window is
// fitted into the screen before it has a frame of its own.
inline constexpr int kFrameAllowance = 40;

// Before a window is first shown: a designed size larger than the screen's
// free area (a small netbook screen) shrinks to it, never below the
// window's minimum, and the window is placed within that area.
void FitIntoScreen(QWidget& window);

}  // namespace glp
