// A password from a command the user names (pass, KeePassXC's or
// 1Password's command-line tools): the first line it prints.
#pragma once

#include <cstdint>
#include <string>

#include "base/SysUtils.h"

namespace glp {

// A command that prints more than this is refused (a password is one short
// line; a runaway command must not fill memory).
inline constexpr size_t kMaxPasswordCommandOutput = 64 * 1024;
// Longest wait for a command's first line when the caller sets no bound:
// long enough to type a passphrase into the command's own prompt.
inline constexpr int32_t kPasswordCommandTimeoutSeconds = 120;
// How long a command may go on after its first line before it is ended (a
// helper that prints and then stays, "echo pw; exec sleep 120").
inline constexpr int32_t kPasswordCommandAfterLineMs = 1000;

// Runs command with /bin/sh -c (the user's own text; nothing of ours is put
// into it) in a process group of its own (which gets the terminal while it
// runs, when we have it), standard input and standard error as the
// program's, and returns the first line of its standard output without the
// line end. The command is waited for at most timeoutSeconds (<= 0:
// kPasswordCommandTimeoutSeconds) for its first line, and at most
// kPasswordCommandAfterLineMs after it; then what is left of its process
// group is ended and the line is taken. Raises Exception naming the command
// when it cannot be run, prints no line in time, is ended by a signal of
// its own, exits with a status other than 0, prints more than
// kMaxPasswordCommandOutput bytes, or prints no password (an empty first
// line or nothing). The message never holds what it printed.
std::string RunPasswordCommand(const std::string& command, int32_t timeoutSeconds = 0);

}  // namespace glp
