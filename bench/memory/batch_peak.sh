#!/usr/bin/env bash
# Peak resident memory of a `--jobs 1` batch of large inputs beside the peak
# of each input converted alone, for one or more builds of corvelane-convert.
# Memory freed by one picture should be handed back before the next, so the
# batch's peak should stay near its largest single input's.
#
#   bench/memory/batch_peak.sh CONVERTER [CONVERTER...]
#
# The inputs (gradients of 24 to 70 megapixels as PNG, TIFF, BMP and PPM,
# in an order that mixes the sizes) are made once in $CORVELANE_BENCH_DIR
# (default: a folder under /tmp) by the first converter from generated PPM
# files; the large files of ../shared/testdata/hard-inputs (many frames, a
# 16-bit PNG, a long RLE bitmap, 249 megapixels), when that folder is there,
# go between them. Each run's peak is the "Maximum resident set size" of
# /usr/bin/time -v.
set -euo pipefail
[ $# -ge 1 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
work=${CORVELANE_BENCH_DIR:-/tmp/corvelane-batch-peak}
mkdir -p "$work/in"

# name width height format: the batch, in this order.
inputs=(
  "a 8000 6000 png"
  "b 10000 7000 tif"
  "c 6000 4000 bmp"
  "d 9000 7800 png"
  "e 7000 5000 ppm"
  "f 10000 6500 bmp"
  "g 5000 5000 tif"
  "h 9500 7000 png"
)

# A P6 gradient, each row the one above shifted: smooth enough to compress,
# made in seconds without a picture library.
make_ppm() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
base = bytes((x % w * 255 // w) if c == 0 else ((x * 7) & 255) if c == 1 else 128
             for x in range(2 * w) for c in range(3))
with open(path, "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        s = (y % w) * 3
        f.write(base[s:s + 3 * w])
EOF
}

files=()
for spec in "${inputs[@]}"; do
  read -r name w h format <<<"$spec"
  file="$work/in/$name.$format"
  if [ ! -f "$file" ]; then
    if [ "$format" = ppm ]; then
      make_ppm "$file" "$w" "$h"
    else
      make_ppm "$work/source.ppm" "$w" "$h"
      "$1" "$work/source.ppm" -o "$file"
      rm -f "$work/source.ppm"
    fi
  fi
  files+=("$file")
done

hard="$(cd "$(dirname "$0")/../.." && pwd)/../shared/testdata/hard-inputs"
if [ -d "$hard" ]; then
  mixed=()
  extra=(gif_100k_frames_1000sq.gif png_zbomb_10000sq_rgba16.png bmp_rle8_100000000x1.bmp gif_249MP_roundtrip.gif)
  for i in "${!files[@]}"; do
    mixed+=("${files[$i]}")
    [ "$i" -lt "${#extra[@]}" ] && [ -f "$hard/${extra[$i]}" ] && mixed+=("$hard/${extra[$i]}")
  done
  files=("${mixed[@]}")
fi

# Peak in MiB of one run of the converter with the given arguments.
peak() {
  local log="$work/time.log"
  # A refused input (exit status 1) still counts: its peak is what it took to refuse it.
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || true
  awk -F': ' '/Maximum resident set size/ { printf "%d", $2 / 1024 }' "$log"
}

for converter in "$@"; do
  rm -rf "$work/out" && mkdir -p "$work/out"
  largest=0
  largest_name=
  for file in "${files[@]}"; do
    p=$(peak "$converter" --jobs 1 "$file" -o "$work/out/single.png")
    if [ "$p" -gt "$largest" ]; then largest=$p; largest_name=$(basename "$file"); fi
  done
  batch=$(peak "$converter" --jobs 1 --format png --output-dir "$work/out" -- "${files[@]}")
  echo "$converter"
  echo "  largest single input: $largest MiB ($largest_name)"
  echo "  batch of ${#files[@]}, --jobs 1: $batch MiB ($(awk -v b="$batch" -v l="$largest" 'BEGIN { printf "%.2f", b / l }') x the largest)"
done
