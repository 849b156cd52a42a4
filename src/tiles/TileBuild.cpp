/*
 * Turns one tile's word into decoration meshes in a CGVTileLayers store. cgvTileBuild sends track
 * grounds to trackTile and all others to groundTile. The word packs track segments in bits 0..5,
 * high-speed in 0x40, electric in 0x80, a side bit in byte 1, the ground in byte 2 and flags in
 * byte 3. trackTile levels the tile's corners into a working record (ramps, flat tops with walls,
 * triangle tops for diagonals), then places track and cable sprites on it. Electrified tiles then
 * pass to cgvTileCatenary, which collects neighbour and portal facts, asks cgvCatenaryPieces which
 * wires to draw and emits them; structure-owned grounds go to cgvTileGroundHook.
 */
#include "src/tiles/TileBuild.h"

#include "Vorn/src/res/Resource.h"
#include "src/Map.h"
#include "src/res/ResourceSets.h"
#include "src/MapPortals.h"

// Stays null until a structure module sets it; structureGround checks it before each call.
CGVTileGroundFn cgvTileGroundHook;

// Indexed by the six-bit segment mask of a junction tile; an entry with sheet 0 draws no sprite.
const CGVJunctionSprite cgvJunctionSprites[64] = {
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 3, 0}, {1, 3, 8}, {3, 2, 0},
    {0, 0, 0}, {1, 3, 7}, {1, 3, 3}, {3, 2, 3}, {1, 1, 0}, {4, 0, 0}, {2, 2, 3}, {3, 3, 0},
    {0, 0, 0}, {1, 3, 9}, {1, 3, 1}, {3, 2, 1}, {1, 1, 1}, {2, 2, 0}, {4, 0, 1}, {3, 3, 1},
    {0, 0, 0}, {4, 1, 7}, {4, 1, 1}, {4, 3, 1}, {2, 1, 0}, {3, 1, 7}, {3, 1, 1}, {3, 0, 1},
    {0, 0, 0}, {1, 3, 2}, {1, 3, 10}, {3, 2, 2}, {0, 0, 0}, {4, 1, 0}, {4, 1, 8}, {4, 3, 8},
    {1, 1, 3}, {2, 2, 2}, {4, 0, 3}, {3, 3, 3}, {2, 1, 3}, {3, 1, 0}, {3, 1, 10}, {3, 0, 0},
    {1, 1, 2}, {4, 0, 2}, {2, 2, 1}, {3, 3, 2}, {2, 1, 1}, {3, 1, 2}, {3, 1, 8}, {3, 0, 2},
    {2, 1, 2}, {3, 1, 9}, {3, 1, 3}, {3, 0, 9}, {2, 0, 0}, {2, 3, 0}, {2, 3, 1}, {4, 2, 0}};

// Indexed by the neighbour mask that groundTile builds for street tiles: first value is the sprite
// index, second the rotation.
const uint8_t cgvStreetSprites[16][2] = {{5, 0}, {2, 0}, {2, 3}, {1, 0}, {2, 2}, {0, 0}, {1, 3}, {3, 3},
                                         {2, 1}, {1, 1}, {0, 1}, {3, 0}, {1, 2}, {3, 1}, {3, 2}, {4, 0}};

