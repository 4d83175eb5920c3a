#!/usr/bin/env bash
# Builds the Windows executables with mingw-w64 and runs every test that
# applies to Windows under wine, in a wine prefix of the build folder's own.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows

export WINEPREFIX=$PWD/build/windows/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES=winedbg.exe=d  # a crash fails its test, not exit 0
mkdir -p "$WINEPREFIX"
# Wine's server outlives the command that starts it and keeps that command's
# streams; started detached here, it cannot hold ctest open.
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT

ctest --preset windows --timeout 120 --no-tests=error
