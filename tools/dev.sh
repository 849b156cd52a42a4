#!/usr/bin/env bash
# The developer's entry points.
#   tools/dev.sh play   installs what is missing, builds, makes the data and starts the game
#   tools/dev.sh test   installs what is missing, checks the layers' includes, builds and runs every test
#   tools/dev.sh win64  cross-builds the Windows program into build-win64/dist
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)

# The time each phase of a command takes, printed as a table at the end of the test command
# (also when it fails), so that every change shows what it costs: its wall time, and the
# processor time of the programs it ran (from /proc), so that "cores busy" shows whether the
# phase kept the machine's cores at work or waited.
PHASES=()
child_ticks() {  # pid of a shell: user + system clock ticks of its children that have ended
  local st
  read -r -a st < "/proc/$1/stat" 2>/dev/null || { echo 0; return; }
  # Fields after the command name (which has no spaces here): cutime is the 16th, cstime the 17th.
  echo $(( ${st[15]:-0} + ${st[16]:-0} ))
}
phase() {  # name, command...: runs the command, notes its wall and processor time and whether it passed
  local name=$1; shift
  local start=${EPOCHREALTIME/[.,]/} rc=0 ticks ticks_file
  # The command runs in a subshell of its own, which notes what its children took before it
  # ends: the shell running the phase also reaps the builds beside the tests when they end,
  # whose time would count for the phase it ran then.
  ticks_file=$(mktemp "${TMPDIR:-/tmp}/cgv-phase.XXXXXX")
  ( set +e; "$@"; r=$?; child_ticks "$BASHPID" > "$ticks_file"; exit $r ) || rc=$?
  ticks=$(cat "$ticks_file" 2>/dev/null || true)
  rm -f "$ticks_file"
  local tenths=$(( (${EPOCHREALTIME/[.,]/} - start) / 100000 ))
  local cpu=$(( ${ticks:-0} * 10 / ${CLK_TCK:-100} ))  # tenths of a second
  local busy=$(( tenths > 0 ? cpu * 100 / tenths : 0 ))
  PHASES+=("$(printf '%-32s %6d.%d s %7d.%d s %3d.%02d  %s' "$name" $((tenths / 10)) $((tenths % 10)) \
    $((cpu / 10)) $((cpu % 10)) $((busy / 100)) $((busy % 100)) \
    "$([ $rc -eq 0 ] && echo passed || echo "failed ($rc)")")")
  return $rc
}
CLK_TCK=$(getconf CLK_TCK 2>/dev/null || echo 100)
# Each ctest run of the test command writes its results (JUnit XML, one file a run) here; the
# table names the longest entries of all runs.
TEST_RESULTS=
longest_tests() {  # the five longest ctest entries of the runs, longest first
  [ -n "$TEST_RESULTS" ] && [ -d "$TEST_RESULTS" ] || return 0
  local f
  for f in "$TEST_RESULTS"/*.xml; do
    [ -f "$f" ] || continue
    # <testcase name="..." classname="..." time="12.3" status="run">; a parameterised test's
    # name ends in a comment on its value ("  # GetParam() = ..."), left out here.
    sed -n 's/.*<testcase name="\([^"]*\)".* time="\([0-9.]*\)" status="\([a-z]*\)".*/\2\t\1\t\3/p' "$f" |
      sed 's/  #[^\t]*\t/\t/' | awk -F'\t' -v OFS='\t' -v run="$(basename "$f" .xml)" \
        '{print $1, $2, ($3 == "run" ? "" : $3 ", ") run}'
  done | sort -t"$(printf '\t')" -k1,1 -g -r |
    awk -F'\t' 'NR <= 5 {printf "  %8.1f s  %s  (%s)\n", $1, $2, $3}'
}
print_phases() {
  [ ${#PHASES[@]} -gt 0 ] || return 0
  echo
  echo "Phase times ($(nproc 2>/dev/null || echo ?) cores, $jobs jobs):"
  printf '  %-32s %10s %11s %6s\n' "" "wall" "processor" "busy"
  printf '  %s\n' "${PHASES[@]}"
  printf '  %-32s %8d s\n' "total" "$SECONDS"
  local longest
  longest=$(longest_tests || true)
  if [ -n "$longest" ]; then
    echo "The longest tests (wall time, name, run):"
    echo "$longest"
  fi
}
# ctest in a build directory, its results kept for the table: name of the run, directory, the
# command (env ... ctest ...).
run_ctest() {
  local name=$1 dir=$2
  shift 2
  (cd "$dir" && "$@" --output-on-failure --output-junit "$TEST_RESULTS/$name.xml")
}

if [ "${1:-}" = test ] && [ "${CGV_WIN64:-auto}" != 0 ] || [ "${1:-}" = win64 ]; then
  phase "setup" bash tools/setup.sh win64
else
  phase "setup" bash tools/setup.sh
fi

configure_build() {  # dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# What playing needs: the game (with its libraries and the checks of its generated tables)
# and its data tree; no test program, benchmark or sheet tool.
PLAY_TARGETS=(cargovane cgv-data ressets-check)

start_display() {
  # GL tests draw into a virtual screen, as large as the largest screen a test plays on
  # (1920 x 1080); Mesa renders in software, each test in its own thread: the tests already
  # keep every core busy side by side, and the renderer's own threads (one a core) only
  # added their hand-offs, a quarter to two fifths of a display test's time.
  if [ -z "${DISPLAY:-}" ]; then
    local n=97 ready shown=
    # The server writes its display's number into a pipe once it takes connections (or ends,
    # closing the pipe, when it cannot start): the tests wait for that, not for a time.
    ready=$(mktemp -u "${TMPDIR:-/tmp}/cgv-xvfb.XXXXXX")
    mkfifo "$ready"
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd 3 3>"$ready" >/dev/null 2>&1 &
    XVFB_PID=$!
    read -r -t 240 shown < "$ready" || true
    rm -f "$ready"
    [ "$shown" = "$n" ] || echo "note: the virtual screen :$n did not start (its number in use?)" >&2
    export DISPLAY=":$n"
  fi
  export LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=${LP_NUM_THREADS:-0}
}

# ---------------------------------------------------------------- the Windows build
win64_cache=${CGV_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cargovane-win64}

# Cross-builds build-win64 (the libraries first: tools/win64/deps.sh, cached outside the
# tree) with the given test directories (labels) and targets.
build_win64() {  # labels, targets...
  local labels=$1; shift
  bash tools/win64/deps.sh
  cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Win64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCGV_WIN64_PREFIXES="$(paste -sd';' "$win64_cache/prefixes")" -DCGV_WIN64_TEST_LABELS="$labels" \
    "${WIN64_CMAKE_ARGS[@]}" >/dev/null
  cmake --build build-win64 -j "$jobs" --target "$@"
}

# build-win64/dist: the program, the audio engine, every DLL they import that is not the
# system's (followed through the DLLs' own imports), all stripped of their symbols and debug
# sections, and the data tree of a native build whose music the native generator renders into
# Ogg Vorbis. A program built without FluidSynth has no SoundFont synthesizer: it can play
# neither the SoundFont nor the MIDI tracks, which the package then leaves out.
package_win64() {  # native build directory
  local dist=build-win64/dist
  rm -rf "$dist"
  mkdir -p "$dist"
  cp build-win64/bin/cargovane-win64.exe build-win64/bin/tarnwell_audio64.dll "$dist/"
  local dirs=() runtime
  runtime=$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)
  while read -r prefix; do if [ -d "$prefix/bin" ]; then dirs+=("$prefix/bin"); fi; done < "$win64_cache/prefixes"
  dirs+=("$(dirname "$runtime")" /usr/x86_64-w64-mingw32/lib)
  local queue=("$dist/cargovane-win64.exe" "$dist/tarnwell_audio64.dll") file name dir found
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}; queue=("${queue[@]:1}")
    for name in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
      [ -e "$dist/$name" ] && continue
      for dir in "${dirs[@]}"; do
        found=$(find "$dir" -maxdepth 1 -iname "$name" | head -1)
        if [ -n "$found" ]; then cp "$found" "$dist/$name"; queue+=("$dist/$name"); break; fi
      done
    done
  done
  x86_64-w64-mingw32-strip --strip-unneeded "$dist"/*.dll "$dist/cargovane-win64.exe"
  cp -r "$1/app/." "$dist/"
  "$1/tools/cgvdata" --ogg-music "$dist"
  if ! grep -q '^FLUIDSYNTH_FOUND:INTERNAL=1$' build-win64/CMakeCache.txt; then
    rm -f "$dist"/music/*.mid "$dist/music/soundfont.sf2"
  fi
}

# The Windows programs run under wine: one prefix in the cache, its server kept up while the
# tests run (a program then starts in under a second), stopped at the end. Every wine program
# here, the prefix's own start included, goes through tools/win64/wine-run.sh, which leaves
# out what it leaves out of the prefix (WINEDLLOVERRIDES): without wine's HID and USB bus
# drivers, which look for devices over and over while the prefix is up, a sixth of a core
# for the whole run is saved, and the framework's platform tests no longer wait a minute for
# them in a new prefix.
wine_env() {
  export WINEPREFIX="$win64_cache/wine" WINEDEBUG=-all
  unset WINEDLLOVERRIDES
}
start_wine() {
  wine_env
  # (The prefix's directory first: on a cold cache the server would not start without it.)
  mkdir -p "$WINEPREFIX"
  # The server first, then the prefix's services, started here with no terminal: started by
  # a test they would keep its output open and ctest waiting for it.
  /usr/lib/wine/wineserver -p || true
  bash "$root/tools/win64/wine-run.sh" wineboot -i >/dev/null 2>&1 || true
  # No debugger for an exception that nothing in a program handles: the program ends at once
  # with the exception's code, where wine would start its own debugger, whose dialog waits.
  # (The entries' runner sees to it too; this is for the programs that native tests start.)
  bash "$root/tools/win64/wine-run.sh" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1 || true
}
stop_wine() {
  (wine_env; /usr/lib/wine/wineserver -k 2>/dev/null) || true
}

# What the test command builds and runs of the Windows build: the framework's runtime tests
# and its exported interface, the game's headless simulation and network tests and the platform
# layer's own tests.
WIN64_TEST_LABELS="vorn-ds;vorn-math;vorn-runtime;vorn-config;vorn-interface;vorn-win32;cgv-sim;cgv-paths;cgv-net;cgv-win32"
WIN64_CMAKE_ARGS=()

# ------------------------------------------------------- the test command's background builds
# Lanes of work beside the native build and tests, each a subshell of its own whose output is
# kept in a file and printed once it is done (not mixed into the tests' output), its phase
# lines and results handed back through files:
# - the Windows lane: the cross-built libraries and the wine prefix at the tests' priority
#   (mostly one process at a time: fetching, unpacking, configure checks, wine's start; the
#   Windows build waits for them), then the Windows build at a low priority, then, once the
#   sanitized build is there too, the Windows tests at the tests' priority;
# - the checks lane, at the lowest priority: the ThreadSanitizer build of the audio engine and
#   the compiler cache check;
# - once the sanitized build is configured and built, the headers' lane at the lowest
#   priority: every header and library file compiled on its own (cmake/Alone.cmake).
# A build at a low priority takes only the cores the native build and tests leave idle (a
# make's links and serial steps, a test waiting for a frame, a timer or a peer) and the whole
# machine once they are done, without slowing them: with more compilers than cores at one
# priority each runs slower than alone (they push each other out of the caches), and all of
# them finish later. Of the builds beside the tests the Windows build comes first (its tests
# wait for it), the checks that nothing waits for last. (Priorities count within the session:
# against other users' work the session keeps its share.)
bg_dir=
declare -A lane_pids=()
windows_lane() {
  local status=0 built=0 deps_status=0
  # A cold cache builds the cross-built libraries first (tools/dev.sh win64 or an earlier run
  # keeps them). Only when the package archive cannot give their source packages (offline, a
  # mirror without them) is the Windows part skipped, with a note; CGV_WIN64=1 makes that a
  # failure too, and CGV_WIN64=0 leaves the Windows part out.
  phase "Windows libraries" bash tools/win64/deps.sh || deps_status=$?
  if [ $deps_status -eq 3 ] && [ "${CGV_WIN64:-auto}" = auto ]; then
    echo "note: the Windows part is skipped: the package archive did not give the" \
         "source packages of its libraries (see above)" >&2
  elif [ $deps_status -ne 0 ]; then
    status=1
  else
    touch "$bg_dir/wine_started"
    phase "wine prefix" start_wine
    WIN64_CMAKE_ARGS=(-DCGV_NATIVE_BIN="$root/build-asan/src" -DCGV_WERROR=ON)
    if phase "Windows build" build_win64_low "$WIN64_TEST_LABELS" all; then built=1; else status=1; fi
  fi
  # The Windows tests run here as soon as both builds are there (they run the native
  # build's programs too), at the tests' priority beside the native tests: they wait for
  # wine and for their peers as much as for a core, and after the native tests they would
  # run on a machine that has nothing else left to do.
  if [ $built = 1 ]; then
    wait_native_build
    wine_env
    phase "Windows tests" run_ctest windows build-win64 ctest -j "$jobs" -L '^win64$' || status=1
  fi
  return $status
}
build_win64_low() {  # the Windows build at a low priority (its phase's shell and what it starts)
  renice -n 10 -p "$BASHPID" >/dev/null 2>&1 || true
  build_win64 "$@"
}
wait_native_build() {  # until the test command has made the sanitized build (when it fails, it ends)
  while [ ! -f "$bg_dir/native_built" ]; do sleep 1; done
}
checks_lane() {
  local status=0 built=0
  renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
  # The audio engine's threads under ThreadSanitizer: the engine and its tests only.
  if [ -d tarnwell_audio/tests ] && [ -n "$(ls tarnwell_audio/tests 2>/dev/null)" ]; then
    if phase "audio engine build (TSan)" configure_build build-tsan -DCGV_TSAN=ON -DCGV_COMPONENTS="tarnwell_audio" \
        -DCGV_WERROR=ON; then
      built=1
    else
      status=1
    fi
  fi
  # A compiler cache that a clone with a comment changed in a header of the game's test header
  # shares must not break its build (tools/pch-cache-check.sh).
  phase "compiler cache check" bash tools/pch-cache-check.sh || status=1
  echo "tsan_built=$built" > "$bg_dir/checks.values"
  return $status
}
headers_lane() {
  renice -n 19 -p "$BASHPID" >/dev/null 2>&1 || true
  phase "headers on their own" cmake --build build-asan -j "$jobs" --target cgv-alone
}
start_lane() {  # name, function: runs the function beside the tests as the lane of that name
  local name=$1 fn=$2
  [ -n "$bg_dir" ] || bg_dir=$(mktemp -d "${TMPDIR:-/tmp}/cgv-test.XXXXXX")
  # (A process group of its own, so that an interrupted run stops its compilers too.)
  set -m
  (
    PHASES=()
    rc=0
    "$fn" || rc=$?
    printf '%s\n' "${PHASES[@]}" > "$bg_dir/$name.phases"
    echo "$rc" > "$bg_dir/$name.status"
  ) < /dev/null > "$bg_dir/$name.log" 2>&1 &
  lane_pids[$name]=$!
  set +m
}
wait_lane() {  # name: waits for the lane, prints its output, takes its phases; false when it failed
  local name=$1 line lane_status=1
  [ -n "${lane_pids[$name]:-}" ] || return 0
  wait "${lane_pids[$name]}" || true
  unset "lane_pids[$name]"
  echo
  echo "---- beside the tests: $name"
  cat "$bg_dir/$name.log"
  echo "----"
  if [ -f "$bg_dir/$name.status" ]; then
    lane_status=$(cat "$bg_dir/$name.status")
    while IFS= read -r line; do
      [ -n "$line" ] && PHASES+=("$line  (beside the tests)")
    done < "$bg_dir/$name.phases"
  fi
  if [ -f "$bg_dir/$name.values" ]; then
    # shellcheck disable=SC1090
    . "$bg_dir/$name.values"
  fi
  [ "$lane_status" = 0 ]
}
finish_test() {  # on every exit of the test command
  local pid
  for pid in "${lane_pids[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
  if [ -n "$bg_dir" ]; then
    if [ -f "$bg_dir/wine_started" ]; then stop_wine; fi
    rm -rf "$bg_dir"
  fi
  kill "${XVFB_PID:-}" 2>/dev/null || true
  print_phases
  if [ -n "$TEST_RESULTS" ]; then rm -rf "$TEST_RESULTS"; fi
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
    TEST_RESULTS=$(mktemp -d "${TMPDIR:-/tmp}/cgv-results.XXXXXX")
    trap finish_test EXIT
    start_display
    status=0
    # The include check: no include runs back up across the layers of src/ (HACKING.md,
    # "Layout and conventions"); it reads the sources only, so it runs before the builds.
    phase "include check" python3 tools/layers.py "$root" || status=1
    # The builds that only compile and the wine prefix run from here on beside the native
    # build and tests (see start_lane).
    tsan_built=0
    if [ "${CGV_WIN64:-auto}" != 0 ]; then start_lane windows windows_lane; fi
    start_lane checks checks_lane
    # One build runs every test under AddressSanitizer and UndefinedBehaviorSanitizer: the
    # display tests without the leak checker (the GL driver's own allocations upset it). The
    # test command's builds take a compiler warning as an error. Its check that every header
    # and library file compiles on its own runs beside the tests (the headers' lane).
    phase "sanitized build" configure_build build-asan -DCGV_SANITIZE=ON -DCGV_WERROR=ON -DCGV_ALONE_CHECK=OFF
    touch "$bg_dir/native_built"
    start_lane headers headers_lane
    # The sanitizer's allocator keeps the pages of freed blocks instead of handing them back
    # to the system every few seconds: each hand-back flushed the address translations of
    # every core the process ran on, and the next use of those pages faulted them in again (a
    # fifth to a quarter of a display test's processor time). What it checks is the same.
    asan_keep=allocator_release_to_os_interval_ms=-1
    phase "sanitized tests" run_ctest sanitized build-asan env ASAN_OPTIONS=detect_leaks=1:$asan_keep \
      ctest -j "$jobs" -LE 'gl$' || status=1
    phase "display tests" run_ctest display build-asan env ASAN_OPTIONS=detect_leaks=0:$asan_keep \
      ctest -j "$jobs" -L 'gl$' ||
      status=1
    # Every fuzz target once over its seeds and regression inputs, with the replay programs
    # of the sanitized build, the data seeds taken from its data tree.
    phase "fuzz replay" env CGV_APP_DIR="$root/build-asan/app" CGV_FUZZ_PROGRAMS="$root/build-asan/fuzz" \
      bash fuzz/run.sh replay || status=1
    # The Windows build's tests under wine (its lane runs them, and cgvbench's state hash
    # against the native one for the same options); the checks beside them go on.
    wait_lane windows || status=1
    if [ -f "$bg_dir/wine_started" ]; then stop_wine; rm -f "$bg_dir/wine_started"; fi
    # The audio engine's tests under ThreadSanitizer as soon as their build is there, while the
    # headers' lane may still be at work.
    wait_lane checks || status=1
    if [ "$tsan_built" = 1 ]; then
      phase "audio engine tests (TSan)" run_ctest tsan build-tsan \
        env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest -j "$jobs" -L '^ta-' || status=1
    fi
    wait_lane headers || status=1
    exit $status
    ;;
  win64)
    # The native build makes the data tree (its generator runs here); the Windows build
    # takes it as it is.
    cmake -S . -B build >/dev/null
    cmake --build build -j "$jobs" --target cgv-data
    build_win64 "" cargovane tarnwell_audio
    package_win64 build
    echo "The Windows build: build-win64/dist/cargovane-win64.exe (run it there, beside its data)"
    ;;
  *)
    echo "usage: tools/dev.sh play|test|win64" >&2
    exit 2
    ;;
esac
