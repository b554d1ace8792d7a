#!/usr/bin/env bash
# Starts a private Dovecot POP3 server on 127.0.0.1 (and a few more addresses,
# see below) for the integration tests.
#
#   dovecot-start.sh RUN_DIR MESSAGE_DIR
#
# Everything lives in RUN_DIR (made afresh): config, passwd-file, Maildirs,
# index and control files, logs. Two users get a fresh copy of the .eml files
# of MESSAGE_DIR: the main user for tests that leave the mailbox unchanged and
# a scratch user for tests that delete. The port is a free one picked at
# random. On success RUN_DIR/env holds the settings for the tests (see
# README.md). Without Dovecot the run is skipped (exit 77), except under
# CI=true, where that is a failure.
set -euo pipefail

run_dir="${1:?usage: dovecot-start.sh RUN_DIR MESSAGE_DIR}"
message_dir="${2:?usage: dovecot-start.sh RUN_DIR MESSAGE_DIR}"
here="$(cd "$(dirname "$0")" && pwd)"

readonly SKIP=77
readonly USER_MAIN="glptest"
readonly USER_SCRATCH="glpscratch"
readonly PASSWORD="glp-Secret-7"
# Further loopback addresses (any 127.x address is local on Linux), told
# apart by Dovecot's "local" blocks: the POP3S port serves an expired
# certificate on EXPIRED_HOST; the plain port offers no STLS on NO_STLS_HOST.
readonly EXPIRED_HOST="127.0.0.2"
readonly NO_STLS_HOST="127.0.0.3"
# Port attempts: a randomly picked free port can be taken by someone else
# between our check and Dovecot's bind.
readonly PORT_ATTEMPTS=5
# Readiness polls of 0.1 s each before a start counts as failed.
readonly READY_POLLS=100

# A stale instance of an earlier run in the same directory goes first.
bash "$here/dovecot-stop.sh" "$run_dir" >/dev/null 2>&1 || true

# GLP_DOVECOT_BIN names another Dovecot binary (also: one that is absent).
if [ -n "${GLP_DOVECOT_BIN:-}" ]; then
  dovecot_bin="$GLP_DOVECOT_BIN"
else
  dovecot_bin="$(command -v dovecot || echo /usr/sbin/dovecot)"
fi
if [ ! -x "$dovecot_bin" ]; then
  mkdir -p "$run_dir"
  echo "skip" >"$run_dir/env"
  if [ "${CI:-}" = "true" ]; then
    echo "dovecot-start: Dovecot is not installed (install dovecot-pop3d); required under CI=true" >&2
    exit 1
  fi
  echo "dovecot-start: Dovecot is not installed; integration tests skipped" >&2
  exit $SKIP
fi

rm -rf "$run_dir"
mkdir -p "$run_dir"
run_dir="$(cd "$run_dir" && pwd)"

# Dovecot refuses to read mail as root: as root the mail belongs to the
# unprivileged dovenull user; otherwise everything runs as the caller.
if [ "$(id -u)" -eq 0 ]; then
  mail_user="dovenull"
else
  mail_user="$(id -un)"
fi
mail_uid="$(id -u "$mail_user")"
mail_gid="$(id -g "$mail_user")"
mail_group="$(id -gn "$mail_user")"

