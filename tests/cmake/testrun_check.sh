#!/usr/bin/env bash
# The Windows build's test entries and their runner (cgvtestrun, tools/win64/testrun.cpp):
# - every entry that runs a program of the build runs it as "wine-run.sh cgvtestrun.exe
#   --gtest PROGRAM ...", as ctest lists it;
# - through that command a program's faults fail it: a test program killed by a signal before
#   its tests ended, a stack overflow and an access violation on another thread (these at
#   once); when ctest ends an entry that has outlasted its time limit (it kills the runner),
#   the program ends too;
# - a program whose tests passed passes, also when the teardown of its libraries outlasts the
#   second that wine's server gives a process once its last thread has ended (a library
#   preloaded here makes it take two seconds in the program it names, and only there). Run by
#   wine directly such a program ends killed (noted, since that is wine's doing);
# - a program's own status goes through as it is, and a program that cannot start is named.
#   tests/cmake/testrun_check.sh CTEST BUILD_DIR WINE_RUN CGVTESTRUN CASES_PROGRAM
set -u
ctest=$1 build=$2 wine_run=$3 testrun=$4 cases=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/cgv-testrun.XXXXXX")
# What the check started and left running (a process of its own: one whose environment holds
# its mark) ends with it.
export CGV_TESTRUN_CHECK=$work
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do
    grep -qzxF "CGV_TESTRUN_CHECK=$work" "/proc/$p/environ" 2>/dev/null && kill -9 "$p"
  done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# ---------------------------------------------------------------- the entries' commands
# ctest's own list of the entries (as JSON), read by CMake, which prints each entry that
# starts a program under wine, or a Windows program itself, other than through the runner.
cat > entries.cmake <<'SCRIPT'
file(READ "${JSON}" doc)
get_filename_component(wine_run "${WINE_RUN}" REALPATH)
get_filename_component(runner "${RUNNER}" REALPATH)
string(JSON count LENGTH "${doc}" tests)
set(programs 0)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${doc}" tests ${i} name)
  string(JSON words ERROR_VARIABLE error LENGTH "${doc}" tests ${i} command)
  if(error OR words LESS 1)
    continue()
  endif()
  set(command "")
  math(EXPR last_word "${words} - 1")
  foreach(j RANGE ${last_word})
    string(JSON word GET "${doc}" tests ${i} command ${j})
    list(APPEND command "${word}")
  endforeach()
  list(GET command 0 first)
  get_filename_component(first_path "${first}" REALPATH)
  if(NOT first_path STREQUAL wine_run AND NOT first MATCHES "\\.exe$")
    continue()
  endif()
  math(EXPR programs "${programs} + 1")
  set(through FALSE)
  if(words GREATER 3)
    list(GET command 1 second)
    list(GET command 2 third)
    get_filename_component(second_path "${second}" REALPATH)
    if(first_path STREQUAL wine_run AND second_path STREQUAL runner AND third STREQUAL "--gtest")
      set(through TRUE)
    endif()
  endif()
  if(NOT through)
    list(JOIN command " " shown)
    message("${name} runs ${shown}")
  endif()
endforeach()
message("${programs} entries start a Windows program")
SCRIPT
"$ctest" --test-dir "$build" --show-only=json-v1 > entries.json 2> entries.err || fail "ctest cannot list the entries: $(cat entries.err)"
cmake -DJSON=entries.json -DWINE_RUN="$wine_run" -DRUNNER="$testrun" -P entries.cmake > entries.out 2>&1
if grep -q ' runs ' entries.out || grep -q '^0 entries' entries.out || ! grep -q ' entries start ' entries.out; then
  fail "entries that do not start their program through \"wine-run.sh cgvtestrun.exe --gtest\":"
  cat entries.out
fi

# ---------------------------------------------------------------- the runner
cat > preload.c <<'SOURCE'
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
__attribute__((destructor)) static void slowTeardown(void) {
    const char *name = getenv("CGV_SLOW_TEARDOWN");
    char first[4096];
    int fd = open("/proc/self/cmdline", O_RDONLY);
    if (!name || !*name || fd < 0) return;
    ssize_t n = read(fd, first, sizeof first - 1);
    close(fd);
    if (n <= 0) return;
    first[n] = 0;  /* the first word: the program's own name */
    if (strstr(first, name)) sleep(2);
}
SOURCE
cc -shared -fPIC -o preload.so preload.c || exit 1
name=$(basename "$cases")
# run OUTPUT SLOW COMMAND...: the command under wine (ended after 100 s), the teardown of the
# program named SLOW slow; its output into OUTPUT, its status into $status and its time in
# seconds into $seconds.
run() {
  local out=$1 slow=$2 start=$SECONDS
  shift 2
  (LD_PRELOAD="$work/preload.so" CGV_SLOW_TEARDOWN="$slow" timeout -s KILL 100 bash "$wine_run" "$@"; exit $?) > "$out" 2>&1
  status=$? seconds=$((SECONDS - start))
}
# The entries' command for one test of the cases.
entry=("$testrun" --gtest "$cases" --gtest_brief=1)

