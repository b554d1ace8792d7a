#!/usr/bin/env bash
# Stops the private Dovecot started by dovecot-start.sh in RUN_DIR. Logs and
# mail stay for a look after a failure; the next start clears them.
set -uo pipefail

run_dir="${1:?usage: dovecot-stop.sh RUN_DIR}"
# Polls of 0.1 s each to wait for the master process to end.
readonly STOP_POLLS=100

[ -d "$run_dir" ] || exit 0
data_dir="$run_dir/data"
[ -f "$run_dir/data-dir-outside" ] && data_dir="$(cat "$run_dir/data-dir-outside")"
base_dir="$data_dir/base"

pid_file="$base_dir/master.pid"
if [ -f "$pid_file" ]; then
  pid="$(cat "$pid_file")"
  # Only signal the process if it is still a Dovecot master, not a process
  # that reused the number.
  if [ -n "$pid" ] && grep -q dovecot "/proc/$pid/comm" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq "$STOP_POLLS"); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
fi
# The OAuth2 test server, if it is still that Python process.
if [ -f "$run_dir/oauth.pid" ]; then
  pid="$(cat "$run_dir/oauth.pid")"
  if [ -n "$pid" ] && grep -q python "/proc/$pid/comm" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
  fi
  rm -f "$run_dir/oauth.pid"
fi
rm -f "$run_dir/env"
if [ -f "$run_dir/data-dir-outside" ]; then
  case "$data_dir" in /tmp/glp-dovecot.*) rm -rf "$data_dir" ;; esac
  rm -f "$run_dir/data-dir-outside"
fi
exit 0
