#pragma once
// Paths and the reservation grid. A path is the ordered list of tiles a train will drive
// over, one 8-byte step per tile with the direction it enters the tile by. Before a train
// drives onto track it books the steps ahead in the map-wide reservation grid: one cell per
// tile with an owner slot and a booking count per entry direction. Tunnels and bridges book
// as a whole through their portal's owner and count.
//
// Directions 0..3: motion towards -x, +y, +x, -y. Moving on in direction d goes to
// (x - cgvPathDX[d], y - cgvPathDY[d]). Distances are 20-bit fixed point: 0x100000 a tile.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/ds/PList.h"

struct CGVMap;
struct Train;
struct CGVPath;
struct Portal;

constexpr uint64_t CGV_PATH_TILE = 0x100000;
constexpr uint64_t CGV_PATH_CURVE = 741455;  // a tile divided by the square root of two

extern const int8_t cgvPathDX[4];
extern const int8_t cgvPathDY[4];
// The one track piece a path uses entering with direction a and leaving with b (0: reversal).
extern const uint8_t cgvPathPiece[4][4];
// The track pieces touching the entry edge of each direction.
extern const uint8_t cgvPathEntryMask[4];

struct CGVPathStep {
    int16_t x, y;
    uint8_t height;     // entry height in quarter tiles; a portal step: the portal's level
    uint8_t segment;    // always 0
    uint8_t direction;  // entry direction
    uint8_t kind;       // 0 track, 1 in a tunnel, 2 on a bridge
};
static_assert(sizeof(CGVPathStep) == 8);

// One tile of the grid: an owner and a booking count per entry direction. An owner is set
// exactly when its count is above 0.
struct CGVReservation {
    Train *owners[4];
    uint8_t counts[4];
};

// What the grid needs of the trains, which live above it: cut a train's path at a tile (the
// train truncates near its position and releases beyond), whether a train's body covers a
// tile, and a train's identity for the state hash. Null hooks: no cutting, a booked train
// covers its tiles, identity 0.
struct CGVPathTrainHooks {
    void (*cutPathAt)(Train *train, int32_t x, int32_t y);
    uint32_t (*coversTile)(Train *train, int32_t x, int32_t y);
    uint32_t (*id)(const Train *train);
    // The train's path (null: none), and its traction (bit 0 combustion, bit 1 electric;
    // null hook: combustion).
    CGVPath *(*pathOf)(Train *train);
    uint32_t (*traction)(const Train *train);
    // Whether the train's top speed is above 40 m/s (null hook: no), and whether it has its
    // go flag set (null hook: no).
    bool (*fast)(const Train *train);
    bool (*going)(const Train *train);
};

// The hooks every grid starts with (cgvPathsInit copies them): the trains' own, filled by
// cgvWireWorld (src/Wiring.h); all null in a program that wires nothing.
extern CGVPathTrainHooks cgvPathTrainHooks;

// One node of the path search: a tile entered with a direction, with or without a signal
// passed on the way. Node index within a tile = direction + 4 x signal passed.
struct CGVSearchNode {
    int16_t x, y;
    uint8_t direction;
    uint8_t predecessor;  // the predecessor's node index; a depot exit node: the entry exit
    uint8_t level;        // the portal level to traverse
    uint8_t flags;        // CGV_NODE_*; 0xFF fresh
    uint32_t depth;       // path steps from the start node
    uint32_t heapSlot;    // 1 while the open set holds the node, else 0
    uint64_t g, f;
};
static_assert(sizeof(CGVSearchNode) == 32);

enum : uint8_t {
    CGV_NODE_OPEN = 0x01,
    CGV_NODE_CONFLICT = 0x02,
    CGV_NODE_SIGNAL = 0x04,
    CGV_NODE_DEPOT_PASSED = 0x08,
    CGV_NODE_PORTAL_ENTRY = 0x10,
    CGV_NODE_PORTAL_EXIT = 0x20,
    CGV_NODE_DEPOT_EXIT = 0x40,
    CGV_NODE_START_IN_PORTAL = 0x80,
};

