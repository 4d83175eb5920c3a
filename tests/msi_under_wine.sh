#!/usr/bin/env bash
# Tests the MSI that `cpack --preset windows` makes, as a user would meet
# it, under wine: each case in a fresh wine prefix, from the install and a
# run of `junkmill` found by PATH to the uninstall that leaves the prefix as
# it was, with an upgrade to a later version and the refusal of an earlier
# one. Builds the later version from a copy of this tree, and checks that
# the builds an MSI cannot come from fail. Builds preset windows first.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
# msitools' words and wine's file names are those of a UTF-8 locale, the
# same whatever the caller's.
unset LANG LANGUAGE
export LC_ALL=C.UTF-8

cmake --preset windows
cmake --build --preset windows
cpack --preset windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  build/windows/CMakeCache.txt)
vendor=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' \
  build/windows/CPackConfig.cmake)
later=${version%.*}.$((${version##*.} + 1))
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}

scratch=$(mktemp -d)
prefixes=()
finish() {
  local prefix
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Whether the output holds TEXT, with CMake's line breaks in its messages
# taken for spaces.
said() {
  tr -s ' \n' '  ' <"$scratch/out" | grep -qF "$1"
}

# A copy of this tree, to be built with other versions in project().
mkdir "$scratch/later"
tar -c --exclude=./build --exclude=./.git . | tar -x -C "$scratch/later"
set_version() {
  sed "s/^project(junkmill VERSION $version\$/project(junkmill VERSION $1/" \
    CMakeLists.txt >"$scratch/later/CMakeLists.txt"
  grep -q "^project(junkmill VERSION $1\$" "$scratch/later/CMakeLists.txt" ||
    fail "no line 'project(junkmill VERSION $version' in CMakeLists.txt"
}

# A version whose fields are past what an MSI holds, or that has four,
# fails the configure and says why; the greatest it holds does not.
for case in 256.0.0:fails 1.256.0:fails 1.0.65536:fails 1.0.0.1:fails \
  255.255.65535:passes; do
  set_version "${case%:*}"
  if (cd "$scratch/later" && cmake --preset windows -B build/bad \
    -DBUILD_TESTING=OFF >"$scratch/out" 2>&1); then
    [ "${case#*:}" = passes ] || fail "version ${case%:*} was configured"
  else
    [ "${case#*:}" = fails ] ||
      fail "version ${case%:*} was refused: $(cat "$scratch/out")"
    said "Version ${case%:*} cannot be an MSI's ProductVersion" ||
      fail "version ${case%:*} failed without saying why: $(cat "$scratch/out")"
  fi
  rm -rf "$scratch/later/build/bad"
done

# The tree as a release of the next version would have it: project() and
# the changelog's top entry both say the later version.
set_version "$later"
{
  printf 'junkmill (%s) unstable; urgency=medium\n\n  * A later version.\n\n' \
    "$later"
  printf ' -- Junkmill developers <junkmill@example.org>  %s\n\n' \
    "$(date -u -R -d "@$SOURCE_DATE_EPOCH")"
  cat packaging/changelog
} >"$scratch/later/packaging/changelog"
(cd "$scratch/later" && cmake --preset windows -DBUILD_TESTING=OFF &&
  cmake --build --preset windows && cpack --preset windows)

msi=$tree/build/windows/junkmill-$version-win64.msi
later_msi=$scratch/junkmill-$later-win64.msi
cp "$scratch/later/build/windows/junkmill-$later-win64.msi" "$later_msi"
# What each MSI must install: the files of the zip of its version.
mkdir "$scratch/zip" "$scratch/later_zip"
(cd "$scratch/zip" &&
  cmake -E tar xf "$tree/build/windows/junkmill-$version-win64.zip")
(cd "$scratch/later_zip" && cmake -E tar xf \
  "$scratch/later/build/windows/junkmill-$later-win64.zip")

# --- The MSI itself, as msitools read it.
property() {
  msiinfo export "$1" Property | tr -d '\r' |
    awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}
uuid_of() {
  python3 -c 'import sys, uuid
print("{%s}" % str(uuid.uuid5(uuid.UUID(sys.argv[1]), sys.argv[2])).upper())' \
    "$(property "$msi" UpgradeCode)" "$1"
}
for pair in "$msi:$version" "$later_msi:$later"; do
  file=${pair%:*} expected=${pair##*:}
  given=$(property "$file" ProductVersion)
  [ "$given" = "$expected" ] ||
    fail "$file: ProductVersion is '$given', not '$expected'"
  code=$(uuid_of "ProductCode $expected")
  [ "$(property "$file" ProductCode)" = "$code" ] ||
    fail "$file: the ProductCode is not the name-based UUID of $expected"
  summary=$(TZ=UTC msiinfo suminfo "$file")
  code=$(uuid_of "PackageCode $expected")
  [[ $summary == *"Revision number (UUID): $code"* ]] ||
    fail "$file: the package code is not the name-based UUID of $expected"
  date=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%a %b %e %H:%M:%S %Y')
  [[ $summary == *"Created: $date"*"Last saved: $date"* ]] ||
    fail "$file: the summary's times are not the last commit's, $date: $summary"
done
[ "$(property "$msi" UpgradeCode)" = "$(property "$later_msi" UpgradeCode)" ] ||
  fail "the two versions' UpgradeCodes differ"
refusal=$'NOT WIX_DOWNGRADE_DETECTED\tA later version of Junkmill is already'
msiinfo export "$msi" LaunchCondition | grep -qF "$refusal" ||
  fail "no launch condition refuses a downgrade with its message"
# The PATH entry: appended to the system's PATH, and removed with the
# program ("-"), which wine's msi does without being asked but Windows not.
[ "$(msiinfo export "$msi" Environment | tr -d '\r' | tail -n +4)" = \
  $'PATH\t=-*PATH\t[~];[INSTALLDIR]\tProgram' ] ||
  fail "the Environment table is not the PATH entry alone:" \
    "$(msiinfo export "$msi" Environment)"
[ -z "$(msiinfo export "$msi" CustomAction | tr -d '\r' | tail -n +4)" ] ||
  fail "the MSI has custom actions: $(msiinfo export "$msi" CustomAction)"

# --- A build machine without wixl fails, and says what to install.
# Each wixl on PATH is hidden, in a mount namespace of the check's own.
if unshare --map-root-user --mount true 2>/dev/null; then
  rm -f "$scratch/later/build/windows/junkmill-$later-win64.msi"
  if (cd "$scratch/later" && unshare --map-root-user --mount bash -c \
    'for wixl in $(type -ap wixl); do mount --bind /dev/null "$wixl"; done
      exec cpack --preset windows' >"$scratch/out" 2>&1); then
    fail "cpack succeeded without wixl"
  fi
  said 'without wixl: install the Debian package wixl.' ||
    fail "cpack failed without wixl but did not name it: $(cat "$scratch/out")"
  [ ! -e "$scratch/later/build/windows/junkmill-$later-win64.msi" ] ||
    fail "cpack made an MSI without wixl"
else
  echo "SKIPPED: no mount namespace here to hide wixl in"
fi

# --- Under wine. The settings are tests/run_under_wine.sh's, for its
# reasons: a UTF-8 locale, no winedbg, no address randomisation.
export WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES=winedbg.exe=d
run() { setarch -R "$@" </dev/null; }
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
folder='C:\Program Files\Junkmill\'
installed=Program\ Files/Junkmill

fresh_prefix() {
  export WINEPREFIX=$scratch/$1
  prefixes+=("$WINEPREFIX")
  mkdir "$WINEPREFIX"
  run wine wineboot -i >/dev/null 2>&1
}
msiexec() {  # ACTION FILE, logged into msiexec.log
  local file
  file=$(run winepath -w "$2")
  (cd "$scratch" && run wine msiexec "$1" "$file" /qn /l*v msiexec.log)
}
# PATH's entries, one a line. Wine's msi may leave an empty entry where an
# entry was removed, which Windows does not; entries are what count.
path_entries() {
  run wine reg query "$environment" /v PATH | tr -d '\r' |
    sed -n 's/^    PATH    REG_[A-Z_]*    //p' | tr ';' '\n' |
    grep -v '^$' || true
}
# DisplayName, DisplayVersion and Publisher of each uninstall entry.
programs() {
  run wine reg query "$uninstall" /s | tr -d '\r' | awk '
    function show() { if (key) print shown["DisplayName"] "|" \
      shown["DisplayVersion"] "|" shown["Publisher"] }
    /^HKEY/ { show(); key = $0; split("", shown); next }
    { value = $0; sub(/^ *[^ ]+ +REG_[A-Z_]+ */, "", value); shown[$1] = value }
    END { show() }'
}
# All that an install may change: every file and folder of the prefix's
# C: drive but the installer's own cache folder, the bytes of the installed
# files, PATH's entries, the uninstall entries, and the name of every
# value in the registry's Software keys, where Windows Installer keeps its
# records (wine itself rewrites the device keys as it starts). The
# registry's files are current once wine's server has ended.
state() {
  (cd "$WINEPREFIX/drive_c" && find . ! -path ./windows/Installer |
    LC_ALL=C sort)
  if [ -d "$WINEPREFIX/drive_c/$installed" ]; then
    (cd "$WINEPREFIX/drive_c/$installed" && md5sum -- *)
  fi
  path_entries
  run wine reg query "$uninstall" /s | tr -d '\r'
  wineserver -k 2>/dev/null || true
  wineserver -w
  awk '/^\[/ { key = $0; sub(/\] [0-9]+$/, "]", key); next }
    key !~ /^\[Software\\\\/ { next }
    /^@=/ { print key " @"; next }
    /^"/ { match($0, /^"([^"\\]|\\.)*"/)
      print key " " substr($0, RSTART, RLENGTH) }' \
    "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" | LC_ALL=C sort
}
same_state() {  # WHAT BEFORE-FILE
  state >"$scratch/now"
  diff "$2" "$scratch/now" >"$scratch/diff" ||
    fail "$1 changed the prefix: $(head -40 "$scratch/diff")"
}
# `junkmill` started by name in a new console, in a folder of its own.
run_by_name() {
  rm -rf "$scratch/run"
  mkdir "$scratch/run"
  (cd "$scratch/run" && printf 'a.txt\n1000\n' |
    setarch -R wine cmd /c junkmill >"$scratch/out" 2>&1)
}
expect_installed() {  # VERSION UNZIPPED-FOLDER
  [ "$(programs)" = "Junkmill|$1|$vendor" ] ||
    fail "the uninstall entries are not one of Junkmill $1: $(programs)"
  [ "$(cd "$WINEPREFIX/drive_c/$installed" && LC_ALL=C ls)" = \
    "$(printf '%s\n' LICENSE.txt README.txt junkmill.exe junkmill.txt)" ] ||
    fail "the installed files are not the four:" \
      "$(ls "$WINEPREFIX/drive_c/$installed")"
  local file
  for file in "$2"/*; do
    cmp "$file" "$WINEPREFIX/drive_c/$installed/${file##*/}" ||
      fail "${file##*/} is not the zip's of version $1"
  done
  path_entries >"$scratch/path"
  [ "$(cat "$scratch/path")" = "$(cat "$scratch/path_before")
$folder" ] ||
    fail "PATH is not as before plus '$folder' once: $(cat "$scratch/path")"
}

# The first install, junkmill by name, the same version again, the uninstall.
echo "== install, run by name, install again, uninstall"
fresh_prefix install
run_by_name &&
  fail "junkmill was found before the install: $(cat "$scratch/out")"
[ ! -e "$scratch/run/a.txt" ] || fail "a.txt was made before the install"
path_entries >"$scratch/path_before"
state >"$scratch/before"
msiexec /i "$msi" ||
  fail "msiexec /i exited $?: $(tr -d '\r' <"$scratch/msiexec.log")"
expect_installed "$version" "$scratch/zip/junkmill-$version-win64"
run_by_name || fail "junkmill by name exited $?: $(cat "$scratch/out")"
[ "$(stat -c %s "$scratch/run/a.txt")" = 1000 ] ||
  fail "junkmill by name made no a.txt of 1000 bytes: $(cat "$scratch/out")"
msiexec /i "$msi" || fail "msiexec /i again exited $?"
expect_installed "$version" "$scratch/zip/junkmill-$version-win64"
msiexec /x "$msi" || fail "msiexec /x exited $?"
same_state "the install and the uninstall" "$scratch/before"

# An upgrade to the later version, then the earlier one refused.
echo "== install $version, upgrade to $later, refuse $version, uninstall"
fresh_prefix upgrade
path_entries >"$scratch/path_before"
state >"$scratch/before"
msiexec /i "$msi" || fail "msiexec /i $version exited $?"
msiexec /i "$later_msi" || fail "msiexec /i $later exited $?"
expect_installed "$later" "$scratch/later_zip/junkmill-$later-win64"
state >"$scratch/upgraded"
if msiexec /i "$msi"; then
  fail "$version was installed over $later"
fi
grep -q "WIX_DOWNGRADE_DETECTED = {" <(tr -d '\r' <"$scratch/msiexec.log") ||
  fail "$version was refused, but not as a downgrade"
same_state "the refused downgrade" "$scratch/upgraded"
msiexec /x "$later_msi" || fail "msiexec /x $later exited $?"
same_state "the install, the upgrade and the uninstall" "$scratch/before"
echo "the MSI installs, upgrades, refuses a downgrade and uninstalls"
