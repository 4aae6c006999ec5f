#!/bin/sh
# Draws the twelve preset wallpapers (2560 × 1440 JPEG) and their 480 × 270 thumbnails into
# frontend/static/images/. Everything is generated: gradients, shapes and plasma fields with
# fixed seeds, so a second run gives the same pictures. The files are committed, so builds
# need no ImageMagick; run this again only after changing a drawing.
#
# The list order here is the order of the preset list in the front end.
set -eu
cd "$(dirname "$0")/../.."
out=frontend/static/images
mkdir -p "$out/thumbs"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

W=2560
H=1440
Q=80

# A ridge line as an MVG polygon: from the left edge to the right at heights around BASE
# (pixels from the top) with roughness AMP, closed along the bottom edge.
ridge() { # seed base amp step
  awk -v seed="$1" -v base="$2" -v amp="$3" -v step="$4" -v w="$W" -v h="$H" 'BEGIN {
    srand(seed); y = base; printf "polygon 0,%d", h
    for (x = 0; x <= w + step; x += step) {
      y += (rand() - 0.5) * amp; if (y < base - amp * 2) y = base - amp * 2; if (y > base + amp * 2) y = base + amp * 2
      printf " %d,%d", x, y
    }
    printf " %d,%d", w + step, h
  }'
}

# Dots scattered with a fixed seed: COUNT circles of radius up to R in the box above MAXY.
stars() { # seed count r maxy
  awk -v seed="$1" -v n="$2" -v r="$3" -v maxy="$4" -v w="$W" 'BEGIN {
    srand(seed)
    for (i = 0; i < n; i++) { x = rand() * w; y = rand() * maxy; s = 0.5 + rand() * r
      printf "circle %.1f,%.1f %.1f,%.1f ", x, y, x + s, y }
  }'
}

# A smooth colour field: a small grey plasma, softened, blown up and mapped onto the colours
# FROM, MID and TO (the plasma's own random hues never show).
field() { # seed from mid to file
  convert \( -size 1x128 gradient:"$2"-"$3" \) \( -size 1x128 gradient:"$3"-"$4" \) -append "$tmp/clut.png"
  convert -seed "$1" -size 320x180 plasma:grey50-grey50 -colorspace gray -blur 0x5 -auto-level \
    -resize 1280x720! -blur 0x4 "$tmp/clut.png" -clut -resize ${W}x${H}! "$5"
}

# A wave that keeps the frame full: the rows the shift leaves empty are cut and the rest
# stretched back.
wave() { # amp length in out
  convert "$3" -wave "$1"x"$2" -crop ${W}x$((H - 2 * $1))+0+$((2 * $1)) +repage -resize ${W}x${H}! "$4"
}

save() { # name file
  convert "$2" -resize ${W}x${H}! -strip -interlace JPEG -sampling-factor 4:2:0 -quality $Q "$out/$1"
  convert "$out/$1" -resize 480x270! -strip -quality $Q "$out/thumbs/$1"
}

# 1. Mountains at dawn.
convert -size ${W}x${H} gradient:'#f6b36b'-'#5b3a8a' \
  -fill '#7a4f86' -draw "$(ridge 11 700 90 80)" \
  -fill '#4d3263' -draw "$(ridge 12 880 70 64)" \
  -fill '#2b1d3d' -draw "$(ridge 13 1060 50 48)" \
  -fill '#fff3d6' -draw "circle 1850,560 1850,470" "$tmp/p.png"
save alborz-sahar-3840x2160-101.jpg "$tmp/p.png"

# 2. Desert night: stars over dunes.
convert -size ${W}x${H} gradient:'#0b1026'-'#2a2f5c' \
  -fill '#ffffffcc' -draw "$(stars 21 420 2.2 900)" \
  -fill '#3b2f4a' -draw "$(ridge 22 1020 40 160)" \
  -fill '#251d31' -draw "$(ridge 23 1180 30 200)" "$tmp/p.png"
save kavir-shab-3840x2160-102.jpg "$tmp/p.png"

# 3. Sea waves: a teal field rippled into bands.
field 31 '#06303d' '#0e6b7a' '#7fd6d2' "$tmp/f.png"
wave 60 700 "$tmp/f.png" "$tmp/w.png"
convert "$tmp/w.png" \( -size ${W}x${H} gradient:'#00000000'-'#00142080' \) -composite "$tmp/p.png"
save khazar-moj-3840x2160-103.jpg "$tmp/p.png"

# 4. Forest in fog.
field 41 '#8ea894' '#c6d6c8' '#eef3ee' "$tmp/f.png"
trees() { # seed base height
  awk -v seed="$1" -v base="$2" -v ht="$3" -v w="$W" 'BEGIN { srand(seed)
    for (x = -40; x < w + 80; x += 34 + rand() * 60) { t = ht * (0.6 + rand() * 0.6); b = 40 + rand() * 40
      printf "polygon %d,%d %d,%d %d,%d ", x - b, base, x, base - t, x + b, base } }'
}
convert "$tmp/f.png" \
  -fill '#6f8f7a' -draw "$(trees 42 1000 420)" -draw "rectangle 0,1000 $W,$H" \
  -fill '#3f5e4a' -draw "$(trees 43 1200 460)" -draw "rectangle 0,1200 $W,$H" \
  -fill '#1f3327' -draw "$(trees 44 1440 520)" "$tmp/p.png"