// The search scratch: eight nodes for each tile a search reaches, handed out from chunks
// that are kept between searches; a tile whose stamp names another generation has none.
enum : uint32_t { CGV_SEARCH_CHUNK_TILES = 1024 };
// An entry of the open set: the node's f and its tie-break key (y, x, then the node's
// number in the chunks, whose low three bits are its index in the tile).
struct CGVOpenEntry {
    uint64_t f;
    uint64_t key;
};
struct CGVSearchMemo;  // the kept answers of cgvPathSearchRetry (PathSearch.cpp)
struct CGVSearchScratch {
    uint32_t generation;
    uint64_t *stamps;        // per tile: the generation that gave it nodes (high 32 bits) and
                             // its eight nodes' first index in the chunks (low 32 bits)
    PList chunks;            // CGVSearchNode * of CGV_SEARCH_CHUNK_TILES x 8 nodes each
    uint32_t tilesUsed;      // tiles given nodes in this search
    CGVOpenEntry *heap;      // the open set: a binary heap by (f, y, x, node index); entries
                             // of nodes taken out or bettered since stay until they surface
    uint32_t heapCount, heapCapacity;
    uint64_t expanded;       // nodes expanded by the last search
    CGVSearchMemo *memo;     // null until the first cgvPathSearchRetry
};

struct CGVPaths {
    Disposable d;  // "CGVPaths"
    uint16_t width, height;
    CGVMap *map;
    CGVReservation **grid;  // height rows of width cells
    CGVPathTrainHooks trains;
    CGVSearchScratch search;
    // Counts the changes of what a search reads besides the bookings: track tiles, the owners
    // of railway structures, portals, industries bound to structures, structures made. The
    // answers cgvPathSearchRetry keeps hold while it stays. Never saved or hashed.
    uint32_t searchEdits;
    // One bit per tile (bit y * width + x), set exactly while the tile's cell holds a booking:
    // the questions asked of nearly every tile (a tree growing, a search's crossing) find the
    // common empty cell here without loading the cell. Kept by every writer of the grid (the
    // booking and releasing below; code that writes a cell itself calls cgvPathsCellWritten),
    // never saved or hashed. A check build, -DCGV_CHECK_BOOKING_BITS, compares the bit with its
    // cell at every read and stops at a difference.
    uint64_t *booked;
};

// Whether the tile's cell holds a booking; (x, y) on the map.
inline bool cgvPathsBooked(const CGVPaths *paths, int32_t x, int32_t y) {
    size_t i = size_t(y) * paths->width + size_t(x);
    return (paths->booked[i >> 6] >> (i & 63)) & 1;
}
// Sets the tile's bit from its cell, for code that writes a cell of the grid directly; the
// same for every tile.
void cgvPathsCellWritten(CGVPaths *paths, int32_t x, int32_t y);
void cgvPathsGridWritten(CGVPaths *paths);

// Every writer of what a search reads calls this (see searchEdits).
inline void cgvPathsSearchEdited(CGVPaths *paths) { paths->searchEdits++; }

enum : uint32_t { CGV_PATH_CURSORS = 4 };

struct CGVPath {
    Disposable d;  // "CGVPath"
    Train *train;
    CGVPaths *paths;
    uint32_t reservedStart;  // booked steps: [reservedStart, reservedEnd)
    uint32_t reservedEnd;
    PList steps;             // CGVPathStep
    PList offsets;           // u64 per step: distance of the step from step 0
    // Step indices where the last lookups by distance landed (the train's head, its tail, its
    // vehicles); a lookup walks from the nearest of them. A cache only: every answer is
    // checked against the offsets, never saved or hashed.
    mutable uint32_t cursors[CGV_PATH_CURSORS];
    // Set at creation and at every change of the steps to a number no path has had before in
    // this process: equal stamps mean the same path with the same steps. Never saved or hashed.
    uint64_t stamp;
};