namespace {

// Bits of a tile word's low six bits, combinable: 36 is NW|SE, the diagonal crossing.
enum : uint8_t { SEG_WE = 1, SEG_NS = 2, SEG_NW = 4, SEG_NE = 8, SEG_SW = 16, SEG_SE = 32 };

// The ground code sits in bits 16..23 of the word.
uint8_t groundOf(uint32_t word) { return uint8_t(word >> 16); }

// Track sheets 0..4: ordinary or high-speed.
const Sprite *trackSheet(uint32_t n, bool highSpeed) {
    // Built once, on the first call; n indexes sheets 0..4.
    static Sprite *const ordinary[5] = {spr.tiles.tracks0, spr.tiles.tracks1, spr.tiles.tracks2, spr.tiles.tracks3,
                                        spr.tiles.tracks4};
    static Sprite *const fast[5] = {spr.tiles.hsr0, spr.tiles.hsr1, spr.tiles.hsr2, spr.tiles.hsr3, spr.tiles.hsr4};
    return highSpeed ? fast[n] : ordinary[n];
}

const Sprite *cableSheet(uint32_t n) {
    static Sprite *const cable[5] = {spr.tiles.cable0, spr.tiles.cable1, spr.tiles.cable2, spr.tiles.cable3,
                                     spr.tiles.cable4};
    return cable[n];
}

// The highest of the four corners, used as the level that a flattened tile is raised to.
uint8_t maxCorner(const TileRecord *r) {
    uint8_t m = r->nw;
    if (r->ne > m) m = r->ne;
    if (r->sw > m) m = r->sw;
    if (r->se > m) m = r->se;
    return m;
}

bool allEqual(const TileRecord *r, uint8_t level) {
    return r->nw == level && r->ne == level && r->sw == level && r->se == level;
}

void setFlat(TileRecord *r, uint8_t level) { r->nw = r->ne = r->sw = r->se = level; }

bool inside(const CGVMap *map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(map->width) && y < int32_t(map->height);
}

// Off-map neighbours read as 0, which has no electric bit, so electrifiedTouching never counts
// them as wired.
uint32_t wordAt(const CGVMap *map, int32_t x, int32_t y) { return inside(map, x, y) ? map->tiles[y][x] : 0; }

// Does nothing without a hook, off the map or on a tile with no owner.
void structureGround(CGVTileLayers *store, CGVMap *map, const TileRecord *rec, const TileRecord *work, bool raised,
                     uint32_t word) {
    if (!cgvTileGroundHook || !inside(map, rec->x, rec->y)) return;
    CGVStructure *owner = map->owners[rec->y][rec->x];
    if (owner) cgvTileGroundHook(store, owner, rec, work, raised, word);
}

// A straight along x (T = 1) or y (T = 2) on ground other than 'b' and 'h': a ramp along
// the track, never a cross slope.
bool straightRamp(CGVTileLayers *store, const TileRecord *rec, TileRecord *w, uint32_t t) {
    // Returns false and leaves w untouched when the ground has no cross slope. Otherwise each end
    // takes its higher corner; e.g. nw 2, sw 1, ne 1, se 1 gives west 2, east 1, slope code 5, and
    // the raised tile gets walls.
    if (t == SEG_WE) {
        if (rec->nw == rec->sw && rec->ne == rec->se) return false;
        uint8_t west = rec->nw > rec->sw ? rec->nw : rec->sw, east = rec->ne > rec->se ? rec->ne : rec->se;
        w->nw = w->sw = west;
        w->ne = w->se = east;
        w->slope = west < east ? 10 : west > east ? 5 : 15;
    } else {
        if (rec->nw == rec->ne && rec->sw == rec->se) return false;
        uint8_t north = rec->nw > rec->ne ? rec->nw : rec->ne, south = rec->sw > rec->se ? rec->sw : rec->se;
        w->nw = w->ne = north;
        w->sw = w->se = south;
        w->slope = north < south ? 12 : north > south ? 3 : 15;
    }
    cgvTileRaise(store, rec, w);
    return true;
}

// Straight pieces use sprite 0 of sheet 0, rotation 0 along x and 1 along y; cable goes on layer 2
// above the track's layer 1.
void straightSprites(CGVTileLayers *store, const TileRecord *w, uint32_t t, bool highSpeed, bool electric) {
    uint32_t rotation = t == SEG_WE ? 0 : 1;
    cgvTilePutSprite(store, 1, w, &trackSheet(0, highSpeed)[0], rotation);
    if (electric) cgvTilePutSprite(store, 2, w, &cableSheet(0)[0], rotation);
}

// One half-tile diagonal: the three corners its triangle covers, the slope code it keeps, the
// triangle's points as offsets from the tile, and the half-sprite's first and rotation arguments.
struct DiagonalPiece {
    uint8_t segment;
    uint8_t corners[3];
    uint32_t slope;
    int8_t points[3][2];  // offsets from (x, y)
    uint8_t first;
    uint8_t rotation;
};

const DiagonalPiece PIECES[4] = {
    {SEG_NW, {TILE_NW, TILE_NE, TILE_SW}, 15, {{1, 0}, {0, 1}, {0, 0}}, 1, 0},
    {SEG_NE, {TILE_NW, TILE_NE, TILE_SE}, 0, {{1, 1}, {0, 0}, {1, 0}}, 1, 3},
    {SEG_SW, {TILE_NW, TILE_SW, TILE_SE}, 0, {{0, 0}, {1, 1}, {0, 1}}, 0, 1},
    {SEG_SE, {TILE_NE, TILE_SW, TILE_SE}, 15, {{0, 1}, {1, 0}, {1, 1}}, 0, 2},
};

// Restarts w from rec. When the three covered corners differ, flattens them to the highest, e.g.
// 1, 1, 2 gives level 2, lays a triangle top there and adds walls on the sides that segment leaves
// open; returns whether it raised.
bool diagonalPiece(CGVTileLayers *store, const TileRecord *rec, TileRecord *w, const DiagonalPiece &p,
                   bool highSpeed, bool electric) {
    *w = *rec;
    w->slope = p.slope;
    uint8_t a = tileCorner(rec, p.corners[0]), b = tileCorner(rec, p.corners[1]), c = tileCorner(rec, p.corners[2]);
    uint8_t level = a > b ? a : b;
    if (c > level) level = c;
    bool raised = false;
    if (a != b || b != c) {
        setFlat(w, level);
        int16_t pts[3][2];
        for (int i = 0; i < 3; i++) {
            pts[i][0] = int16_t(rec->x + p.points[i][0]);
            pts[i][1] = int16_t(rec->y + p.points[i][1]);
        }
        cgvTilePutTriangleTop(store, w, w->chunkCol, w->chunkRow, level, pts);
        switch (p.segment) {
        case SEG_NW:
            cgvTileWallWest(store, rec, w);
            cgvTileWallDiagonalSE(store, rec, w);
            break;
        case SEG_NE:
            cgvTileWallDiagonalSW(store, rec, w);
            break;
        case SEG_SW:
            cgvTileWallWest(store, rec, w);
            cgvTileWallSouth(store, rec, w);
            break;
        default:
            cgvTileWallSouth(store, rec, w);
            cgvTileWallDiagonalNW(store, rec, w);
            break;
        }
        raised = true;
    }
    cgvTilePutHalfSprite(store, 1, w, &trackSheet(0, highSpeed)[1], p.rotation, p.first);
    if (electric) cgvTilePutHalfSprite(store, 2, w, &cableSheet(0)[1], p.rotation, p.first);
    return raised;
}

// Null for any mask that is not exactly one diagonal segment.
const DiagonalPiece *pieceOf(uint32_t segment) {
    for (const auto &p : PIECES)
        if (p.segment == segment) return &p;
    return nullptr;
}

// The track of a tile whose ground has bit 0x20.
void trackTile(CGVTileLayers *store, CGVMap *map, const TileRecord *rec, uint32_t word) {
    uint8_t ground = groundOf(word);
    uint32_t t = word & 63;
    bool highSpeed = word & 0x40, electric = word & 0x80;
    bool side = (word >> 8) & 1;
    uint8_t flags = uint8_t(word >> 24);
    TileRecord w = *rec;
    bool raised = false;
    // Bridge-end and ramp grounds level a straight to one end; l1 is the west or north end, l2 the
    // east or south, each at its higher corner.
    bool ramp = ground == CGV_GROUND_TRACK_BRIDGE || ground == CGV_GROUND_TRACK_RAMP;
    if ((t == SEG_WE || t == SEG_NS) && ramp) {
        uint8_t l1, l2;
        if (t == SEG_WE) {
            l1 = rec->nw > rec->sw ? rec->nw : rec->sw;
            l2 = rec->ne > rec->se ? rec->ne : rec->se;
        } else {
            l1 = rec->nw > rec->ne ? rec->nw : rec->ne;
            l2 = rec->sw > rec->se ? rec->sw : rec->se;
        }
        // Without flag 0x40 a bridge end gets only its sloped walls and catenary, no track
        // sprites. w is flattened at the side bit's end for the wire height: along x with l1 1, l2
        // 3 and side 1, wires hang at 3.
        if (ground == CGV_GROUND_TRACK_BRIDGE && !(flags & 0x40)) {
            uint8_t m = side ? l2 : l1;
            if (l1 != l2) {
                if (t == SEG_WE) {
                    w.nw = w.sw = l1;
                    w.ne = w.se = l2;
                } else {
                    w.nw = w.ne = l1;
                    w.sw = w.se = l2;
                }
                cgvTileRaise(store, rec, &w);
            }
            setFlat(&w, m);
            w.slope = 15;
            if (electric) cgvTileCatenary(store, map, &w, word);
            return;
        }
        // A ramp picks the end opposite to the one a bridge end picks for the same side bit.
        uint8_t m = ground == CGV_GROUND_TRACK_RAMP ? (side ? l1 : l2) : (side ? l2 : l1);
        // Without flag 0x01 the tile is flattened for the sprites only, with no walls; with it,
        // walls are added unless the corners already sit at that level.
        if (!(flags & 0x01)) {
            setFlat(&w, m);
        } else if (!allEqual(&w, m)) {
            setFlat(&w, m);
            cgvTileRaise(store, rec, &w);
        }
        w.slope = 15;
        // This branch reports raised as false even after cgvTileRaise.
        raised = false;
        straightSprites(store, &w, t, highSpeed, electric);
    } else if (t == SEG_WE || t == SEG_NS) {
        raised = straightRamp(store, rec, &w, t);
        straightSprites(store, &w, t, highSpeed, electric);
    } else if (const DiagonalPiece *p = pieceOf(t)) {
        raised = diagonalPiece(store, rec, &w, *p, highSpeed, electric);
    } else if (t == (SEG_NW | SEG_SE) || t == (SEG_NE | SEG_SW)) {
        // For the crossing both halves are drawn; since each call restarts w from rec, w and
        // raised afterwards come from the second half.
        const DiagonalPiece *a = pieceOf(t == 36 ? SEG_NW : SEG_NE), *b = pieceOf(t == 36 ? SEG_SE : SEG_SW);
        diagonalPiece(store, rec, &w, *a, highSpeed, electric);
        raised = diagonalPiece(store, rec, &w, *b, highSpeed, electric);
    } else {
        // Any other mask is a junction: flattened to the highest corner, walled when that changed
        // any corner, then drawn as one flat sprite from the table.
        uint8_t level = maxCorner(rec);
        setFlat(&w, level);
        w.slope = 15;
        if (!allEqual(rec, level)) {
            cgvTileRaise(store, rec, &w);
            raised = true;
        }
        const CGVJunctionSprite &j = cgvJunctionSprites[t];
        if (j.sheet) {
            cgvTilePutFlatSprite(store, &w, &trackSheet(j.sheet, highSpeed)[j.index], j.rotation);
            if (electric) cgvTilePutFlatSprite(store, &w, &cableSheet(j.sheet)[j.index], j.rotation);
        }
    }
    // Only electric tiles on these three grounds get catenary, and they skip the structure-ground
    // hook; other electric grounds get no wires from this function.
    if (electric && (ground == 'a' || ground == 'b' || ground == ' ')) {
        cgvTileCatenary(store, map, &w, word);
        return;
    }
    if (ground & CGV_GROUND_STRUCTURE) structureGround(store, map, rec, &w, raised, word);
}

// Off-map counts as neither field nor street, so edge tiles get fences and street ends.
bool isField(const CGVMap *map, int32_t x, int32_t y) {
    return inside(map, x, y) && groundOf(map->tiles[y][x]) == CGV_GROUND_FIELD;
}

bool isStreet(const CGVMap *map, int32_t x, int32_t y) {
    return inside(map, x, y) && groundOf(map->tiles[y][x]) == CGV_GROUND_STREET;
}

void groundTile(CGVTileLayers *store, CGVMap *map, const TileRecord *rec, uint32_t word) {
    uint8_t ground = groundOf(word);
    TileRecord w = *rec;
    bool raised = false;
    // Flag bit 0x01 in byte 3 flattens the tile to its highest corner, with walls when any corner
    // was lower.
    if ((word >> 24) & 0x01) {
        uint8_t level = maxCorner(rec);
        if (!allEqual(rec, level)) {
            setFlat(&w, level);
            cgvTileRaise(store, rec, &w);
            raised = true;
        }
        w.slope = 15;
    }
    // Structure ground is painted by the hook alone; none of the ground kinds below are drawn for
    // it.
    if (ground & CGV_GROUND_STRUCTURE) {
        structureGround(store, map, rec, &w, raised, word);
        return;
    }
    int32_t x = rec->x, y = rec->y;
    switch (ground) {
    case CGV_GROUND_FIELD: {
        cgvTilePutSprite(store, 0, &w, &spr.tiles.tilledSoil[0], 0);
        uint32_t growth = word & 0xFF, crop = (word >> 8) & 0xFF;
        // The crop byte comes from saved maps: anything past the last ripe crop draws it.
        if (crop > 2) crop = 2;
        // Picks one of four sprite variants by tile parity, e.g. x odd, y even gives 1.
        uint32_t r = 2 * uint32_t(y & 1) + uint32_t(x & 1);
        // Growth 170 and up shows the crop's ripe sprite lifted 16, 85..169 the young sprite
        // lifted 8, below 85 bare soil; crop 5 clamps to 2 and draws crops[3].
        if (growth > 169) cgvTilePutLiftedSprite(store, &w, 16, &spr.tiles.crops[1 + crop], r);
        else if (growth > 84) cgvTilePutLiftedSprite(store, &w, 8, &spr.tiles.crops[0], r);
        // A fence on each side whose neighbour is not a field, using wall codes 4 west, 2 north, 0
        // east, 6 south.
        if (!isField(map, x - 1, y)) cgvTilePutWall(store, &w, 4);
        if (!isField(map, x, y - 1)) cgvTilePutWall(store, &w, 2);
        if (!isField(map, x + 1, y)) cgvTilePutWall(store, &w, 0);
        if (!isField(map, x, y + 1)) cgvTilePutWall(store, &w, 6);
        break;
    }
    case CGV_GROUND_STREET: {
        // Bit 1 west, 2 north, 4 east, 8 south; streets on both west and east give mask 5.
        uint32_t m = uint32_t(isStreet(map, x - 1, y)) | uint32_t(isStreet(map, x, y - 1)) << 1 |
                     uint32_t(isStreet(map, x + 1, y)) << 2 | uint32_t(isStreet(map, x, y + 1)) << 3;
        cgvTilePutSprite(store, 1, &w, &spr.tiles.street[cgvStreetSprites[m][0]], cgvStreetSprites[m][1]);
        break;
    }
    case CGV_GROUND_RESERVED_PATH:
        // The low 16 bits are the marker's rotation; values above 3 draw nothing.
        if ((word & 0xFFFF) <= 3) cgvTilePutSprite(store, 1, &w, &spr.tiles.reservedPath[0], word & 0xFFFF);
        break;
    case CGV_GROUND_TREE: {
        uint32_t growth = word & 0xFF;
        // Growth 0 is a dead tree, 1..31 a sapling, 32 and up a pine.
        CGVTree tree{uint16_t(x), uint16_t(y), uint16_t(growth > 31 ? CGV_TREE_PINE : growth == 0 ? CGV_TREE_DEAD
                                                                                                  : CGV_TREE_SAPLING)};
        cgvTileLayersPutTree(store, rec->chunkCol, rec->chunkRow, tree);
        break;
    }
    default:
        break;
    }
}

}  // namespace

