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
# Opens a session to the plain port on host $1 (the main host unless given).
open_session() {
  exec 3<>"/dev/tcp/${1:-$GLP_DOVECOT_HOST}/$GLP_DOVECOT_PORT" || fail "cannot connect to ${1:-$GLP_DOVECOT_HOST}"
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

# The capability list (CAPA) of the plain port on host $1, one line.
capabilities() {
  open_session "$1"
  command_reply "CAPA"
  local list=""
  while read_reply && [ "$reply" != "." ]; do list+="$reply "; done
  close_session
  echo "$list"
}
[[ " $(capabilities "$GLP_DOVECOT_HOST")" == *" STLS "* ]] || fail "no STLS on $GLP_DOVECOT_HOST"
for host in $GLP_DOVECOT_NO_STLS_HOST $GLP_DOVECOT_OUTSIDE_HOST; do
  list="$(capabilities "$host")"
  [[ " $list" == *" USER "* ]] || fail "no capability list from $host"
  [[ " $list" != *" STLS "* ]] || fail "STLS offered on $host"
done

echo "dovecot-selftest: USER/PASS, STAT, APOP, a refused password and STLS only where offered work"
