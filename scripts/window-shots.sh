#!/usr/bin/env bash
# Photographs both windows under Xvfb with ImageMagick's import: serves the
# demo mailbox with glp-pop3d, opens Glimmerpost on it through window_shots
# (connect, Get Headlines, view one message) and writes main-window.png and
# viewer.png into OUT_DIR. Qt's variables pass through, so the same run shows
# the windows at QT_SCALE_FACTOR=2 or with a larger font (QT_FONT_DPI=144).
#
#   scripts/window-shots.sh BUILD_DIR OUT_DIR [MESSAGE [PORT]]
# MESSAGE is the message viewed (default 6); PORT the demo server's port
# (default: any free one; the README's pictures use 1110, the port of
# `make demo`). Needs xvfb-run (xvfb, xauth) and import (imagemagick); the
# Japanese subject needs a CJK font (fonts-ipafont-gothic).
set -euo pipefail

readonly HOST=127.0.0.1
readonly USER_NAME=demo
readonly PASSWORD=demo
# Polls of 0.1 s each for the server's "listening on" line.
readonly READY_POLLS=100
# Seconds the windows get to paint before they are photographed.
readonly PAINT_WAIT=1
# Room for both windows side by side at twice the designed size.
readonly SCREEN=3200x1500x24

if [ "${1:-}" = "--inside-xvfb" ]; then
  shift
  shots="$1" out="$2" port="$3" message="$4"
  coproc SHOTS { GLP_PASSWORD="$PASSWORD" "$shots" "$HOST" "$port" "$USER_NAME" "$message"; }
  declare -A window
  for _ in 1 2; do
    read -r name id <&"${SHOTS[0]}" || { echo "window-shots: the windows did not open" >&2; exit 1; }
    window[$name]="$id"
  done
  sleep "$PAINT_WAIT"
  import -window "${window[main]}" "$out/main-window.png"
  import -window "${window[viewer]}" "$out/viewer.png"
  exec {SHOTS[1]}>&-
  wait "$SHOTS_PID"
  exit 0
fi

readonly USAGE="usage: window-shots.sh BUILD_DIR OUT_DIR [MESSAGE [PORT]]"
build="$(cd "${1:?$USAGE}" && pwd)"
mkdir -p "${2:?$USAGE}"
out="$(cd "$2" && pwd)"
message="${3:-6}"
listen_port="${4:-0}"
repo="$(cd "$(dirname "$0")/.." && pwd)"
server="$build/tools/glp-pop3d"
shots="$build/tests/app/window_shots"
for program in "$server" "$shots"; do
  [ -x "$program" ] || { echo "window-shots: $program is missing; build first" >&2; exit 1; }
done

server_log="$(mktemp "${TMPDIR:-/tmp}/glp-shots.XXXXXX")"
"$server" --listen "$HOST" --port "$listen_port" --user "$USER_NAME" --password "$PASSWORD" \
  "$repo/tests/data/demo" >"$server_log" 2>&1 &
server_pid=$!
trap 'kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -f "$server_log"' EXIT
for _ in $(seq "$READY_POLLS"); do
  grep -q "^listening on" "$server_log" && break
  sleep 0.1
done
port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$server_log")"
[ -n "$port" ] || { echo "window-shots: the demo server did not start" >&2; cat "$server_log" >&2; exit 1; }

xvfb-run --auto-servernum --server-args="-screen 0 $SCREEN" \
  bash "$0" --inside-xvfb "$shots" "$out" "$port" "$message"
echo "window-shots: $out/main-window.png $out/viewer.png"
