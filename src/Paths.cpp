// Paths and the reservation grid: booking, releasing and cutting tile by tile.
#include "src/Paths.h"

#include <cstring>
#include <utility>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/ds/AList.h"
#include "src/Map.h"
#include "src/structures/Structure.h"
#include "src/standin/StandIns.h"
#include "src/structures/Portals.h"

static const char VORN_SRC[] = "src/Paths";

const int8_t cgvPathDX[4] = {1, 0, -1, 0};
const int8_t cgvPathDY[4] = {0, -1, 0, 1};
const uint8_t cgvPathPiece[4][4] = {
    {0x01, 0x20, 0, 0x08},
    {0x04, 0x02, 0x08, 0},
    {0, 0x10, 0x01, 0x04},
    {0x10, 0, 0x20, 0x02},
};
const uint8_t cgvPathEntryMask[4] = {0x29, 0x0E, 0x15, 0x32};

// ---------------------------------------------------------------- signals

uint32_t cgvSignalAt(uint32_t tile, uint32_t direction) {
    if (((tile >> 16) & 0xFF) != 0x61) return 0;
    uint32_t signals = (tile >> 8) & 0xFF;
    // Against directions per piece bit, not reversed and reversed.
    static const uint8_t against[6][2] = {{0, 2}, {3, 1}, {1, 2}, {0, 1}, {3, 2}, {0, 3}};
    uint32_t result = 0;
    for (uint32_t i = 0; i < 6; i++) {
        if (!(tile & (1u << i))) continue;
        bool lower = i >= 4;
        uint32_t bits = lower ? signals & 0x7 : (signals >> 4) & 0x7;
        if (!(bits & 1)) continue;
        if (direction != against[i][(bits & 4) ? 1 : 0]) continue;
        uint32_t kind = (bits & 2) ? 2 : 1;
        if (lower || result == 0) result = kind;
        if (lower) return result;
    }
    return result;
}

// ---------------------------------------------------------------- the grid

CGVPathTrainHooks cgvPathTrainHooks;

void cgvPathsInit(CGVPaths *paths, CGVMap *map) {
    std::memset(paths, 0, sizeof *paths);
    paths->trains = cgvPathTrainHooks;
    disposableInitL(__func__, VORN_SRC, __LINE__, &paths->d, cgvPathsDispose);
    paths->d.name = "CGVPaths";
    paths->width = map->width;
    paths->height = map->height;
    paths->map = map;
    size_t n = paths->height, row = size_t(paths->width) * sizeof(CGVReservation);
    size_t head = n * sizeof(void *);
    void *block = ocalloc(__func__, VORN_SRC, __LINE__, head + n * row + 1);
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    paths->grid = static_cast<CGVReservation **>(block);
    auto *data = static_cast<uint8_t *>(block) + head;
    for (size_t y = 0; y < n; y++) paths->grid[y] = reinterpret_cast<CGVReservation *>(data + y * row);
    size_t tiles = size_t(paths->width) * paths->height + 1;
    CGVSearchScratch *s = &paths->search;
    s->stamps = static_cast<uint8_t *>(ocalloc(__func__, VORN_SRC, __LINE__, tiles));
    s->blocks = static_cast<uint32_t *>(ocalloc(__func__, VORN_SRC, __LINE__, tiles * sizeof(uint32_t)));
    if (!s->stamps || !s->blocks) {
        cgvPathsDispose(&paths->d);
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
    pListInit(&s->chunks, 4, sizeof(CGVSearchNode *));
}

void cgvPathsDispose(Disposable *d) {
    auto *paths = reinterpret_cast<CGVPaths *>(d);
    if (paths->grid) ofree(__func__, VORN_SRC, __LINE__, paths->grid);
    paths->grid = nullptr;
    CGVSearchScratch *s = &paths->search;
    if (s->stamps) ofree(__func__, VORN_SRC, __LINE__, s->stamps);
    if (s->blocks) ofree(__func__, VORN_SRC, __LINE__, s->blocks);
    if (s->heap) ofree(__func__, VORN_SRC, __LINE__, s->heap);
    if (s->chunks.data) {
        auto **chunks = reinterpret_cast<CGVSearchNode **>(s->chunks.data);
        for (uint32_t i = 0; i < s->chunks.count; i++) ofree(__func__, VORN_SRC, __LINE__, chunks[i]);
        pListUninit(&s->chunks);
    }
    std::memset(s, 0, sizeof *s);
}

// ---------------------------------------------------------------- the path record

void cgvPathInit0(CGVPath *path, CGVPaths *paths, CGVTrain *train, uint32_t capacity) {
    std::memset(path, 0, sizeof *path);
    disposableInitL(__func__, VORN_SRC, __LINE__, &path->d, cgvPathDispose);
    path->d.name = "CGVPath";
    path->train = train;
    path->paths = paths;
    if (capacity == 0) capacity = 1;
    pListInit(&path->steps, capacity, sizeof(CGVPathStep));
    pListInit(&path->offsets, capacity, sizeof(uint64_t));
}

CGVPath *cgvPathNewL0(const char *func, const char *file, int32_t line, CGVPaths *paths, CGVTrain *train,
                      uint32_t capacity) {
    return disposableNewL<CGVPath>(func, file, line,
                                   [&](CGVPath *path) { cgvPathInit0(path, paths, train, capacity); });
}

void cgvPathDispose(Disposable *d) {
    auto *path = reinterpret_cast<CGVPath *>(d);
    if (path->steps.data) {
        cgvPathUnreserveAll(path);
        pListUninit(&path->steps);
    }
    if (path->offsets.data) pListUninit(&path->offsets);
}

static inline const CGVPathStep *stepAt(const CGVPath *path, uint32_t i) {
    return reinterpret_cast<const CGVPathStep *>(path->steps.data) + i;
}

static inline const uint64_t *offsetsOf(const CGVPath *path) {
    return reinterpret_cast<const uint64_t *>(path->offsets.data);
}

// The segment between two steps for distances along the path: a curve when the axes differ.
static inline uint64_t segment(const CGVPathStep *a, const CGVPathStep *b) {
    return ((a->direction ^ b->direction) & 1) ? CGV_PATH_CURVE : CGV_PATH_TILE;
}

void cgvPathAddStep(CGVPath *path, CGVPathStep step) {
    uint32_t n = path->steps.count;
    uint64_t offset = n ? offsetsOf(path)[n - 1] + segment(stepAt(path, n - 1), &step) : 0;
    pListAddV(&path->offsets, 1, &offset);
    pListAddV(&path->steps, 1, &step);
}

void cgvPathAddExtension(CGVPath *path) {
    CGVPathStep s = *stepAt(path, path->steps.count - 1);
    s.x = int16_t(s.x - cgvPathDX[s.direction & 3]);
    s.y = int16_t(s.y - cgvPathDY[s.direction & 3]);
    s.segment = 0;
    s.kind = 0;
    cgvPathAddStep(path, s);
}

uint64_t cgvPathStepLength(const CGVPath *path, uint32_t index) {
    if (index + 1 >= path->steps.count) return 0;
    return segment(stepAt(path, index), stepAt(path, index + 1));
}

uint64_t cgvPathLength(const CGVPath *path) {
    uint64_t length = 0;
    for (uint32_t i = 0; i + 1 < path->steps.count; i++)
        length += stepAt(path, i)->direction == stepAt(path, i + 1)->direction ? CGV_PATH_TILE : CGV_PATH_CURVE;
    return length;
}

// The first i in [0, count - 1) with distance < offsets[i + 1] + tolerance, else count - 1:
// the offsets only grow, so a binary search finds it.
static uint32_t firstSegment(const CGVPath *path, uint64_t distance, uint64_t tolerance) {
    uint32_t count = path->steps.count;
    const uint64_t *off = offsetsOf(path);
    // i is the answer when the test holds at i (or i is the last step) and fails before it:
    // the test only turns from false to true along the path. The places of the last lookups
    // and the steps after them are tried first.
    auto answers = [&](uint32_t i) {
        return i < count && (i == count - 1 || distance < off[i + 1] + tolerance) &&
               (i == 0 || distance >= off[i] + tolerance);
    };
    uint32_t *hints = path->hints;
    for (uint32_t k = 0; k < CGV_PATH_HINTS; k++) {
        uint32_t h = hints[k];
        for (uint32_t i : {h, h + 1}) {
            if (answers(i)) {
                for (; k > 0; k--) hints[k] = hints[k - 1];
                hints[0] = i;
                return i;
            }
        }
    }
    uint32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (distance < off[mid + 1] + tolerance) hi = mid;
        else lo = mid + 1;
    }
    for (uint32_t k = CGV_PATH_HINTS - 1; k > 0; k--) hints[k] = hints[k - 1];
    hints[0] = lo;
    return lo;
}

