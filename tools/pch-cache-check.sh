#!/usr/bin/env bash
# A compiler cache shared between clones must never break a build. Two copies of the tree
# share one new, empty ccache directory with the test command's settings (tools/dev.sh): the
# first makes the game's test header (the precompiled header, which includes src/SceneScreen.h),
# the second changes only a comment in src/SceneScreen.h, then makes the same header and
# compiles the card tests with it. That second build must pass.
# Run by `tools/dev.sh test`; on its own: bash tools/pch-cache-check.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
command -v ccache >/dev/null || { echo "pch cache check: no ccache, nothing to check"; exit 0; }

work=$(mktemp -d "${TMPDIR:-/tmp}/cgv-pch.XXXXXX")
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache" CCACHE_NOHASHDIR=true
unset CCACHE_DISABLE CCACHE_RECACHE CCACHE_READONLY

# The tree as it is (also what is not committed yet), without the build directories.
copy_tree() {  # destination
  mkdir -p "$1"
  if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard | (
      cd "$root"
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done | tar --null -T - -cf -
    ) | tar -xf - -C "$1"
  else
    tar -C "$root" --exclude='./build*' -cf - . | tar -xf - -C "$1"
  fi
}

# The card tests include src/SceneScreen.h; their test header is the game's first test
# program's (the one whose rules make it).
cards=src/CMakeFiles/cgv_cards.dir
build() {  # tree, what to build: the test header alone or with the card tests' first unit
  export CCACHE_BASEDIR="$1"
  cmake -G "Unix Makefiles" -S "$1" -B "$1/build" -DCGV_COMPONENTS="Vorn;game" -DCGV_SANITIZE=ON -DCGV_WERROR=ON >/dev/null
  local pch
  pch=$(sed -n "s|^$cards/Unity/unity_0_cxx.cxx.o: \(src/CMakeFiles/[^/]*\.dir\)/cmake_pch.hxx.gch\$|\1|p" \
    "$1/build/$cards/build.make")
  [ -n "$pch" ] || { echo "pch cache check: the card tests use no precompiled header" >&2; return 1; }
  make -C "$1/build" -f "$pch/build.make" "$pch/cmake_pch.hxx.gch" >/dev/null
  [ "$2" = header ] || make -C "$1/build" -f "$cards/build.make" "$cards/Unity/unity_0_cxx.cxx.o" >/dev/null
}

copy_tree "$work/one"
copy_tree "$work/two"
build "$work/one" header
# A comment-only change: the preprocessed text stays the same, the header's bytes do not.
sed -i '1s|$| // (a comment of this clone)|' "$work/two/src/SceneScreen.h"
touch -d '-1 minute' "$work/two/src/SceneScreen.h"
if ! build "$work/two" tests; then
  echo "pch cache check: the second clone's build failed with the first clone's compiler cache" >&2
  exit 1
fi
echo "pch cache check: passed"
