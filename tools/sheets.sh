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
. "$root/tools/sheets/display.sh"
virtual_display 1280x800
LIBGL_ALWAYS_SOFTWARE=1 "$build/tools/cgvmodelsheet" "$build/app" "$build/sheets/models.png" "$build/sheets/interface-game.png"