# Sockets, Maildirs and the passwd-file go into RUN_DIR/data, unless the
# unix socket paths there would grow too long or the mail user cannot reach
# the build tree (say, under /root): then into a fresh directory in /tmp,
# which the stop script removes.
data_dir="$run_dir/data"
reachable() {
  [ "$(id -u)" -ne 0 ] || ! command -v runuser >/dev/null ||
    runuser -u "$mail_user" -- test -x "$run_dir"
}
if [ ${#data_dir} -gt 80 ] || ! reachable; then
  data_dir="$(mktemp -d /tmp/glp-dovecot.XXXXXX)"
  chmod 755 "$data_dir"
  echo "$data_dir" >"$run_dir/data-dir-outside"
fi
base_dir="$data_dir/base"
mkdir -p "$base_dir" "$run_dir/state"

for user in "$USER_MAIN" "$USER_SCRATCH"; do
  home="$data_dir/mail/$user"
  mkdir -p "$home/Maildir/cur" "$home/Maildir/new" "$home/Maildir/tmp" "$home/index" "$home/control"
  n=0
  for f in "$message_dir"/*.eml; do
    n=$((n + 1))
    # Maildir names sort in delivery order, so the messages keep the
    # order of their file names.
    cp "$f" "$home/Maildir/cur/$((1700000000 + n)).M${n}P1.glp:2,"
  done
  message_count=$n
done
# The mailbox size as POP3 reports it: every line end counted as CR LF.
bytes=$(cat "$message_dir"/*.eml | wc -c)
lf=$(cat "$message_dir"/*.eml | tr -cd '\n' | wc -c)
cr=$(cat "$message_dir"/*.eml | tr -cd '\r' | wc -c)
total_octets=$((bytes + lf - cr))
chown -R "$mail_uid:$mail_gid" "$data_dir/mail"
chmod -R u+rwX,go-rwx "$data_dir/mail"

{
  echo "$USER_MAIN:{PLAIN}$PASSWORD::::::"
  echo "$USER_SCRATCH:{PLAIN}$PASSWORD::::::"
} >"$data_dir/passwd"
chown "$mail_uid:$mail_gid" "$data_dir/passwd"
chmod 600 "$data_dir/passwd"

# The TLS side: a test CA and a server certificate for "localhost" and
# 127.0.0.1, made afresh each run, and one with the same key for
# $EXPIRED_HOST that expired yesterday (openssl ca, which can date it back).
# The keys stay in RUN_DIR/tls (mode 0700).
tls_dir="$run_dir/tls"
mkdir -m 700 "$tls_dir"
(
  cd "$tls_dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj "/CN=Glimmerpost Dovecot Test CA" -keyout ca.key -out ca.pem
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -subj "/CN=localhost" -keyout server.key -out server.csr
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
    -extfile server.ext -out server.pem
  printf 'subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
    "$EXPIRED_HOST" >expired.ext
  : >ca-index.txt
  printf '[ca]\ndefault_ca = test\n[test]\ndatabase = ca-index.txt\nnew_certs_dir = .\nrand_serial = yes\nunique_subject = no\ndefault_md = sha256\npolicy = any\n[any]\ncommonName = supplied\n' >ca.cnf
  openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in server.csr \
    -startdate "$(date -u -d '10 days ago' +%Y%m%d%H%M%SZ)" \
    -enddate "$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)" -extfile expired.ext -out expired.pem
) >"$run_dir/tls.log" 2>&1 || {
  cat "$run_dir/tls.log" >&2
  exit 1
}
chmod 600 "$tls_dir"/*.key

# The tests' OAuth2 authorization server, whose /introspect Dovecot's oauth2
# passdb asks about each token. Started first: Dovecot's config names its port.
rm -f "$run_dir/oauth.port" "$run_dir/oauth-tls.port"
python3 "$here/oauth-server.py" "$run_dir/oauth.port" "$tls_dir/server.pem" "$tls_dir/server.key" \
  "$run_dir/oauth-tls.port" >"$run_dir/oauth.log" 2>&1 </dev/null &
echo $! >"$run_dir/oauth.pid"
for _ in $(seq "$READY_POLLS"); do
  [ -s "$run_dir/oauth.port" ] && break
  sleep 0.1
done
[ -s "$run_dir/oauth.port" ] || {
  echo "dovecot-start: the OAuth2 test server did not start" >&2
  cat "$run_dir/oauth.log" >&2
  exit 1
}
oauth_port="$(cat "$run_dir/oauth.port")"
cat >"$data_dir/dovecot-oauth2.conf.ext" <<OAUTH
introspection_mode = post
introspection_url = http://127.0.0.1:$oauth_port/introspect
username_attribute = username
active_attribute = active
active_value = true
OAUTH
chmod 644 "$data_dir/dovecot-oauth2.conf.ext"

# An address of this machine that is not a loopback address, for the case
# of a plain server reached over the network; its plain port offers no STLS
# either. Empty when the machine has none (the tests that need it skip).
outside_host=""
if command -v ip >/dev/null; then
  outside_host="$(ip -o -4 addr show scope global 2>/dev/null | awk '{ sub(/\/.*/, "", $4); print $4; exit }')"
fi
if [ -z "$outside_host" ] && command -v hostname >/dev/null; then
  for address in $(hostname -I 2>/dev/null); do
    case "$address" in 127.* | *:*) ;; *) outside_host="$address" && break ;; esac
  done
fi
plain_addresses="127.0.0.1, $NO_STLS_HOST${outside_host:+, $outside_host}"
no_stls_blocks=""
for address in $NO_STLS_HOST $outside_host; do
  no_stls_blocks+="local $address {
  ssl = no
}
"
done

