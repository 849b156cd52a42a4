// The town: the hall, its growth and its houses (see Town.h). Drawing lives in TownRender.
#include "src/structures/Town.h"

#include <cstdarg>
#include <cstring>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVRandom.h"
#include "src/Map.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/structures/Production.h"

// Runs the town: one hall per scene that feeds its houses each step, turns unmet needs into anger
// and stigma, and grows by placing houses on rings around itself. The houses add to the hall's
// industry while they stand. The hall draws from its own 48-bit linear congruential generator,
// whose state, multiplier and addend are saved, so growth goes the same way after loading. The
// hall and its houses share one industry: each house raises its capacities, power draw and
// per-type counters when built and takes them back when disposed, and the step and cycle read
// those counters. A hall spot is found by a cost search over the map or taken as given, and the
// ring around a new hall is paved.
static const char VORN_SRC[] = "src/structures/Town";

// The hall record keeps its step line at CGV_STRUCTURE_STEP_LINE; houses register no step.
static RecordPool cgvTownHallPool{.recordSize = sizeof(CGVTownHall), .lineOffset = CGV_STRUCTURE_STEP_LINE};
static RecordPool cgvHousePool{sizeof(CGVHouse)};

extern const KivDeclaration KIV_FUNC_townHallRead;
extern const KivDeclaration KIV_FUNC_houseRead;

