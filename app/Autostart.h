// Start at log-in: the desktop's autostart entry (XDG autostart) that starts
// "glimmerpost --hidden", written and removed by the window's "Start at
// login" box.
#pragma once

#include <QString>

namespace glp {

// The program's id: the launcher entry's and the autostart entry's name, and
// the D-Bus name of a running instance.
inline constexpr const char* kAppId = "example.orvenna.glimmerpost";

// $XDG_CONFIG_HOME/autostart/<app id>.desktop (XDG_CONFIG_HOME defaults to
// ~/.config).
QString AutostartEntryPath();

// The entry's text: a valid desktop entry whose Exec line is
// "glimmerpost --hidden".
QString AutostartEntryText();

// True when the entry exists.
bool AutostartEntryExists();

// Writes the entry (its folder made when missing) or removes it. Raises
// Exception with the file and the reason when that fails; removing a missing
// entry is no fault.
void SetAutostartEntry(bool present);

}  // namespace glp
