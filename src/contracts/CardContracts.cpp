// The contracts that cards make (see CardContracts.h).
#include "src/contracts/CardContracts.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/Achievements.h"
#include "src/CGVIO.h"
#include "src/EventLog.h"
#include "src/Refusal.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Port.h"
#include "src/structures/Structure.h"

static const char VORN_SRC[] = "src/contracts/CardContracts";

// ---------------------------------------------------------------- "Public Address"

namespace {

const char *ruDescribe(ContractInstance *) { return "Gain 100 reputation after:"; }

// Puts reputationUpStep into the step list, so the countdown advances once per step.
void ruActivate(ContractInstance *c, uint8_t) {
    instanceListAdd(&c->scene->stepList, &c->d, reputationUpStep, CGV_STEP_CARDS, INSTANCE_LIST_AUTO_SEQUENCE);
}

// The countdown is the only state this kind adds to a contract.
void ruSave(ContractInstance *c, OutputStream *out) { cgvIOWriteU(out, reinterpret_cast<ReputationUpContract *>(c)->countdown); }
void ruLoad(ContractInstance *c, InputStream *in) { reinterpret_cast<ReputationUpContract *>(c)->countdown = cgvIOReadU(in); }

}  // namespace

// Decrements once per step, and the step that finds 0 awards 100 reputation and disposes the
// contract. A countdown of 3 pays on the fourth step.
void reputationUpStep(void *instance) {
    auto *r = static_cast<ReputationUpContract *>(instance);
    if (r->countdown == 0) {
        contractAddReputationUnshifted(r->c.scene, 100);
        sceneLog(r->c.scene, CGVEVQ_GOOD, "Gained 100 reputation from Public Address");
        dispose(&r->c.d);
        return;
    }
    r->countdown--;
}

// Starts delayed at the given cycle, with the countdown set to the scene's next cycle length. Once
// the step is running, the payout comes nextCycleLength + 1 steps later.
ContractInstance *reputationUpContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(ReputationUpContract), type, nullptr);
    c->reputation = 100;
    c->startCycle = cycle;
    c->status = CONTRACT_DELAYED;
    reinterpret_cast<ReputationUpContract *>(c)->countdown = scene->clock.nextCycleLength;
    c->describe = ruDescribe;
    c->activate = ruActivate;
    c->activeView = rucUI;
    c->save = ruSave;
    c->load = ruLoad;
    return c;
}

// ---------------------------------------------------------------- "Campaign Promises"

const CampaignPromisesMode campaignPromisesModes[3] = {{1, 0, 0, 1}, {2, 0, 1, 1}, {3, 1, 1, 1}};
// Parameters of the three Campaign Promises types. reputationMultiplierContractInit reaches them
// through type->parameters.
static const uint8_t MODE0 = 0, MODE1 = 1, MODE2 = 2;

