#!/usr/bin/env bash
# Contact sheets of the window atlas: runs the atlas display test of a build (every window
# the game shows, at 1024 x 768, 1280 x 800 and 1920 x 1080), then lays its pictures out in
# one sheet per screen size. Starts a virtual display when none is set.
#   tools/sheets/atlas.sh [build dir]      (default: build-asan; sheets go to <build dir>/sheets)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$root/build-asan}" && pwd)
if [ -z "${DISPLAY:-}" ]; then
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -f "$number"' EXIT
  for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$number")"
fi
rm -rf "$build/src/atlas"
# The sheets show what the test saw, also when a check fails.
LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=detect_leaks=0 "$build/src/cgv_atlasgl_atlas_gl_test" || true
"$build/tools/cgvatlassheet" "$build/app" "$build/src/atlas" "$build/sheets"