// The path state of a map of the map's size, all cells empty. Not bound to any owner: the map
// disposes it. Raises 0x80000000 "Out of memory".
void cgvPathsInit(CGVPaths *paths, CGVMap *map);
void cgvPathsDispose(Disposable *d);
// A disposed world's grid is kept, every cell cleared, for the next world of the same width
// and height (a load then books into pages it already has), with its search's stamp table
// (not cleared: the next world's search generations start past the ones it holds); this
// frees both now. Grids of more
// bytes than this, and grids disposed while the allocation hooks are not those the program
// started with, are never kept; a kept grid is taken again only under the hooks it was kept
// under.
constexpr size_t CGV_PATHS_KEPT_GRID_BYTES = size_t(64) << 20;
void cgvPathsFreeKeptGrid();

void cgvPathInit0(CGVPath *path, CGVPaths *paths, Train *train, uint32_t capacity);
CGVPath *cgvPathNewL0(const char *func, const char *file, int32_t line, CGVPaths *paths, Train *train,
                      uint32_t capacity);
// Releases every booking, then the steps.
void cgvPathDispose(Disposable *d);

inline CGVPathStep *cgvPathGetStep(CGVPath *path, uint32_t index) {
    return reinterpret_cast<CGVPathStep *>(path->steps.data) + index;
}
inline uint32_t cgvPathCount(const CGVPath *path) { return path->steps.count; }
// The distance of the path's last step from its first (the offset it lies at).
inline uint64_t cgvPathEnd(const CGVPath *path) {
    return reinterpret_cast<const uint64_t *>(path->offsets.data)[path->steps.count - 1];
}
void cgvPathAddStep(CGVPath *path, CGVPathStep step);
// The same for count steps in order, appended at once.
void cgvPathAddSteps(CGVPath *path, const CGVPathStep *steps, uint32_t count);
// Appends the last step moved one tile on in its direction (kind 0).
void cgvPathAddExtension(CGVPath *path);

// The first i in [0, count - 1) with distance < offsets[i + 1] + tolerance, else count - 1:
// the offsets only grow, so the test turns from false to true once along the path. A train
// asks for the same few places step after step (its head, its tail, its vehicles, the end of
// its booking), each a little further on than the step before: the path keeps cursors at the
// places of the last lookups, latest first, and a lookup walks a few steps from each in turn
// before a binary search answers it. Inline, with the lookups below: the train step asks
// several times a step for each train.
inline uint32_t cgvPathFirstSegment(const CGVPath *path, uint64_t distance, uint64_t tolerance) {
    uint32_t count = path->steps.count;
    const uint64_t *off = reinterpret_cast<const uint64_t *>(path->offsets.data);
    uint32_t *cursors = path->cursors;
    auto holds = [&](uint32_t i) { return i + 1 >= count || distance < off[i + 1] + tolerance; };
    constexpr uint32_t WALK = 3;
    for (uint32_t k = 0; k < CGV_PATH_CURSORS; k++) {
        uint32_t i = cursors[k];
        if (i >= count) continue;
        bool found;
        if (holds(i)) {
            for (uint32_t n = 0; n < WALK && i > 0 && holds(i - 1); n++) i--;
            found = i == 0 || !holds(i - 1);
        } else {
            i++;
            for (uint32_t n = 0; n < WALK && !holds(i); n++) i++;
            found = holds(i);
        }
        if (found) {
            for (; k > 0; k--) cursors[k] = cursors[k - 1];
            cursors[0] = i;
            return i;
        }
    }
    uint32_t lo = 0, hi = count - 1;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (distance < off[mid + 1] + tolerance) hi = mid;
        else lo = mid + 1;
    }
    for (uint32_t k = CGV_PATH_CURSORS - 1; k > 0; k--) cursors[k] = cursors[k - 1];
    cursors[0] = lo;
    return lo;
}

// The segment between two steps for distances along the path: a curve when the axes differ.
inline uint64_t cgvPathSegment(const CGVPathStep *a, const CGVPathStep *b) {
    return ((a->direction ^ b->direction) & 1) ? CGV_PATH_CURVE : CGV_PATH_TILE;
}

