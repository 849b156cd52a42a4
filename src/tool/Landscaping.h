#pragma once
// Prefix legend: ls = landscaping (the Landscaping window and the Landscaper tool).
// The landscaper raises, lowers or flattens a dragged rectangle of tile corners (at most 16
// corners beyond the drag start on each axis), paid in Explosives, or demolishes.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/Views.h"

struct CGVScene;

struct Bar;
struct Component;
struct Window;

enum : uint32_t { LS_NONE = 0, LS_RAISE = 1, LS_LOWER = 2, LS_FLATTEN = 3, LS_DESTROY = 4 };
// The farthest corner a landscape action reaches from its start corner, per axis.
enum : int32_t { LS_MAX_SPAN = 16 };

void cgvLandscapingBuildToolbar(Bar *bar);
// Opens or closes the Landscaping window (only while a Train Core exists).
void lsToggleAction(CGVScene *scene, Component *anchor);
// Creates the tool in a mode, or ends it when that mode is already active.
void lsModeSelect(CGVScene *scene, uint32_t mode);
uint32_t lsMode();
Window *lsWindow();

// The tool's frame for a cursor and the view's left-button state (the mouse function's work,
// callable from tests).
struct LandscaperTool;
LandscaperTool *lsCurrentTool();
void lsMouseAt(LandscaperTool *tool, const CGVCursor &cursor, int32_t state, bool shift);
// The last preview: result of the map's landscaping operation (10 when the Train Core
// lacks the Explosives), its Explosives cost and whether it may be committed.
int32_t lsPreviewCode(const LandscaperTool *tool);
int32_t lsPreviewExplosives(const LandscaperTool *tool);
bool lsPreviewValid(const LandscaperTool *tool);
// The end corner a drag reaches: each axis kept within LS_MAX_SPAN of the start corner.
Point lsClampCorner(Point start, Point end);

KIV(netAction(netLandscape)) struct NetLandscape {
    Point p0;
    Point p1;
    uint8_t z;
    uint8_t zAdd;
};
void netLandscape(CGVScene *scene, NetLandscape *action);
