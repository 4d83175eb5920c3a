#!/usr/bin/env bash
# Whole-run cost of junkmill beside C references built here: instructions
# counted by callgrind (repeatable on a busy machine) for a 1-byte and a
# 32767-byte job, and memory: the pages each program touches, counted under
# valgrind, which the targets compare, and the peak resident set with address
# randomisation off, shown beside them.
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

# The references show the same banner as the program measured, which exits
# 1 here for want of answers.
version=$({ "$program" </dev/null 2>/dev/null || true; } |
  sed -n 's/^ Junkmill v\(.*\) By: O-BRIX$/\1/p')
if [ -z "$version" ]; then
  echo "whole_run.sh: $program shows no Junkmill banner" >&2
  exit 1
fi
for reference in empty naive tight; do
  cc -O2 -DJUNKMILL_VERSION="\"$version\"" -o "$work/$reference" \
    "$here/$reference.c"
done

# instructions PROGRAM COUNT [CALLGRIND OPTION...]
instructions() {
  (cd "$work" && printf 'job.txt\n%s\n' "$2" |
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "${@:3}" "$1" \
      2>&1 >/dev/null | sed -n 's/.*Collected : //p')
}

# touched_kib PROGRAM COUNT: the KiB of the 4 KiB pages the program reads,
# writes or runs code from, the C library and the loader included, under an
# empty environment; the same in every run.
touched_kib() {
  (cd "$work" && printf 'job.txt\n%s\n' "$2" |
    env -i valgrind --tool=lackey --trace-mem=yes --log-fd=3 "$1" \
      3>&1 >/dev/null 2>/dev/null |
    awk '/^ ?[ILSM] / { split($2, access, ","); page[substr(access[1], 1,
           length(access[1]) - 3)] } END { print 4 * length(page) }')
}

# peak_kib PROGRAM COUNT: the least of three runs. It is only shown: it also
# counts the pages of the program file and the C library that the kernel maps
# in around each fault, as many as the page cache happens to hold, which
# changes from one run to the next by 128 KiB and more.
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

printf '%-10s %12s %12s %10s %13s %10s %10s\n' program "1 byte" "32767 bytes" \
  "touched 1" "touched 32767" "peak 1" "peak 32767"
declare -A one big touched_one touched_big peak_one peak_big
for name in empty naive tight junkmill; do
  path=$work/$name
  [ "$name" = junkmill ] && path=$program
  one[$name]=$(instructions "$path" 1)
  big[$name]=$(instructions "$path" 32767)
  touched_one[$name]=$(touched_kib "$path" 1)
  touched_big[$name]=$(touched_kib "$path" 32767)
  peak_one[$name]=$(peak_kib "$path" 1)
  peak_big[$name]=$(peak_kib "$path" 32767)
  printf '%-10s %12s %12s %6s KiB %9s KiB %6s KiB %6s KiB\n' "$name" \
    "${one[$name]}" "${big[$name]}" "${touched_one[$name]}" \
    "${touched_big[$name]}" \
    "${peak_one[$name]}" "${peak_big[$name]}"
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
target "KiB touched, 1 byte, against tight C" \
  "${touched_one[junkmill]}" "${touched_one[tight]}"
target "KiB touched, 32767 bytes, against tight C" \
  "${touched_big[junkmill]}" "${touched_big[tight]}"
target "KiB touched, 32767 bytes, against 1 byte" \
  "${touched_big[junkmill]}" "${touched_one[junkmill]}"
[ "$misses" -eq 0 ]
