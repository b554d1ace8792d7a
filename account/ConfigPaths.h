// Where Glimmerpost keeps what it remembers between runs, after the XDG base
// directory rules: settings under $XDG_CONFIG_HOME (default ~/.config), the
// window's state under $XDG_STATE_HOME (default ~/.local/state), what the
// program learns under $XDG_DATA_HOME (default ~/.local/share).
#pragma once

#include <string>

namespace glp {

// $XDG_CONFIG_HOME/glimmerpost, else $HOME/.config/glimmerpost. A relative
// XDG_CONFIG_HOME is ignored, as the rules say. Raises Exception when
// neither variable gives an absolute folder.
std::string ConfigFolder();
// $XDG_STATE_HOME/glimmerpost, else $HOME/.local/state/glimmerpost.
std::string StateFolder();
// $XDG_DATA_HOME/glimmerpost, else $HOME/.local/share/glimmerpost.
std::string DataFolder();

// The accounts file both programs read: ConfigFolder() + "/accounts.conf".
std::string AccountsFilePath();
// The certificates trusted for good: ConfigFolder() + "/trusted-certificates".
std::string TrustedCertificatesPath();
// The window's state (geometry, last account): StateFolder() + "/window.conf".
std::string WindowStatePath();
// What the checks last saw of each mailbox: StateFolder() + "/seen-mail".
std::string SeenMailPath();
// The junk filter's database: DataFolder() + "/junk.sqlite".
std::string JunkDatabasePath();

}  // namespace glp