namespace {

// Record versions: the hall reader accepts 0 to 3 and fills in the fields older records lack;
// houses accept only 0.
enum : uint32_t { HALL_VERSION = 3, HOUSE_VERSION = 0 };
// The generator keeps 48 bits of state.
enum : uint64_t { LCG_MASK = (uint64_t(1) << 48) - 1, LCG_MULTIPLIER = 0x5DEECE66Dull, LCG_ADDEND = 11 };

bool onMap(const CGVMap *map, int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < map->width && y < map->height; }

// The town never writes row 0 or column 0.
bool inTownBounds(const CGVMap *map, int64_t x, int64_t y) {
    return x > 0 && y > 0 && x < map->width && y < map->height;
}

// The ground kind is byte 2 of a tile word and the tile flags are byte 3.
uint8_t groundOf(uint32_t word) { return uint8_t(word >> 16); }
uint8_t flagsOf(uint32_t word) { return uint8_t(word >> 24); }

void tileCorners(const CGVMap *map, int32_t x, int32_t y, uint8_t *low, uint8_t *high) {
    uint8_t lo = 255, hi = 0;
    for (int32_t dy = 0; dy <= 1; dy++)
        for (int32_t dx = 0; dx <= 1; dx++) {
            uint8_t h = cgvMapCornerHeight(map, x + dx, y + dy);
            if (h < lo) lo = h;
            if (h > hi) hi = h;
        }
    *low = lo;
    *high = hi;
}

// ---------------------------------------------------------------- counters

int64_t counter(const CGVIndustry *in, const char *name) {
    // A counter that was never set reads as 0.
    const LHMapEntry *e = lhMapGetEntry(&in->transientCounters, name);
    return e ? e->value.i : 0;
}

// The new value is the old one, or 0, plus delta.
void addCounter(CGVIndustry *in, const char *name, int64_t delta) {
    lhMapPut(&in->transientCounters, name, value64I(counter(in, name) + delta));
}

void recomputeDiversity(CGVIndustry *in) {
    uint64_t kinds = 0, total = 0, largest = 0;
    for (uint32_t t = 0; t < CGV_HOUSE_TYPE_COUNT; t++) {
        int64_t c = counter(in, kivStr_HouseType(int32_t(t)));
        if (c <= 0) continue;
        kinds++;
        total += uint64_t(c);
        if (uint64_t(c) > largest) largest = uint64_t(c);
    }
    // With kinds types present, total houses and largest the biggest count, d = 2 × total × kinds
    // / (largest × CGV_HOUSE_TYPE_COUNT). Equal numbers of every type give 2 ×
    // CGV_HOUSE_TYPE_COUNT; with no houses d is 0.
    uint64_t d = largest ? (2 * total * kinds) / (largest * CGV_HOUSE_TYPE_COUNT) : 0;
    lhMapPut(&in->transientCounters, CGV_HOUSE_DIVERSITY, value64I(int64_t(d)));
}

// The number of bits n needs: 0 for 0, 1 for 1, 3 for 5, 4 for 10. Zero is handled on its own
// because __builtin_clzll(0) is undefined.
uint32_t bitLength(uint64_t n) { return n ? 64 - uint32_t(__builtin_clzll(n)) : 0; }

// ---------------------------------------------------------------- the generator

uint32_t draw(CGVTownHall *h) {
    // state = (state × multiplier + addend) mod 2^48; the result is bits 16 to 47, the high 32
    // bits of the state.
    h->randomState = (h->randomState * h->randomMultiplier + h->randomAddend) & LCG_MASK;
    return uint32_t(h->randomState >> 16);
}

CGVTownHall *hallOf(const CGVScene *scene) { return reinterpret_cast<CGVTownHall *>(scene->townHall); }

void logCause(uint32_t quality, CGVTownHall *hall, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Logs a formatted event with the hall as its cause. va_end runs on the throw path too, before the
// exception goes on.
void logCause(uint32_t quality, CGVTownHall *hall, const char *format, ...) {
    va_list args;
    va_start(args, format);
    void *cause = hall;
    TRY
        cgvEventLogVA(&hall->s.scene->eventLog, quality, CGV_CAUSE_STRUCTURE, &cause, format, args);
    CATCH(EX_ANY)
        va_end(args);
        RETHROW();
    END_TRY
    va_end(args);
}

}  // namespace

// ---------------------------------------------------------------- growth

// Whether a house may stand on the cell: dry land, no track, no building, not town road and
// at least seven of its eight neighbours free of structures other than railway ones.
bool cgvTownCellAccepted(const CGVMap *map, int32_t x, int32_t y) {
    if (!onMap(map, x, y)) return false;
    uint32_t word = map->tiles[y][x];
    uint8_t ground = groundOf(word), low, high;
    if (ground == CGV_GROUND_TOWN_ROAD) return false;
    tileCorners(map, x, y, &low, &high);
    if (high < map->seaLevel || (ground & (CGV_GROUND_TRACK | 0x40)) || (flagsOf(word) & 0x20)) return false;
    // Neighbours off the map count as free, so an edge cell needs only its on-map neighbours
    // clear. A cell with two neighbouring structures that are not railway has 6 free and fails.
    uint32_t free = 0;
    for (int32_t dy = -1; dy <= 1; dy++)
        for (int32_t dx = -1; dx <= 1; dx++) {
            if (!dx && !dy) continue;
            int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
            if (!onMap(map, nx, ny)) {
                free++;
                continue;
            }
            const CGVStructure *owner = map->owners[ny][nx];
            if (!owner || (owner->flags & CGV_STRUCT_RAILWAY)) free++;
        }
    return free >= 7;
}

// Returns true only for an accepted cell. A rejected cell whose ground value is 0 and whose
// corners are all at or above sea level becomes town road, so failed ring cells turn into streets;
// town road is never accepted again.
bool cgvTownTryCell(CGVMap *map, int32_t x, int32_t y) {
    if (!onMap(map, x, y)) return false;
    uint32_t word = map->tiles[y][x];
    if (groundOf(word) == CGV_GROUND_TOWN_ROAD) return false;
    if (cgvTownCellAccepted(map, x, y)) return true;
    uint8_t low, high;
    tileCorners(map, x, y, &low, &high);
    if (groundOf(word) == 0 && low >= map->seaLevel) cgvMapSetTile(map, x, y, CGV_TOWN_ROAD_WORD);
    return false;
}

// ---------------------------------------------------------------- anger

uint8_t cgvTownAngerPercent(uint32_t anger) {
    // Anger of 1 << 22 reads as 100%. Adding 0x200000, half of that unit, rounds to the nearest
    // percent, and the result is capped at 255. Example: anger 0x600000 gives (0x600000 × 100 +
    // 0x200000) >> 22 = 150.
    uint64_t p = (uint64_t(anger) * 100 + 0x200000) >> 22;
    return uint8_t(p < 255 ? p : 255);
}

// Anger saturates at UINT32_MAX and the lifetime total at UINT64_MAX; the total is tested before
// adding, so it never wraps. maxAngerPercent only rises.
void cgvTownAddAnger(CGVTownHall *hall, uint64_t amount) {
    uint64_t anger = uint64_t(hall->anger) + amount;
    hall->anger = uint32_t(anger < UINT32_MAX ? anger : UINT32_MAX);
    hall->cumulativeAnger = UINT64_MAX - hall->cumulativeAnger < amount ? UINT64_MAX : hall->cumulativeAnger + amount;
    uint8_t percent = cgvTownAngerPercent(hall->anger);
    if (percent > hall->maxAngerPercent) hall->maxAngerPercent = percent;
}

// ---------------------------------------------------------------- town hall

namespace {

// Fills 12 words of state. With room for fewer it writes nothing and returns 12, so the caller
// knows the size it needs. 64-bit fields go low word first; word 9 holds the cooldown in its low
// 16 bits and maxAngerPercent above them.
uint32_t hallState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *h = reinterpret_cast<const CGVTownHall *>(s);
    if (max < 12) return 12;
    words[0] = uint32_t(h->randomState);
    words[1] = uint32_t(h->randomState >> 32);
    words[2] = uint32_t(h->randomMultiplier);
    words[3] = uint32_t(h->randomMultiplier >> 32);
    words[4] = uint32_t(h->randomAddend);
    words[5] = uint32_t(h->randomAddend >> 32);
    words[6] = h->houseTimer;
    words[7] = h->ring;
    words[8] = h->anger;
    words[9] = uint32_t(h->messageCooldown) | uint32_t(h->maxAngerPercent) << 16;
    words[10] = uint32_t(h->cumulativeAnger);
    words[11] = uint32_t(h->cumulativeAnger >> 32);
    return 12;
}

// Everything is checked before the map is touched: a missing industry or an existing hall throws,
// and the 2 × 2 footprint must lie on the map.
void hallInit(CGVTownHall *h, CGVScene *scene, int32_t x, int32_t y, uint64_t state, uint64_t multiplier, uint64_t addend,
              CGVIndustry *industry) {
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for the town hall");
    CGVScene *sc = scene;
    if (sc->townHall) THROW(EX_BAD_DATA, "A second town hall at %i, %i", x, y);
    cgvStructureRequireOnMap(&scene->map, x, y, 2, 2);
    CGVMap *map = &sc->map;
    // Level with the highest corner of the top-left tile only.
    cgvStructureInit(&h->s, scene, x, y, 2, 2, cgvTileHighestCorner(&scene->map, x, y), &KIV_FUNC_townHallRead, townHallWrite);
    h->s.flags = CGV_TRAITS_TOWN_HALL;
    h->s.state = hallState;
    h->s.tileGround = thTileGround;
    h->s.d.name = "Town";
    h->s.select = thSelect;
    cgvStructureSetIndustry(&h->s, industry, true);
    sc->townHall = &h->s.d;
    clearOnDispose(&sc->disposable, &h->s.d, &sc->townHall, sizeof sc->townHall);
    // Capacities are added to what the industry already has, not set.
    industry->capacity[GOOD_GOODS] += 50000;
    industry->capacity[GOOD_FOOD] += 50000;
    industry->capacity[GOOD_GLASS] += 40000;
    industry->capacity[GOOD_CEMENT] += 200000;
    industry->capacity[GOOD_METAL] += 200000;
    industry->capacity[GOOD_LUMBER] += 400000;
    // Waste room follows the other capacities as they stand here: if food and goods started at 0,
    // it rises by 50000 / 5 + 50000 × 2 / 25 = 14000.
    industry->capacity[GOOD_WASTE] += industry->capacity[GOOD_FOOD] / 5 + industry->capacity[GOOD_GOODS] * 2 / 25;
    industry->inputMask |= RES_METAL | RES_GLASS | RES_LUMBER | RES_FOOD | RES_CEMENT | RES_GOODS;
    industry->outputMask |= RES_WASTE;
    industry->usesPower = 1;
    h->randomState = state & LCG_MASK;
    h->randomMultiplier = multiplier;
    h->randomAddend = addend;
    h->ring = 1;
    // q from 0 to 3 walks the footprint as (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1), and
    // each tile takes the hall word offset by q << 8. Tiles in row or column 0 are skipped, so
    // they get neither a word nor an owner.
    for (uint32_t q = 0; q < 4; q++) {
        int32_t tx = x + int32_t(q & 1), ty = y + int32_t(q >> 1);
        if (!inTownBounds(map, tx, ty)) continue;
        cgvMapSetTile(map, tx, ty, CGV_TOWN_HALL_WORD + (q << 8));
        map->owners[ty][tx] = &h->s;
    }
    // Registered in the cycle, step and render lists, from which thCycle, thStep and thRender run.
    instanceListAdd(&sc->cycleList, &h->s.d, thCycle, CGV_CYCLE_TOWN, INSTANCE_LIST_AUTO_SEQUENCE);
    cgvStructureStepAdd(&h->s, thStep, CGV_STEP_STRUCTURES);
    instanceListAdd(&sc->renderList, &h->s.d, thRender, CGV_RENDER_TOWN_HALL, INSTANCE_LIST_AUTO_SEQUENCE);
}

// The ring of twelve tiles around a new hall becomes town road where it is dry land free of
// other structures.
void pave(CGVTownHall *h) {
    // Walks the 4 × 4 block around the hall and skips the inner four. A tile is paved only if it
    // is unowned, outside row and column 0, and has its lowest corner at or above sea level.
    CGVMap *map = &h->s.scene->map;
    for (int32_t ty = h->s.y - 1; ty <= h->s.y + 2; ty++)
        for (int32_t tx = h->s.x - 1; tx <= h->s.x + 2; tx++) {
            bool inner = tx >= h->s.x && tx <= h->s.x + 1 && ty >= h->s.y && ty <= h->s.y + 1;
            if (inner || !inTownBounds(map, tx, ty) || map->owners[ty][tx]) continue;
            uint8_t low, high;
            tileCorners(map, tx, ty, &low, &high);
            if (low >= map->seaLevel) cgvMapSetTile(map, tx, ty, CGV_TOWN_ROAD_WORD);
        }
}

// The industry is made first and handed to the hall; pave runs only once the hall has been built.
CGVTownHall *spawnAt(CGVScene *scene, int32_t x, int32_t y, uint64_t state) {
    CGVIndustry *industry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, scene);
    CGVTownHall *h = nullptr;
    TRY
        h = townHallNewL(__func__, VORN_SRC, __LINE__, scene, x, y, state, LCG_MULTIPLIER, LCG_ADDEND, industry);
    CATCH(EX_ANY)
        // The hall owns the industry only once it is built.
        if (industry->owner == nullptr) dispose(&industry->d);
        RETHROW();
    END_TRY
    pave(h);
    return h;
}

