#!/usr/bin/env bash
# The simulation is the same on both systems: the native cgvbench and the Windows one (under
# wine) print the same state hash for the same options. Small worlds, thousands of steps
# (trains running, searching paths, loading at stations).
#   tools/win64/statehash.sh NATIVE_CGVBENCH WINDOWS_CGVBENCH.exe
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
native=$1 windows=$2
status=0
while read -r options; do
  [ -n "$options" ] || continue
  # shellcheck disable=SC2086
  a=$(ASAN_OPTIONS=detect_leaks=0 "$native" $options 2>/dev/null | grep '^state hash:') || true
  # shellcheck disable=SC2086
  b=$("$here/wine-run.sh" "$windows" $options 2>/dev/null | tr -d '\r' | grep '^state hash:') || true
  if [ -n "$a" ] && [ "$a" = "$b" ]; then
    echo "same $a: $options"
  else
    echo "DIFFERENT for $options: native '${a:-none}', windows '${b:-none}'"
    status=1
  fi
done <<'OPTIONS'
--size 128 --trains 24 --steps 3000 --seed 1
--size 256 --trains 80 --steps 12000 --seed 7
OPTIONS
exit $status
