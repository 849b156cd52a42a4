#!/usr/bin/env bash
# Contact sheets of the window atlas: runs the atlas display test of a build (every window
# the game shows, at 1024 x 680, 1024 x 768, 1280 x 800 and 1920 x 1080), then lays its
# pictures out in one sheet per screen size. Starts a virtual display when none is set.
#   tools/sheets/atlas.sh [build dir]      (default: build-asan; sheets go to <build dir>/sheets)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build-asan}" && pwd)
. "$root/tools/sheets/display.sh"
virtual_display 1920x1080
# The sheet tool is built only on request in a sanitized build.
cmake --build "$build" --target cgv_atlasgl cgvatlassheet >/dev/null
rm -rf "$build/src/atlas"
# The sheets show what the test saw, also when a check fails. Each test runs in a process of
# its own, as ctest runs them: a test that plays the program through the screen input kit
# starts the program, which runs once in a process.
program="$build/src/cgv_atlasgl"
suite=""
while IFS= read -r line; do
  case "$line" in
    "  "*) name=${line#  }
           LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0 "$program" --gtest_filter="$suite${name%% *}" || true ;;
    *.) suite=$line ;;
  esac
done < <(ASAN_OPTIONS=detect_leaks=0 "$program" --gtest_list_tests)
"$build/tools/cgvatlassheet" "$build/app" "$build/src/atlas" "$build/sheets"