uint32_t cgvPathStepAt(const CGVPath *path, uint64_t distance, uint8_t tolerance) {
    if (path->steps.count <= 1) return 0;
    return firstSegment(path, distance, tolerance);
}

void cgvPathLocate(const CGVPath *path, uint32_t *index, uint64_t *segmentLength, uint64_t *offset,
                   uint64_t distance) {
    uint32_t count = path->steps.count;
    if (count <= 1) {
        *index = 0;
        *segmentLength = 0;
        *offset = distance;
        return;
    }
    uint32_t i = firstSegment(path, distance, 0);
    const uint64_t *off = offsetsOf(path);
    *index = i;
    *segmentLength = i + 1 < count ? off[i + 1] - off[i] : 0;
    *offset = distance - off[i];
}

// ---------------------------------------------------------------- booking

static inline bool onMap(const CGVPaths *paths, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(paths->width) && y < int32_t(paths->height);
}

static CGVReservation *cellOf(CGVPath *path, const CGVPathStep *s) {
    if (!onMap(path->paths, s->x, s->y) || s->direction > 3)
        THROW(EX_GAME_STATE, "Path step outside the map at %i %i %u", s->x, s->y, s->direction);
    return &path->paths->grid[s->y][s->x];
}

static void reserveNormal(CGVPath *path, const CGVPathStep *s) {
    CGVReservation *cell = cellOf(path, s);
    uint32_t d = s->direction;
    if (cell->counts[d] != 0) {
        if (cell->owners[d] != path->train)
            THROW(EX_GAME_STATE, "Incorrect reservation %p (should be %p) at %i %i %u, booking %u",
                  static_cast<void *>(cell->owners[d]), static_cast<void *>(path->train), s->x, s->y, d,
                  cell->counts[d]);
        if (cell->counts[d] == 0xFF)
            THROW(EX_GAME_STATE, "Incorrect reservation at %i %i %u", s->x, s->y, d);
        cell->counts[d]++;
    } else {
        if (cell->owners[d]) THROW(EX_GAME_STATE, "Incorrect reservation at %i %i %u", s->x, s->y, d);
        cell->owners[d] = path->train;
        cell->counts[d] = 1;
    }
}

static void reservePortal(CGVPath *path, const CGVPathStep *s, Portal *portal) {
    if (!portal) return;  // the path check guarantees the portal; a missing one is skipped
    CGVTrain *owner = static_cast<CGVTrain *>(portal->ownerTrain);
    if (portal->bookingCount != 0) {
        if (owner != path->train)
            THROW(EX_GAME_STATE, "Incorrect reservation %p (should be %p) for portal at %i %i %u %u",
                  static_cast<void *>(owner), static_cast<void *>(path->train), s->x, s->y, s->height,
                  s->direction);
        portal->bookingCount++;
    } else {
        if (owner)
            THROW(EX_GAME_STATE, "Incorrect reservation for portal at %i %i %u %u", s->x, s->y, s->height,
                  s->direction);
        portal->ownerTrain = path->train;
        portal->bookingCount = 1;
    }
}

void cgvPathReserveNext(CGVPath *path) {
    uint32_t count = path->steps.count;
    bool first = true;
    bool inPortal = false;
    Portal *portal = nullptr;
    while (path->reservedEnd + 1 < count) {
        const CGVPathStep *s = stepAt(path, path->reservedEnd);
        if (s->kind == 0) {
            inPortal = false;
            if (!first && path->reservedEnd > 0) {
                const CGVPathStep *prev = s - 1;
                if (onMap(path->paths, prev->x, prev->y) &&
                    cgvSignalAt(path->paths->map->tiles[prev->y][prev->x], (s->direction + 2) & 3) != 0)
                    return;
            }
            reserveNormal(path, s);
        } else {
            if (!inPortal) portal = cgvPathsPortalAt(path->paths, s);
            inPortal = true;
            reservePortal(path, s, portal);
        }
        first = false;
        path->reservedEnd++;
    }
}

void cgvPathReserve(CGVPath *path, uint32_t start, uint32_t end) {
    if (path->reservedStart < path->reservedEnd) cgvPathUnreserveAll(path);
    uint32_t count = path->steps.count;
    if (end > count) end = count;
    if (start > end) start = end;
    // The range grows step by step, so a clash leaves the path holding exactly what it booked.
    path->reservedStart = start;
    path->reservedEnd = start;
    bool inPortal = false;
    Portal *portal = nullptr;
    for (uint32_t i = start; i < end; i++) {
        const CGVPathStep *s = stepAt(path, i);
        if (s->kind == 0) {
            inPortal = false;
            reserveNormal(path, s);
        } else {
            if (!inPortal) portal = cgvPathsPortalAt(path->paths, s);
            inPortal = true;
            reservePortal(path, s, portal);
        }
        path->reservedEnd = i + 1;
    }
}

// ---------------------------------------------------------------- releasing

void cgvPathUnreserveAll(CGVPath *path) {
    bool inPortal = false;
    Portal *portal = nullptr;
    uint32_t end = path->reservedEnd < path->steps.count ? path->reservedEnd : path->steps.count;
    for (uint32_t i = path->reservedStart; i < end; i++) {
        const CGVPathStep *s = stepAt(path, i);
        if (s->kind == 0) {
            inPortal = false;
            CGVReservation *cell = cellOf(path, s);
            uint32_t d = s->direction;
            if (cell->counts[d] != 0 && cell->owners[d] != path->train)
                THROW(EX_GAME_STATE, "Incorrect reservation at %i %i %u", s->x, s->y, d);
            cell->owners[d] = nullptr;
            cell->counts[d] = 0;
        } else {
            if (!inPortal) {
                inPortal = true;
                portal = cgvPathsPortalAt(path->paths, s);
                if (!portal) continue;
                if (portal->ownerTrain && portal->ownerTrain != path->train)
                    THROW(EX_GAME_STATE, "Incorrect reservation for portal at %i %i %u %u", s->x, s->y, s->height,
                          s->direction);
                portal->ownerTrain = nullptr;
                portal->bookingCount = 0;
            }
        }
    }
    path->reservedStart = path->reservedEnd = 0;
}

