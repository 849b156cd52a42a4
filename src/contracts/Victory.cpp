// The victory conditions (see Victory.h).
#include "src/contracts/Victory.h"

#include <cstdio>

#include "src/Achievements.h"
#include "src/CGVPaint.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/contracts/ContractCard.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Port.h"
#include "src/structures/Town.h"

static const char VORN_SRC[] = "src/contracts/Victory";

enum : uint64_t {
    VIC_REPUTATION = 2500,
    VIC_TOWN_REPUTATION = 250,
    VIC_POWER = 500000000,
    VIC_EXPORT_UNITS = 125000,
};

uint64_t vicExported(const CGVScene *s, uint32_t goodIndex) {
    if (!s->exportDock || goodIndex >= CGV_RESOURCE_COUNT) return 0;
    return reinterpret_cast<CGVPort *>(s->exportDock)->exported[goodIndex];
}

uint64_t vicExportedTotal(const CGVScene *scene) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) sum += vicExported(scene, i);
    return sum;
}

static uint32_t townGain(const CGVScene *s) {
    return s->townHall ? cgvTownReputationGain(reinterpret_cast<CGVStructure *>(s->townHall)->industry) : 0;
}

static const VictoryResourceParams *resParams(const ContractInstance *c) {
    return static_cast<const VictoryResourceParams *>(c->type->parameters);
}

static uint32_t goodOf(const VictoryResourceParams *p) { return uint32_t(kivIndex_CGVResource(int32_t(p->good))) & 15; }

static uint32_t achievementOf(const ContractInstance *c) {
    const Contract *t = c->type;
    if (t == &vicReputation) return CGV_ACHIEVEMENT_VIC_REPUTATION;
    if (t == &vicTownReputation) return CGV_ACHIEVEMENT_VIC_TOWN_REPUTATION;
    if (t == &vicPower) return CGV_ACHIEVEMENT_VIC_POWER;
    if (t == &vicExportMass) return CGV_ACHIEVEMENT_VIC_EXPORT;
    return resParams(c)->achievement;
}

bool vicGoalMet(const ContractInstance *c) {
    const CGVScene *s = c->scene;
    const Contract *t = c->type;
    if (t == &vicReputation) return s->state.reputation >= int32_t(VIC_REPUTATION);
    if (t == &vicTownReputation) return townGain(s) >= VIC_TOWN_REPUTATION;
    if (t == &vicPower) return s->power.lastCapacity >= VIC_POWER;
    if (t == &vicExportMass) return vicExportedTotal(s) >= VIC_EXPORT_UNITS * 1000;
    const VictoryResourceParams *p = resParams(c);
    return vicExported(s, goodOf(p)) >= uint64_t(p->amount) * 1000;
}

void vicCheck(void *instance) {
    auto *c = static_cast<ContractInstance *>(instance);
    if (!vicGoalMet(c)) return;
    sceneVictoryContractCompleted(c->scene, achievementOf(c));
    dispose(&c->d);
}

