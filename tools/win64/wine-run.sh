#!/usr/bin/env bash
# Runs a program of the Windows build under wine64 (Debian's package), in a wine prefix of
# the cache, finding its DLLs beside it, in the toolchain's runtime and in every package that
# tools/win64/deps.sh built. Exit status and output are the program's.
#   tools/win64/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
cache=${CGV_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cargovane-win64}
export WINEPREFIX=${WINEPREFIX:-$cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine: wine would offer to download them. No input device buses: the game
# reads no controller, and their drivers look for devices over and over while the prefix is up.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winebus.sys,wineusb.sys=}
dirs=("$(cd "$(dirname "$1")" && pwd)")
runtime=$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)
dirs+=("$(dirname "$runtime")" /usr/x86_64-w64-mingw32/lib)
if [ -f "$cache/prefixes" ]; then
  while read -r prefix; do dirs+=("$prefix/bin"); done < "$cache/prefixes"
fi
WINEPATH=$(IFS=';'; echo "${dirs[*]}")
export WINEPATH
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
exec "$wine" "$@"
