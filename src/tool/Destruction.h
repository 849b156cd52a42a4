#pragma once
// Prefix legend: cgvDestruction... = demolition of a rectangle of tiles.
// Demolition is no tool of its own: the rail builder, the storage tool and the landscaper
// each embed a DestructionState and call the scan, the previews and the action NetDestroy.
// Structures that allow it go through their removal slot (refunds paid into the Train Core's
// stock), track is torn up with its refund, and every cleared tile puffs smoke.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "src/Views.h"

struct CGVScene;

struct PriceTag;

// Codes of the scan (cgvDestructionText has their messages).
enum : int32_t {
    DS_OK = 0,
    DS_NOTHING = 1,
    DS_TRAIN = 2,
    DS_BUILDING = 3,
    DS_TILE = 4,
    DS_OUTSIDE = 5,
    DS_NOT_EMPTY = 6,
};

struct DestructionState {
    const CGVCursor *start, *cur;  // owned by the tool
    int32_t errorX, errorY;        // the tile of the reported code
    uint32_t houses;               // structures with the house trait in the rectangle
    int32_t *cost;                 // stash; refunds negative
    uint8_t *valid;
    CGVScene *scene;               // the scene whose map is demolished
};

// Previews (commit false: the refund into the state's cost, the valid byte set for 0 and 1)
// or carries out the demolition of the rectangle between the two cursors. Returns 0 when a
// structure could be removed or a tile cleared, else the first problem met in row order (its
// tile in errorX/Y).
int32_t cgvDestructionScan(DestructionState *state, bool commit);
const char *cgvDestructionText(int32_t code);
// The popup for a code at the state's error tile.
void cgvDestructionMessage(const DestructionState *state, int32_t code);
// The world preview (the rectangle in red) and the overlay (the refund's price tag, the
// anger icon when houses would go).
void cgvDestructionRender(const DestructionState *state);
void cgvDestructionPaint(const DestructionState *state, PriceTag *tag);
// The owning tools' release: the preview decides; a code shows its message, else (unless
// shift) NetDestroy is issued.
void cgvDestructionRelease(DestructionState *state, bool shift);

KIV(netAction(netDestroy)) struct NetDestroy {
    CGVCursor start;
    CGVCursor end;
};
void netDestroy(CGVScene *scene, NetDestroy *action);
