// Structures and industries (see Structure.h).
#include "src/structures/Structure.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/GL/Mesh.h"
#include "Vorn/src/ds/PList.h"
#include "Vorn/src/format/OVO.h"
#include "Vorn/src/math/Noise.h"
#include "src/CGVArt.h"
#include "src/CGVIO.h"
#include "src/CGVIDMap.h"
#include "src/CGVId.h"
#include "src/Markov.h"
#include "src/Power.h"
#include "src/Scene.h"
#include "src/tiles/TileBuild.h"

// Holds the common record every structure and industry kind builds on. cgvStructureInit registers
// a structure with the scene's disposal, ID map and path search. cgvStructureDispose releases the
// map tiles the structure still owns, and cgvStructureSetIndustry links a structure to an industry
// with clear-on-dispose and, when owning, bound disposal. Industries are pooled records, zeroed
// before init and saved and loaded with stock, power carry, boost counter, limit and saved
// counters; cgvIndustryProcessPower trims a step's units to the power budget and grant. Mines
// replay a deposit's extracted total through shrinking layers at init and book extraction on every
// step.
static const char VORN_SRC[] = "src/structures/Structure";

// Industries come from a record pool whose cache lines start at byte 64 of each record, which the
// layout checks below rely on.
RecordPool cgvIndustryPool{.recordSize = sizeof(CGVIndustry), .lineOffset = 64};

const KivDeclaration *(*cgvStructureFindDeclaration)(const char *name);
CGVStructureCardServices cgvStructureCardServices;
CGVStructureWindowServices cgvStructureWindowServices;

const void *cgvStructureKindCard(const char *cardName) {
    // A world builds (and a load reads) many structures of each kind, and the reflected
    // declarations never change: the last answer for each short name is kept with a copy of
    // the name, by a hash of its text.
    struct Known {
        char name[32];
        const void *card;
        bool used;
    };
    thread_local Known known[16];
    // A null name takes the full buffer length, which skips the cache; names of 32 characters or
    // more also go uncached.
    size_t length = cardName ? std::strlen(cardName) : sizeof(Known::name);
    Known *k = nullptr;
    if (length < sizeof(Known::name)) {
        uint32_t hash = 2166136261u;
        // FNV-1a over the bytes, with the high half folded into the low before one of the 16 slots
        // is picked. A colliding name simply replaces that slot's entry.
        for (size_t i = 0; i < length; i++) hash = (hash ^ uint8_t(cardName[i])) * 16777619u;
        k = &known[(hash ^ hash >> 16) % std::size(known)];
        // Comparing length + 1 bytes includes the terminator, so a cached name that merely starts
        // with cardName does not match.
        if (k->used && std::memcmp(k->name, cardName, length + 1) == 0) return k->card;
    }
    const KivDeclaration *d = cgvGetDeclaration(cardName);
    // Only a variable declaration gives a card. Any other kind, or no declaration at all, gives
    // null, and that null is cached too.
    const void *card = d && d->kind == KIV_DECL_VARIABLE ? d->as.variable.address : nullptr;
    if (k) {
        std::memcpy(k->name, cardName, length + 1);
        k->card = card;
        k->used = true;
    }
    return card;
}

// ---------------------------------------------------------------- structure

void cgvStructureInit(CGVStructure *structure, CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height,
                      uint8_t groundHeight, const KivDeclaration *reader, CGVStructureWriteFn writer) {
    // The disposable comes first, so every later step can be undone by disposing the record;
    // binding to the scene's disposable makes the scene's end take the structure with it.
    disposableInitL("cgvStructureInit", VORN_SRC, __LINE__, &structure->d, cgvStructureDispose);
    structure->scene = scene;
    bindDisposal(&scene->disposable, &structure->d);
    // The ID entry is tied to the scene's disposable as well.
    structure->id = cgvIDMapAdd(&scene->structureIDs, &structure->d, &scene->disposable);
    cgvPathsSearchEdited(&scene->map.paths);  // its tiles and owners follow
    structure->x = x;
    structure->y = y;
    structure->width = width;
    structure->height = height;
    structure->groundHeight = groundHeight;
    structure->reader = reader;
    structure->writer = writer;
}

