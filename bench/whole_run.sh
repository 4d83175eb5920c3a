#!/usr/bin/env bash
# Whole-run cost of junkmill beside C references built here: instructions
# counted by callgrind (repeatable on a busy machine) for a 1-byte and a
# 32767-byte job, and peak memory with address randomisation off.
# Usage: bench/whole_run.sh [path/to/junkmill]   (default: build/bench/junkmill)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath -m "${1:-$here/../build/bench/junkmill}")

# Each tool's messages are read or thrown away below, so say first what is
# missing, and which Debian package has it.
missing=0
for need in cc:gcc valgrind:valgrind /usr/bin/time:time setarch:util-linux; do
  if ! command -v "${need%:*}" >/dev/null; then
    echo "whole_run.sh: ${need%:*} is missing: install the package ${need#*:}" >&2
    missing=1
  fi
done
if [ ! -x "$program" ]; then
  echo "whole_run.sh: no program $program: build it with" \
    "cmake --preset bench && cmake --build --preset bench" >&2
  missing=1
fi
[ "$missing" -eq 0 ] || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for reference in empty naive tight; do
  cc -O2 -o "$work/$reference" "$here/$reference.c"
done

# instructions PROGRAM COUNT [CALLGRIND OPTION...]
instructions() {
  (cd "$work" && printf 'job.txt\n%s\n' "$2" |
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${@:3}" "$1" \
      2>&1 >/dev/null | sed -n 's/.*Collected : //p')
}

# peak_kib PROGRAM COUNT: the least of three runs, as a page or two of the
# C library may be touched in one run and not in the next.
peak_kib() {
  for _ in 1 2 3; do
    (cd "$work" && printf 'job.txt\n%s\n' "$2" |
      setarch "$(uname -m)" -R /usr/bin/time -f '%M' "$1" 2>&1 >/dev/null |
      tail -n 1)
  done | sort -n | head -n 1
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

misses=0
target() {  # target DESCRIPTION VALUE LIMIT
  local verdict=met
  awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }' || { verdict=MISSED; misses=$((misses + 1)); }
  printf '  %-52s %10s  (at most %s: %s)\n' "$1" "$2" "$3" "$verdict"
}

printf '%-10s %14s %14s %10s %10s\n' program "1 byte" "32767 bytes" "peak 1" "peak 32767"
declare -A one big peak_one peak_big
for name in empty naive tight junkmill; do
  path=$work/$name
  [ "$name" = junkmill ] && path=$program
  one[$name]=$(instructions "$path" 1)
  big[$name]=$(instructions "$path" 32767)
  peak_one[$name]=$(peak_kib "$path" 1)
  peak_big[$name]=$(peak_kib "$path" 32767)
  printf '%-10s %14s %14s %7s KiB %7s KiB\n' "$name" "${one[$name]}" \
    "${big[$name]}" "${peak_one[$name]}" "${peak_big[$name]}"
done

fill=$(instructions "$program" 32767 --toggle-collect='*draw_letters*')
echo
echo "junkmill: $(ratio "$fill" 32767) instructions a byte in the fill," \
  "$(ratio $((big[junkmill] - one[junkmill])) 32766) a byte in the whole run"
target "32767 bytes, share of the naive reference" \
  "$(ratio "${big[junkmill]}" "${big[naive]}")" 0.06
target "32767 bytes, share of the tight reference" \
  "$(ratio "${big[junkmill]}" "${big[tight]}")" 0.5
target "instructions a byte in the fill" "$(ratio "$fill" 32767)" 4
target "1 byte, against an empty C program" \
  "$(ratio "${one[junkmill]}" "${one[empty]}")" 1.3
target "peak KiB for 1 byte, against the tight reference" \
  "${peak_one[junkmill]}" "${peak_one[tight]}"
target "peak KiB for 32767 bytes, against the tight reference" \
  "${peak_big[junkmill]}" "${peak_big[tight]}"
target "peak KiB for 32767 bytes, against 1 byte" \
  "${peak_big[junkmill]}" "${peak_one[junkmill]}"
[ "$misses" -eq 0 ]