// Length of the segment from step index to the next (0 for the last step).
inline uint64_t cgvPathStepLength(const CGVPath *path, uint32_t index) {
    if (index + 1 >= path->steps.count) return 0;
    const auto *steps = reinterpret_cast<const CGVPathStep *>(path->steps.data);
    return cgvPathSegment(steps + index, steps + index + 1);
}
// Whole length; a pair of different directions counts as a curve here, reversals included.
uint64_t cgvPathLength(const CGVPath *path);
// Index of the step whose segment holds the distance; tolerance 1 puts a distance on a
// boundary into the earlier step.
inline uint32_t cgvPathStepAt(const CGVPath *path, uint64_t distance, uint8_t tolerance) {
    if (path->steps.count <= 1) return 0;
    return cgvPathFirstSegment(path, distance, tolerance);
}
// The step whose segment holds the distance, the segment's length (0 past the last step) and
// the offset of the distance into it.
// cgvPathLocate's figures once the step i that holds the distance is known.
inline void cgvPathLocateAt(const CGVPath *path, uint32_t i, uint32_t *index, uint64_t *segmentLength,
                            uint64_t *offset, uint64_t distance) {
    uint32_t count = path->steps.count;
    if (count <= 1) {
        *index = 0;
        *segmentLength = 0;
        *offset = distance;
        return;
    }
    const uint64_t *off = reinterpret_cast<const uint64_t *>(path->offsets.data);
    *index = i;
    *segmentLength = i + 1 < count ? off[i + 1] - off[i] : 0;
    *offset = distance - off[i];
}
inline void cgvPathLocate(const CGVPath *path, uint32_t *index, uint64_t *segmentLength, uint64_t *offset,
                          uint64_t distance) {
    cgvPathLocateAt(path, cgvPathStepAt(path, distance, 0), index, segmentLength, offset, distance);
}

// cgvPathStepAt's step (tolerance 0) and cgvPathLocate's figures, walked to from step from
// (any index; past the steps it starts at the last): every segment is longer than 0, so the
// offsets grow strictly and exactly one step holds a distance, and from a step near it (where
// a train's head or tail stood a step before) the walk is shorter than the lookup. It leaves
// the cursors as they are.
inline uint32_t cgvPathStepFrom(const CGVPath *path, uint32_t from, uint64_t distance) {
    uint32_t count = path->steps.count;
    if (count <= 1) return 0;
    const uint64_t *off = reinterpret_cast<const uint64_t *>(path->offsets.data);
    uint32_t i = from < count ? from : count - 1;
    while (i + 1 < count && distance >= off[i + 1]) i++;
    while (i > 0 && distance < off[i]) i--;
    return i;
}
inline void cgvPathLocateFrom(const CGVPath *path, uint32_t from, uint32_t *index, uint64_t *segmentLength,
                              uint64_t *offset, uint64_t distance) {
    cgvPathLocateAt(path, cgvPathStepFrom(path, from, distance), index, segmentLength, offset, distance);
}

// Books from reservedEnd on, up to and including the first tile whose signal this path passes
// in its free direction; never the last (extension) step.
void cgvPathReserveNext(CGVPath *path);
// Releases every booking, then books exactly [start, end) (clipped to the steps). reservedEnd
// tells what was booked even when booking stops on a clash.
void cgvPathReserve(CGVPath *path, uint32_t start, uint32_t end);
void cgvPathUnreserveAll(CGVPath *path);
// Releases the bookings before index (all of them when index reaches reservedEnd). Inline
// where nothing is to be released: a running train asks every step.
void cgvPathReleaseBackward(CGVPath *path, uint32_t index);
inline void cgvPathUnreserveBackward(CGVPath *path, uint32_t index) {
    if ((index < path->reservedEnd && index <= path->reservedStart) || (path->reservedStart | path->reservedEnd) == 0)
        return;
    cgvPathReleaseBackward(path, index);
}
void cgvPathUnreserveForward(CGVPath *path, uint32_t index);
// Shortens to length steps, releasing the bookings from step length - 1 on. Raises 0x1 for a
// longer length.
void cgvPathTruncate(CGVPath *path, uint32_t length);

