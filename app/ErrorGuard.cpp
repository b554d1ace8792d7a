/*
 * Routes exceptions from window commands to one replaceable display. The guard catches, the
 * message gets its full stop, and the installed hook or, when it is empty, a message box shows it.
 */
#include "app/ErrorGuard.h"

#include <QMessageBox>

#include "app/DisplayText.h"
#include "base/SysUtils.h"

namespace glp {
namespace {

ErrorDisplayHook& InstalledDisplay() {
    static ErrorDisplayHook hook;
    return hook;
}

void ShowMessageBox(const QString& title, const QString& text) {
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

}  // namespace

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compares byte values: "!" (33) lies below "." (46), letters and digits above. The cast makes
    // UTF-8 bytes from 128 up count as above, where a signed char would be negative.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

void SetErrorDisplay(ErrorDisplayHook hook) {
    InstalledDisplay() = std::move(hook);
}

void ShowError(std::string_view message) {
    const QString title = QString::fromLatin1(kErrorBoxTitle);
    const QString text = DisplayText(ErrorBoxText(message));
    if (InstalledDisplay()) {
        InstalledDisplay()(title, text);
    } else {
        ShowMessageBox(title, text);
    }
}

void Guarded(const std::function<void()>& command) noexcept {
    try {
        // Two levels, because a handler's own exception is not caught by its sibling handlers,
        // only by the outer try.
        try {
            command();
        } catch (const Exception& e) {
            ShowError(e.Message());
        } catch (const std::exception& e) {
            ShowError(e.what());
        }
    } catch (...) {
        // The display itself failed (out of memory); nothing left to show it with.
    }
}

}  // namespace glp
