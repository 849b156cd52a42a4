// Storage and storage units (see Storage.h).
#include "src/structures/Storage.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"
#include "src/structures/Production.h"

// Builds, saves, loads, removes and draws storages and storage units. A storage is a one-tile
// structure that owns an industry. A unit is a one-tile structure bound to a host industry's
// disposal; while it stands, it adds its good's ADDED entry to the host's capacity, sets the good
// in the host's inputMask and raises the host's CGV_STORAGE_COUNT counter. unitDispose undoes
// these three changes unless the host or the scene is itself being disposed. Units are found by
// scanning the scene's structure ID map for records whose dispose function is unitDispose, so a
// unit counts only once its constructor has set that function.
static const char VORN_SRC[] = "src/structures/Storage";

// Reflected reader declarations stored in each structure; cgvStructureSave writes the reader's
// name so a load can find the function that rebuilds the record.
extern const KivDeclaration KIV_FUNC_cgvStorageRead, KIV_FUNC_cgvStorageUnitRead;

const char *const CGV_STORAGE_COUNT = "storageCount";
// The chain cgvStructureNameGenN draws storage names from; a null chain or one without syllables
// makes naming throw.
MarkovChain *cgvStorageNames = &nameGens.storage;

namespace {

constexpr int32_t UNIT_REFUND = 15000;  // Metal a unit gives back when removed
// Capacity one unit adds to its host for each good, indexed like GOOD_NAMES. The constructor adds
// the same entry that unitDispose subtracts and that unitRemove and cgvStorageUnitRoom read, so
// all four uses stay in step.
const int32_t ADDED[CGV_RESOURCE_COUNT] = {600000, 100000, 600000, 40000, 180000, 120000, 110000, 80000,
                                           300000, 120000, 6000,   60000,  20000,  40000,  180000, 20000};
// Display names by good index, used to build a unit's name; "<name> Storage Unit" must fit the
// 64-byte buffer in cgvStorageUnitNewL.
const char *const GOOD_NAMES[CGV_RESOURCE_COUNT] = {
    "Ore",  "Metal", "Minerals",      "Glass",  "Logs",       "Lumber", "Produce", "Food",
    "Crude Oil", "Fuel", "Semiconductors", "Cement", "Explosives", "Goods",  "Waste",   "Plastics"};
// The five suffix choices handed to cgvStructureNameGenN, which picks one from the position-seeded
// random state.
const char *const SUFFIXES[5] = {"Storage", "Storehouse", "Terminal", "Warehouse", "Depository"};
// Tile offsets by unit direction 0..3, used to place version-0 units around the core: direction 0
// at x + 1, 1 at y - 1, 2 at x - 1, 3 at y + 1.
const int32_t DX[4] = {1, 0, -1, 0}, DY[4] = {0, -1, 0, 1};

// The highest corner of the tile.
uint8_t highestCorner(const CGVMap *map, int32_t x, int32_t y) {
    uint8_t h = 0;
    // Reads the four corners from (x, y) to (x + 1, y + 1) and keeps the largest, so the structure
    // stands on the top of a sloped tile.
    for (int32_t dy = 0; dy <= 1; dy++)
        for (int32_t dx = 0; dx <= 1; dx++) {
            uint8_t c = cgvMapCornerHeight(map, x + dx, y + dy);
            if (c > h) h = c;
        }
    return h;
}

// A host without the key has no units yet, so the count reads 0 instead of failing the lookup.
int64_t counter(CGVIndustry *in) {
    if (!lhMapContains(&in->transientCounters, CGV_STORAGE_COUNT)) return 0;
    return lhMapGet(&in->transientCounters, CGV_STORAGE_COUNT).i;
}

void addCounter(CGVIndustry *in, int64_t delta) {
    // Read, add and write back through counter, so the first unit creates the key with the value
    // 1.
    lhMapPut(&in->transientCounters, CGV_STORAGE_COUNT, value64I(counter(in) + delta));
}

uint32_t goodOf(uint32_t resource) {
    // Accepts exactly one bit below 1 << CGV_RESOURCE_COUNT and returns its index: 0x8 gives 3,
    // while 0, 0x6 (two bits) or a bit at or above the count throw EX_BAD_DATA.
    if (resource == 0 || (resource & (resource - 1)) != 0 || resource >= (1u << CGV_RESOURCE_COUNT))
        THROW(EX_BAD_DATA, "Storage unit of no good: %#x", resource);
    return uint32_t(__builtin_ctz(resource));
}

void storageWrite(CGVStructure *s, OutputStream *out) {
    // Storage record version 1 holds only the position, because units are saved as structures of
    // their own; cgvStorageRead reads this layout.
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
}

void unitWrite(CGVStructure *s, OutputStream *out) {
    auto *u = reinterpret_cast<CGVStorageUnit *>(s);
    // Unit record version 0, in the order cgvStorageUnitRead reads it: x, y, direction, then the
    // good as its bit rather than its index.
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, u->direction);
    cgvIOWriteU(out, u->resource);
}