// Releases [from, to) by decrement.
static void releaseRange(CGVPath *path, uint32_t from, uint32_t to) {
    bool inPortal = false;
    Portal *portal = nullptr;
    for (uint32_t i = from; i < to; i++) {
        const CGVPathStep *s = stepAt(path, i);
        if (s->kind == 0) {
            inPortal = false;
            CGVReservation *cell = cellOf(path, s);
            uint32_t d = s->direction;
            if (cell->counts[d] == 0 || cell->owners[d] != path->train)
                THROW(EX_GAME_STATE, "Incorrect reservation at %i %i %u", s->x, s->y, d);
            if (--cell->counts[d] == 0) cell->owners[d] = nullptr;
        } else {
            if (!inPortal) portal = cgvPathsPortalAt(path->paths, s);
            inPortal = true;
            if (!portal) continue;
            if (portal->bookingCount == 0 || portal->ownerTrain != path->train)
                THROW(EX_GAME_STATE, "Incorrect reservation for portal at %i %i %u %u", s->x, s->y, s->height,
                      s->direction);
            if (--portal->bookingCount == 0) portal->ownerTrain = nullptr;
        }
    }
}

void cgvPathUnreserveBackward(CGVPath *path, uint32_t index) {
    if (index >= path->reservedEnd) {
        cgvPathUnreserveAll(path);
        return;
    }
    if (index <= path->reservedStart) return;
    releaseRange(path, path->reservedStart, index);
    path->reservedStart = index;
}

void cgvPathUnreserveForward(CGVPath *path, uint32_t index) {
    if (path->reservedStart >= index) {
        cgvPathUnreserveAll(path);
        return;
    }
    if (index >= path->reservedEnd) return;
    releaseRange(path, index, path->reservedEnd);
    path->reservedEnd = index;
}

void cgvPathTruncate(CGVPath *path, uint32_t length) {
    uint32_t count = path->steps.count;
    if (length > count) THROW(EX_ILLEGAL, "Cannot truncate path of length %zu to length %u", size_t(count), length);
    if (length == count) return;
    cgvPathUnreserveForward(path, length ? length - 1 : 0);
    pListRemoveN(&path->steps, length, count - length);
    pListRemoveN(&path->offsets, length, count - length);
}

void cgvPathCheckLoaded(const CGVPaths *paths, const CGVPathStep *steps, uint32_t count, uint32_t start,
                        uint32_t end) {
    if (count == 0) THROW(EX_BAD_DATA, "Path without steps");
    if (start > end || end > count)
        THROW(EX_BAD_DATA, "Invalid path reservation %u..%u of %u steps", start, end, count);
    for (uint32_t i = 0; i < count; i++) {
        const CGVPathStep &s = steps[i];
        if (!onMap(paths, s.x, s.y) || s.direction > 3 || s.segment != 0 || s.kind > 2)
            THROW(EX_BAD_DATA, "Invalid path step %u at %i %i", i, s.x, s.y);
    }
}

// ---------------------------------------------------------------- map queries

void cgvPathsInvalidateTile(CGVPaths *paths, int32_t x, int32_t y) {
    if (!onMap(paths, x, y)) return;
    CGVReservation *cell = &paths->grid[y][x];
    CGVTrain *seen[4];
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < 4; slot++) {
        CGVTrain *train = cell->owners[slot];
        if (!train) continue;
        bool earlier = false;
        for (uint32_t k = 0; k < n; k++) earlier |= seen[k] == train;
        if (earlier) continue;
        seen[n++] = train;
        if (paths->trains.cutPathAt) paths->trains.cutPathAt(train, x, y);
    }
}

static uint32_t covers(CGVPaths *paths, CGVTrain *train, int32_t x, int32_t y) {
    return paths->trains.coversTile ? paths->trains.coversTile(train, x, y) : 1;
}

uint32_t cgvPathsForEachTrainAt(CGVPaths *paths, int32_t x, int32_t y, bool (*callback)(CGVTrain *, void *),
                                void *context) {
    if (!onMap(paths, x, y)) return 0;
    uint32_t result = 0;
    CGVReservation *cell = &paths->grid[y][x];
    CGVTrain *seen[4];
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < 4; slot++) {
        CGVTrain *train = cell->owners[slot];
        if (!train) continue;
        bool earlier = false;
        for (uint32_t k = 0; k < n; k++) earlier |= seen[k] == train;
        if (earlier) continue;
        seen[n++] = train;
        uint32_t c = covers(paths, train, x, y);
        if (c) {
            result = c;
            if (callback(train, context)) return 1;
        }
    }
    CGVMap *map = paths->map;
    for (int pass = 0; pass < 2; pass++) {
        AList *list = pass == 0 ? &map->colPortals[x] : &map->rowPortals[y];
        for (uint32_t i = 0; i < list->count; i++) {
            auto *p = static_cast<Portal *>(list->data[i].p);
            if (!p->ownerTrain) continue;
            int32_t a = pass == 0 ? p->y1 : p->x1, b = pass == 0 ? p->y2 : p->x2, v = pass == 0 ? y : x;
            if (a > b) std::swap(a, b);
            if (v < a || v > b) continue;
            auto *train = static_cast<CGVTrain *>(p->ownerTrain);
            uint32_t c = covers(paths, train, x, y);
            if (c) {
                result = c;
                if (callback(train, context)) return 1;
            }
        }
    }
    return result;
}

static bool keepFirst(CGVTrain *train, void *context) {
    *static_cast<CGVTrain **>(context) = train;
    return true;
}

CGVTrain *cgvPathsTrainAt(CGVPaths *paths, int32_t x, int32_t y) {
    CGVTrain *found = nullptr;
    cgvPathsForEachTrainAt(paths, x, y, keepFirst, &found);
    return found;
}

Portal *cgvPathsPortalAt(CGVPaths *paths, const CGVPathStep *step) {
    CGVMap *map = paths->map;
    bool alongX = !(step->direction & 1);
    if (alongX ? (step->y < 0 || step->y >= int32_t(map->height)) : (step->x < 0 || step->x >= int32_t(map->width)))
        return nullptr;
    AList *list = alongX ? &map->rowPortals[step->y] : &map->colPortals[step->x];
    for (uint32_t i = 0; i < list->count; i++) {
        auto *p = static_cast<Portal *>(list->data[i].p);
        if (p->level != step->height) continue;
        int32_t a = alongX ? p->x1 : p->y1, b = alongX ? p->x2 : p->y2, v = alongX ? step->x : step->y;
        if (a > b) std::swap(a, b);
        if (v >= a && v <= b) return p;
    }
    return nullptr;
}

// ---------------------------------------------------------------- conflicts and the path check

uint8_t cgvPathEntryHeight(const CGVMap *map, int32_t x, int32_t y, uint32_t direction) {
    static const int8_t corners[4][4] = {{1, 1, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 1, 1}};
    const int8_t *c = corners[direction & 3];
    uint8_t a = map->heights[y + c[1]][x + c[0]], b = map->heights[y + c[3]][x + c[2]];
    return a > b ? a : b;
}

// The exit of another train's traversal of (x, y) entered with direction k: the direction of
// the step after its first ordinary step there with that direction; -1 when none.
static int32_t otherExit(CGVPaths *paths, CGVTrain *other, int32_t x, int32_t y, uint32_t k) {
    CGVPath *path = paths->trains.pathOf ? paths->trains.pathOf(other) : nullptr;
    if (!path) return -1;
    for (uint32_t i = 0; i + 1 < path->steps.count; i++) {
        const CGVPathStep *s = stepAt(path, i);
        if (s->kind == 0 && s->x == x && s->y == y && s->direction == k) return (s + 1)->direction;
    }
    return -1;
}

