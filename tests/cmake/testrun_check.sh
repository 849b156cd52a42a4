#!/usr/bin/env bash
# The Windows build's test entries on a machine too busy for wine's second: once a process's
# last thread has ended, wine's server sends it SIGKILL if the system's teardown of its
# libraries has not ended within a second. A library preloaded here makes that teardown take
# two seconds in the program it names, and only there.
# - A test program run by wine directly ends killed after its tests passed (the way such an
#   entry failed; noted, since that is wine's doing, not the project's).
# - Run through cgvtestrun, as the entries run, it ends with its own status: 0.
# - A program that ends with a status of its own keeps it through cgvtestrun, killed or not.
#   tests/cmake/testrun_check.sh WINE_RUN CGVTESTRUN TEST_PROGRAM
set -u
wine_run=$1 testrun=$2 program=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/cgv-testrun.XXXXXX")
trap 'rm -rf "$work"' EXIT
cat > "$work/slow.c" <<'SOURCE'
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
__attribute__((destructor)) static void slowTeardown(void) {
    const char *name = getenv("CGV_SLOW_TEARDOWN");
    char first[4096];
    int fd = open("/proc/self/cmdline", O_RDONLY);
    if (!name || fd < 0) return;
    ssize_t n = read(fd, first, sizeof first - 1);
    close(fd);
    if (n <= 0) return;
    first[n] = 0;  /* the first word: the program's own name */
    if (strstr(first, name)) sleep(2);
}
SOURCE
cc -shared -fPIC -o "$work/slow.so" "$work/slow.c" || exit 1
failed=0
name=$(basename "$program")
# slowly NAME OUTPUT COMMAND...: the command under wine, the teardown of the program NAME slow;
# its output into the work folder's OUTPUT, its status into $status.
slowly() {
  local slow=$1 out=$2
  shift 2
  LD_PRELOAD="$work/slow.so" CGV_SLOW_TEARDOWN="$slow" bash "$wine_run" "$@" > "$work/$out" 2>&1
  status=$?
}

slowly "$name" direct.out "$program" --gtest_brief=1
if [ $status -ne 137 ]; then
  echo "note: wine ended $name with status $status, not killed, after a slow teardown"
fi

slowly "$name" through.out "$testrun" "$program" --gtest_brief=1
if [ $status -ne 0 ] || ! grep -q '^\[  PASSED  \]' "$work/through.out"; then
  echo "FAILED: $name through cgvtestrun ended with status $status (expected 0, its tests passed):"
  cat "$work/through.out"
  failed=1
fi

slowly cmd.exe status.out "$testrun" cmd.exe /c "exit 3"
if [ $status -ne 3 ]; then
  echo "FAILED: cmd /c \"exit 3\" through cgvtestrun ended with status $status (expected 3):"
  cat "$work/status.out"
  failed=1
fi
[ $failed = 0 ] && echo "passed"
exit $failed
