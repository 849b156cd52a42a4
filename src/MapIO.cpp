// The map section "TMAP" of a saved game and of the state a joining player receives: the
// terrain, the deposits, and framed by it every industry, structure and train and the event
// log, which refer to one another by their position in the section.
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Kiv.h"
#include "Vorn/src/RecordPool.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/CGVIO.h"
#include "src/CGVId.h"
#include "src/Map.h"
#include "src/MapIO.h"
#include "src/Scene.h"
#include "src/structures/Portals.h"
#include "src/structures/Signal.h"
#include "src/structures/Town.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/MapIO";

// The scene that embeds the map: a map is only ever saved or read as its scene's member.
static_assert(std::is_standard_layout_v<CGVScene>, "the scene's members are found from their offsets");
static CGVScene *sceneOf(CGVMap *map) {
    return reinterpret_cast<CGVScene *>(reinterpret_cast<char *>(map) - offsetof(CGVScene, map));
}

static void uninitLHMap(void *m) { lhMapUninit(static_cast<LHMap *>(m)); }
static void uninitAList(void *l) { aListUninit(static_cast<AList *>(l)); }
static void loadingStructuresEnd(void *map) {
    cgvMapLoadingStructures(static_cast<CGVMap *>(map), false);
    cgvDepositIndexUse(static_cast<CGVMap *>(map), false);
}

// An empty map about to take up to count entries (the objects a section holds, the names of
// its stations) gets buckets for all of them at once: grown a step at a time it would walk
// its entries again at every step. Only the lookups change; a map's order is its insertion
// order either way.
enum : uint32_t { RESERVED_ENTRIES_MAX = 1u << 20 };
static void reserveBuckets(LHMap *map, uint32_t count) {
    if (count > RESERVED_ENTRIES_MAX) count = RESERVED_ENTRIES_MAX;
    uint32_t buckets = count / 2 * 3 + 7;
    if (map->count != 0 || buckets <= map->bucketCount) return;
    LHMap fresh;
    lhMapInit(&fresh, buckets, &map->keyPolicy, &map->valuePolicy);
    fresh.defaultValue = map->defaultValue;
    lhMapUninit(map);
    *map = fresh;
}

// ---------------------------------------------------------------- writing