// Checks steps read from a file before they are booked [start, end): every step on the map
// (portal steps may lie under ground but still on the map), a direction 0..3, segment 0, kind
// 0..2, and a range inside the steps. The steps in a tunnel or on a bridge lie in runs as the
// search makes them: one kind, level and direction, tile after tile, entered from a track step
// behind the run and left to one ahead of it, both in the run's direction. The runs the
// booking holds or reaches (a step in [start, end]) lie in their standing portal
// (cgvPathCheckStanding); one elsewhere is a path the game keeps when the tunnel or bridge is
// demolished after the path was planned (a search starts nothing from it, and the track check
// stops the train before it). Raises 0xF00 with the first fault.
void cgvPathCheckLoaded(const CGVPaths *paths, const CGVPathStep *steps, uint32_t count, uint32_t start,
                        uint32_t end);
// Checks that every run of tunnel or bridge steps (as cgvPathCheckLoaded checks them) with a
// step in [from, to] lies in a tunnel or bridge standing at its level: on the portal's line
// between its ends or on the end it leaves by, the step before the run (if any) on the end it
// enters by, and its last step, when a step follows it, on the end it leaves by. Those are the
// runs a train books without looking at the track: those it holds or stands on, which it books
// again when it turns or plans anew. Raises 0xF00 with the first fault.
void cgvPathCheckStanding(const CGVPaths *paths, const CGVPathStep *steps, uint32_t count, uint32_t from,
                          uint32_t to);

// Makes every train booked on the tile cut its path there. Inline up to the tile's bit:
// every tile write asks (a tree grows every few steps), and nearly every tile has no booking.
void cgvPathsCutBooked(CGVPaths *paths, int32_t x, int32_t y);
inline void cgvPathsInvalidateTile(CGVPaths *paths, int32_t x, int32_t y) {
    if (uint32_t(x) >= paths->width || uint32_t(y) >= paths->height) return;
#ifdef CGV_CHECK_BOOKING_BITS
    cgvPathsCutBooked(paths, x, y);  // reads the cell and compares
#else
    if (cgvPathsBooked(paths, x, y)) cgvPathsCutBooked(paths, x, y);
#endif
}
// Calls callback for every train whose body covers the tile (the booked trains, then the
// owners of portals spanning it); 1 when a callback returned true, else non-zero when any
// train covers the tile, 0 outside the map.
uint32_t cgvPathsForEachTrainAt(CGVPaths *paths, int32_t x, int32_t y, bool (*callback)(Train *, void *),
                                void *context);
Train *cgvPathsTrainAt(CGVPaths *paths, int32_t x, int32_t y);
// The portal at the step's level whose line holds the step between or on its ends, or null.
Portal *cgvPathsPortalAt(const CGVPaths *paths, const CGVPathStep *step);

// Whether crossing tile (x, y) entering with direction a and leaving with b clashes with a
// booking of another train: two traversals clash when they share a tile edge, and a straight
// one clashes with everything on the tile. False without a train.
bool cgvPathsConflict(CGVPaths *paths, Train *train, int32_t x, int32_t y, uint32_t a, uint32_t b);
// The track ahead of the path's bookings up to the next signal: 0 free and intact, 2 another
// train holds a booking or a portal there, 3 the path no longer fits the track. Raises 0x20000
// "Path goes out of bounds inside portal at %i %i".
uint32_t cgvPathTrackBroken(CGVPath *path);

// The entry height of a tile for a direction: the higher corner of its entry edge.
uint8_t cgvPathEntryHeight(const CGVMap *map, int32_t x, int32_t y, uint32_t direction);

