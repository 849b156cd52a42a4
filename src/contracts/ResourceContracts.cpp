// Export deliveries (see ResourceContracts.h).
#include "src/contracts/ResourceContracts.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/Achievements.h"
#include "src/CGVIO.h"
#include "src/EventLog.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Port.h"
#include "src/structures/Structure.h"

static const char VORN_SRC[] = "src/contracts/ResourceContracts";

namespace {

const char *describe(ContractInstance *c) {
    // One static buffer is shared by every export description, so the text must be used before the
    // next call. The amount is stored in thousandths: Ore's 300000 prints as 300, with the
    // decimals cgvAmountDecimals picks for that amount.
    static char text[124];
    const ExportParams *p = exportParams(c);
    std::snprintf(text, sizeof text, "Deliver at least %.*f %s to the Export Dock before Cycle %i",
                  int(cgvAmountDecimals(int32_t(p->amount))), p->amount / 1000.0,
                  kivAttr_CGVResource(int32_t(p->good))->displayName, int32_t(c->endCycle));
    return text;
}

// True only in the cycle just before endCycle and only while the contract is still in progress.
// With endCycle 7 it is true during cycle 6; a completed contract never reports it.
uint8_t expiresSoon(ContractInstance *c) {
    return c->status == CONTRACT_IN_PROGRESS && c->scene->clock.cycle + 1 == c->endCycle;
}

// Only the delivered count goes with the game, as one unsigned value that load reads back in the
// same width.
void save(ContractInstance *c, OutputStream *out) { cgvIOWriteU(out, reinterpret_cast<ExportContract *>(c)->delivered); }
void load(ContractInstance *c, InputStream *in) { reinterpret_cast<ExportContract *>(c)->delivered = cgvIOReadU(in); }

// The extra Waste room given to the Export Dock for each active Waste export, twice the Waste
// export's amount of 90000.
enum : int32_t { WASTE_ROOM = 180000 };

// The export's room goes with it, and the Waste it held beyond the room left (all of it when
// it was the only Waste export): no dock keeps Waste it has no room for, and ships none.
void wasteRoomGone(Listener *key, void *, int) {
    // The listener's data is the contract that activate stored. Nothing is undone when the dock is
    // gone. With two Waste exports active the room is 360000; removing one leaves 180000 and keeps
    // Waste accepted, while removing the last clears the mask bit before the clamp.
    CGVIndustry *dock = exportDockIndustry(static_cast<const ContractInstance *>(key->data)->scene);
    if (!dock) return;
    int32_t before = dock->capacity[GOOD_WASTE];
    dock->capacity[GOOD_WASTE] -= WASTE_ROOM;
    if (before == WASTE_ROOM) dock->inputMask &= ~uint32_t(RES_WASTE);
    cgvIndustryClampGood(dock, GOOD_WASTE);
}

void activate(ContractInstance *c, uint8_t restoring) {
    const ExportParams *p = exportParams(c);
    ContractsState *state = &c->scene->contracts;
    // Restoring a saved game does not count the activation a second time.
    if (!restoring) state->stats.exports[exportGoodIndex(p)].activated++;
    // The room and the listener are added only when a dock exists, so wasteRoomGone undoes exactly
    // what was given here.
    if (p->good == RES_WASTE) {
        CGVIndustry *dock = exportDockIndustry(c->scene);
        if (dock) {
            dock->capacity[GOOD_WASTE] += WASTE_ROOM;
            dock->inputMask |= RES_WASTE;
            Listener key{};
            key.callback = wasteRoomGone;
            key.data = c;
            listenerAdd(&c->d.listeners, key);
        }
    }
    // resourceContractStep then checks deliveries at the contracts stage of every step.
    instanceListAdd(&c->scene->stepList, &c->d, resourceContractStep, CGV_STEP_CONTRACTS, INSTANCE_LIST_AUTO_SEQUENCE);
}

}  // namespace

const ExportParams *exportParams(const ContractInstance *c) {
    return static_cast<const ExportParams *>(c->type->parameters);
}

// The mask keeps the index within 0 to 15 for the stats slots and the icon table.
uint32_t exportGoodIndex(const ExportParams *p) { return uint32_t(kivIndex_CGVResource(int32_t(p->good))) & 15; }

CGVIndustry *exportDockIndustry(const CGVScene *s) {
    return s->exportDock ? reinterpret_cast<CGVStructure *>(s->exportDock)->industry : nullptr;
}

