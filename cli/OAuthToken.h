// glp's way of authorizing with OAuth2: it prints the address to open in a
// browser and waits on the loopback listener, or for the redirect address
// pasted on standard input (a machine without a browser).
#pragma once

#include <memory>

#include "account/SecretStore.h"
#include "cli/CliOptions.h"
#include "cli/MailboxSession.h"
#include "mailbox/TokenSource.h"

namespace glp {

// How long glp waits for the browser unless --timeout says otherwise: long
// enough to sign in at the provider, short enough not to hang a script.
inline constexpr int32_t kAuthorizationWaitSeconds = 300;
// A pasted redirect address longer than this is refused.
inline constexpr size_t kMaxPastedRedirectBytes = 16 * 1024;

// The token source of options' account: its OAuth2 settings, its mailbox
// as the keyring's key, --ca-file and --timeout; a refused refresh fails.
std::unique_ptr<TOAuthTokenSource> MakeGlpTokenSource(const CliOptions& options,
                                                      TSecretStore* secrets, const LogSink& log);

}  // namespace glp