// The unit's own saved fields for the state hash.
uint32_t unitState(const CGVStructure *s, uint32_t *words, uint32_t max) {
    const auto *u = reinterpret_cast<const CGVStorageUnit *>(s);
    // Nothing is written when fewer than two words fit, but the count 2 is returned either way.
    if (max >= 2) {
        words[0] = u->resource;
        words[1] = u->direction;
    }
    return 2;
}

// With cost given, this only prices the removal: each unit still counted at the host refunds
// UNIT_REFUND Metal as a negative cost, so three units take 45000 off cost[GOOD_METAL]. Without
// cost, it disposes the storage. A missing industry or any positive stock returns 6 instead of 0
// and changes nothing.
int32_t storageRemove(CGVStructure *s, int32_t *cost) {
    CGVIndustry *in = s->industry;
    if (!in) return 6;
    for (int32_t v : in->stock)
        if (v > 0) return 6;
    if (!cost) {
        // The industry goes with the storage, and the units with the industry.
        dispose(&s->d);
        return 0;
    }
    cost[GOOD_METAL] -= int32_t(UNIT_REFUND * counter(in));
    return 0;
}

int32_t unitRemove(CGVStructure *s, int32_t *cost) {
    auto *u = reinterpret_cast<CGVStorageUnit *>(s);
    CGVIndustry *host = s->industry;
    uint32_t g = goodOf(u->resource);
    // Returns 6 while the host's stock of the good would not fit once this unit's ADDED capacity
    // is gone. For example, with Ore capacity 700000 and stock 150000, the check is 150000 +
    // 600000 > 700000, so the removal is refused.
    if (host && int64_t(host->stock[g]) + ADDED[g] > host->capacity[g]) return 6;
    if (cost) {
        cost[GOOD_METAL] -= UNIT_REFUND;
        return 0;
    }
    // Disposal runs through unitDispose, which hands the capacity, the input bit and the count
    // back to the host.
    dispose(&s->d);
    return 0;
}

// Declared ahead so eachUnit can recognise units by their dispose function pointer.
void unitDispose(Disposable *d);

// Calls f with each unit standing at the host, but for the unit except.
template <class F>
void eachUnit(const CGVIndustry *host, const CGVStorageUnit *except, F f) {
    // Walks every structure in the scene, so the cost grows with the scene and not with the host's
    // units. The dispose-pointer test separates units from other structures that share the host.
    for (const LHMapEntry *e = host->scene->structureIDs.map.first; e; e = e->next) {
        const auto *s = static_cast<const CGVStructure *>(e->value.p);
        const auto *u = reinterpret_cast<const CGVStorageUnit *>(s);
        if (s->industry == host && s->d.dispose == unitDispose && u != except) f(u);
    }
}

