// Paths and the reservation grid: booking, releasing and cutting tile by tile. The search
// that plans paths is in PathSearch.cpp.
#include "src/Paths.h"

#include <atomic>
#if defined(CGV_CHECK_TRACK_SEEN) || defined(CGV_CHECK_BOOKING_BITS)
#include <cstdio>
#include <cstdlib>
#endif
#include <cstring>
#include <utility>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/SpinLock.h"
#include "Vorn/src/ds/AList.h"
#include "src/Map.h"
#include "src/MapPortals.h"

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

namespace {

// The signal faced entering with a direction, read piece by piece from the tile word: the
// pieces in bits 0..5, the upper pieces' signal in bits 12..14 and the lower ones' in bits
// 8..10 (present, back-traversable, reversed).
constexpr uint32_t signalScan(uint32_t tile, uint32_t direction) {
    uint32_t signals = (tile >> 8) & 0xFF;
    // Against directions per piece bit, not reversed and reversed.
    constexpr uint8_t against[6][2] = {{0, 2}, {3, 1}, {1, 2}, {0, 1}, {3, 2}, {0, 3}};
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

static_assert(cgvSignalKey(0xFFFF) == 0xFFF && cgvSignalKey(0x8880) == 0);

constexpr uint32_t keyTile(uint32_t key) { return (key & 0x3F) | ((key & 0x1C0) << 2) | ((key & 0xE00) << 3); }
// Every key decodes to a word that gives it again.
constexpr bool keysRoundTrip() {
    for (uint32_t key = 0; key < 4096; key++)
        if (cgvSignalKey(keyTile(key)) != key) return false;
    return true;
}
static_assert(keysRoundTrip());

constexpr CGVSignalKinds makeSignalKinds() {
    CGVSignalKinds t{};
    for (uint32_t key = 0; key < 4096; key++) {
        uint32_t packed = 0;
        for (uint32_t d = 0; d < 4; d++) packed |= signalScan(keyTile(key), d) << (2 * d);
        t.kinds[key] = uint8_t(packed);
    }
    return t;
}

}  // namespace

constinit const CGVSignalKinds cgvSignalKinds = makeSignalKinds();

#ifdef CGV_CHECK_TRACK_SEEN
// A check build scans the word as well and stops at a difference.
uint32_t cgvSignalOnSignalGround(uint32_t tile, uint32_t direction) {
    uint32_t kind = direction < 4 ? (cgvSignalKinds.kinds[cgvSignalKey(tile)] >> (2 * direction)) & 3 : 0;
    if (kind != signalScan(tile, direction)) {
        fprintf(stderr, "SIGNAL TABLE MISMATCH %08x %u\n", unsigned(tile), unsigned(direction));
        abort();
    }
    return kind;
}
#endif

// ---------------------------------------------------------------- the grid

CGVPathTrainHooks cgvPathTrainHooks;

// The grid of a disposed world is kept, cleared, for the next world of the same size. A
// world's trains book cells all over its grid, so a fresh grid costs a page fault and the
// zeroing of nearly every page (or, from a heap that had it before, the zeroing of all of
// it) while a world loads; the kept one costs a scan of the grid when its world goes. One
// grid is kept, of at most CGV_PATHS_KEPT_GRID_BYTES, and only under the allocation hooks the
// program started with: a test that counts or fails allocations sees every grid come and go
// as before. Scenes on threads of their own share it.
//
// The search's stamp table (8 MB at 1,024 tiles a side) is kept with the grid, uncleared: the
// generation it was last stamped with goes with it, and the next world's searches count on
// from one past it, so that no stamp it holds names one of their generations (until the count
// wraps, when a search clears the table as it would have anyway).
namespace {
const OCallocFn startCalloc = ocalloc;
const OFreeFn startFree = ofree;

std::atomic_flag keptLock;
struct KeptGrid {
    CGVReservation **block;
    uint16_t width, height;
    OCallocFn made;     // the hooks in place when it was kept: it is taken again only while
    OFreeFn release;    // they still are, and freed through the one that would have freed it
    uint64_t *stamps;   // the search's stamps, or null; freed with the grid
    uint32_t generation;  // the latest generation among them
} kept;
}  // namespace

static size_t gridBytes(uint16_t width, uint16_t height) {
    return size_t(height) * sizeof(void *) + size_t(height) * width * sizeof(CGVReservation) + 1;
}

// The kept grid when it has this size (its row pointers already laid out for it) and the
// allocation hooks are those it was kept under, else null.
static KeptGrid takeKeptGrid(uint16_t width, uint16_t height) {
    SpinLockGuard lock(&keptLock);
    if (!kept.block || kept.width != width || kept.height != height || kept.made != ocalloc || kept.release != ofree)
        return KeptGrid{};
    KeptGrid taken = kept;
    kept = KeptGrid{};
    return taken;
}

static void freeKept(const KeptGrid &old) {
    if (old.stamps) old.release(__func__, VORN_SRC, __LINE__, old.stamps);
    if (old.block) old.release(__func__, VORN_SRC, __LINE__, old.block);
}

// Every cell back to zero (whatever wrote it), then the grid is kept with the search's
// stamps in place of the ones kept before, or freed when it is too large to keep. The stamps
// go with the grid either way.
static void keepGrid(CGVReservation **grid, uint16_t width, uint16_t height, uint64_t *stamps, uint32_t generation) {
    if (gridBytes(width, height) > CGV_PATHS_KEPT_GRID_BYTES || ocalloc != startCalloc || ofree != startFree) {
        if (stamps) ofree("cgvPathsDispose", VORN_SRC, __LINE__, stamps);
        ofree("cgvPathsDispose", VORN_SRC, __LINE__, grid);
        return;
    }
    for (uint32_t y = 0; y < height; y++) {
        CGVReservation *row = grid[y];
        for (uint32_t x = 0; x < width; x++) {
            const CGVReservation &c = row[x];
            uint32_t counts;
            std::memcpy(&counts, c.counts, sizeof counts);
            if (counts || c.owners[0] || c.owners[1] || c.owners[2] || c.owners[3]) std::memset(&row[x], 0, sizeof row[x]);
        }
    }
    KeptGrid old;
    {
        SpinLockGuard lock(&keptLock);
        old = kept;
        kept = KeptGrid{grid, width, height, ocalloc, ofree, stamps, generation};
    }
    freeKept(old);
}

void cgvPathsFreeKeptGrid() {
    KeptGrid old;
    {
        SpinLockGuard lock(&keptLock);
        old = kept;
        kept = KeptGrid{};
    }
    freeKept(old);
}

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
    KeptGrid taken = takeKeptGrid(paths->width, paths->height);
    void *block = taken.block;
    CGVSearchScratch *s = &paths->search;
    // The kept stamps: the generation after theirs is the one no stamp names, as 0 is in a
    // cleared table (a count that wraps there clears the table at the next search).
    s->stamps = taken.stamps;
    s->generation = taken.stamps ? taken.generation + 1 : 0;
    if (s->stamps && s->generation == 0)
        std::memset(s->stamps, 0, size_t(paths->width) * paths->height * sizeof(uint64_t));
    if (!block) {
        block = ocalloc(__func__, VORN_SRC, __LINE__, head + n * row + 1);
        if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        cgvMapAdviseLarge(block, head + n * row + 1);
    }
    paths->grid = static_cast<CGVReservation **>(block);
    auto *data = static_cast<uint8_t *>(block) + head;
    for (size_t y = 0; y < n; y++) paths->grid[y] = reinterpret_cast<CGVReservation *>(data + y * row);
    size_t tiles = size_t(paths->width) * paths->height + 1;
    paths->booked = static_cast<uint64_t *>(ocalloc(__func__, VORN_SRC, __LINE__, (tiles + 63) / 64 * sizeof(uint64_t)));
    if (!paths->booked) {
        cgvPathsDispose(&paths->d);
        THROW(EX_OUT_OF_MEMORY, "Out of memory");
    }
    if (!s->stamps) {
        s->stamps = static_cast<uint64_t *>(ocalloc(__func__, VORN_SRC, __LINE__, tiles * sizeof(uint64_t)));
        if (!s->stamps) {
            cgvPathsDispose(&paths->d);
            THROW(EX_OUT_OF_MEMORY, "Out of memory");
        }
        cgvMapAdviseLarge(s->stamps, tiles * sizeof(uint64_t));
    }
    pListInit(&s->chunks, 4, sizeof(CGVSearchNode *));
}

