/*
 * Builds the constant table of rail vehicle records, plus the lookups and model-drawing helpers
 * that use it. A local helper, row, fills one record from positional arguments. Price turns a
 * short list of good-and-amount pairs into a stash, which row copies into the record's cost.
 * railVehicleTypeInfo finds a type value's record through three index runs and checks the record's
 * own value before returning it. The drawing helpers decide, part by part, whether a model part
 * shows for a cargo good, using the material name of the part's first primitive group;
 * railVehicleModelDraw then uploads the model and calls each shown part's display list with its
 * material applied.
 */
#include "src/vehicles/RailVehicleTypes.h"

#include <cstring>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/format/OVO.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/ResourceSets.h"

namespace {

// Stash positions in good index order.

constexpr uint32_t NONE = RAIL_NO_SPEED_LIMIT;
// Each carriage family gets one of these CGVResource masks as its cargoMask, and engines that can
// carry a support resource get SUPPORT.
constexpr uint32_t FLAT = RES_METAL | RES_LOGS | RES_LUMBER;                           // 0x32
constexpr uint32_t BULK = RES_ORE | RES_MINERALS | RES_WASTE | RES_PLASTICS;           // 0xC005
constexpr uint32_t LIQUID = RES_OIL | RES_FUEL | RES_CEMENT;                            // 0xB00
constexpr uint32_t BOXED = RES_GLASS | RES_SEMICONDUCTORS | RES_EXPLOSIVES | RES_GOODS;  // 0x3408
constexpr uint32_t COLD = RES_PRODUCE | RES_FOOD;                                       // 0xC0
constexpr uint32_t SUPPORT = RES_FOOD | RES_FUEL | RES_GOODS;                           // 0x2280

// A stash with up to four goods priced.
struct Price {
    // Starts all zero, so any good not named in the list costs nothing.
    CGVStash s{};
    Price(std::initializer_list<std::pair<uint32_t, int32_t>> amounts) {
        // Each pair is a good index and an amount; a good named twice keeps the last amount
        // written.
        for (auto &a : amounts) s[a.first] = a.second;
    }
};

// After the price, the arguments follow the record's field order: model, halfLength, tare, top
// speed, safe speed, motor, consumption, traction, cargo mask and capacity. This keeps one call
// per type, so the table reads as rows.
RailVehicleTypeInfo row(uint32_t value, const char *id, const char *name, const char *description, Price price,
                        const Model *model, uint32_t halfLength, uint32_t tare, uint32_t top, uint32_t safe,
                        uint32_t motor, uint32_t consumption, uint32_t traction, uint32_t mask, uint32_t capacity) {
    // Value-initialised, so any field not set below is zero.
    RailVehicleTypeInfo r{};
    r.value = value;
    r.id = id;
    r.name = name;
    r.description = description;
    // Both sides are CGVStash, so copying sizeof r.cost bytes moves the whole stash.
    std::memcpy(r.cost, price.s, sizeof r.cost);
    r.model = model;
    r.halfLength = halfLength;
    r.tare = tare;
    r.topSpeed = top;
    r.safeSpeed = safe;
    r.motor = motor;
    r.consumption = consumption;
    r.traction = traction;
    r.cargoMask = mask;
    r.capacity = capacity;
    return r;
}

}  // namespace

