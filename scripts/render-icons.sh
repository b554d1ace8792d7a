#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from dist/icons/glimmerpost.svg
# into dist/icons/<size>/glimmerpost.png. The PNGs are committed, so the build
# needs no SVG renderer; run this after changing the SVG (needs rsvg-convert,
# Debian package librsvg2-bin).
set -euo pipefail

icons="$(cd "$(dirname "$0")/../dist/icons" && pwd)"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "$icons/$size"
  rsvg-convert --width "$size" --height "$size" "$icons/glimmerpost.svg" \
    --output "$icons/$size/glimmerpost.png"
done