void freeBlock(void *block) { OFREE(block); }

}  // namespace

// Allocates the hall from its pool and builds it with hallInit.
CGVTownHall *townHallNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint64_t randomState,
                          uint64_t randomMultiplier, uint64_t randomAddend, CGVIndustry *industry) {
    return disposablePoolNewL<CGVTownHall>(&cgvTownHallPool, func, file, line, [&](CGVTownHall *h) {
        hallInit(h, scene, x, y, randomState, randomMultiplier, randomAddend, industry);
    });
}

// Picks the hall's spot. Every tile gets a cost, the costs spread outward, each 2 × 2 block takes
// the highest cost it covers, and one of the cheapest dry blocks is drawn with a generator seeded
// from seed.
CGVTownHall *townHallSpawn(CGVScene *scene, uint64_t seed) {
    CGVMap *map = &scene->map;
    const int32_t W = map->width, H = map->height;
    size_t size = size_t(W) * size_t(H);
    // A zero-sized map still gets a one-byte block; it then has no blocks to pick and ends in the
    // "No eligible town cells" throw.
    auto *grid = static_cast<uint8_t *>(omalloc(__func__, VORN_SRC, __LINE__, size ? size : 1));
    if (!grid) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    int32_t px = -1, py = -1;
    CGVRandom random;
    TRY
        ExceptionFinalizer fin;
        // grid is handed to the exception finalizer with freeBlock.
        TRY_FINALIZER(&fin, 0, grid, freeBlock);
        auto v = [&](int32_t x, int32_t y) -> uint8_t & { return grid[size_t(y) * W + x]; };
        // The border cost is a third of the shorter side, clamped to 1..255: a 90 × 60 map gives
        // 20.
        int32_t b = (W < H ? W : H) / 3;
        b = b < 1 ? 1 : b > 255 ? 255 : b;
        // Costs: the border, other structures, water and slopes.
        for (int32_t y = 0; y < H; y++)
            for (int32_t x = 0; x < W; x++) {
                uint8_t low, high;
                tileCorners(map, x, y, &low, &high);
                if (x == 0 || y == 0 || x == W - 1 || y == H - 1) v(x, y) = uint8_t(b);
                else if (map->owners[y][x]) v(x, y) = 10;
                else if (high < map->seaLevel) v(x, y) = 10;
                else v(x, y) = uint8_t(5 * (high - low));
            }
        // Each cell gets the largest cost less its distance to it.
        for (int32_t y = 0; y < H; y++) {
            // One pass each way along every row, then each way down every column, gives each cell
            // the highest (cost − |dx| − |dy|) over all cells. The comparison is done in int, so a
            // neighbour at 0 gives −1 and no byte wraps.
            for (int32_t x = 1; x < W; x++)
                if (v(x, y) < v(x - 1, y) - 1) v(x, y) = uint8_t(v(x - 1, y) - 1);
            for (int32_t x = W - 2; x >= 0; x--)
                if (v(x, y) < v(x + 1, y) - 1) v(x, y) = uint8_t(v(x + 1, y) - 1);
        }
        for (int32_t x = 0; x < W; x++) {
            for (int32_t y = 1; y < H; y++)
                if (v(x, y) < v(x, y - 1) - 1) v(x, y) = uint8_t(v(x, y - 1) - 1);
            for (int32_t y = H - 2; y >= 0; y--)
                if (v(x, y) < v(x, y + 1) - 1) v(x, y) = uint8_t(v(x, y + 1) - 1);
        }
        // Blocks of 2 x 2: the least cost m among those on dry land, and how many there are.
        uint32_t m = 256, c = 0;
        // Blocks start at 0..W − 3 and 0..H − 3. m starts at 256, above any byte, so the first dry
        // block sets it. Dryness is read at the block's top-left corner only.
        for (int32_t y = 0; y <= H - 3; y++)
            for (int32_t x = 0; x <= W - 3; x++) {
                uint8_t a = v(x, y), r = v(x + 1, y), d = v(x, y + 1), e = v(x + 1, y + 1);
                uint8_t value = a > r ? a : r;
                if (d > value) value = d;
                if (e > value) value = e;
                // The block's maximum overwrites v(x, y) in place. This works because a block
                // reads only its own cell and cells to the right and below, which the scan has not
                // rewritten yet.
                v(x, y) = value;
                if (value < m) {
                    if (cgvMapCornerHeight(map, x, y) >= map->seaLevel) {
                        m = value;
                        c = 1;
                    }
                } else if (value == m) {
                    c++;
                }
            }
        if (c == 0) THROW(EX_ILLEGAL, "No eligible town cells");
        cgvRandomSeed(&random, seed);
        // k is drawn evenly over the c counted blocks. The generator's state after this draw
        // becomes the hall's own seed.
        uint32_t k = cgvRandomBelow(&random, c);
        // The blocks counted above in the same order: the first dry one of cost m, then
        // every later block of cost m. (A flooded block of cost m before the first dry one
        // was never counted, so it is never picked either.)
        bool counting = false;
        uint32_t i = 0;
        // The outer loop stops once px is set; the inner loop stops through the break.
        for (int32_t y = 0; y <= H - 3 && px < 0; y++)
            for (int32_t x = 0; x <= W - 3; x++) {
                if (v(x, y) != m) continue;
                if (!counting && cgvMapCornerHeight(map, x, y) < map->seaLevel) continue;
                counting = true;
                if (i++ == k) {
                    px = x;
                    py = y;
                    break;
                }
            }
        // Reaching here without a pick would mean the two scans disagree.
        if (px < 0) THROW(EX_UNREACHABLE, "Unreachable");
    END_TRY_NO_CATCH
    return spawnAt(scene, px, py, random.state);
}

