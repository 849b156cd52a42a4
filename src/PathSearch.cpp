// The path search: best-first over tile entries from a train's path or its depot's exits to
// a target structure, and the path built from its result. It reads the structures' traits
// and the depots' exits (src/StructureRecord.h); the path record and the reservation grid
// it consults are in Paths.cpp.
#include "src/Paths.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/ds/AList.h"
#include "src/Map.h"
#include "src/MapPortals.h"
#include "src/StructureRecord.h"

static const char VORN_SRC[] = "src/PathSearch";

static inline bool onMap(const CGVPaths *paths, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(paths->width) && y < int32_t(paths->height);
}

static inline uint32_t groundOf(uint32_t word) { return (word >> 16) & 0xFF; }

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

// One more chunk of nodes, for a search reaching more tiles than any before it.
[[gnu::noinline, gnu::cold]] static void addChunk(CGVSearchScratch *s) {
    void *chunk = OMALLOC(size_t(CGV_SEARCH_CHUNK_TILES) * 8 * sizeof(CGVSearchNode));
    pListAddV(&s->chunks, 1, &chunk);
}

// The eight nodes of a tile new to this search, made fresh.
[[gnu::noinline]] static CGVSearchNode *freshNodesAt(CGVPaths *paths, size_t t) {
    CGVSearchScratch *s = &paths->search;
    uint32_t block = s->tilesUsed;
    if (block / CGV_SEARCH_CHUNK_TILES >= s->chunks.count) addChunk(s);
    s->tilesUsed++;
    s->stamps[t] = uint64_t(s->generation) << 32 | block;
    CGVSearchNode *nodes = chunkNodes(s, block);
    // Every byte 0xFF but the open-set mark (bytes 12..15), written as two 16-byte halves a
    // node from registers.
    typedef uint64_t Half __attribute__((vector_size(16)));
    static_assert(offsetof(CGVSearchNode, heapSlot) == 12 && sizeof(CGVSearchNode) == 2 * sizeof(Half));
    const Half head = {~uint64_t(0), 0xFFFFFFFFull}, tail = {~uint64_t(0), ~uint64_t(0)};
    auto *out = reinterpret_cast<unsigned char *>(nodes);
    for (uint32_t i = 0; i < 8; i++) {
        std::memcpy(out + i * sizeof(CGVSearchNode), &head, sizeof head);
        std::memcpy(out + i * sizeof(CGVSearchNode) + sizeof head, &tail, sizeof tail);
    }
    return nodes;
}

// The eight nodes of a tile, made fresh when the tile is new to this search.
static inline CGVSearchNode *nodesAt(CGVPaths *paths, int32_t x, int32_t y) {
    CGVSearchScratch *s = &paths->search;
    size_t t = size_t(y) * paths->width + size_t(x);
    uint64_t stamp = s->stamps[t];
    if (uint32_t(stamp >> 32) == s->generation) return chunkNodes(s, uint32_t(stamp));
    return freshNodesAt(paths, t);
}

const CGVSearchNode *cgvPathSearchNode(const CGVPaths *paths, int32_t x, int32_t y, uint32_t index) {
    if (!onMap(paths, x, y) || index > 7) return nullptr;
    const CGVSearchScratch *s = &paths->search;
    size_t t = size_t(y) * paths->width + size_t(x);
    if (s->generation == 0 || uint32_t(s->stamps[t] >> 32) != s->generation) return nullptr;
    return chunkNodes(s, uint32_t(s->stamps[t])) + index;
}