void cgvTileBuild(CGVTileLayers *store, CGVMap *map, const TileRecord *record, uint32_t word) {
    // The track bit of the ground chooses the path; every tile goes through exactly one of the two
    // builders.
    if (groundOf(word) & CGV_GROUND_TRACK) trackTile(store, map, record, word);
    else groundTile(store, map, record, word);
}

// ---------------------------------------------------------------- catenary

uint32_t cgvCatenaryPieces(const CGVCatenaryInput *in) {
    // wt, nt, et, st tell whether any segment reaches the west, north, east or south edge: west
    // 0x15 is WE|NW|SW, north 0x0E is NS|NW|NE, east 0x29 WE|NE|SE, south 0x32 NS|SW|SE.
    const uint32_t t = in->segments & 63;
    const bool wt = t & 0x15, nt = t & 0x0E, et = t & 0x29, st = t & 0x32;
    const bool hasNE = t & SEG_NE, hasNW = t & SEG_NW;
    // bs marks the far side of a bridge end, which takes no north wire here.
    const bool bs = in->bridgeGround && in->bridgeFarSide;
    // Any mask of 32 or more has SE set, so NE or SE on the tile blocks the east wire when the
    // east neighbour is wired.
    const bool eastBlocked = hasNE || t >= 32;
    // Bit 0 is a portal over the tile's row, bit 1 over its column; the labels below reuse r as a
    // plain flag after it is reset.
    uint32_t r = uint32_t(in->portalInRow) + 2 * uint32_t(in->portalInColumn);
    uint32_t out = 0;
    // A gantry needs an NE segment, no portal overhead, and wired neighbours to the north and
    // east.
    bool gantry = hasNE && !in->portalInRow && !in->portalInColumn && in->wiredNorth && in->wiredEast;
    if (gantry) out |= CGV_CATENARY_GANTRY;
    // The diagonal wire needs an NW segment with no portal, plus a gantry or a wired west or north
    // neighbour.
    bool d = hasNW && !in->portalInRow && !in->portalInColumn;
    if (d && (gantry || in->wiredWest || in->wiredNorth)) {
        out |= CGV_CATENARY_DIAGONAL;
        if (nt && !in->portalInColumn) goto s4a;
        goto s6;
    }
    // Track reaching the north edge with no column portal runs the north-wire steps; tracing a
    // lone SEG_NS with no wired neighbours, s4c adds NORTH and s8b adds SOUTH, giving 20.
    if (nt && !in->portalInColumn) {
        if (gantry) goto s4b;
        if (d) goto s4c;
        goto s4a;
    }
    // With only a row portal the one wire still possible is the south one, and only when track
    // reaches south and the south neighbour is unwired.
    if (r % 2 == 0) goto s6;
    if (in->portalInColumn) return out;
    if (in->wiredSouth || !st) return out;
    r = 1;
    goto s7;
s4a:
    // s4a to s4c: the north wire is skipped when a wired north neighbour meets an NW or NE
    // segment, or a wired north neighbour ends the catenary.
    if (!in->wiredNorth) goto s4c;
    goto s4b;
s4b:
    if (t & (SEG_NW | SEG_NE)) goto s5;
    goto s4c;
s4c:
    if (bs) goto s4d;
    if (!(in->wiredNorth && in->endsNorth)) out |= CGV_CATENARY_NORTH;
    goto s5;
s4d:
    // On a bridge far side with a portal, only a south wire can follow; without one, west, south
    // and east edges are tried in turn.
    if (r != 0) {
        if (in->wiredSouth) return out;
        r = 1;
        if (!st) return out;
        goto s8;
    }
    if (wt) {
        if (!in->wiredWest) {
            if (!in->wiredSouth) {
                r = 0;
                if (st) goto s8;
            }
            goto s9;
        }
        if ((t & 0x14) == 0) goto s6b;
        goto s6a;
    }
    if (st && !in->wiredSouth) goto s8;
    if (!et) return out;
    if (in->wiredEast) {
        if (eastBlocked) return out;
        goto s10;
    }
    goto s11;
s5:
    // After the north step a row portal again allows only the south wire.
    if (r & 1) {
        if (in->wiredSouth || !st) return out;
        r = 1;
        goto s7;
    }
    goto s6;
s6:
    // s6 adds the west wire unless the wired west neighbour meets an NW or SW segment, or it ends
    // the catenary; a lone SEG_WE with nothing wired gets WEST here and EAST at s11, 40 in all.
    if (wt) {
        if (in->wiredWest && (t & 0x14)) goto s6a;
        if (bs) goto s6b;
        if (!(in->wiredWest && in->endsWest)) out |= CGV_CATENARY_WEST;
    }
    if (in->portalInColumn || in->wiredSouth || !st) goto s9;
    r = 0;
    goto s7;
s6a:
    if (!in->portalInColumn && !in->wiredSouth) {
        r = 0;
        if (st) goto s7;
    }
    goto s9;
s6b:
    if (!in->portalInColumn && !in->wiredSouth) {
        r = 0;
        if (st) goto s8;
    }
    goto s9;
s7:
    // Off a bridge-end ground the south wire is added directly; on one, s8 adds it only on the far
    // side.
    if (!in->bridgeGround) goto s8b;
    goto s8;
s8:
    // On the near side of a bridge end no south wire is drawn; the east wire is added only if the
    // east neighbour is wired and unblocked, and r is 0.
    if (!in->bridgeFarSide) {
        if ((r & 1) || !et) return out;
        if (!in->wiredEast) return out;
        if (eastBlocked) return out;
        goto s10;
    }
    goto s8b;
s8b:
    out |= CGV_CATENARY_SOUTH;
    // A row portal stops after the south wire; otherwise the east edge is tried.
    if (r != 0) return out;
    goto s9;
s9:
    if (!et) return out;
    if (!in->wiredEast) goto s10;
    if (eastBlocked) return out;
    goto s10;
s10:
    // The near side of a bridge end never takes the east wire.
    if (in->bridgeGround && !in->bridgeFarSide) return out;
s11:
    // No east wire where the wired east neighbour ends the catenary itself.
    if (in->wiredEast && in->endsEast) return out;
    out |= CGV_CATENARY_EAST;
    return out;
}

