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

# 1254 × 1254; the drawing is laid out on a 512 grid and scaled while it is drawn, so the edges
# stay sharp.
S=1254
K="scale 2.44921875,2.44921875"
convert -size ${S}x${S} xc:none \
  \( -size ${S}x${S} radial-gradient:'#ff7a3d-#e3262f' \) \
  \( -size ${S}x${S} xc:black -fill white -draw "$K circle 256,256 256,6" \) \
  -delete 0 -alpha off -compose CopyOpacity -composite \
  "$work/disc.png"
# Controller body: a wide rounded bar with two grips hanging from its ends.
convert -size ${S}x${S} xc:none -fill white -stroke none \
  -draw "$K roundrectangle 96,176 416,316 70,70" \
  -draw "$K circle 156,300 156,372" \
  -draw "$K circle 356,300 356,372" \
  -draw "$K polygon 100,250 110,330 138,372 200,300" \
  -draw "$K polygon 412,250 402,330 374,372 312,300" \
  "$work/body.png"
# The controls are cut out of the body so the disc shows through them.
convert -size ${S}x${S} xc:none -fill black -stroke none \
  -draw "$K roundrectangle 132,228 212,252 6,6" \
  -draw "$K roundrectangle 160,200 184,280 6,6" \
  -draw "$K circle 344,212 344,228" \
  -draw "$K circle 344,268 344,284" \
  -draw "$K circle 316,240 316,256" \
  -draw "$K circle 372,240 372,256" \
  -draw "$K roundrectangle 236,210 276,224 7,7" \
  "$work/holes.png"
convert "$work/body.png" "$work/holes.png" -compose DstOut -composite "$work/pad.png"
convert "$work/disc.png" "$work/pad.png" -compose Over -composite -depth 8 "${png[@]}" \
  -define png:compression-level=9 "$work/emblem.png"

cp "$work/emblem.png" "$root/frontend/static/icon.png"
cp "$work/emblem.png" "$root/frontend/static/splash-logo.png"
convert "$work/emblem.png" -resize 64x64 -depth 8 "${png[@]}" "$root/frontend/static/favicon.png"
for size in 32 128 256 512; do
  convert "$work/emblem.png" -resize "${size}x${size}" -depth 8 "${png[@]}" "$root/config/icons/tallyhub-${size}.png"
done
# The window icon: 32 × 32 pixels of 8-bit RGBA, 4 096 bytes, row by row.
convert "$work/emblem.png" -resize 32x32 -depth 8 "RGBA:$root/config/icons/window-icon-32.rgba"