run direct.out "$name" "$cases" --gtest_brief=1 --gtest_filter=Runner.Passes
if [ $status -ne 137 ]; then
  echo "note: wine ended $name with status $status, not killed, after a slow teardown"
fi
run passes.out "$name" "${entry[@]}" --gtest_filter=Runner.Passes
if [ $status -ne 0 ] || ! grep -q '^\[  PASSED  \]' passes.out; then
  fail "passing tests with a slow teardown: status $status, expected 0"
  cat passes.out
fi

# A crash fails at once: the program ends with the exception's code (whatever its lowest byte
# is) and a line that names it. A stack overflow on small frames leaves wine no stack to raise
# it on: the thread ends without a word, and with it the program, whose status is then 0.
for fault in 'OverflowsTheStack:stack overflow|wrote no test report' 'ReadsAddressZeroOnAThread:access violation'; do
  test=${fault%%:*} words=${fault#*:}
  run "$test.out" "" "${entry[@]}" "--gtest_filter=Runner.$test"
  if [ $status -eq 0 ] || [ $seconds -ge 60 ] || ! grep -qE "^cgvtestrun: .*($words)" "$test.out"; then
    fail "Runner.$test: status $status after $seconds s, expected a failure at once, naming: $words"
    cat "$test.out"
  fi
done

# started COMMAND...: the command in the background until its program has written "ready";
# $runner is the runner's process id, $program the program's (the process on the system whose
# first word names the program and whose environment holds this check's mark).
started() {
  rm -f ready
  bash "$wine_run" "$@" > waits.out 2>&1 &
  runner=$!
  pids+=("$runner")
  program=
  for _ in $(seq 600); do
    [ -e ready ] && break
    kill -0 "$runner" 2>/dev/null || return
    sleep 0.2
  done
  local environ first
  for environ in $(grep -lzxF "CGV_TESTRUN_CHECK=$work" /proc/[0-9]*/environ 2>/dev/null); do
    first=$(tr '\0' '\n' 2>/dev/null < "${environ%/environ}/cmdline" | head -n 1)
    case $first in *[/\\]"$name") program=${environ#/proc/} program=${program%/environ} ;; esac
  done
  [ -n "$program" ] && pids+=("$program")
}
# gone PID: whether the process has ended within a minute.
gone() {
  for _ in $(seq 300); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.2
  done
  return 1
}

# A program killed by a signal before its tests ended has status 0 under wine: without its test
# report its entry fails.
started "${entry[@]}" --gtest_filter=Runner.WaitsToBeKilled
if [ -z "$program" ]; then
  fail "Runner.WaitsToBeKilled did not start:"
  cat waits.out
else
  kill -9 "$program"
  wait "$runner"
  status=$?
  if [ $status -eq 0 ] || ! grep -q 'wrote no test report' waits.out; then
    fail "a program killed before its tests ended: status $status, expected a failure naming the missing report"
    cat waits.out
  fi
fi

# An entry past its time limit: ctest kills the runner, and that ends the program.
started "${entry[@]}" --gtest_filter=Runner.WaitsToBeKilled
if [ -z "$program" ]; then
  fail "Runner.WaitsToBeKilled did not start:"
  cat waits.out
else
  kill -9 "$runner"
  wait "$runner" 2>/dev/null
  if ! gone "$program"; then
    fail "the program still runs a minute after its runner was killed"
  fi
fi

run status.out cmd.exe "$testrun" cmd.exe /c "exit 3"
if [ $status -ne 3 ]; then
  fail "cmd /c \"exit 3\" through cgvtestrun ended with status $status, expected 3"
  cat status.out
fi
# (Wine reads the name from the system's command line in the locale's character set.)
missing="$work/nowhere-日本-José.exe"
LC_ALL=C.UTF-8 run missing.out "" "$testrun" "$missing"
if [ $status -ne 2 ] || ! grep -qF "nowhere-日本-José.exe" missing.out; then
  fail "a program that cannot start: status $status, expected 2 and its whole name"
  cat missing.out
fi
[ $failed = 0 ] && echo "passed"
exit $failed
