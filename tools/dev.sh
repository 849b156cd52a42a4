#!/usr/bin/env bash
# The developer's two entry points.
#   tools/dev.sh play   installs what is missing, builds, makes the data and starts the game
#   tools/dev.sh test   installs what is missing, builds and runs every test
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

bash tools/setup.sh

configure_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# What playing needs: the game (with its libraries and the checks of its generated tables)
# and its data tree; no test program, benchmark or sheet tool.
PLAY_TARGETS=(cargovane cgv-data ressets-check)

start_display() {
  # GL tests draw into a virtual screen; Mesa renders in software.
  if [ -z "${DISPLAY:-}" ]; then
    local n=97
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    sleep 1
  fi
  export LIBGL_ALWAYS_SOFTWARE=1
}

case "${1:-}" in
  play)
    # The build writes the data tree into build/app; the game runs there. Its "user"
    # directory (options and saves of each player) is a link to a directory outside the
    # tree, so that removing the build or `git clean -fdX` leaves them alone.
    cmake -S . -B build >/dev/null
    cmake --build build -j "$jobs" --target "${PLAY_TARGETS[@]}"
    keep="${XDG_DATA_HOME:-$HOME/.local/share}/cargovane/user"
    mkdir -p "$keep"
    # Options and saves of earlier runs in ./app are copied over once, never overwriting.
    if [ -d app/user ] && [ ! -L app/user ]; then cp -an app/user/. "$keep/"; fi
    if [ -d build/app/user ] && [ ! -L build/app/user ]; then
      echo "note: build/app/user is a directory of its own; its options and saves go with the build" >&2
    else
      ln -sfn "$keep" build/app/user
    fi
    cd build/app
    exec ../src/cargovane "${@:2}"
    ;;
  test)
    # Compiled objects are reused between runs and clones (ccache, when installed; the
    # build picks it up): paths below the top of the tree hash the same from any clone.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
    start_display
    status=0
    # One build runs every test under AddressSanitizer and UndefinedBehaviorSanitizer: the
    # display tests without the leak checker (the GL driver's own allocations upset it).
    configure_build build-asan -DCGV_SANITIZE=ON
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE 'gl$') || status=1
    (cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j "$jobs" -L 'gl$') || status=1
    # Every fuzz target once over its seeds and regression inputs (clang, its own build),
    # the data seeds taken from the data tree of the sanitized build.
    CGV_APP_DIR="$root/build-asan/app" bash fuzz/run.sh replay || status=1
    # The audio engine's threads under ThreadSanitizer: the engine and its tests only.
    if [ -d tarnwell_audio/tests ] && [ -n "$(ls tarnwell_audio/tests 2>/dev/null)" ]; then
      configure_build build-tsan -DCGV_TSAN=ON -DCGV_COMPONENTS="tarnwell_audio"
      (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
         ctest --output-on-failure -j "$jobs" -L '^ta-') || status=1
    fi
    exit $status
    ;;
  *)
    echo "usage: tools/dev.sh play|test" >&2
    exit 2
    ;;
esac
