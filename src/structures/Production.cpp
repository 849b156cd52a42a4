// The ten production industries (see Production.h).
#include "src/structures/Production.h"

#include <cstddef>
#include <cstdio>

#include <GL/gl.h>

#include <initializer_list>
#include <utility>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/CGVIO.h"
#include "src/CGVRandom.h"
#include "src/Markov.h"
#include "src/Scene.h"
#include "src/StepOrder.h"
#include "src/format/Mtllib.h"
#include "src/res/Model.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Looks.h"

// Passed as the file argument, together with __func__ and __LINE__, when a production structure is
// allocated.
static const char VORN_SRC[] = "src/structures/Production";

// All ten kinds share this pool. The electrofuel plant uses the same CGVProduction record as the
// others.
static RecordPool cgvProductionPool{.recordSize = sizeof(CGVProduction), .lineOffset = CGV_STRUCTURE_STEP_LINE};

// The walk fetches the 64 bytes from the industry pointer ahead of the step (cgvStructureStepAdd).
static_assert(offsetof(CGVProduction, soundCountdown) + 2 - offsetof(CGVStructure, industry) <= 64,
              "a production industry's step fields next to its industry pointer");

// ppInit in the steam plant also names its structure with this generator.
MarkovChain *cgvProductionNames = &nameGens.british;

// cgvProductionKindOf identifies a structure's kind by comparing its reader against these
// declarations.
extern const KivDeclaration KIV_FUNC_semiconductorFactoryRead, KIV_FUNC_explosivesFactoryRead,
    KIV_FUNC_cementPlantRead, KIV_FUNC_foodFactoryRead, KIV_FUNC_electrofuelPlantRead, KIV_FUNC_glassworksRead,
    KIV_FUNC_steelMillRead, KIV_FUNC_plasticsPlantRead, KIV_FUNC_sawmillRead, KIV_FUNC_goodsFactoryRead;

namespace {


// Written to every tile of the site by cgvProductionInit.
constexpr uint32_t GROUND_WORD = 0x45D00000u;

// A process descriptor from up to five {good index, amount} pairs.
constexpr CGVProcess process(uint32_t watts, std::initializer_list<std::pair<uint32_t, int32_t>> pairs) {
    CGVProcess p{};
    for (auto [i, a] : pairs) p.amounts[i] = a;
    p.watts = watts;
    return p;
}

// The recipe with its pairs by good index, consumed pairs first; checked only when every
// pair names one good with a nonzero amount.
constexpr CGVRecipe prepared(CGVRecipe r) {
    // A recipe with more than five pairs can never be checked. Only its first five pairs are
    // indexed.
    r.checked = r.n <= 5;
    uint32_t at = 0;
    // Pass 0 takes the consumed (negative) pairs and pass 1 the rest, keeping the written order
    // within each pass. For the semiconductor recipe this gives Logs -4, Minerals -5, Ore -1, then
    // Semiconductors 1, Waste 3.
    for (int pass = 0; pass < 2; pass++)
        for (uint32_t k = 0; k < r.n && k < 5; k++) {
            uint32_t bit = r.goods[k];
            int32_t a = r.amounts[k];
            if ((a < 0) != (pass == 0)) continue;
            // A pair is rejected when its goods word is not exactly one bit below 1 <<
            // CGV_RESOURCE_COUNT, or when its amount is 0. A zero amount is seen only in pass 1,
            // so it is rejected once.
            if (bit == 0 || (bit & (bit - 1)) != 0 || bit >= (1u << CGV_RESOURCE_COUNT) || a == 0) {
                r.checked = false;
                continue;
            }
            // The single set bit gives the good's index, used for stock[] and capacity[].
            r.index[at] = uint8_t(__builtin_ctz(bit));
            r.amount[at] = a;
            at++;
        }
    return r;
}

constexpr CGVProductionKind kind(const char *model, int32_t size, std::initializer_list<const char *> suffixes,
                                 const char *description, const KivDeclaration *reader, double stepKey,
                                 double renderKey, uint8_t power, uint8_t boosts, uint32_t budget,
                                 std::initializer_list<std::pair<uint32_t, int32_t>> capacity, uint32_t in,
                                 uint32_t out, std::initializer_list<CGVRecipe> recipes,
                                 std::initializer_list<CGVProcess> listed) {
    CGVProductionKind k{};
    k.model = model;
    k.size = size;
    uint32_t n = 0;
    for (const char *s : suffixes) k.suffixes[n++] = s;
    k.description = description;
    k.reader = reader;
    k.stepKey = stepKey;
    k.renderKey = renderKey;
    k.usesPower = power;
    // The single power flag sets both usesPower and limitAdjustable.
    k.limitAdjustable = power;
    k.boosts = boosts;
    k.powerBudget = budget;
    for (auto [i, a] : capacity) k.capacity[i] = a;
    k.inputMask = in;
    k.outputMask = out;
    // A kind is gated only if every recipe is checked, non-empty and begins with a consumed good.
    // The electrofuel recipe, {1}, makes that kind ungated.
    k.gated = true;
    for (const CGVRecipe &r : recipes) {
        CGVRecipe c = prepared(r);
        if (!c.checked || c.n == 0 || c.amount[0] >= 0) k.gated = false;
        k.recipes[k.recipeCount++] = c;
    }
    for (const CGVProcess &p : listed) k.listed[k.listedCount++] = p;
    return k;
}

}  // namespace

