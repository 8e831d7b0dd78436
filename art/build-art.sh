#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Rebuilds the start page's logo (desktop/phoenix.webp) and the application icons
# (shell/icons/) from the SVG sources in this folder. Run by hand after changing the
# art; the outputs are committed. Needs: librsvg2-bin, webp, python3.
set -euo pipefail
art=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$art")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The logo: 256 x 256, lossy, no alpha, with a small sRGB profile, under 8 KB.
logo_budget=7990
python3 "$art/srgb-icc.py" "$tmp/srgb.icc"
rsvg-convert -w 256 -h 256 "$art/phoenix-logo.svg" -o "$tmp/logo.png"
for quality in 95 92 90 88 85 82 80 75 70 65 60 50; do
  cwebp -quiet -q "$quality" -m 6 -sharp_yuv -noalpha -metadata none "$tmp/logo.png" -o "$tmp/lossy.webp"
  if ! webpmux -set icc "$tmp/srgb.icc" "$tmp/lossy.webp" -o "$tmp/phoenix.webp" 2>"$tmp/webpmux.log"; then
    cat "$tmp/webpmux.log" >&2
    exit 1
  fi
  [ "$(stat -c %s "$tmp/phoenix.webp")" -le "$logo_budget" ] && break
done
if [ "$(stat -c %s "$tmp/phoenix.webp")" -gt "$logo_budget" ]; then
  echo "build-art: the logo does not fit in $logo_budget bytes; simplify the art" >&2
  exit 1
fi
cp "$tmp/phoenix.webp" "$root/desktop/phoenix.webp"
echo "desktop/phoenix.webp: quality $quality, $(stat -c %s "$root/desktop/phoenix.webp") bytes"

# The icons: 32-bit RGBA PNG files, and an .ico of six PNG-compressed images.
icons="$root/shell/icons"
mkdir -p "$icons"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$art/phoenix-icon.svg" -o "$tmp/icon-$size.png"
done
cp "$tmp/icon-32.png" "$icons/32x32.png"
cp "$tmp/icon-128.png" "$icons/128x128.png"
cp "$tmp/icon-256.png" "$icons/128x128@2x.png"
python3 "$art/make-ico.py" "$icons/icon.ico" "$tmp"/icon-{32,16,24,48,64,256}.png
# The scalable icon of the Linux package: the same art in one file (icon themes load no others).
python3 "$art/inline-svg.py" "$art/phoenix-icon.svg" "$icons/scalable.svg"
ls -l "$icons"
