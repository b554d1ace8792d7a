#!/bin/bash
# A second start of glimmerpost ($1) on the same session bus ends with
# status 0 (--check-now too) and leaves the first one running; run under
# dbus-run-session, or with "socket" as $2 without any bus (a local socket
# then).
set -u
program=$1
mode=${2:-bus}
home=$(mktemp -d)
trap 'kill "$first" 2>/dev/null; wait "$first" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state
export QT_QPA_PLATFORM=offscreen
if [ "$mode" = socket ]; then
  export XDG_RUNTIME_DIR=$home/run DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/glp-no-bus
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

"$program" &
first=$!
owned() {
  if [ "$mode" = socket ]; then
    [ -S "$XDG_RUNTIME_DIR/example.orvenna.glimmerpost.socket" ]
    return
  fi
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:example.orvenna.glimmerpost 2>/dev/null |
    grep -q 'boolean true'
}
for _ in $(seq 200); do owned && break; sleep 0.05; done
owned || { echo "the first start did not take the name"; exit 1; }

timeout 20 "$program" || { echo "second start: status $?"; exit 1; }
timeout 20 "$program" --check-now || { echo "--check-now: status $?"; exit 1; }
kill -0 "$first" || { echo "the first start ended"; exit 1; }
echo "second starts ended with 0; the first runs on"
