// The default error display every window command falls back on. No exception
// may cross the Qt event loop, so every slot that runs a command goes through
// Guarded().
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <string_view>

namespace glp {

// Caption of the error box: the application title.
inline constexpr const char* kErrorBoxTitle = "GLP";

// The text the error box shows: the message with a full stop appended when
// its last character sorts after "." (so "Fehler" becomes "Fehler." while
// "Fehler." and "Fehler!" stay as they are).
std::string ErrorBoxText(std::string_view message);

// Shows one error (title, text). The default is a modal critical message box
// with an OK button; tests replace it so that nothing blocks.
using ErrorDisplayHook = std::function<void(const QString& title, const QString& text)>;

// Installs hook as the error display; an empty hook restores the message box.
void SetErrorDisplay(ErrorDisplayHook hook);

// Shows message through the error display (with ErrorBoxText applied).
void ShowError(std::string_view message);

// Runs command; an exception of the program's family (and any other standard
// exception, which would otherwise end the program in the event loop) goes to
// the error display. Never raises.
void Guarded(const std::function<void()>& command) noexcept;

}  // namespace glp
