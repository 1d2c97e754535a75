#!/usr/bin/env bash
# Converts one hard input to PNG and passes when the converter either
# converted it or refused it with an "INPUT: reason" line (exit status 0 or
# 1), within 30 seconds, with no sanitizer report. A crash, a hang, a
# failure without its reason or a memory error fails.
#
#   replay_hard_input.sh CONVERTER INPUT OUTPUT_FOLDER
set -uo pipefail
converter=$1 input=$2 folder=$3
limit=${CORVELANE_HARD_INPUT_SECONDS:-30}
mkdir -p "$folder"
name=$(basename "$input")
output="$folder/$name.png"
log="$folder/$name.log"
timeout --kill-after=5 "$limit" "$converter" --jobs 1 "$input" -o "$output" 2>"$log"
status=$?
cat "$log" >&2
rm -f "$output"
if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
  echo "FAIL: $name: the sanitizers report a memory error" >&2
  exit 1
fi
case $status in
  0) exit 0 ;;
  1)
    # A library's own print may come first: any line of the input's own will do.
    if awk -v p="$input: " 'index($0, p) == 1 { found = 1 } END { exit !found }' "$log"; then exit 0; fi
    echo "FAIL: $name: exit status 1 without an \"INPUT: reason\" line" >&2
    ;;
  124 | 137) echo "FAIL: $name: still converting after $limit s" >&2 ;;
  *)
    if [ "$status" -gt 128 ]; then
      echo "FAIL: $name: ended by signal $((status - 128))" >&2
    else
      echo "FAIL: $name: exit status $status" >&2
    fi
    ;;
esac
exit 1