namespace {

ReputationMultiplierContract *rm(ContractInstance *c) { return reinterpret_cast<ReputationMultiplierContract *>(c); }

// Formats into a static buffer, so each call overwrites the previous text. The multiplier shown is
// 2 to the shift (shift 1 prints "2x"), and & 31 keeps the shift within 32 bits. Stigma is
// mentioned only when its shift is nonzero.
const char *rmDescribe(ContractInstance *c) {
    static char text[128];
    ReputationMultiplierContract *m = rm(c);
    if (m->stigmaShift)
        std::snprintf(text, sizeof text, "Gain %ux reputation and %ux stigma until cycle %u", 1u << (m->reputationShift & 31),
                      1u << (m->stigmaShift & 31), c->endCycle);
    else
        std::snprintf(text, sizeof text, "Gain %ux reputation until cycle %u", 1u << (m->reputationShift & 31), c->endCycle);
    return text;
}

// Adds the contract's shifts to the scene's, so active multipliers add up in the exponent: shifts
// 1 and 2 give a scene shift of 3.
void rmActivate(ContractInstance *c, uint8_t) {
    CGVScene *s = c->scene;
    s->reputationShift = uint8_t(s->reputationShift + rm(c)->reputationShift);
    s->stigmaShift = uint8_t(s->stigmaShift + rm(c)->stigmaShift);
    // Replaces the dispose function, so disposing an activated contract subtracts exactly the
    // shifts it added.
    c->d.dispose = [](Disposable *d) {
        auto *m = reinterpret_cast<ReputationMultiplierContract *>(d);
        CGVScene *sc = m->c.scene;
        sc->reputationShift = uint8_t(sc->reputationShift - m->reputationShift);
        sc->stigmaShift = uint8_t(sc->stigmaShift - m->stigmaShift);
    };
}

void rmSave(ContractInstance *c, OutputStream *out) {
    cgvIOWriteU(out, rm(c)->reputationShift);
    cgvIOWriteU(out, rm(c)->stigmaShift);
}

void rmLoad(ContractInstance *c, InputStream *in) {
    uint32_t r = cgvIOReadU(in), s = cgvIOReadU(in);
    // Shifts above 31 are rejected, keeping them within a 32-bit shift.
    if (r > 31 || s > 31) THROW(EX_BAD_DATA, "Invalid multiplier shifts %u, %u", r, s);
    rm(c)->reputationShift = uint8_t(r);
    rm(c)->stigmaShift = uint8_t(s);
}

}  // namespace

ContractInstance *reputationMultiplierContractInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(ReputationMultiplierContract), type, nullptr);
    // The parameters point to MODE0, MODE1 or MODE2, and % 3 keeps the index inside the table.
    const CampaignPromisesMode &mode = campaignPromisesModes[*static_cast<const uint8_t *>(type->parameters) % 3];
    c->startCycle = cycle;
    // Runs from the given cycle for the mode's duration and is in progress at once.
    c->endCycle = cycle + mode.duration;
    c->status = CONTRACT_IN_PROGRESS;
    rm(c)->reputationShift = mode.reputationShift;
    rm(c)->stigmaShift = mode.stigmaShift;
    c->describe = rmDescribe;
    c->activate = rmActivate;
    c->save = rmSave;
    c->load = rmLoad;
    return c;
}

// ---------------------------------------------------------------- imports