uint32_t unitGoods(const CGVIndustry *host, const CGVStorageUnit *except) {
    uint32_t goods = 0;
    // The bits are ORed, so two units of one good give a single bit.
    eachUnit(host, except, [&](const CGVStorageUnit *u) { goods |= u->resource; });
    return goods;
}

// The unit's disposal takes its capacity back from the host (while the host and the game
// still stand). The good stays accepted only as a loaded game has it: while another unit of
// it stands at the host, or when the host's kind takes it itself. A kind takes no good it has
// no room of its own for, nor one it makes (a refinery keeps room for the Fuel it makes).
void unitDispose(Disposable *d) {
    auto *u = reinterpret_cast<CGVStorageUnit *>(d);
    CGVIndustry *host = u->s.industry;
    // Skipped when the host or the whole scene is being disposed, since everything then goes
    // together. A unit with resource 0 has added nothing to take back.
    if (host && !host->d.disposing && !host->scene->disposable.disposing && u->resource) {
        uint32_t g = goodOf(u->resource);
        host->capacity[g] -= ADDED[g];
        // Stock above the reduced capacity is cut down to it.
        cgvIndustryClampGood(host, g);
        // unitGoods leaves this unit out, so a second unit of the same good keeps the good in the
        // input mask.
        if ((host->capacity[g] <= 0 || (host->outputMask & u->resource)) && !(unitGoods(host, u) & u->resource))
            host->inputMask &= ~u->resource;
        addCounter(host, -1);
    }
    // The common structure disposal still runs, releasing the unit's tile.
    cgvStructureDispose(d);
}

}  // namespace

// With no unit excepted, every unit at the host is counted.
uint32_t cgvStorageUnitGoods(const CGVIndustry *host) { return unitGoods(host, nullptr); }

int32_t cgvStorageUnitRoom(const CGVIndustry *host, uint32_t good) {
    int32_t room = 0;
    if (good < CGV_RESOURCE_COUNT)
        eachUnit(host, nullptr, [&](const CGVStorageUnit *u) {
            // Only a unit whose bit equals 1 << good adds room, so two Metal units give 2 × 100000
            // = 200000. A good index at or above the count gives 0 without a scan.
            if (u->resource == 1u << good) room += ADDED[good];
        });
    return room;
}

CGVStructure *cgvStorageNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                             CGVIndustry *industry) {
    return disposableNewL<CGVStructure>(func, file, line, [&](CGVStructure *s) {
        // Checked before cgvStructureInit, so a missing industry leaves nothing registered in the
        // scene.
        if (!industry) THROW(EX_BAD_DATA, "Industry missing for a storage");
        cgvStructureRequireOnMap(&scene->map, x, y, 1, 1);
        cgvStructureInit(s, scene, x, y, 1, 1, highestCorner(&scene->map, x, y), &KIV_FUNC_cgvStorageRead, storageWrite);
        TRY
            cgvStructureNameGenN(s, cgvStorageNames, 5, SUFFIXES);
            s->remove = storageRemove;
            // Owning binds the industry to this structure's disposal, so disposing the storage
            // disposes its industry and, through bindDisposal, every unit bound to that industry.
            cgvStructureSetIndustry(s, industry, true);
            s->flags = CGV_TRAITS_STORAGE;
            CGVMap *map = &scene->map;
            cgvMapSetArea(map, x, y, 1, 1, 0x45D00000u, s);
            s->tileGround = cgvConcreteGround;
            s->select = cgvIndustrySelect;
            instanceListAdd(&scene->renderList, &s->d, cgvStorageRender, CGV_RENDER_STORAGE, INSTANCE_LIST_AUTO_SEQUENCE);
        CATCH(EX_ANY)
            dispose(&s->d);
            RETHROW();
        END_TRY
    });
}

