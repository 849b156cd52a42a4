#!/usr/bin/env bash
# A compiler cache shared between clones must never break a build. A copy of the tree makes
# the game's test header (the precompiled header, which includes src/SceneScreen.h) into a
# new, empty ccache directory with the test command's settings (tools/dev.sh); then only a
# comment changes in src/SceneScreen.h, as another clone's or a later edit's header would
# differ, and the copy makes the header again over the same cache and compiles the ID map
# tests with it. That second build must pass.
# With the cache's settings (CCACHE_BASEDIR at the top of each tree, CCACHE_NOHASHDIR) a
# compile in another clone is looked up under the same key as in this one, so one copy
# shows what two clones would, for one configuration of the tree instead of two.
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

# The ID map tests (one small file) include src/SceneScreen.h; their test header is the
# game's first test program's (the one whose rules make it).
tests=src/CMakeFiles/cgv_idmap.dir
tree=$work/tree
copy_tree "$tree"
export CCACHE_BASEDIR="$tree"
cmake -G "Unix Makefiles" -S "$tree" -B "$tree/build" -DCGV_COMPONENTS="Vorn;game" -DCGV_SANITIZE=ON -DCGV_WERROR=ON \
  >/dev/null
pch=$(sed -n "s|^$tests/Unity/unity_0_cxx.cxx.o: \(src/CMakeFiles/[^/]*\.dir\)/cmake_pch.hxx.gch\$|\1|p" \
  "$tree/build/$tests/build.make")
[ -n "$pch" ] || { echo "pch cache check: the ID map tests use no precompiled header" >&2; exit 1; }
make -C "$tree/build" -f "$pch/build.make" "$pch/cmake_pch.hxx.gch" >/dev/null
# A comment-only change: the preprocessed text stays the same, the header's bytes do not.
# The header is made again as in a clone that has none yet.
sed -i '1s|$| // (a comment of another clone)|' "$tree/src/SceneScreen.h"
rm -f "$tree/build/$pch/cmake_pch.hxx.gch"
if ! make -C "$tree/build" -f "$pch/build.make" "$pch/cmake_pch.hxx.gch" >/dev/null ||
   ! make -C "$tree/build" -f "$tests/build.make" "$tests/Unity/unity_0_cxx.cxx.o" >/dev/null; then
  echo "pch cache check: the build with a changed comment failed over the compiler cache of the first" >&2
  exit 1
fi
echo "pch cache check: passed"