save jangal-meh-3840x2160-104.jpg "$tmp/p.png"

# 5. A neon skyline.
skyline() { # seed base maxh colour-of-windows
  awk -v seed="$1" -v base="$2" -v maxh="$3" -v w="$W" 'BEGIN { srand(seed)
    for (x = 0; x < w; x += bw + 6) { bw = 70 + rand() * 150; t = base - 120 - rand() * maxh
      printf "rectangle %d,%d %d,%d ", x, t, x + bw, base } }'
}
convert -size ${W}x${H} gradient:'#1a0730'-'#4a0f4f' \
  -fill '#ff3fa433' -draw "circle 1280,1240 1280,560" \
  -fill '#2a0c3f' -draw "$(skyline 51 1440 700)" \
  -fill '#12061f' -draw "$(skyline 52 1440 420)" \
  -stroke '#ff4fd8' -strokewidth 6 -fill none -draw "line 0,1300 $W,1300" \
  -stroke '#3fe0ff' -strokewidth 4 -draw "line 0,1340 $W,1340" "$tmp/p.png"
save shahr-neon-3840x2160-105.jpg "$tmp/p.png"

# 6. Red light: deep crimson swirls in the brand's colours (the default background).
field 61 '#1a0205' '#7a0a16' '#e0283a' "$tmp/f.png"
convert "$tmp/f.png" -swirl 160 \
  \( -size ${W}x${H} radial-gradient:'#ff4d5e55'-'#0a020400' \) -compose Screen -composite "$tmp/p.png"
save nour-sorkh-3840x2160-106.jpg "$tmp/p.png"

# 7. Galaxy: a nebula over a star field.
field 71 '#000000' '#2a0f5a' '#b04aa0' "$tmp/f.png"
convert -size ${W}x${H} xc:'#05040d' -fill '#ffffffdd' -draw "$(stars 72 900 2.5 $H)" "$tmp/s.png"
convert "$tmp/s.png" \( "$tmp/f.png" -evaluate multiply 0.8 \) -compose Screen -composite "$tmp/p.png"
save kahkeshan-3840x2160-107.jpg "$tmp/p.png"

# 8. Tiles: an eight-pointed star pattern in turquoise and cobalt.
convert -size 160x160 xc:'#0d4f6e' -fill '#19a7b8' \
  -draw "polygon 80,8 100,60 152,80 100,100 80,152 60,100 8,80 60,60" \
  -fill '#f1e7c9' -draw "circle 80,80 80,62" \
  -fill '#0a2f4f' -draw "polygon 0,0 30,0 0,30" -draw "polygon 160,0 130,0 160,30" \
  -draw "polygon 0,160 30,160 0,130" -draw "polygon 160,160 130,160 160,130" "$tmp/tile.png"
convert -size ${W}x${H} tile:"$tmp/tile.png" \
  \( -size ${W}x${H} radial-gradient:'#00000000'-'#000000aa' \) -composite "$tmp/p.png"
save golestan-kashi-3840x2160-108.jpg "$tmp/p.png"

# 9. Snowy peaks under a cold sky.
convert -size ${W}x${H} gradient:'#cfe3f5'-'#6f93c0' \
  -fill '#eef4fb' -draw "$(ridge 91 640 160 120)" \
  -fill '#9bb3cf' -draw "$(ridge 92 860 110 90)" \
  -fill '#50698c' -draw "$(ridge 93 1100 70 70)" "$tmp/p.png"
save zagros-barf-3840x2160-109.jpg "$tmp/p.png"

# 10. Twilight with a setting sun over water.
convert -size ${W}x900 gradient:'#1c2a5a'-'#ff8a5c' "$tmp/sky.png"
convert -size ${W}x540 gradient:'#6a3a5a'-'#141a38' "$tmp/sea.png"
convert "$tmp/sky.png" "$tmp/sea.png" -append \
  -fill '#ffd38a' -draw "circle 1280,900 1280,760" \
  -fill '#ffd38a66' -draw "rectangle 1150,910 1410,930 rectangle 1190,960 1370,976 rectangle 1230,1010 1330,1022" \
  "$tmp/p.png"
save shafagh-3840x2160-110.jpg "$tmp/p.png"

# 11. Rain: streaks over a grey-blue field.
field 111 '#141b24' '#2a3644' '#5a6b80' "$tmp/f.png"
convert -size 1280x720 xc:black -fill white -draw "$(stars 112 900 1 720)" \
  -motion-blur 0x30+100 -evaluate multiply 2.2 -resize ${W}x${H}! "$tmp/r.png"
convert "$tmp/f.png" \( "$tmp/r.png" -evaluate multiply 0.5 \) -compose Screen -composite "$tmp/p.png"
save baran-3840x2160-111.jpg "$tmp/p.png"

# 12. Coral: warm plasma ripples.
field 121 '#d9534f' '#ff8f70' '#ffd9b8' "$tmp/f.png"
wave 40 520 "$tmp/f.png" "$tmp/w.png"
convert "$tmp/w.png" -swirl 40 "$tmp/p.png"
save marjan-3840x2160-112.jpg "$tmp/p.png"
