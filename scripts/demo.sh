#!/usr/bin/env bash
# Starts the checker. The demo mailbox and server join later.
set -euo pipefail
build="${1:-build}"
exec "$build/app/glimmerpost" "${@:2}"
