#include "src/tiles/Vegetation.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "Vorn/src/math/Noise.h"
#include "src/Map.h"
#include "src/SceneAccess.h"
#include "src/StepOrder.h"
#include "src/tiles/TileBuild.h"
#include "src/MapPortals.h"

namespace {

bool inside(const CGVMap *map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(map->width) && y < int32_t(map->height);
}

bool isTree(uint32_t word) { return uint8_t(word >> 16) == CGV_GROUND_TREE; }
// (The map keeps a bit for every tile of plain ground: the sweep visits the tiles set there.)
static_assert(uint32_t(CGV_GROUND_TREE) == uint32_t(CGV_GROUND_PLAIN), "the tree bits name the trees");

uint8_t lowestCorner(const CGVMap *map, int32_t x, int32_t y) {
    uint8_t m = map->heights[y][x];
    if (map->heights[y][x + 1] < m) m = map->heights[y][x + 1];
    if (map->heights[y + 1][x] < m) m = map->heights[y + 1][x];
    if (map->heights[y + 1][x + 1] < m) m = map->heights[y + 1][x + 1];
    return m;
}

uint32_t fertilityAt(const CGVMap *map, int32_t x, int32_t y) {
    return map->fertility[cgvMapHeightBand(map, lowestCorner(map, x, y))];
}

uint32_t drawnType(uint32_t growth) { return growth == 0 ? 2 : growth < 32 ? 0 : 1; }

// Writes a tree (or bare ground, word 0). The map's edit rules rebuild a chunk's layers
// only when a ground code changes; a tree that changes its model (sapling, pine, dead)
// keeps its ground code, so its chunk is marked here. Dirty bits are local render state.
// The same with the tile's present word old known.
void writeTreeOver(CGVMap *map, int32_t x, int32_t y, uint32_t old, uint32_t word) {
    cgvMapSetTile(map, x, y, word);
    if (isTree(old) && isTree(word) && drawnType(old & 0xFF) != drawnType(word & 0xFF))
        map->chunkDirty[y / 16][x / 16] |= CGV_CHUNK_DIRTY_LAYERS;
}
void writeTree(CGVMap *map, int32_t x, int32_t y, uint32_t word) { writeTreeOver(map, x, y, map->tiles[y][x], word); }

// The crowding rule on one tile; true when it held a tree.
bool thin(CGVMap *map, int32_t x, int32_t y) {
    uint32_t word = map->tiles[y][x];
    if (!isTree(word)) return false;
    uint32_t g = word & 0xFF;
    if (g < 9) writeTree(map, x, y, 0);
    else if (g < 32) writeTree(map, x, y, CGV_TREE_WORD + g - 8);
    return true;
}

}  // namespace

uint32_t cgvVegetationCap(uint32_t f) { return 255 - ((255 - f) * (255 - f)) / 255; }

uint32_t cgvVegetationEvenBits(uint32_t v) {
    return ((v >> 6) & 1) | ((v >> 4) & 1) << 1 | ((v >> 2) & 1) << 2 | (v & 1) << 3;
}

uint32_t cgvVegetationOddBits(uint32_t v) {
    return ((v >> 7) & 1) | ((v >> 5) & 1) << 1 | ((v >> 3) & 1) << 2 | ((v >> 1) & 1) << 3;
}

void cgvVegetationFill(CGVMap *map) {
    const uint64_t mask = (uint64_t(1) << 48) - 1;
    uint64_t s = ((map->seed + CGV_SEED_VEGETATION) ^ 0x5DEECE66DULL) & mask;
    auto draw = [&] {
        s = (s * 0x5DEECE66DULL + 11) & mask;
        return s;
    };
    const int32_t w = map->width, h = map->height;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            if ((x > 0 && isTree(map->tiles[y][x - 1])) || (x > 0 && y > 0 && isTree(map->tiles[y - 1][x - 1])) ||
                (y > 0 && isTree(map->tiles[y - 1][x])) || (y > 0 && x + 1 < w && isTree(map->tiles[y - 1][x + 1])))
                continue;
            uint32_t f = fertilityAt(map, x, y);
            if (((draw() >> 16) % 1024) < f) {
                uint32_t growth = uint32_t(draw() >> 16) % cgvVegetationCap(f);
                map->tiles[y][x] = CGV_TREE_WORD + growth;
            }
        }
    cgvMapTreeBitsRebuild(map);
}