// Places the hall at a given spot. No footprint tile may be owned, and every tile's corners must
// lie between r − 1 and r, where r is the height of the corner all four tiles share. For r = 10,
// corners of 9 to 10 pass, and 8 or 11 throws.
CGVTownHall *townHallSpawnFixed(CGVScene *scene, int32_t x, int32_t y, uint64_t seed) {
    const CGVMap *map = &scene->map;
    int32_t r = cgvMapCornerHeight(map, x + 1, y + 1);
    for (int32_t q = 0; q < 4; q++) {
        int32_t tx = x + (q & 1), ty = y + (q >> 1);
        if (onMap(map, tx, ty) && map->owners[ty][tx])
            THROW(EX_ILLEGAL, "At %i, %i: Building overlaps with %s", tx, ty, map->owners[ty][tx]->d.name);
        uint8_t low, high;
        tileCorners(map, tx, ty, &low, &high);
        if (low < r - 1 || high > r) THROW(EX_ILLEGAL, "At %i, %i: Unsuitable terrain", tx, ty);
    }
    // The seed is cut to 48 bits and XORed with the multiplier before it becomes the hall's state.
    return spawnAt(scene, x, y, (seed & LCG_MASK) ^ LCG_MULTIPLIER);
}

// Finds cell u of ring l around the 2 × 2 hall at (x, y): a square loop of 8l + 4 cells. u walks
// column x + l + 1 from y + l to y − l, then row y − l back to x − l, then column x − l to y + l +
// 1, then row y + l + 1 to x + l + 1. For l = 1: u = 0 is (x + 2, y + 1), 3 is (x + 1, y − 1), 6
// is (x − 1, y) and 11 is (x + 2, y + 2).
void cgvTownRingCell(int32_t x, int32_t y, uint32_t l, uint32_t u, int32_t *cx, int32_t *cy) {
    const int32_t L = int32_t(l), U = int32_t(u);
    if (u <= 2 * l) {
        *cx = x + L + 1;
        *cy = y + L - U;
    } else if (u <= 4 * l + 1) {
        *cx = x + 3 * L + 1 - U;
        *cy = y - L;
    } else if (u <= 6 * l + 2) {
        *cx = x - L;
        *cy = y + U - 5 * L - 1;
    } else {
        *cx = x + U - 7 * L - 2;
        *cy = y + L + 1;
    }
}

