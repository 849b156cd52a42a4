// Map editing: tile words (one tile, or a structure's rectangle with its owner),
// landscaping with its rules, smoothing, Explosives price and full undo, and the row and
// column lists of portals. Every change marks the chunks whose meshes it invalidates and
// tells the path state which tiles changed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Map.h"
#include "src/MapIO.h"
#include "src/SceneAccess.h"
#include "src/MapPortals.h"
#include "src/Resources.h"

static const char VORN_SRC[] = "src/MapEdit";

static int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

static void markChunk(CGVMap *map, int32_t cx, int32_t cy, uint8_t bits) {
    if (map->chunkCols == 0 || map->chunkRows == 0) return;
    map->chunkDirty[clampI(cy, 0, int32_t(map->chunkRows) - 1)][clampI(cx, 0, int32_t(map->chunkCols) - 1)] |= bits;
}

// The chunks of the tile and of its eight neighbours: at most two columns by two rows, from
// the chunk of the neighbour before to that of the neighbour after on each axis.
static void markNeighbourhood(CGVMap *map, int32_t x, int32_t y, uint8_t bits) {
    if (map->chunkCols == 0 || map->chunkRows == 0) return;
    int32_t cols = int32_t(map->chunkCols) - 1, rows = int32_t(map->chunkRows) - 1;
    int32_t c0 = clampI((x - 1) / 16, 0, cols), c1 = clampI((x + 1) / 16, 0, cols);
    int32_t r0 = clampI((y - 1) / 16, 0, rows), r1 = clampI((y + 1) / 16, 0, rows);
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t c = c0; c <= c1; c++) map->chunkDirty[r][c] |= bits;
}

static bool inMap(const CGVMap *map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(map->width) && y < int32_t(map->height);
}

// The tree bit of tile (x, y) made to follow its word.
static void putTreeBit(CGVMap *map, int32_t x, int32_t y, uint32_t word) {
    size_t i = cgvMapTreeBitIndex(map, x, y);
    uint64_t bit = uint64_t(1) << (i & 63);
    if (((word >> 16) & 0xFF) == CGV_GROUND_PLAIN) map->treeBits[i >> 6] |= bit;
    else map->treeBits[i >> 6] &= ~bit;
}

// The map whose structures a load is reading on this thread (cgvMapLoadingStructures): their
// tile writes mark no chunks.
namespace {
thread_local const CGVMap *loadingMap;
}

void cgvMapLoadingStructures(const CGVMap *map, bool on) { loadingMap = on ? map : nullptr; }

// The bookkeeping of a changed tile word: the tree bit, the track edit count, the chunks
// whose meshes it invalidates, and the trains booked on the tile.
[[gnu::noinline]] static int tileChanged(CGVMap *map, int32_t x, int32_t y, uint32_t old, uint32_t word) {
    uint32_t changed = old ^ word;
    if (changed & 0xFF0000u) putTreeBit(map, x, y, word);
    // What a train reads of a track tile: the track bit, the electrified and high-speed bits.
    if ((((old | word) >> 16) & CGV_GROUND_TRACK) && (changed & (uint32_t(CGV_GROUND_TRACK) << 16 | 0xC0)))
        map->trackEdits++;
    // What a path search reads of a tile: everything below the flags byte of a track tile.
    if ((((old | word) >> 16) & CGV_GROUND_TRACK) && ((old ^ word) & 0xFFFFFFu)) cgvPathsSearchEdited(&map->paths);
    if (map != loadingMap) {
        if (((old >> 16) & 0xFF) != CGV_GROUND_PLAIN || ((word >> 16) & 0xFF) != CGV_GROUND_PLAIN)
            markNeighbourhood(map, x, y, CGV_CHUNK_DIRTY_LAYERS);
        uint32_t flagsChanged = changed >> 24;
        if (flagsChanged & (CGV_TILE_DARKEN_CORNERS | CGV_TILE_BARE_EARTH))
            markNeighbourhood(map, x, y, CGV_CHUNK_DIRTY_GROUND);
        else if (flagsChanged & (CGV_TILE_SHADOW | CGV_TILE_NO_GROUND))
            markChunk(map, x / 16, y / 16, CGV_CHUNK_DIRTY_GROUND);
    }
    cgvPathsInvalidateTile(&map->paths, x, y);
    return 1;
}