namespace {

ImportContract *imp(ContractInstance *c) { return reinterpret_cast<ImportContract *>(c); }
const ImportParams *ip(const ContractInstance *c) { return static_cast<const ImportParams *>(c->type->parameters); }

// The industry of the Import Dock structure, or null when the scene has no dock.
CGVIndustry *importDock(const CGVScene *s) {
    return s->importDock ? reinterpret_cast<CGVStructure *>(s->importDock)->industry : nullptr;
}

const char *ipDescribe(ContractInstance *c) {
    static char text[128];
    const ImportParams *p = ip(c);
    int decimals = int(cgvAmountDecimals(int32_t(p->amountAtDock)));
    const char *good = kivAttr_CGVResource(int32_t(p->good))->displayName;
    if (c->scene->clock.cycle < c->startCycle)
        std::snprintf(text, sizeof text, "You will receive %.*f %s at the Import Dock during Cycle %i", decimals,
                      p->amountAtDock / 1000.0, good, int32_t(c->startCycle));
    else
        std::snprintf(text, sizeof text, "Retrieve %.*f %s from the Import Dock this cycle", decimals, p->amountAtDock / 1000.0, good);
    return text;
}

// Listener that arrival registers on the contract; it undoes what arrival and the delivery step
// put into the dock. If a delivery is in place (baseline != -1), the untaken rest is removed:
// stock 1000000, taken 300000 and A 900000 give 400000, never below 0. It then takes back the
// capacity and clears the good's output bit once no capacity is left.
void ipRemoved(Listener *key, void *, int) {
    auto *c = static_cast<ImportContract *>(key->data);
    CGVIndustry *dock = importDock(c->c.scene);
    if (!dock) return;
    const ImportParams *p = ip(&c->c);
    uint32_t g = importGoodIndex(p);
    int32_t A = int32_t(p->amountAtDock);
    if (c->baseline != -1) {
        int64_t v = int64_t(dock->stock[g]) + c->taken - A;
        dock->stock[g] = int32_t(v < 0 ? 0 : v);
        c->baseline = -1;
        c->taken = 0;
    }
    dock->capacity[g] -= A;
    cgvIndustryClampGood(dock, g);
    if (dock->capacity[g] <= 0) dock->outputMask &= ~p->good;
}

// Opens the dock's output for the good and raises its capacity by the delivery amount. Without a
// dock it only schedules the delivery step, which does nothing while there is no dock.
void arrival(ImportContract *c) {
    CGVIndustry *dock = importDock(c->c.scene);
    const ImportParams *p = ip(&c->c);
    if (dock) {
        dock->outputMask |= p->good;
        dock->capacity[importGoodIndex(p)] += int32_t(p->amountAtDock);
        Listener key{};
        key.callback = ipRemoved;
        key.data = c;
        listenerAdd(&c->c.d.listeners, key);
    }
    instanceListAdd(&c->c.scene->stepList, &c->c.d, importDeliveryStep, CGV_STEP_CARDS, INSTANCE_LIST_AUTO_SEQUENCE);
}

// When restoring, neither the activation count nor the status is touched, so a loaded contract
// keeps its saved status. The cycle entry is always registered; before startCycle, importCycle
// calls arrival later.
void ipActivate(ContractInstance *c, uint8_t restoring) {
    if (!restoring) c->scene->contracts.stats.imports[importGoodIndex(ip(c))].activated++;
    instanceListAdd(&c->scene->cycleList, &c->d, importCycle, CGV_CYCLE_IMPORTS, INSTANCE_LIST_AUTO_SEQUENCE);
    if (c->scene->clock.cycle < c->startCycle) return;
    if (!restoring) c->status = CONTRACT_IN_PROGRESS;
    arrival(imp(c));
}

uint32_t ipColour(ContractInstance *c) { return contractStatusColour(c->scene, c->status, c->status == CONTRACT_IN_PROGRESS); }

// True during the cycle just before endCycle, unless the contract renews.
uint8_t ipExpiresSoon(ContractInstance *c) { return c->scene->clock.cycle + 1 == c->endCycle && !imp(c)->renew; }

// A renewing contract pays 10 reputation for one more cycle. A renewing contract that cannot pay,
// and every other contract, is logged and disposed, with "concluded" only when the last delivery
// was taken in full.
void ipEndOfCycle(ContractInstance *c) {
    CGVScene *s = c->scene;
    if (imp(c)->renew) {
        if (s->state.reputation >= 10) {
            s->state.reputation -= 10;
            c->endCycle++;
            // Another cycle: the next delivery step delivers the full amount afresh.
            c->status = CONTRACT_IN_PROGRESS;
            return;
        }
        sceneLog(s, CGVEVQ_FAIL, "Insufficient reputation to renew: %s", c->type->name);
    } else if (c->status == CONTRACT_COMPLETED) {
        sceneLog(s, CGVEVQ_CONCLUSION, "Contract concluded: %s", c->type->name);
    } else {
        sceneLog(s, CGVEVQ_NEUTRAL, "Contract expired: %s", c->type->name);
    }
    dispose(&c->d);
}

// Saves baseline, taken and renew. ipLoad reads them back according to kindVersion.
void ipSave(ContractInstance *c, OutputStream *out) {
    cgvIOWriteI(out, imp(c)->baseline);
    cgvIOWriteI(out, imp(c)->taken);
    cgvIOWriteU(out, imp(c)->renew);
}

void ipLoad(ContractInstance *c, InputStream *in) {
    // kindVersion 0 saves have no baseline, and versions below 2 have no renew flag. The values
    // read are then checked: baseline at least -1, taken in 0..amountAtDock.
    if (c->kindVersion != 0) imp(c)->baseline = cgvIOReadI(in);
    imp(c)->taken = cgvIOReadI(in);
    if (c->kindVersion >= 2) imp(c)->renew = cgvIOReadU(in) ? 1 : 0;
    int32_t A = int32_t(ip(c)->amountAtDock);
    if (imp(c)->baseline < -1 || imp(c)->taken < 0 || imp(c)->taken > A)
        THROW(EX_BAD_DATA, "Invalid import contract state %d, %d", imp(c)->baseline, imp(c)->taken);
}

}  // namespace