bool cgvPathsConflict(CGVPaths *paths, CGVTrain *train, int32_t x, int32_t y, uint32_t a, uint32_t b) {
    if (!train || !onMap(paths, x, y)) return false;
    const CGVReservation &cell = paths->grid[y][x];
    // Per curve: the slots that always clash, then two slots that clash for two exits.
    struct Rule {
        uint8_t always;        // slot mask
        uint8_t slots[2];
        uint8_t exits;         // exit mask
    };
    const Rule *rule;
    static const Rule straight = {0xF, {0, 0}, 0};
    static const Rule curvePP = {0x9, {1, 2}, 0x6};  // +x/+y
    static const Rule curvePM = {0x3, {3, 2}, 0xC};  // +x/-y
    static const Rule curveMM = {0x6, {3, 0}, 0x9};  // -x/-y
    static const Rule curveMP = {0xC, {1, 0}, 0x3};  // -x/+y
    uint32_t pair = a * 4 + b;
    if (a == b) rule = &straight;
    else if (pair == 0 * 4 + 1 || pair == 3 * 4 + 2) rule = &curvePP;
    else if (pair == 0 * 4 + 3 || pair == 1 * 4 + 2) rule = &curvePM;
    else if (pair == 1 * 4 + 0 || pair == 2 * 4 + 3) rule = &curveMM;
    else if (pair == 2 * 4 + 1 || pair == 3 * 4 + 0) rule = &curveMP;
    else return false;
    for (uint32_t k = 0; k < 4; k++) {
        CGVTrain *other = cell.owners[k];
        if (!other || other == train) continue;
        if (rule->always & (1u << k)) return true;
        if (k == rule->slots[0] || k == rule->slots[1]) {
            int32_t exit = otherExit(paths, other, x, y, k);
            if (exit >= 0 && (rule->exits & (1u << exit))) return true;
        }
    }
    return false;
}

// A portal with an end on (x, y) at the level (any level for a negative one); first tells
// whether it is the portal's first end.
static Portal *portalEndAt(CGVMap *map, int32_t x, int32_t y, int32_t level, bool *first) {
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

static inline uint32_t groundOf(uint32_t word) { return (word >> 16) & 0xFF; }

uint32_t cgvPathTrackBroken(CGVPath *path) {
    CGVPaths *paths = path->paths;
    CGVMap *map = paths->map;
    uint32_t count = path->steps.count;
    uint32_t traction = paths->trains.traction ? paths->trains.traction(path->train) : 1;
    bool inPortal = false;
    for (uint32_t i = path->reservedEnd; i + 1 < count; i++) {
        const CGVPathStep *s = stepAt(path, i), *n = s + 1;
        if (s->kind != 0) {
            if (!inPortal) {
                Portal *portal = cgvPathsPortalAt(paths, s);
                if (portal && portal->ownerTrain && portal->ownerTrain != path->train) return 2;
            }
            inPortal = true;
            continue;
        }
        inPortal = false;
        if (!onMap(paths, s->x, s->y) || s->direction > 3 || n->direction > 3) return 3;
        uint32_t c = s->direction, d = n->direction;
        if (cgvPathEntryHeight(map, s->x, s->y, c) != s->height) return 3;
        uint32_t T = map->tiles[s->y][s->x];
        if (n->kind != 0) {
            if (!portalEndAt(map, s->x, s->y, n->height, nullptr)) return 3;
            uint32_t j = i + 1;
            for (; j < count && stepAt(path, j)->kind != 0; j++) {
                const CGVPathStep *p = stepAt(path, j);
                if (!onMap(paths, p->x, p->y))
                    THROW(EX_GAME_STATE, "Path goes out of bounds inside portal at %i %i", p->x, p->y);
                bool first = false;
                Portal *end = portalEndAt(map, p->x, p->y, p->height, &first);
                if (j + 1 < count && stepAt(path, j + 1)->kind != 0) {
                    if (end) return 3;
                } else if (j + 1 < count) {
                    if (!end) return 3;
                    uint32_t side = first ? end->side : (end->side + 2u) & 3;
                    if (p->direction != side) return 3;
                    const CGVPathStep *after = stepAt(path, j + 1);
                    if (!onMap(paths, after->x, after->y) || after->direction > 3 ||
                        cgvPathEntryHeight(map, after->x, after->y, after->direction) != after->height)
                        return 3;
                }
            }
        } else {
            if (portalEndAt(map, s->x, s->y, -1, nullptr)) return 3;
            if (groundOf(T) != 0x68) {
                if (!onMap(paths, n->x, n->y) || cgvPathEntryHeight(map, n->x, n->y, d) != n->height) return 3;
            }
            if (!(groundOf(T) & 0x20)) return 3;
            int32_t bx = s->x + cgvPathDX[c], by = s->y + cgvPathDY[c];
            if (onMap(paths, bx, by)) {
                uint32_t B = map->tiles[by][bx];
                bool gateHere = groundOf(T) == 0x68, gateBehind = groundOf(B) == 0x68;
                uint32_t b1 = (T >> 8) & 1, bb1 = (B >> 8) & 1;
                if (c == 0 || c == 3) {
                    if ((gateHere && b1 == 1) || (gateBehind && bb1 == 0)) return 3;
                } else {
                    if ((gateBehind && bb1 == 1) || (gateHere && b1 == 0)) return 3;
                }
            }
            if (!(traction & 1) && !(T & 0x80)) return 3;
            if (!(T & cgvPathPiece[c][d])) return 3;
        }
        if (cgvPathsConflict(paths, path->train, s->x, s->y, c, d)) return 2;
        if (cgvSignalAt(T, (d + 2) & 3) != 0) return 0;
    }
    return 0;
}

// ---------------------------------------------------------------- the path search

bool cgvPathSearchTrace = false;

bool cgvPathTargetSame(CGVStructure *candidate, CGVStructure *target) { return candidate == target; }

bool cgvPathTargetSameIndustry(CGVStructure *candidate, CGVStructure *target) {
    return candidate->industry == target->industry;
}

static inline CGVSearchNode *chunkNodes(const CGVSearchScratch *s, uint32_t block) {
    auto **chunks = reinterpret_cast<CGVSearchNode **>(s->chunks.data);
    return chunks[block / CGV_SEARCH_CHUNK_TILES] + size_t(block % CGV_SEARCH_CHUNK_TILES) * 8;
}

// The eight nodes of a tile, made fresh when the tile is new to this search.
static CGVSearchNode *nodesAt(CGVPaths *paths, int32_t x, int32_t y) {
    CGVSearchScratch *s = &paths->search;
    size_t t = size_t(y) * paths->width + size_t(x);
    if (s->stamps[t] == s->generation) return chunkNodes(s, s->blocks[t]);
    uint32_t block = s->tilesUsed;
    if (block / CGV_SEARCH_CHUNK_TILES >= s->chunks.count) {
        void *chunk = OMALLOC(size_t(CGV_SEARCH_CHUNK_TILES) * 8 * sizeof(CGVSearchNode));
        pListAddV(&s->chunks, 1, &chunk);
    }
    s->tilesUsed++;
    s->blocks[t] = block;
    s->stamps[t] = s->generation;
    CGVSearchNode *nodes = chunkNodes(s, block);
    std::memset(nodes, 0xFF, 8 * sizeof(CGVSearchNode));
    for (uint32_t i = 0; i < 8; i++) nodes[i].heapSlot = 0;
    return nodes;
}

const CGVSearchNode *cgvPathSearchNode(const CGVPaths *paths, int32_t x, int32_t y, uint32_t index) {
    if (!onMap(paths, x, y) || index > 7) return nullptr;
    const CGVSearchScratch *s = &paths->search;
    size_t t = size_t(y) * paths->width + size_t(x);
    if (s->generation == 0 || s->stamps[t] != s->generation) return nullptr;
    return chunkNodes(s, s->blocks[t]) + index;
}

size_t cgvPathSearchScratchBytes(const CGVPaths *paths) {
    const CGVSearchScratch *s = &paths->search;
    size_t tiles = size_t(paths->width) * paths->height + 1;
    return tiles * (1 + sizeof(uint32_t)) + size_t(s->chunks.count) * CGV_SEARCH_CHUNK_TILES * 8 * sizeof(CGVSearchNode) +
           size_t(s->chunks.capacity) * sizeof(void *) + size_t(s->heapCapacity) * sizeof(CGVOpenEntry);
}

// ---- the open set: smallest f first, ties by y, x and node index

// A node taken out of the open set, or given a better g, leaves its old entry behind: an
// entry counts only while its node is held (heapSlot 1) with the same f. Every node has one
// counting entry at most, and the keys of two nodes always differ, so the nodes come out in
// exactly the order of the total order on (f, y, x, node index) whatever stale entries lie
// about.

static inline bool before(const CGVOpenEntry &a, const CGVOpenEntry &b) {
    return a.f != b.f ? a.f < b.f : a.key < b.key;
}

static inline CGVSearchNode *entryNode(const CGVSearchScratch *s, uint64_t key) {
    uint32_t number = uint32_t(key);
    return chunkNodes(s, number >> 3) + (number & 7);
}

static void openPut(CGVPaths *paths, CGVSearchNode *n) {
    CGVSearchScratch *s = &paths->search;
    if (s->heapCount == s->heapCapacity) {
        uint32_t capacity = s->heapCapacity ? s->heapCapacity * 2 : 1024;
        s->heap = static_cast<CGVOpenEntry *>(OREALLOC(s->heap, size_t(capacity) * sizeof(CGVOpenEntry)));
        s->heapCapacity = capacity;
    }
    size_t t = size_t(uint16_t(n->y)) * paths->width + uint16_t(n->x);
    uint32_t number = s->blocks[t] * 8 + n->direction + (n->flags & 4u);
    CGVOpenEntry e{n->f, uint64_t(uint16_t(n->y)) << 48 | uint64_t(uint16_t(n->x)) << 32 | number};
    n->heapSlot = 1;
    CGVOpenEntry *h = s->heap;
    uint32_t i = s->heapCount++;
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (!before(e, h[parent])) break;
        h[i] = h[parent];
        i = parent;
    }
    h[i] = e;
}

