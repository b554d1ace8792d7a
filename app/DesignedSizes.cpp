/*
 * Collects sizing steps as closures and runs them on demand, so that each run measures the
 * contents at the font then in use. A separate function fits a window into its screen before
 * showing.
 */
#include "app/DesignedSizes.h"

#include <QLayout>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace glp {

void TDesignedSizes::FixAtLeast(QWidget& widget, QSize designed, NeededSize needed) {
    // The guarded pointer turns the step into a no-op once the widget is destroyed.
    QPointer<QWidget> target(&widget);
    steps_.push_back([target, designed, needed = std::move(needed)] {
        if (!target) return;
        const QSize need = needed ? needed() : target->minimumSizeHint();
        if (designed.width() > 0) target->setFixedWidth(std::max(designed.width(), need.width()));
        if (designed.height() > 0) {
            target->setFixedHeight(std::max(designed.height(), need.height()));
        }
    });
}

void TDesignedSizes::MinimumAtLeast(QWidget& window, QSize designed) {
    QPointer<QWidget> target(&window);
    steps_.push_back([target, designed] {
        if (target) target->setMinimumSize(designed.expandedTo(target->minimumSizeHint()));
    });
}

void TDesignedSizes::Add(std::function<void()> step) {
    steps_.push_back(std::move(step));
}

void TDesignedSizes::Apply(QWidget& window) const {
    // Must precede the steps, whose size hints would otherwise come from cached layout values.
    for (QLayout* layout : window.findChildren<QLayout*>()) layout->invalidate();
    for (const auto& step : steps_) step();
}

void FitIntoScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return;
    const QRect room = screen->availableGeometry();
    const QSize most(room.width(), room.height() - kFrameAllowance);
    // The minimum is applied last and wins over the screen. With 1024x600 free, an 800x640 window
    // becomes 800x560, unless its minimum height is larger.
    const QSize size = window.size().boundedTo(most).expandedTo(window.minimumSize());
    if (size != window.size()) window.resize(size);
    const QRect place(window.pos(), size);
    if (!room.contains(place)) window.move(room.topLeft());
}

}  // namespace glp