// An export type is blocked while any pending offer is for the same good, or while an active
// export of that good ends after the next cycle. At cycle 5, an active one with endCycle 6 no
// longer blocks, so a new offer can appear during its last cycle. sameGood checks the creator
// first, so other contract kinds are never read as ExportParams.
bool resourceContractAvailable(const CGVScene *scene, const Contract *type) {
    const ContractsState *state = &scene->contracts;
    uint32_t good = static_cast<const ExportParams *>(type->parameters)->good;
    auto sameGood = [&](const ContractInstance *c) {
        return c->type->create == resourceContractInit && exportParams(c)->good == good;
    };
    for (uint32_t i = 0; i < state->next.count; i++)
        if (sameGood(static_cast<ContractInstance *>(state->next.data[i].p))) return false;
    uint32_t next = scene->clock.cycle + 1;
    for (uint32_t i = 0; i < state->active.count; i++) {
        auto *c = static_cast<ContractInstance *>(state->active.data[i].p);
        if (sameGood(c) && c->endCycle > next) return false;
    }
    return true;
}

// Every full multiple of the amount in the dock is taken at once. With amount 300000 and 750000 in
// stock, k is 2: reputation grows by twice the contract's reputation, delivered rises by 600000,
// and 150000 stays for later. The first fulfilment also logs completion and marks the good
// exported. After that, status stays completed and the contract keeps taking multiples.
void resourceContractStep(void *instance) {
    auto *e = static_cast<ExportContract *>(instance);
    ContractInstance *c = &e->c;
    const ExportParams *p = exportParams(c);
    CGVScene *scene = c->scene;
    CGVIndustry *dock = exportDockIndustry(scene);
    // An amount of 0 is skipped, since the stock is divided by it below.
    if (!dock || p->amount == 0) return;
    uint32_t g = exportGoodIndex(p);
    int32_t s = dock->stock[g];
    // Negative or short stock takes nothing in this step.
    if (s < 0 || uint32_t(s) < p->amount) return;
    ContractsState *state = &scene->contracts;
    if (c->status == CONTRACT_IN_PROGRESS) {
        sceneLog(scene, CGVEVQ_REPUTATION, "Completed contract: %s", c->type->name);
        state->stats.exports[g].completed++;
        contractMarkExported(scene, g);
    }
    uint32_t k = uint32_t(s) / p->amount;
    state->stats.exports[g].fulfilments += k;
    contractAddReputation(scene, uint64_t(c->reputation) * k);
    c->status = CONTRACT_COMPLETED;
    c->timesSatisfied += k;
    // The achievement is requested on each fulfilling step once more than 149 fulfilments are
    // counted.
    if (c->timesSatisfied > 149) contractAward(scene, CGV_ACHIEVEMENT_EXPORT_REPEAT);
    e->delivered += k * p->amount;
    cgvPortExport(scene, g, k * p->amount);
}

// Every type here has a duration of 2, so endCycle is two cycles after the offer's cycle. Each
// fulfilment earns 1 reputation, and 2 stigma is the contract's stigma value.
ContractInstance *resourceContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(ExportContract), type, nullptr);
    const auto *p = static_cast<const ExportParams *>(type->parameters);
    c->reputation = 1;
    c->stigma = 2;
    c->startCycle = cycle;
    c->endCycle = cycle + p->duration;
    c->flags = CONTRACT_REPEATABLE;
    c->status = CONTRACT_IN_PROGRESS;
    c->describe = describe;
    c->activate = activate;
    c->expiresSoon = expiresSoon;
    c->activeView = rcActiveUI;
    c->save = save;
    c->load = load;
    return c;
}

// Each entry holds the good's bit, the amount in thousandths, the duration in cycles and the
// suffix the card prints after the progress.
static const ExportParams exportOreParams = {RES_ORE, 300000, 2, "/300"};
static const ExportParams exportMetalParams = {RES_METAL, 50000, 2, "/50"};
static const ExportParams exportMineralsParams = {RES_MINERALS, 300000, 2, "/300"};
static const ExportParams exportGlassParams = {RES_GLASS, 20000, 2, "/20"};
static const ExportParams exportLogsParams = {RES_LOGS, 90000, 2, "/90"};
static const ExportParams exportLumberParams = {RES_LUMBER, 60000, 2, "/60"};
static const ExportParams exportProduceParams = {RES_PRODUCE, 55000, 2, "/55"};
static const ExportParams exportFoodParams = {RES_FOOD, 40000, 2, "/40"};
static const ExportParams exportOilParams = {RES_OIL, 150000, 2, "/150"};
static const ExportParams exportFuelParams = {RES_FUEL, 60000, 2, "/60"};
static const ExportParams exportSemiconductorsParams = {RES_SEMICONDUCTORS, 3000, 2, "/3"};
static const ExportParams exportCementParams = {RES_CEMENT, 30000, 2, "/30"};
static const ExportParams exportExplosivesParams = {RES_EXPLOSIVES, 10000, 2, "/10"};
static const ExportParams exportGoodsParams = {RES_GOODS, 20000, 2, "/20"};
static const ExportParams exportWasteParams = {RES_WASTE, 90000, 2, "/90"};
static const ExportParams exportPlasticsParams = {RES_PLASTICS, 10000, 2, "/10"};