void cgvMapSave(CGVMap *map, OutputStream *out) {
    CGVScene *s = sceneOf(map);
    LHMap structureMap, industryMap, trainMap;
    lhMapInit(&structureMap, 127, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    TRY
        ExceptionFinalizer f1, f2, f3;
        TRY_FINALIZER(&f1, 0, &structureMap, uninitLHMap);
        lhMapInit(&industryMap, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        TRY_FINALIZER(&f2, 0, &industryMap, uninitLHMap);
        lhMapInit(&trainMap, 127, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
        TRY_FINALIZER(&f3, 0, &trainMap, uninitLHMap);

        // Structures and industries are numbered in the order of their ID maps, which is
        // the order they were created in; index 0 is none.
        lhMapPut(&structureMap, nullptr, value64I(0));
        for (LHMapEntry *e = s->structureIDs.map.first; e; e = e->next)
            lhMapPut(&structureMap, e->value.p, value64I(int64_t(structureMap.count)));
        lhMapPut(&industryMap, nullptr, value64I(0));
        for (LHMapEntry *e = s->industryIDs.map.first; e; e = e->next)
            lhMapPut(&industryMap, e->value.p, value64I(int64_t(industryMap.count)));

        uint8_t header[CGV_MAP_HEADER_SIZE];
        cgvIOPut32(header, cgvTag("TMAP"));
        cgvIOPut16(header + 4, map->width);
        cgvIOPut16(header + 6, map->height);
        cgvIOPut32(header + 8, map->seaLevel);
        cgvIOPut32(header + 12, CGV_MAP_VERSION);
        cgvIOPut64(header + 16, map->seed);
        for (int i = 0; i < 4; i++) cgvIOPut32(header + 24 + 4 * i, map->colors[i]);
        std::memcpy(header + 40, map->fertility, 4);
        cgvIOPut32(header + 44, uint32_t(s->industryIDs.map.count));
        cgvIOPut32(header + 48, uint32_t(structureMap.count - 1));
        cgvIOPut32(header + 52, map->trains.count);
        out->write(out, sizeof header, header);

        cgvIOWriteU(out, map->noiseCounter);
        cgvIOWriteU(out, cgvTag("HGHT"));
        out->write(out, (size_t(map->width) + 1) * (size_t(map->height) + 1), map->heights[0]);
        cgvIOWriteU(out, cgvTag("TILE"));
        out->write(out, size_t(map->width) * map->height * 4, map->tiles[0]);
        cgvIOWriteU(out, cgvTag("OPED"));
        cgvIOWriteU(out, map->deposits.count);
        out->write(out, size_t(map->deposits.count) * sizeof(CGVDeposit), map->deposits.data);

        cgvIOWriteU(out, cgvTag("INDU"));
        for (LHMapEntry *e = s->industryIDs.map.first; e; e = e->next) {
            auto *industry = static_cast<CGVIndustry *>(e->value.p);
            cgvIOWriteU(out, industry->id);
            cgvIndustrySave(industry, out);
        }
        for (LHMapEntry *e = s->structureIDs.map.first; e; e = e->next)
            cgvStructureSave(static_cast<CGVStructure *>(e->value.p), out, &industryMap);

        cgvIOWriteU(out, cgvTag("RVTM"));
        trainWriteTypeTable(out);

        // Trains in the order of the world's list, index 0 none.
        lhMapPut(&trainMap, nullptr, value64I(0));
        for (uint32_t i = 0; i < map->trains.count; i++)
            lhMapPut(&trainMap, map->trains.data[i].p, value64I(int64_t(trainMap.count)));
        for (uint32_t i = 0; i < map->trains.count; i++) {
            cgvIOWriteU(out, cgvTag("LOCO"));
            trainWrite(static_cast<Train *>(map->trains.data[i].p), &structureMap, &trainMap, out);
        }
        cgvEventLogSave(&s->eventLog, out, &structureMap, &trainMap);
    END_TRY_NO_CATCH
}

// ---------------------------------------------------------------- reading


// A count of records of at least minBytes each cannot exceed what the stream still holds.
static void checkCount(InputStream *in, uint32_t count, size_t minBytes, const char *what) {
    if (uint64_t(count) * minBytes > in->remaining) THROW(EX_BAD_DATA, "Too many %s: %u", what, count);
}

// The rail vehicle types of maps before the type table was saved.
static const struct {
    int32_t value;
    const char *name;
} LEGACY_VEHICLE_TYPES[10] = {{1, "RVT_MAMUT"},      {2, "RVT_SKUGG"},       {3, "RVT_HERMES"},
                              {4097, "RVT_FLATCAR"}, {4098, "RVT_HOPPER"},     {4099, "RVT_TANKER"},
                              {4100, "RVT_BOXCAR"},  {4101, "RVT_BOXCAR_SMALL"}, {4102, "RVT_REEFER"},
                              {4103, "RVT_REEFER_SMALL"}};

extern const KivDeclaration KIV_FUNC_houseRead;

// Reads the structure records; houses gets the IDs of the houses among them.
static void readStructures(CGVScene *s, InputStream *in, uint32_t version, uint32_t count, AList *industries,
                           AList *structures, std::vector<uint32_t> *houses) {
    char name[256];
    name[0] = 0;
    // The readers found so far, by a hash of their names: a world holds a few dozen kinds of
    // structure in turn, and a record answered by the reader its slot holds (the name is the
    // reader's own) needs no search of the declarations. A name that differs from its
    // reader's is searched for every time.
    enum : uint32_t { READER_SLOTS = 64 };
    const KivDeclaration *readers[READER_SLOTS] = {};
    const uint32_t tag = cgvTag("BLDG");
    for (uint32_t i = 0; i < count; i++) {
        TRY
            cgvIOExpectU(in, "structure", tag);
        CATCH(EX_BAD_DATA)
            if (i == 0) THROW_CAUSED(EX_BAD_DATA, "At first structure");
            THROW_CAUSED(EX_BAD_DATA, "At structure %zu, after %s", size_t(i) + 1, name);
        END_TRY
        if (version >= 5) {
            uint32_t id = cgvIOReadU(in);
            if (id == 0 || id == 0xFFFFFFFFu) THROW(EX_BAD_DATA, "Invalid structure ID %u", id);
            s->structureIDs.next = id;
        }
        uint32_t length = cgvIOReadU(in);
        if (length > 255) THROW(EX_BAD_DATA, "Obscenely long structure read func name: %u", length);
        cgvIOReadStrN(in, length, name);
        // The slot from the name's first and last eight bytes (fewer for a shorter name: the
        // buffer's bytes past it are left from longer names) and its length.
        uint64_t head = 0, tail = 0;
        if (length >= 8) {
            std::memcpy(&head, name, 8);
            std::memcpy(&tail, name + length - 8, 8);
        } else {
            std::memcpy(&head, name, length);
        }
        uint64_t hash = head * 0x9E3779B97F4A7C15ull ^ tail * 0xC2B2AE3D27D4EB4Full ^ length * 0x165667B19E3779F9ull;
        const KivDeclaration **slot = &readers[(hash >> 58) % READER_SLOTS];
        const KivDeclaration *d = *slot;
        if (!d || std::strcmp(name, d->name) != 0) {
            // Only a function reflected as a structure reader may be called by a name from a file.
            d = cgvStructureFindDeclaration(name);
            if (!d) THROW(EX_BAD_DATA, "Structure read function %s does not exist", name);
            if (d->kind != KIV_DECL_FUNCTION) THROW(EX_BAD_DATA, "Structure read function %s is not a function", name);
            if (!kivGetAttribute(d, "structure")) THROW(EX_BAD_DATA, "%s is not a structure read function", name);
            *slot = d;
        }
        // The list holds industry IDs: a reader may have disposed an industry since, and a
        // later record naming it must not reach freed memory.
        uint32_t industryID = uint32_t(uintptr_t(cgvIOIndustryGet(industries, cgvIOReadU(in))));
        CGVIndustry *industry = nullptr;
        if (industryID != 0) {
            industry = static_cast<CGVIndustry *>(cgvIDMapGet(&s->industryIDs, industryID));
            if (!industry) THROW(EX_BAD_DATA, "Industry %u of structure %s no longer exists", industryID, name);
        }
        auto read = reinterpret_cast<CGVStructureReadFn>(d->as.function.address);
        CGVStructure *structure = read(s, in, industry);
        if (!structure) THROW(EX_BAD_DATA, "Structure reader %s built nothing", name);
        aListAdd(structures, value64P(structure));
        if (d == &KIV_FUNC_houseRead) houses->push_back(structure->id);
    }
}

// The tile-word bits that the path search, the trains and the tile builder take on trust
// must agree with the structure that owns the tile: a gate needs its depot, a signal tile
// (its ground, and any signal bit) its signal, a portal mouth its portal, a platform its
// station, and a ground that its owner paints needs an owner. The same bytes reach a joining
// player, so a word that says more than its owner is refused here rather than met in the
// middle of a step. Most tiles have a ground that needs no owner: only the others have their
// owners read, which leaves the owner table (twice the tile table's size) mostly unread.
static inline bool groundNeedsOwner(uint32_t word) {
    uint32_t ground = (word >> 16) & 0xFF;
    return (ground & (CGV_GROUND_STRUCTURE | CGV_GROUND_DEPOT_GATE)) || ground == CGV_GROUND_PLATFORM ||
           ground == CGV_GROUND_PORTAL_MOUTH || ground == CGV_SIGNAL_GROUND;
}

static void checkTileOwner(const CGVMap *map, uint32_t x, uint32_t y, const CGVStructure *owner) {
    uint32_t word = map->tiles[y][x], ground = (word >> 16) & 0xFF;
    if ((ground & CGV_GROUND_STRUCTURE) && !owner) THROW(EX_BAD_DATA, "Structure ground without a structure at %u, %u", x, y);
    if ((ground & CGV_GROUND_DEPOT_GATE) &&
        !(owner && (owner->flags & CGV_STRUCT_DEPOT) && reinterpret_cast<const CGVDepot *>(owner)->exits))
        THROW(EX_BAD_DATA, "Depot gate without a depot at %u, %u", x, y);
    if (ground == CGV_SIGNAL_GROUND &&
        !(owner && owner->flags == CGV_TRAITS_SIGNAL && owner->x == int32_t(x) && owner->y == int32_t(y))) {
        if (word & CGV_SIGNAL_PRESENT_BITS) THROW(EX_BAD_DATA, "Signal without its signal at %u, %u", x, y);
        THROW(EX_BAD_DATA, "Signal ground without a signal at %u, %u", x, y);
    }
    if (ground == CGV_GROUND_PORTAL_MOUTH) {
        const auto *p = reinterpret_cast<const Portal *>(owner);
        if (!owner || !(owner->flags & CGV_STRUCT_PORTAL) ||
            !((p->x1 == int32_t(x) && p->y1 == int32_t(y)) || (p->x2 == int32_t(x) && p->y2 == int32_t(y))))
            THROW(EX_BAD_DATA, "Portal mouth without its portal at %u, %u", x, y);
    }
    if (ground == CGV_GROUND_PLATFORM && !(owner && (owner->flags & CGV_STRUCT_PLATFORMS)))
        THROW(EX_BAD_DATA, "Platform without a station at %u, %u", x, y);
}

// A signal's tile is its own: a structure read over it (a damaged position) takes the tile,
// its track with it, and the game would save the signal on a tile without track.
static void checkSignalTiles(CGVScene *s) {
    const CGVMap *map = &s->map;
    for (LHMapEntry *e = s->structureIDs.map.first; e; e = e->next) {
        const auto *structure = static_cast<const CGVStructure *>(e->value.p);
        if (structure->flags == CGV_TRAITS_SIGNAL && map->owners[structure->y][structure->x] != structure)
            THROW(EX_BAD_DATA, "Signal at %i, %i on a tile another structure holds", structure->x, structure->y);
    }
}

// The owners of the tiles that need one lie scattered over the owner table and the
// structures' pools: each would be a wait of its own. The tiles found are checked a few
// dozen later, in the order found (so a bad file is refused with the same first complaint):
// the slot of each in the owner table is asked for as it is found, its owner's fields once
// half the queue has passed.
static void checkTileOwners(const CGVMap *map) {
    enum : uint32_t { QUEUE = 32, HALF = QUEUE / 2 };
    struct Found {
        uint32_t x, y;
        const CGVStructure *owner;
    };
    Found queue[QUEUE];
    uint64_t found = 0;  // tiles queued so far; tile k sits at k % QUEUE
    auto ownerOf = [map](Found &f) {
        f.owner = map->owners[f.y][f.x];
        if (!f.owner) return;
        __builtin_prefetch(&f.owner->flags);
        __builtin_prefetch(&f.owner->y);
        uint32_t ground = (map->tiles[f.y][f.x] >> 16) & 0xFF;
        if (ground & CGV_GROUND_DEPOT_GATE) __builtin_prefetch(&reinterpret_cast<const CGVDepot *>(f.owner)->exits);
        if (ground == CGV_GROUND_PORTAL_MOUTH) {
            __builtin_prefetch(&reinterpret_cast<const Portal *>(f.owner)->x1);
            __builtin_prefetch(&reinterpret_cast<const Portal *>(f.owner)->y2);
        }
    };
    for (uint32_t y = 0; y < map->height; y++) {
        const uint32_t *row = map->tiles[y];
        for (uint32_t x = 0; x < map->width; x++) {
            if (!groundNeedsOwner(row[x])) continue;
            if (found >= QUEUE) {
                const Found &f = queue[found % QUEUE];
                checkTileOwner(map, f.x, f.y, f.owner);
            }
            if (found >= HALF) ownerOf(queue[(found - HALF) % QUEUE]);
            queue[found % QUEUE] = Found{x, y, nullptr};
            __builtin_prefetch(&map->owners[y][x]);
            found++;
        }
    }
    // The last ones still queued, in order.
    uint64_t first = found > QUEUE ? found - QUEUE : 0;
    for (uint64_t k = found > HALF ? found - HALF : 0; k < found; k++) ownerOf(queue[k % QUEUE]);
    for (uint64_t k = first; k < found; k++) {
        const Found &f = queue[k % QUEUE];
        checkTileOwner(map, f.x, f.y, f.owner);
    }
}

static void readVehicleTypes(InputStream *in, uint32_t version, LHMap *types) {
    if (version < 3) {
        for (const auto &t : LEGACY_VEHICLE_TYPES)
            lhMapPut(types, reinterpret_cast<const void *>(intptr_t(t.value)), value64P(const_cast<char *>(t.name)));
        return;
    }
    cgvIOExpectU(in, "rail vehicle type map", cgvTag("RVTM"));
    uint32_t count = cgvIOReadU(in);
    checkCount(in, count, 8, "rail vehicle types");
    char name[65];
    for (uint32_t i = 0; i < count; i++) {
        int32_t value = cgvIOReadI(in);
        uint32_t length = cgvIOReadU(in);
        if (length > 64) THROW(EX_BAD_DATA, "Bad rail vehicle name length %u", length);
        cgvIOReadStrN(in, length, name);
        lhMapPut(types, reinterpret_cast<const void *>(intptr_t(value)), value64P(name));
    }
}

void cgvMapLoad(CGVMap *map, InputStream *in) {
    CGVScene *s = sceneOf(map);
    uint8_t header[CGV_MAP_HEADER_SIZE];
    inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof header, header);
    uint32_t tag = cgvIOGet32(header), version = cgvIOGet32(header + 12);
    if (tag == cgvTag("MAP0")) version = 0;
    else if (tag != cgvTag("TMAP"))
        THROW(EX_BAD_DATA, "Expected map header %#x or %#x, got %#x", cgvTag("MAP0"), cgvTag("TMAP"), tag);
    if (version > CGV_MAP_VERSION) THROW(EX_BAD_DATA, "Unsupported map version %u", version);
    uint16_t width = cgvIOGet16(header + 4), height = cgvIOGet16(header + 6);
    // A size beyond what a configuration allows, or larger than the data that follows, is
    // refused before anything is allocated for it.
    if (width == 0 || height == 0 || width > CGV_MAP_MAX_SIZE || height > CGV_MAP_MAX_SIZE)
        THROW(EX_BAD_DATA, "Illegal map size %ux%u", unsigned(width), unsigned(height));
    uint64_t terrain = (uint64_t(width) + 1) * (uint64_t(height) + 1) + uint64_t(width) * height * 4 + 12;
    if (terrain > in->remaining)
        THROW(EX_BAD_DATA, "Map of %ux%u tiles is larger than its section", unsigned(width), unsigned(height));
    uint32_t industryCount = cgvIOGet32(header + 44), structureCount = cgvIOGet32(header + 48);
    uint32_t trainCount = cgvIOGet32(header + 52);

    uint32_t noiseCounter = version != 0 ? cgvIOReadU(in) : 0;
    cgvMapInitUnfilled(map, s, width, height);
    map->noiseCounter = noiseCounter;
    map->seaLevel = uint8_t(cgvIOGet32(header + 8));
    map->seed = cgvIOGet64(header + 16);
    for (int i = 0; i < 4; i++) map->colors[i] = cgvIOGet32(header + 24 + 4 * i);
    std::memcpy(map->fertility, header + 40, 4);

    // The tables were left unwritten for these reads: a read that fails clears them.
    size_t heightBytes = (size_t(width) + 1) * (size_t(height) + 1), tileBytes = size_t(width) * height * 4;
    TRY
        cgvIOExpectU(in, "heights", cgvTag("HGHT"));
        inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, heightBytes, map->heights[0]);
        cgvIOExpectU(in, "tiles", cgvTag("TILE"));
        inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, tileBytes, map->tiles[0]);
    CATCH(EX_ANY)
        std::memset(map->heights[0], 0, heightBytes);
        std::memset(map->tiles[0], 0, tileBytes);
        RETHROW();
    END_TRY
    map->trackEdits++;
    cgvMapTreeBitsRebuild(map);
    cgvIOExpectU(in, "deposits", cgvTag("OPED"));
    uint32_t depositCount = cgvIOReadU(in);
    // At most one deposit a tile: placement keeps every deposit off the others' tiles.
    if (depositCount > uint32_t(width) * height) THROW(EX_BAD_DATA, "Too many deposits: %u", depositCount);
    checkCount(in, depositCount, sizeof(CGVDeposit), "deposits");
    for (uint32_t i = 0; i < depositCount; i++) {
        CGVDeposit d;
        inputStreamReadFullyL(in, __func__, VORN_SRC, __LINE__, sizeof d, &d);
        if (d.x >= width || d.y >= height || d.type >= DEPOSIT_TYPE_COUNT)
            THROW(EX_BAD_DATA, "Bad deposit %u: type %u at %u, %u", i, d.type, unsigned(d.x), unsigned(d.y));
        pListAddV(&map->deposits, 1, &d);
    }

    AList industries, structures, trains;
    LHMap vehicleTypes;
    aListInit(&industries, 1);
    TRY
        ExceptionFinalizer f1, f2, f3, f4;
        TRY_FINALIZER(&f1, 0, &industries, uninitAList);
        aListInit(&structures, 1);
        TRY_FINALIZER(&f2, 0, &structures, uninitAList);
        aListInit(&trains, 1);
        TRY_FINALIZER(&f3, 0, &trains, uninitAList);
        lhMapInit(&vehicleTypes, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_STR);
        TRY_FINALIZER(&f4, 0, &vehicleTypes, uninitLHMap);

        cgvIOExpectU(in, "industries", cgvTag("INDU"));
        checkCount(in, industryCount, 4, "industries");
        recordPoolReserve(&cgvIndustryPool, industryCount);
        reserveBuckets(&s->industryIDs.map, industryCount);
        aListAdd(&industries, value64I(0));
        for (uint32_t i = 0; i < industryCount; i++) {
            if (version >= 5) {
                uint32_t id = cgvIOReadU(in);
                if (id == 0 || id == 0xFFFFFFFFu) THROW(EX_BAD_DATA, "Invalid industry ID %u", id);
                s->industryIDs.next = id;
            }
            CGVIndustry *industry = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
            aListAdd(&industries, value64I(industry->id));
            cgvIndustryLoad(industry, in);
        }

        checkCount(in, structureCount, 12, "structures");
        reserveBuckets(&s->structureIDs.map, structureCount);
        reserveBuckets(&s->stationNames, structureCount);  // a name a station at most
        aListAdd(&structures, value64P(nullptr));
        std::vector<uint32_t> houses;
        // Every chunk is marked for rebuilding below: the structures' tile writes mark none.
        TRY
            ExceptionFinalizer quiet;
            TRY_FINALIZER(&quiet, 0, map, loadingStructuresEnd);
            cgvMapLoadingStructures(map, true);
            cgvDepositIndexUse(map, true);
            readStructures(s, in, version, structureCount, &industries, &structures, &houses);
        END_TRY_NO_CATCH
        if (!s->exportDock) THROW(EX_BAD_DATA, "Missing export dock");
        if (!s->importDock) THROW(EX_BAD_DATA, "Missing import dock");
        // The town hall, and its houses on its own industry, whatever order the file held.
        cgvTownCheckLoaded(s, houses.data(), houses.size());
        // The clock starts with the Train Core's placement, so a game past cycle 0 has one. A
        // game with the cycle timer off stays at cycle 0 and may be saved before its core is
        // placed: the timer's flag alone asks for nothing.
        if (!s->coreStructure && s->clock.cycle != 0) THROW(EX_BAD_DATA, "Missing train core");

        readVehicleTypes(in, version, &vehicleTypes);

        checkCount(in, trainCount, 4, "trains");
        recordPoolReserve(&trainPool, trainCount);
        reserveBuckets(&s->trainIDs.map, trainCount);
        aListAdd(&trains, value64P(nullptr));
        {
            // A shunt partner saved after its train is resolved, and the depots' rows put in
            // their saved order, once every train exists.
            std::vector<Train *> read;
            std::vector<TrainReadLinks> links;
            TrainTypeMemo typeMemo{};
            for (uint32_t i = 0; i < trainCount; i++) {
                cgvIOExpectU(in, "train", cgvTag("LOCO"));
                TrainReadLinks l;
                Train *train = trainRead(s, &vehicleTypes, &structures, &trains, trainCount, &l, in, &typeMemo);
                aListAdd(&trains, value64P(train));
                read.push_back(train);
                links.push_back(l);
            }
            for (uint32_t i = 0; i < trainCount; i++)
                if (links[i].partner) trainResolvePartner(read[i], &trains, links[i].partner);
            trainCheckBookings(read.data(), trainCount);
            trainRestoreRows(read.data(), links.data(), trainCount);
            trainAttachListenersAll(read.data(), trainCount);
        }

        checkSignalTiles(s);
        checkTileOwners(map);

        cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
        if (version >= 4) cgvEventLogLoad(&s->eventLog, in, &structures, &trains);
    END_TRY_NO_CATCH
}

void cgvMapLoadMemory(CGVMap *map, const void *data, size_t size) {
    InputStream in = memoryInputStream(size, data);
    cgvMapLoad(map, &in);
}