void cgvStructureDispose(Disposable *d) {
    auto *structure = reinterpret_cast<CGVStructure *>(d);
    // Only tiles this structure still owns are cleared: when a whole game ends its map may
    // already be gone. Each tile is let go before its word changes: a train booked over the
    // tile cuts its path there and plans anew at once, and must not find the structure that
    // is going (a depot it would make for, a target it would stop at) still owning the tile.
    CGVMap *map = &structure->scene->map;
    cgvPathsSearchEdited(&map->paths);
    if (!(structure->flags & CGV_STRUCT_NO_TILES) && map->owners && !map->d.disposing) {
        // The rectangle is clipped to the map in 64 bits, so a structure partly off the map, or
        // one near INT32_MAX, touches only real tiles.
        int64_t x0 = structure->x < 0 ? 0 : structure->x, y0 = structure->y < 0 ? 0 : structure->y;
        int64_t x1 = int64_t(structure->x) + structure->width, y1 = int64_t(structure->y) + structure->height;
        if (x1 > map->width) x1 = map->width;
        if (y1 > map->height) y1 = map->height;
        for (int64_t ty = y0; ty < y1; ty++)
            for (int64_t tx = x0; tx < x1; tx++)
                if (map->owners[ty][tx] == structure) {
                    map->owners[ty][tx] = nullptr;
                    cgvMapSetTile(map, int32_t(tx), int32_t(ty), 0);
                }
    }
    // An owned industry bound to the structure is already gone by now (and the field
    // cleared); one that was never bound goes here.
    CGVIndustry *industry = structure->industry;
    if (industry && industry->owner == structure) dispose(&industry->d);
}

void cgvStructureSetIndustry(CGVStructure *structure, CGVIndustry *industry, bool owns) {
    // Path search is marked edited before the field changes, even when the industry is null.
    if (structure->scene) cgvPathsSearchEdited(&structure->scene->map.paths);
    structure->industry = industry;
    if (!industry) return;
    // Disposing the industry zeroes this structure's industry field, so the field never points at
    // a freed industry.
    clearOnDispose(&structure->d, &industry->d, &structure->industry, sizeof structure->industry);
    // An owning structure takes the industry with it on disposal, and cgvStructureDispose checks
    // owner before disposing one itself.
    if (owns) {
        industry->owner = structure;
        bindDisposal(&structure->d, &industry->d);
    }
}

// What the walk fetches ahead for a step (see cgvStructureStepAdd): the industry pointer with
// the 64 bytes from it, which hold the scene pointer and the fields the kinds' steps read
// every step (one cache line: the stepping kinds' pools start a line there), and an
// industry's bytes 64 to 191 (two lines: the industries' pool starts a line at byte 64): the
// power it draws and its carry, its boost counter and power limit, the stock and the
// capacities of the goods the mines make (the last of them Oil).
static_assert(offsetof(CGVStructure, industry) + sizeof(CGVIndustry *) == offsetof(CGVStructure, scene) &&
                  offsetof(CGVStructure, scene) + sizeof(CGVScene *) == sizeof(CGVStructure),
              "the industry and scene pointers last in the common record, next to the kind's own fields");
static_assert(CGV_STRUCTURE_STEP_LINE % 16 == 0, "a lined pool's records stay 16-byte aligned");
static_assert(offsetof(CGVIndustry, powerCarry) >= 64 && offsetof(CGVIndustry, powerDraw) < 128 &&
                  offsetof(CGVIndustry, boostCounter) >= 64 &&
                  offsetof(CGVIndustry, stock) - offsetof(CGVIndustry, boostCounter) <= 8 &&
                  offsetof(CGVIndustry, capacity) + (GOOD_OIL + 1) * sizeof(int32_t) <= 192,
              "an industry's figures a step reads in its bytes 64 to 191, the boost counter by the stock");
static_assert(offsetof(CGVMine, layerRemaining) + 4 - offsetof(CGVStructure, industry) <= 64,
              "a mine's step fields within 64 bytes of the industry pointer");