static inline void openRemove(CGVPaths *, CGVSearchNode *n) { n->heapSlot = 0; }

// Removes the smallest entry.
static void heapPop(CGVSearchScratch *s) {
    CGVOpenEntry *h = s->heap;
    uint32_t count = --s->heapCount;
    if (count == 0) return;
    CGVOpenEntry e = h[count];
    uint32_t i = 0;
    for (;;) {
        uint32_t c = 2 * i + 1;
        if (c >= count) break;
        if (c + 1 < count && before(h[c + 1], h[c])) c++;
        if (!before(h[c], e)) break;
        h[i] = h[c];
        i = c;
    }
    h[i] = e;
}

static CGVSearchNode *openTake(CGVPaths *paths) {
    CGVSearchScratch *s = &paths->search;
    while (s->heapCount) {
        CGVOpenEntry top = s->heap[0];
        heapPop(s);
        CGVSearchNode *n = entryNode(s, top.key);
        if (n->heapSlot && n->f == top.f) {
            n->heapSlot = 0;
            return n;
        }
    }
    return nullptr;
}

// ---- the search

namespace {

struct Search {
    CGVPaths *paths;
    CGVMap *map;
    CGVTrain *train;
    uint32_t mask;
    CGVPathTargetFn isTarget;
    CGVStructure *target;
    uint64_t maxCost;
    int32_t mode;
    uint32_t traction;  // bit 0 combustion, bit 1 electric
    bool fast;
};

enum Handling { CONTINUE, DISCARD, RESULT };

}  // namespace

static inline uint32_t nodeIndex(const CGVSearchNode *n) { return n->direction + (n->flags & 4u); }

static uint64_t estimate(const CGVStructure *t, int32_t x, int32_t y) {
    int64_t dx = int64_t(t->width) + 2 * (int64_t(t->x) - x), dy = int64_t(t->height) + 2 * (int64_t(t->y) - y);
    uint64_t ax = uint64_t(dx < 0 ? -dx : dx) << 19, ay = uint64_t(dy < 0 ? -dy : dy) << 19;
    uint64_t hi = ax > ay ? ax : ay, lo = ax > ay ? ay : ax;
    uint64_t e = 1007 * hi + 441 * lo;
    if (hi < 16 * lo) e -= 40 * hi;
    return (e + 512) / 1024;
}

static inline CGVStructure *ownerAt(const Search &s, int32_t x, int32_t y) {
    return onMap(s.paths, x, y) ? s.map->owners[y][x] : nullptr;
}

static bool isCandidate(const Search &s, CGVStructure *c) {
    return c && (c->flags & s.mask) == s.mask && s.isTarget(c, s.target);
}

static inline bool conflict(const Search &s, int32_t x, int32_t y, uint32_t a, uint32_t b) {
    return s.train && cgvPathsConflict(s.paths, s.train, x, y, a, b);
}

static inline uint64_t hOf(const Search &s, int32_t x, int32_t y) { return estimate(s.target, x, y); }

static void makeFresh(CGVSearchNode *n) {
    std::memset(n, 0xFF, sizeof *n);
    n->heapSlot = 0;
}

static uint8_t highestCorner(const CGVMap *map, int32_t x, int32_t y) {
    uint8_t h = map->heights[y][x];
    for (uint8_t v : {map->heights[y][x + 1], map->heights[y + 1][x], map->heights[y + 1][x + 1]}) h = v > h ? v : h;
    return h;
}

static void addCandidate(Search &s, CGVSearchNode *c, int32_t x, int32_t y, uint32_t d, uint64_t cost, uint32_t k) {
    if (!onMap(s.paths, x, y)) return;
    CGVSearchNode *block = nodesAt(s.paths, x, y);
    uint32_t p = (c->flags & CGV_NODE_SIGNAL) ? 1 : 0;
    if (k == 0 && !p && cgvSignalAt(s.map->tiles[c->y][c->x], (d + 2) & 3) != 0) p = 1;
    CGVSearchNode *m = block + d + 4 * p;
    if (!(m->flags & CGV_NODE_OPEN)) return;
    uint32_t T = s.map->tiles[y][x], ground = groundOf(T), b1 = (T >> 8) & 1;
    uint32_t base, conflictBit = 0;
    bool inherited = (c->flags & (CGV_NODE_CONFLICT | CGV_NODE_SIGNAL)) != 0;
    if (k != 0) {
        base = 0x21;
        if (inherited) {
            conflictBit = (c->flags & CGV_NODE_CONFLICT) ? 1 : 0;
        } else {
            Portal *portal = portalEndAt(s.map, x, y, -1, nullptr);
            if (s.train && portal && portal->ownerTrain && portal->ownerTrain != s.train) {
                if (s.mode == 1) return;
                conflictBit = 1;
            } else if (!(c->flags & CGV_NODE_START_IN_PORTAL) && conflict(s, c->x, c->y, c->direction, d)) {
                if (s.mode == 1) return;
                conflictBit = 1;
            }
        }
    } else {
        if (!(ground & CGV_GROUND_TRACK)) return;
        if (s.train && !(s.traction & 1) && !(T & 0x80)) return;
        if (ground == 0x68) {
            if (b1 ? (d == 0 || d == 3) : (d == 1 || d == 2)) return;
            base = 0x01;
        } else if (ground == 0x62) {
            if (b1 ? (d == 1 || d == 2) : (d == 0 || d == 3)) return;
            base = 0x11;
        } else {
            base = 0x01;
        }
        if (!(T & cgvPathEntryMask[d])) return;
        k = 1;
        if (inherited) {
            conflictBit = (c->flags & CGV_NODE_CONFLICT) ? 1 : 0;
        } else if (!(c->flags & CGV_NODE_START_IN_PORTAL) && conflict(s, c->x, c->y, c->direction, d)) {
            if (s.mode == 1) return;
            conflictBit = 1;
        }
    }
    if (s.fast && (T & 0x40)) cost *= 2;
    uint32_t signal = cgvSignalAt(T, d);
    if (signal == 1) return;
    if (signal == 2) cost += 0x4000000;
    uint8_t flags = uint8_t(base | (c->flags & CGV_NODE_DEPOT_PASSED) | conflictBit * 2 | p * 4);
    if (c->flags & CGV_NODE_START_IN_PORTAL) {
        flags &= uint8_t(~CGV_NODE_OPEN);
        CGVSearchNode *twin = block + d + 4 * (1 - p);
        openRemove(s.paths, twin);
        twin->x = int16_t(x);
        twin->y = int16_t(y);
        twin->direction = uint8_t(d);
        twin->flags = 0;
        twin->depth = 0;
    }
    uint64_t g = c->g + cost;
    uint8_t predecessor = uint8_t(c->direction + (c->flags & CGV_NODE_SIGNAL));
    if (m->flags == 0xFF) {
        m->x = int16_t(x);
        m->y = int16_t(y);
        m->direction = uint8_t(d);
        if (flags & CGV_NODE_PORTAL_ENTRY) {
            Portal *portal = portalEndAt(s.map, x, y, -1, nullptr);
            if (!portal) THROW(EX_GAME_STATE, "Portal tile at %i %i does not contain a portal", x, y);
            m->level = portal->level;
        }
    } else if (g >= m->g) {
        return;
    } else {
        openRemove(s.paths, m);
    }
    m->predecessor = predecessor;
    m->flags = flags;
    m->g = g;
    m->f = g + hOf(s, x, y);
    m->depth = c->depth + k;
    openPut(s.paths, m);
}