// Built at compile time and indexed by the CGV_* kind constants. The recipes drive the step. The
// listed processes are only added to each industry's process list in cgvProductionInit.
constexpr CGVProductionKind cgvProductionKinds[CGV_PRODUCTION_KIND_COUNT] = {
    kind("semiconductorFactory", 4,
         {"Semiconductor Factory", "Semiconductors", "Electronics", "Silicon", "Semiconductor Plant"},
         "Deliver Food to boost production speed.\nCannot produce if Waste is full.",
         &KIV_FUNC_semiconductorFactoryRead, CGV_STEP_STRUCTURES, CGV_RENDER_SEMICONDUCTOR, 1, 1, 300000,
         {{GOOD_ORE, 200000}, {GOOD_MINERALS, 1000000}, {GOOD_LOGS, 800000}, {GOOD_FOOD, 16000}, {GOOD_SEMICONDUCTORS, 200000}, {GOOD_WASTE, 600000}},
         RES_ORE | RES_MINERALS | RES_LOGS | RES_FOOD, RES_SEMICONDUCTORS | RES_WASTE,
         {{5, {RES_SEMICONDUCTORS, RES_LOGS, RES_MINERALS, RES_ORE, RES_WASTE}, {1, -4, -5, -1, 3}, 20000, 1, 15}},
         {process(20000, {{GOOD_SEMICONDUCTORS, 1}, {GOOD_LOGS, -4}, {GOOD_MINERALS, -5}, {GOOD_ORE, -1}, {GOOD_WASTE, 3}})}),
    kind("explosivesFactory", 4, {"Explosives Factory", "Explosives", "Blastworks", "Dynamite", "Explosives Plant"},
         "Deliver Food to boost production speed.", &KIV_FUNC_explosivesFactoryRead, CGV_STEP_STRUCTURES, CGV_RENDER_EXPLOSIVES, 1, 1, 500000,
         {{GOOD_MINERALS, 500000}, {GOOD_LOGS, 400000}, {GOOD_FUEL, 100000}, {GOOD_FOOD, 16000}, {GOOD_EXPLOSIVES, 500000}},
         RES_MINERALS | RES_LOGS | RES_FOOD | RES_FUEL, RES_EXPLOSIVES,
         {{4, {RES_EXPLOSIVES, RES_FUEL, RES_LOGS, RES_MINERALS}, {5, -1, -4, -5}, 10000, 5, 50}},
         {process(10000, {{GOOD_EXPLOSIVES, 5}, {GOOD_FUEL, -1}, {GOOD_LOGS, -4}, {GOOD_MINERALS, -5}})}),
    kind("cementPlant", 4, {"Cement Plant", "Cement Kilns", "Cement", "Concrete", "Binding Agents"},
         "Deliver Food to boost production speed.", &KIV_FUNC_cementPlantRead, CGV_STEP_STRUCTURES, CGV_RENDER_CEMENT_PLANTS, 0, 1, 0,
         {{GOOD_ORE, 100000}, {GOOD_MINERALS, 350000}, {GOOD_FUEL, 50000}, {GOOD_FOOD, 16000}, {GOOD_CEMENT, 250000}},
         RES_ORE | RES_MINERALS | RES_FOOD | RES_FUEL, RES_CEMENT,
         {{4, {RES_CEMENT, RES_MINERALS, RES_FUEL, RES_ORE}, {5, -7, -1, -2}, 0, 8, 80}},
         {process(0, {{GOOD_CEMENT, 5}, {GOOD_MINERALS, -7}, {GOOD_FUEL, -1}, {GOOD_ORE, -2}})}),
    kind("foodFactory", 4, {"Food Factory", "Foods", "Food Processing", "Cannery", "Kitchen"},
         "Provide Power to boost production speed.\nCannot produce if Waste is full.", &KIV_FUNC_foodFactoryRead,
         CGV_STEP_STRUCTURES, CGV_RENDER_FOOD_FACTORIES, 1, 0, 100000, {{GOOD_PRODUCE, 800000}, {GOOD_FOOD, 600000}, {GOOD_WASTE, 200000}}, RES_PRODUCE,
         RES_FOOD | RES_WASTE, {{3, {RES_FOOD, RES_PRODUCE, RES_WASTE}, {3, -4, 1}, 500, 200, 200}},
         {process(500, {{GOOD_FOOD, 3}, {GOOD_PRODUCE, -4}, {GOOD_WASTE, 1}})}),
    // The electrofuel plant has its own step (at CGV_STEP_ELECTROFUEL, from the grid's surplus).
    kind("electrofuelPlant", 3, {"Electrofuel Plant", "Electrofuel", "E-fuel Plant", "E-fuel Facility", "E-fuel"},
         nullptr, &KIV_FUNC_electrofuelPlantRead, CGV_STEP_ELECTROFUEL, CGV_RENDER_ELECTROFUEL, 0, 0, 180000000, {{GOOD_FUEL, 1000000}}, 0, RES_FUEL,
         {{1, {RES_FUEL}, {1}, 1200000, 150, 150}}, {process(1200000, {{GOOD_FUEL, 1}})}),
    kind("glassworks", 4, {"Glassworks", "Glass", "Glass Factory", "Glass Production", "Glassmakers"},
         "Requires Fuel or Power or both.\nDeliver Food to boost production speed.", &KIV_FUNC_glassworksRead, CGV_STEP_STRUCTURES,
         CGV_RENDER_GLASSWORKS, 1, 1, 2500000, {{GOOD_MINERALS, 1000000}, {GOOD_FUEL, 100000}, {GOOD_FOOD, 16000}, {GOOD_GLASS, 300000}},
         RES_MINERALS | RES_FOOD | RES_FUEL, RES_GLASS,
         {{3, {RES_GLASS, RES_MINERALS, RES_FUEL}, {3, -10, -1}, 0, 1, 10},
          {2, {RES_GLASS, RES_MINERALS}, {3, -10}, 250000, 1, 10}},
         {process(0, {{GOOD_GLASS, 3}, {GOOD_MINERALS, -10}, {GOOD_FUEL, -1}}), process(250000, {{GOOD_GLASS, 3}, {GOOD_MINERALS, -10}})}),
    kind("steelMill", 4, {"Steel Mill", "Steelworks", "Ironworks", "Foundry", "Blast Furnace"},
         "Deliver Food to boost production speed.\nBeware the full speed Power demand", &KIV_FUNC_steelMillRead, CGV_STEP_STRUCTURES,
         CGV_RENDER_STEEL_MILLS, 1, 1, 45000000, {{GOOD_ORE, 1000000}, {GOOD_FOOD, 16000}, {GOOD_METAL, 500000}}, RES_ORE | RES_FOOD, RES_METAL,
         {{2, {RES_METAL, RES_ORE}, {1, -2}, 75000, 60, 600}}, {process(75000, {{GOOD_METAL, 1}, {GOOD_ORE, -2}})}),
    kind("plasticsPlant", 4, {"Plastics Plant", "Polymers", "Plastics", "Synthetics", "Plastics Factory"},
         "Deliver Food to boost production speed.\nCannot produce if Waste is full.", &KIV_FUNC_plasticsPlantRead,
         CGV_STEP_STRUCTURES, CGV_RENDER_PLASTICS, 1, 1, 500000,
         {{GOOD_LOGS, 500000}, {GOOD_PRODUCE, 500000}, {GOOD_FUEL, 1000000}, {GOOD_FOOD, 16000}, {GOOD_PLASTICS, 500000}, {GOOD_WASTE, 500000}},
         RES_LOGS | RES_PRODUCE | RES_FOOD | RES_FUEL, RES_PLASTICS | RES_WASTE,
         {{5, {RES_PLASTICS, RES_PRODUCE, RES_FUEL, RES_LOGS, RES_WASTE}, {1, -1, -2, -1, 1}, 10000, 5, 50}},
         {process(10000, {{GOOD_PLASTICS, 1}, {GOOD_PRODUCE, -1}, {GOOD_FUEL, -2}, {GOOD_LOGS, -1}, {GOOD_WASTE, 1}})}),
    kind("sawmill", 4, {"Sawmill", "Lumber Mill", "Lumber Yard", "Buzzsaw", "Lumber"},
         "Provide Food and/or Power to boost production speed.\nCannot produce if Waste is full.",
         &KIV_FUNC_sawmillRead, CGV_STEP_STRUCTURES, CGV_RENDER_SAWMILLS, 1, 1, 85000,
         {{GOOD_LOGS, 800000}, {GOOD_FOOD, 16000}, {GOOD_LUMBER, 600000}, {GOOD_WASTE, 200000}}, RES_LOGS | RES_FOOD,
         RES_LUMBER | RES_WASTE,
         {{3, {RES_LUMBER, RES_LOGS, RES_WASTE}, {3, -4, 1}, 0, 3, 30},
          {3, {RES_LUMBER, RES_LOGS, RES_WASTE}, {3, -4, 1}, 500, 30, 170}},
         {process(0, {{GOOD_LUMBER, 3}, {GOOD_LOGS, -4}, {GOOD_WASTE, 1}})}),
    kind("goodsFactory", 4, {"Goods Factory", "Goods", "Factory", "Merchandise", "Commodities"},
         "Provide Food and/or Power to boost production speed.\nCannot produce if Waste is full.",
         &KIV_FUNC_goodsFactoryRead, CGV_STEP_STRUCTURES, CGV_RENDER_GOODS_FACTORIES, 1, 1, 45000,
         {{GOOD_METAL, 400000}, {GOOD_LUMBER, 600000}, {GOOD_FOOD, 16000}, {GOOD_GOODS, 800000}, {GOOD_WASTE, 200000}},
         RES_METAL | RES_LUMBER | RES_FOOD, RES_GOODS | RES_WASTE,
         {{4, {RES_GOODS, RES_LUMBER, RES_METAL, RES_WASTE}, {4, -3, -2, 1}, 0, 1, 10},
          {4, {RES_GOODS, RES_LUMBER, RES_METAL, RES_WASTE}, {4, -3, -2, 1}, 500, 9, 90}},
         {process(0, {{GOOD_GOODS, 4}, {GOOD_LUMBER, -3}, {GOOD_METAL, -2}, {GOOD_WASTE, 1}})}),
};

