#!/usr/bin/env bash
# Checks the private Dovecot with a plain POP3 dialogue, so a broken fixture
# shows up as itself and not as failing client tests: USER/PASS with STAT,
# APOP against the greeting's timestamp, and a refused password.
# Runs under with-dovecot-env.sh, which sets the GLP_DOVECOT_* variables.
set -euo pipefail

fail() { echo "dovecot-selftest: $*" >&2; exit 1; }

# Reads one reply line from fd 3 (CR stripped) into $reply.
read_reply() {
  IFS= read -r -t 10 reply <&3 || fail "no reply from the server"
  reply="${reply%$'\r'}"
}
command_reply() {
  printf '%s\r\n' "$1" >&3
  read_reply
}
open_session() {
  exec 3<>"/dev/tcp/$GLP_DOVECOT_HOST/$GLP_DOVECOT_PORT" || fail "cannot connect"
  read_reply
  greeting="$reply"
  [[ "$greeting" == "+OK"* ]] || fail "greeting: $greeting"
}
close_session() {
  command_reply "QUIT"
  exec 3>&-
}

open_session
command_reply "USER $GLP_DOVECOT_USER"
command_reply "PASS $GLP_DOVECOT_PASSWORD"
[[ "$reply" == "+OK"* ]] || fail "USER/PASS refused: $reply"
command_reply "STAT"
expected="+OK $GLP_DOVECOT_MESSAGE_COUNT $GLP_DOVECOT_MAILBOX_OCTETS"
[ "$reply" = "$expected" ] || fail "STAT gave '$reply', expected '$expected'"
close_session

open_session
timestamp="$(grep -o '<[^>]*>' <<<"$greeting" | head -n 1)"
[ -n "$timestamp" ] || fail "no APOP timestamp in greeting: $greeting"
digest="$(printf '%s%s' "$timestamp" "$GLP_DOVECOT_PASSWORD" | md5sum | cut -d' ' -f1)"
command_reply "APOP $GLP_DOVECOT_USER $digest"
[[ "$reply" == "+OK"* ]] || fail "APOP refused: $reply"
close_session

open_session
command_reply "USER $GLP_DOVECOT_USER"
command_reply "PASS wrong-$GLP_DOVECOT_PASSWORD"
[[ "$reply" == "-ERR"* ]] || fail "wrong password accepted: $reply"
close_session

echo "dovecot-selftest: USER/PASS, STAT, APOP and a refused password work"
