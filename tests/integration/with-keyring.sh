#!/usr/bin/env bash
# Runs a test command on a private session bus with a real GNOME Keyring
# (Secret Service), unlocked, in a throwaway HOME: nothing touches the
# user's keyring or settings.
#
#   with-keyring.sh COMMAND [ARGS...]
#
# With GLP_KEYRING_EMPTY=1 the daemon starts without any keyring: there is
# no default collection until keyring-control.py makes one.
#
# Listing tests (--gtest_list_tests, at build time) needs no keyring. Without
# gnome-keyring-daemon or dbus-run-session the test is skipped (77), but
# under CI=true that is a failure.
set -euo pipefail
readonly SKIP=77

for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-keyring: $tool is not installed (scripts/install-deps.sh)" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit $SKIP
  fi
done

home="$(mktemp -d "${TMPDIR:-/tmp}/glp-keyring-XXXXXX")"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
       XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" \
       XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# Inside the private bus: the daemon reads the new keyring's password from
# standard input, creates the keyring unlocked and offers the Secret
# Service on the bus; the command runs while the bus lives.
dbus-run-session -- bash -c '
  if [ "${GLP_KEYRING_EMPTY:-}" = "1" ]; then
    gnome-keyring-daemon --components=secrets --daemonize >/dev/null
  else
    printf "%s" "throwaway-keyring-password" |
      gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
  fi
  "$@"
' with-keyring "$@"
