#pragma once
// Prefix legend: lc... = logging camp.
// The logging camp: a 3 x 3 industry that fells the largest tree within reach each 600
// points of work (faster with Fuel, much faster with Food) and turns it into Logs; trees
// below the minimum size the player sets are spared.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/structures/Structure.h"

struct CGVScene;

struct Sound;

struct CGVLoggingCamp {
    CGVStructure s;
    uint16_t work;          // 600 fell one tree
    uint16_t cooldown;      // steps to wait before anything else happens
    int32_t minimumTreeSize;
    uint32_t nextSound;     // looks only: which chop sound plays next
    Sound *chop[2];         // the two chop sounds, made on their first play; or null
};

CGVLoggingCamp *loggingCampNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                CGVIndustry *industry);
void lcStep(void *instance);
// World-render entry (CGV_RENDER_LOGGING_CAMPS): the camp's buildings and one log pile per started 250 units
// of Logs, four at most.
void lcRender(void *instance);

// Record: u32 version (1 written), x, y, work | cooldown << 16, minimum tree size (since 1).
KIV(structure) CGVStructure *loggingCampRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);

// The camp's select slot: raises its window, or opens one on the game screen's desktop with
// the minimum tree size the camp spares (buttons send NetLCTreeSz, 32 to 250) and its help
// text. The window reads the camp and issues actions only; it closes with the camp.
void lcSelect(CGVStructure *structure);
// The tree size the window's buttons ask for: the camp's size moved by step, kept to 32..250.
int32_t lcTreeSizeStep(int32_t size, int32_t step);

// Sets a camp's minimum tree size. A missing structure raises 0x400; a structure that is not
// a logging camp owning its industry is left alone.
struct NetLCTreeSz;
void netLCTreeSz(CGVScene *scene, NetLCTreeSz *record);
KIV(netAction(netLCTreeSz)) struct NetLCTreeSz {
    uint32_t loggingCampID;
    uint8_t minimumTreeSize;
};

// Dismantles a logging camp into its card in the hand: nothing while the hand is full or the
// tutorial holds demolition back (feature-lock bit 0x800); a structure that is not a logging
// camp prints its name on the error stream. A missing structure raises 0x400.
struct NetLoggingCampDismantle;
void netLoggingCampDismantle(CGVScene *scene, NetLoggingCampDismantle *record);
KIV(netAction(netLoggingCampDismantle)) struct NetLoggingCampDismantle {
    uint32_t loggingCamp;
};
// Whether the hand of cards has no free slot, through the wiring (without it, full).
bool lcHandFull(const CGVScene *scene);
// Whether the camps' Dismantle button may be pressed now in the scene.
bool lcCanDismantle(const CGVScene *scene);