// Adds the step to the scene's step list, then asks the list to prefetch industryLines lines for
// that entry, starting at the structure's industry field. Returns the list's sequence number for
// the entry.
uint32_t cgvStructureStepAdd(CGVStructure *structure, void (*step)(void *instance), double key, uint32_t industryLines) {
    InstanceList *list = &structure->scene->stepList;
    uint32_t sequence = instanceListAdd(list, &structure->d, step, key, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListPrefetch(list, key, sequence, uint32_t(offsetof(CGVStructure, industry)), industryLines);
    return sequence;
}

// OFREE with the finalizer signature; it also frees the vertex copy in
// cgvStructureAdjustMeshToGround.
static void freeName(void *name) { OFREE(name); }
static void uninitPList(void *list) { pListUninit(static_cast<PList *>(list)); }

void cgvStructureNameGenN(CGVStructure *structure, MarkovChain *generator, uint32_t n, const char *const *suffixes) {
    // Seeded from position noise plus the map seed, so the same tile on a map with the same seed
    // always yields the same name.
    uint64_t seed = uint64_t(int64_t(iNoiseI((structure->y << 16) + structure->x))) + structure->scene->map.seed;
    CGVRandom random;
    cgvRandomSeed(&random, seed);
    cgvRandomNext(&random);
    // One draw comes before the pick. Bits 16 and up of the state choose among n suffixes, and n =
    // 0 gives an empty suffix.
    const char *suffix = n ? suffixes[(random.state >> 16) % n] : "";
    size_t suffixLength = std::strlen(suffix);
    // The generated part may use what is left of 72 characters after the suffix; a suffix of 72 or
    // more leaves 0.
    uint32_t budget = suffixLength < 72 ? uint32_t(72 - suffixLength) : 0;
    PList out;
    pListInit(&out, 128, 1);
    char *name = nullptr;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &out, uninitPList);
        if (!generator || generator->syllableCount == 0 ||
            !markovChainGenerate(generator, &random, &out, 0, &generator->syllables[0], budget))
            THROW(EX_BAD_DATA, "Markov chain failed to generate anything");
        // Generated bytes, one space, then the suffix with its terminator. For example, 5
        // generated bytes and a 7-character suffix give length 13, and 14 bytes are allocated.
        size_t length = out.count + 1 + suffixLength;
        name = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, length + 1));
        if (!name) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        std::memcpy(name, out.data, out.count);
        name[out.count] = ' ';
        std::memcpy(name + out.count + 1, suffix, suffixLength + 1);
    END_TRY_NO_CATCH
    if (structure->d.nameOwned) ofree(__func__, VORN_SRC, __LINE__, const_cast<char *>(structure->d.name));
    structure->d.name = name;
    structure->d.nameOwned = 1;
}

// Per axis: the point of [b, b + bw] nearest to a, then its gap to [a, a + aw].
static int64_t axisGap(int64_t a, int64_t aw, int64_t b, int64_t bw) {
    // Clamp a into b's span to get p, then clamp p into a's span to get q; |p - q| is the gap, 0
    // when the spans overlap. For a = 0, aw = 2, b = 5, bw = 3: p = 5, q = 2, gap 3. For a = 0, aw
    // = 4, b = 2, bw = 1: p = 2, q = 2, gap 0.
    int64_t p = a < b ? b : a > b + bw ? b + bw : a;
    int64_t q = p < a ? a : p > a + aw ? a + aw : p;
    int64_t gap = p - q;
    return gap < 0 ? -gap : gap;
}

uint32_t cgvRectsDistanceSq(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                            int32_t h2) {
    // Squared gap between the rectangles, treating spans as closed, so touching or overlapping
    // rectangles give 0; axis gaps of 3 and 4 give 25.
    int64_t gx = axisGap(x1, w1, x2, w2), gy = axisGap(y1, h1, y2, h2);
    return uint32_t(gx * gx + gy * gy);
}

bool cgvRectsWithinDistance(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2, int32_t w2,
                            int32_t h2, uint32_t n) {
    // Strict comparison: a distance of exactly n gives false.
    return cgvRectsDistanceSq(x1, y1, w1, h1, x2, y2, w2, h2) < n * n;
}

void cgvStructureSave(CGVStructure *structure, OutputStream *out, const LHMap *industries) {
    // A save needs both: the reader's name is stored, and the writer produces the kind's own
    // fields.
    if (!structure->reader || !structure->writer)
        THROW(EX_PROGRAMMING, "Structure %s has no reader or writer", structure->d.name);
    cgvIOWriteU(out, cgvTag("BLDG"));
    cgvIOWriteU(out, structure->id);
    cgvIOWriteStr(out, structure->reader->name);
    uint32_t index = 0;
    if (structure->industry) {
        // industries maps each industry to the index it is saved under. A structure whose industry
        // is missing there throws instead of writing an index, and one without an industry writes
        // 0.
        LHMapEntry *e = lhMapGetEntry(industries, structure->industry);
        if (!e) THROW(EX_GAME_STATE, "Industry of structure %u is not in the game", structure->id);
        index = uint32_t(e->value.i);
    }
    cgvIOWriteU(out, index);
    // The kind's own fields follow the common header.
    structure->writer(structure, out);
}

// ---------------------------------------------------------------- meshes on the ground

static int32_t attributeOffset(const OVO *model, uint32_t array, uint32_t components) {
    // Returns the first attribute of the array that has enough components and fits inside the
    // stride, or -1, which makes the caller skip that part.
    for (uint32_t i = 0; i < model->attributeCount; i++)
        if (model->attributes[i].array == array && model->attributes[i].components >= components &&
            model->attributes[i].offset + components <= model->stride)
            return int32_t(model->attributes[i].offset);
    return -1;
}

