// The victory conditions (see Victory.h).
#include "src/contracts/Victory.h"

#include <cstdio>

#include "src/Achievements.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Port.h"
#include "src/structures/Town.h"

static const char VORN_SRC[] = "src/contracts/Victory";

// Exported totals are kept in thousandths per good index. A missing dock or an index past
// CGV_RESOURCE_COUNT gives 0 rather than reading outside the port's array.
uint64_t vicExported(const CGVScene *s, uint32_t goodIndex) {
    if (!s->exportDock || goodIndex >= CGV_RESOURCE_COUNT) return 0;
    return reinterpret_cast<CGVPort *>(s->exportDock)->exported[goodIndex];
}

// Adds every good's exported total, so the result is also in thousandths.
uint64_t vicExportedTotal(const CGVScene *scene) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) sum += vicExported(scene, i);
    return sum;
}

uint32_t vicTownGain(const CGVScene *s) {
    return s->townHall ? cgvTownReputationGain(reinterpret_cast<CGVStructure *>(s->townHall)->industry) : 0;
}

const VictoryResourceParams *vicResourceParams(const ContractInstance *c) {
    return static_cast<const VictoryResourceParams *>(c->type->parameters);
}

// The mask keeps the index within 0 to 15.
uint32_t vicResourceGood(const VictoryResourceParams *p) { return uint32_t(kivIndex_CGVResource(int32_t(p->good))) & 15; }

// The four fixed goals are recognised by type identity; any other type is read as a resource goal,
// so it must carry VictoryResourceParams as its parameters.
static uint32_t achievementOf(const ContractInstance *c) {
    const Contract *t = c->type;
    if (t == &vicReputation) return CGV_ACHIEVEMENT_VIC_REPUTATION;
    if (t == &vicTownReputation) return CGV_ACHIEVEMENT_VIC_TOWN_REPUTATION;
    if (t == &vicPower) return CGV_ACHIEVEMENT_VIC_POWER;
    if (t == &vicExportMass) return CGV_ACHIEVEMENT_VIC_EXPORT;
    return vicResourceParams(c)->achievement;
}

// Export goals are set in units while the port counts thousandths, so they are multiplied by 1000.
// The Forge's 50000 units means 50000000 exported thousandths of Metal.
bool vicGoalMet(const ContractInstance *c) {
    const CGVScene *s = c->scene;
    const Contract *t = c->type;
    // Reputation is signed, so the goal is cast to int32_t for the comparison.
    if (t == &vicReputation) return s->state.reputation >= int32_t(VIC_REPUTATION);
    if (t == &vicTownReputation) return vicTownGain(s) >= VIC_TOWN_REPUTATION;
    if (t == &vicPower) return s->power.lastCapacity >= VIC_POWER;
    if (t == &vicExportMass) return vicExportedTotal(s) >= VIC_EXPORT_UNITS * 1000;
    const VictoryResourceParams *p = vicResourceParams(c);
    return vicExported(s, vicResourceGood(p)) >= uint64_t(p->amount) * 1000;
}

// Once the goal holds, the scene is told of the victory with the achievement, and the contract is
// disposed after that report.
void vicCheck(void *instance) {
    auto *c = static_cast<ContractInstance *>(instance);
    if (!vicGoalMet(c)) return;
    sceneVictoryContractCompleted(c->scene, achievementOf(c));
    dispose(&c->d);
}

namespace {

// Four goals have fixed texts. Resource goals are formatted into one static 64-byte buffer that
// the next call overwrites.
const char *describe(ContractInstance *c) {
    static char text[64];
    const Contract *t = c->type;
    if (t == &vicReputation) return "Reach 2500 reputation.";
    if (t == &vicTownReputation) return "Get the Town's end-of-cycle reputation gain up to at least 250";
    if (t == &vicPower) return "Reach a power production capacity of 500MW";
    if (t == &vicExportMass) return "Reach a total exported mass of 125000 resources";
    const VictoryResourceParams *p = vicResourceParams(c);
    std::snprintf(text, sizeof text, "Reach a total exported mass of %u %s", p->amount,
                  kivAttr_CGVResource(int32_t(p->good))->displayName);
    return text;
}

// The same check is added to the step list and the cycle list, so the goal is tested every step
// and at every cycle start.
void activate(ContractInstance *c, uint8_t) {
    CGVScene *s = c->scene;
    instanceListAdd(&s->stepList, &c->d, vicCheck, CGV_STEP_VICTORY, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&s->cycleList, &c->d, vicCheck, CGV_CYCLE_VICTORY, INSTANCE_LIST_AUTO_SEQUENCE);
}

// Victory contracts set no cycles and no save or load hooks; the same card view serves both the
// offer and the active contract.
ContractInstance *vicInit(CGVScene *scene, const Contract *type) {
    ContractInstance *c = contractAllocL("vicInit", VORN_SRC, __LINE__, scene, sizeof(ContractInstance), type, nullptr);
    c->status = CONTRACT_VICTORY;
    c->describe = describe;
    c->activate = activate;
    c->offerView = vicView;
    c->activeView = vicView;
    return c;
}

}  // namespace

