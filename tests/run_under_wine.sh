#!/usr/bin/env bash
# Builds the Windows executables with mingw-w64, then runs every Windows test
# under wine. The wine prefix lives in the build folder. Given a command, the
# script runs that command in the same setup instead. With --locale NAME,
# wine runs in that UTF-8 locale and gives the programs its ANSI code page:
# he_IL.UTF-8 gives 1255, and ja_JP.UTF-8 gives 932.
set -euo pipefail
cd "$(dirname "$0")/.."
locale=C.UTF-8
if [ "${1-}" = --locale ]; then
  locale=$2
  shift 2
fi

# Wine maps Windows names to Linux file names in the locale's character set.
# Without a UTF-8 locale, wine cannot make a file whose name goes beyond
# ASCII. Every glibc has C.UTF-8. This locale, the default here, also sets
# the ANSI code page to 1252, whatever the caller's locale, and the tests of
# legacy names rely on that.
unset LANG LANGUAGE
export LC_ALL=$locale
export WINEPREFIX=$PWD/build/windows/wineprefix
# Wine prints only its virtual memory errors. They name the start-up fault
# described below, if it comes back.
export WINEDEBUG=-all,err+virtual
export WINEDLLOVERRIDES=winedbg.exe=d  # without winedbg, a crash fails its test
# Debian's wine has no preloader to keep a new process's fixed addresses
# free. Now and then, address randomisation put something where the process's
# shared user data must go, and the process died at once without a word.
# That happened in 2 of 15000 starts here, and a test failed in 0.01 s from
# it. Without randomisation every start gets the same layout, and none of
# 15000 starts failed. Every process started from here inherits the setting.
norandom=(setarch -R)

if [ $# -eq 0 ]; then
  cmake --preset windows
  cmake --build --preset windows
  set -- ctest --preset windows --timeout 120 --no-tests=error
fi

mkdir -p "$WINEPREFIX"
# Wine's server outlives the command that starts it, and it keeps that
# command's streams open. The script starts it here first, away from ctest's
# streams, so it cannot hold ctest open.
"${norandom[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true  # fails if a server already runs
"${norandom[@]}" wine wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT

"${norandom[@]}" "$@"
