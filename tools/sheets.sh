#!/usr/bin/env bash
# Contact sheets of the generated art: writes the data tree of a build again and, beside it,
# PNG pages of every texture and sprite with its name, the sounds' waveforms and every model
# drawn by the game's renderer. Starts a virtual display for the models when none is set.
#   tools/sheets.sh [build dir]      (default: build; sheets go to <build dir>/sheets)
# CGV_MODEL_SHEET_ONLY=<paths or prefixes/, comma-separated> keeps the model sheet to those.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
"$build/tools/cgvdata" --sheets "$build/sheets" "$build/app"
if [ -z "${DISPLAY:-}" ]; then
  # A virtual screen on a free display number, which the server reports when it is ready.
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -f "$number"' EXIT
  for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$number")"
fi
LIBGL_ALWAYS_SOFTWARE=1 "$build/tools/cgvmodelsheet" "$build/app" "$build/sheets/models.png" "$build/sheets/interface-game.png"