// A row's tiles in groups of 64 chunks: the bits of one offset inside the chunks (x & 15)
// gather in a word of their own, which then goes to its place in one or two writes, where
// setting the bits one tile at a time wrote a word a tile.
void cgvMapTreeBitsRebuild(CGVMap *map) {
    uint64_t *bits = map->treeBits;
    std::memset(bits, 0, size_t(256) * map->treeBitsStride * sizeof(uint64_t));
    size_t cols = (size_t(map->width) + 15) / 16, positionBits = size_t(map->treeBitsStride) * 64;
    for (uint32_t y = 0; y < map->height; y++) {
        const uint32_t *row = map->tiles[y];
        for (uint32_t x0 = 0; x0 < map->width; x0 += 1024) {
            uint32_t x1 = map->width - x0 > 1024 ? x0 + 1024 : map->width;
            uint64_t gathered[16] = {};
            for (uint32_t x = x0; x < x1; x++)
                gathered[x & 15] |= uint64_t(((row[x] >> 16) & 0xFF) == CGV_GROUND_PLAIN) << ((x >> 4) & 63);
            for (uint32_t dx = 0; dx < 16; dx++) {
                uint64_t word = gathered[dx];
                if (!word) continue;
                size_t at = ((y & 15) * 16 + dx) * positionBits + size_t(y >> 4) * cols + x0 / 16;
                uint32_t shift = uint32_t(at & 63);
                bits[at >> 6] |= word << shift;
                if (shift && (word >> (64 - shift))) bits[(at >> 6) + 1] |= word >> (64 - shift);
            }
        }
    }
}

int cgvMapSetTile(CGVMap *map, int32_t x, int32_t y, uint32_t word) {
    // Unsigned compares: a negative coordinate wraps past every width and height.
    if (uint32_t(x) >= map->width || uint32_t(y) >= map->height) return 0;
    uint32_t *tile = &map->tiles[y][x];
    uint32_t old = *tile;
    if (old == word) return 1;
    *tile = word;
    // Only byte 0 changes on plain ground (a tree growing or ageing every few steps): plain
    // ground has no track bit and keeps its code and flags, so tileChanged would count no
    // track edit and mark no chunk; only the bookings hear of it.
    if ((old ^ word) >> 8 == 0 && ((word >> 16) & 0xFF) == CGV_GROUND_PLAIN) {
        cgvPathsInvalidateTile(&map->paths, x, y);
        return 1;
    }
    return tileChanged(map, x, y, old, word);
}

void cgvMapSetArea(CGVMap *map, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t word, CGVStructure *owner) {
    int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    if (x1 > map->width) x1 = map->width;
    if (y1 > map->height) y1 = map->height;
    for (int64_t ty = y0; ty < y1; ty++)
        for (int64_t tx = x0; tx < x1; tx++) {
            // The owner first: a train booked over the tile plans anew as its word changes,
            // and finds the tile's new owner (none, for a cut station's tiles) already there.
            if (map->owners[ty][tx] != owner) cgvPathsSearchEdited(&map->paths);
            map->owners[ty][tx] = owner;
            cgvMapSetTile(map, int32_t(tx), int32_t(ty), word);
        }
}

// ---------------------------------------------------------------- landscaping rules

static bool near(int32_t e, int32_t m) { return e == m || e + 1 == m; }
static int32_t maxI(int32_t a, int32_t b) { return a > b ? a : b; }
static int32_t edgeLevel(int32_t a, int32_t b) { return maxI(a, b) - (a == b ? 1 : 0); }