write_config() {
  local port="$1"
  local tls_port="$2"
  cat >"$run_dir/dovecot.conf" <<CONF
# Private POP3 server of Glimmerpost's integration tests (made by
# dovecot-start.sh; every run writes it anew).
base_dir = $base_dir
state_dir = $run_dir/state
instance_name = glp-test-$(basename "$(dirname "$run_dir")")-$$
log_path = $run_dir/dovecot.log
info_log_path = $run_dir/dovecot.log
protocols = pop3
listen = 127.0.0.1
# STLS on the plain port, TLS from the first byte on the pop3s port.
ssl = yes
ssl_cert = <$tls_dir/server.pem
ssl_key = <$tls_dir/server.key
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
# Dovecot derives CRAM-MD5 and SCRAM from the {PLAIN} passwords itself;
# XOAUTH2 and OAUTHBEARER tokens go to the second passdb.
auth_mechanisms = plain login apop cram-md5 scram-sha-1 scram-sha-256 xoauth2 oauthbearer
default_login_user = $mail_user
default_internal_user = $mail_user
default_internal_group = $mail_group
first_valid_uid = $mail_uid
first_valid_gid = $mail_gid
mail_location = maildir:~/Maildir:INDEX=~/index:CONTROL=~/control
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $data_dir/passwd
  mechanisms = plain login apop cram-md5 scram-sha-1 scram-sha-256
}
passdb {
  driver = oauth2
  mechanisms = xoauth2 oauthbearer
  args = $data_dir/dovecot-oauth2.conf.ext
}
userdb {
  driver = static
  args = uid=$mail_uid gid=$mail_gid home=$data_dir/mail/%u
}
local $EXPIRED_HOST {
  ssl_cert = <$tls_dir/expired.pem
  ssl_key = <$tls_dir/server.key
}
$no_stls_blocks
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = $plain_addresses
    port = $port
  }
  inet_listener pop3s {
    address = 127.0.0.1, ::1, $EXPIRED_HOST
    port = $tls_port
    ssl = yes
  }
}
service anvil {
  chroot =
  # No penalty after a failed log-in: each log-in after one would wait 2-15 s.
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service imap-login {
  chroot =
}
service submission-login {
  chroot =
}
CONF
}

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# True once the server answers with a POP3 greeting.
greets() {
  local greeting
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  IFS= read -r -t 2 greeting <&3 || greeting=""
  exec 3>&-
  [[ "$greeting" == "+OK"* ]]
}

started_port=""
for _ in $(seq "$PORT_ATTEMPTS"); do
  port=$((20000 + RANDOM % 40000))
  tls_port=$((port + 1))
  port_is_free "$port" 2>/dev/null || continue
  port_is_free "$tls_port" 2>/dev/null || continue
  write_config "$port" "$tls_port"
  # The daemon keeps its output open: send it to a file, never a pipe.
  "$dovecot_bin" -c "$run_dir/dovecot.conf" >"$run_dir/start.log" 2>&1 </dev/null || {
    cat "$run_dir/start.log" >&2
    continue
  }
  for _ in $(seq "$READY_POLLS"); do
    if greets "$port" 2>/dev/null; then
      started_port="$port"
      break
    fi
    sleep 0.1
  done
  [ -n "$started_port" ] && break
  echo "dovecot-start: no greeting on port $port; trying another" >&2
  bash "$here/dovecot-stop.sh" "$run_dir" >/dev/null 2>&1 || true
done

if [ -z "$started_port" ]; then
  echo "dovecot-start: Dovecot did not start; log follows" >&2
  cat "$run_dir/dovecot.log" >&2 2>/dev/null || true
  exit 1
fi

cat >"$run_dir/env" <<ENV
GLP_DOVECOT_HOST=127.0.0.1
GLP_DOVECOT_PORT=$started_port
GLP_DOVECOT_TLS_PORT=$((started_port + 1))
GLP_DOVECOT_CA_FILE=$tls_dir/ca.pem
GLP_DOVECOT_CERT_FILE=$tls_dir/server.pem
GLP_DOVECOT_EXPIRED_HOST=$EXPIRED_HOST
GLP_DOVECOT_NO_STLS_HOST=$NO_STLS_HOST
GLP_DOVECOT_OUTSIDE_HOST=$outside_host
SSL_CERT_FILE=$tls_dir/ca.pem
GLP_DOVECOT_USER=$USER_MAIN
GLP_DOVECOT_SCRATCH_USER=$USER_SCRATCH
GLP_DOVECOT_PASSWORD=$PASSWORD
GLP_DOVECOT_MESSAGE_COUNT=$message_count
GLP_DOVECOT_MAILBOX_OCTETS=$total_octets
GLP_DOVECOT_MESSAGE_DIR=$message_dir
GLP_OAUTH_URL=http://127.0.0.1:$oauth_port
GLP_OAUTH_TLS_URL=https://127.0.0.1:$(cat "$run_dir/oauth-tls.port")
ENV
echo "dovecot-start: POP3 (STLS) on 127.0.0.1:$started_port, POP3S on port $((started_port + 1)), $message_count messages ($run_dir)"