namespace {

// Walks every recipe of every kind and returns false at the first one prepared() could not check.
constexpr bool allRecipesChecked() {
    for (const CGVProductionKind &k : cgvProductionKinds)
        for (uint32_t r = 0; r < k.recipeCount; r++)
            if (!k.recipes[r].checked) return false;
    return true;
}
// If any recipe in the table is unchecked, the build stops here.
static_assert(allRecipesChecked(), "every recipe pair names one good with a nonzero amount");

// A recipe the kind table could not check runs the checked process, which raises its fault.
[[gnu::noinline, gnu::cold]] int32_t checkedRecipeUnits(CGVIndustry *in, const CGVRecipe &c, int32_t maxUnits) {
    // A negative result from the process is reported as 0 units.
    int32_t made = cgvIndustryProcessInline(c.n, in, c.watts, maxUnits, c.goods, c.amounts);
    return made > 0 ? made : 0;
}

// One recipe's units this step, as cgvIndustryProcessInline makes them, for the production
// step, which uses only a positive count: 0 as soon as one pair leaves room for no unit
// (nothing has changed then). The room of a pair limits the units only when it is below the
// amount of all of them, so most steps divide nothing.
inline int32_t recipeUnits(CGVIndustry *in, const CGVRecipe &c, int32_t maxUnits) {
    if (!c.checked) return checkedRecipeUnits(in, c, maxUnits);
    // A recipe that needs power, while the power limit is 0, clears the draw and makes nothing,
    // before any stock is looked at.
    if (c.watts > 0 && in->powerLimit == 0) {
        in->powerDraw = 0;
        return 0;
    }
    int32_t units = maxUnits;
    // A maximum of 0 or less returns 0 and leaves powerDraw untouched.
    if (units <= 0) return 0;
    for (uint32_t k = 0; k < c.n; k++) {
        uint32_t i = c.index[k];
        int32_t a = c.amount[k];
        // For produced goods the room is the free capacity; for consumed goods it is the stock.
        // int64_t keeps the product per * units from overflowing.
        int64_t room = a > 0 ? int64_t(in->capacity[i]) - in->stock[i] : int64_t(in->stock[i]);
        int64_t per = a > 0 ? int64_t(a) : -int64_t(a);
        if (room < per * units) {
            if (room < per) return 0;
            // Example: Logs at -4 per unit, 50 units asked for, and 100 Logs in stock. Since 100 <
            // 200, units drops to 25, and the remaining pairs are checked against 25.
            units = int32_t(room / per);  // from 1 to units - 1
        }
    }
    // Every recipe that reaches this point overwrites powerDraw. A recipe that stopped early for
    // lack of room leaves the draw an earlier recipe set.
    if (c.watts == 0) in->powerDraw = 0;
    else units = cgvIndustryProcessPower(in, c.watts, units);
    // Consumed amounts are negative, so stock falls by the amount times the units, and produced
    // stock rises by the same rule.
    for (uint32_t k = 0; k < c.n; k++) in->stock[c.index[k]] += c.amount[k] * units;
    return units;
}

// The sound a kind plays while it works, or null.
const Sound *workSound(const CGVProductionKind *k) {
    if (k == &cgvProductionKinds[CGV_GLASSWORKS]) return &sounds.lava;
    if (k == &cgvProductionKinds[CGV_STEEL_MILL]) return &sounds.arcFurnace;
    if (k == &cgvProductionKinds[CGV_SAWMILL]) return &sounds.sawmill;
    return nullptr;
}
}  // namespace