void cgvPathsDispose(Disposable *d) {
    auto *paths = reinterpret_cast<CGVPaths *>(d);
    CGVSearchScratch *s = &paths->search;
    if (paths->grid) {
        keepGrid(paths->grid, paths->width, paths->height, s->stamps, s->generation);
        s->stamps = nullptr;
    }
    paths->grid = nullptr;
    if (paths->booked) ofree(__func__, VORN_SRC, __LINE__, paths->booked);
    paths->booked = nullptr;
    if (s->stamps) ofree(__func__, VORN_SRC, __LINE__, s->stamps);
    if (s->heap) ofree(__func__, VORN_SRC, __LINE__, s->heap);
    if (s->chunks.data) {
        auto **chunks = reinterpret_cast<CGVSearchNode **>(s->chunks.data);
        for (uint32_t i = 0; i < s->chunks.count; i++) ofree(__func__, VORN_SRC, __LINE__, chunks[i]);
        pListUninit(&s->chunks);
    }
    cgvPathSearchMemoFree(s);
    std::memset(s, 0, sizeof *s);
}

// ---------------------------------------------------------------- the path record

// The source of the paths' stamps (atomic: scenes of one process may step on threads of
// their own).
static std::atomic<uint64_t> pathStamps{0};
static void restamp(CGVPath *path) { path->stamp = pathStamps.fetch_add(1, std::memory_order_relaxed) + 1; }