namespace {

const char *describe(ContractInstance *c) {
    static char text[64];
    const Contract *t = c->type;
    if (t == &vicReputation) return "Reach 2500 reputation.";
    if (t == &vicTownReputation) return "Get the Town's end-of-cycle reputation gain up to at least 250";
    if (t == &vicPower) return "Reach a power production capacity of 500MW";
    if (t == &vicExportMass) return "Reach a total exported mass of 125000 resources";
    const VictoryResourceParams *p = resParams(c);
    std::snprintf(text, sizeof text, "Reach a total exported mass of %u %s", p->amount,
                  kivAttr_CGVResource(int32_t(p->good))->displayName);
    return text;
}

void activate(ContractInstance *c, uint8_t) {
    CGVScene *s = c->scene;
    instanceListAdd(&s->stepList, &c->d, vicCheck, CGV_STEP_VICTORY, INSTANCE_LIST_AUTO_SEQUENCE);
    instanceListAdd(&s->cycleList, &c->d, vicCheck, CGV_CYCLE_VICTORY, INSTANCE_LIST_AUTO_SEQUENCE);
}

uint64_t clampTo(uint64_t v, uint64_t max) { return v < max ? v : max; }

// The world of the contract a progress label shows.
const CGVScene *worldOf(const void *contract) { return static_cast<const ContractInstance *>(contract)->scene; }

int32_t reputationValue(VsInt *source) { return worldOf(source->pointer)->state.reputation; }
int32_t reputationMax(VsInt *) { return int32_t(VIC_REPUTATION); }
int32_t townValue(VsInt *source) { return int32_t(clampTo(townGain(worldOf(source->pointer)), INT32_MAX)); }
int32_t townMax(VsInt *) { return int32_t(VIC_TOWN_REPUTATION); }
int32_t powerValue(VsInt *source) { return int32_t(clampTo(worldOf(source->pointer)->power.lastCapacity, VIC_POWER)); }
int32_t powerMax(VsInt *) { return int32_t(VIC_POWER); }
int32_t exportValue(VsInt *source) {
    return int32_t(clampTo(vicExportedTotal(worldOf(source->pointer)) / 1000, VIC_EXPORT_UNITS));
}
int32_t exportMax(VsInt *) { return int32_t(VIC_EXPORT_UNITS); }
int32_t resourceValue(VsInt *source) {
    const VictoryResourceParams *p = resParams(static_cast<ContractInstance *>(source->pointer));
    return int32_t(clampTo(vicExported(worldOf(source->pointer), goodOf(p)) / 1000, p->amount));
}
int32_t resourceMax(VsInt *source) { return int32_t(resParams(static_cast<ContractInstance *>(source->pointer))->amount); }

const char *powerText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    uint64_t w = worldOf(l->maximum.pointer)->power.lastCapacity;
    std::snprintf(l->base.buffer, l->base.bufferSize, "%.*f%s/%uMW", int(cgvPowerUnitDecimals(w)),
                  double(w) / double(cgvPowerUnitDivisor(w)), cgvPowerUnitName(w), 500u);
    return l->base.buffer;
}

const char *exportText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    std::snprintf(l->base.buffer, l->base.bufferSize, "%llu/%i", static_cast<unsigned long long>(vicExportedTotal(worldOf(l->maximum.pointer)) / 1000),
                  int(VIC_EXPORT_UNITS));
    return l->base.buffer;
}

const char *resourceText(VsStr *source) {
    auto *l = static_cast<ProgressLabel *>(source->pointer);
    const VictoryResourceParams *p = resParams(static_cast<ContractInstance *>(l->maximum.pointer));
    std::snprintf(l->base.buffer, l->base.bufferSize, "%llu/%u",
                  static_cast<unsigned long long>(vicExported(worldOf(l->maximum.pointer), goodOf(p)) / 1000), p->amount);
    return l->base.buffer;
}

void view(ContractInstance *c, ContractComponent *card) {
    const Contract *t = c->type;
    ProgressLabel *l;
    if (t == &vicReputation) {
        l = contractProgressLabel(c, "/2500", 0, &spr.icons.reputation[0], reputationValue, reputationMax);
    } else if (t == &vicTownReputation) {
        l = contractProgressLabel(c, "/250", 0, &spr.icons.reputation[0], townValue, townMax);
    } else if (t == &vicPower) {
        l = contractProgressLabel(c, nullptr, 64, &spr.icons.electricity[0], powerValue, powerMax);
        l->base.label.text.pointer = l;
        l->base.label.text.getter = powerText;
    } else if (t == &vicExportMass) {
        l = contractProgressLabel(c, nullptr, 32, &spr.icons.crate[0], exportValue, exportMax);
        l->base.label.text.pointer = l;
        l->base.label.text.getter = exportText;
    } else {
        l = contractProgressLabel(c, nullptr, 32, &spr.icons.resources[goodOf(resParams(c))], resourceValue, resourceMax);
        l->base.label.text.pointer = l;
        l->base.label.text.getter = resourceText;
    }
    barAddOrDispose(&card->bar, &l->base.label.c, 0);
}

ContractInstance *vicInit(CGVScene *scene, const Contract *type) {
    ContractInstance *c = contractAllocL("vicInit", VORN_SRC, __LINE__, scene, sizeof(ContractInstance), type, nullptr);
    c->status = CONTRACT_VICTORY;
    c->describe = describe;
    c->activate = activate;
    c->offerView = view;
    c->activeView = view;
    return c;
}

}  // namespace

ContractInstance *vicReputationInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicTownReputationInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicPowerInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicExportInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }
ContractInstance *vicResourceInit(CGVScene *scene, const Contract *type, uint32_t, uint32_t) { return vicInit(scene, type); }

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
