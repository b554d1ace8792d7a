// A password from a command the user names (pass, KeePassXC's or
// 1Password's command-line tools): the first line it prints.
#pragma once

#include <string>

#include "base/Secret.h"
#include "base/SysUtils.h"

namespace glp {

// A command that prints more than this is refused (a password is one short
// line; a runaway command must not fill memory).
inline constexpr size_t kMaxPasswordCommandOutput = 64 * 1024;

// Runs command with /bin/sh -c (the user's own text; nothing of ours is put
// into it), standard input and standard error as the program's, and returns
// the first line of its standard output without the line end. Raises
// Exception naming the command when it cannot be run, is ended by a
// signal, exits with a status other than 0, prints more than
// kMaxPasswordCommandOutput bytes, or prints no password (an empty first
// line or nothing). The message never holds what it printed.
Secret RunPasswordCommand(const std::string& command);

}  // namespace glp
