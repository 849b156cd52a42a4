#pragma once
// Track and ground tiles: one tile word turned into the decoration meshes of its tile
// (levelled ground and retaining walls under track, track sprites for every combination
// of the six segments, overhead wires and catenary, streets, fields with crops and fences,
// the reserved-path marker, trees, and the owner structure's ground).
#include <cstdint>

#include "src/tiles/TileGeometry.h"

struct CGVMap;
struct CGVStructure;

// Ground codes of the tile word's byte 2 that the builder tells apart.
enum : uint8_t {
    CGV_GROUND_RESERVED_PATH = 1,
    CGV_GROUND_TREE = 0x80,
    CGV_GROUND_FIELD = 0x81,
    CGV_GROUND_STREET = 0x82,
    CGV_GROUND_TRACK_BRIDGE = 'b',
};

// Appends the meshes of tile word at record's tile to store. map gives the neighbours,
// owners and portals (the rail tool's previews pass the map they preview on).
void cgvTileBuild(CGVTileLayers *store, CGVMap *map, const TileRecord *record, uint32_t word);
// The catenary of an electrified track tile on the (levelled) working record.
void cgvTileCatenary(CGVTileLayers *store, CGVMap *map, const TileRecord *work, uint32_t word);

// The ground painter of structures: called for a tile whose ground has bit 0x10 with the
// caller's record, the working record after levelling and whether levelling raised it.
// Null until a structure module sets it.
typedef void (*CGVTileGroundFn)(CGVTileLayers *store, CGVStructure *owner, const TileRecord *record,
                                const TileRecord *work, bool raised, uint32_t word);
extern CGVTileGroundFn cgvTileGroundHook;

// Inputs of the catenary decision for one electrified track tile.
struct CGVCatenaryInput {
    uint8_t segments;      // the tile's track segments (byte 0 & 63)
    bool portalInRow;      // a bridge or tunnel passes over the tile, from the row's portal list
    bool portalInColumn;   // likewise from the column's portal list
    bool wiredWest;        // the west neighbour carries electrified track touching the shared edge
    bool wiredNorth;       // likewise the north neighbour
    bool wiredEast;        // likewise the east neighbour
    bool wiredSouth;       // likewise the south neighbour
    bool endsWest;         // the west neighbour's ground ends the catenary (0x60, 0x68, 0xE0)
    bool endsNorth;        // likewise the north neighbour
    bool endsEast;         // likewise the east neighbour
    bool bridgeGround;     // the tile's ground is the bridge-end track ground ('b')
    bool bridgeFarSide;    // the tile word's side bit (byte 1 bit 0), set on the far side of a bridge end
};
enum : uint32_t {
    CGV_CATENARY_GANTRY = 1,
    CGV_CATENARY_DIAGONAL = 2,
    CGV_CATENARY_NORTH = 4,
    CGV_CATENARY_WEST = 8,
    CGV_CATENARY_SOUTH = 16,
    CGV_CATENARY_EAST = 32,
};
// Which catenary pieces an electrified tile gets.
uint32_t cgvCatenaryPieces(const CGVCatenaryInput *in);

// The sprite and rotation of a track junction (segments not a straight or diagonal);
// sheet 0 for none, else 1..4 for tracksN.
struct CGVJunctionSprite {
    uint8_t sheet, index, rotation;
};
extern const CGVJunctionSprite cgvJunctionSprites[64];
// The street sprite and rotation for the neighbour mask (1 west, 2 north, 4 east, 8 south).
extern const uint8_t cgvStreetSprites[16][2];
