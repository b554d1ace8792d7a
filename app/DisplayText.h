// The one place where mail bytes become display text and typed text becomes
// bytes again.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "base/Secret.h"

namespace glp {

// Turns bytes into display text: every valid UTF-8 sequence is taken as
// UTF-8, every other byte is read as Windows-1252. Mixed text therefore
// degrades per byte, not per line. Never raises.
QString DisplayText(std::string_view bytes);

// Text typed by the user, as UTF-8 bytes for the layers below the windows.
std::string UserText(const QString& text);
// A password or token typed by the user, as UTF-8 bytes in a Secret; the
// conversion's own buffer is wiped.
Secret SecretText(const QString& text);

}  // namespace glp