// The signal a tile word holds against entry direction d: 0 none (or passed in its free
// direction is not asked here), 1 one-way faced from behind, 2 back-traversable faced from
// behind. Tiles without the signal ground answer 0. Both inline: the search asks of every tile.
// The answer reads 12 bits of the word (the six pieces and the two signals' three bits each):
// cgvSignalKinds holds it for every pattern of them, two bits per direction, worked out when
// compiling (a check build, -DCGV_CHECK_TRACK_SEEN, scans the word too and stops at a difference).
struct CGVSignalKinds {
    uint8_t kinds[4096];
};
extern const CGVSignalKinds cgvSignalKinds;
constexpr uint32_t cgvSignalKey(uint32_t tile) { return (tile & 0x3F) | ((tile >> 2) & 0x1C0) | ((tile >> 3) & 0xE00); }
#ifdef CGV_CHECK_TRACK_SEEN
uint32_t cgvSignalOnSignalGround(uint32_t tile, uint32_t direction);
#else
inline uint32_t cgvSignalOnSignalGround(uint32_t tile, uint32_t direction) {
    return direction < 4 ? (cgvSignalKinds.kinds[cgvSignalKey(tile)] >> (2 * direction)) & 3 : 0;
}
#endif
inline uint32_t cgvSignalAt(uint32_t tile, uint32_t direction) {
    return ((tile >> 16) & 0xFF) != 0x61 ? 0 : cgvSignalOnSignalGround(tile, direction);
}

// ---------------------------------------------------------------- depots and the search

struct CGVStructure;

enum : uint32_t { CGV_DEPOT_MAX_EXITS = 16 };

// A search result: kind 0 route found, 2 found but its first stretch runs into another
// train's booking, 1 nothing to drive beyond the present steps, 3 no route. Kinds 1 and 3
// have the other fields 0.
struct CGVPathResult {
    int32_t x, y;
    uint32_t kind;
    uint32_t index;
    uint64_t cost;
};

typedef bool (*CGVPathTargetFn)(CGVStructure *candidate, CGVStructure *target);
bool cgvPathTargetSame(CGVStructure *candidate, CGVStructure *target);
bool cgvPathTargetSameIndustry(CGVStructure *candidate, CGVStructure *target);

// Writes a trace line at every search when set (off by default).
extern bool cgvPathSearchTrace;

// Best-first search with a distance estimate from the start entries (steps of the train's
// path, or the exits of the depot it stands in) to a tile of a target structure: a
// structure whose traits hold all of mask and that isTarget accepts. Mode 0 reports routes
// running into bookings (kind 2), mode 1 avoids them; both end a route where it first enters
// a depot, mode 2 keeps it whole. Nodes costing more than maxCost are dropped. train may be
// null (no traction, speed or booking rules). A start in a tunnel or on a bridge that is no
// longer there starts nothing.
CGVPathResult cgvPathSearch(CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts,
                            bool startsArePathSteps, uint32_t mask, CGVPathTargetFn isTarget,
                            CGVStructure *target, uint64_t maxCost, int32_t mode);
// The same search in mode 0 for a train that asks again and again (a train waiting at a
// signal retries its search every so often). In mode 0 the bookings decide nothing but the
// kind: they never change a cost, a node or the order of the nodes, only the conflict mark
// that the route inherits up to its first signal. So the answer is kept per train while
// searchEdits and the arguments stay the same (kinds 2 and 3: a train that waits), and a
// repeat asks only the bookings along the kept route; when the route has become free, the
// kept route's nodes are put back into the scratch for building the path. After a kind 2 or
// 3 answer the scratch may hold an earlier search's nodes; after kind 0 it may hold only the
// route's.
CGVPathResult cgvPathSearchRetry(CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts,
                                 bool startsArePathSteps, uint32_t mask, CGVPathTargetFn isTarget,
                                 CGVStructure *target, uint64_t maxCost);
void cgvPathSearchMemoFree(CGVSearchScratch *scratch);
// The node of the last search at a tile, or null when the search did not reach the tile.
const CGVSearchNode *cgvPathSearchNode(const CGVPaths *paths, int32_t x, int32_t y, uint32_t index);
// Bytes the search scratch holds.
size_t cgvPathSearchScratchBytes(const CGVPaths *paths);

// A path from a search result: the prefix, the route found (none for kind 1), then the
// extension step.
void cgvPathInit(CGVPath *path, CGVPaths *paths, Train *train, const CGVPathStep *prefix, uint32_t prefixCount,
                 CGVPathResult result);
CGVPath *cgvPathNewL(const char *func, const char *file, int32_t line, CGVPaths *paths, Train *train,
                     const CGVPathStep *prefix, uint32_t prefixCount, CGVPathResult result);
