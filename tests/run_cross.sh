#!/usr/bin/env bash
# Builds for every architecture Debian releases for besides amd64, with
# Debian's cross compilers, and runs every test of each under qemu-user: the
# fill's portable path, the 32-bit ABIs (whose file offsets and time must be
# 64-bit), and the big-endian byte order of IBM Z, which x86-64 cannot show.
set -euo pipefail
cd "$(dirname "$0")/.."

for target in arm64 armel armhf i386 ppc64el riscv64 s390x; do
  cmake --preset "$target"
  cmake --build --preset "$target" --parallel "$(nproc)"
  ctest --preset "$target"
done
