#pragma once
// Prefix legend: ct = the Train Core window, cp = core placement, cb = the clone tool.
// The Train Core tools: placing the Train Core once (the core placement tool, its
// orientation buttons and its confirmation), the Train Core window (stock, solar power,
// trains in the core, the build-trains window, the delete area) and the clone tool.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/Views.h"

struct CGVScene;

struct Bar;
struct Component;
struct Window;

enum : uint32_t { CT_MODE_NONE = 0, CT_MODE_PLACE_X = 1, CT_MODE_PLACE_Y = 2, CT_MODE_CLONE = 3 };
// The Train Core's footprint in tiles.
enum : int32_t { CT_CORE_SIZE = 4 };

void cgvCoreToolsBuildToolbar(Bar *bar);
// Builds and opens the Train Core window.
Window *ctShowWindow();
// Opens the window at the mouse, or raises it (the Train Core's select slot).
void cgvCoreToolsShowWindow();
Window *ctWindow();
uint32_t ctMode();

void corePlacementEnable(Component *anchor);
// The placement rectangle for a cursor: CT_CORE_SIZE square, centred on the tile.
Rectangle cpRectAt(const CGVCursor &cursor);
// The core placement tool's mouse function (tool-input list, once a frame with the world view).
void cpMouse(void *tool, CGVView *view, Point mouse);
// What cpMouse does for a cursor and the left-button state; with a release it
// may ask for confirmation (cpConfirmOpen) or issue NetCorePlacement.
void cpMouseAt(const CGVCursor &cursor, int32_t state);
bool cpConfirmOpen();
// Answers the open confirmation with "Yes".
void cpConfirmYes();
// The open confirmation's question (null when none), and its "No": the dialog closes and the
// tool goes on.
const char *cpConfirmText();
void cpConfirmNo();

// Starts or ends the clone tool.
void cbToggle();
// The clone tool's release at a tile (the train standing there is cloned).
void cbReleaseAt(int32_t x, int32_t y, bool control);

KIV(netAction(netCorePlacement)) struct NetCorePlacement {
    Rectangle rect;
    bool yAligned;
};
void netCorePlacement(CGVScene *scene, NetCorePlacement *action);
