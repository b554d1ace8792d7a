#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop reads:
# the files are where the standards expect them, the launcher entry, the
# AppStream metainfo and the manual pages pass their validators, the icon's
# PNGs have the size their folder names, and the installed programs run.
#
#   install_test.sh BUILD_DIR
# Exit 77 (skipped) when a validator is missing, except under CI=true.
set -euo pipefail

build="$(cd "$1" && pwd)"
readonly APP_ID=example.orvenna.glimmerpost
readonly ICON_SIZES="16 24 32 48 64 128 256"

for tool in desktop-file-validate appstreamcli man; do
  if ! command -v "$tool" >/dev/null; then
    echo "install_test: $tool is missing (scripts/install-deps.sh installs it)" >&2
    [ "${CI:-}" = "true" ] && exit 1
    exit 77
  fi
done

prefix="$(mktemp -d "${TMPDIR:-/tmp}/glp-install.XXXXXX")"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failed=0
fail() { echo "install_test: $*" >&2; failed=1; }

share="$prefix/share"
expected=(
  bin/glimmerpost bin/glp
  "share/applications/$APP_ID.desktop"
  "share/metainfo/$APP_ID.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$APP_ID.svg"
  share/man/man1/glp.1.gz share/man/man1/glimmerpost.1.gz
)
for size in $ICON_SIZES; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
done
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ "$failed" -eq 0 ] || exit 1

desktop="$share/applications/$APP_ID.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx 'Categories=Network;Email;' "$desktop" || fail "the desktop entry's categories are not Network;Email;"
grep -qx "Icon=$APP_ID" "$desktop" || fail "the desktop entry names another icon than $APP_ID"
exec_name="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[ -x "$prefix/bin/$exec_name" ] || fail "the desktop entry starts '$exec_name', which is not installed"

appstreamcli validate --no-net "$share/metainfo/$APP_ID.metainfo.xml" ||
  fail "appstreamcli refused the metainfo"

# man prints groff's warnings on standard error; its exit code stays 0.
for page in glp glimmerpost; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man page $page has warnings: $warnings"
done

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for size in $ICON_SIZES; do
  png="$share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(( (w1 << 24) | (w2 << 16) | (w3 << 8) | w4 ))
  height=$(( (h1 << 24) | (h2 << 16) | (h3 << 8) | h4 ))
  [ "$width" -eq "$size" ] && [ "$height" -eq "$size" ] ||
    fail "icon for ${size}x${size} is ${width}x${height}"
done

"$prefix/bin/glp" --version | grep -q '^glp ' || fail "the installed glp does not run"
QT_QPA_PLATFORM=no-such-platform "$prefix/bin/glimmerpost" --version | grep -q '^glimmerpost ' ||
  fail "the installed glimmerpost does not run"

exit "$failed"
