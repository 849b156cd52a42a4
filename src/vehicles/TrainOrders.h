#pragma once
// The order editor of a train window: one row per order (click to select; "< Start of
// orders >" selects none, so new orders go first), and the controls that change the selected
// order's loading, cargo, waiting, auto-stop and self-destruct, skip, delete or clear the
// orders, each through a train action.
#include <cstdint>

struct Train;

// Opens the train's order editor, or closes it when it is open.
void obToggle(Train *train);
// The text of order row i as the editor shows it ("Go to ...", "Load at ...").
const char *cgvOrderRowText(Train *train, uint32_t index, char *buffer, uint32_t size);
