/*
 * Turns one tile's corner heights into triangles appended to the chunk builders of a CGVTileLayers
 * store. Each public primitive picks a builder, through builderOf or cgvTileLayersBuilder, by
 * layer, texture and the record's chunk. It then emits vertices with put, mostly through
 * putCorner, which derives a corner's position, height and sprite texture coordinate from the
 * record and a rotation. Sloped tiles are split into two triangles along the diagonal that
 * diagonalTable gives for the slope class, while walls, fences and catenary quads are built
 * directly from pairs of corners.
 */
#include "src/tiles/TileGeometry.h"

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/res/Resource.h"
#include "src/Map.h"
#include "src/res/ResourceSets.h"

// Indexed as (rotation + corner offset) % 14, so high rotations wrap to the start: rotation 12 at
// SW (offset 3) reads entry 15 % 14 = 1.
const float tileCornerUV[14][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1},
                                   {1, 0}, {0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};

namespace {

// Tile offsets of each corner from the record's x, y, indexed by the TILE_ enum: NW (0,0), NE
// (1,0), SW (0,1), SE (1,1), so y grows southward.
const int32_t CORNER_DX[4] = {0, 1, 0, 1};
const int32_t CORNER_DY[4] = {0, 0, 1, 1};
// Offset of each corner's entry in the corner table from the rotation: NW r, NE r + 1,
// SE r + 2, SW r + 3.
const uint32_t CORNER_UV[4] = {0, 1, 3, 2};

// Classes of 20 and above fall back to class 15, so the normal and diagonal tables are only read
// at indices 0..19: 23 gives 15, while 7 stays 7.
uint32_t slopeIndex(uint32_t slope) { return slope < 20 ? slope : 15; }

// The builder for the record's chunk in the given layer, keyed by the sprite's texture, or by a
// null texture when there is no sprite.
VBOModelBuilder *builderOf(CGVTileLayers *store, uint32_t layer, const TileRecord *r, const Sprite *sprite) {
    return cgvTileLayersBuilder(store, layer, sprite ? sprite->texture : nullptr, r->chunkCol, r->chunkRow);
}

// Packs one CGVLayerVertex and appends it to b: coordinates are narrowed to int16, w is fixed at 1
// and the fourth normal byte is zeroed.
void put(VBOModelBuilder *b, int32_t x, int32_t y, int32_t z, float u, float v, const int8_t *n) {
    CGVLayerVertex vx;
    vx.x = int16_t(x);
    vx.y = int16_t(y);
    vx.z = int16_t(z);
    vx.w = 1;
    vx.u = u;
    vx.v = v;
    vx.nx = n[0];
    vx.ny = n[1];
    vx.nz = n[2];
    vx.pad = 0;
    vboMBVertexA(b, &vx);
}

// One corner of the record: position, its own height plus lift, the sprite's texture
// coordinate for the rotation.
void putCorner(VBOModelBuilder *b, const TileRecord *r, uint32_t corner, int32_t lift, const Sprite *s,
               uint32_t rotation, const int8_t *n) {
    // Example: rotation 1 at SW reads entry (1 + 3) % 14 = 4.
    const float *cuv = tileCornerUV[(rotation + CORNER_UV[corner]) % 14];
    // Without a sprite the raw corner coordinate in 0..1 becomes u, v; with one, it is mapped into
    // the sprite's rectangle as (s + cu x ds, t + cv x dt).
    float u = s ? s->s + cuv[0] * s->ds : cuv[0], v = s ? s->t + cuv[1] * s->dt : cuv[1];
    // Height steps are 128 z units apart, so a corner of height 3 with lift 10 sits at z = 394.
    put(b, r->x + CORNER_DX[corner], r->y + CORNER_DY[corner], int32_t(tileCorner(r, corner)) * 128 + lift, u, v, n);
}

// The two triangles of a sloped quad (or one of them: which 1 first, 2 second, 3 both).
void spriteQuad(VBOModelBuilder *b, const TileRecord *r, int32_t lift, const Sprite *s, uint32_t rotation,
                uint32_t which) {
    // With diagonal 0 the triangles share the NW-SE edge (NE, SE, NW, then NW, SE, SW); otherwise
    // they share the NE-SW edge (NW, NE, SW, then SW, NE, SE). Each triangle carries its own
    // normal, n1 or n2, taken from the slope class.
    uint32_t c = slopeIndex(r->slope);
    const int8_t *n1 = firstNormals[c], *n2 = secondNormals[c];
    if (diagonalTable[c] == 0) {
        if (which & 1) {
            putCorner(b, r, TILE_NE, lift, s, rotation, n1);
            putCorner(b, r, TILE_SE, lift, s, rotation, n1);
            putCorner(b, r, TILE_NW, lift, s, rotation, n1);
        }
        if (which & 2) {
            putCorner(b, r, TILE_NW, lift, s, rotation, n2);
            putCorner(b, r, TILE_SE, lift, s, rotation, n2);
            putCorner(b, r, TILE_SW, lift, s, rotation, n2);
        }
    } else {
        if (which & 1) {
            putCorner(b, r, TILE_NW, lift, s, rotation, n1);
            putCorner(b, r, TILE_NE, lift, s, rotation, n1);
            putCorner(b, r, TILE_SW, lift, s, rotation, n1);
        }
        if (which & 2) {
            putCorner(b, r, TILE_SW, lift, s, rotation, n2);
            putCorner(b, r, TILE_NE, lift, s, rotation, n2);
            putCorner(b, r, TILE_SE, lift, s, rotation, n2);
        }
    }
}

// A retaining wall between corners a and b from the terrain up to the raised heights.
void wall(CGVTileLayers *store, const TileRecord *t, const TileRecord *r, uint32_t a, uint32_t bc, const int8_t *n) {
    int32_t ta = tileCorner(t, a), ra = tileCorner(r, a), tb = tileCorner(t, bc), rb = tileCorner(r, bc);
    // Nothing is emitted when the terrain reaches the raised height at both corners. With one
    // corner lower, the wall is a single triangle tapering to the other corner; with both lower,
    // it is a quad of two triangles.
    if (ta >= ra && tb >= rb) return;
    const Sprite *s = &spr.tiles.retainingWall[1];
    VBOModelBuilder *b = builderOf(store, 0, r, s);
    auto uv = [&](float cu, float cv, float *u, float *v) {
        *u = s->s + cu * s->ds;
        *v = s->t + cv * s->dt;
    };
    int32_t ax = r->x + CORNER_DX[a], ay = r->y + CORNER_DY[a], bx = r->x + CORNER_DX[bc], by = r->y + CORNER_DY[bc];
    float u, v;
    // Example: ta 2, ra 4 and tb = rb = 3 give one triangle from z 256 up to 512 at a, meeting b
    // at z 384 with cv 1, the same texture row as a's foot.
    if (ta < ra) {
        uv(0, 1, &u, &v);
        put(b, ax, ay, ta * 128, u, v, n);
        uv(0, 0, &u, &v);
        put(b, ax, ay, ra * 128, u, v, n);
        uv(1, tb < rb ? 0.0f : 1.0f, &u, &v);
        put(b, bx, by, rb * 128, u, v, n);
    }
    if (tb < rb) {
        uv(1, 0, &u, &v);
        put(b, bx, by, rb * 128, u, v, n);
        uv(1, 1, &u, &v);
        put(b, bx, by, tb * 128, u, v, n);
        uv(0, 1, &u, &v);
        put(b, ax, ay, ta * 128, u, v, n);
    }
}

// Side normals of the walls: -x faces west and +y faces south, matching the corner offsets.
const int8_t N_WEST[3] = {-127, 0, 0};
const int8_t N_SOUTH[3] = {0, 127, 0};
const int8_t N_DIAG_SW[3] = {-127, 127, 0};
const int8_t N_DIAG_SE[3] = {127, 127, 0};
const int8_t N_DIAG_NW[3] = {-127, -127, 0};
const int8_t N_UP[3] = {0, 0, 127};

}  // namespace