static int32_t trackRules(CGVMap *map, int32_t tx, int32_t ty, int32_t cx, int32_t cy, int32_t e) {
    uint32_t word = map->tiles[ty][tx];
    uint32_t trk = word & 63, g = (word >> 16) & 0xFF, r = (word >> 8) & 1;
    int32_t nw = map->heights[ty][tx], ne = map->heights[ty][tx + 1];
    int32_t sw = map->heights[ty + 1][tx], se = map->heights[ty + 1][tx + 1];
    bool atW = cx == tx, atN = cy == ty;
    int32_t maxN = maxI(nw, ne), maxS = maxI(sw, se), maxW = maxI(nw, sw), maxE = maxI(ne, se);
    int32_t levelN = edgeLevel(nw, ne), levelS = edgeLevel(sw, se);
    int32_t levelW = edgeLevel(nw, sw), levelE = edgeLevel(ne, se);
    bool ramp = g == CGV_GROUND_TRACK_RAMP;

    // Lowering under the track, unless the moved corner lies off a single diagonal piece.
    if (e < maxI(maxN, maxS) - 1) {
        CGVStructure *owner = map->owners[ty][tx];
        if (!owner || !(owner->flags & CGV_STRUCT_BRIDGE)) {
            bool neOrSw = (atN && !atW) || (!atN && atW);
            bool spared = (neOrSw && (trk == 0x08 || trk == 0x10 || trk == 0x18)) ||
                          (!neOrSw && (trk == 0x04 || trk == 0x20 || trk == 0x24));
            if (!spared) return CGV_LANDSCAPE_RAILROAD;
        }
    }
    // West and east edges; a ramp accepts its own slope.
    if (atW && (trk & 0x15)) {
        if (ramp && r == 0 && near(e, maxE)) {
            if (atN && (trk & 0x0E) && !near(e, maxS) && e != levelN) return CGV_LANDSCAPE_RAILROAD;
            if (!atN && (trk & 0x32) && e != levelS) return CGV_LANDSCAPE_RAILROAD;
            return 0;
        }
        if (e != levelW) return CGV_LANDSCAPE_RAILROAD;
    } else if (!atW && (trk & 0x29)) {
        if (ramp && r == 1 && near(e, maxW)) {
            if (atN && (trk & 0x0E) && e != levelN) return CGV_LANDSCAPE_RAILROAD;
            if (!atN && (trk & 0x32) && !near(e, maxN) && e != levelS) return CGV_LANDSCAPE_RAILROAD;
            return 0;
        }
        if (e != levelE) return CGV_LANDSCAPE_RAILROAD;
    }
    // North and south edges.
    if (atN) {
        if ((trk & 0x0E) && (!ramp || r == 1 || !near(e, maxS)) && e != levelN) return CGV_LANDSCAPE_RAILROAD;
    } else {
        if ((trk & 0x32) && (!ramp || r == 0 || !near(e, maxN)) && e != levelS) return CGV_LANDSCAPE_RAILROAD;
    }
    return 0;
}

int32_t cgvMapLandscapeCheckTile(CGVMap *map, int32_t tx, int32_t ty, int32_t cx, int32_t cy, int32_t e) {
    uint32_t word = map->tiles[ty][tx];
    uint32_t g = (word >> 16) & 0xFF, flags = word >> 24;
    if (g & CGV_GROUND_TRACK) {
        int32_t code = trackRules(map, tx, ty, cx, cy, e);
        if (code) return code;
    } else if (flags & CGV_TILE_LEVEL_BUILDING) {
        int32_t c[4] = {map->heights[ty][tx], map->heights[ty][tx + 1], map->heights[ty + 1][tx],
                        map->heights[ty + 1][tx + 1]};
        int32_t m = maxI(maxI(c[0], c[1]), maxI(c[2], c[3]));
        int32_t moved = (cy == ty ? 0 : 2) + (cx == tx ? 0 : 1);
        int32_t atTop = 0;
        for (int32_t i = 0; i < 4; i++) atTop += c[i] == m;
        if (e > m || e < m - 1 || (c[moved] == m && atTop == 1)) return CGV_LANDSCAPE_BUILDING;
    }
    if (flags & CGV_TILE_LOCKED) return CGV_LANDSCAPE_LOCKED;
    for (AList *list : {&map->rowPortals[ty], &map->colPortals[tx]})
        for (uint32_t i = 0; i < list->count; i++) {
            auto *portal = static_cast<Portal *>(list->data[i].p);
            if (portal->intersects(portal, tx, ty, e) & 1)
                return (portal->s.flags & 0x4) ? CGV_LANDSCAPE_TUNNEL : CGV_LANDSCAPE_BRIDGE;
        }
    return 0;
}