// Makes one growth attempt. The timer is reset to 30 first, so an attempt that stops for lack of
// materials waits 30 steps. The draws come in a fixed order (type, then position, then variant and
// rotation only when a house is built), so a replay stays in step.
void thGrow(CGVTownHall *h) {
    CGVMap *map = &h->s.scene->map;
    CGVIndustry *in = h->s.industry;
    h->houseTimer = 30;
    uint32_t type = draw(h) % CGV_HOUSE_TYPE_COUNT;
    uint32_t l = h->ring, p = 8 * l + 4;
    uint32_t u = draw(h) % p;
    int32_t cx, cy;
    cgvTownRingCell(h->s.x, h->s.y, l, u, &cx, &cy);
    bool accepted = cgvTownTryCell(map, cx, cy);
    // The next cell along the ring is the only fallback, and either try may pave road.
    if (!accepted) {
        cgvTownRingCell(h->s.x, h->s.y, l, (u + 1) % p, &cx, &cy);
        accepted = cgvTownTryCell(map, cx, cy);
    }
    if (!accepted) {
        h->houseTimer = 0;
        // With neither cell usable, the next step tries again at once, one ring further out, and
        // wraps from CGV_TOWN_RING_MAX back to 1.
        h->ring = l >= CGV_TOWN_RING_MAX ? 1 : l + 1;
        return;
    }
    CGVStash cost;
    cgvHouseTypeCost(type, cost);
    // A shortfall in any one good stops the build before anything is taken, and the search goes
    // back to ring 1.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (cost[i] > in->stock[i]) {
            h->ring = 1;
            return;
        }
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) in->stock[i] -= cost[i];
    uint32_t variant = draw(h) & 3, rotation = draw(h) & 3;
    houseNewL("thStep", VORN_SRC, 160, h->s.scene, cx, cy, type, variant, rotation, in);
    // After a house is built, the next attempt waits 300 steps and starts again at ring 1.
    h->houseTimer = 300;
    h->ring = 1;
}

