#!/usr/bin/env bash
# Draws the application's emblem (a game controller on a red-orange disc) and writes the
# packaging icons. Run once after changing the artwork; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")"
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 1024x1024 xc:none \
  -fill '#f04a23' -draw 'circle 512,512 512,16' \
  -fill '#fff4ec' -draw 'roundrectangle 224,384 800,624 96,96' \
  -draw 'roundrectangle 224,560 384,760 72,72' -draw 'roundrectangle 640,560 800,760 72,72' \
  -fill '#2a1614' -draw 'rectangle 290,482 418,526' -draw 'rectangle 332,440 376,568' \
  -draw 'circle 628,470 628,438' -draw 'circle 700,540 700,508' \
  "$big"
for size in 32 128 256 512; do
  convert "$big" -resize "${size}x${size}" "tallyhub-${size}.png"
done
