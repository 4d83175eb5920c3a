#!/usr/bin/env bash
# Builds the Windows executables with mingw-w64 and runs every test that
# applies to Windows under wine, in a wine prefix of the build folder's own.
# Given a command, runs that in the same setup instead. With --locale NAME,
# wine runs in that UTF-8 locale, whose ANSI code page it gives the programs:
# he_IL.UTF-8 gives 1255 and ja_JP.UTF-8 932.
set -euo pipefail
cd "$(dirname "$0")/.."
locale=C.UTF-8
if [ "${1-}" = --locale ]; then
  locale=$2
  shift 2
fi

# Wine maps Windows names to Linux file names in the locale's character set,
# so without a UTF-8 locale no name beyond ASCII can be made; C.UTF-8 is in
# every glibc. It also fixes the ANSI code page at 1252, which the tests of
# legacy names rely on, whatever the caller's locale.
unset LANG LANGUAGE
export LC_ALL=$locale
export WINEPREFIX=$PWD/build/windows/wineprefix
# Quiet but for the one error below, which names the fault if it comes back.
export WINEDEBUG=-all,err+virtual
export WINEDLLOVERRIDES=winedbg.exe=d  # a crash fails its test, not exit 0
# Debian's wine has no preloader to keep a new process's fixed addresses
# free, so now and then randomisation has put something where its shared user
# data must go, and the process dies at once without a word (in 2 of 15000
# starts here; a test failed in 0.01 s so). Without randomisation every start
# gets the same layout: none of 15000 failed. Inherited by every process.
norandom=(setarch -R)

if [ $# -eq 0 ]; then
  cmake --preset windows
  cmake --build --preset windows
  set -- ctest --preset windows --timeout 120 --no-tests=error
fi

mkdir -p "$WINEPREFIX"
# Wine's server outlives the command that starts it and keeps that command's
# streams; started detached here, it cannot hold ctest open.
"${norandom[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true  # or one is already up
"${norandom[@]}" wine wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k || true' EXIT

"${norandom[@]}" "$@"