// The tiles around corner (x, y) in the order the checks visit them.
static int32_t checkCornerTiles(CGVMap *map, int32_t *outX, int32_t *outY, int32_t x, int32_t y, int32_t e) {
    const int32_t around[4][2] = {{x, y}, {x - 1, y}, {x, y - 1}, {x - 1, y - 1}};
    for (const auto &t : around) {
        if (!inMap(map, t[0], t[1])) continue;
        int32_t code = cgvMapLandscapeCheckTile(map, t[0], t[1], x, y, e);
        if (code) {
            *outX = t[0];
            *outY = t[1];
            return code;
        }
    }
    return 0;
}

int32_t cgvMapLandscapeCheckCorner(CGVMap *map, int32_t *outX, int32_t *outY, int32_t x, int32_t y, int32_t e) {
    return checkCornerTiles(map, outX, outY, x, y, e);
}

// ---------------------------------------------------------------- landscaping

static void logChange(CGVMap *map, int32_t x, int32_t y, uint8_t previous) {
    CGVLandscapeUndo entry{uint16_t(x), uint16_t(y), previous};
    pListAddV(&map->landscapeUndo, 1, &entry);
}

static void restore(CGVMap *map) {
    auto *log = reinterpret_cast<CGVLandscapeUndo *>(map->landscapeUndo.data);
    for (uint32_t i = map->landscapeUndo.count; i-- > 0;) map->heights[log[i].y][log[i].x] = log[i].height;
    pListClear(&map->landscapeUndo);
}

static int32_t failed(CGVMap *map, int64_t *cost, int64_t steps, int32_t code) {
    *cost = steps * 2000;
    restore(map);
    return code;
}