void thStep(void *instance) {
    auto *h = static_cast<CGVTownHall *>(instance);
    CGVScene *sc = h->s.scene;
    CGVIndustry *in = h->s.industry;
    // Nothing happens until the scene has a core structure and the hall has an industry.
    if (!sc->coreStructure || !in) return;
    uint64_t n = uint64_t(counter(in, CGV_HOUSE_COUNT) > 0 ? counter(in, CGV_HOUSE_COUNT) : 0);
    uint32_t L = bitLength(n);
    // The town's power draw is added to the scene's demand on every step, whether or not the
    // houses are fed.
    sc->power.demand += in->powerDraw;

    uint64_t pressure = 0;
    // Feeding happens once every 151 steps: the counter falls from 150 to 0, and the step that
    // finds it at 0 feeds and resets it.
    if (in->boostCounter > 0) {
        in->boostCounter--;
    } else {
        in->boostCounter = 150;
        uint64_t food = uint64_t(in->stock[GOOD_FOOD] > 0 ? in->stock[GOOD_FOOD] : 0);
        // Each fed house eats 5 Food and adds 1 Waste. Hunger pressure is L × unfed × 8192 / n: 10
        // houses (L = 4) with 30 Food feed 6, giving 4 × 4 × 8192 / 10 = 13107.
        uint64_t fed = food >= 5 * n ? n : food / 5;
        in->stock[GOOD_FOOD] -= int32_t(5 * fed);
        int64_t waste = int64_t(in->stock[GOOD_WASTE]) + int64_t(fed);
        in->stock[GOOD_WASTE] = int32_t(waste < INT32_MAX ? waste : INT32_MAX);
        if (n > 0) pressure += (uint64_t(L) * (n - fed) << 13) / n;
    }
    // Waste above capacity adds one point per 100 over, rounded up: 250 over adds 3.
    if (in->stock[GOOD_WASTE] > in->capacity[GOOD_WASTE])
        pressure += uint64_t(int64_t(in->stock[GOOD_WASTE]) - in->capacity[GOOD_WASTE] + 99) / 100;
    // A power ratio below 192 adds the shortfall times L.
    if (sc->power.ratio < 192) pressure += uint64_t(192 - sc->power.ratio) * L;

    bool calmed = false;
    // Pressure up to 128 is tolerated. Above it, the excess becomes anger; below it, the gap
    // drains anger. The warning and its 900-step cooldown start only while the cooldown is at 0,
    // and the cooldown counts down only on calm steps.
    if (pressure > 128) {
        cgvTownAddAnger(h, pressure - 128);
        if (h->messageCooldown == 0) {
            logCause(CGVEVQ_ANGRY, h, "Anger is growing in the Town");
            h->messageCooldown = 900;
        }
    } else {
        uint64_t relief = 128 - pressure;
        if (h->anger > relief) {
            h->anger -= uint32_t(relief);
        } else {
            h->anger = 0;
            calmed = true;
        }
        if (h->messageCooldown > 0) h->messageCooldown--;
    }

    if (!calmed && h->anger >= CGV_TOWN_FULL_ANGER) {
        // k counts whole units of 1 << 22 anger, each 100% on the percent scale. It is shifted by
        // stigmaShift (at most 32), capped at INT32_MAX, and added to stigma and its total with
        // saturation. A step that drained anger to 0 skips this.
        uint32_t k = h->anger >> 22;
        uint64_t s = uint64_t(k) << (sc->stigmaShift < 32 ? sc->stigmaShift : 32);
        uint32_t s32 = uint32_t(s < INT32_MAX ? s : INT32_MAX);
        uint64_t total = uint64_t(sc->state.stigmaTotal) + s32;
        sc->state.stigmaTotal = uint32_t(total < UINT32_MAX ? total : UINT32_MAX);
        int64_t stigma = int64_t(sc->state.stigma) + s32;
        sc->state.stigma = int32_t(stigma < INT32_MAX ? stigma : INT32_MAX);
        // Reaching the stigma limit ends the game with code 3 unless an end is already set; a
        // limit of 0 never ends it.
        if (sc->state.stigmaLimit && sc->state.stigma >= sc->state.stigmaLimit && sc->state.gameEnd == 0)
            sceneSetGameEnd(h->s.scene, 3);
        logCause(CGVEVQ_STIGMA, h, "Stigma increased by %u due to angry citizens", s32);
        h->anger -= k * CGV_TOWN_FULL_ANGER;
    }

    // While the timer runs there is no growth; at 0, thGrow runs this step.
    if (h->houseTimer > 0) {
        h->houseTimer--;
        return;
    }
    thGrow(h);
}

int64_t cgvTownHouseCount(const CGVIndustry *in) { return in ? counter(in, CGV_HOUSE_COUNT) : 0; }

uint32_t cgvTownReputationGain(const CGVIndustry *in) {
    if (!in) return 0;
    int64_t count = counter(in, CGV_HOUSE_COUNT);
    if (count <= 0) return 0;
    uint64_t n = uint64_t(count), d = uint64_t(counter(in, CGV_HOUSE_DIVERSITY) > 0 ? counter(in, CGV_HOUSE_DIVERSITY) : 0);
    uint64_t G = uint64_t(in->stock[GOOD_GOODS] > 0 ? in->stock[GOOD_GOODS] : 0);
    uint64_t g = G / 10000 < n / 3 ? G / 10000 : n / 3;
    // gain = (4d + 19) × bitLength(n) / 15 + g, where g is whole lots of 10000 Goods, capped at a
    // third of the houses. With n = 10, d = 4 and 25000 Goods: g = 2, 35 × 4 / 15 = 9, gain 11.
    uint64_t gain = ((4 * d + 19) * bitLength(n)) / 15 + g;
    return uint32_t(gain < UINT32_MAX ? gain : UINT32_MAX);
}

// Runs once per cycle. The gain is shifted by reputationShift (at most 32), capped at INT32_MAX,
// and added to reputation and its total with saturation. g is worked out as in
// cgvTownReputationGain, so the Goods taken, g × 10000, match the bonus paid. They add g × 2 / 25
// Waste, which stays 0 until g reaches 13.
void thCycle(void *instance) {
    auto *h = static_cast<CGVTownHall *>(instance);
    CGVScene *sc = h->s.scene;
    CGVIndustry *in = h->s.industry;
    if (!in) return;
    int64_t count = counter(in, CGV_HOUSE_COUNT);
    uint64_t n = uint64_t(count > 0 ? count : 0);
    uint64_t G = uint64_t(in->stock[GOOD_GOODS] > 0 ? in->stock[GOOD_GOODS] : 0);
    uint64_t g = G / 10000 < n / 3 ? G / 10000 : n / 3;
    uint64_t gain = uint64_t(cgvTownReputationGain(in)) << (sc->reputationShift < 32 ? sc->reputationShift : 32);
    if (gain > INT32_MAX) gain = INT32_MAX;
    int64_t reputation = int64_t(sc->state.reputation) + int64_t(gain);
    sc->state.reputation = int32_t(reputation < INT32_MAX ? reputation : INT32_MAX);
    uint64_t total = uint64_t(sc->state.reputationTotal) + gain;
    sc->state.reputationTotal = uint32_t(total < UINT32_MAX ? total : UINT32_MAX);
    in->stock[GOOD_GOODS] -= int32_t(g * 10000);
    int64_t waste = int64_t(in->stock[GOOD_WASTE]) + int64_t(g * 2 / 25);
    in->stock[GOOD_WASTE] = int32_t(waste < INT32_MAX ? waste : INT32_MAX);
}