void cgvPathInit0(CGVPath *path, CGVPaths *paths, Train *train, uint32_t capacity) {
    std::memset(path, 0, sizeof *path);
    restamp(path);
    disposableInitL(__func__, VORN_SRC, __LINE__, &path->d, cgvPathDispose);
    path->d.name = "CGVPath";
    path->train = train;
    path->paths = paths;
    if (capacity == 0) capacity = 1;
    pListInit(&path->steps, capacity, sizeof(CGVPathStep));
    pListInit(&path->offsets, capacity, sizeof(uint64_t));
}

CGVPath *cgvPathNewL0(const char *func, const char *file, int32_t line, CGVPaths *paths, Train *train,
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


void cgvPathAddStep(CGVPath *path, CGVPathStep step) {
    uint32_t n = path->steps.count;
    uint64_t offset = n ? offsetsOf(path)[n - 1] + cgvPathSegment(stepAt(path, n - 1), &step) : 0;
    pListAddV(&path->offsets, 1, &offset);
    pListAddV(&path->steps, 1, &step);
    restamp(path);
}

void cgvPathAddSteps(CGVPath *path, const CGVPathStep *steps, uint32_t count) {
    if (count == 0) return;
    uint32_t n = path->steps.count;
    std::vector<uint64_t> offsets(count);
    uint64_t offset = n ? offsetsOf(path)[n - 1] + cgvPathSegment(stepAt(path, n - 1), &steps[0]) : 0;
    offsets[0] = offset;
    for (uint32_t i = 1; i < count; i++) offsets[i] = offset += cgvPathSegment(&steps[i - 1], &steps[i]);
    pListAddV(&path->offsets, count, offsets.data());
    pListAddV(&path->steps, count, steps);
    restamp(path);
}

void cgvPathAddExtension(CGVPath *path) {
    CGVPathStep s = *stepAt(path, path->steps.count - 1);
    s.x = int16_t(s.x - cgvPathDX[s.direction & 3]);
    s.y = int16_t(s.y - cgvPathDY[s.direction & 3]);
    s.segment = 0;
    s.kind = 0;
    cgvPathAddStep(path, s);
}

uint64_t cgvPathLength(const CGVPath *path) {
    uint64_t length = 0;
    for (uint32_t i = 0; i + 1 < path->steps.count; i++)
        length += stepAt(path, i)->direction == stepAt(path, i + 1)->direction ? CGV_PATH_TILE : CGV_PATH_CURVE;
    return length;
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

// ---------------------------------------------------------------- the booking bits

// Whether a cell holds a booking: an owner is set exactly when its count is above 0, so the
// four counts tell (one load).
static inline bool cellHolds(const CGVReservation &c) {
    uint32_t counts;
    std::memcpy(&counts, c.counts, sizeof counts);
    return counts != 0;
}

static inline void setBooked(CGVPaths *paths, int32_t x, int32_t y) {
    size_t i = size_t(y) * paths->width + size_t(x);
    paths->booked[i >> 6] |= uint64_t(1) << (i & 63);
}

static inline void clearBooked(CGVPaths *paths, int32_t x, int32_t y) {
    size_t i = size_t(y) * paths->width + size_t(x);
    paths->booked[i >> 6] &= ~(uint64_t(1) << (i & 63));
}

// The tile's bit, in a check build compared with its cell first.
static inline bool bookedAt(const CGVPaths *paths, int32_t x, int32_t y) {
    bool bit = cgvPathsBooked(paths, x, y);
#ifdef CGV_CHECK_BOOKING_BITS
    // The owners as well: a cell whose owners and counts disagree stops the check build too.
    const CGVReservation &c = paths->grid[y][x];
    if (bit != cellHolds(c) || bit != (c.owners[0] || c.owners[1] || c.owners[2] || c.owners[3])) {
        fprintf(stderr, "BOOKING BIT MISMATCH at %i %i: bit %d\n", int(x), int(y), int(bit));
        abort();
    }
#endif
    return bit;
}

// After a slot of the cell lost its booking: the bit goes when the cell holds nothing more.
static inline void slotReleased(CGVPaths *paths, const CGVReservation *cell, int32_t x, int32_t y) {
    if (!cellHolds(*cell)) clearBooked(paths, x, y);
}

void cgvPathsCellWritten(CGVPaths *paths, int32_t x, int32_t y) {
    if (!onMap(paths, x, y)) return;
    const CGVReservation &c = paths->grid[y][x];
    if (cellHolds(c) || c.owners[0] || c.owners[1] || c.owners[2] || c.owners[3]) setBooked(paths, x, y);
    else clearBooked(paths, x, y);
}

void cgvPathsGridWritten(CGVPaths *paths) {
    for (int32_t y = 0; y < int32_t(paths->height); y++)
        for (int32_t x = 0; x < int32_t(paths->width); x++) cgvPathsCellWritten(paths, x, y);
}

// ---------------------------------------------------------------- booking

static void reserveNormal(CGVPath *path, const CGVPathStep *s) {
    CGVReservation *cell = cellOf(path, s);
#ifdef CGV_CHECK_BOOKING_BITS
    bookedAt(path->paths, s->x, s->y);
#endif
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
        bool held = cellHolds(*cell);
        cell->owners[d] = path->train;
        cell->counts[d] = 1;
        if (!held) setBooked(path->paths, s->x, s->y);
    }
}

static void reservePortal(CGVPath *path, const CGVPathStep *s, Portal *portal) {
    // A run is booked only where its portal stands: a route the search made, one the track
    // check found standing ahead of the booking (cgvPathTrackBroken), the runs a loaded path
    // holds or stands on (cgvPathCheckStanding), and those under a train, whose portal's
    // removal waits for it. A missing one would be booked as nothing.
    if (!portal) return;
    Train *owner = portal->ownerTrain;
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
#ifdef CGV_CHECK_BOOKING_BITS
            bookedAt(path->paths, s->x, s->y);
#endif
            uint32_t d = s->direction;
            if (cell->counts[d] != 0 && cell->owners[d] != path->train)
                THROW(EX_GAME_STATE, "Incorrect reservation at %i %i %u", s->x, s->y, d);
            cell->owners[d] = nullptr;
            cell->counts[d] = 0;
            slotReleased(path->paths, cell, s->x, s->y);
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
#ifdef CGV_CHECK_BOOKING_BITS
            bookedAt(path->paths, s->x, s->y);
#endif
            uint32_t d = s->direction;
            if (cell->counts[d] == 0 || cell->owners[d] != path->train)
                THROW(EX_GAME_STATE, "Incorrect reservation at %i %i %u", s->x, s->y, d);
            if (--cell->counts[d] == 0) {
                cell->owners[d] = nullptr;
                slotReleased(path->paths, cell, s->x, s->y);
            }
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

void cgvPathReleaseBackward(CGVPath *path, uint32_t index) {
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
    restamp(path);
}

namespace {

// Whether step b lies one tile on from step a in b's direction.
bool oneTileOn(const CGVPathStep &a, const CGVPathStep &b) {
    return b.x == a.x - cgvPathDX[b.direction] && b.y == a.y - cgvPathDY[b.direction];
}

bool onEnd(const Portal *p, const CGVPathStep &s) {
    return (s.x == p->x1 && s.y == p->y1) || (s.x == p->x2 && s.y == p->y2);
}

// The last step of the run of tunnel or bridge steps that starts at step i.
uint32_t runEnd(const CGVPathStep *steps, uint32_t count, uint32_t i) {
    while (i + 1 < count && steps[i + 1].kind != 0) i++;
    return i;
}

}  // namespace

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
    // The steps in a tunnel or on a bridge come in runs as the search makes them through a
    // portal (and a turn reverses them): one kind, level and direction, tile after tile along
    // the portal's line, from a track step on the end the train enters by (kind 0) to the end it
    // leaves by, then a track step on in the same direction. The path may begin or end inside
    // a run (its first steps are those under the train, its last ones may be cut off).
    for (uint32_t i = 0; i < count; i++) {
        if (steps[i].kind == 0) continue;
        const CGVPathStep &first = steps[i];
        uint32_t last = runEnd(steps, count, i);
        for (uint32_t k = i + 1; k <= last; k++) {
            const CGVPathStep &s = steps[k];
            if (s.kind != first.kind || s.height != first.height || s.direction != first.direction ||
                !oneTileOn(steps[k - 1], s))
                THROW(EX_BAD_DATA, "Path step %u at %i %i breaks off its tunnel or bridge", k, s.x, s.y);
        }
        if (i > 0 && (steps[i - 1].direction != first.direction || !oneTileOn(steps[i - 1], first)))
            THROW(EX_BAD_DATA, "Path step %u at %i %i enters a tunnel or bridge off its track", i, first.x, first.y);
        const CGVPathStep *after = last + 1 < count ? &steps[last + 1] : nullptr;
        if (after && (after->direction != first.direction || !oneTileOn(steps[last], *after)))
            THROW(EX_BAD_DATA, "Path step %u at %i %i leaves a tunnel or bridge off its track", last + 1, after->x,
                  after->y);
        i = last;
    }
    // The runs the booking holds, and one that begins where it ends (the train books it next
    // without looking at the track), are booked through their portal: it stands. A run
    // elsewhere needs none: a train's path keeps the steps of a tunnel or bridge demolished
    // after it was planned, those behind the train and those ahead of its booking (the track
    // check stops the train before them, cgvPathTrackBroken, and a search starts nothing from
    // them).
    cgvPathCheckStanding(paths, steps, count, start, end);
}

void cgvPathCheckStanding(const CGVPaths *paths, const CGVPathStep *steps, uint32_t count, uint32_t from,
                          uint32_t to) {
    for (uint32_t i = 0; i < count && i <= to; i++) {
        if (steps[i].kind == 0) continue;
        uint32_t last = runEnd(steps, count, i);
        if (last < from) {
            i = last;
            continue;
        }
        // Straight along one line at one level (cgvPathCheckLoaded): its two ends tell.
        const Portal *portal = cgvPathsPortalAt(paths, &steps[i]);
        if (!portal || cgvPathsPortalAt(paths, &steps[last]) != portal)
            THROW(EX_BAD_DATA, "Path step %u at %i %i in no tunnel or bridge", portal ? last : i,
                  steps[portal ? last : i].x, steps[portal ? last : i].y);
        if (i > 0 && !onEnd(portal, steps[i - 1]))
            THROW(EX_BAD_DATA, "Path step %u at %i %i enters a tunnel or bridge past its end", i, steps[i].x,
                  steps[i].y);
        if (last + 1 < count && !onEnd(portal, steps[last]))
            THROW(EX_BAD_DATA, "Path step %u at %i %i leaves a tunnel or bridge before its end", last, steps[last].x,
                  steps[last].y);
        i = last;
    }
}

// ---------------------------------------------------------------- map queries

// Each train booked on the cell, once, cuts its path at the tile. Out of line: the writes
// that reach it are few, and the bit's check in front of it is inline.
void cgvPathsCutBooked(CGVPaths *paths, int32_t x, int32_t y) {
    if (!onMap(paths, x, y) || !bookedAt(paths, x, y)) return;
    CGVReservation *cell = &paths->grid[y][x];
    Train *seen[4];
    uint32_t n = 0;
    for (uint32_t slot = 0; slot < 4; slot++) {
        Train *train = cell->owners[slot];
        if (!train) continue;
        bool earlier = false;
        for (uint32_t k = 0; k < n; k++) earlier |= seen[k] == train;
        if (earlier) continue;
        seen[n++] = train;
        if (paths->trains.cutPathAt) paths->trains.cutPathAt(train, x, y);
    }
}

static uint32_t covers(CGVPaths *paths, Train *train, int32_t x, int32_t y) {
    return paths->trains.coversTile ? paths->trains.coversTile(train, x, y) : 1;
}

uint32_t cgvPathsForEachTrainAt(CGVPaths *paths, int32_t x, int32_t y, bool (*callback)(Train *, void *),
                                void *context) {
    if (!onMap(paths, x, y)) return 0;
    uint32_t result = 0;
    CGVReservation *cell = &paths->grid[y][x];
    Train *seen[4];
    uint32_t n = 0;
    bool booked = bookedAt(paths, x, y);
    for (uint32_t slot = 0; booked && slot < 4; slot++) {
        Train *train = cell->owners[slot];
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
            auto *train = p->ownerTrain;
            uint32_t c = covers(paths, train, x, y);
            if (c) {
                result = c;
                if (callback(train, context)) return 1;
            }
        }
    }
    return result;
}