// Every kind has a reader of its own, so a match is unique. Any structure whose reader is not in
// the table gives -1.
int32_t cgvProductionKindOf(const CGVStructure *structure) {
    for (uint32_t k = 0; k < CGV_PRODUCTION_KIND_COUNT; k++)
        if (structure->reader == cgvProductionKinds[k].reader) return int32_t(k);
    return -1;
}

namespace {
// The work sounds are looks only: their timer runs on the looks generator and never touches
// the world. Called when the step made units or a sound timer runs.
[[gnu::noinline]] void workSoundStep(CGVProduction *p, int32_t units) {
    const CGVProductionKind *k = p->kind;
    const Sound *source = workSound(k);
    if (!source) return;
    bool saw = k == &cgvProductionKinds[CGV_SAWMILL];
    // The sound's place, worked out only when a sound is played or adjusted.
    auto at = [p, k] {
        return cgvIndustrySoundAt(p->s.scene, float(p->s.x) + float(k->size) / 2, float(p->s.y) + float(k->size) / 2);
    };
    // Example timing: a new sound starts only when units were made and the timer has reached 0. It
    // is then re-placed for 300 steps, and the next one waits 599 plus up to 301 times the random
    // value. This step returns without counting down.
    if (units > 0 && p->soundTimer == 0) {
        if (Sound *sound = cgvIndustrySound(&p->s, &p->sound, source)) {
            double r = cgvLooksRandom();
            // The sawmill plays at volume 0.5 with pitch 0.95 + 0.1 * r. The others play at 0.33
            // with pitch 0.975 + 0.05 * r.
            cgvIndustrySoundPlay(&p->s, sound, at(), saw ? 0.5f : 0.33f,
                             float(saw ? 0.95 + 0.1 * r : 0.975 + 0.05 * r));
        }
        p->soundCountdown = 300;
        p->soundTimer = uint16_t(599 + uint32_t(cgvLooksRandom() * 301));
        return;
    }
    if (p->soundCountdown > 0) {
        // While the countdown runs, the playing sound is moved to the site centre again on each
        // step.
        if (p->sound) cgvIndustrySoundAdjust(&p->s, p->sound, at(), 0.33f);
        p->soundCountdown--;
    }
    // The timers advance only on steps where productionRun calls this function. Once both reach 0
    // and nothing is made, they stay at 0.
    if (p->soundTimer > 0) p->soundTimer--;
}

// The recipes in order, then the work sound.
[[gnu::noinline]] void productionRun(CGVProduction *p, CGVIndustry *in, bool boosted) {
    const CGVProductionKind *k = p->kind;
    int32_t units = 0;
    for (uint32_t r = 0; r < k->recipeCount; r++) {
        const CGVRecipe &c = k->recipes[r];
        // Every recipe runs each step, and their units are added together. Each is limited by its
        // most value, or by its mostBoosted value when the industry is boosted.
        units += recipeUnits(in, c, boosted ? c.mostBoosted : c.most);
    }
    // With nothing made and both sound timers at 0 the sound has nothing to do.
    if (units > 0 || (p->soundTimer | p->soundCountdown) != 0) workSoundStep(p, units);
}
}  // namespace