// Writes the version 3 layout; townHallRead reads the fields in this order.
void townHallWrite(CGVStructure *s, OutputStream *out) {
    auto *h = reinterpret_cast<CGVTownHall *>(s);
    cgvIOWriteU(out, HALL_VERSION);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU64(out, h->randomState);
    cgvIOWriteU64(out, h->randomMultiplier);
    cgvIOWriteU64(out, h->randomAddend);
    cgvIOWriteU(out, h->houseTimer);
    cgvIOWriteU(out, h->ring);
    cgvIOWriteU(out, h->anger);
    cgvIOWriteU(out, h->messageCooldown);
    cgvIOWriteU64(out, h->cumulativeAnger);
    cgvIOWriteU8(out, h->maxAngerPercent);
}

// A version 0 record's cooldown word is read but ignored. Records before version 2 lack the
// lifetime total, and records before version 3 lack the peak percent, which is rebuilt from the
// current anger.
CGVStructure *townHallRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    if (version > HALL_VERSION) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint64_t state = cgvIOReadU64(stream), multiplier = cgvIOReadU64(stream), addend = cgvIOReadU64(stream);
    uint32_t timer = cgvIOReadU(stream), ring = cgvIOReadU(stream), anger = cgvIOReadU(stream);
    uint32_t cooldown = cgvIOReadU(stream);
    if (version == 0) cooldown = 0;
    uint64_t cumulative = version >= 2 ? cgvIOReadU64(stream) : 0;
    uint8_t percent = version >= 3 ? cgvIOReadU8(stream) : cgvTownAngerPercent(anger);
    // The ring counts from 1; a cooldown never exceeds what the step sets.
    if (ring == 0 || ring > CGV_TOWN_RING_MAX) THROW(EX_BAD_DATA, "Bad town ring %u", ring);
    if (cooldown > 0xFFFF) THROW(EX_BAD_DATA, "Bad town message cooldown %u", cooldown);
    // The record is checked before the hall is built, so a bad record leaves no hall behind; the
    // saved fields then override what hallInit set.
    CGVTownHall *h = townHallNewL(__func__, VORN_SRC, __LINE__, scene, x, y, state, multiplier, addend, industry);
    h->houseTimer = timer;
    h->ring = ring;
    h->anger = anger;
    h->messageCooldown = uint16_t(cooldown);
    h->cumulativeAnger = cumulative;
    h->maxAngerPercent = percent;
    return &h->s;
}

void cgvTownCheckLoaded(CGVScene *scene, const uint32_t *houses, size_t count) {
    const CGVTownHall *hall = hallOf(scene);
    if (!hall) THROW(EX_BAD_DATA, "Missing town hall");
    // Only the houses: a walk over every structure of a large world reads a record each.
    // A house a later record did away with is gone from the map, and its ID may name
    // another kind of structure since.
    for (size_t i = 0; i < count; i++) {
        // IDs that no longer resolve, and structures that are not houses, are passed over.
        const auto *st = static_cast<const CGVStructure *>(cgvIDMapGet(&scene->structureIDs, houses[i]));
        if (st && st->reader == &KIV_FUNC_houseRead && st->industry != hall->s.industry)
            THROW(EX_BAD_DATA, "House %u is not the town's", st->id);
    }
}

// ---------------------------------------------------------------- houses

namespace {

// Uses the same rule as the hall: it fills 3 words, or only returns the count when max is below 3.
uint32_t houseState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *h = reinterpret_cast<const CGVHouse *>(s);
    if (max < 3) return 3;
    words[0] = h->type;
    words[1] = h->colorVariant;
    words[2] = h->rotation;
    return 3;
}

// sign is +1 when a house is built and −1 when it is disposed, so the industry's capacities, power
// draw and counters match the houses standing. Each house is worth CGV_TOWN_HOUSE_WATTS and 1000
// Food, 3333 Goods and 1000 Waste of room. Diversity is rescored after the type counter changes.
void houseContribute(CGVIndustry *in, uint32_t type, int32_t sign) {
    in->powerDraw = uint32_t(int64_t(in->powerDraw) + sign * int64_t(CGV_TOWN_HOUSE_WATTS));
    in->capacity[GOOD_FOOD] += sign * 1000;
    in->capacity[GOOD_GOODS] += sign * 3333;
    in->capacity[GOOD_WASTE] += sign * 1000;
    addCounter(in, CGV_HOUSE_COUNT, sign);
    addCounter(in, kivStr_HouseType(int32_t(type)), sign);
    recomputeDiversity(in);
}

void houseDisposed(Disposable *d);

}  // namespace