// Each creator ignores the cycle and argument; the type alone picks the goal.
ContractInstance *vicReputationInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicTownReputationInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicPowerInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicExportInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicResourceInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }

// Each entry is the achievement, the good's bit and the goal in units.
static const VictoryResourceParams vicMetalParams = {CGV_ACHIEVEMENT_VIC_EXPORT_METAL, RES_METAL, 50000};
static const VictoryResourceParams vicLumberParams = {CGV_ACHIEVEMENT_VIC_EXPORT_LUMBER, RES_LUMBER, 45000};
static const VictoryResourceParams vicGlassParams = {CGV_ACHIEVEMENT_VIC_EXPORT_GLASS, RES_GLASS, 15000};
static const VictoryResourceParams vicFoodParams = {CGV_ACHIEVEMENT_VIC_EXPORT_FOOD, RES_FOOD, 30000};
static const VictoryResourceParams vicSemiconductorsParams = {CGV_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS, RES_SEMICONDUCTORS, 3000};
static const VictoryResourceParams vicCementParams = {CGV_ACHIEVEMENT_VIC_EXPORT_CEMENT, RES_CEMENT, 30000};
static const VictoryResourceParams vicExplosivesParams = {CGV_ACHIEVEMENT_VIC_EXPORT_EXPLOSIVES, RES_EXPLOSIVES, 5000};
static const VictoryResourceParams vicPlasticsParams = {CGV_ACHIEVEMENT_VIC_EXPORT_PLASTICS, RES_PLASTICS, 5000};

KIV_DECLARE_VAR(vicPower);
KIV_DECLARE_VAR(vicTownReputation);
KIV_DECLARE_VAR(vicReputation);
KIV_DECLARE_VAR(vicExportMass);
KIV_DECLARE_VAR(vicMetal);
KIV_DECLARE_VAR(vicLumber);
KIV_DECLARE_VAR(vicGlass);
KIV_DECLARE_VAR(vicFood);
KIV_DECLARE_VAR(vicSemiconductors);
KIV_DECLARE_VAR(vicCement);
KIV_DECLARE_VAR(vicExplosives);
KIV_DECLARE_VAR(vicPlastics);

// VIC fills the victory category, tier 0 and no availability function.
#define VIC CONTRACT_CATEGORY_VICTORY, 0, nullptr
KIV() extern const Contract vicPower = {&KIV_VAR_vicPower, "Powerhouse", &spr.icons.vicBorder[0], &spr.icons.electricity[0], VIC, vicPowerInit, nullptr};
KIV() extern const Contract vicTownReputation = {&KIV_VAR_vicTownReputation, "Residential Region", &spr.icons.vicBorder[0], &spr.icons.housing[0], VIC, vicTownReputationInit, nullptr};
KIV() extern const Contract vicReputation = {&KIV_VAR_vicReputation, "Fame & Fortune", &spr.icons.vicBorder[0], &spr.icons.reputation[0], VIC, vicReputationInit, nullptr};
KIV() extern const Contract vicExportMass = {&KIV_VAR_vicExportMass, "Heavy Industrial", &spr.icons.vicBorder[0], &spr.icons.industry[0], VIC, vicExportInit, nullptr};
KIV() extern const Contract vicMetal = {&KIV_VAR_vicMetal, "The Forge", &spr.icons.vicBorder[0], &spr.icons.resources[1], VIC, vicResourceInit, &vicMetalParams};
KIV() extern const Contract vicLumber = {&KIV_VAR_vicLumber, "Lumberjack", &spr.icons.vicBorder[0], &spr.icons.resources[5], VIC, vicResourceInit, &vicLumberParams};
KIV() extern const Contract vicGlass = {&KIV_VAR_vicGlass, "The Glassworks", &spr.icons.vicBorder[0], &spr.icons.resources[3], VIC, vicResourceInit, &vicGlassParams};
KIV() extern const Contract vicFood = {&KIV_VAR_vicFood, "The Pantry", &spr.icons.vicBorder[0], &spr.icons.resources[7], VIC, vicResourceInit, &vicFoodParams};
KIV() extern const Contract vicSemiconductors = {&KIV_VAR_vicSemiconductors, "The Laboratory", &spr.icons.vicBorder[0], &spr.icons.resources[10], VIC, vicResourceInit, &vicSemiconductorsParams};
KIV() extern const Contract vicCement = {&KIV_VAR_vicCement, "Cementmonger", &spr.icons.vicBorder[0], &spr.icons.resources[11], VIC, vicResourceInit, &vicCementParams};
KIV() extern const Contract vicExplosives = {&KIV_VAR_vicExplosives, "The Armoury", &spr.icons.vicBorder[0], &spr.icons.resources[12], VIC, vicResourceInit, &vicExplosivesParams};
KIV() extern const Contract vicPlastics = {&KIV_VAR_vicPlastics, "Plastics Complex", &spr.icons.vicBorder[0], &spr.icons.resources[15], VIC, vicResourceInit, &vicPlasticsParams};

#include "src/contracts/Victory.kiv"
