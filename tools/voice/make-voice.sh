#!/usr/bin/env bash
# Makes the time-up announcement clips: the same 109 mp3 files for each of the two voices.
# Fixed options throughout (speech rate, pitch, no dither, constant bit rate, no ID3 tag), so a
# second run on the same packages writes byte-identical files.
#
# usage: tools/voice/make-voice.sh [OUTPUT_DIR]      (default frontend/static/voice)
#        tools/voice/make-voice.sh --check           (regenerates into a temporary folder and
#                                                     compares with the committed clips)
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in espeak-ng sox lame; do
  command -v "$tool" >/dev/null || { echo "make-voice: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

if [ "${1:-}" = "--check" ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  "$0" "$tmp" >/dev/null
  diff -r "$tmp" frontend/static/voice && echo "make-voice: committed clips are reproducible"
  exit
fi
out=${1:-frontend/static/voice}

declare -A VOICES=([male]=fa+m3 [female]=fa+f3)

ONES=("" "یک" "دو" "سه" "چهار" "پنج" "شش" "هفت" "هشت" "نُه" "ده" "یازده" "دوازده" "سیزده" "چهارده"
  "پانزده" "شانزده" "هفده" "هجده" "نوزده")
TENS=("" "" "بیست" "سی" "چهل" "پنجاه" "شصت" "هفتاد" "هشتاد" "نود")

# 1..99 in Persian words: "بیست و پنج".
number_words() {
  local n=$1
  if ((n < 20)); then
    printf '%s' "${ONES[n]}"
  elif ((n % 10 == 0)); then
    printf '%s' "${TENS[n / 10]}"
  else
    printf '%s و %s' "${TENS[n / 10]}" "${ONES[n % 10]}"
  fi
}

# Clip name and what it says. Some words carry vowel marks so the synthesiser reads them the
# way they are spoken (the ezafe of "device of", the English names of the consoles).
clips() {
  printf '%s\t%s\n' \
    device "دستگاه" \
    device-of "دستگاهِ" \
    kind-billiard "بیلیارد" \
    kind-foosball "فوتبال دستی" \
    kind-pc "کامپیوتر" \
    kind-playstation "پِلِی اِستِیشِن" \
    kind-racing "شبیه ساز رانندگی" \
    kind-vr "واقعیت مجازی" \
    kind-xbox "ایکس باکس" \
    time-up "زمان بازی به پایان رَسید"
  for n in $(seq 1 99); do
    printf 'num-%d\t%s\n' "$n" "شماره $(number_words "$n")"
  done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for voice in male female; do
  mkdir -p "$out/$voice"
  rm -f "$out/$voice"/*.mp3
  while IFS=$'\t' read -r name text; do
    espeak-ng -v "${VOICES[$voice]}" -s 150 -p 50 -a 160 -w "$work/raw.wav" -- "$text"
    # Leading and trailing silence off, so the joined clips follow each other closely.
    sox -D "$work/raw.wav" "$work/trim.wav" silence 1 0.01 0.5% reverse silence 1 0.01 0.5% reverse
    lame --quiet --noreplaygain --cbr -b 48 -m m "$work/trim.wav" "$out/$voice/$name.mp3"
  done < <(clips)
  echo "make-voice: $(ls "$out/$voice" | wc -l) clips in $out/$voice"
done