// Runs at each cycle boundary from startCycle on. At startCycle it calls arrival. On a later cycle
// it removes what was left of the last delivery (A 150000, taken 50000: stock falls by 100000, not
// below 0) and resets baseline to -1, so the next delivery step adds a full amount.
void importCycle(void *instance) {
    auto *c = static_cast<ImportContract *>(instance);
    uint32_t cycle = c->c.scene->clock.cycle;
    if (cycle < c->c.startCycle) return;
    // A delivery taken in full keeps its completed status past the boundary, so that the
    // contracts' conclusion later in this cycle's processing ends it "Contract concluded".
    if (cycle == c->c.startCycle || c->c.status != CONTRACT_COMPLETED) c->c.status = CONTRACT_IN_PROGRESS;
    if (cycle == c->c.startCycle) {
        arrival(c);
    } else if (c->baseline != -1) {
        CGVIndustry *dock = importDock(c->c.scene);
        const ImportParams *p = ip(&c->c);
        if (dock) {
            int64_t v = int64_t(dock->stock[importGoodIndex(p)]) - (int64_t(p->amountAtDock) - c->taken);
            dock->stock[importGoodIndex(p)] = int32_t(v < 0 ? 0 : v);
        }
        c->baseline = -1;
        c->taken = 0;
    }
}

// Tracks how much of the delivery has left the dock. The first step after a reset records the
// stock as baseline and adds the whole amount. Later steps count baseline + A - stock as taken:
// baseline 200000, A 450000 and stock 500000 give 150000.
void importDeliveryStep(void *instance) {
    auto *c = static_cast<ImportContract *>(instance);
    if (c->c.status == CONTRACT_COMPLETED) return;
    CGVScene *s = c->c.scene;
    CGVIndustry *dock = importDock(s);
    if (!dock) return;
    const ImportParams *p = ip(&c->c);
    uint32_t g = importGoodIndex(p);
    int32_t A = int32_t(p->amountAtDock);
    int64_t t;
    if (c->baseline == -1) {
        c->baseline = dock->stock[g];
        dock->stock[g] += A;
        t = 0;
    } else {
        t = int64_t(c->baseline) + A - dock->stock[g];
    }
    int64_t diff = t - c->taken;
    // A step in which the taken amount did not grow beyond the previous one changes nothing.
    if (diff < 1) return;
    ContractsState *state = &s->contracts;
    // Taking the full amount completes the delivery, and completed contracts skip later steps. The
    // achievement is awarded once completions across all 16 goods total 75 or more, and taken is
    // capped at A.
    if (t >= A) {
        c->c.status = CONTRACT_COMPLETED;
        state->stats.imports[g].completed++;
        uint32_t sum = 0;
        for (const auto &e : state->stats.imports) sum += e.completed;
        if (sum > 74) contractAward(s, CGV_ACHIEVEMENT_IMPORT_COMPLETIONS);
        t = A;
    }
    // Only the newly taken part is counted, toward the extraction total for oil and fuel and
    // toward the port's per-good exported figure.
    if (p->good == RES_OIL || p->good == RES_FUEL) s->state.extractionTotal += uint64_t(diff);
    if (s->importDock) reinterpret_cast<CGVPort *>(s->importDock)->exported[g] += uint64_t(diff);
    c->taken = int32_t(t);
}

