#pragma once
// Tile geometry: the primitives that turn one tile's corner heights into triangles of the
// tile layers: sprite quads that follow the terrain, flat and half sprites, raised tiles
// with retaining walls, the flat top of a raised half tile, fences, and the upright quads
// of the overhead catenary. Positions are corner coordinates in tiles and z = height x 128
// (+ a lift); normals are signed bytes scaled to 127 (GL_NORMALIZE makes them unit length).
#include <cstdint>

#include "src/tiles/TileLayers.h"

struct Sprite;

// The argument of every primitive: which chunk's builders receive the vertices, and the
// tile's corners. Slope class 15 (never a terrain class) means flat after levelling.
struct TileRecord {
    uint16_t chunkCol, chunkRow;
    int16_t x, y;
    uint8_t nw, ne, sw, se;
    uint32_t slope;
};

// Corner coordinates (cu, cv) of the sprite rotations: rotation r gives NW, NE, SE, SW the
// entries r .. r + 3; 0..3 are quarter turns, 7..10 the mirrored sprite.
extern const float tileCornerUV[14][2];

enum : uint32_t { TILE_NW = 0, TILE_NE = 1, TILE_SW = 2, TILE_SE = 3 };

void cgvTilePutSprite(CGVTileLayers *store, uint32_t layer, const TileRecord *r, const Sprite *sprite,
                      uint32_t rotation);
void cgvTilePutLiftedSprite(CGVTileLayers *store, const TileRecord *r, int32_t lift, const Sprite *sprite,
                            uint32_t rotation);
void cgvTilePutFlatSprite(CGVTileLayers *store, const TileRecord *r, const Sprite *sprite, uint32_t rotation);
void cgvTilePutHalfSprite(CGVTileLayers *store, uint32_t layer, const TileRecord *r, const Sprite *sprite,
                          uint32_t rotation, int first);
void cgvTileRaise(CGVTileLayers *store, const TileRecord *terrain, const TileRecord *raised);
int cgvTileLevel(CGVTileLayers *store, const TileRecord *terrain, TileRecord *r, uint8_t level);
void cgvTileWallWest(CGVTileLayers *store, const TileRecord *terrain, const TileRecord *raised);
void cgvTileWallSouth(CGVTileLayers *store, const TileRecord *terrain, const TileRecord *raised);
void cgvTileWallDiagonalSW(CGVTileLayers *store, const TileRecord *terrain, const TileRecord *raised);
void cgvTileWallDiagonalSE(CGVTileLayers *store, const TileRecord *terrain, const TileRecord *raised);
void cgvTileWallDiagonalNW(CGVTileLayers *store, const TileRecord *terrain, const TileRecord *raised);
// points: three (x, y) corner points.
void cgvTilePutTriangleTop(CGVTileLayers *store, const TileRecord *r, uint32_t cx, uint32_t cy, uint8_t level,
                           const int16_t points[3][2]);
// side 0 east, 2 north, 4 west, 6 south, 1 and 5 the NW-SE diagonal, 3 and 7 the NE-SW one.
void cgvTilePutWall(CGVTileLayers *store, const TileRecord *r, uint32_t side);
void cgvTilePutCatenary(VBOModelBuilder *b, int32_t x0, int32_t y0, uint8_t base, int32_t x1, int32_t y1,
                        int32_t height, int reversed, int8_t nx, int8_t ny, float repeat, const Sprite *sprite);

// The height of a corner of the record.
inline uint8_t tileCorner(const TileRecord *r, uint32_t corner) {
    return corner == TILE_NW ? r->nw : corner == TILE_NE ? r->ne : corner == TILE_SW ? r->sw : r->se;
}