void cgvStructureAdjustMeshToGround(const CGVMap *map, Mesh *dst, const Mesh *src, const OVO *model, const CGVRect *rect,
                                    int32_t baseHeight, uint32_t rotation, bool normals) {
    // Vertices are copied, so the model's own array is never changed; a model with no vertices
    // still allocates one byte.
    size_t floats = size_t(model->vertexCount) * model->stride;
    auto *copy = static_cast<float *>(omalloc(__func__, VORN_SRC, __LINE__, floats ? floats * sizeof(float) : 1));
    if (!copy) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0xFFFFFFFFu, copy, freeName);
        std::memcpy(copy, model->vertices, floats * sizeof(float));
        int32_t pos = attributeOffset(model, VA_POSITION, 3);
        int32_t nor = normals ? attributeOffset(model, VA_NORMAL, 3) : -1;
        float w = float(rect->width), h = float(rect->height);
        for (uint32_t i = 0; pos >= 0 && i < model->vertexCount; i++) {
            float *v = copy + size_t(i) * model->stride;
            float vx = v[pos], vy = v[pos + 1];
            // Only vertices on the model's base plane (|z| ≤ 0.01) are moved; raised parts keep
            // their heights.
            if (std::fabs(v[pos + 2]) > 0.01f) continue;
            float u, t;
            // Turns the vertex into rect-local u, t measured from the rect's corner, following the
            // rotation. With rotation 1 in a 2 × 2 rect, a vertex at (0.5, 0) maps to u = 1, t =
            // 0.5.
            switch (rotation & 3) {
                case 0: u = vx + w / 2; t = vy + h / 2; break;
                case 1: u = vy + w / 2; t = h / 2 - vx; break;
                case 2: u = w / 2 - vx; t = h / 2 - vy; break;
                default: u = w / 2 - vy; t = vx + h / 2; break;
            }
            bool west = u < 0.01f, east = u > w - 0.01f, north = t < 0.01f, south = t > h - 0.01f;
            // Interior base vertices stay flat; only those on an edge of the rect follow the
            // terrain.
            if (!west && !east && !north && !south) continue;
            int32_t cx = rect->x + int32_t(std::lround(u)), cy = rect->y + int32_t(std::lround(t));
            // The edge vertex takes the height of its nearest corner above baseHeight, in quarter
            // units: baseHeight 4 and corner height 6 give z = 0.5.
            float z = float(int32_t(cgvMapCornerHeight(map, cx, cy)) - baseHeight) * 0.25f;
            v[pos + 2] = z;
            if (nor >= 0) {
                // The normal leans 0.25 outward across the edge the vertex lies on, both ways at a
                // corner; a lift in (0.2, 0.3] keeps it straight up.
                float nx = west ? -0.25f : east ? 0.25f : 0.0f, ny = north ? -0.25f : south ? 0.25f : 0.0f;
                if (z > 0.2f && z <= 0.3f) nx = ny = 0.0f;
                v[nor] = nx;
                v[nor + 1] = ny;
                v[nor + 2] = 1.0f;
            }
        }
        // The source's attributes, moved from the model's array to the copy.
        MeshAttribute attributes[8];
        int32_t n = src->attributeCount;
        // The local array holds at most 8 attributes; more, or a negative count, throws.
        if (n < 0 || n > 8) THROW(EX_ILLEGAL, "Mesh with %d attributes", n);
        const char *base = reinterpret_cast<const char *>(model->vertices);
        for (int32_t k = 0; k < n; k++) {
            attributes[k] = src->attributes[k];
            const char *p = static_cast<const char *>(attributes[k].pointer);
            // Pointers into the model's vertex array are rebased to the same offset in the copy;
            // pointers elsewhere are kept as they are.
            if (p >= base && p < base + floats * sizeof(float))
                attributes[k].pointer = reinterpret_cast<const char *>(copy) + (p - base);
        }
        meshInitN(dst, src->draw, n, attributes);
        TRY
            delOnDispose(&dst->d, copy);
        CATCH(EX_ANY)
            dispose(&dst->d);
            RETHROW();
        END_TRY
    END_TRY_NO_CATCH
}

// ---------------------------------------------------------------- build types

static const char *const BUILD_TYPE_NAMES[9] = {"Train Station", "Train Core", "Turntable",
                                                "Normal",        "Flat",       "Mine",
                                                "Irregular",     "Irregular",  "Irregular (mountaintop)"};

