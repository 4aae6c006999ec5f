#!/bin/sh
# Draws the program's emblem (a game controller on a red-orange disc) and writes the
# application icon, the splash logo (the same 1254 × 1254 file) and the favicon into static/. Run again after changing the drawing;
# the PNG files are committed so builds need no ImageMagick.
set -eu
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The drawing is laid out on a 512 grid and scaled to the icon's size while it is drawn, so
# the edges stay sharp.
S=1254
K="scale 2.44921875,2.44921875"
convert -size ${S}x${S} xc:none \
  \( -size ${S}x${S} radial-gradient:'#ff7a3d-#e3262f' \) \
  \( -size ${S}x${S} xc:black -fill white -draw "$K circle 256,256 256,6" \) \
  -delete 0 -alpha off -compose CopyOpacity -composite \
  "$tmp/disc.png"

# Controller body: a wide rounded bar with two grips hanging from its ends.
convert -size ${S}x${S} xc:none -fill white -stroke none \
  -draw "$K roundrectangle 96,176 416,316 70,70" \
  -draw "$K circle 156,300 156,372" \
  -draw "$K circle 356,300 356,372" \
  -draw "$K polygon 100,250 110,330 138,372 200,300" \
  -draw "$K polygon 412,250 402,330 374,372 312,300" \
  "$tmp/body.png"

# Cut the controls out of the body so the disc shows through them.
convert -size ${S}x${S} xc:none -fill black -stroke none \
  -draw "$K roundrectangle 132,228 212,252 6,6" \
  -draw "$K roundrectangle 160,200 184,280 6,6" \
  -draw "$K circle 344,212 344,228" \
  -draw "$K circle 344,268 344,284" \
  -draw "$K circle 316,240 316,256" \
  -draw "$K circle 372,240 372,256" \
  -draw "$K roundrectangle 236,210 276,224 7,7" \
  "$tmp/holes.png"

convert "$tmp/body.png" "$tmp/holes.png" -compose DstOut -composite "$tmp/pad.png"
convert "$tmp/disc.png" "$tmp/pad.png" -compose Over -composite "$tmp/emblem.png"

convert "$tmp/emblem.png" -depth 8 -strip -define png:compression-level=9 static/icon.png
cp static/icon.png static/splash-logo.png
convert "$tmp/emblem.png" -resize 64x64 -depth 8 -strip static/favicon.png
