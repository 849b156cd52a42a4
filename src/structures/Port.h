#pragma once
// The port: the Export Dock and the Import Dock, two 4 x 4 docks on the map border, each
// with its own industry, a dredged channel to the map edge and a freighter that sails out
// at the start of a cycle and in at its end. Goods delivered to the Export Dock leave the
// map (by export contracts, or on their own while free export is allowed, for reputation);
// goods bought by import contracts appear in the Import Dock's stock.
//
// Placement for a new game: portSpawn picks a low stretch of coast from the game seed,
// shapes the terrain into a quay with land behind it and a channel to the edge, and builds
// both docks; portSpawnFixed builds one dock where the configuration or a tutorial says.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "src/CGVRandom.h"
#include "src/structures/Structure.h"

// A freighter: where it is along the dock's outward axis (tiles from the dock centre),
// across it, its heading (degrees), the distance to the map edge and how far past the edge
// it sails before it is dropped, and its phase (0 not shown, 1 before the edge, 2 crossing
// it, 3 beyond it). Looks only: it follows from the cycle clock and is never saved.
struct CGVFreighter {
    float position;
    float offset;
    float heading;
    uint8_t edgeDistance;
    uint8_t span;
    uint8_t phase;
};

// direction: the map side the dock faces: 0 x = map width, 1 y = 0, 2 x = 0, 3 y = height.
struct CGVPort {
    CGVStructure s;
    uint32_t direction;
    uint8_t importDock;
    uint64_t exported[CGV_RESOURCE_COUNT];  // thousandths exported per good (Export Dock)
    CGVFreighter arriving;
    CGVFreighter departing;
};

enum : uint32_t { CGV_PORT_VERSION = 2 };

// Builds a dock at (x, y) facing direction, with the industry (owned by the dock). Raises
// 0xF00 for a direction above 3, a missing industry or a rectangle off the map.
CGVPort *portNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint32_t direction,
                  uint8_t importDock, CGVIndustry *industry);
void portStep(void *instance);
// World render (CGV_RENDER_DOCKS for the Export Dock, 0.5 lower for the Import Dock): the dock and its
// freighters.
void portRender(void *instance);
// Records an export of amount of good i from the scene's Export Dock (the dock argument is
// not used). Only what the dock holds leaves: the amount is cut to the stock, and the
// amount that left is returned.
uint32_t cgvPortExport(CGVScene *scene, uint32_t i, uint32_t amount);

// Record: u32 version (2 written; 0 and 1 read), direction, importDock (from version 1),
// x, y, then 16 u64 exported totals (version 2).
KIV(structure) CGVStructure *portRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);

// The dock's select slot: raises its window, or builds the industry window with the dock's
// help text after the view.
void portSelect(CGVStructure *structure);
// The help text for the dock's window, as things stand.
const char *portHelpText(const CGVPort *dock);
// The two dock buttons of the game toolbar: lit while the dock's window is open.
struct Bar;
void cgvPortBuildToolbar(Bar *bar);

// ---------------------------------------------------------------- placement

struct CGVPortShape {
    CGVRect land, strip, deep, channel;
};

// The four landscaping rectangles of a dock at (x, y). Raises 0x1 "Invalid cardinal
// direction %i" for a direction above 3.
CGVPortShape portSpawnShape(CGVScene *scene, int32_t x, int32_t y, uint32_t direction);
// One attempt with the caller's generator: returns 1 when the dock was built, 0 when
// checkClear is set and a structure stands within the dock's surroundings (nothing changed).
int32_t portSpawnImpl(CGVScene *scene, CGVRandom *rng, uint8_t importDock, uint32_t direction, bool upFirst, bool checkClear);
// Places both docks of a new game from the seed (the configuration's seed + CGV_SEED_PORT). Raises 0x1
// "Failed to spawn import/export docks" when no Import Dock attempt finds room.
void portSpawn(CGVScene *scene, uint64_t seed);
// One dock at a fixed position. Raises 0x1 "At %i, %i: Building overlaps with %s" or "At %i,
// %i: %s" for a landscaping refusal.
CGVPort *portSpawnFixed(CGVScene *scene, int32_t x, int32_t y, uint32_t direction, uint8_t importDock);
