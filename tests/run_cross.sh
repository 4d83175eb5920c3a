#!/usr/bin/env bash
# Builds for 64-bit ARM and for IBM Z, which is big-endian, with Debian's
# cross compilers, and runs every test of each under qemu-user: the fill's
# portable path and the byte order that x86-64 cannot show.
set -euo pipefail
cd "$(dirname "$0")/.."

for target in aarch64 s390x; do
  cmake --preset "$target"
  cmake --build --preset "$target"
  ctest --preset "$target"
done
