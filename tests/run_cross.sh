#!/usr/bin/env bash
# Builds the program and its tests with Debian's cross compilers, for every
# architecture Debian releases for besides amd64, and runs every test under
# qemu-user. These builds test the fill's portable path, the 32-bit ABIs
# (whose file offsets and time must be 64-bit) and the big-endian byte order
# of IBM Z. No x86-64 machine can show that byte order.
set -euo pipefail
cd "$(dirname "$0")/.."

for target in arm64 armel armhf i386 ppc64el riscv64 s390x; do
  cmake --preset "$target"
  cmake --build --preset "$target" --parallel "$(nproc)"
  ctest --preset "$target"
done
