#pragma once
// Prefix legend: structureBuild... = the placement of structures on the map.
// The placement scan that decides where a structure may stand (stations and turntables of
// the rail builder today; the structure placement tool and the Train Core placement share
// it), its popup messages, the industry buffer-zone test, and the removal action that the
// tools issue for a whole structure.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/Kiv.h"
#include "src/Views.h"
#include "src/structures/Structure.h"

struct CGVScene;

struct TrainStation;

// The build descriptor of a structure kind (the data of its build card).
typedef CGVBuildDescriptor StructureBuildDesc;

// The ground rules a structure kind is placed by.
enum StructureBuildType : uint32_t {
    SBT_TRAIN_STATION = 0,
    SBT_TRAIN_CORE = 1,
    SBT_TURNTABLE = 2,
    SBT_NORMAL = 3,
    SBT_FLAT = 4,
    SBT_MINE = 5,
    SBT_IRREGULAR = 6,
    SBT_IRREGULAR_WATER = 7,
    SBT_MOUNTAINTOP = 8,
};

// Codes of the scan (structureBuildErrorText has their messages).
enum : int32_t {
    SB_OK = 0,
    SB_OUTSIDE = 1,
    SB_GROUND = 2,
    SB_EDGES = 3,
    SB_BUILDING = 4,
    SB_TRACK = 5,
    SB_TILE = 6,
    SB_BRIDGE = 7,
    SB_TUNNEL = 8,
    SB_INDUSTRY_NEAR = 9,
    SB_WATER = 10,
    SB_CORE_PLACED = 11,
    SB_NO_CONNECTION = 12,
    SB_TRAIN = 13,  // a turntable on track under a train's vehicles
};

// Scans the footprint (x, y, w, h) of a structure of the build type: direction 0..3, bit 0
// set for a footprint running along y (types 0 to 2; for a turntable the entrance side);
// station: the train station a new platform extends, or null. Returns 0 or the code of the
// first failing tile in row order; with draw set it also paints every tile of the footprint
// over the terrain (inside the world render), blue where it may stand, red where not.
int32_t structureBuildScan(CGVScene *scene, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t direction, uint32_t type,
                           TrainStation *station, bool draw);
// Paints over the terrain (inside the world render; texturing is left on), the ring of tiles
// at the scene's industry distance around the footprint: the buffer zone's edge, each side
// tile fading out towards the footprint, the corner tiles whole.
void structureBuildPaintBufferRing(const CGVScene *scene, int32_t x, int32_t y, int32_t w, int32_t h);
// The popup text of a nonzero code for the build type.
const char *structureBuildErrorText(uint32_t type, int32_t code);
// Shows it in the error popup.
void structureBuildErrorMessage(uint32_t type, int32_t code);
// Whether a tile within the scene's industry distance (Chebyshev, clipped to the map) of
// (x, y) belongs to the main structure of an industry.
bool cgvIndustryNear(const CGVScene *scene, int32_t x, int32_t y);

// Removes a whole structure (its remove slot, which refunds nothing here).
KIV(netAction(netSBDestroy)) struct NetSBDestroy {
    uint32_t structureID;
    bool intense;
};
void netSBDestroy(CGVScene *scene, NetSBDestroy *action);

// ---------------------------------------------------------------- the placement tool

// The footprint of a descriptor around a cursor: the extents centred on the cursor point,
// rounded to whole tiles; false for a cursor off the map.
bool structureBuildFootprint(const StructureBuildDesc *desc, const CGVCursor &cursor, CGVRect *out);
// The descriptor's extra rule for a footprint: null when met (or when it has none), else
// the text to show.
const char *structureBuildCheckText(const StructureBuildDesc *desc, const CGVRect &r);
// What the placement needs of the cards: a card instance's build descriptor (null when it is
// no build card), its name, and its disposal once built. Filled by the cards; null members
// make every card count as no build card.
struct StructureBuildCardServices {
    const StructureBuildDesc *(*descriptor)(void *card);
    const char *(*name)(void *card);
    uint32_t (*id)(void *card);
};
extern StructureBuildCardServices structureBuildCardServices;

// The placement tool of a build card (card null: a test placement that only bleeps), made
// the current tool; it forces the deposits display on.
struct StructureBuildTool;
StructureBuildTool *structureBuildToolNew(const char *name, const StructureBuildDesc *desc, void *card);
StructureBuildTool *structureBuildCurrentTool();
// The tool's Disposable (its disposal ends the placement).
Disposable *structureBuildToolDisposable(StructureBuildTool *tool);
// The tool's frame for a cursor and the left-button state.
void structureBuildMouseAt(StructureBuildTool *tool, const CGVCursor &cursor, int32_t state);

// ---------------------------------------------------------------- the restrictions window

struct Button;
struct Card;
struct Window;
// The extra information of a build card: its footprint and build type, the ground, water and
// buffer-zone rules, its special rule, and the "TestPlacement" toggle that starts (and ends)
// a card-less test placement of the card's structure, bound to the window.
Window *structureBuildRestrictionWindowNew(const Card *card);
// The test toggle's action (its button's actionData: the descriptor and the window).
void structureBuildTestToggle(Button *button);
// The test placement tool when one exists, else null.
StructureBuildTool *structureBuildTestTool();
// The scene a placement tool places in.
CGVScene *structureBuildToolScene(StructureBuildTool *tool);

KIV(netAction(netStructureBuild)) struct NetStructureBuild {
    uint32_t card;
    CGVCursor cur;
};
void netStructureBuild(CGVScene *scene, NetStructureBuild *action);
