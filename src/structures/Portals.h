#pragma once
// Tunnels and bridges as structures: building, reading, writing, pricing, removing and
// drawing them. The record and what the map asks of it are in src/MapPortals.h.
#include <cstdint>

#include "Vorn/src/Kiv.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/ds/AList.h"
#include "src/MapPortals.h"
#include "src/structures/Structure.h"

struct CGVBridge {
    Portal p;
    uint32_t displayLists;      // body, then track; 0 until first drawn
    uint8_t listsDirty;         // rebuild at the next draw
    uint32_t renderFront;       // sequence of the cable's render entry
};

// The ends packed as one 64-bit word (x1, y1, x2, y2 as 16-bit fields from the low end), the
// bytes level, side, electrified and highSpeed as one word (level lowest).
constexpr uint64_t cgvPortalEnds(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    return uint64_t(uint16_t(x1)) | uint64_t(uint16_t(y1)) << 16 | uint64_t(uint16_t(x2)) << 32 |
           uint64_t(uint16_t(y2)) << 48;
}
constexpr uint32_t cgvPortalParams(uint8_t level, uint8_t side, uint8_t electrified, uint8_t highSpeed) {
    return uint32_t(level) | uint32_t(side) << 8 | uint32_t(electrified) << 16 | uint32_t(highSpeed) << 24;
}

// Constructors. Raise 0xF00 for ends off the map or not on the side's line (the second end
// must lie at least one tile from the first in the side's direction), a side above 3 or a
// flag byte above 1, and 0x10000 "Cannot build %s on existing structure at %i %i: %p" for an
// end tile that already has an owner.
Portal *cgvTunnelNewL(const char *func, const char *file, int32_t line, CGVScene *scene, uint64_t ends, uint32_t params);
Portal *cgvBridgeNewL(const char *func, const char *file, int32_t line, CGVScene *scene, uint64_t ends, uint32_t params);

// Readers (u32 version 0, four i16 ends, four bytes) and the writer of both kinds. A record
// whose ends lie on tiles already owned is refused as bad data.
KIV(structure) CGVStructure *cgvTunnelRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
KIV(structure) CGVStructure *cgvBridgeRead(CGVScene *target, InputStream *stream, CGVIndustry *industry);
void cgvPortalWrite(CGVStructure *structure, OutputStream *out);

uint32_t cgvTunnelIntersects(Portal *portal, int32_t x, int32_t y, int32_t level);
uint32_t cgvBridgeIntersects(Portal *portal, int32_t x, int32_t y, int32_t level);
// The first portal of a map row or column list whose intersection code at (x, y, level)
// shares a bit with mask, or null.
Portal *cgvPortalListFind(const AList *list, int32_t x, int32_t y, int32_t level, uint32_t mask);

// Tiles from the first end to the second, both counted.
int32_t cgvPortalLength(const Portal *portal);

// Costs of building count tiles (a negative count: the refund of removing them), added to
// the stash; portal null for a new one. The word between is not read.
void cgvBridgeCost(Portal *portal, uint8_t highSpeed, uint8_t electrified, uint32_t unused, int32_t count,
                   int32_t *stash);
void cgvTunnelCost(Portal *portal, uint8_t highSpeed, uint8_t electrified, uint32_t unused, int32_t count,
                   int32_t *stash);

// The remove slots: 2 when a train stands on an end or the owner train inside; else the
// refund into the stash, or without one the portal goes; 0.
int32_t cgvTunnelRemove(CGVStructure *structure, int32_t *stash);
int32_t cgvBridgeRemove(CGVStructure *structure, int32_t *stash);
// The convert slots (portal may be null when only pricing a new one).
void cgvTunnelConvert(CGVStructure *structure, int32_t x, int32_t y, uint8_t highSpeed, uint8_t electrified,
                      int32_t *stash);
void cgvBridgeConvert(CGVStructure *structure, int32_t x, int32_t y, uint8_t highSpeed, uint8_t electrified,
                      int32_t *stash);

// The end tile words of a portal: the first end's and the second's.
uint32_t cgvPortalEndWord(const Portal *portal, bool second);

// One vertex strip of a bridge's geometry (positions along +x, heights in map units), for
// the display lists and the tests: the deck or track from x = -0.5 at z0 to 0.5 at z1, level
// to n - 0.5, and on to n + 0.5 at z2.
struct CGVBridgeVertex {
    float x, y, z, u, v, nx, ny, nz;
};
uint32_t cgvBridgeTrack(CGVBridgeVertex *out, uint32_t max, int32_t n, float z0, float z1, float z2, float u,
                        float top, float bottom);
// The height of the decoration on tile i (0 < i < n) of a plain bridge of n tiles: 0.5, 1
// or 3 map units.
float cgvBridgeDecorationHeight(int32_t n, int32_t i);

void cgvTunnelRender(void *portal);
void cgvBridgeRender(void *bridge);
void cgvBridgeRenderFront(void *bridge);
