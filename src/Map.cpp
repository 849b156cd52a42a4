// The map record: construction, disposal, shades, and the small classifications every
// other map module uses (slope class, height band, corner heights, triangle normals).
#include "src/Map.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/math/Color.h"
#include "src/SceneAccess.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"
#include "src/tiles/Vegetation.h"

static const char VORN_SRC[] = "src/Map";

const uint8_t diagonalTable[20] = {0, 1, 0, 2, 0, 2, 0, 1, 1, 1, 2, 0, 2, 0, 1, 1, 1, 0, 0, 1};
int8_t firstNormals[20][3];
int8_t secondNormals[20][3];

// ---------------------------------------------------------------- tables

static void setNormal(int8_t *n, int32_t nx, int32_t ny) {
    n[0] = int8_t(nx);
    n[1] = int8_t(ny);
    n[2] = 127;
}

void cgvMapTablesInit(Disposable *) {
    for (int32_t c = 0; c < 16; c++) {
        int32_t b0 = c & 1, b1 = (c >> 1) & 1, b2 = (c >> 2) & 1, b3 = (c >> 3) & 1;
        if (diagonalTable[c] == 0) {
            setNormal(firstNormals[c], -127 * (b1 - b0), -127 * (b3 - b1));
            setNormal(secondNormals[c], -127 * (b3 - b2), -127 * (b2 - b0));
        } else {
            setNormal(firstNormals[c], -127 * (b1 - b0), -127 * (b2 - b0));
            setNormal(secondNormals[c], -127 * (b3 - b2), -127 * (b3 - b1));
        }
    }
    static const int8_t steep[4][2] = {{127, 127}, {-127, 127}, {127, -127}, {-127, -127}};
    for (int32_t c = 16; c < 20; c++) {
        setNormal(firstNormals[c], steep[c - 16][0], steep[c - 16][1]);
        setNormal(secondNormals[c], steep[c - 16][0], steep[c - 16][1]);
    }
}

// ---------------------------------------------------------------- classifications

uint8_t cgvTileSlope(uint8_t nw, uint8_t ne, uint8_t sw, uint8_t se) {
    uint32_t m = nw;
    if (ne < m) m = ne;
    if (sw < m) m = sw;
    if (se < m) m = se;
    if (nw > m + 1) return 16;
    if (ne > m + 1) return 17;
    if (sw > m + 1) return 18;
    if (se > m + 1) return 19;
    return uint8_t((nw > m) | (ne > m) << 1 | (sw > m) << 2 | (se > m) << 3);
}

static int32_t clampI(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint8_t cgvMapCornerHeight(const CGVMap *map, int32_t x, int32_t y) {
    return map->heights[clampI(y, 0, map->height)][clampI(x, 0, map->width)];
}

float cgvMapHeightAt(const CGVMap *map, float x, float y) {
    float fx0 = std::floor(x), fy0 = std::floor(y);
    // Far outside the grid the clamp decides; keep the conversion in range.
    int32_t ix = fx0 < -1.0f ? -1 : fx0 > 70000.0f ? 70000 : int32_t(fx0);
    int32_t iy = fy0 < -1.0f ? -1 : fy0 > 70000.0f ? 70000 : int32_t(fy0);
    float fx = x - fx0, fy = y - fy0;
    float a = cgvMapCornerHeight(map, ix, iy), b = cgvMapCornerHeight(map, ix + 1, iy);
    float c = cgvMapCornerHeight(map, ix, iy + 1), d = cgvMapCornerHeight(map, ix + 1, iy + 1);
    float north = a + (b - a) * fx, south = c + (d - c) * fx;
    return (north + (south - north) * fy) * 0.25f;
}

void cgvMapTileCorners(const CGVMap *map, TileCorners *t) {
    t->nw = cgvMapCornerHeight(map, t->x, t->y);
    t->ne = cgvMapCornerHeight(map, t->x + 1, t->y);
    t->sw = cgvMapCornerHeight(map, t->x, t->y + 1);
    t->se = cgvMapCornerHeight(map, t->x + 1, t->y + 1);
    t->slope = cgvTileSlope(t->nw, t->ne, t->sw, t->se);
}

// ---------------------------------------------------------------- shades

void cgvMapMarkAllDirty(CGVMap *map, uint8_t bits) {
    for (uint32_t cy = 0; cy < map->chunkRows; cy++)
        for (uint32_t cx = 0; cx < map->chunkCols; cx++) map->chunkDirty[cy][cx] |= bits;
}

void cgvMapUpdateColors(CGVMap *map, int colour) {
    for (int i = 0; i < 5; i++) map->shades[i] = colour ? map->colors[i] : argbL(argb2l(map->colors[i]));
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND);
}

