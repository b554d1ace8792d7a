#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: does nothing when everything is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libjpeg62-turbo-dev libssl-dev libinih-dev libsecret-1-dev
  libgumbo-dev libcurl4-openssl-dev python3
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  dovecot-pop3d xvfb xauth dbus-daemon gnome-keyring libsecret-tools python3-dbus
  desktop-file-utils appstream man-db groff-base dpkg-dev lintian
  clang libclang-rt-14-dev
  libpython3.11-testsuite golang-github-jhillyerd-enmime-dev
  libgmime-3.0-dev
  libsqlite3-dev libopendkim-dev libpsl-dev libidn2-dev libunbound-dev gettext locales
  python3-dkim python3-nacl python3-dnslib bogofilter
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