static CGVDepot *depotAt(const Search &s, int32_t x, int32_t y) {
    CGVStructure *owner = ownerAt(s, x, y);
    if (!owner || !(owner->flags & CGV_STRUCT_DEPOT))
        THROW(EX_GAME_STATE, "Missing depot (%p) at %i, %i", static_cast<void *>(owner), x, y);
    auto *depot = reinterpret_cast<CGVDepot *>(owner);
    if (!depot->exits) THROW(EX_GAME_STATE, "Missing depot (%p) at %i, %i", static_cast<void *>(owner), x, y);
    return depot;
}

static void visitDepot(Search &s, const CGVSearchNode *c) {
    CGVDepot *depot = depotAt(s, c->x, c->y);
    CGVPathStep exits[CGV_DEPOT_MAX_EXITS];
    uint32_t count = depot->exits(depot, exits, CGV_DEPOT_MAX_EXITS);
    if (count > CGV_DEPOT_MAX_EXITS) count = CGV_DEPOT_MAX_EXITS;
    uint8_t e;
    if (c->flags & (CGV_NODE_CONFLICT | CGV_NODE_SIGNAL)) {
        e = uint8_t((c->flags & 0x06) | 0x49);
    } else if (conflict(s, c->x, c->y, c->direction, c->direction)) {
        if (s.mode == 1) return;
        e = 0x4B;
    } else {
        e = 0x49;
    }
    uint32_t entry = count;
    for (uint32_t i = 0; i < count && entry == count; i++)
        if (exits[i].x == c->x && exits[i].y == c->y) entry = i;
    if (entry == count) THROW(EX_ILLEGAL, "Depot %s has no gate at %i, %i", depot->s.d.name, c->x, c->y);
    uint64_t g = c->g + 0x4100000;
    uint32_t depth = c->depth + 1;
    for (uint32_t j = 0; j < count; j++) {
        const CGVPathStep &x = exits[j];
        if (!onMap(s.paths, x.x, x.y) || x.direction > 3) continue;
        CGVSearchNode *m = nodesAt(s.paths, x.x, x.y) + x.direction + (e & 4);
        if (m->flags == 0xFF) {
            m->x = x.x;
            m->y = x.y;
            m->direction = x.direction;
        } else if ((m->flags & CGV_NODE_OPEN) && g < m->g) {
            openRemove(s.paths, m);
        } else {
            continue;
        }
        m->predecessor = uint8_t(entry);
        m->flags = e;
        m->g = g;
        m->f = g + hOf(s, x.x, x.y);
        m->depth = depth;
        openPut(s.paths, m);
    }
}

static void traversePortal(Search &s, CGVSearchNode *n) {
    uint32_t d = n->direction;
    for (int32_t k = 1;; k++) {
        int32_t x = n->x - k * cgvPathDX[d], y = n->y - k * cgvPathDY[d];
        if (!onMap(s.paths, x, y)) THROW(EX_GAME_STATE, "Portal goes out of bounds at %i %i", x, y);
        if (portalEndAt(s.map, x, y, n->level, nullptr)) {
            addCandidate(s, n, x, y, d, uint64_t(k) * CGV_PATH_TILE, uint32_t(k));
            return;
        }
    }
}

static void expand(Search &s, CGVSearchNode *n) {
    int32_t x = n->x, y = n->y;
    uint32_t T = s.map->tiles[y][x], b1 = (T >> 8) & 1;
    bool depotTile = (T >> 19) & 1;
    switch (n->direction) {
    case 0:
        if (T & 0x01) {
            if (depotTile && b1 == 0) visitDepot(s, n);
            else addCandidate(s, n, x - 1, y, 0, CGV_PATH_TILE, 0);
        }
        if (T & 0x08) addCandidate(s, n, x, y - 1, 3, CGV_PATH_CURVE, 0);
        if (T & 0x20) addCandidate(s, n, x, y + 1, 1, CGV_PATH_CURVE, 0);
        break;
    case 1:
        if (T & 0x02) {
            if (depotTile && b1 == 1) visitDepot(s, n);
            else addCandidate(s, n, x, y + 1, 1, CGV_PATH_TILE, 0);
        }
        if (T & 0x04) addCandidate(s, n, x - 1, y, 0, CGV_PATH_CURVE, 0);
        if (T & 0x08) addCandidate(s, n, x + 1, y, 2, CGV_PATH_CURVE, 0);
        break;
    case 2:
        if (T & 0x01) {
            if (depotTile && b1 == 1) visitDepot(s, n);
            else addCandidate(s, n, x + 1, y, 2, CGV_PATH_TILE, 0);
        }
        if (T & 0x04) addCandidate(s, n, x, y - 1, 3, CGV_PATH_CURVE, 0);
        if (T & 0x10) addCandidate(s, n, x, y + 1, 1, CGV_PATH_CURVE, 0);
        break;
    case 3:
        if (T & 0x02) {
            if (depotTile && b1 == 0) visitDepot(s, n);
            else addCandidate(s, n, x, y - 1, 3, CGV_PATH_TILE, 0);
        }
        if (T & 0x10) addCandidate(s, n, x - 1, y, 0, CGV_PATH_CURVE, 0);
        if (T & 0x20) addCandidate(s, n, x + 1, y, 2, CGV_PATH_CURVE, 0);
        break;
    default:
        THROW(EX_PROGRAMMING, "Invalid fromEdge %i at %i %i", int(n->direction), x, y);
    }
}

