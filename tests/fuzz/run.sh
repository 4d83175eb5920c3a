#!/usr/bin/env bash
# Builds the fuzzer (preset fuzz, clang) and runs it for the given seconds
# (default 60) on a scratch copy of the seed corpus, so the corpus in the
# repository stays as it is.
# Usage: tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}

cmake --preset fuzz
cmake --build --preset fuzz
fuzzer=$PWD/build/fuzz/tests/fuzz/dialogue_fuzzer
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"
cd "$corpus"
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 . \
  2>&1 | grep -E 'stat::number_of_executed_units|Done [0-9]+ runs|ERROR|SUMMARY|==[0-9]+=='