CGVStorageUnit *cgvStorageUnitNewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x, int32_t y,
                                   uint32_t direction, uint32_t resource, CGVIndustry *host) {
    return disposableNewL<CGVStorageUnit>(func, file, line, [&](CGVStorageUnit *u) {
        // All three checks come before cgvStructureInit, so bad arguments throw before the unit
        // joins the scene.
        uint32_t g = goodOf(resource);
        if (direction > 3) THROW(EX_BAD_DATA, "Storage unit direction %u", direction);
        if (!host) THROW(EX_BAD_DATA, "Storage unit without a host");
        cgvStructureRequireOnMap(&scene->map, x, y, 1, 1);
        cgvStructureInit(&u->s, scene, x, y, 1, 1, highestCorner(&scene->map, x, y), &KIV_FUNC_cgvStorageUnitRead, unitWrite);
        TRY
            char name[64];
            // The formatted name is built on the stack, then copied into a heap block the
            // disposable owns and frees.
            int n = std::snprintf(name, sizeof name, "%s Storage Unit", GOOD_NAMES[g]);
            char *owned = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, size_t(n) + 1));
            if (!owned) THROW(EX_OUT_OF_MEMORY, "Out of memory");
            std::memcpy(owned, name, size_t(n) + 1);
            u->s.d.name = owned;
            u->s.d.nameOwned = 1;
            // Not owning: the unit only points at the host, and bindDisposal on the next line
            // makes the host's disposal take the unit with it.
            cgvStructureSetIndustry(&u->s, host, false);
            bindDisposal(&host->d, &u->s.d);
            u->s.remove = unitRemove;
            u->s.state = unitState;
            u->s.flags = CGV_TRAITS_STORAGE_UNIT;
            u->direction = direction;
            // If anything after this throws, the CATCH disposal goes through unitDispose once that
            // is set, and takes the capacity, mask and count back.
            host->capacity[g] += ADDED[g];
            host->inputMask |= resource;
            addCounter(host, 1);
            // From here its disposal gives the capacity back.
            u->resource = resource;
            u->s.d.dispose = unitDispose;
            cgvMapSetArea(&scene->map, x, y, 1, 1, 0x45500000u, &u->s);
            u->s.tileGround = cgvConcreteGround;
            // Each good gets its own key a little below CGV_RENDER_STORAGE_UNITS (index / 256), so
            // units of one good sit together in the render list.
            instanceListAdd(&scene->renderList, &u->s.d, cgvStorageUnitRender, CGV_RENDER_STORAGE_UNITS - g * 0.00390625,
                            INSTANCE_LIST_AUTO_SEQUENCE);
        CATCH(EX_ANY)
            dispose(&u->s.d);
            RETHROW();
        END_TRY
    });
}

CGVStructure *cgvStorageRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    // Versions 0 and 1 are read; anything newer throws before any structure is built.
    if (version > 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    if (version == 0) {
        // Old records kept the units inside the storage's and stored the 3 x 3 block's corner.
        cgvStructureRequireOnMap(&scene->map, x, y, 3, 3);
        // Moves from the old block's corner to its centre, where the core now stands. For example,
        // corner (10, 20) puts the core at (11, 21) and the direction-0 unit at (12, 21).
        x++;
        y++;
        uint32_t goods[4];
        for (uint32_t &g : goods) g = cgvIOReadU(stream);
        for (uint32_t d = 0; d < 4; d++) {
            int32_t ux = x + DX[d], uy = y + DY[d];
            // A zero good means no unit stood on that side, and that tile of the old block is
            // cleared.
            if (goods[d])
                cgvStorageUnitNewL(__func__, VORN_SRC, __LINE__, scene, ux, uy, d, goods[d], industry);
            else
                cgvMapSetTile(&scene->map, ux, uy, 0);
        }
    }
    // Both versions end by building the core at the position, shifted for version 0.
    return cgvStorageNewL(__func__, VORN_SRC, __LINE__, scene, x, y, industry);
}