static bool keepFirst(Train *train, void *context) {
    *static_cast<Train **>(context) = train;
    return true;
}

Train *cgvPathsTrainAt(CGVPaths *paths, int32_t x, int32_t y) {
    Train *found = nullptr;
    cgvPathsForEachTrainAt(paths, x, y, keepFirst, &found);
    return found;
}

Portal *cgvPathsPortalAt(const CGVPaths *paths, const CGVPathStep *step) {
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
static int32_t otherExit(CGVPaths *paths, Train *other, int32_t x, int32_t y, uint32_t k) {
    CGVPath *path = paths->trains.pathOf ? paths->trains.pathOf(other) : nullptr;
    if (!path) return -1;
    for (uint32_t i = 0; i + 1 < path->steps.count; i++) {
        const CGVPathStep *s = stepAt(path, i);
        if (s->kind == 0 && s->x == x && s->y == y && s->direction == k) return (s + 1)->direction;
    }
    return -1;
}

bool cgvPathsConflict(CGVPaths *paths, Train *train, int32_t x, int32_t y, uint32_t a, uint32_t b) {
    // Nearly every tile a search crosses has no booking.
    if (!train || !onMap(paths, x, y) || !bookedAt(paths, x, y)) return false;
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
        Train *other = cell.owners[k];
        if (!other || other == train) continue;
        if (rule->always & (1u << k)) return true;
        if (k == rule->slots[0] || k == rule->slots[1]) {
            int32_t exit = otherExit(paths, other, x, y, k);
            if (exit >= 0 && (rule->exits & (1u << exit))) return true;
        }
    }
    return false;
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
            if (!cgvMapPortalEndAt(map, s->x, s->y, n->height, nullptr)) return 3;
            uint32_t j = i + 1;
            for (; j < count && stepAt(path, j)->kind != 0; j++) {
                const CGVPathStep *p = stepAt(path, j);
                if (!onMap(paths, p->x, p->y))
                    THROW(EX_GAME_STATE, "Path goes out of bounds inside portal at %i %i", p->x, p->y);
                bool first = false;
                Portal *end = cgvMapPortalEndAt(map, p->x, p->y, p->height, &first);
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
            if (cgvMapPortalEndAt(map, s->x, s->y, -1, nullptr)) return 3;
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