size_t cgvPathSearchScratchBytes(const CGVPaths *paths) {
    const CGVSearchScratch *s = &paths->search;
    size_t tiles = size_t(paths->width) * paths->height + 1;
    return tiles * sizeof(uint64_t) + size_t(s->chunks.count) * CGV_SEARCH_CHUNK_TILES * 8 * sizeof(CGVSearchNode) +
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
    uint32_t number = uint32_t(s->stamps[t]) * 8 + n->direction + (n->flags & 4u);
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

// One question a kept answer asks of the bookings again (see cgvPathSearchRetry).
struct MemoCheck {
    enum : uint8_t { CROSSING, PORTAL, TURNTABLE } kind;
    uint8_t a, b;
    int16_t x, y;
    CGVStructure *turntable;
};

// What a recorded search notes for its answer to be kept: the checks of the last target
// handling, the node it started from, and whether anything beyond the kept inputs was read.
struct MemoRecord {
    std::vector<MemoCheck> checks;
    CGVSearchNode *targetNode = nullptr;
    CGVSearchNode *lastNode = nullptr;  // where the route's run through the target ended
    bool unkept = false;
};

struct Search {
    CGVPaths *paths;
    CGVMap *map;
    Train *train;
    uint32_t mask;
    CGVPathTargetFn isTarget;
    CGVStructure *target;
    uint64_t maxCost;
    int32_t mode;
    uint32_t traction;  // bit 0 combustion, bit 1 electric
    bool fast;
    MemoRecord *record;  // null unless cgvPathSearchRetry keeps the answer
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

// Whether another train than train holds the portal ending at the tile.
static inline bool portalHeldByOther(CGVMap *map, int32_t x, int32_t y, const Train *train) {
    Portal *portal = cgvMapPortalEndAt(map, x, y, -1, nullptr);
    return portal && portal->ownerTrain && portal->ownerTrain != train;
}

// Whether a train in the turntable's rows is going out on a path: the turntable is busy.
static bool turntableBusy(const CGVPaths *paths, CGVStructure *turntable) {
    const AList *rows = &reinterpret_cast<CGVDepot *>(turntable)->rows;
    for (uint32_t i = 0; i < rows->count; i++) {
        auto *t = static_cast<Train *>(rows->data[i].p);
        if (t && paths->trains.going && paths->trains.going(t) && paths->trains.pathOf && paths->trains.pathOf(t))
            return true;
    }
    return false;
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
            if (s.train && portalHeldByOther(s.map, x, y, s.train)) {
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
            Portal *portal = cgvMapPortalEndAt(s.map, x, y, -1, nullptr);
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
        if (cgvMapPortalEndAt(s.map, x, y, n->level, nullptr)) {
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
[[gnu::noinline]] static CGVSearchNode *predecessorAcross(Search &s, const CGVSearchNode *n) {
    uint32_t d = n->direction;
    if (n->flags & CGV_NODE_PORTAL_EXIT) {
        Portal *portal = cgvMapPortalEndAt(s.map, n->x, n->y, -1, nullptr);
        if (!portal) THROW(EX_GAME_STATE, "Portal tile at %i %i does not contain a portal", n->x, n->y);
        for (int32_t k = 1;; k++) {
            int32_t x = n->x + k * cgvPathDX[d & 3], y = n->y + k * cgvPathDY[d & 3];
            if (!onMap(s.paths, x, y)) THROW(EX_GAME_STATE, "Portal goes out of bounds at %i %i", x, y);
            if (cgvMapPortalEndAt(s.map, x, y, portal->level, nullptr))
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

// The same, the tile behind answered here: routes are read back a node at a time.
static inline CGVSearchNode *predecessorOf(Search &s, const CGVSearchNode *n) {
    uint32_t d = n->direction;
    if (!(n->flags & (CGV_NODE_PORTAL_EXIT | CGV_NODE_DEPOT_EXIT)) && n->depth != 0 && d <= 3 && n->predecessor <= 7) {
        int32_t x = n->x + cgvPathDX[d], y = n->y + cgvPathDY[d];
        if (onMap(s.paths, x, y)) return nodesAt(s.paths, x, y) + n->predecessor;
    }
    return predecessorAcross(s, n);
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
    MemoRecord *rec = s.record;
    if (rec) {
        // Every booking check up to the first signal, made or skipped for an earlier clash.
        rec->checks.clear();
        rec->targetNode = n;
        if (!(n->flags & CGV_NODE_SIGNAL))
            rec->checks.push_back({MemoCheck::CROSSING, uint8_t(d), uint8_t(d), n->x, n->y, nullptr});
    }
    if (!(n->flags & (CGV_NODE_CONFLICT | CGV_NODE_SIGNAL)) && conflict(s, n->x, n->y, d, d)) {
        w |= 2;
        if (s.mode == 1) return DISCARD;
    }
    if (target->flags & CGV_STRUCT_DEPOT) {
        if (ownerAt(s, n->x + cgvPathDX[d], n->y + cgvPathDY[d]) == target) return CONTINUE;
        if (rec) rec->lastNode = n;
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
        if (rec && !(w & 4))
            rec->checks.push_back({MemoCheck::CROSSING, uint8_t(d), uint8_t(d), int16_t(x), int16_t(y), nullptr});
        if (!(w & 6) && conflict(s, x, y, d, d)) {
            w |= 2;
            if (s.mode == 1) return DISCARD;
        }
    }
    if (onMap(s.paths, x, y) && !(w & 4)) {
        CGVStructure *o = s.map->owners[y][x];
        if (o && (o->flags & CGV_STRUCT_TURNTABLE)) {
            if (rec) rec->checks.push_back({MemoCheck::TURNTABLE, 0, 0, int16_t(x), int16_t(y), o});
            if (turntableBusy(s.paths, o)) w |= 2;
        }
    }
    if (rec) rec->lastNode = last ? last : n;
    *result = resolveResult(s, last ? last : n, w);
    return RESULT;
}

// The start rule: flags of a start node and its twin (the same tile and direction with a
// signal passed).
static void fillStart(Search &s, CGVSearchNode *block, const CGVPathStep &e, uint64_t g) {
    CGVSearchNode *n = block + e.direction, *twin = block + e.direction + 4;
    Portal *portal = cgvMapPortalEndAt(s.map, e.x, e.y, -1, nullptr);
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
        // A step in a tunnel or on a bridge that has gone since the path was planned (a train
        // keeps such steps until its booking reaches them) starts nothing: the walk to the
        // portal's far end would find none.
        if (e.kind != 0 && !cgvPathsPortalAt(s.paths, &e)) continue;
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
            Portal *portal = cgvMapPortalEndAt(s.map, e.x, e.y, -1, &first);
            if (portal) {
                uint32_t side = first ? (portal->side + 2u) & 3 : portal->side;
                if (s.record && !(portal->s.flags & CGV_STRUCT_TUNNEL)) s.record->unkept = true;  // reads heights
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

// Every tile without nodes, the open set empty: entries left by the last search name nodes
// the new generation makes fresh.
static void newGeneration(CGVPaths *paths) {
    CGVSearchScratch *scratch = &paths->search;
    if (++scratch->generation == 0) {
        std::memset(scratch->stamps, 0, size_t(paths->width) * paths->height * sizeof(uint64_t));
        scratch->generation = 1;
    }
    scratch->tilesUsed = 0;
    scratch->expanded = 0;
    scratch->heapCount = 0;
}

static CGVPathResult runSearch(CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts,
                               bool startsArePathSteps, uint32_t mask, CGVPathTargetFn isTarget, CGVStructure *target,
                               uint64_t maxCost, int32_t mode, MemoRecord *record) {
    if (cgvPathSearchTrace) lfprintln("cgvPathSearch", VORN_SRC, __LINE__, stdout, "P");
    CGVSearchScratch *scratch = &paths->search;
    newGeneration(paths);
    CGVPathResult none{0, 0, 3, 0, 0};
    Search s{paths, paths->map, train, mask, isTarget, target, maxCost, mode, 1, false, record};
    if (train) {
        s.traction = paths->trains.traction ? paths->trains.traction(train) : 1;
        s.fast = paths->trains.fast && paths->trains.fast(train);
        if (!(s.traction & 3)) return none;
    }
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

CGVPathResult cgvPathSearch(CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts,
                            bool startsArePathSteps, uint32_t mask, CGVPathTargetFn isTarget,
                            CGVStructure *target, uint64_t maxCost, int32_t mode) {
    return runSearch(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, mode,
                     nullptr);
}

// ---- kept answers

// A node of a kept route: its tile, its index there, and the node as the search left it.
struct KeptNode {
    int16_t x, y;
    uint32_t index;
    CGVSearchNode node;
};

// The kept answers: a train's answer lies in one of the two slots of its pair (the pair's
// place mixed from the train's address), so that trains meeting in a pair rarely have to take
// turns.
struct CGVSearchMemo {
    struct Entry {
        Train *train = nullptr;
        uint32_t edits = 0;
        uint32_t mask = 0;
        uint32_t traction = 0;
        bool fast = false;
        bool startsArePathSteps = false;
        uint8_t startCount = 0;
        CGVPathTargetFn isTarget = nullptr;
        CGVStructure *target = nullptr;
        uint64_t maxCost = 0;
        CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
        CGVPathResult result{};
        std::vector<MemoCheck> checks;  // kind 2: the bookings the kind depends on
        std::vector<KeptNode> route;    // kind 2: the result's node and those before it
        uint64_t expanded = 0;
    };
    static constexpr uint32_t SLOT_BITS = 12;
    std::vector<Entry> slots = std::vector<Entry>(size_t(1) << SLOT_BITS);
};

// The first slot of a train's pair. Trains lie at a fixed stride in their pools: every bit of
// the address is mixed into the place (a plain multiplication left 500 trains in 274 slots).
static inline uint32_t memoPair(const Train *train) {
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(train));
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return uint32_t(h >> (64 - CGVSearchMemo::SLOT_BITS)) & ~1u;
}

void cgvPathSearchMemoFree(CGVSearchScratch *scratch) {
    delete scratch->memo;
    scratch->memo = nullptr;
}

// Reads a mode 0 route back from where its run through the target ended to its start: the
// booking questions addCandidate and visitDepot asked of each step from the node handled as
// a target back, until a signal was passed (asked, or skipped because an earlier one
// clashed), and the nodes from the result's node back, which a path is built from. False
// when the route cannot be read back as the search made it.
static bool collectRoute(Search &s, MemoRecord *rec, const CGVSearchNode *resultNode, std::vector<KeptNode> *route) {
    CGVSearchNode *m = rec->lastNode;
    if (!m || !rec->targetNode || !resultNode) return false;
    CGVSearchScratch *scratch = &s.paths->search;
    bool checking = false, keeping = false;
    route->clear();
    for (;;) {
        checking |= m == rec->targetNode;
        keeping |= m == resultNode;
        if (keeping) {
            size_t t = size_t(uint16_t(m->y)) * s.paths->width + uint16_t(m->x);
            uint64_t stamp = scratch->stamps[t];
            if (uint32_t(stamp >> 32) != scratch->generation) return false;
            ptrdiff_t index = m - chunkNodes(scratch, uint32_t(stamp));
            if (index < 0 || index > 7) return false;
            route->push_back({m->x, m->y, uint32_t(index), *m});
        }
        if (m->depth == 0) break;
        CGVSearchNode *c = predecessorOf(s, m);
        if (!c || c->flags == 0xFF || (c->flags & CGV_NODE_START_IN_PORTAL) || c->depth >= m->depth) return false;
        bool portal = (m->flags & CGV_NODE_PORTAL_EXIT) != 0, depot = (m->flags & CGV_NODE_DEPOT_EXIT) != 0;
        if (!portal && c->depth + 1 != m->depth) return false;
        if (checking) {
            // Before the node handled as a target every node was expanded.
            if (c->flags & CGV_NODE_OPEN) return false;
            if (!(c->flags & CGV_NODE_SIGNAL)) {
                if (depot) {
                    rec->checks.push_back({MemoCheck::CROSSING, c->direction, c->direction, c->x, c->y, nullptr});
                } else {
                    if (portal) rec->checks.push_back({MemoCheck::PORTAL, 0, 0, m->x, m->y, nullptr});
                    rec->checks.push_back({MemoCheck::CROSSING, c->direction, m->direction, c->x, c->y, nullptr});
                }
            }
        }
        m = c;
    }
    return checking && keeping;
}

// The scratch as a search that finds the kept route free would leave it for building the
// path: the route's nodes without the clash mark (a free route has none), nothing else.
static void restoreRoute(CGVPaths *paths, const CGVSearchMemo::Entry &e) {
    newGeneration(paths);
    for (const KeptNode &k : e.route) {
        CGVSearchNode *n = nodesAt(paths, k.x, k.y) + k.index;
        *n = k.node;
        n->flags &= uint8_t(~CGV_NODE_CONFLICT);
    }
    paths->search.expanded = e.expanded;
}

// Whether any kept check meets another train's booking now.
static bool memoBlocked(CGVPaths *paths, Train *train, const std::vector<MemoCheck> &checks) {
    for (const MemoCheck &k : checks) {
        switch (k.kind) {
        case MemoCheck::CROSSING:
            if (cgvPathsConflict(paths, train, k.x, k.y, k.a, k.b)) return true;
            break;
        case MemoCheck::PORTAL:
            if (portalHeldByOther(paths->map, k.x, k.y, train)) return true;
            break;
        case MemoCheck::TURNTABLE:
            if (turntableBusy(paths, k.turntable)) return true;
            break;
        }
    }
    return false;
}

#ifdef CGV_CHECK_SEARCH_MEMO
static void checkSame(const char *what, CGVPathResult kept, CGVPathResult fresh) {
    if (kept.kind != fresh.kind || kept.x != fresh.x || kept.y != fresh.y || kept.index != fresh.index ||
        kept.cost != fresh.cost) {
        fprintf(stderr, "SEARCH MEMO MISMATCH (%s): kept %u %i %i %u %llu, fresh %u %i %i %u %llu\n", what, kept.kind,
                kept.x, kept.y, kept.index, (unsigned long long)kept.cost, fresh.kind, fresh.x, fresh.y, fresh.index,
                (unsigned long long)fresh.cost);
        abort();
    }
}
#endif

CGVPathResult cgvPathSearchRetry(CGVPaths *paths, Train *train, uint8_t startCount, const CGVPathStep *starts,
                                 bool startsArePathSteps, uint32_t mask, CGVPathTargetFn isTarget,
                                 CGVStructure *target, uint64_t maxCost) {
    // Kept only where every input is known: a train, a railway target found by one of the two
    // target rules, and starts outside portals on track (the search reads more of a start's
    // tile word than searchEdits follows off the track).
    bool keep = train && startCount > 0 && startCount <= CGV_DEPOT_MAX_EXITS && (mask & CGV_STRUCT_RAILWAY) &&
                (isTarget == cgvPathTargetSame || isTarget == cgvPathTargetSameIndustry);
    for (uint32_t i = 0; keep && i < startCount; i++) {
        const CGVPathStep &e = starts[i];
        keep = e.kind == 0 && (!onMap(paths, e.x, e.y) || (groundOf(paths->map->tiles[e.y][e.x]) & CGV_GROUND_TRACK));
    }
    if (!keep) return runSearch(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, 0, nullptr);
    CGVSearchScratch *scratch = &paths->search;
    if (!scratch->memo) scratch->memo = new CGVSearchMemo;
    // The slot holding the train's answer; else the one to keep it in: an empty one first.
    CGVSearchMemo::Entry *pair = &scratch->memo->slots[memoPair(train)];
    uint32_t slot = pair[1].train == train || (pair[0].train != train && pair[0].train && !pair[1].train) ? 1 : 0;
    CGVSearchMemo::Entry &e = pair[slot];
    uint32_t traction = paths->trains.traction ? paths->trains.traction(train) : 1;
    bool fast = paths->trains.fast && paths->trains.fast(train);
    bool hit = e.train == train && e.edits == paths->searchEdits && e.mask == mask && e.traction == traction &&
               e.fast == fast && e.startsArePathSteps == startsArePathSteps && e.startCount == startCount &&
               e.isTarget == isTarget && e.target == target && e.maxCost == maxCost &&
               std::memcmp(e.starts, starts, size_t(startCount) * sizeof(CGVPathStep)) == 0;
    if (hit) {
        CGVPathResult kept = e.result;
        if (kept.kind == 2) kept.kind = memoBlocked(paths, train, e.checks) ? 2 : 0;
        if (kept.kind != 0) {
            if (cgvPathSearchTrace) lfprintln("cgvPathSearch", VORN_SRC, __LINE__, stdout, "P");
#ifdef CGV_CHECK_SEARCH_MEMO
            checkSame("kept", kept,
                      runSearch(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, 0,
                                nullptr));
#endif
            return kept;
        }
        // The route has come free: the caller builds the path from the route's nodes.
        if (cgvPathSearchTrace) lfprintln("cgvPathSearch", VORN_SRC, __LINE__, stdout, "P");
        restoreRoute(paths, e);
#ifdef CGV_CHECK_SEARCH_MEMO
        checkSame("freed", kept,
                  runSearch(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, 0,
                            nullptr));
        for (const KeptNode &k : e.route) {
            CGVSearchNode want = k.node;
            want.flags &= uint8_t(~CGV_NODE_CONFLICT);
            const CGVSearchNode *got = cgvPathSearchNode(paths, k.x, k.y, k.index);
            if (!got || std::memcmp(got, &want, sizeof want) != 0) {
                fprintf(stderr, "SEARCH MEMO MISMATCH (route node at %i %i %u)\n", k.x, k.y, k.index);
                abort();
            }
        }
        if (paths->search.expanded != e.expanded) {
            fprintf(stderr, "SEARCH MEMO MISMATCH (expanded)\n");
            abort();
        }
#endif
        return kept;
    }
    MemoRecord record;
    CGVPathResult result =
        runSearch(paths, train, startCount, starts, startsArePathSteps, mask, isTarget, target, maxCost, 0, &record);
    e.train = nullptr;
    // A route found free is driven at once: a train asks again from elsewhere, so only the
    // answers of a train that waits are kept.
    if (record.unkept || result.kind == 0 || result.kind == 1) return result;
    if (result.kind != 3) {
        Search s{};
        s.paths = paths;
        s.map = paths->map;
        if (!collectRoute(s, &record, cgvPathSearchNode(paths, result.x, result.y, result.index), &e.route))
            return result;
        e.checks.swap(record.checks);
    } else {
        e.checks.clear();
        e.route.clear();
    }
    e.expanded = paths->search.expanded;
    e.train = train;
    e.edits = paths->searchEdits;
    e.mask = mask;
    e.traction = traction;
    e.fast = fast;
    e.startsArePathSteps = startsArePathSteps;
    e.startCount = startCount;
    e.isTarget = isTarget;
    e.target = target;
    e.maxCost = maxCost;
    std::memcpy(e.starts, starts, size_t(startCount) * sizeof(CGVPathStep));
    e.result = result;
    return result;
}

// ---------------------------------------------------------------- a path from a search result

void cgvPathInit(CGVPath *path, CGVPaths *paths, Train *train, const CGVPathStep *prefix, uint32_t prefixCount,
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
                    Portal *portal = cgvMapPortalEndAt(map, node->x, node->y, -1, nullptr);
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
                        if (cgvMapPortalEndAt(map, x, y, portal->level, nullptr)) mouth = true;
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
    cgvPathAddSteps(path, prefix, prefixCount);
    cgvPathAddSteps(path, route.data(), uint32_t(route.size()));
    if (path->steps.count) cgvPathAddExtension(path);
}

CGVPath *cgvPathNewL(const char *func, const char *file, int32_t line, CGVPaths *paths, Train *train,
                     const CGVPathStep *prefix, uint32_t prefixCount, CGVPathResult result) {
    return disposableNewL<CGVPath>(func, file, line, [&](CGVPath *path) {
        cgvPathInit(path, paths, train, prefix, prefixCount, result);
    });
}
