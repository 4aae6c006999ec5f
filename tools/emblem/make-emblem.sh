#!/usr/bin/env bash
# Draws the application's emblem (a game controller on a red-orange disc, transparent outside the
# disc) once and writes every picture made from it: the page's icon and splash logo (one file),
# the favicon, the packaging icons and the 32 × 32 RGBA window icon that the program embeds.
# Run after changing the artwork; the outputs are committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# ImageMagick writes no time stamps into these PNGs, so the output is the same on every run.
png=(-define png:exclude-chunks=date,time -strip)

# 1254 × 1254: the drawing is laid out on a 1024 grid and scaled up once.
convert -size 1024x1024 xc:none \
  -fill '#f04a23' -draw 'circle 512,512 512,16' \
  -fill '#fff4ec' -draw 'roundrectangle 224,384 800,624 96,96' \
  -draw 'roundrectangle 224,560 384,760 72,72' -draw 'roundrectangle 640,560 800,760 72,72' \
  -fill '#2a1614' -draw 'rectangle 290,482 418,526' -draw 'rectangle 332,440 376,568' \
  -draw 'circle 628,470 628,438' -draw 'circle 700,540 700,508' \
  -filter Lanczos -resize 1254x1254 -depth 8 "${png[@]}" "$work/emblem.png"

cp "$work/emblem.png" "$root/frontend/static/icon.png"
cp "$work/emblem.png" "$root/frontend/static/splash-logo.png"
convert "$work/emblem.png" -resize 64x64 -depth 8 "${png[@]}" "$root/frontend/static/favicon.png"
for size in 32 128 256 512; do
  convert "$work/emblem.png" -resize "${size}x${size}" -depth 8 "${png[@]}" "$root/config/icons/tallyhub-${size}.png"
done
# The window icon: 32 × 32 pixels of 8-bit RGBA, 4 096 bytes, row by row.
convert "$work/emblem.png" -resize 32x32 -depth 8 "RGBA:$root/config/icons/window-icon-32.rgba"