// The full sloped quad, both triangles, at terrain height with no lift.
void cgvTilePutSprite(CGVTileLayers *store, uint32_t layer, const TileRecord *r, const Sprite *sprite,
                      uint32_t rotation) {
    spriteQuad(builderOf(store, layer, r, sprite), r, 0, sprite, rotation, 3);
}

// The same quad raised by lift z units, always in layer 1.
void cgvTilePutLiftedSprite(CGVTileLayers *store, const TileRecord *r, int32_t lift, const Sprite *sprite,
                            uint32_t rotation) {
    spriteQuad(builderOf(store, 1, r, sprite), r, lift, sprite, rotation, 3);
}

// A non-zero first draws only the first triangle of the slope's split; zero draws only the second.
void cgvTilePutHalfSprite(CGVTileLayers *store, uint32_t layer, const TileRecord *r, const Sprite *sprite,
                          uint32_t rotation, int first) {
    spriteQuad(builderOf(store, layer, r, sprite), r, 0, sprite, rotation, first ? 1 : 2);
}

void cgvTilePutFlatSprite(CGVTileLayers *store, const TileRecord *r, const Sprite *sprite, uint32_t rotation) {
    // Textures tagged ".cbl" go to layer 2; every other texture, and a null sprite, go to layer 1.
    uint32_t layer = sprite && sprite->texture && texHasTag(sprite->texture, ".cbl") ? 2 : 1;
    VBOModelBuilder *b = builderOf(store, layer, r, sprite);
    // A copy with every corner at NW's height, so the quad lies flat at that height whatever the
    // slope; the split is always along NE-SW, with the normals of class 0.
    TileRecord flat = *r;
    flat.ne = flat.sw = flat.se = flat.nw;
    putCorner(b, &flat, TILE_NW, 0, sprite, rotation, firstNormals[0]);
    putCorner(b, &flat, TILE_NE, 0, sprite, rotation, firstNormals[0]);
    putCorner(b, &flat, TILE_SW, 0, sprite, rotation, firstNormals[0]);
    putCorner(b, &flat, TILE_SW, 0, sprite, rotation, secondNormals[0]);
    putCorner(b, &flat, TILE_NE, 0, sprite, rotation, secondNormals[0]);
    putCorner(b, &flat, TILE_SE, 0, sprite, rotation, secondNormals[0]);
}

