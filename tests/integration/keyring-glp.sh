#!/usr/bin/env bash
# glp and the desktop's keyring (run by with-keyring.sh): a password stored
# under the attributes app, host, port and user is used with no prompt and
# no GLP_PASSWORD; without it glp has no password to use.
#
#   keyring-glp.sh GLP GLP_POP3D MAILBOX_DIR
set -euo pipefail
glp="$1" pop3d="$2" mailbox="$3"

out="$(mktemp -d)"
trap 'kill "$server" 2>/dev/null || true; rm -rf "$out"' EXIT
"$pop3d" --port 0 "$mailbox" >"$out/server" 2>/dev/null &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$out/server" && break
  sleep 0.05
done
port="$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$out/server" | head -n1)"
[ -n "$port" ] || { echo "FAIL: glp-pop3d did not start" >&2; exit 1; }

unset GLP_PASSWORD
if "$glp" --host 127.0.0.1 --port "$port" --user demo status </dev/null >"$out/none" 2>&1; then
  echo "FAIL: glp found a password in an empty keyring" >&2; exit 1
fi

printf "demo" | secret-tool store --label "test" app glimmerpost host 127.0.0.1 port "$port" user demo
"$glp" --host 127.0.0.1 --port "$port" --user demo -v status </dev/null >"$out/status" 2>"$out/log" ||
  { echo "FAIL: glp status with the keyring's password" >&2; cat "$out/log" >&2; exit 1; }
grep -q "^15 messages" "$out/status" || { echo "FAIL: unexpected output" >&2; cat "$out/status" >&2; exit 1; }
grep -q "Password from the keyring." "$out/log" || { echo "FAIL: keyring not named in the log" >&2; exit 1; }
if grep -q "PASS demo" "$out/log"; then echo "FAIL: the password reached the log" >&2; exit 1; fi
echo "keyring-glp: ok"
