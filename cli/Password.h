// Where glp gets the mailbox password: never from the command line, where
// every user of the machine could read it in the process list.
#pragma once

#include <string>

#include "base/Secret.h"

namespace glp {

// The environment variable that holds the password.
inline constexpr const char* kPasswordVariable = "GLP_PASSWORD";

// GLP_PASSWORD when set; else, when standard input is a terminal, a prompt
// "Password: " on standard error and one line read with echo switched off.
// Raises Exception when there is neither.
Secret ObtainPassword();

// Raises EIdException "Ungültiges Zeichen in der Befehlszeile." when user
// or password holds CR, LF or NUL: such a text would end the USER/PASS
// line early and smuggle in a command of its own.
void CheckCredentials(const std::string& user, const Secret& password);

}  // namespace glp