void cgvProductionStep(void *instance) {
    auto *p = static_cast<CGVProduction *>(instance);
    const CGVProductionKind *k = p->kind;
    CGVIndustry *in = p->s.industry;
    if (!in) return;
    // cgvIndustryBoost is called on every step of a boosting kind, even one that then turns out
    // idle. Non-boosting kinds never call it.
    bool boosted = k->boosts && cgvIndustryBoost(in);
    // The shortcut is skipped while a sound timer runs, so the timers keep counting down.
    if (k->gated && (p->soundTimer | p->soundCountdown) == 0) {
        // An idle industry, the usual case: no recipe has its first consumed good, and none
        // stops at a power limit of 0 (which would clear the draw). Nothing is made or changes.
        bool idle = true;
        for (uint32_t r = 0; r < k->recipeCount && idle; r++) {
            const CGVRecipe &c = k->recipes[r];
            // prepared() puts consumed pairs first, so index[0] and amount[0] give the first good
            // used. Example: a food factory with 3 Produce against a need of 4 is idle.
            idle = in->stock[c.index[0]] < -c.amount[0] && (c.watts == 0 || in->powerLimit != 0);
        }
        if (idle) return;
    }
    productionRun(p, in, boosted);
}


// An index outside the kinds gives null, and cgvProductionRender then draws nothing.
Model *cgvProductionModel(uint32_t kind) {
    auto &m = models.structures;
    switch (kind) {
    case CGV_SEMICONDUCTOR_FACTORY: return &m.semiconductorFactory;
    case CGV_EXPLOSIVES_FACTORY: return &m.explosivesFactory;
    case CGV_CEMENT_PLANT: return &m.cementPlant;
    case CGV_FOOD_FACTORY: return &m.foodFactory;
    case CGV_ELECTROFUEL_PLANT: return &m.electrofuelPlant;
    case CGV_GLASSWORKS: return &m.glassworks;
    case CGV_STEEL_MILL: return &m.steelMill;
    case CGV_PLASTICS_PLANT: return &m.plasticsPlant;
    case CGV_SAWMILL: return &m.sawmill;
    case CGV_GOODS_FACTORY: return &m.goodsFactory;
    default: return nullptr;
    }
}