// The weather's rain, wind and sun (0..1000): the power state carries no weather yet, so
// the sky is calm and overcast.
uint32_t cgvMapRain() { return 0; }
uint32_t cgvMapWind() { return 0; }
uint32_t cgvMapSun() { return 0; }

void cgvMapStep(void *instance) {
    auto *map = static_cast<CGVMap *>(instance);
    const CGVScene *scene = map->scene;
    if (scene && sceneCorePlaced(scene)) cgvVegetationStep(map);
    cgvTileLayersSway(&map->tileLayers, cgvMapWind(), scene ? sceneFrameCount(scene) : 0);
}

// ---------------------------------------------------------------- construction

// A block of n row pointers followed by the n rows of rowBytes each, rows contiguous.
void cgvMapAdviseLarge(void *block, size_t bytes) {
#ifdef __linux__
    // Only the whole huge pages inside the block: the advice changes nothing a neighbour
    // sharing a page with its ends would see.
    constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(HUGE_PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The rows of a large map's table (1 MB and more) start on a huge page boundary and their
// block reaches to the end of the last huge page they touch: the advice covers whole huge
// pages only, and an unaligned block of a few MB keeps up to a page's worth at each end, a
// block under 4 MB (the heights of a map of 1,024 tiles) perhaps all of it, in small pages,
// where a step's scattered reads of the table miss the address cache one row after another.
enum : size_t { HUGE_PAGE_BYTES = size_t(2) << 20, ALIGNED_TABLE_BYTES = size_t(1) << 20 };

static void *rowBlock(size_t n, size_t rowBytes, bool zero) {
    size_t head = n * sizeof(void *);
    size_t rows = n * rowBytes;
    if (n != 0 && rowBytes != 0 && rows / n != rowBytes) return nullptr;
    bool large = rows >= ALIGNED_TABLE_BYTES;
    size_t span = large ? (rows + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1) : rows;
    size_t total = head + (large ? size_t(HUGE_PAGE_BYTES) : size_t(0)) + span;
    void *block = omalloc("cgvMapInit0", VORN_SRC, __LINE__, total ? total : 1);
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    auto **rowPointers = static_cast<uint8_t **>(block);
    auto start = reinterpret_cast<uintptr_t>(block) + head;
    if (large) start = (start + HUGE_PAGE_BYTES - 1) & ~uintptr_t(HUGE_PAGE_BYTES - 1);
    auto *data = reinterpret_cast<uint8_t *>(start);
    cgvMapAdviseLarge(data, span);
    // Only the rows are cleared: the row pointers are written next, and the slack around a
    // large table's rows (up to a huge page before and after) is never read. A cleared block
    // of the heap would cost a fifth more writes for the 8 MB owner table of a large map.
    if (zero) std::memset(data, 0, rows);
    for (size_t i = 0; i < n; i++) rowPointers[i] = data + i * rowBytes;
    return block;
}

static void *zeroBlock(size_t bytes) {
    void *block = ocalloc("cgvMapInit0", VORN_SRC, __LINE__, bytes ? bytes : 1);
    if (!block) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return block;
}

// The ground vertex: position (4 x i16), normal (4 x i8), texture coordinate (2 x i16),
// colour (4 x u8): 20 bytes.
static void groundLayout(MeshAttribute *a) {
    a[0] = MeshAttribute{VA_POSITION, 4, DT_SHORT, 0, nullptr};
    a[1] = MeshAttribute{VA_NORMAL, 4, DT_BYTE, 0, nullptr};
    a[2] = MeshAttribute{VA_TEXTURE_COORDINATE, 2, DT_SHORT, 0, nullptr};
    a[3] = MeshAttribute{VA_COLOR, 4, DT_UNSIGNED_BYTE, 0, nullptr};
}

void cgvMapGroundBuilderInit(VBOModelBuilder *b, PrimitiveType mode, uint32_t room) {
    MeshAttribute a[4];
    groundLayout(a);
    vboModelBuilderInitN(b, mode, room, 4, a);
}

static void registerCallbacks(CGVMap *map, CGVScene *s) {
    InstanceList *render = sceneRenderList(s);
    instanceListAdd(sceneStepList(s), &map->d, cgvMapStep, CGV_STEP_MAP, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(render, &map->d, cgvMapRenderBack, CGV_RENDER_MAP_LIGHT, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(render, &map->d, cgvMapRender, CGV_RENDER_MAP, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(render, &map->d, cgvMapRenderFront, CGV_RENDER_MAP_TRANSLUCENT, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(sceneOverlayList(s), &map->d, cgvMapPaint, CGV_OVERLAY_DEPOSITS, INSTANCE_LIST_AUTO_SEQUENCE);
}

static void mapInit(CGVMap *map, uint16_t w, uint16_t h, CGVScene *scene, bool filled) {
    std::memset(static_cast<void *>(map), 0, sizeof *map);
    disposableInitL("cgvMapInit0", VORN_SRC, __LINE__, &map->d, cgvMapDispose);
    map->d.name = "CGVMap";
    map->scene = scene;
    TRY
        if (scene) bindDisposal(sceneDisposable(scene), &map->d);
        static const uint32_t freshColors[5] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF482C11u};
        std::memcpy(map->colors, freshColors, sizeof freshColors);
        std::memcpy(map->shades, freshColors, sizeof freshColors);
        std::memset(map->fertility, 255, sizeof map->fertility);
        map->width = w;
        map->height = h;
        map->chunkCols = (uint32_t(w) + 15) / 16;
        map->chunkRows = (uint32_t(h) + 15) / 16;
        map->chunkCount = map->chunkCols * map->chunkRows;
        map->seaLevel = 0;
        map->seed = 0;

        map->heights = static_cast<uint8_t **>(rowBlock(size_t(h) + 1, size_t(w) + 1, !filled));
        map->tiles = static_cast<uint32_t **>(rowBlock(h, size_t(w) * 4, !filled));
        map->owners = static_cast<CGVStructure ***>(rowBlock(h, size_t(w) * sizeof(void *), true));
        // Whole words a sweep position, so every position's bits start a word.
        map->treeBitsStride = uint32_t(((size_t(w) + 15) / 16 * ((size_t(h) + 15) / 16) + 63) / 64);
        map->treeBits = static_cast<uint64_t *>(zeroBlock(size_t(256) * map->treeBitsStride * sizeof(uint64_t)));

        map->rowPortals = static_cast<AList *>(zeroBlock(size_t(h) * sizeof(AList)));
        for (uint32_t i = 0; i < h; i++) aListInit(&map->rowPortals[i], 4);
        map->colPortals = static_cast<AList *>(zeroBlock(size_t(w) * sizeof(AList)));
        for (uint32_t i = 0; i < w; i++) aListInit(&map->colPortals[i], 4);

        // A chunk's ground builder is made when the chunk is first built for a view
        // (cgvMapBuildChunkGround): a world that is never drawn (a headless one, or the chunks
        // no camera has seen) keeps none, where a builder each, with its mesh and their lists,
        // cost thousands of records at 1024 tiles a side. Until then its record stays zero.
        map->chunkGround = static_cast<VBOModelBuilder **>(
            rowBlock(map->chunkRows, size_t(map->chunkCols) * sizeof(VBOModelBuilder), true));
        map->southWalls = static_cast<VBOModelBuilder *>(zeroBlock(size_t(map->chunkCols) * sizeof(VBOModelBuilder)));
        for (uint32_t i = 0; i < map->chunkCols; i++)
            cgvMapGroundBuilderInit(&map->southWalls[i], PT_TRIANGLE_STRIP, 2 * uint32_t(w) + 2);
        map->westWalls = static_cast<VBOModelBuilder *>(zeroBlock(size_t(map->chunkRows) * sizeof(VBOModelBuilder)));
        for (uint32_t i = 0; i < map->chunkRows; i++)
            cgvMapGroundBuilderInit(&map->westWalls[i], PT_TRIANGLE_STRIP, 2 * uint32_t(h) + 2);

        if (scene) registerCallbacks(map, scene);
        cgvPathsInit(&map->paths, map);

        map->chunkDirty = static_cast<uint8_t **>(rowBlock(map->chunkRows, map->chunkCols, true));
        cgvTileLayersInit(&map->tileLayers, uint16_t(map->chunkCols), uint16_t(map->chunkRows));
        pListInit(&map->landscapeUndo, 256, sizeof(CGVLandscapeUndo));
        pListInit(&map->vegetationList, 32, sizeof(CGVVegetationEntry));
        aListInit(&map->trains, 64);
        pListInit(&map->deposits, 24, sizeof(CGVDeposit));
        pListInit(&map->litSignals, 64, sizeof(void *));
    CATCH(EX_ANY)
        dispose(&map->d);
        RETHROW();
    END_TRY
}

void cgvMapInit0(CGVMap *map, CGVScene *scene, uint16_t width, uint16_t height) {
    mapInit(map, width, height, scene, false);
}

void cgvMapInitUnfilled(CGVMap *map, CGVScene *scene, uint16_t width, uint16_t height) {
    mapInit(map, width, height, scene, true);
}

void cgvMapInitAlone(CGVMap *map, uint16_t width, uint16_t height) { mapInit(map, width, height, nullptr, false); }

static void freeBlock(void *block) {
    if (block) ofree("cgvMapDispose", VORN_SRC, __LINE__, block);
}

// A builder whose initialisation ran has its dispose function set; a failed one has
// already disposed itself and ignores a second dispose.
static void disposeBuilder(VBOModelBuilder *b) {
    if (b->mb.d.dispose) dispose(&b->mb.d);
}

static void uninitAList(AList *list) {
    if (list->data) aListUninit(list);
}

static void uninitPList(PList *list) {
    if (list->data) pListUninit(list);
}

void cgvMapDispose(Disposable *d) {
    auto *map = reinterpret_cast<CGVMap *>(d);
    if (map->paths.d.dispose) dispose(&map->paths.d);
    freeBlock(map->heights);
    freeBlock(map->tiles);
    freeBlock(map->owners);
    map->heights = nullptr;
    map->tiles = nullptr;
    map->owners = nullptr;
    freeBlock(map->treeBits);
    map->treeBits = nullptr;
    if (map->westWalls) {
        for (uint32_t i = 0; i < map->chunkRows; i++) disposeBuilder(&map->westWalls[i]);
        freeBlock(map->westWalls);
        map->westWalls = nullptr;
    }
    if (map->southWalls) {
        for (uint32_t i = 0; i < map->chunkCols; i++) disposeBuilder(&map->southWalls[i]);
        freeBlock(map->southWalls);
        map->southWalls = nullptr;
    }
    if (map->chunkGround) {
        for (uint32_t cy = 0; cy < map->chunkRows; cy++)
            for (uint32_t cx = 0; cx < map->chunkCols; cx++) disposeBuilder(&map->chunkGround[cy][cx]);
        freeBlock(map->chunkGround);
        map->chunkGround = nullptr;
    }
    freeBlock(map->chunkDirty);
    map->chunkDirty = nullptr;
    uninitPList(&map->landscapeUndo);
    uninitPList(&map->vegetationList);
    uninitAList(&map->trains);
    if (map->rowPortals) {
        for (uint32_t i = 0; i < map->height; i++) uninitAList(&map->rowPortals[i]);
        freeBlock(map->rowPortals);
        map->rowPortals = nullptr;
    }
    if (map->colPortals) {
        for (uint32_t i = 0; i < map->width; i++) uninitAList(&map->colPortals[i]);
        freeBlock(map->colPortals);
        map->colPortals = nullptr;
    }
    uninitPList(&map->deposits);
    uninitPList(&map->litSignals);
    if (map->tileLayers.d.dispose) dispose(&map->tileLayers.d);
}

// ---------------------------------------------------------------- deposits

// Little-endian bytes: on a little-endian machine they are the number as it lies in memory.
static inline bool depositIn(const CGVDeposit &d, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type) {
    return d.type == type && d.x >= x && int64_t(d.x) < int64_t(x) + width && d.y >= y &&
           int64_t(d.y) < int64_t(y) + height;
}

// The sorted places of cgvDepositIndexUse: each deposit's type, row and column in one key
// (type highest), with its index.
namespace {
struct DepositPlace {
    uint64_t key;
    uint32_t index;
};
inline uint64_t placeKey(uint32_t type, uint32_t y, uint32_t x) { return uint64_t(type) << 32 | y << 16 | x; }
struct DepositIndex {
    const CGVMap *map;
    const void *data;  // the deposits it was made from
    uint32_t count;
    DepositPlace *places;
};
thread_local DepositIndex depositIndex;
}  // namespace

void cgvDepositIndexUse(const CGVMap *map, bool on) {
    DepositIndex &ix = depositIndex;
    if (ix.places) ofree(__func__, VORN_SRC, __LINE__, ix.places);
    ix = DepositIndex{};
    if (!on || map->deposits.count == 0) return;
    uint32_t n = map->deposits.count;
    auto *places = static_cast<DepositPlace *>(omalloc(__func__, VORN_SRC, __LINE__, size_t(n) * sizeof(DepositPlace)));
    if (!places) return;
    const auto *d = reinterpret_cast<const CGVDeposit *>(map->deposits.data);
    for (uint32_t i = 0; i < n; i++) places[i] = DepositPlace{placeKey(d[i].type, d[i].y, d[i].x), i};
    std::sort(places, places + n, [](const DepositPlace &a, const DepositPlace &b) {
        return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    ix = DepositIndex{map, map->deposits.data, n, places};
}

int64_t cgvDepositFind(const CGVMap *map, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type) {
    const auto *d = reinterpret_cast<const CGVDeposit *>(map->deposits.data);
    const DepositIndex &ix = depositIndex;
    if (ix.map == map && ix.data == map->deposits.data && ix.count == map->deposits.count) {
        // From the rectangle's first row (or the type's first deposit) to past its last row,
        // the lowest index of those inside.
        if (int64_t(y) + height <= 0 || y > 0xFFFF) return -1;
        uint64_t from = placeKey(type, y > 0 ? uint32_t(y) : 0, 0);
        const DepositPlace *p = std::lower_bound(ix.places, ix.places + ix.count, from,
                                                 [](const DepositPlace &a, uint64_t key) { return a.key < key; });
        int64_t first = -1;
        for (; p < ix.places + ix.count && p->key >> 32 == type && int64_t((p->key >> 16) & 0xFFFF) < int64_t(y) + height;
             p++)
            if (depositIn(d[p->index], x, y, width, height, type) && (first < 0 || p->index < first)) first = p->index;
        return first;
    }
    for (uint32_t i = 0; i < map->deposits.count; i++)
        if (depositIn(d[i], x, y, width, height, type)) return i;
    return -1;
}

#include "src/Map.kiv"
