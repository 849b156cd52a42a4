#!/usr/bin/env bash
# The fuzz targets (fuzz/targets/*.cpp), built by clang in their own configuration.
#   fuzz/run.sh replay                  builds, then runs every target once over each of its
#                                       seeds (the test command runs this; seconds)
#   fuzz/run.sh fuzz SECONDS [TARGET...] builds, then fuzzes the targets for SECONDS each,
#                                       CGV_FUZZ_JOBS (4) processes side by side; new inputs go
#                                       to <build>/corpus/<target>, findings to <build>/findings
# Seeds of a target: fuzz/seeds/<target>/ (regression inputs and hand-made ones), what the
# project's writers make (<build>/seeds/<target>/, by fuzz_seeds) and files of the generated
# data tree (<build>/data-seeds/<target>/, from CGV_APP_DIR, default build/app, when it is
# there). Build directory: CGV_FUZZ_BUILD (build-fuzz); build jobs: CGV_FUZZ_BUILD_JOBS (2).
# CGV_FUZZ_PROGRAMS=<dir>: replay with the programs a sanitized build of the main tree made
# there (<build-asan>/fuzz: fuzz_<target> and fuzz_seeds, built by the project's compiler with
# the tests' sanitizers) instead of building clang's; the test command replays so.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CGV_FUZZ_BUILD:-$root/build-fuzz}
app=${CGV_APP_DIR:-$root/build/app}
mode=${1:-}

# Only bad answers count: an allocation far beyond what a small input justifies, a hang.
limits=(-malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=20 -close_fd_mask=3)

configure() {
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  fi
  mkdir -p "$build"
  if ! { CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" "${launcher[@]}" &&
         cmake --build "$build" -j "${CGV_FUZZ_BUILD_JOBS:-2}"; } > "$build/build.log" 2>&1; then
    tail -40 "$build/build.log" >&2
    echo "fuzz: the build failed (all of it in $build/build.log)" >&2
    exit 1
  fi
}

targets() {
  for f in "$root"/fuzz/targets/*.cpp; do basename "$f" .cpp; done
}

# Copies up to 40 data files matching a pattern, each at most max bytes, with a prefix
# (printf format of the bytes the target reads first) into the target's data seeds.
data_seeds() {  # target, prefix, max bytes, find arguments...
  local target=$1 prefix=$2 max=$3; shift 3
  local dir="$build/data-seeds/$target"
  mkdir -p "$dir"
  [ -d "$app" ] || return 0
  # awk reads to the end, so nothing upstream dies of a closed pipe.
  find "$app" -type f -size -"$max"c "$@" | sort | awk 'NR <= 40' | while read -r f; do
    local name=${f#"$app"/}
    { printf "$prefix"; cat "$f"; } > "$dir/${name//\//_}"
  done
}

seeds() {
  rm -rf "$build/seeds" "$build/data-seeds"
  "$build/fuzz_seeds" "$build/seeds" >/dev/null
  data_seeds wav '' 65537 -name '*.wav'
  data_seeds ogg '' 65537 -name '*.ogg'
  data_seeds midi '\6\0' 65537 -name '*.mid'
  data_seeds png '\0' 32769 -name '*.png'
  data_seeds bmf '' 65537 -name '*.fnt'
  data_seeds ovo '' 16385 -name '*.ovo'
  data_seeds mtl '' 16385 -name '*.mtl'
  data_seeds bvh '' 65537 -name '*.bvh'
  data_seeds names '' 65537 -path '*/nameGen/*'
  data_seeds options '' 4097 -name 'options.txt'
}

seed_dirs() {  # target: every seed directory of it that exists
  for d in "$root/fuzz/seeds/$1" "$build/seeds/$1" "$build/data-seeds/$1"; do
    [ -d "$d" ] && echo "$d"
  done
  return 0
}

replay_one() {  # target
  local t=$1 files=()
  while read -r d; do
    while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$d" -type f -print0)
  done < <(seed_dirs "$t")
  if [ ${#files[@]} -eq 0 ]; then
    echo "replay $t: no seeds" >&2
    return 1
  fi
  if "$build/fuzz_$t" "${limits[@]}" "${files[@]}" > "$build/logs/replay-$t.log" 2>&1; then
    echo "replay $t: ${#files[@]} inputs"
  else
    echo "replay $t: FAILED (${#files[@]} inputs)"
    tail -40 "$build/logs/replay-$t.log"
    return 1
  fi
}

fuzz_one() {  # target, seconds
  local t=$1 seconds=$2 dirs=()
  mkdir -p "$build/corpus/$t" "$build/findings"
  while read -r d; do dirs+=("$d"); done < <(seed_dirs "$t")
  local rc=0
  "$build/fuzz_$t" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t-" "$build/corpus/$t" "${dirs[@]}" > "$build/logs/fuzz-$t.log" 2>&1 || rc=$?
  local runs cov
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/fuzz-$t.log" | grep -o '[0-9]*$' || true)
  cov=$(grep -E '^#[0-9]+.*(cov|ft):' "$build/logs/fuzz-$t.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  printf 'fuzz %-12s %ss  runs %s  %s  exit %s\n' "$t" "$seconds" "${runs:-?}" "${cov:-?}" "$rc"
  return $rc
}

case "$mode" in
  replay)
    if [ -n "${CGV_FUZZ_PROGRAMS:-}" ]; then
      build=$(cd "$CGV_FUZZ_PROGRAMS" && pwd)
      for t in $(targets) seeds; do
        [ -x "$build/fuzz_$t" ] || { echo "fuzz: no $build/fuzz_$t (build the sanitized tree first)" >&2; exit 1; }
      done
      # libFuzzer's allocation limit, as the sanitizer has it.
      export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_allocation_size_mb=512:allocator_may_return_null=0"
    else
      configure
    fi
    mkdir -p "$build/logs"
    seeds
    status=0
    jobs=${CGV_FUZZ_JOBS:-2}
    pids=()
    for t in $(targets); do
      replay_one "$t" &
      pids+=($!)
      if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
    done
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    exit $status
    ;;
  fuzz)
    seconds=${2:?seconds}
    shift 2
    configure
    mkdir -p "$build/logs"
    seeds
    list=("$@")
    [ ${#list[@]} -gt 0 ] || list=($(targets))
    status=0
    jobs=${CGV_FUZZ_JOBS:-4}
    pids=()
    for t in "${list[@]}"; do
      fuzz_one "$t" "$seconds" &
      pids+=($!)
      if [ ${#pids[@]} -ge "$jobs" ]; then wait "${pids[0]}" || status=1; pids=("${pids[@]:1}"); fi
    done
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    exit $status
    ;;
  *)
    echo "usage: fuzz/run.sh replay | fuzz SECONDS [TARGET...]" >&2
    exit 2
    ;;
esac