int cgvTreeThin(CGVMap *map, int32_t x, int32_t y) {
    if (!inside(map, x, y)) return 0;
    return thin(map, x, y) ? 1 : 0;
}

namespace {

// Where the seedling of noise value h from the tree at (x, y) falls.
void seedTarget(uint32_t h, int32_t x, int32_t y, int32_t *tx, int32_t *ty) {
    *tx = x + int32_t(h & 7) - 3 - ((h & 4) ? 0 : 1);
    *ty = y + int32_t((h >> 3) & 7) - 3 - ((h & 32) ? 0 : 1);
}

// The seedling of noise value h lands on (tx, ty) when that is open, fertile ground under
// no portal; it then joins the list the step ends with.
void seedAt(CGVMap *map, int32_t tx, int32_t ty, uint32_t h) {
    if (!inside(map, tx, ty) || (uint8_t(map->tiles[ty][tx] >> 16) & 0x7F) != 0) return;
    uint8_t m = lowestCorner(map, tx, ty);
    if (((h >> 6) & 127) >= map->fertility[cgvMapHeightBand(map, m)]) return;
    for (AList *list : {&map->rowPortals[ty], &map->colPortals[tx]})
        for (uint32_t i = 0; i < list->count; i++) {
            auto *portal = static_cast<Portal *>(list->data[i].p);
            if ((portal->s.flags & 0x08) && portal->intersects(portal, tx, ty, m)) return;
        }
    // Appended in place (the list's own tail, then its count and change hook).
    CGVVegetationEntry e{int16_t(tx), int16_t(ty)};
    std::memcpy(pListTail(&map->vegetationList, 1), &e, sizeof e);
    pListAdded(&map->vegetationList, 1);
}

}  // namespace

void cgvVegetationSeed(CGVMap *map, int32_t x, int32_t y) {
    uint32_t n = map->noiseCounter;
    map->noiseCounter = n + 1;
    uint32_t h = uint32_t(iNoiseI(int32_t(n)));
    int32_t tx, ty;
    seedTarget(h, x, y, &tx, &ty);
    seedAt(map, tx, ty, h);
}

