#!/usr/bin/env bash
# Converts the same inputs with two builds of corvelane-convert and lists
# every job whose exit status or output bytes differ: the proof that a
# change kept every export byte-identical.
#
#   tools/compare-converters.sh OLD NEW [INPUT-OR-FOLDER...]
#
# Without inputs it takes tests/data and the shared test suites beside the
# project (../shared/testdata), less hard-inputs/ (slow by design). Each
# input goes to every export format, plain and with the sliders at
# +40/-30/+70, and plain with --keep-orientation. Messages are compared
# apart: a different reason text is reported, not counted as a difference
# of output. Set JOBS to choose the parallelism (default: nproc).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 OLD-CONVERTER NEW-CONVERTER [INPUT-OR-FOLDER...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- "$root/tests/data"
  for suite in "$root"/../shared/testdata/*/; do
    case "$suite" in */hard-inputs/) continue ;; esac
    set -- "$@" "$suite"
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$@" -type f ! -name '*.md' ! -name 'README*' -print0 | sort -z > "$work/inputs"

one_job() {
  local old=$1 new=$2 work=$3 input=$4
  local id
  id=$(printf '%s' "$input" | sha1sum | cut -c1-16)
  local format variant
  for format in bmp gif pcx png tga tif ico; do
    for variant in plain sliders keep; do
      local args=()
      case $variant in
        sliders) args=(--brightness 40 --contrast -30 --saturation 70) ;;
        keep) args=(--keep-orientation) ;;
      esac
      local side status=() sums=() errs=()
      for side in old new; do
        local bin=$old
        [ "$side" = new ] && bin=$new
        local out="$work/$side-$id.$format"
        rm -f "$out"
        local rc=0
        timeout 120 "$bin" "${args[@]}" -o "$out" -- "$input" > /dev/null 2> "$work/$side-$id.err" || rc=$?
        status+=("$rc")
        if [ -f "$out" ]; then sums+=("$(sha256sum < "$out" | cut -c1-64)"); else sums+=(none); fi
        errs+=("$(sed "s#$work/##" "$work/$side-$id.err" | sha1sum | cut -c1-16)")
        rm -f "$out" "$work/$side-$id.err"
      done
      if [ "${status[0]}" != "${status[1]}" ]; then
        echo "STATUS $variant $format ${status[0]}->${status[1]} $input"
      elif [ "${sums[0]}" != "${sums[1]}" ]; then
        echo "BYTES $variant $format $input"
      elif [ "${errs[0]}" != "${errs[1]}" ]; then
        echo "MESSAGE $variant $format $input"
      else
        echo "SAME ${status[0]}"
      fi
    done
  done
}
export -f one_job

xargs -0 -n 1 -P "${JOBS:-$(nproc)}" bash -c 'one_job "$@"' _ "$old" "$new" "$work" \
  < "$work/inputs" > "$work/results"

inputs=$(tr -cd '\0' < "$work/inputs" | wc -c)
same=$(grep -c '^SAME ' "$work/results" || true)
written=$(grep -c '^SAME 0$' "$work/results" || true)
echo "$inputs inputs, $(wc -l < "$work/results") jobs: $same identical ($written of them written by both)"
for kind in STATUS BYTES MESSAGE; do
  n=$(grep -c "^$kind " "$work/results" || true)
  echo "$kind differences: $n"
done
grep -v '^SAME ' "$work/results" | sort || true
# A comparison in which nothing was written proves nothing.
if [ "$written" -eq 0 ]; then
  echo "no job wrote an output: the comparison proves nothing" >&2
  exit 1
fi
