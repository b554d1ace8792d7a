// Where glp's password comes from, in this order: GLP_PASSWORD, else
// --password-command, else the desktop's keyring (Secret Service), else the
// terminal prompt. Never from the command line itself.
#pragma once

#include <string>

#include "account/SecretStore.h"
#include "cli/CliOptions.h"
#include "cli/MailboxSession.h"

namespace glp {

// The password for options' host, port and user. secrets may be null (no
// keyring); a keyring that does not answer is passed over with a log line
// (its reason, never a secret). Raises what the chosen source raises (a
// failing password command, no terminal to ask on).
Secret ObtainSessionPassword(const CliOptions& options, TSecretStore* secrets, const LogSink& log);

}  // namespace glp