// Rows must stay in enumeration order and match the runs in railVehicleTypeInfo: engines at
// indices 0 to 9, full-size carriages at 10 to 14, and the rest at 15 to 26. Carriages get top
// speed 0, NONE as safe speed and motor 0, which trainRecompute reads as unpowered.
const RailVehicleTypeInfo railVehicleTypes[RAIL_VEHICLE_TYPE_COUNT] = {
    row(RVT_MAMUT, "RVT_MAMUT", "Mamut",
        "Powerful combustion engine designed for heavy trains and/or uneven terrain. Can carry a support resource.",
        {{GOOD_METAL, 120000}, {GOOD_GLASS, 250}}, &models.trains.mamut, 0x40000, 120000, 30, 50, 1, 8, 400, SUPPORT, 16000),
    row(RVT_SKUGG, "RVT_SKUGG", "Skugg",
        "Slow combustion engine designed for pulling heavy trains over short distances or steep slopes.",
        {{GOOD_METAL, 100000}}, &models.trains.skugg, 0x26666, 100000, 14, 30, 1, 4, 1366, 0, 0),
    row(RVT_DODO, "RVT_DODO", "Dodo",
        "Heavy, but efficient combustion engine designed for midsized trains on flat railway lines.",
        {{GOOD_METAL, 160000}, {GOOD_GLASS, 150}}, &models.trains.dodo, 0x55555, 160000, 35, 45, 1, 5, 120, 0, 0),
    row(RVT_KOBOLD, "RVT_KOBOLD", "Kobold",
        "Fast low-power combustion engine designed for pulling lightweight trains or co-operation with "
        "medium-speed engines.",
        {{GOOD_METAL, 60000}, {GOOD_GLASS, 150}, {GOOD_PLASTICS, 15000}}, &models.trains.kobold, 0x40000, 65000, 50, 75, 1, 2, 43, 0,
        0),
    row(RVT_SPINGARU, "RVT_SPINGARU", "Spingaroo",
        "Super fast combustion engine designed for maximum top speed on high-speed rail.",
        {{GOOD_METAL, 90000}, {GOOD_GLASS, 150}, {GOOD_PLASTICS, 10000}}, &models.trains.spingaru, 0x40000, 100000, 70, 80, 1, 10,
        210, 0, 0),
    row(RVT_HERMES, "RVT_HERMES", "Hermes",
        "Powerful low-tech electric engine designed to meet the demands of most use cases.",
        {{GOOD_METAL, 160000}, {GOOD_GLASS, 250}, {GOOD_SEMICONDUCTORS, 300}}, &models.trains.hermes, 0x40000, 160000, 40, 60, 2, 4000000, 650,
        0, 0),
    row(RVT_ZLOTNIK, "RVT_ZLOTNIK", "Zlotnik",
        "Unusually slow electric engine designed for low-frequency operations. Can carry a support resource.",
        {{GOOD_METAL, 80000}, {GOOD_GLASS, 250}}, &models.trains.zlotnik, 0x40000, 80000, 7, 28, 2, 500000, 1500, SUPPORT,
        16000),
    row(RVT_EMILIA, "RVT_EMILIA", "Emilia",
        "Exceptionally power hungry super high traction electric engine designed for the heaviest of heavy duties.",
        {{GOOD_METAL, 200000}, {GOOD_GLASS, 150}, {GOOD_SEMICONDUCTORS, 1500}}, &models.trains.emilia, 0x55555, 200000, 35, 50, 2, 8000000,
        2500, 0, 0),
    row(RVT_CORNELIUS, "RVT_CORNELIUS", "Cornelius",
        "Fast featherweight electric engine designed for pulling light trains to distant locations.",
        {{GOOD_METAL, 30000}, {GOOD_GLASS, 250}, {GOOD_SEMICONDUCTORS, 150}, {GOOD_PLASTICS, 10000}}, &models.trains.cornelius, 0x26666, 40000, 55,
        75, 2, 1000000, 75, 0, 0),
    row(RVT_NAISERU, "RVT_NAISERU", "Naiseru",
        "Powerful high-speed electric engine designed for running heavy trains on high-speed rail.",
        {{GOOD_METAL, 80000}, {GOOD_GLASS, 150}, {GOOD_SEMICONDUCTORS, 300}, {GOOD_PLASTICS, 20000}}, &models.trains.naiseru, 0x40000, 100000, 66,
        75, 2, 3200000, 500, 0, 0),
    row(RVT_FLATCAR, "RVT_FLATCAR", "Flatcar", "Carriage suitable for Metal, Logs or Lumber.", {{GOOD_METAL, 30000}},
        &models.trains.flatCar, 0x40000, 30000, 0, NONE, 0, 0, 0, FLAT, 50000),
    row(RVT_HOPPER, "RVT_HOPPER", "Hopper", "Carriage suitable for Ore, Minerals or Plastics.", {{GOOD_METAL, 30000}},
        &models.trains.hopper, 0x40000, 30000, 0, NONE, 0, 0, 0, BULK, 50000),
    row(RVT_TANKER, "RVT_TANKER", "Tanker", "Carriage suitable for Oil, Fuel or Cement.", {{GOOD_METAL, 30000}},
        &models.trains.tanker, 0x40000, 30000, 0, NONE, 0, 0, 0, LIQUID, 50000),
    row(RVT_BOXCAR, "RVT_BOXCAR", "Boxcar", "Carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        {{GOOD_METAL, 30000}}, &models.trains.boxcar, 0x40000, 30000, 0, NONE, 0, 0, 0, BOXED, 50000),
    row(RVT_REEFER, "RVT_REEFER", "Reefer", "Carriage suitable for Produce or Food.", {{GOOD_METAL, 35000}},
        &models.trains.refrigeratedCar, 0x40000, 35000, 0, NONE, 0, 0, 0, COLD, 45000),
    row(RVT_FLATCAR_SMALL, "RVT_FLATCAR_SMALL", "Small Flatcar", "Small carriage suitable for Metal, Logs or Lumber.",
        {{GOOD_METAL, 10000}}, &models.trains.flatCarSmall, 0x26666, 10000, 0, NONE, 0, 0, 0, FLAT, 16000),
    row(RVT_HOPPER_SMALL, "RVT_HOPPER_SMALL", "Small Hopper", "Small carriage suitable for Ore, Minerals or Plastics.",
        {{GOOD_METAL, 10000}}, &models.trains.hopperSmall, 0x26666, 10000, 0, NONE, 0, 0, 0, BULK, 16000),
    row(RVT_TANKER_SMALL, "RVT_TANKER_SMALL", "Small Tanker", "Small carriage suitable for Oil, Fuel or Cement.",
        {{GOOD_METAL, 10000}}, &models.trains.tankerSmall, 0x26666, 10000, 0, NONE, 0, 0, 0, LIQUID, 16000),
    row(RVT_BOXCAR_SMALL, "RVT_BOXCAR_SMALL", "Small Boxcar",
        "Small carriage suitable for Glass, Semiconductors, Explosives or Goods.", {{GOOD_METAL, 10000}},
        &models.trains.boxcarSmall, 0x26666, 10000, 0, NONE, 0, 0, 0, BOXED, 16000),
    row(RVT_REEFER_SMALL, "RVT_REEFER_SMALL", "Small Reefer", "Small carriage suitable for Produce or Food.",
        {{GOOD_METAL, 12000}}, &models.trains.refrigeratedCarSmall, 0x26666, 12000, 0, NONE, 0, 0, 0, COLD, 15000),
    row(RVT_BOXCAR_TINY, "RVT_BOXCAR_TINY", "Tiny Boxcar",
        "Tiny carriage suitable for Glass, Semiconductors, Explosives or Goods.", {{GOOD_METAL, 6000}},
        &models.trains.boxcarTiny, 0x13333, 6000, 0, NONE, 0, 0, 0, BOXED, 7000),
    row(RVT_REEFER_TINY, "RVT_REEFER_TINY", "Tiny Reefer", "Tiny carriage suitable for Produce or Food.",
        {{GOOD_METAL, 6000}}, &models.trains.reeferTiny, 0x13333, 6000, 0, NONE, 0, 0, 0, COLD, 5000),
    row(RVT_FLATCAR_COMPOSITE, "RVT_FLATCAR_COMPOSITE", "Composite Flatcar",
        "High efficiency carriage suitable for Metal, Logs or Lumber.", {{GOOD_METAL, 2000}, {GOOD_PLASTICS, 5000}},
        &models.trains.flatCarComposite, 0x40000, 7000, 0, NONE, 0, 0, 0, FLAT, 50000),
    row(RVT_HOPPER_COMPOSITE, "RVT_HOPPER_COMPOSITE", "Composite Hopper",
        "High efficiency carriage suitable for Ore, Minerals or Plastics.", {{GOOD_METAL, 2000}, {GOOD_PLASTICS, 5000}},
        &models.trains.hopperComposite, 0x40000, 7000, 0, NONE, 0, 0, 0, BULK, 50000),
    row(RVT_TANKER_COMPOSITE, "RVT_TANKER_COMPOSITE", "Composite Tanker",
        "High efficiency carriage suitable for Oil, Fuel or Cement.", {{GOOD_METAL, 2000}, {GOOD_PLASTICS, 5000}},
        &models.trains.tankerComposite, 0x40000, 7000, 0, NONE, 0, 0, 0, LIQUID, 50000),
    row(RVT_BOXCAR_COMPOSITE, "RVT_BOXCAR_COMPOSITE", "Composite Boxcar",
        "High efficiency carriage suitable for Glass, Semiconductors, Explosives or Goods.",
        {{GOOD_METAL, 2000}, {GOOD_PLASTICS, 5000}}, &models.trains.boxcarComposite, 0x40000, 7000, 0, NONE, 0, 0, 0, BOXED,
        50000),
    row(RVT_REEFER_COMPOSITE, "RVT_REEFER_COMPOSITE", "Composite Reefer",
        "High efficiency carriage suitable for Produce or Food.", {{GOOD_METAL, 2000}, {GOOD_PLASTICS, 5000}},
        &models.trains.reeferComposite, 0x40000, 7000, 0, NONE, 0, 0, 0, COLD, 45000),
};

// The values lie in three runs: engines from 1, full-size carriages from 0x1001, the small,
// tiny and composite ones from 0x2001. The records follow the enumeration order, so a value
// finds its record by its run's first index and its place in the run.
const RailVehicleTypeInfo *railVehicleTypeInfo(uint32_t value) {
    // first is the run's first value, count is its length, and index is the table position of its
    // first record.
    struct Run {
        uint32_t first, count, index;
    };
    static constexpr Run RUNS[3] = {{RVT_MAMUT, 10, 0}, {RVT_FLATCAR, 5, 10}, {RVT_FLATCAR_SMALL, 12, 15}};
    // Fails the build unless the last run ends exactly at the table size.
    static_assert(RUNS[2].index + RUNS[2].count == RAIL_VEHICLE_TYPE_COUNT, "every type lies in a run");
    // The value's page, value >> 12, picks the run. Pages of 3 and above fall back to run 0, where
    // the subtraction below leaves k far above 10. For example, 0x5001 gives k 0x5000, so the
    // result is null.
    const Run &r = RUNS[value >> 12 < 3 ? value >> 12 : 0];
    // Unsigned arithmetic: a value below the run's first wraps to a huge k, which the count check
    // rejects. For example, 0 gives k 0xFFFFFFFF. Likewise 0x2003 gives run 2, k 2, and table
    // index 17, the Small Tanker.
    uint32_t k = value - r.first;
    if (k >= r.count) return nullptr;
    const RailVehicleTypeInfo *info = &railVehicleTypes[r.index + k];
    // A row whose value differs is reported as missing rather than returned for the wrong type.
    return info->value == value ? info : nullptr;
}

const char *railMotorName(uint32_t motor) {
    static const char *const NAMES[3] = {"None", "Combustion", "Electric"};
    // Motor codes outside 0 to 2 read as None instead of indexing past the array.
    return motor < 3 ? NAMES[motor] : "None";
}

bool railVehicleModelPartShown(const char *materialName, uint32_t resource) {
    // Null names and names without the RES_ prefix are ordinary body parts and always draw; only
    // cargo parts are filtered.
    if (!materialName || std::strncmp(materialName, "RES_", 4) != 0) return true;
    // A part with material RES_LOGS shows only when kivStr_CGVResource gives exactly that name for
    // resource; every other good, or RES_NONE, hides it.
    return std::strcmp(materialName, kivStr_CGVResource(int32_t(resource))) == 0;
}

const char *railVehicleModelPartName(const Model *model, uint32_t part) {
    const OVO *ovo = model ? model->ovo : nullptr;
    // A null model, a model without OVO data, or a part index at or past the list count gives
    // null, which railVehicleModelPartShown treats as always shown.
    if (!ovo || part >= ovo->primitiveListCount) return nullptr;
    const OVOPrimitiveList &list = ovo->primitiveLists[part];
    // The name comes from the OVO's shared group-name table, indexed by the list's first group; a
    // list with no groups gives null.
    return list.groupCount ? ovo->primitiveGroups[list.groups[0]] : nullptr;
}

void railVehicleModelDraw(const Model *model, uint32_t resource) {
    // modelUpload takes a mutable model, and listBase is read after it runs.
    auto *m = const_cast<Model *>(model);
    if (!m || !m->ovo) return;
    // Uploads on demand, so the first draw of a model builds its display lists; if listBase is
    // still 0 afterwards, nothing is drawn.
    modelUpload(m);
    if (!m->listBase) return;
    // One material state is shared by all parts and reset once after the loop, so a part without
    // its own material draws with whatever the previous part applied.
    MtlState state{};
    for (uint32_t i = 0; i < m->ovo->primitiveListCount; i++) {
        if (!railVehicleModelPartShown(railVehicleModelPartName(m, i), resource)) continue;
        if (m->materials && m->materials[i]) mtlApply(m->materials[i], &state);
        // Display list listBase + i belongs to primitive list i, so part indices and list offsets
        // must agree.
        glCallList(m->listBase + i);
    }
    mtlReset(&state);
}

#include "src/vehicles/RailVehicleTypes.kiv"
