// A label that shows a value (a count, a size, a transfer state). Its
// accessible name says what the value is ("Mail count"); its accessible
// description is the value itself and follows every change of the text, so
// a screen reader hears "3", not only the caption.
#pragma once

#include <QLabel>

namespace glp {

class TValueLabel : public QLabel {
    Q_OBJECT

public:
    TValueLabel(const QString& text, const QString& accessibleName);

    // Hide QLabel's own setText and clear, which are not virtual: call them
    // through a TValueLabel pointer, so the description follows.
    void setText(const QString& text);
    void clear();
};

}  // namespace glp
