#!/usr/bin/env bash
# Builds the Debian package from the build tree (as `make package` does) and
# checks it: the dependencies found from the shared libraries name Qt and
# OpenSSL, the programs, launcher entry, metainfo, icon, manual pages and
# copyright file are in it, the programs it holds run, and lintian (where it
# is installed) finds nothing.
#
#   package_test.sh BUILD_DIR
# Exit 77 (skipped) when the Debian tools are missing, except under CI=true.
set -euo pipefail

build="$(cd "$1" && pwd)"
readonly APP_ID=example.orvenna.glimmerpost

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "package_test: $tool is missing" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/glp-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/glimmerpost_*.deb)
[ -f "${debs[0]}" ] || { echo "package_test: cpack made no glimmerpost_*.deb" >&2; exit 1; }
deb="${debs[0]}"

failed=0
fail() { echo "package_test: $*" >&2; failed=1; }

depends="$(dpkg-deb --field "$deb" Depends)"
for library in libqt6widgets6 libssl3 libsecret-1-0 libinih1; do
  [[ ",$depends," =~ [,\ ]$library[\ ,] ]] || fail "Depends does not name $library: $depends"
done

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
for file in usr/bin/glimmerpost usr/bin/glp \
  "usr/share/applications/$APP_ID.desktop" "usr/share/metainfo/$APP_ID.metainfo.xml" \
  "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" \
  "usr/share/icons/hicolor/48x48/apps/$APP_ID.png" \
  usr/share/man/man1/glp.1.gz usr/share/man/man1/glimmerpost.1.gz \
  usr/share/doc/glimmerpost/copyright usr/share/doc/glimmerpost/changelog.gz; do
  grep -qx "\./$file" <<<"$contents" || fail "not in the package: /$file"
done

dpkg-deb --extract "$deb" "$work/root"
"$work/root/usr/bin/glp" --version | grep -q '^glp ' || fail "the packaged glp does not run"
QT_QPA_PLATFORM=no-such-platform "$work/root/usr/bin/glimmerpost" --version |
  grep -q '^glimmerpost ' || fail "the packaged glimmerpost does not run"

if command -v lintian >/dev/null; then
  # lintian warns about running as root on its standard error; its findings
  # go to standard output.
  findings="$(lintian --tag-display-limit 0 "$deb" 2>/dev/null)" || true
  [ -z "$findings" ] || fail "lintian: $findings"
else
  echo "package_test: lintian is not installed; its check is left out"
fi

exit "$failed"