namespace {

// The trees that sow during a sweep, in the order they sow, up to a batch. What sowing reads
// the sweep never changes: a seedling lands where the tile's ground code, bit 7 aside, is 0,
// and a tended tree's tile only ever becomes a tree's (0x80) or bare ground (0) again;
// heights, fertility and portals stay. So a batch sows after the trees that follow it in
// the sweep were tended, with what it will read asked for first, and lands exactly the
// seedlings one sowing at a time would, drawing the same noise in the same order.
struct Sowing {
    enum : uint32_t { BATCH = 256 };
    int32_t x[BATCH], y[BATCH];
    uint32_t count;
};

void sow(CGVMap *map, Sowing *sowing) {
    const uint32_t n = sowing->count, base = map->noiseCounter;
    struct Target {
        int32_t x, y;
        uint32_t h;
    } targets[Sowing::BATCH];
    for (uint32_t i = 0; i < n; i++) {
        Target &t = targets[i];
        t.h = uint32_t(iNoiseI(int32_t(base + i)));
        seedTarget(t.h, sowing->x[i], sowing->y[i], &t.x, &t.y);
        if (!inside(map, t.x, t.y)) continue;
        __builtin_prefetch(map->tiles[t.y] + t.x, 0, 0);
        __builtin_prefetch(map->heights[t.y] + t.x, 0, 0);
        __builtin_prefetch(map->heights[t.y] + t.x + 1, 0, 0);
        __builtin_prefetch(map->heights[t.y + 1] + t.x, 0, 0);
        __builtin_prefetch(map->heights[t.y + 1] + t.x + 1, 0, 0);
        __builtin_prefetch(&map->rowPortals[t.y], 0, 0);
        __builtin_prefetch(&map->colPortals[t.x], 0, 0);
    }
    map->noiseCounter = base + n;
    for (uint32_t i = 0; i < n; i++) seedAt(map, targets[i].x, targets[i].y, targets[i].h);
    sowing->count = 0;
}

// One sowing attempt of the tree at (x, y), as cgvVegetationSeed makes it, in turn.
void sowFrom(CGVMap *map, Sowing *sowing, int32_t x, int32_t y) {
    if (sowing->count == Sowing::BATCH) sow(map, sowing);
    sowing->x[sowing->count] = x;
    sowing->y[sowing->count] = y;
    sowing->count++;
}

// What one step's sweep gives every tree it tends. Fertility and the ceilings are the map's
// and stay as they are during the step: the tile writes and the paths they cut touch neither.
struct Sweep {
    Sowing *sowing;
    CGVMap *map;
    int32_t dx, dy;        // where a grown tree looks for a grown neighbour to sow with
    uint32_t r;            // the step's draw: a tree grows while it is under its fertility
    bool anyGrows;         // r lies under some band's fertility
    uint32_t ceiling[4];   // cgvVegetationCap of each band's fertility
};

// The sweep's turn of the tree at (x, y), whose tile word is word: a dead tree is cleared; a
// grown one beside another grown one sows twice; with the step's draw under its fertility it
// grows a year, dying when it reaches its ceiling. Out of line: most tiles the sweep visits
// hold no tree, and its loop stays small.
[[gnu::noinline]] void tendTree(const Sweep &s, int32_t x, int32_t y, uint32_t word) {
    CGVMap *map = s.map;
    uint32_t g = word & 0xFF;
    if (g == 0) {
        cgvMapSetTile(map, x, y, 0);
        return;
    }
    int32_t dx = s.dx, dy = s.dy;
    if ((dx || dy) && g >= 32 && inside(map, x + dx, y + dy) && (map->tiles[y + dy][x + dx] & 0xFF) > 31) {
        sowFrom(map, s.sowing, x, y);
        sowFrom(map, s.sowing, x + dx, y + dy);
    }
    // When r reaches every band's fertility no tree grows this step (fertility is pure).
    if (!s.anyGrows) return;
    uint32_t band = cgvMapHeightBand(map, lowestCorner(map, x, y));
    if (s.r < map->fertility[band]) {
        uint32_t next = (g + 1) & 255;
        if (next >= s.ceiling[band]) next = 0;
        // The tile still holds word: the seedlings above wrote no tile.
        writeTreeOver(map, x, y, word, CGV_TREE_WORD + next);
    }
}

}  // namespace