void cgvProductionRender(void *instance) {
    auto *p = static_cast<CGVProduction *>(instance);
    const CGVProductionKind *k = p->kind;
    // The kind index is the entry's position in cgvProductionKinds.
    uint32_t kind = uint32_t(k - cgvProductionKinds);
    if (!cgvIndustryVisible(&p->s, kind == CGV_STEEL_MILL ? 2.5 : 1.0)) return;
    Model *model = cgvProductionModel(kind);
    // A model that is not loaded, with ovo null, is skipped.
    if (!model || !model->ovo) return;
    cgvIndustryDrawBegin(&p->s, k->size / 2.0, k->size / 2.0);
    // The steel mill and the sawmill are drawn part by part. The other kinds draw the whole model
    // in one call.
    if (kind == CGV_STEEL_MILL || kind == CGV_SAWMILL) {
        MtlState state{};
        cgvModelDrawPart(model, 0, &state);
        cgvModelDrawPart(model, 1, &state);
        if (kind == CGV_STEEL_MILL) {
            // The furnace flickers while its sound plays.
            uint16_t c = p->soundCountdown;
            // Part 3 is shown on odd countdown values from 31 to 224, otherwise part 2. The
            // countdown starts at 300 when the sound starts.
            cgvModelDrawPart(model, (c & 1) && c >= 31 && c <= 224 ? 3 : 2, &state);
        } else if (const CGVIndustry *in = p->s.industry) {
            // Lumber piles use parts from 2 upward and Log piles parts from 6 upward; cgvPileCount
            // gives each count from the stock.
            uint32_t lumber = cgvPileCount(in->stock[GOOD_LUMBER], 250000, 4), logs = cgvPileCount(in->stock[GOOD_LOGS], 250000, 4);
            for (uint32_t i = 0; i < lumber; i++) cgvModelDrawPart(model, 2 + i, &state);
            for (uint32_t i = 0; i < logs; i++) cgvModelDrawPart(model, 6 + i, &state);
        }
        // Resets the material state that the part-by-part draws set up.
        mtlReset(&state);
    } else {
        modelVBORender(model);
    }
    cgvIndustryDrawEnd();
}