// kindVersion 2 means the save holds baseline, taken and renew. The contract stays delayed until
// startCycle and ends one cycle after it, and baseline -1 means no delivery is in the dock yet.
ContractInstance *portImportInit(CGVScene *scene, const Contract *type, uint32_t cycle, uint32_t) {
    ContractInstance *c = contractAllocL(__func__, VORN_SRC, __LINE__, scene, sizeof(ImportContract), type, nullptr);
    c->kindVersion = 2;
    c->startCycle = cycle;
    c->endCycle = cycle + 1;
    c->status = CONTRACT_DELAYED;
    imp(c)->baseline = -1;
    c->describe = ipDescribe;
    c->activate = ipActivate;
    c->colour = ipColour;
    c->expiresSoon = ipExpiresSoon;
    c->activeView = piActiveUI;
    c->save = ipSave;
    c->load = ipLoad;
    c->endOfCycle = ipEndOfCycle;
    return c;
}

void netImportRenew(CGVScene *scene, NetImportRenew *record) {
    ContractInstance *c = contractByID(scene, record->cardID);
    // Import contracts are recognised by their activate function, which portImportInit sets for
    // every import type.
    if (c->activate != ipActivate) {
        cgvRefuseAction(nullptr, "Cannot toggle renew for non-import contract %s\n", c->type->name);
        return;
    }
    imp(c)->renew = record->value ? 1 : 0;
}

// & 15 keeps the index inside the 16-entry per-good arrays.
uint32_t importGoodIndex(const ImportParams *p) { return uint32_t(kivIndex_CGVResource(int32_t(p->good))) & 15; }

// Null for an index outside the table.
const Contract *importContractType(uint32_t goodIndex) { return goodIndex < 16 ? importParams[goodIndex].contract : nullptr; }

// ---------------------------------------------------------------- the types

KIV_DECLARE_VAR(reputationUpContract);
KIV_DECLARE_VAR(reputationMultiplierContract0);
KIV_DECLARE_VAR(reputationMultiplierContract1);
KIV_DECLARE_VAR(reputationMultiplierContract2);
KIV_DECLARE_VAR(portImportOre);
KIV_DECLARE_VAR(portImportMetal);
KIV_DECLARE_VAR(portImportMinerals);
KIV_DECLARE_VAR(portImportGlass);
KIV_DECLARE_VAR(portImportLogs);
KIV_DECLARE_VAR(portImportLumber);
KIV_DECLARE_VAR(portImportProduce);
KIV_DECLARE_VAR(portImportFood);
KIV_DECLARE_VAR(portImportOil);
KIV_DECLARE_VAR(portImportFuel);
KIV_DECLARE_VAR(portImportSemiconductors);
KIV_DECLARE_VAR(portImportCement);
KIV_DECLARE_VAR(portImportExplosives);
KIV_DECLARE_VAR(portImportGoods);
KIV_DECLARE_VAR(portImportWaste);
KIV_DECLARE_VAR(portImportPlastics);

// One entry per good. Each entry's position is the index IMPORT(i) uses below, and each entry's
// contract points to the type whose parameters are that entry, so the two lists must stay in the
// same order.
const ImportParams importParams[16] = {
    {RES_ORE, &models.resources.ore, &portImportOre, 900000, 2700000, "/2700"},
    {RES_METAL, &models.resources.metal, &portImportMetal, 150000, 450000, "/450"},
    {RES_MINERALS, &models.resources.minerals, &portImportMinerals, 900000, 2700000, "/2700"},
    {RES_GLASS, &models.resources.glass, &portImportGlass, 60000, 180000, "/180"},
    {RES_LOGS, &models.resources.logs, &portImportLogs, 270000, 770000, "/770"},
    {RES_LUMBER, &models.resources.lumber, &portImportLumber, 180000, 540000, "/540"},
    {RES_PRODUCE, &models.resources.produce, &portImportProduce, 165000, 495000, "/495"},
    {RES_FOOD, &models.resources.food, &portImportFood, 120000, 360000, "/360"},
    {RES_OIL, &models.resources.oil, &portImportOil, 450000, 1350000, "/1350"},
    {RES_FUEL, &models.resources.fuel, &portImportFuel, 180000, 540000, "/540"},
    {RES_SEMICONDUCTORS, &models.resources.semiconductors, &portImportSemiconductors, 9000, 27000, "/27"},
    {RES_CEMENT, &models.resources.cement, &portImportCement, 90000, 270000, "/270"},
    {RES_EXPLOSIVES, &models.resources.explosives, &portImportExplosives, 30000, 90000, "/90"},
    {RES_GOODS, &models.resources.goods, &portImportGoods, 60000, 180000, "/180"},
    {RES_WASTE, &models.resources.waste, &portImportWaste, 270000, 770000, "/770"},
    {RES_PLASTICS, &models.resources.plastics, &portImportPlastics, 30000, 90000, "/90"},
};