static const char STATION_RULE[] = "The highest ground point on all breadthwise track edges must be the same.";
static const char *const BUILD_TYPE_RULES[9] = {
    STATION_RULE,
    STATION_RULE,
    "The highest ground point must be on the turntable entrance edge.\nThe lowest point cannot be more than 1 unit "
    "below the highest point.",
    "The highest ground point on all tiles must be the same.\nThe lowest point must not be more than 1 unit below "
    "the highest point.",
    "All ground points must have the same height.",
    "The lowest ground point cannot be more than 1 unit below the highest point.",
    nullptr,
    nullptr,
    "On all tiles, the highest point must be above grass height.",
};

const char *cgvBuildTypeName(uint32_t type) {
    // Out-of-range types get a fixed text instead of reading past the table.
    return type < 9 ? BUILD_TYPE_NAMES[type] : "Unknown structure build type.";
}

// Types 6 and 7 have no rule text, and neither do out-of-range types.
const char *cgvBuildTypeRule(uint32_t type) { return type < 9 ? BUILD_TYPE_RULES[type] : nullptr; }

const char *cgvBuildTypeWaterRule(uint32_t type) {
    // Types up to CGV_BUILD_NORMAL check each tile's highest point; every later type requires all
    // ground points to be above water.
    return type <= CGV_BUILD_NORMAL ? "On all tiles, the highest point must be above water."
                                    : "All ground points must be above water.";
}

// ---------------------------------------------------------------- industry

static void uninitIndustryParts(CGVIndustry *industry) {
    lhMapUninit(&industry->transientCounters);
    lhMapUninit(&industry->savedCounters);
    aListUninit(&industry->processes);
}

void cgvIndustryDispose(Disposable *d) {
    auto *industry = reinterpret_cast<CGVIndustry *>(d);
    // The structures bound to it lose it (an industry whose init failed early has no world).
    if (industry->scene) cgvPathsSearchEdited(&industry->scene->map.paths);
    // A window open on the industry is closed with it.
    if (industry->window) dispose(industry->window);
    uninitIndustryParts(industry);
}

void cgvIndustryInit(CGVIndustry *industry, CGVScene *scene) {
    std::memset(static_cast<void *>(industry), 0, sizeof *industry);
    disposableInitL("cgvIndustryInit", VORN_SRC, __LINE__, &industry->d, cgvIndustryDispose);
    industry->d.name = "Industry";
    // Full limit by default; cgvIndustryProcessPower scales the power budget by limit / 255.
    industry->powerLimit = 255;
    // The dispose function releases zeroed maps and lists as well, so a failure at any point
    // below disposes the record and leaves nothing behind.
    TRY
        lhMapInit(&industry->transientCounters, 7, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
        lhMapInit(&industry->savedCounters, 7, &LH_MAP_KEY_UNIQUE_STR, &LH_MAP_VAL_REF);
        aListInit(&industry->processes, 4);
        industry->scene = scene;
        // The ID entry and the industry itself both go when the scene's disposable goes.
        industry->id = cgvIDMapAdd(&scene->industryIDs, &industry->d, &scene->disposable);
        bindDisposal(&scene->disposable, &industry->d);
    CATCH(EX_ANY)
        dispose(&industry->d);
        RETHROW();
    END_TRY
}

CGVIndustry *cgvIndustryNewL(const char *func, const char *file, int32_t line, CGVScene *scene) {
    return disposablePoolNewL<CGVIndustry>(&cgvIndustryPool, func, file, line, [&](CGVIndustry *industry) { cgvIndustryInit(industry, scene); });
}

static uint32_t goodIndex(uint32_t bit) {
    // Accepts one bit below 1 << CGV_RESOURCE_COUNT and returns its index; anything else raises
    // EX_ILLEGAL.
    if (bit == 0 || (bit & (bit - 1)) != 0 || bit >= (1u << CGV_RESOURCE_COUNT))
        THROW(EX_ILLEGAL, "Not a good: %#x", bit);
    return uint32_t(__builtin_ctz(bit));
}

int32_t cgvIndustryProcessV(uint32_t n, CGVIndustry *industry, uint32_t watts, int32_t maxUnits,
                            const uint32_t *goods, const int32_t *amounts) {
    return cgvIndustryProcessInline(n, industry, watts, maxUnits, goods, amounts);
}

void cgvIndustryBadPair(uint32_t bit, int32_t) {
    goodIndex(bit);  // raises for a bit that is not one good; else the amount was zero
    THROW(EX_ILLEGAL, "Production cannot be zero");
}

int32_t cgvIndustryProcessPower(CGVIndustry *industry, uint32_t watts, int32_t units) {
    CGVPower *power = &industry->scene->power;
    // The units the budget allows, scaled by the limit: budget 1000, watts 100 and limit 128 allow
    // 10 × 128 / 255 = 5 units.
    uint64_t allowed = uint64_t(industry->powerBudget / watts) * industry->powerLimit / 255;
    if (uint64_t(units) > allowed) units = int32_t(allowed);
    uint64_t draw = uint64_t(watts) * uint32_t(units);
    // powerDraw saturates at UINT32_MAX, while the scene's demand gets the full 64-bit draw.
    industry->powerDraw = draw > UINT32_MAX ? UINT32_MAX : uint32_t(draw);
    power->demand += draw;
    // The grant in 64 bits: 255 x the draw passes 2^32 above some 16.8 MW.
    uint64_t energy = (uint64_t(power->ratio) * draw + 254) / 255 + industry->powerCarry;
    // The energy is the grant rounded up plus the earlier carry. With ratio 102, draw 500 and no
    // carry, (51000 + 254) / 255 = 200, so 5 units shrink to 2 and nothing is carried. Any energy
    // left below one unit's watts carries to the next step.
    if (energy / watts < uint64_t(units)) units = int32_t(energy / watts);
    uint64_t carry = energy - uint64_t(watts) * uint32_t(units);
    industry->powerCarry = carry > UINT32_MAX ? UINT32_MAX : uint32_t(carry);
    return units;
}

void cgvIndustryTooManyPairs(uint32_t n) { THROW(EX_ILLEGAL, "Too many process pairs: %u", n); }

uint32_t cgvIndustryPickResource(const CGVIndustry *industry, uint32_t set, uint32_t mode) {
    // Bits at or above the good count are dropped first.
    set &= (1u << CGV_RESOURCE_COUNT) - 1;
    // Modes 2 and 3 return the lowest bit of the set that the industry outputs or takes in; m &
    // (~m + 1) turns 0b1100 into 0b0100.
    if (mode == 2 || mode == 3) {
        uint32_t m = set & (mode == 2 ? industry->outputMask : industry->inputMask);
        return m & (~m + 1);
    }
    uint32_t best = 0;
    int64_t bestValue = 0;
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) {
        if (!(set & (1u << i))) continue;
        // Mode 0 ranks goods by stock and every other mode by free room. The strict comparison
        // keeps the lower index on ties and returns 0 when no good is above 0.
        int64_t v = mode == 0 ? int64_t(industry->stock[i]) : int64_t(industry->capacity[i]) - industry->stock[i];
        if (v > bestValue) {
            bestValue = v;
            best = 1u << i;
        }
    }
    return best;
}