int32_t cgvMapLandscape(CGVScene *scene, CGVMap *map, int32_t *outX, int32_t *outY, int64_t *cost, int32_t x0, int32_t y0,
                        int32_t x1, int32_t y1, int32_t target, int32_t mode) {
    int32_t xmin = x0 < x1 ? x0 : x1, xmax = x0 < x1 ? x1 : x0;
    int32_t ymin = y0 < y1 ? y0 : y1, ymax = y0 < y1 ? y1 : y0;
    int32_t X1 = xmax < int32_t(map->width) ? xmax : int32_t(map->width);
    int32_t Y1 = ymax < int32_t(map->height) ? ymax : int32_t(map->height);
    int32_t X0 = xmin > 0 ? xmin : 0, Y0 = ymin > 0 ? ymin : 0;
    if (X1 < 0 || Y1 < 0) {
        *outX = X1;
        *outY = Y1;
        return CGV_LANDSCAPE_OUTSIDE;
    }
    if (Y0 > int32_t(map->height) || X0 > int32_t(map->width)) {
        *outX = X0;
        *outY = Y0;
        return CGV_LANDSCAPE_OUTSIDE;
    }
    if (target < 0 || target > 255) {
        *outX = X0;
        *outY = Y0;
        return target < 0 ? CGV_LANDSCAPE_TOO_LOW : CGV_LANDSCAPE_TOO_HIGH;
    }

    int64_t steps = 0;
    *cost = 0;
    pListClear(&map->landscapeUndo);
    for (int32_t y = Y0; y <= Y1; y++)
        for (int32_t x = X0; x <= X1; x++) {
            int32_t old = map->heights[y][x];
            if (old == target) continue;
            int32_t code = checkCornerTiles(map, outX, outY, x, y, target);
            if (code) return failed(map, cost, steps, code);
            logChange(map, x, y, uint8_t(old));
            steps += std::abs(old - target);
            map->heights[y][x] = uint8_t(target);
        }
    if (map->landscapeUndo.count == 0) return CGV_LANDSCAPE_NOTHING;

    // Smoothing: every changed corner ends at most one step from each of its neighbours.
    for (uint32_t i = 0; i < map->landscapeUndo.count; i++) {
        CGVLandscapeUndo entry = reinterpret_cast<CGVLandscapeUndo *>(map->landscapeUndo.data)[i];
        int32_t x = entry.x, y = entry.y;
        int32_t n = map->heights[y][x];
        const int32_t around[4][3] = {{x - 1, y, x > 0},
                                      {x, y - 1, y > 0},
                                      {x + 1, y, x < int32_t(map->width)},
                                      {x, y + 1, y < int32_t(map->height)}};
        for (const auto &c : around) {
            if (!c[2]) continue;
            int32_t q = map->heights[c[1]][c[0]];
            if (std::abs(q - n) <= 1) continue;
            int32_t r = q < n - 1 ? n - 1 : n + 1;
            int32_t code = checkCornerTiles(map, outX, outY, c[0], c[1], r);
            if (code) return failed(map, cost, steps, code);
            logChange(map, c[0], c[1], uint8_t(q));
            steps += std::abs(q - r);
            map->heights[c[1]][c[0]] = uint8_t(r);
        }
    }

    *cost = steps * 2000;
    if (mode == CGV_LANDSCAPE_CHECK) {
        restore(map);
        return CGV_LANDSCAPE_OK;
    }
    if (mode == CGV_LANDSCAPE_PAY) {
        int32_t *goods = scene ? sceneStock(scene) : nullptr;
        int32_t *stock = goods ? &goods[GOOD_EXPLOSIVES] : nullptr;
        if (!stock || *cost > int64_t(*stock)) {
            *outX = X0;
            *outY = Y0;
            restore(map);
            return CGV_LANDSCAPE_EXPLOSIVES;
        }
        *stock -= int32_t(*cost);
        sceneAddLandscaping(scene, uint32_t(steps));
    }

    // Apply: clear the tiles that go with their terrain and mark the chunks around.
    for (uint32_t i = 0; i < map->landscapeUndo.count; i++) {
        CGVLandscapeUndo entry = reinterpret_cast<CGVLandscapeUndo *>(map->landscapeUndo.data)[i];
        int32_t x = entry.x, y = entry.y;
        const int32_t around[4][2] = {{x - 1, y}, {x - 1, y - 1}, {x, y - 1}, {x, y}};
        for (const auto &t : around) {
            if (inMap(map, t[0], t[1]) && ((map->tiles[t[1]][t[0]] >> 24) & CGV_TILE_CLEAR_ON_LANDSCAPE))
                cgvMapSetTile(map, t[0], t[1], 0);
            markChunk(map, t[0] < 0 ? -1 : t[0] / 16, t[1] < 0 ? -1 : t[1] / 16,
                      CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
        }
    }
    pListClear(&map->landscapeUndo);
    return CGV_LANDSCAPE_OK;
}

// ---------------------------------------------------------------- messages

const char *cgvLandscapeMessage(int32_t direction, int32_t code) {
    static const char *const messages[11][3] = {
        {"Cannot raise the terrain here", "Cannot flatten the terrain here", "Cannot lower the terrain here"},
        {},
        {"Cannot raise the terrain here because it is outside the map",
         "Cannot flatten the terrain here because it is outside the map",
         "Cannot lower the terrain here because it is outside the map"},
        {"Cannot raise the terrain here because the land is already at minimum height",
         "Cannot flatten the terrain here because the land is already at minimum height",
         "Cannot lower the terrain here because the land is already at minimum height"},
        {"Cannot raise the terrain here because the land is already at maximum height",
         "Cannot flatten the terrain here because the land is already at maximum height",
         "Cannot lower the terrain here because the land is already at maximum height"},
        {"Cannot raise the terrain here because it would damage the railroad",
         "Cannot flatten the terrain here because it would damage the railroad",
         "Cannot lower the terrain here because it would damage the railroad"},
        {"Cannot raise the terrain here because it would damage the building",
         "Cannot flatten the terrain here because it would damage the building",
         "Cannot lower the terrain here because it would damage the building"},
        {"Cannot raise the terrain here because the land under the building cannot be changed",
         "Cannot flatten the terrain here because the land under the building cannot be changed",
         "Cannot lower the terrain here because the land under the building cannot be changed"},
        {"Cannot raise the terrain here because it would damage the bridge",
         "Cannot flatten the terrain here because it would damage the bridge",
         "Cannot lower the terrain here because it would damage the bridge"},
        {"Cannot raise the terrain here because it would damage the tunnel",
         "Cannot flatten the terrain here because it would damage the tunnel",
         "Cannot lower the terrain here because it would damage the tunnel"},
        {"Cannot raise the terrain because you do not have enough explosives",
         "Cannot flatten the terrain because you do not have enough explosives",
         "Cannot lower the terrain because you do not have enough explosives"},
    };
    int32_t column = direction > 0 ? 0 : direction == 0 ? 1 : 2;
    int32_t row = code >= 2 && code <= 10 ? code : 0;
    return messages[row][column];
}

// ---------------------------------------------------------------- portals

static void markPortalSpan(CGVMap *map, const Portal *p) {
    int32_t cx0 = (p->x1 < p->x2 ? p->x1 : p->x2) / 16, cx1 = (p->x1 < p->x2 ? p->x2 : p->x1) / 16;
    int32_t cy0 = (p->y1 < p->y2 ? p->y1 : p->y2) / 16, cy1 = (p->y1 < p->y2 ? p->y2 : p->y1) / 16;
    if (map->chunkCols == 0 || map->chunkRows == 0) return;
    cx0 = clampI(cx0, 0, int32_t(map->chunkCols) - 1);
    cx1 = clampI(cx1, 0, int32_t(map->chunkCols) - 1);
    cy0 = clampI(cy0, 0, int32_t(map->chunkRows) - 1);
    cy1 = clampI(cy1, 0, int32_t(map->chunkRows) - 1);
    for (int32_t cy = cy0; cy <= cy1; cy++)
        for (int32_t cx = cx0; cx <= cx1; cx++) map->chunkDirty[cy][cx] |= CGV_CHUNK_DIRTY_GROUND;
}

// The list a portal belongs in, or null when its first end lies outside the map.
static AList *portalList(CGVMap *map, const Portal *p) {
    if (p->side & 1) return p->x1 >= 0 && p->x1 < int32_t(map->width) ? &map->colPortals[p->x1] : nullptr;
    return p->y1 >= 0 && p->y1 < int32_t(map->height) ? &map->rowPortals[p->y1] : nullptr;
}

Portal *cgvMapPortalEndAt(const CGVMap *map, int32_t x, int32_t y, int32_t level, bool *first) {
    for (AList *list : {&map->rowPortals[y], &map->colPortals[x]})
        for (uint32_t i = 0; i < list->count; i++) {
            auto *p = static_cast<Portal *>(list->data[i].p);
            if (level >= 0 && p->level != level) continue;
            if (p->x1 == x && p->y1 == y) {
                if (first) *first = true;
                return p;
            }
            if (p->x2 == x && p->y2 == y) {
                if (first) *first = false;
                return p;
            }
        }
    return nullptr;
}

void cgvMapAddPortal(CGVMap *map, Portal *portal) {
    if (portal->side <= 3 && !portalList(map, portal))
        THROW(EX_ILLEGAL, "Portal at %i %i lies outside the map", portal->x1, portal->y1);
    if (portal->s.flags & 0x8) markPortalSpan(map, portal);
    if (portal->side <= 3) aListAdd(portalList(map, portal), value64P(portal));
    cgvPathsSearchEdited(&map->paths);
    Listener key{};
    key.other = &map->d;
    key.callback = cgvMapRemovePortal;
    key.data = map;
    listenerAdd(&portal->s.d.listeners, key);
}

void cgvMapRemovePortal(Listener *key, void *subject, int) {
    auto *map = static_cast<CGVMap *>(key->data);
    auto *portal = static_cast<Portal *>(subject);
    markPortalSpan(map, portal);
    cgvPathsSearchEdited(&map->paths);
    AList *list = portalList(map, portal);
    int64_t index = list ? aListIndexOfV(list, portal) : -1;
    if (index < 0) {
        // A disposal listener cannot raise to anyone: report the broken list and go on.
        lfprintln(__func__, VORN_SRC, __LINE__, stderr, "Disposed portal at %i %i missing from portal list (dir=%u)",
                  portal->x1, portal->y1, unsigned(portal->side));
        return;
    }
    aListRemove(list, uint32_t(index));
}