void houseInit(CGVHouse *h, CGVScene *scene, int32_t x, int32_t y, uint32_t type, uint32_t variant, uint32_t rotation,
               CGVIndustry *industry) {
    // Every argument is checked before the structure exists: a type at or past
    // CGV_HOUSE_TYPE_COUNT, or a variant or rotation above 3, throws.
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a house");
    if (type >= CGV_HOUSE_TYPE_COUNT) THROW(EX_BAD_DATA, "Bad house type %u", type);
    if (variant > 3) THROW(EX_BAD_DATA, "Bad house colour variant %u", variant);
    if (rotation > 3) THROW(EX_BAD_DATA, "Bad house rotation %u", rotation);
    cgvStructureRequireOnMap(&scene->map, x, y, 1, 1);
    CGVScene *sc = scene;
    cgvStructureInit(&h->s, scene, x, y, 1, 1, cgvTileHighestCorner(&scene->map, x, y), &KIV_FUNC_houseRead, houseWrite);
    h->s.flags = CGV_TRAITS_HOUSE;
    h->s.state = houseState;
    h->s.remove = houseRemove;
    h->s.d.name = "House";
    h->s.select = thSelect;
    h->type = type;
    h->colorVariant = variant;
    h->rotation = rotation;
    cgvStructureSetIndustry(&h->s, industry, false);
    // The count before this house decides the achievements. From the 301st house on, one is
    // awarded when the hall's height band is above 2; from the 601st on, another when the town's
    // anger has never rounded to 1% or more.
    int64_t before = counter(industry, CGV_HOUSE_COUNT);
    houseContribute(industry, type, 1);
    // The disposal handler is what undoes houseContribute.
    h->s.d.dispose = houseDisposed;
    // A house read before its hall has no town to look at yet: the map reader then checks the
    // hall after the whole section.
    if (const CGVTownHall *hall = hallOf(sc); hall && before >= 300) {
        if (cgvMapHeightBand(&sc->map, hall->s.groundHeight) > 2) sceneAwardAchievement(sc, CGV_ACHIEVEMENT_SNOW_TOWN);
        if (before >= 600 && hall->maxAngerPercent == 0) sceneAwardAchievement(sc, CGV_ACHIEVEMENT_UTOPIA);
    }
    cgvMapSetArea(&sc->map, x, y, 1, 1, CGV_HOUSE_WORD, &h->s);
    // Each type gets its own slightly lower render key: type 2 sits at CGV_RENDER_HOUSES − 2/256.
    instanceListAdd(&sc->renderList, &h->s.d, houseRender, CGV_RENDER_HOUSES - double(type) * 0.00390625,
                    INSTANCE_LIST_AUTO_SEQUENCE);
}

namespace {

// Takes back the house's share of the industry before its GL resources and the structure itself
// are released.
void houseDisposed(Disposable *d) {
    auto *h = reinterpret_cast<CGVHouse *>(d);
    if (h->s.industry) {
        houseContribute(h->s.industry, h->type, -1);
        // The Food and Goods the house had room for go with it; Waste may lie above its room
        // (the overflow angers the town).
        cgvIndustryClampStock(h->s.industry, RES_WASTE);
    }
    cgvHouseReleaseGL(h);
    cgvStructureDispose(d);
}

}  // namespace

// ---------------------------------------------------------------- house types

void cgvHouseTypeCost(uint32_t type, CGVStash cost) {
    const KivValue_HouseType *info = type < CGV_HOUSE_TYPE_COUNT ? kivAttr_HouseType(int32_t(type)) : nullptr;
    if (!info) THROW(EX_BAD_DATA, "Bad house type %u", type);
    // Only Glass, Cement, Metal and Lumber come from the type; every other good costs 0.
    std::memset(cost, 0, sizeof(CGVStash));
    cost[GOOD_GLASS] = info->glass;
    cost[GOOD_CEMENT] = info->cement;
    cost[GOOD_METAL] = info->metal;
    cost[GOOD_LUMBER] = info->lumber;
}

CGVHouse *houseNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y, uint32_t type,
                    uint32_t colorVariant, uint32_t rotation, CGVIndustry *industry) {
    return disposablePoolNewL<CGVHouse>(&cgvHousePool, func, file, line, [&](CGVHouse *h) {
        houseInit(h, scene, x, y, type, colorVariant, rotation, industry);
    });
}

int32_t houseRemove(CGVStructure *structure, int32_t *cost) {
    auto *h = reinterpret_cast<CGVHouse *>(structure);
    // With a cost array, this only lowers the array's Metal entry by the type's Metal and leaves
    // the house standing. Both paths return 0.
    if (cost) {
        CGVStash c;
        cgvHouseTypeCost(h->type, c);
        cost[GOOD_METAL] -= c[GOOD_METAL];
        return 0;
    }
    // The hall is looked up before disposal. The house's removal adds CGV_TOWN_DEMOLITION_ANGER,
    // and a message goes out only if the cooldown is at 0.
    CGVTownHall *hall = hallOf(h->s.scene);
    if (hall) cgvTownAddAnger(hall, CGV_TOWN_DEMOLITION_ANGER);
    dispose(&h->s.d);
    if (hall && hall->messageCooldown == 0) {
        logCause(CGVEVQ_ANGRY, hall, "Citizens are angered by the destruction of houses");
        hall->messageCooldown = 900;
    }
    return 0;
}

// Writes the version 0 layout; houseRead reads the fields back in this order.
void houseWrite(CGVStructure *s, OutputStream *out) {
    auto *h = reinterpret_cast<CGVHouse *>(s);
    cgvIOWriteU(out, HOUSE_VERSION);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, h->type);
    cgvIOWriteU(out, h->colorVariant);
    cgvIOWriteU(out, h->rotation);
}

CGVStructure *houseRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    // Only version 0 is read; type, variant and rotation are checked by houseInit.
    if (version != HOUSE_VERSION) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint32_t type = cgvIOReadU(stream), variant = cgvIOReadU(stream), rotation = cgvIOReadU(stream);
    return &houseNewL(__func__, VORN_SRC, __LINE__, scene, x, y, type, variant, rotation, industry)->s;
}

#include "src/structures/Town.kiv"