CGVIndustry *cgvIndustryNearest(CGVScene *scene, const CGVRect *a, const CGVRect *b, uint32_t *distance) {
    CGVScene *s = scene;
    const CGVMap *map = &s->map;
    int64_t r = s->state.stationRange;
    // The search window is the station range around a, clipped to the map; a null owners array
    // skips the scan.
    int64_t y0 = a->y - r < 0 ? 0 : a->y - r, x0 = a->x - r < 0 ? 0 : a->x - r;
    int64_t y1 = int64_t(a->y) + a->height + r, x1 = int64_t(a->x) + a->width + r;
    if (y1 > map->height) y1 = map->height;
    if (x1 > map->width) x1 = map->width;
    uint32_t best = 0xFFFFFFFFu;
    CGVIndustry *found = nullptr;
    for (int64_t y = y0; y < y1 && map->owners; y++)
        for (int64_t x = x0; x < x1; x++) {
            CGVStructure *st = map->owners[y][x];
            // Only structures with an industry of their own pass: the shared-industry flag
            // excludes a structure, and so does a missing industry flag.
            if (!st || (st->flags & (CGV_STRUCT_HAS_INDUSTRY | CGV_STRUCT_SHARED_INDUSTRY)) != CGV_STRUCT_HAS_INDUSTRY)
                continue;
            // A candidate must lie within range of a but is ranked by squared distance to b. Ties
            // keep the first tile in row-major order, and a multi-tile structure is tested once
            // per tile.
            if (!cgvRectsWithinDistance(st->x, st->y, st->width, st->height, a->x, a->y, a->width, a->height,
                                        uint32_t(r)))
                continue;
            uint32_t d = cgvRectsDistanceSq(st->x, st->y, st->width, st->height, b->x, b->y, b->width, b->height);
            if (d < best) {
                best = d;
                found = st->industry;
            }
        }
    // When nothing is found, distance is 0xFFFFFFFF and the result is null.
    if (distance) *distance = best;
    return found;
}

enum : uint32_t { CGV_INDUSTRY_VERSION = 1 };

