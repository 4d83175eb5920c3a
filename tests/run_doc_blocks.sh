#!/usr/bin/env bash
# Runs every sh block of README.md, then of HACKING.md, in order. Each block
# runs as a script of its own (bash -e), with no locale, from the top of a
# fresh clone of HEAD. The first block that fails stops the run.
# Given a Debian root, as `debootstrap --variant=minbase bookworm ROOT` makes
# one, the blocks run as root in a copy of that root, as in a fresh
# container. Without one, they run in a scratch clone on this machine and
# install their packages here.
# A block that starts the program at the console gets `a.txt` and `10` as
# its answers.
# The script builds every preset, so it is too slow for CI.
# Usage: tests/run_doc_blocks.sh [DEBIAN_ROOT]
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
# The README begins with its two commands: build and run, then build and
# test. A mark on the line before each names it, and .ci/run finds the test
# command by its mark.
marks=$(awk '/^```sh$/ { print before; if (++n == 2) exit } { before = $0 }' \
  "$source/README.md")
if [ "$marks" != $'<!-- build command -->\n<!-- test command -->' ]; then
  echo 'README.md must begin with two sh blocks, the first just after' \
    '"<!-- build command -->", the second just after "<!-- test command -->"' >&2
  exit 1
fi
scratch=$(mktemp -d)
blocks=$scratch/blocks
mkdir "$blocks"
for document in README.md HACKING.md; do
  awk -v dir="$blocks" -v doc="${document%.md}" '
    /^```sh$/ { n++; file = sprintf("%s/%s-%02d.sh", dir, doc, n); inside = 1; next }
    /^```/ { inside = 0; next }
    inside { print > file }' "$source/$document"
done
printf 'a.txt\n10\n' >"$scratch/answers"

if [ $# -gt 0 ]; then
  root=$scratch/root
  cp -a "$1" "$root"
  git clone -q "$source" "$root/root/junkmill"
  cp -r "$blocks" "$scratch/answers" "$root/root/"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  mount -t sysfs sysfs "$root/sys"
  # The trap unmounts everything in the copy before it removes the copy.
  trap 'umount -R "$root/dev" "$root/proc" "$root/sys" && rm -rf "$scratch"' EXIT
  run() {
    chroot "$root" /usr/bin/env -i HOME=/root \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      sh -c 'cd /root/junkmill && exec bash -e "$1" </root/answers' - \
      "/root/blocks/$1"
  }
else
  trap 'rm -rf "$scratch"' EXIT
  git clone -q "$source" "$scratch/junkmill"
  run() {
    (cd "$scratch/junkmill" &&
      env -i HOME="$HOME" PATH="$PATH" bash -e "$blocks/$1" <"$scratch/answers")
  }
fi

for path in "$blocks"/README-*.sh "$blocks"/HACKING-*.sh; do
  block=${path##*/}
  echo "== $block"
  sed 's/^/   /' "$blocks/$block"
  start=$SECONDS
  if ! run "$block"; then
    echo "== $block FAILED after $((SECONDS - start)) s" >&2
    exit 1
  fi
  echo  # the program's last line has no line feed
  echo "== $block took $((SECONDS - start)) s"
done
echo "== every block succeeded"