void cgvTileRaise(CGVTileLayers *store, const TileRecord *t, const TileRecord *r) {
    // The raised top uses retainingWall[0] at rotation 0 with the raised record's normals, but its
    // split is chosen by the terrain's slope class. The top goes in first, then the west and south
    // walls, each emitted only where the terrain is lower.
    const Sprite *s = &spr.tiles.retainingWall[0];
    VBOModelBuilder *b = builderOf(store, 0, r, s);
    uint32_t rc = slopeIndex(r->slope);
    const int8_t *n1 = firstNormals[rc], *n2 = secondNormals[rc];
    if (diagonalTable[slopeIndex(t->slope)] == 0) {
        putCorner(b, r, TILE_NE, 0, s, 0, n1);
        putCorner(b, r, TILE_SE, 0, s, 0, n1);
        putCorner(b, r, TILE_NW, 0, s, 0, n1);
        putCorner(b, r, TILE_NW, 0, s, 0, n1);
        putCorner(b, r, TILE_SE, 0, s, 0, n2);
        putCorner(b, r, TILE_SW, 0, s, 0, n2);
    } else {
        putCorner(b, r, TILE_NE, 0, s, 0, n1);
        putCorner(b, r, TILE_SE, 0, s, 0, n1);
        putCorner(b, r, TILE_SW, 0, s, 0, n2);
        putCorner(b, r, TILE_NW, 0, s, 0, n1);
        putCorner(b, r, TILE_NE, 0, s, 0, n1);
        putCorner(b, r, TILE_SW, 0, s, 0, n2);
    }
    wall(store, t, r, TILE_NW, TILE_SW, N_WEST);
    wall(store, t, r, TILE_SW, TILE_SE, N_SOUTH);
}

int cgvTileLevel(CGVTileLayers *store, const TileRecord *t, TileRecord *r, uint8_t level) {
    // Returns 0 and emits nothing when all four corners already sit at level; otherwise it
    // overwrites the caller's corners, raises the tile and returns 1.
    if (r->nw == level && r->ne == level && r->sw == level && r->se == level) return 0;
    r->nw = r->ne = r->sw = r->se = level;
    cgvTileRaise(store, t, r);
    return 1;
}

// Each wall runs between two corners of the raised record: west from NW to SW, south from SW to
// SE, and the three diagonals across the tile.
void cgvTileWallWest(CGVTileLayers *s, const TileRecord *t, const TileRecord *r) { wall(s, t, r, TILE_NW, TILE_SW, N_WEST); }
void cgvTileWallSouth(CGVTileLayers *s, const TileRecord *t, const TileRecord *r) { wall(s, t, r, TILE_SW, TILE_SE, N_SOUTH); }
void cgvTileWallDiagonalSW(CGVTileLayers *s, const TileRecord *t, const TileRecord *r) {
    wall(s, t, r, TILE_NW, TILE_SE, N_DIAG_SW);
}
void cgvTileWallDiagonalSE(CGVTileLayers *s, const TileRecord *t, const TileRecord *r) {
    wall(s, t, r, TILE_SW, TILE_NE, N_DIAG_SE);
}
void cgvTileWallDiagonalNW(CGVTileLayers *s, const TileRecord *t, const TileRecord *r) {
    wall(s, t, r, TILE_NE, TILE_SW, N_DIAG_NW);
}

