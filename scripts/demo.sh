#!/usr/bin/env bash
# make demo: serves the demo mailbox with glp-pop3d on 127.0.0.1:1110 and
# opens the checker on it (user "demo", password "demo"). Without a display
# the headline list comes from the command-line checker instead. The demo
# server serves a copy of the demo mailbox, read again at every log-in, so
# an .eml file dropped into the copy is new mail at the next check; server
# and copy end with this script.
#
#   scripts/demo.sh BUILD_DIR
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
repo="$(cd "$(dirname "$0")/.." && pwd)"
readonly HOST=127.0.0.1
readonly PORT=1110
readonly USER_NAME=demo
readonly PASSWORD=demo
# Polls of 0.1 s each for the server's "listening on" line.
readonly READY_POLLS=100

server="$build/tools/glp-pop3d"
app="$build/app/glimmerpost"
cli="$build/cli/glp"
demo_messages="$repo/tests/data/demo"

[ -x "$server" ] || { echo "demo: $server is missing; build first (make build)" >&2; exit 1; }

server_log="$(mktemp "${TMPDIR:-/tmp}/glp-demo.XXXXXX")"
mailbox="$(mktemp -d "${TMPDIR:-/tmp}/glp-demo-mailbox.XXXXXX")"
cp "$demo_messages"/*.eml "$mailbox"/
server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -f "$server_log"
  rm -rf "$mailbox"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

"$server" --listen "$HOST" --port "$PORT" --user "$USER_NAME" --password "$PASSWORD" \
  "$mailbox" >"$server_log" 2>&1 &
server_pid=$!
for _ in $(seq "$READY_POLLS"); do
  grep -q "^listening on" "$server_log" && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_pid=""
    echo "demo: the demo server did not start:" >&2
    cat "$server_log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q "^listening on" "$server_log" || { echo "demo: the demo server did not get ready" >&2; exit 1; }
echo "demo: glp-pop3d $(grep '^listening on' "$server_log") serving $mailbox"
echo "demo: copy an .eml file into that folder and it is new mail at the next check"

# Without the command-line checker, show the server at work with a bare
# POP3 dialogue: log in and ask for the message count and size.
show_stat() {
  local reply
  exec 3<>"/dev/tcp/$HOST/$PORT"
  IFS= read -r reply <&3
  printf 'USER %s\r\nPASS %s\r\nSTAT\r\nQUIT\r\n' "$USER_NAME" "$PASSWORD" >&3
  while IFS= read -r reply <&3; do
    echo "  server: ${reply%$'\r'}"
  done
  exec 3>&-
}

has_display=""
[ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] && has_display=yes
if [ -n "$has_display" ] && [ ! -x "$app" ]; then
  echo "demo: $app is missing (a build without Qt?); falling back to the terminal"
  has_display=""
fi

if [ -n "$has_display" ]; then
  echo "demo: opening Glimmerpost; the password is \"$PASSWORD\""
  "$app" --server "$HOST" --port "$PORT" --user "$USER_NAME"
elif [ -x "$cli" ]; then
  echo "demo: no display; the headline list from glp:"
  GLP_PASSWORD="$PASSWORD" "$cli" --host "$HOST" --port "$PORT" --user "$USER_NAME" list
else
  echo "demo: no display, and the command-line checker $cli is not built yet."
  echo "demo: the demo server answers:"
  show_stat
fi
