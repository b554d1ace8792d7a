#!/usr/bin/env bash
# Runs a test command with the settings of the running private Dovecot
# (RUN_DIR/env, written by dovecot-start.sh) in its environment.
#
#   with-dovecot-env.sh RUN_DIR COMMAND [ARGS...]
#
# Listing tests (--gtest_list_tests, at build time) needs no server. When the
# fixture skipped itself because Dovecot is missing, the test is skipped too.
set -euo pipefail

run_dir="$1"
shift
readonly SKIP=77

for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done

env_file="$run_dir/env"
if [ ! -f "$env_file" ]; then
  echo "with-dovecot-env: $env_file missing: the dovecot fixture did not run" >&2
  exit 1
fi
if [ "$(cat "$env_file")" = "skip" ]; then
  echo "with-dovecot-env: Dovecot is not installed; test skipped" >&2
  exit $SKIP
fi
set -a
# shellcheck disable=SC1090
. "$env_file"
set +a
exec "$@"
