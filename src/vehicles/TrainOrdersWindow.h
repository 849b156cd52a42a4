#pragma once
// The order editor of a train window: one row per order (click to select; "< Start of
// orders >" selects none, so new orders go first), and the controls that change the selected
// order's loading, cargo, waiting, auto-stop and self-destruct, skip, delete or clear the
// orders, each through a train action.
#include <cstdint>

struct Train;

// Opens the train's order editor, or closes it when it is open.
void obToggle(Train *train);
// The order tool of the train's open editor: 1 go to, 2 copy orders, 3 retarget; 0 turns
// the tool off. Raises 0xFFFF0000 "Unreachable" for another type.
void trainOrderToolEnable(Train *train, uint32_t type);
// The editor's tool type (0 none).
uint32_t trainOrderToolType(Train *train);
// The tool's decision on a release over tile (x, y) after a drag of (dx, dy) GUI units from
// the press, with or without a Control key: sends the order action or shows the refusal.
void trainOrderToolRelease(Train *train, int32_t x, int32_t y, int32_t dx, int32_t dy, bool ctrl);
// The text of order row i as the editor shows it ("Go to ...", "Load at ...").
const char *cgvOrderRowText(Train *train, uint32_t index, char *buffer, uint32_t size);