void cgvVegetationStepAt(CGVMap *map, uint64_t c) {
    uint32_t b = uint32_t(c & 255), t = uint32_t((c >> 8) & 255);
    int32_t col0 = int32_t(cgvVegetationEvenBits(b)), row0 = int32_t(cgvVegetationOddBits((b + 1) & 255));
    const int32_t w = map->width, h = map->height;
    if (row0 < h) {
        Sowing sowing;
        sowing.count = 0;
        Sweep s{};
        s.sowing = &sowing;
        s.map = map;
        s.dx = int32_t(cgvVegetationOddBits(t));
        s.dy = int32_t(cgvVegetationEvenBits((t + 1) & 255));
        s.r = uint32_t(iNoiseI(int32_t(uint32_t(c)))) & 127;
        for (uint32_t band = 0; band < 4; band++) {
            s.anyGrows |= s.r < map->fertility[band];
            s.ceiling[band] = cgvVegetationCap(map->fertility[band]);
        }
        // Every 16th tile of every 16th row, row by row: the set tree bits of this sweep
        // position, lowest first. A tree's turn writes only its own tile (the seedlings wait
        // for sow and the list below), so the next trees can be found, and what their turns
        // will read asked for, while these are tended: on a large map each of those reads
        // is a line no step has read for 256 steps, and the waits then overlap instead of
        // following one another. Asked for as read once: they would only push out of the
        // caches what every step reads.
        const uint64_t *bits = map->treeBits + size_t(row0 * 16 + col0) * map->treeBitsStride;
        const uint32_t words = map->treeBitsStride, cols = (uint32_t(w) + 15) / 16;
        struct Found {
            int32_t x, y;
        };
        constexpr uint32_t BATCH = 32;
        Found found[2][BATCH];
        uint32_t word = 0;
        uint64_t pending = words ? bits[0] : 0;
        const uint64_t *booked = map->paths.booked;
        const size_t bookedWidth = map->paths.width;
        const bool looks = s.dx || s.dy;
        // The next trees, up to a batch, with what their turns read asked for. (Asked for
        // here, where the loop has effects of its own: a function that does nothing but ask
        // counts as free of effects to the compiler, which then drops its calls.)
        auto gather = [&](Found *out) {
            uint32_t n = 0;
            while (n < BATCH) {
                while (!pending) {
                    if (++word >= words) return n;
                    pending = bits[word];
                }
                uint32_t k = word * 64 + uint32_t(__builtin_ctzll(pending));
                pending &= pending - 1;
                int32_t x = col0 + 16 * int32_t(k % cols), y = row0 + 16 * int32_t(k / cols);
                out[n++] = Found{x, y};
                __builtin_prefetch(map->tiles[y] + x, 1, 0);
                const uint8_t *top = map->heights[y], *bottom = map->heights[y + 1];
                __builtin_prefetch(top + x, 0, 0);
                __builtin_prefetch(top + x + 1, 0, 0);
                __builtin_prefetch(bottom + x, 0, 0);
                __builtin_prefetch(bottom + x + 1, 0, 0);
                if (looks && x + s.dx < w && y + s.dy < h) __builtin_prefetch(map->tiles[y + s.dy] + x + s.dx, 0, 0);
                if (booked) __builtin_prefetch(booked + ((size_t(y) * bookedWidth + size_t(x)) >> 6), 0, 0);
            }
            return n;
        };
        Found *now = found[0], *next = found[1];
        uint32_t count = gather(now);
        while (count) {
            uint32_t nextCount = gather(next);
            for (uint32_t i = 0; i < count; i++) {
                int32_t x = now[i].x, y = now[i].y;
                uint32_t tile = map->tiles[y][x];
                if (isTree(tile)) tendTree(s, x, y, tile);
            }
            std::swap(now, next);
            count = nextCount;
        }
        sow(map, &sowing);
    }
    // The seedlings, in the order they fell; each reads and may write the tiles around it, so
    // the rows a few entries ahead are asked for while this one is crowded (in the loop
    // itself: see the sweep's gather).
    const auto *list = reinterpret_cast<const CGVVegetationEntry *>(map->vegetationList.data);
    const uint32_t seedlings = map->vegetationList.count;
    constexpr uint32_t AHEAD = 8;
    for (uint32_t i = 0; i < seedlings + AHEAD; i++) {
        if (i < seedlings) {
            int32_t x = list[i].x, y = list[i].y;
            int32_t left = x - 1 < 0 ? 0 : x - 1 < w ? x - 1 : w - 1, right = x + 1 < 0 ? 0 : x + 1 < w ? x + 1 : w - 1;
            for (int32_t oy = -1; oy <= 1; oy++)
                if (y + oy >= 0 && y + oy < h) {
                    __builtin_prefetch(map->tiles[y + oy] + left, 0, 0);
                    __builtin_prefetch(map->tiles[y + oy] + right, 0, 0);
                }
        }
        if (i < AHEAD) continue;
        int32_t x = list[i - AHEAD].x, y = list[i - AHEAD].y;
        bool present = false;
        for (int32_t oy = -1; oy <= 1; oy++)
            for (int32_t ox = -1; ox <= 1; ox++)
                if (inside(map, x + ox, y + oy) && isTree(map->tiles[y + oy][x + ox])) {
                    thin(map, x + ox, y + oy);
                    present = true;
                }
        if (!present && inside(map, x, y)) cgvMapSetTile(map, x, y, CGV_TREE_WORD + 1);
    }
    pListClear(&map->vegetationList);
}

void cgvVegetationStep(CGVMap *map) { cgvVegetationStepAt(map, sceneClockSteps(map->scene)); }
