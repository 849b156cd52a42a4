#pragma once
// Tunnels and bridges: portals, straight runs of track joining two end tiles over (bridge)
// or through (tunnel) the tiles between, which stay free for other use. A portal owns only
// its two end tiles; the tiles between reach it through the map's per-row and per-column
// portal lists, in which every portal is registered. The reservation grid books a portal's
// inside for one train at a time through its owner train and booking count.
//
// The record lives here, below the structures, so that the map, its editing, its ground
// and the grid find portals without the structures' headers; the portals' constructors,
// file format and drawing are in src/structures/Portals.h.
#include <cstdint>

#include "src/StructureRecord.h"

struct CGVMap;
struct Train;
struct Portal;

// The intersection code of a portal at a tile and level: 0 when the tile is not strictly
// between the ends on the portal's line; a tunnel answers 1 at its own level; a bridge 1 at
// its deck level, 2 below it and 4 above it.
typedef uint32_t (*PortalIntersectFn)(Portal *portal, int32_t x, int32_t y, int32_t level);

struct Portal {
    CGVStructure s;
    int16_t x1, y1;             // first end
    int16_t x2, y2;             // second end
    uint8_t level;              // track level in quarter tiles (a bridge's deck)
    uint8_t side;               // first end towards the second: 0 +x, 1 -y, 2 -x, 3 +y
    uint8_t electrified, highSpeed;
    PortalIntersectFn intersects;
    Train *ownerTrain;          // the one train allowed inside, or null (the grid keeps it)
    uint32_t bookingCount;      // booked steps of the owner train inside (the grid keeps it)
};

// The portal with an end on tile (x, y) at the level (any level for a negative one), from
// the tile's row and column lists, or null; first (may be null) tells whether it is the
// portal's first end.
Portal *cgvMapPortalEndAt(const CGVMap *map, int32_t x, int32_t y, int32_t level, bool *first);