namespace {

// Whether the neighbour's tile word carries electrified track touching the shared edge.
bool electrifiedTouching(uint32_t word, uint32_t mask) {
    // mask names the neighbour's segments that reach the shared edge, e.g. the west neighbour is
    // tested with 0x29, its east-reaching segments.
    return (groundOf(word) & CGV_GROUND_TRACK) && (word & 0x80) && (word & mask);
}

bool endsCatenary(const CGVMap *map, int32_t x, int32_t y) {
    if (!inside(map, x, y)) return false;
    uint8_t g = groundOf(map->tiles[y][x]);
    // Masking out bit 0x08 matches both 0x60 and 0x68; 0xE0 is tested on its own.
    return (g & 0xF7) == 0x60 || g == 0xE0;
}

bool portalOver(const AList *list, int32_t x, int32_t y) {
    for (uint32_t i = 0; i < list->count; i++) {
        auto *portal = static_cast<Portal *>(list->data[i].p);
        // A portal counts when its intersects result at height 0 has bit value 2 set.
        if (portal->intersects(portal, x, y, 0) & 2) return true;
    }
    return false;
}

}  // namespace

// Portals are looked up only for on-map tiles; neighbour facts come from wordAt and endsCatenary,
// both of which treat off-map tiles as unwired.
void cgvTileCatenary(CGVTileLayers *store, CGVMap *map, const TileRecord *w, uint32_t word) {
    int32_t x = w->x, y = w->y;
    CGVCatenaryInput in{};
    in.segments = uint8_t(word & 63);
    if (inside(map, x, y)) {
        in.portalInRow = portalOver(&map->rowPortals[y], x, y);
        in.portalInColumn = portalOver(&map->colPortals[x], x, y);
    }
    in.wiredWest = electrifiedTouching(wordAt(map, x - 1, y), 0x29);
    in.wiredNorth = electrifiedTouching(wordAt(map, x, y - 1), 0x32);
    in.wiredEast = electrifiedTouching(wordAt(map, x + 1, y), 0x15);
    in.wiredSouth = electrifiedTouching(wordAt(map, x, y + 1), 0x0E);
    in.endsWest = endsCatenary(map, x - 1, y);
    in.endsNorth = endsCatenary(map, x, y - 1);
    in.endsEast = endsCatenary(map, x + 1, y);
    in.bridgeGround = groundOf(word) == CGV_GROUND_TRACK_BRIDGE;
    in.bridgeFarSide = (word >> 8) & 1;
    uint32_t pieces = cgvCatenaryPieces(&in);
    if (!pieces) return;

    if (pieces & CGV_CATENARY_GANTRY) {
        Tex *top = spr.tiles.catenaryTop[0].texture;
        VBOModelBuilder *b = cgvTileLayersBuilder(store, 1, top, w->chunkCol, w->chunkRow);
        // 128 units per height step: the gantry top sits one step above the NE corner.
        int16_t z = int16_t((int32_t(w->ne) + 1) * 128);
        static const int8_t up[4] = {0, 0, 127, 0};
        auto put = [](VBOModelBuilder *bb, int32_t px, int32_t py, int32_t pz, float u, float v, const int8_t *n) {
            CGVLayerVertex vx{int16_t(px), int16_t(py), int16_t(pz), 1, u, v, n[0], n[1], n[2], 0};
            vboMBVertexA(bb, &vx);
        };
        // Two triangles cover the tile top on layer 1, facing up.
        put(b, x, y + 1, z, 0, 2, up);
        put(b, x, y, z, 12, 0.875f, up);
        put(b, x + 1, y, z, 0, 0.375f, up);
        put(b, x + 1, y, z, 0, 0.375f, up);
        put(b, x + 1, y + 1, z, 12, 0.875f, up);
        put(b, x, y + 1, z, 0, 2, up);
        VBOModelBuilder *u = cgvTileLayersBuilder(store, 0, top, w->chunkCol, w->chunkRow);
        static const int8_t side[4] = {-127, 127, 0, 0};
        // Two upright triangles on layer 0 meet at the north-east corner (x + 1, y), one along the
        // east edge and one along the north edge, from the corner's height up one step.
        int32_t h = int32_t(w->ne) * 128;
        put(u, x + 1, y, h, 0.1875f, 0.35f, side);
        put(u, x + 1, y, h + 128, 0.1875f, 0.025f, side);
        put(u, x + 1, y + 1, h, 12, 0.35f, side);
        put(u, x + 1, y, h + 128, 0.1875f, 0.025f, side);
        put(u, x + 1, y, h, 0.1875f, 0.35f, side);
        put(u, x, y, h, 12, 0.35f, side);
    }
    const Sprite *s = &spr.tiles.catenary[0];
    VBOModelBuilder *b = cgvTileLayersBuilder(store, 0, s->texture, w->chunkCol, w->chunkRow);
    // Each wire runs between two tile corners at the working record's height for its start corner;
    // the diagonal goes from the north-west corner to the south-east one.
    if (pieces & CGV_CATENARY_DIAGONAL) cgvTilePutCatenary(b, x, y, w->nw, x + 1, y + 1, 180, 0, -127, 127, 2, s);
    if (pieces & CGV_CATENARY_NORTH) cgvTilePutCatenary(b, x + 1, y, w->ne, x, y, 180, 1, 0, 127, 1, s);
    if (pieces & CGV_CATENARY_WEST) cgvTilePutCatenary(b, x, y, w->nw, x, y + 1, 180, 0, -127, 0, 1, s);
    if (pieces & CGV_CATENARY_SOUTH) cgvTilePutCatenary(b, x + 1, y + 1, w->se, x, y + 1, 180, 1, 0, 127, 1, s);
    if (pieces & CGV_CATENARY_EAST) cgvTilePutCatenary(b, x + 1, y, w->ne, x + 1, y + 1, 180, 0, -127, 0, 1, s);
}