// The node a route came from: across a portal, out of a depot, or from the tile behind.
// Null for a start node.
static CGVSearchNode *predecessorOf(Search &s, const CGVSearchNode *n) {
    uint32_t d = n->direction;
    if (n->flags & CGV_NODE_PORTAL_EXIT) {
        Portal *portal = portalEndAt(s.map, n->x, n->y, -1, nullptr);
        if (!portal) THROW(EX_GAME_STATE, "Portal tile at %i %i does not contain a portal", n->x, n->y);
        for (int32_t k = 1;; k++) {
            int32_t x = n->x + k * cgvPathDX[d & 3], y = n->y + k * cgvPathDY[d & 3];
            if (!onMap(s.paths, x, y)) THROW(EX_GAME_STATE, "Portal goes out of bounds at %i %i", x, y);
            if (portalEndAt(s.map, x, y, portal->level, nullptr))
                return nodesAt(s.paths, x, y) + (n->predecessor & 7);
        }
    }
    if (n->flags & CGV_NODE_DEPOT_EXIT) {
        CGVDepot *depot = depotAt(s, n->x, n->y);
        CGVPathStep exits[CGV_DEPOT_MAX_EXITS];
        uint32_t count = depot->exits(depot, exits, CGV_DEPOT_MAX_EXITS);
        if (count > CGV_DEPOT_MAX_EXITS) count = CGV_DEPOT_MAX_EXITS;
        if (n->predecessor >= count)
            THROW(EX_GAME_STATE, "Edge index out of bounds for %s: %u/%u", depot->s.d.name, n->predecessor, count);
        const CGVPathStep &e = exits[n->predecessor];
        if (!onMap(s.paths, e.x, e.y)) THROW(EX_GAME_STATE, "Depot gate outside the map at %i %i", e.x, e.y);
        return nodesAt(s.paths, e.x, e.y) + ((e.direction + 2u) & 3) + (n->flags & CGV_NODE_SIGNAL);
    }
    if (n->depth == 0) return nullptr;
    if (d > 3) THROW(EX_PROGRAMMING, "Invalid fromEdge %i at %i %i", int(d), n->x, n->y);
    int32_t x = n->x + cgvPathDX[d], y = n->y + cgvPathDY[d];
    if (!onMap(s.paths, x, y) || n->predecessor > 7)
        THROW(EX_GAME_STATE, "Invalid fromEdge %i at %i %i", int(n->predecessor), n->x, n->y);
    return nodesAt(s.paths, x, y) + n->predecessor;
}

static CGVPathResult resolveResult(Search &s, CGVSearchNode *n, uint32_t w) {
    CGVPathResult r{};
    uint64_t cost = n->g;
    if (s.mode == 0 || s.mode == 1) {
        while (n->flags & CGV_NODE_DEPOT_PASSED) {
            if ((n->flags & CGV_NODE_DEPOT_EXIT) && !(n->flags & CGV_NODE_PORTAL_EXIT) && n->depth == 0) {
                r.kind = 1;
                return r;
            }
            CGVSearchNode *p = predecessorOf(s, n);
            if (!p) break;
            n = p;
        }
    }
    r.x = n->x;
    r.y = n->y;
    r.kind = w & 2;
    r.index = nodeIndex(n);
    r.cost = cost;
    return r;
}

static Handling handleTarget(Search &s, CGVSearchNode *n, CGVStructure *target, CGVPathResult *result) {
    uint32_t d = n->direction;
    uint32_t w = n->flags & 0x0F;
    if (!(n->flags & (CGV_NODE_CONFLICT | CGV_NODE_SIGNAL)) && conflict(s, n->x, n->y, d, d)) {
        w |= 2;
        if (s.mode == 1) return DISCARD;
    }
    if (target->flags & CGV_STRUCT_DEPOT) {
        if (ownerAt(s, n->x + cgvPathDX[d], n->y + cgvPathDY[d]) == target) return CONTINUE;
        *result = resolveResult(s, n, w);
        return RESULT;
    }
    uint64_t g = n->g;
    int32_t x = n->x, y = n->y;
    CGVSearchNode *last = nullptr;
    for (;;) {
        g += CGV_PATH_TILE;
        x -= cgvPathDX[d];
        y -= cgvPathDY[d];
        if (s.maxCost < g) return DISCARD;
        if (ownerAt(s, x, y) != target) break;
        CGVSearchNode *m = nodesAt(s.paths, x, y) + d + (w & 4);
        if (!(m->flags & CGV_NODE_OPEN)) return DISCARD;
        uint32_t depth = (last ? last : n)->depth + 1;
        openRemove(s.paths, m);
        m->x = int16_t(x);
        m->y = int16_t(y);
        m->direction = uint8_t(d);
        m->predecessor = uint8_t(d + (w & 4));
        m->level = 0xFF;
        m->flags = uint8_t(w);
        m->g = g;
        m->f = 0;
        m->depth = depth;
        last = m;
        if (!(w & 6) && conflict(s, x, y, d, d)) {
            w |= 2;
            if (s.mode == 1) return DISCARD;
        }
    }
    if (onMap(s.paths, x, y) && !(w & 4)) {
        CGVStructure *o = s.map->owners[y][x];
        if (o && (o->flags & CGV_STRUCT_TURNTABLE)) {
            AList *rows = &reinterpret_cast<CGVDepot *>(o)->rows;
            for (uint32_t i = 0; i < rows->count; i++) {
                auto *t = static_cast<CGVTrain *>(rows->data[i].p);
                if (t && s.paths->trains.going && s.paths->trains.going(t) && s.paths->trains.pathOf &&
                    s.paths->trains.pathOf(t))
                    w |= 2;
            }
        }
    }
    *result = resolveResult(s, last ? last : n, w);
    return RESULT;
}

// The start rule: flags of a start node and its twin (the same tile and direction with a
// signal passed).
static void fillStart(Search &s, CGVSearchNode *block, const CGVPathStep &e, uint64_t g) {
    CGVSearchNode *n = block + e.direction, *twin = block + e.direction + 4;
    Portal *portal = portalEndAt(s.map, e.x, e.y, -1, nullptr);
    uint8_t flags;
    bool twinToo = true;
    if (portal && e.kind == 0) {
        flags = CGV_NODE_PORTAL_ENTRY;
        n->level = portal->level;
    } else if (portal && e.height == portal->level) {
        flags = CGV_NODE_PORTAL_EXIT;
    } else if (e.kind != 0) {
        flags = CGV_NODE_PORTAL_ENTRY | CGV_NODE_START_IN_PORTAL;
        n->level = e.height;
        twinToo = false;
    } else {
        flags = 0;
    }
    openRemove(s.paths, n);
    n->x = e.x;
    n->y = e.y;
    n->direction = e.direction;
    n->flags = flags;
    n->g = g;
    n->f = g + hOf(s, e.x, e.y);
    n->depth = 0;
    if (twinToo) {
        openRemove(s.paths, twin);
        twin->x = e.x;
        twin->y = e.y;
        twin->direction = e.direction;
        twin->flags = 0;
        twin->depth = 0;
    }
    openPut(s.paths, n);
}