// Shared trailing fields of the four special contract types.
#define SPECIAL CONTRACT_CATEGORY_SPECIAL, 0, nullptr
KIV() extern const Contract reputationUpContract = {&KIV_VAR_reputationUpContract, "Public Address", &spr.icons.reputation[0], nullptr, SPECIAL, reputationUpContractInit, nullptr};
KIV() extern const Contract reputationMultiplierContract0 = {&KIV_VAR_reputationMultiplierContract0, "Campaign Promises", &spr.icons.reputationMultiplier[0], nullptr, SPECIAL, reputationMultiplierContractInit, &MODE0};
KIV() extern const Contract reputationMultiplierContract1 = {&KIV_VAR_reputationMultiplierContract1, "Campaign Promises", &spr.icons.reputationMultiplier[0], nullptr, SPECIAL, reputationMultiplierContractInit, &MODE1};
KIV() extern const Contract reputationMultiplierContract2 = {&KIV_VAR_reputationMultiplierContract2, "Campaign Promises", &spr.icons.reputationMultiplier[0], nullptr, SPECIAL, reputationMultiplierContractInit, &MODE2};

// Icons, category and init for import type i. i selects both the resource icon and the
// importParams entry.
#define IMPORT(i) &spr.icons.imports[0], &spr.icons.resources[i], CONTRACT_CATEGORY_IMPORT, 0, nullptr, portImportInit, &importParams[i]
KIV() extern const Contract portImportOre = {&KIV_VAR_portImportOre, "Ore Import", IMPORT(0)};
KIV() extern const Contract portImportMetal = {&KIV_VAR_portImportMetal, "Metal Import", IMPORT(1)};
KIV() extern const Contract portImportMinerals = {&KIV_VAR_portImportMinerals, "Mineral Import", IMPORT(2)};
KIV() extern const Contract portImportGlass = {&KIV_VAR_portImportGlass, "Glass Import", IMPORT(3)};
KIV() extern const Contract portImportLogs = {&KIV_VAR_portImportLogs, "Log Import", IMPORT(4)};
KIV() extern const Contract portImportLumber = {&KIV_VAR_portImportLumber, "Lumber Import", IMPORT(5)};
KIV() extern const Contract portImportProduce = {&KIV_VAR_portImportProduce, "Produce Import", IMPORT(6)};
KIV() extern const Contract portImportFood = {&KIV_VAR_portImportFood, "Food Import", IMPORT(7)};
KIV() extern const Contract portImportOil = {&KIV_VAR_portImportOil, "Crude Oil Import", IMPORT(8)};
KIV() extern const Contract portImportFuel = {&KIV_VAR_portImportFuel, "Fuel Import", IMPORT(9)};
KIV() extern const Contract portImportSemiconductors = {&KIV_VAR_portImportSemiconductors, "Semiconductor Import", IMPORT(10)};
KIV() extern const Contract portImportCement = {&KIV_VAR_portImportCement, "Cement Import", IMPORT(11)};
KIV() extern const Contract portImportExplosives = {&KIV_VAR_portImportExplosives, "Explosives Import", IMPORT(12)};
KIV() extern const Contract portImportGoods = {&KIV_VAR_portImportGoods, "Goods Import", IMPORT(13)};
KIV() extern const Contract portImportWaste = {&KIV_VAR_portImportWaste, "Waste Import", IMPORT(14)};
KIV() extern const Contract portImportPlastics = {&KIV_VAR_portImportPlastics, "Plastics Import", IMPORT(15)};

#include "src/contracts/CardContracts.kiv"
