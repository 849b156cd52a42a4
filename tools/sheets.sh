#!/usr/bin/env bash
# Contact sheets of the generated art: writes the data tree of a build again and, beside it,
# PNG pages of every texture and sprite with its name, the sounds' waveforms and every model
# drawn by the game's renderer. Starts a virtual display for the models when none is set.
#   tools/sheets.sh [build dir]      (default: build; sheets go to <build dir>/sheets)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
"$build/tools/cgvdata" --sheets "$build/sheets" "$build/app"
if [ -z "${DISPLAY:-}" ]; then
  n=$((90 + RANDOM % 9))
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  sleep 1
fi
LIBGL_ALWAYS_SOFTWARE=1 "$build/tools/cgvmodelsheet" "$build/app" "$build/sheets/models.png" "$build/sheets/interface-game.png"