void cgvIndustrySave(CGVIndustry *industry, OutputStream *out) {
    // Layout read back by cgvIndustryLoad: version, stock, carry, boost counter, limit, then the
    // saved counters as name and u32 value. Transient counters are not written.
    cgvIOWriteU(out, CGV_INDUSTRY_VERSION);
    cgvStashWrite(industry->stock, out);
    cgvIOWriteU(out, industry->powerCarry);
    cgvIOWriteU(out, industry->boostCounter);
    cgvIOWriteU(out, industry->powerLimit);
    cgvIOWriteU(out, industry->savedCounters.count);
    for (const LHMapEntry *e = industry->savedCounters.first; e; e = e->next) {
        cgvIOWriteStr(out, static_cast<const char *>(e->key));
        // Values are cut to 32 bits; the loader sign-extends them back.
        cgvIOWriteU(out, uint32_t(e->value.i));
    }
}

void cgvIndustryLoad(CGVIndustry *industry, InputStream *in) {
    uint32_t version = cgvIOReadU(in);
    // Version 0 has no boost counter or limit; they get 0 and 255 below.
    if (version > CGV_INDUSTRY_VERSION) THROW(EX_BAD_DATA, "Unsupported industry version %u", version);
    CGVStash stock;
    cgvStashRead(stock, in);
    // A stock is never negative; capacities come later, from the kind's init.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (stock[i] < 0) THROW(EX_BAD_DATA, "Negative stock %d of good %u", stock[i], i);
    // The stock is copied only after every entry has passed the check, so a bad record leaves the
    // industry's stock untouched.
    std::memcpy(industry->stock, stock, sizeof stock);
    industry->powerCarry = cgvIOReadU(in);
    if (version >= 1) {
        industry->boostCounter = cgvIOReadU(in);
        uint32_t limit = cgvIOReadU(in);
        // Limits above 255 are rejected instead of being truncated into the byte.
        if (limit > 255) THROW(EX_BAD_DATA, "Bad power limit %u", limit);
        industry->powerLimit = uint8_t(limit);
    } else {
        industry->boostCounter = 0;
        industry->powerLimit = 255;
    }
    uint32_t count = cgvIOReadU(in);
    // A count needing more than the remaining bytes at 8 per counter is rejected before the loop
    // reads anything.
    if (uint64_t(count) * 8 > in->remaining) THROW(EX_BAD_DATA, "Too many industry counters: %u", count);
    for (uint32_t k = 0; k < count; k++) {
        TRY
            char *name = cgvIOReadStr(in);
            ExceptionFinalizer fin;
            TRY_FINALIZER(&fin, 0, name, freeName);
            uint32_t value = cgvIOReadU(in);
            // The u32 is taken as int32, so a saved 0xFFFFFFFF loads as -1.
            lhMapPut(&industry->savedCounters, name, value64I(int64_t(int32_t(value))));
        END_TRY_NO_CATCH
    }
}

void cgvIndustryClampGood(CGVIndustry *industry, uint32_t good) {
    if (good >= CGV_RESOURCE_COUNT) return;
    // Negative capacity counts as no room: capacity -5 with stock 10 leaves stock 0.
    int32_t room = industry->capacity[good] < 0 ? 0 : industry->capacity[good];
    if (industry->stock[good] > room) industry->stock[good] = room;
}

void cgvIndustryClampStock(CGVIndustry *industry, uint32_t spared) {
    // Goods whose bit is in spared may keep stock above capacity.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++)
        if (!(spared & (1u << i))) cgvIndustryClampGood(industry, i);
}

// ---------------------------------------------------------------- mines

[[noreturn, gnu::cold, gnu::noinline]] static void depositGone(const CGVMine *mine) {
    THROW(EX_GAME_STATE, "Deposit %u of mine %u is gone", mine->deposit, mine->s.id);
}

static CGVDeposit *mineDeposit(CGVMine *mine) {
    CGVMap *map = &mine->s.scene->map;
    // The deposit index is checked against the map's count before use; the throw is kept in a
    // cold, non-inlined helper.
    if (mine->deposit >= map->deposits.count) depositGone(mine);
    return reinterpret_cast<CGVDeposit *>(map->deposits.data) + mine->deposit;
}

// Shrinks the rate and the layer factor and returns the new layer, computed before a rate
// below the minimum is set to 0 (the mine is then mined out).
static uint64_t shrinkLayer(CGVMine *mine) {
    // Both values shrink by the same ratio in 64 bits: rate 100 and factor 50 at 3/4 become 75 and
    // 37, so the next layer is 2775.
    mine->rate = uint32_t(uint64_t(mine->rate) * mine->layerNumerator / mine->layerDenominator);
    mine->layerFactor = uint32_t(uint64_t(mine->layerFactor) * mine->layerNumerator / mine->layerDenominator);
    uint64_t layer = uint64_t(mine->layerFactor) * mine->rate;
    // The returned layer is the one computed before the zeroing; once rate is 0, every later layer
    // is 0.
    if (mine->rate < mine->minimumRate) {
        mine->rate = 0;
        sceneAwardAchievement(mine->s.scene, CGV_ACHIEVEMENT_MINED_OUT);
    }
    return layer;
}