KIV_DECLARE_VAR(exportOre);
KIV_DECLARE_VAR(exportMetal);
KIV_DECLARE_VAR(exportMinerals);
KIV_DECLARE_VAR(exportGlass);
KIV_DECLARE_VAR(exportLogs);
KIV_DECLARE_VAR(exportLumber);
KIV_DECLARE_VAR(exportProduce);
KIV_DECLARE_VAR(exportFood);
KIV_DECLARE_VAR(exportOil);
KIV_DECLARE_VAR(exportFuel);
KIV_DECLARE_VAR(exportSemiconductors);
KIV_DECLARE_VAR(exportCement);
KIV_DECLARE_VAR(exportExplosives);
KIV_DECLARE_VAR(exportGoods);
KIV_DECLARE_VAR(exportWaste);
KIV_DECLARE_VAR(exportPlastics);

// ICONS pairs the common export frame with resource icon i, and NORMAL fills category, tier,
// availability check and creator.
#define ICONS(i) &spr.icons.exports[0], &spr.icons.resources[i]
#define NORMAL(tier) CONTRACT_CATEGORY_NORMAL, tier, resourceContractAvailable, resourceContractInit
KIV() extern const Contract exportOre = {&KIV_VAR_exportOre, "Ore Export", ICONS(0), NORMAL(0), &exportOreParams};
KIV() extern const Contract exportMetal = {&KIV_VAR_exportMetal, "Metal Export", ICONS(1), NORMAL(2), &exportMetalParams};
KIV() extern const Contract exportMinerals = {&KIV_VAR_exportMinerals, "Mineral Export", ICONS(2), NORMAL(0), &exportMineralsParams};
KIV() extern const Contract exportGlass = {&KIV_VAR_exportGlass, "Glass Export", ICONS(3), NORMAL(4), &exportGlassParams};
KIV() extern const Contract exportLogs = {&KIV_VAR_exportLogs, "Log Export", ICONS(4), NORMAL(1), &exportLogsParams};
KIV() extern const Contract exportLumber = {&KIV_VAR_exportLumber, "Lumber Export", ICONS(5), NORMAL(2), &exportLumberParams};
KIV() extern const Contract exportProduce = {&KIV_VAR_exportProduce, "Produce Export", ICONS(6), NORMAL(0), &exportProduceParams};
KIV() extern const Contract exportFood = {&KIV_VAR_exportFood, "Food Export", ICONS(7), NORMAL(3), &exportFoodParams};
KIV() extern const Contract exportOil = {&KIV_VAR_exportOil, "Crude Oil Export", ICONS(8), NORMAL(1), &exportOilParams};
KIV() extern const Contract exportFuel = {&KIV_VAR_exportFuel, "Fuel Export", ICONS(9), NORMAL(3), &exportFuelParams};
KIV() extern const Contract exportSemiconductors = {&KIV_VAR_exportSemiconductors, "Semiconductor Export", ICONS(10), NORMAL(6), &exportSemiconductorsParams};
KIV() extern const Contract exportCement = {&KIV_VAR_exportCement, "Cement Export", ICONS(11), NORMAL(4), &exportCementParams};
KIV() extern const Contract exportExplosives = {&KIV_VAR_exportExplosives, "Explosives Export", ICONS(12), NORMAL(5), &exportExplosivesParams};
KIV() extern const Contract exportGoods = {&KIV_VAR_exportGoods, "Goods Export", ICONS(13), NORMAL(5), &exportGoodsParams};
KIV() extern const Contract exportWaste = {&KIV_VAR_exportWaste, "Waste Export", ICONS(14), NORMAL(5), &exportWasteParams};
KIV() extern const Contract exportPlastics = {&KIV_VAR_exportPlastics, "Plastics Export", ICONS(15), NORMAL(6), &exportPlasticsParams};

#include "src/contracts/ResourceContracts.kiv"