CGVStructure *cgvStorageUnitRead(CGVScene *scene, InputStream *stream, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(stream);
    // Units have only version 0.
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(stream), y = cgvIOReadI(stream);
    uint32_t direction = cgvIOReadU(stream), resource = cgvIOReadU(stream);
    // cgvStorageUnitNewL checks the read direction, good and host; the embedded common record is
    // what the reader returns.
    return &cgvStorageUnitNewL(__func__, VORN_SRC, __LINE__, scene, x, y, direction, resource, industry)->s;
}

namespace {

Model *unitModel(uint32_t good) {
    auto &m = models.structures.storage;
    Model *table[CGV_RESOURCE_COUNT] = {&m.ore,  &m.metal,          &m.minerals, &m.glass,      &m.logs,  &m.lumber,
                                        &m.produce, &m.food,        &m.oil,      &m.fuel,       &m.semiconductors,
                                        &m.cement, &m.explosives,   &m.goods,    &m.waste,      &m.plastics};
    // Indexed like GOOD_NAMES. Any index at or above the count gives null; cgvStorageUnitRender
    // uses such an index for a unit without a good.
    return good < CGV_RESOURCE_COUNT ? table[good] : nullptr;
}

}  // namespace

// Part 0 is the model's fixed body, so parts - 1 fill levels share the range. The level is the
// ceiling of levels × stock / capacity, taken in 64 bits, capped at parts - 2, plus 1. With 5
// parts and capacity 100: stock 0 gives part 1; stock 1 gives (4 + 99) / 100 = 1, so part 2; stock
// 30 gives 219 / 100 = 2, so part 3; stock 100 gives 4, capped to 3, so part 4.
uint32_t cgvStorageFillPart(uint32_t parts, int32_t stock, int32_t capacity) {
    if (parts < 2) return 0;
    uint32_t levels = parts - 1, k = 0;
    if (stock > 0 && capacity > 0) {
        int64_t filled = (int64_t(levels) * stock + capacity - 1) / capacity;
        k = filled > int64_t(parts - 2) ? parts - 2 : uint32_t(filled);
    }
    return 1 + k;
}

void cgvStorageRender(void *instance) {
    auto *s = static_cast<CGVStructure *>(instance);
    Model *model = &models.structures.storage.core;
    // Nothing is drawn until the model has loaded data and the structure passes the visibility
    // test.
    if (!model->ovo || !cgvIndustryVisible(s, 2.5)) return;
    cgvIndustryDrawBegin(s, 0.5, 0.5);
    modelVBORender(model);
    cgvIndustryDrawEnd();
}

void cgvStorageUnitRender(void *instance) {
    auto *u = static_cast<CGVStorageUnit *>(instance);
    // A unit without a good gets CGV_RESOURCE_COUNT, which unitModel turns into null, so the early
    // return comes before stock[g] is ever indexed.
    uint32_t g = u->resource ? uint32_t(__builtin_ctz(u->resource)) : CGV_RESOURCE_COUNT;
    Model *model = unitModel(g);
    if (!model || !model->ovo || !cgvIndustryVisible(&u->s, 0.6)) return;
    cgvIndustryDrawBegin(&u->s, 0.5, 0.5);
    // A quarter turn per direction step about the negative z axis faces the model toward its side
    // of the host.
    glRotated(u->direction * 90.0, 0, 0, -1);
    MtlState state{};
    // The body is drawn first and the fill part over it with the same material state, which
    // mtlReset then clears.
    cgvModelDrawPart(model, 0, &state);
    const CGVIndustry *host = u->s.industry;
    // A unit without a host shows only its body.
    uint32_t part = host ? cgvStorageFillPart(cgvModelPartCount(model), host->stock[g], host->capacity[g]) : 0;
    if (part) cgvModelDrawPart(model, part, &state);
    mtlReset(&state);
    cgvIndustryDrawEnd();
}

#include "src/structures/Storage.kiv"
