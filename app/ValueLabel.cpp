/*
 * Mirrors a label's text into its accessible description and announces each change of it.
 */
#include "app/ValueLabel.h"

#include <QAccessible>

namespace glp {

TValueLabel::TValueLabel(const QString& text, const QString& accessibleName) {
    setAccessibleName(accessibleName);
    setText(text);
}

void TValueLabel::setText(const QString& text) {
    QLabel::setText(text);
    // An unchanged text stops here, so a repeated update is not announced again.
    if (accessibleDescription() == text) return;
    setAccessibleDescription(text);
    // Qt 6.4 changes the description silently; tell assistive technology.
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

void TValueLabel::clear() {
    setText(QString());
}

}  // namespace glp
