#!/usr/bin/env bash
# Draws the three animated 88x31 banners that the rates server serves, with ImageMagick.
# The GIF files are committed; run this again only to change them: data/banners/draw.sh
set -euo pipefail
cd "$(dirname "$0")"
font=DejaVu-Sans-Bold

# frame BACKGROUND BORDER, then the drawing options: one 88x31 frame with a 1-pixel border.
frame() {
  local bg=$1 border=$2
  shift 2
  printf '%s\n' "(" -size 86x29 "xc:$bg" -bordercolor "$border" -border 1 -font "$font" "$@" ")"
}

# 1: dark blue, a word and a yellow bar sweeping underneath.
args=()
for i in 0 1 2 3 4 5 6 7; do
  x=$((2 + i * 62 / 7))
  mapfile -t f < <(frame '#10286e' '#fad228' -fill white -pointsize 13 -gravity north -annotate +0+2 PULTARO \
    -gravity northwest -fill '#fad228' -draw "rectangle $x,22 $((x + 19)),26")
  args+=("${f[@]}")
done
convert -delay 15 -loop 0 "${args[@]}" +repage 88x31_1.gif

# 2: green, a blinking word (white, yellow, white, then in the background colour: gone).
args=()
for ink in white '#ffe63c' white '#147832'; do
  mapfile -t f < <(frame '#147832' '#e6ffe6' -fill "$ink" -pointsize 17 -gravity center -annotate +0+0 RATES)
  args+=("${f[@]}")
done
convert -delay 50 -loop 0 "${args[@]}" +repage 88x31_2.gif

# 3: dark red, a column chart that grows bar by bar.
heights=(6 10 8 14 12 18 16 22)
args=()
for shown in 1 2 3 4 5 6 7 8; do
  bars=()
  for ((b = 0; b < shown; b++)); do
    bars+=(-draw "rectangle $((30 + b * 7)),$((27 - heights[b])) $((34 + b * 7)),26")
  done
  mapfile -t f < <(frame '#781414' '#ffa03c' -fill '#ffdca0' -pointsize 11 -gravity northwest -annotate +4+3 '$>%' \
    -fill '#ffa03c' "${bars[@]}")
  args+=("${f[@]}")
done
convert -delay 30 -loop 0 "${args[@]}" +repage 88x31_3.gif