// The electrofuel plant turns the surplus of the step so far into Fuel, 1.2 MW a unit, never
// pushing the grid into deficit.
void cgvElectrofuelStep(void *instance) {
    auto *p = static_cast<CGVProduction *>(instance);
    CGVIndustry *in = p->s.industry;
    if (!in) return;
    const CGVPower *power = &p->s.scene->power;
    // A unit needs a surplus strictly greater than 1.2 MW. A surplus of exactly 1,200,000 W makes
    // nothing.
    if (power->supply <= power->demand + 1200000) return;
    // Example: a surplus of 3,000,000 W gives n = 2, which uses 2.4 MW and leaves 0.6 MW. n is
    // then capped at 150 units.
    uint64_t n = (power->supply - power->demand) / 1200000;
    if (n > 150) n = 150;
    p->lastUnits = uint32_t(n);
    cgvIndustryProcess(1, in, 1200000, int32_t(n), RES_FUEL, 1);
}

// Writes version 0, x, y in the order productionRead reads them.
void cgvProductionWrite(CGVStructure *structure, OutputStream *out) {
    cgvIOWriteU(out, 0);
    cgvIOWriteU(out, uint32_t(structure->x));
    cgvIOWriteU(out, uint32_t(structure->y));
}

void cgvStructureRequireOnMap(const CGVMap *map, int32_t x, int32_t y, int32_t width, int32_t height) {
    // The coordinates are widened to int64_t so that x + width cannot overflow before the
    // comparison.
    if (x < 0 || y < 0 || int64_t(x) + width > map->width || int64_t(y) + height > map->height)
        THROW(EX_BAD_DATA, "Structure outside the map at %i, %i", x, y);
}

// The highest of the four corners of tile (x, y). Example: corners 3, 5, 4, 4 give 5.
uint8_t cgvTileHighestCorner(const CGVMap *map, int32_t x, int32_t y) {
    uint8_t ground = 0;
    for (int32_t dy = 0; dy <= 1; dy++)
        for (int32_t dx = 0; dx <= 1; dx++) {
            uint8_t h = cgvMapCornerHeight(map, x + dx, y + dy);
            if (h > ground) ground = h;
        }
    return ground;
}