// The record is not read: the chunk comes from cx, cy, and the three points are emitted as given,
// at a flat z of level x 128 with the up normal.
void cgvTilePutTriangleTop(CGVTileLayers *store, const TileRecord *, uint32_t cx, uint32_t cy, uint8_t level,
                           const int16_t points[3][2]) {
    const Sprite *s = &spr.tiles.retainingWall[0];
    VBOModelBuilder *b = cgvTileLayersBuilder(store, 0, s->texture, cx, cy);
    static const float cuv[3][2] = {{0, 0}, {1, 0}, {0.5f, 0.5f}};
    for (int i = 0; i < 3; i++)
        put(b, points[i][0], points[i][1], int32_t(level) * 128, s->s + cuv[i][0] * s->ds, s->t + cuv[i][1] * s->dt,
            N_UP);
}

// A fence quad along one edge or diagonal, 32 z units (a quarter height step) above each corner's
// terrain. Any side outside 1..7 takes the east edge, from SE to NE; side 6, for example, runs
// from SE to SW.
void cgvTilePutWall(CGVTileLayers *store, const TileRecord *r, uint32_t side) {
    uint32_t p, q;
    const int8_t *lower;
    static const int8_t N_NONE[3] = {0, 0, 0};
    switch (side) {
    case 1: case 5: p = TILE_SE; q = TILE_NW; lower = N_NONE; break;
    case 2: p = TILE_NE; q = TILE_NW; lower = N_SOUTH; break;
    case 3: case 7: p = TILE_NE; q = TILE_SW; lower = N_NONE; break;
    case 4: p = TILE_SW; q = TILE_NW; lower = N_WEST; break;
    case 6: p = TILE_SE; q = TILE_SW; lower = N_SOUTH; break;
    default: p = TILE_SE; q = TILE_NE; lower = N_WEST; break;
    }
    // u spans 0 to 4 along the edge and v spans 0.125 to 0.875. Top vertices face up, and bottom
    // ones take the side normal, which is zero on the diagonals.
    VBOModelBuilder *b = cgvTileLayersBuilder(store, 0, &tex.tiles.fence, r->chunkCol, r->chunkRow);
    int32_t px = r->x + CORNER_DX[p], py = r->y + CORNER_DY[p], pz = int32_t(tileCorner(r, p)) * 128;
    int32_t qx = r->x + CORNER_DX[q], qy = r->y + CORNER_DY[q], qz = int32_t(tileCorner(r, q)) * 128;
    put(b, px, py, pz + 32, 0, 0.125f, N_UP);
    put(b, px, py, pz, 0, 0.875f, lower);
    put(b, qx, qy, qz, 4, 0.875f, lower);
    put(b, px, py, pz + 32, 0, 0.125f, N_UP);
    put(b, qx, qy, qz, 4, 0.875f, lower);
    put(b, qx, qy, qz + 32, 4, 0.125f, N_UP);
}

// An upright quad from z = base x 128 up to that plus height, between (x0, y0) and (x1, y1). u
// spans repeat widths of the sprite from s->s, so repeat 2 with s 0.5 and ds 0.25 ends at 1.0.
// reversed emits the same quad with the opposite winding order. Bottom vertices take the
// horizontal normal (nx, ny, 0), and top ones the up normal.
void cgvTilePutCatenary(VBOModelBuilder *b, int32_t x0, int32_t y0, uint8_t base, int32_t x1, int32_t y1,
                        int32_t height, int reversed, int8_t nx, int8_t ny, float repeat, const Sprite *s) {
    int32_t zb = int32_t(base) * 128, zt = zb + height;
    const int8_t low[3] = {nx, ny, 0};
    float u0 = s->s, u1 = s->s + repeat * s->ds, vt = s->t, vb = s->t + s->dt;
    if (reversed) {
        put(b, x0, y0, zt, u0, vt, N_UP);
        put(b, x0, y0, zb, u0, vb, low);
        put(b, x1, y1, zb, u1, vb, low);
        put(b, x0, y0, zt, u0, vt, N_UP);
        put(b, x1, y1, zb, u1, vb, low);
        put(b, x1, y1, zt, u1, vt, N_UP);
    } else {
        put(b, x0, y0, zb, u0, vb, low);
        put(b, x0, y0, zt, u0, vt, N_UP);
        put(b, x1, y1, zb, u1, vb, low);
        put(b, x1, y1, zb, u1, vb, low);
        put(b, x0, y0, zt, u0, vt, N_UP);
        put(b, x1, y1, zt, u1, vt, N_UP);
    }
}