// Start nodes; true when a start already decides the result (kind 1).
static bool makeStarts(Search &s, uint8_t count, const CGVPathStep *starts, bool pathSteps) {
    for (uint32_t i = 0; i < count; i++) {
        const CGVPathStep &e = starts[i];
        if (!onMap(s.paths, e.x, e.y) || e.direction > 3) continue;
        if (!pathSteps) {
            fillStart(s, nodesAt(s.paths, e.x, e.y), e, 0);
            continue;
        }
        CGVStructure *here = s.map->owners[e.y][e.x];
        if (here && (here->flags & CGV_STRUCT_TURNTABLE) &&
            reinterpret_cast<CGVDepot *>(here)->orientation != e.direction)
            continue;
        if (e.kind == 0) {
            int32_t b1x = e.x + cgvPathDX[e.direction], b1y = e.y + cgvPathDY[e.direction];
            int32_t b2x = b1x + cgvPathDX[e.direction], b2y = b1y + cgvPathDY[e.direction];
            CGVStructure *s1 = ownerAt(s, b1x, b1y), *s2 = ownerAt(s, b2x, b2y);
            if (isCandidate(s, s1)) {
                if (!(s1->flags & CGV_STRUCT_DEPOT)) return true;
                if (s1->flags & CGV_STRUCT_TURNTABLE) {
                    if (reinterpret_cast<CGVDepot *>(s1)->orientation == e.direction) return true;
                } else if (s2 != s1) {
                    return true;
                }
            }
            if (s1 && (s1->flags & CGV_STRUCT_DEPOT)) {
                bool visit = (s1->flags & CGV_STRUCT_TURNTABLE)
                                 ? reinterpret_cast<CGVDepot *>(s1)->orientation == e.direction
                                 : here == s1 && s2 != s1;
                if (visit) {
                    CGVSearchNode c;
                    std::memset(&c, 0, sizeof c);
                    c.x = int16_t(b1x);
                    c.y = int16_t(b1y);
                    c.direction = e.direction;
                    c.depth = 0xFFFFFFFFu;
                    visitDepot(s, &c);
                    continue;
                }
            }
            bool first = false;
            Portal *portal = portalEndAt(s.map, e.x, e.y, -1, &first);
            if (portal) {
                uint32_t side = first ? (portal->side + 2u) & 3 : portal->side;
                uint8_t height = (portal->s.flags & CGV_STRUCT_TUNNEL) ? portal->level : highestCorner(s.map, e.x, e.y);
                if (e.direction != side || e.height != height) continue;
            }
        }
        uint64_t g = 0;
        if (e.kind == 0) {
            uint32_t T = s.map->tiles[e.y][e.x];
            uint32_t signal = cgvSignalAt(T, e.direction);
            if (signal == 1) continue;
            if (signal == 2) g = 0x4000000;
            if (s.train && !(s.traction & 1) && !(T & 0x80)) continue;
        }
        fillStart(s, nodesAt(s.paths, e.x, e.y), e, g);
    }
    return false;
}

CGVPathResult cgvPathSearch(CGVPaths *paths, CGVTrain *train, uint8_t startCount, const CGVPathStep *starts,
                            bool startsArePathSteps, uint32_t mask, CGVPathTargetFn isTarget,
                            CGVStructure *target, uint64_t maxCost, int32_t mode) {
    if (cgvPathSearchTrace) lfprintln(__func__, VORN_SRC, __LINE__, stdout, "P");
    CGVSearchScratch *scratch = &paths->search;
    if (++scratch->generation == 0) {
        std::memset(scratch->stamps, 0, size_t(paths->width) * paths->height);
        scratch->generation = 1;
    }
    scratch->tilesUsed = 0;
    scratch->expanded = 0;
    CGVPathResult none{0, 0, 3, 0, 0};
    Search s{paths, paths->map, train, mask, isTarget, target, maxCost, mode, 1, false};
    if (train) {
        s.traction = paths->trains.traction ? paths->trains.traction(train) : 1;
        s.fast = paths->trains.fast && paths->trains.fast(train);
        if (!(s.traction & 3)) return none;
    }
    // Entries left by the last search name nodes the new generation makes fresh.
    scratch->heapCount = 0;
    if (makeStarts(s, startCount, starts, startsArePathSteps)) return CGVPathResult{0, 0, 1, 0, 0};
    while (CGVSearchNode *n = openTake(paths)) {
        if (maxCost < n->g) {
            if (n->flags & CGV_NODE_START_IN_PORTAL) makeFresh(n);
            continue;
        }
        if (!(n->flags & CGV_NODE_START_IN_PORTAL)) {
            CGVStructure *owner = s.map->owners[n->y][n->x];
            if (isCandidate(s, owner)) {
                CGVPathResult result;
                Handling h = handleTarget(s, n, owner, &result);
                if (h == RESULT) return result;
                if (h == DISCARD) continue;
            }
        }
        n->flags &= uint8_t(~CGV_NODE_OPEN);
        scratch->expanded++;
        if (n->flags & CGV_NODE_PORTAL_ENTRY) traversePortal(s, n);
        else expand(s, n);
        if (n->flags & CGV_NODE_START_IN_PORTAL) makeFresh(n);
    }
    return none;
}

// ---------------------------------------------------------------- a path from a search result

void cgvPathInit(CGVPath *path, CGVPaths *paths, CGVTrain *train, const CGVPathStep *prefix, uint32_t prefixCount,
                 CGVPathResult result) {
    if (result.kind == 3) THROW(EX_ILLEGAL, "No route to build a path from");
    const CGVSearchNode *end = nullptr;
    uint32_t n = 0;
    if (result.kind != 1) {
        end = cgvPathSearchNode(paths, result.x, result.y, result.index);
        if (!end || end->flags == 0xFF) THROW(EX_ILLEGAL, "No search node at %i %i %u", result.x, result.y, result.index);
        n = end->depth;
    }
    // The route first, so that a broken one raises before the path holds anything.
    std::vector<CGVPathStep> route(end ? size_t(n) + 1 : 0);
    if (end) {
        CGVMap *map = paths->map;
        Search s{};
        s.paths = paths;
        s.map = map;
        {
            auto *node = const_cast<CGVSearchNode *>(end);
            uint32_t depth = n;
            for (;;) {
                if (node->depth != depth || node->flags == 0xFF)
                    THROW(EX_GAME_STATE, "Broken search route at %i %i", node->x, node->y);
                uint32_t d = node->direction & 3;
                if (node->flags & CGV_NODE_PORTAL_EXIT) {
                    Portal *portal = portalEndAt(map, node->x, node->y, -1, nullptr);
                    if (!portal)
                        THROW(EX_GAME_STATE, "Portal tile at %i %i does not contain a portal", node->x, node->y);
                    uint8_t kind = (portal->s.flags & CGV_STRUCT_TUNNEL) ? 1 : 2;
                    route[depth] = {node->x, node->y, portal->level, 0, node->direction, kind};
                    int32_t x = node->x, y = node->y;
                    bool mouth = false;
                    while (depth > 0 && !mouth) {
                        x += cgvPathDX[d];
                        y += cgvPathDY[d];
                        if (!onMap(paths, x, y)) THROW(EX_GAME_STATE, "Portal goes out of bounds at %i %i", x, y);
                        depth--;
                        if (portalEndAt(map, x, y, portal->level, nullptr)) mouth = true;
                        else route[depth] = {int16_t(x), int16_t(y), portal->level, 0, node->direction, kind};
                    }
                    if (!mouth) break;  // the route began inside the portal
                    node = nodesAt(paths, x, y) + (node->predecessor & 7);
                    continue;
                }
                uint32_t ground = groundOf(map->tiles[node->y][node->x]);
                uint8_t height = ground == 0x68 ? highestCorner(map, node->x, node->y)
                                                : cgvPathEntryHeight(map, node->x, node->y, d);
                route[depth] = {node->x, node->y, height, 0, node->direction, 0};
                if (depth == 0) break;
                CGVSearchNode *p = predecessorOf(s, node);
                if (!p) break;
                node = p;
                depth--;
            }
            if (depth != 0) THROW(EX_GAME_STATE, "Broken search route at %i %i", node->x, node->y);
        }
    }
    cgvPathInit0(path, paths, train, prefixCount + (end ? n + 1 : 0) + 1);
    for (uint32_t i = 0; i < prefixCount; i++) cgvPathAddStep(path, prefix[i]);
    for (const CGVPathStep &step : route) cgvPathAddStep(path, step);
    if (path->steps.count) cgvPathAddExtension(path);
}

CGVPath *cgvPathNewL(const char *func, const char *file, int32_t line, CGVPaths *paths, CGVTrain *train,
                     const CGVPathStep *prefix, uint32_t prefixCount, CGVPathResult result) {
    return disposableNewL<CGVPath>(func, file, line, [&](CGVPath *path) {
        cgvPathInit(path, paths, train, prefix, prefixCount, result);
    });
}
