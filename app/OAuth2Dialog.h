// The small dialog of an account's OAuth2 settings: provider, client id
// and, for a provider of one's own, its addresses and scope. The window
// opens it on Connect when OAuth2 is chosen and a client id is missing.
#pragma once

#include "account/AccountsFile.h"

class QWidget;

namespace glp {

inline constexpr const char* kOAuth2DialogTitle = "OAuth2 sign-in";

// Shows settings for editing; true (and settings changed) on OK.
bool EditOAuth2Settings(QWidget* parent, TOAuthSettings& settings);

}  // namespace glp
