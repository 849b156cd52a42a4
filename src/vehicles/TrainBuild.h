#pragma once
// The build-trains window: the catalogue of the rail vehicle types with the selected type's
// figures, price and model, and the Build button that sends the build action for the Train
// Core row named by cgvTrainBuildRow. At most one is open.
#include <cstdint>

struct Component;
struct Window;

// The open window, null when closed. Closing it sets cgvTrainBuildRow back to -1.
extern Window *buildTrainsWindow;
// The good the preview shows the vehicle loaded with (a CGVResource bit, 0 empty).
extern uint32_t tbPreviewCargo;

// Opens the window beside the anchor (callers open it only while none is open).
void cgvTrainBuildWindowOpen(Component *anchor);
// The Build button and a double click: checks the stock and the build row, then sends the
// build action; after it the build row is 0 when it named no row.
void tbBuild();
// The selected type: the Train Core's choice (local to this screen), RVT 1 without a core.
uint32_t tbSelectedType();
void tbSelectType(uint32_t type);