void cgvProductionInit(CGVProduction *p, CGVScene *scene, uint32_t kindIndex, int32_t x, int32_t y, CGVIndustry *industry) {
    // Both checks and the map check run before cgvStructureInit, so a bad input throws before the
    // structure is set up.
    if (kindIndex >= CGV_PRODUCTION_KIND_COUNT) THROW(EX_ILLEGAL, "No production kind %u", kindIndex);
    if (!industry) THROW(EX_BAD_DATA, "Industry missing for a production structure");
    const CGVProductionKind *k = &cgvProductionKinds[kindIndex];
    CGVScene *sc = scene;
    CGVMap *map = &sc->map;
    cgvStructureRequireOnMap(&scene->map, x, y, k->size, k->size);
    // The whole site's ground height is taken from its top-left tile only.
    uint8_t ground = cgvTileHighestCorner(&scene->map, x, y);
    cgvStructureInit(&p->s, scene, x, y, k->size, k->size, ground, k->reader, cgvProductionWrite);
    p->kind = k;
    p->s.flags = CGV_TRAITS_INDUSTRY;
    cgvStructureSetIndustry(&p->s, industry, true);
    char cardName[64];
    // For example, "steelMill" gives "steelMillCard". A name longer than the 64-byte buffer is cut
    // short by snprintf.
    std::snprintf(cardName, sizeof cardName, "%sCard", k->model);  // the card variable is named after the model
    industry->card = cgvStructureKindCard(cardName);
    cgvStructureNameGenN(&p->s, cgvProductionNames, 5, k->suffixes);
    industry->description = k->description;
    // Each listed process is added by the address of its entry in the constant kind table.
    for (uint32_t i = 0; i < k->listedCount; i++) aListAdd(&industry->processes, value64P(&k->listed[i]));
    // Capacities and masks are added to whatever the industry already holds.
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) industry->capacity[i] += k->capacity[i];
    industry->inputMask |= k->inputMask;
    industry->outputMask |= k->outputMask;
    industry->usesPower = k->usesPower;
    industry->limitAdjustable = k->limitAdjustable;
    industry->powerBudget = k->powerBudget;
    cgvMapSetArea(map, x, y, k->size, k->size, GROUND_WORD, &p->s);
    // The electrofuel plant steps from the grid's surplus. All other kinds use the recipe step.
    cgvStructureStepAdd(&p->s, kindIndex == CGV_ELECTROFUEL_PLANT ? cgvElectrofuelStep : cgvProductionStep, k->stepKey);
    instanceListAdd(&sc->renderList, &p->s.d, cgvProductionRender, k->renderKey, INSTANCE_LIST_AUTO_SEQUENCE);
    p->s.tileGround = cgvConcreteGround;
    p->s.select = kindIndex == CGV_ELECTROFUEL_PLANT ? efpSelect : cgvIndustrySelect;
    // Starts the sound timer at a random value scaled by 300, so industries built on the same step
    // start their sounds at different times.
    p->soundTimer = uint16_t(cgvLooksRandom() * 300);
}

CGVProduction *cgvProductionNewL(const char *func, const char *file, int32_t line, CGVScene *scene, uint32_t kind, int32_t x,
                                 int32_t y, CGVIndustry *industry) {
    return disposablePoolNewL<CGVProduction>(&cgvProductionPool, func, file, line, [&](CGVProduction *p) {
        cgvProductionInit(p, scene, kind, x, y, industry);
    });
}

static CGVStructure *productionRead(CGVScene *scene, uint32_t kind, InputStream *in, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(in);
    // Only version 0 is accepted. x and y are checked later, in cgvProductionInit.
    if (version != 0) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    return &cgvProductionNewL(__func__, VORN_SRC, __LINE__, scene, kind, x, y, industry)->s;
}

// Defines, for one kind, a constructor and a reader that pass its fixed kind index to the shared
// functions.
#define CGV_PRODUCTION_KIND(name, index)                                                                    \
    CGVProduction *name##NewL(const char *func, const char *file, int32_t line, CGVScene *scene, int32_t x,  \
                              int32_t y, CGVIndustry *industry) {                                           \
        return cgvProductionNewL(func, file, line, scene, index, x, y, industry);                           \
    }                                                                                                       \
    CGVStructure *name##Read(CGVScene *scene, InputStream *in, CGVIndustry *industry) {                     \
        return productionRead(scene, index, in, industry);                                                  \
    }

CGV_PRODUCTION_KIND(semiconductorFactory, CGV_SEMICONDUCTOR_FACTORY)
CGV_PRODUCTION_KIND(explosivesFactory, CGV_EXPLOSIVES_FACTORY)
CGV_PRODUCTION_KIND(cementPlant, CGV_CEMENT_PLANT)
CGV_PRODUCTION_KIND(foodFactory, CGV_FOOD_FACTORY)
CGV_PRODUCTION_KIND(electrofuelPlant, CGV_ELECTROFUEL_PLANT)
CGV_PRODUCTION_KIND(glassworks, CGV_GLASSWORKS)
CGV_PRODUCTION_KIND(steelMill, CGV_STEEL_MILL)
CGV_PRODUCTION_KIND(plasticsPlant, CGV_PLASTICS_PLANT)
CGV_PRODUCTION_KIND(sawmill, CGV_SAWMILL)
CGV_PRODUCTION_KIND(goodsFactory, CGV_GOODS_FACTORY)

#include "src/structures/Production.kiv"