static uint32_t clampU32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

void cgvMineRequireDeposit(CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t depositType) {
    // Throws EX_BAD_DATA naming the deposit type, or "?" when the type has no name.
    if (cgvDepositFind(&scene->map, x, y, width, height, depositType) >= 0) return;
    const char *name = kivStr_DepositType(DepositType(depositType));
    THROW(EX_BAD_DATA, "Missing %s for mine at %i, %i, %i, %i", name ? name : "?", x, y, width, height);
}

void cgvMineInit(CGVMine *mine, CGVScene *scene, int32_t x, int32_t y, int32_t width, int32_t height, uint8_t groundHeight,
                 const KivDeclaration *reader, CGVStructureWriteFn writer, uint32_t depositType, uint32_t resource,
                 uint32_t rate, uint8_t minimumRate, uint32_t layerFactor, uint8_t layerNumerator,
                 uint8_t layerDenominator) {
    // cgvStructureInit runs first, so the checks below throw with the structure already registered
    // in the scene.
    cgvStructureInit(&mine->s, scene, x, y, width, height, groundHeight, reader, writer);
    int64_t found = cgvDepositFind(&scene->map, x, y, width, height, depositType);
    if (found < 0) {
        const char *name = kivStr_DepositType(DepositType(depositType));
        THROW(EX_GAME_STATE, "Missing %s for mine at %i, %i, %i, %i", name ? name : "?", x, y, width, height);
    }
    // Checked before any shrinking divides by it.
    if (layerDenominator == 0) THROW(EX_ILLEGAL, "Mine layer ratio %u/0", unsigned(layerNumerator));
    mine->deposit = uint32_t(found);
    mine->resource = resource;
    mine->rate = rate;
    mine->minimumRate = minimumRate;
    mine->layerFactor = layerFactor;
    mine->layerNumerator = layerNumerator;
    mine->layerDenominator = layerDenominator;
    // Replays the total already extracted through the layers. With factor 10, rate 100, ratio 1/2
    // and 1200 extracted, the first layer of 1000 is passed; rate becomes 50 and factor 5, the
    // next layer is 250, and 200 into it leaves 50 remaining.
    uint64_t layer = uint64_t(layerFactor) * rate;
    uint64_t e = cgvDepositExtracted(mineDeposit(mine));
    // A layer of 0 ends the loop and leaves layerRemaining at 0.
    while (e >= layer && layer > 0) {
        e -= layer;
        layer = shrinkLayer(mine);
    }
    // A deposit mined past its last layer leaves nothing in it (rather than wrapping).
    mine->layerRemaining = e < layer ? clampU32(layer - e) : 0;
}

// The rest of the layer booked and the next layer started: once a layer, out of the mines'
// every step.
[[gnu::noinline]] static void layerEnd(CGVMine *mine, CGVDeposit *deposit) {
    // The deposit is booked with the whole rest of the layer, then the next layer is sized.
    cgvDepositSetExtracted(deposit, cgvDepositExtracted(deposit) + mine->layerRemaining);
    mine->layerRemaining = clampU32(shrinkLayer(mine));
}

void cgvMineExtract(CGVMine *mine, uint32_t amount) {
    CGVDeposit *deposit = mineDeposit(mine);
    // An amount below the rest stays in the layer. Reaching or passing the rest ends the layer
    // through layerEnd, which books layerRemaining rather than amount.
    if (amount < mine->layerRemaining) {
        // A full mine takes nothing, step after step: the deposit stays as it is.
        if (amount) {
            // The deposit's total as cgvDepositExtracted and cgvDepositSetExtracted keep it
            // (8 bytes, little-endian), added to in place: a mine books every step.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            uint64_t total;
            std::memcpy(&total, deposit->extra, sizeof total);
            total += amount;
            std::memcpy(deposit->extra, &total, sizeof total);
#else
            cgvDepositSetExtracted(deposit, cgvDepositExtracted(deposit) + amount);
#endif
        }
        mine->layerRemaining -= amount;
        return;
    }
    layerEnd(mine, deposit);
}

void netPowerLimit(CGVScene *scene, NetPowerLimit *record) {
    // The record names the industry by ID. Its limit replaces the current one, and
    // cgvIndustryProcessPower applies the new limit on later steps.
    auto *industry = static_cast<CGVIndustry *>(cgvIndustryByID(scene, record->industryID));
    industry->powerLimit = record->limit;
}

#include "src/structures/Structure.kiv"
