// The structure build cards and their build descriptors.
#include "src/cards/BuildCards.h"

#include "Vorn/src/Exception.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/cards/CardFunctions.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Dam.h"
#include "src/structures/Farm.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/Geothermal.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Mines.h"
#include "src/structures/OilDerricks.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/PowerPlant.h"
#include "src/structures/Production.h"

// Source name handed, with the caller's name and __LINE__, to cgvIndustryNewL and to each kind's
// NewL constructor.
static const char VORN_SRC[] = "src/cards/BuildCards";

// Site rule for the descriptors that name it: cgvDepositFind searches the w by h area at x, y for
// a deposit of the type in checkArgument. A result of 0 or more means one was found and null is
// returned; otherwise the descriptor's ruleText comes back as the refusal.
const char *structureBuildDepositCheck(CGVScene *scene, const CGVBuildDescriptor *desc, int32_t x, int32_t y, int32_t w, int32_t h) {
    return cgvDepositFind(&scene->map, x, y, w, h, uint32_t(desc->checkArgument)) >= 0 ? nullptr : desc->ruleText;
}

// Fits damCheck to the check signature: the descriptor, width and height are dropped and only the
// corner x, y reach damCheck, so the dam's own rule decides the site.
static const char *damSiteCheck(CGVScene *scene, const CGVBuildDescriptor *, int32_t x, int32_t y, int32_t, int32_t) {
    return damCheck(scene, x, y);
}

// A kind built with a new industry; the industry goes again when the kind refuses the site.
template <class F>
static CGVStructure *withIndustry(CGVScene *scene, F make) {
    // The industry is made first so that make can hand it to the kind's constructor.
    CGVIndustry *industry = cgvIndustryNewL("withIndustry", VORN_SRC, __LINE__, scene);
    CGVStructure *s = nullptr;
    TRY
        s = make(industry);
    CATCH(EX_ANY)
        if (!industry->owner) dispose(&industry->d);
        // The error goes on to the caller, so a refused site still reads as a failure there.
        RETHROW();
    END_TRY
    return s;
}

static CGVStructure *cementPlantBuild(CGVScene *scene, int32_t x, int32_t y) {
    // The lambda takes scene, x and y by reference; they stay in scope because withIndustry calls
    // it before this function returns.
    return withIndustry(scene, [&](CGVIndustry *i) { return &cementPlantNewL("cementPlantBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *electrofuelPlantBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &electrofuelPlantNewL("electrofuelPlantBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *explosivesFactoryBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &explosivesFactoryNewL("explosivesFactoryBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *farmBuild(CGVScene *scene, int32_t x, int32_t y) {
    // Farm, fuel refinery, logging camp and oil derricks convert their constructor's result with
    // reinterpret_cast; the other industry kinds take the address of its member s.
    return withIndustry(scene, [&](CGVIndustry *i) { return reinterpret_cast<CGVStructure *>(farmNewL("farmBuild", VORN_SRC, __LINE__, scene, x, y, i)); });
}

static CGVStructure *foodFactoryBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &foodFactoryNewL("foodFactoryBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *fuelRefineryBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return reinterpret_cast<CGVStructure *>(fuelRefineryNewL("fuelRefineryBuild", VORN_SRC, __LINE__, scene, x, y, i)); });
}

static CGVStructure *glassworksBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &glassworksNewL("glassworksBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *goodsFactoryBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &goodsFactoryNewL("goodsFactoryBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *ironOreMineBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &ironOreMineNewL("ironOreMineBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *loggingCampBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return reinterpret_cast<CGVStructure *>(loggingCampNewL("loggingCampBuild", VORN_SRC, __LINE__, scene, x, y, i)); });
}

static CGVStructure *oilDerricksBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return reinterpret_cast<CGVStructure *>(oilDerricksNewL("oilDerricksBuild", VORN_SRC, __LINE__, scene, x, y, i)); });
}

static CGVStructure *plasticsPlantBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &plasticsPlantNewL("plasticsPlantBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *sawmillBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &sawmillNewL("sawmillBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *semiconductorFactoryBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &semiconductorFactoryNewL("semiconductorFactoryBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *steelMillBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &steelMillNewL("steelMillBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

static CGVStructure *stripMineBuild(CGVScene *scene, int32_t x, int32_t y) {
    return withIndustry(scene, [&](CGVIndustry *i) { return &stripMineNewL("stripMineBuild", VORN_SRC, __LINE__, scene, x, y, i)->s; });
}

// Industry descriptors with no rule sentence and no check function use CGV_BUILD_NORMAL; each ends
// with the builder defined above and the kind's Read function.
static const CGVBuildDescriptor cementPlantDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 11, nullptr, nullptr, nullptr, 0, 0, cementPlantBuild, cementPlantRead};
static const CGVBuildDescriptor electrofuelPlantDesc = {3, 3, CGV_BUILD_NORMAL, spr.icons.resources + 9, nullptr, nullptr, nullptr, 0, 0, electrofuelPlantBuild, electrofuelPlantRead};
static const CGVBuildDescriptor explosivesFactoryDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 12, nullptr, nullptr, nullptr, 0, 0, explosivesFactoryBuild, explosivesFactoryRead};
static const CGVBuildDescriptor farmDesc = {3, 3, CGV_BUILD_NORMAL, spr.icons.resources + 6, nullptr, nullptr, nullptr, 0, 0, farmBuild, farmRead};
static const CGVBuildDescriptor foodFactoryDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 7, nullptr, nullptr, nullptr, 0, 0, foodFactoryBuild, foodFactoryRead};
static const CGVBuildDescriptor fuelRefineryDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 9, nullptr, nullptr, nullptr, 0, 0, fuelRefineryBuild, fuelRefineryRead};
static const CGVBuildDescriptor glassworksDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 3, nullptr, nullptr, nullptr, 0, 0, glassworksBuild, glassworksRead};
static const CGVBuildDescriptor goodsFactoryDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 13, nullptr, nullptr, nullptr, 0, 0, goodsFactoryBuild, goodsFactoryRead};
// Placed in CGV_BUILD_MINE mode and checked by structureBuildDepositCheck with DEPOSIT_TYPE_ORE as
// its argument.
static const CGVBuildDescriptor ironOreMineDesc = {4, 4, CGV_BUILD_MINE, spr.icons.resources + 0, "Must be placed on an Ore deposit.", spr.icons.resources + 0, structureBuildDepositCheck, DEPOSIT_TYPE_ORE, 0, ironOreMineBuild, ironOreMineRead};
static const CGVBuildDescriptor loggingCampDesc = {3, 3, CGV_BUILD_NORMAL, spr.icons.resources + 4, nullptr, nullptr, nullptr, 0, 0, loggingCampBuild, loggingCampRead};
// The placement mode and the site check are separate fields: this descriptor uses CGV_BUILD_NORMAL
// yet still requires a crude oil deposit through structureBuildDepositCheck.
static const CGVBuildDescriptor oilDerricksDesc = {2, 2, CGV_BUILD_NORMAL, spr.icons.resources + 8, "Must be placed on a Crude Oil deposit.", spr.icons.resources + 8, structureBuildDepositCheck, DEPOSIT_TYPE_OIL, 0, oilDerricksBuild, oilDerricksRead};
static const CGVBuildDescriptor plasticsPlantDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 15, nullptr, nullptr, nullptr, 0, 0, plasticsPlantBuild, plasticsPlantRead};
static const CGVBuildDescriptor sawmillDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 5, nullptr, nullptr, nullptr, 0, 0, sawmillBuild, sawmillRead};
static const CGVBuildDescriptor semiconductorFactoryDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 10, nullptr, nullptr, nullptr, 0, 0, semiconductorFactoryBuild, semiconductorFactoryRead};
static const CGVBuildDescriptor steelMillDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.resources + 1, nullptr, nullptr, nullptr, 0, 0, steelMillBuild, steelMillRead};
// Same shape as the iron ore mine, but checked against DEPOSIT_TYPE_MINERAL.
static const CGVBuildDescriptor stripMineDesc = {6, 6, CGV_BUILD_MINE, spr.icons.resources + 2, "Must be placed on a Mineral deposit.", spr.icons.resources + 2, structureBuildDepositCheck, DEPOSIT_TYPE_MINERAL, 0, stripMineBuild, stripMineRead};
// The dam is built by damBuild directly, not through withIndustry, and damSiteCheck ignores the 0
// argument, the width and the height.
static const CGVBuildDescriptor damDesc = {6, 6, CGV_BUILD_IRREGULAR, spr.icons.water, "Must be placed on a mountainside touching the sea.", spr.icons.water, damSiteCheck, 0, 0, damBuild, damRead};
// Checked against DEPOSIT_TYPE_GEOTHERMAL; built by geoBuild, not through withIndustry.
static const CGVBuildDescriptor geothermalDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.deposits + 3, "Must be placed on a Geothermal deposit.", spr.icons.deposits + 3, structureBuildDepositCheck, DEPOSIT_TYPE_GEOTHERMAL, 0, geoBuild, geothermalRead};
// The power descriptors from here on take their builders from the power headers rather than
// through withIndustry; this one carries a rule sentence but no check function.
static const CGVBuildDescriptor powerPlantDesc = {4, 4, CGV_BUILD_NORMAL, spr.icons.electricity + 0, "Must be placed just above sea level.", spr.icons.electricity + 0, nullptr, 0, 0, powerPlantBuild, powerPlantRead};
// Solar and wind name no site check; their placement modes are CGV_BUILD_IRREGULAR_2 and
// CGV_BUILD_MOUNTAINTOP.
static const CGVBuildDescriptor solarFarmDesc = {7, 7, CGV_BUILD_IRREGULAR_2, spr.icons.weather + 0, nullptr, nullptr, nullptr, 0, 0, sfBuild, solarFarmRead};
static const CGVBuildDescriptor windFarmDesc = {6, 6, CGV_BUILD_MOUNTAINTOP, spr.icons.weather + 1, nullptr, nullptr, nullptr, 0, 0, wfBuild, windFarmRead};

// One declaration per card below, named after it; each card's first member takes the address of
// the matching KIV_VAR_ name.
KIV_DECLARE_VAR(cementPlantCard);
KIV_DECLARE_VAR(electrofuelPlantCard);
KIV_DECLARE_VAR(explosivesFactoryCard);
KIV_DECLARE_VAR(farmCard);
KIV_DECLARE_VAR(foodFactoryCard);
KIV_DECLARE_VAR(fuelRefineryCard);
KIV_DECLARE_VAR(glassworksCard);
KIV_DECLARE_VAR(goodsFactoryCard);
KIV_DECLARE_VAR(ironOreMineCard);
KIV_DECLARE_VAR(loggingCampCard);
KIV_DECLARE_VAR(oilDerricksCard);
KIV_DECLARE_VAR(plasticsPlantCard);
KIV_DECLARE_VAR(sawmillCard);
KIV_DECLARE_VAR(semiconductorFactoryCard);
KIV_DECLARE_VAR(steelMillCard);
KIV_DECLARE_VAR(stripMineCard);
KIV_DECLARE_VAR(damCard);
KIV_DECLARE_VAR(geothermalCard);
KIV_DECLARE_VAR(powerPlantCard);
KIV_DECLARE_VAR(solarFarmCard);
KIV_DECLARE_VAR(windFarmCard);

// Every card here sets CARD_FLAG_BUILD and stores its descriptor's address as its data, which is
// what cardBuildDescriptor returns; except for the dam, the activate slot is null and the
// restriction window is buildCardRestrictionWindowNew.
KIV() extern const Card cementPlantCard = {&KIV_VAR_cementPlantCard, "Cement Plant", "Produces Cement using Minerals, Ore and Fuel.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 49, 10, cardPaintBuild, nullptr, &cementPlantDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card electrofuelPlantCard = {&KIV_VAR_electrofuelPlantCard, "Electrofuel Plant", "Converts excess power into fuel.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 51, 10, cardPaintBuild, nullptr, &electrofuelPlantDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card explosivesFactoryCard = {&KIV_VAR_explosivesFactoryCard, "Explosives Factory", "Produces Explosives using Minerals, Logs, Fuel and Power.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 34, 10, cardPaintBuild, nullptr, &explosivesFactoryDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card farmCard = {&KIV_VAR_farmCard, "Farm", "Grows Produce using nearby empty tiles. Faster growth on fertile land. Can be boosted with Fuel and/or Waste.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 3, 10, cardPaintBuild, nullptr, &farmDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card foodFactoryCard = {&KIV_VAR_foodFactoryCard, "Food Factory", "Refines Produce into Food and generates Waste. Requires Power.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 19, 10, cardPaintBuild, nullptr, &foodFactoryDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card fuelRefineryCard = {&KIV_VAR_fuelRefineryCard, "Fuel Refinery", "Refines any of Crude Oil, Produce, Logs or Waste into Fuel.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 48, 10, cardPaintBuild, nullptr, &fuelRefineryDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card glassworksCard = {&KIV_VAR_glassworksCard, "Glassworks", "Refines Minerals into Glass using Fuel and/or Power.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 18, 10, cardPaintBuild, nullptr, &glassworksDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card goodsFactoryCard = {&KIV_VAR_goodsFactoryCard, "Goods Factory", "Produces Goods using Lumber and Metal.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 50, 10, cardPaintBuild, nullptr, &goodsFactoryDesc, nullptr, buildCardRestrictionWindowNew};
// The description repeats the deposit rule that ironOreMineDesc enforces through
// structureBuildDepositCheck.
KIV() extern const Card ironOreMineCard = {&KIV_VAR_ironOreMineCard, "Iron Ore Mine", "Mines Ore. Must be placed on an Ore deposit.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 0, 10, cardPaintBuild, nullptr, &ironOreMineDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card loggingCampCard = {&KIV_VAR_loggingCampCard, "Logging Camp", "Cuts nearby trees into Logs. Cutting speed increases with Food and/or Fuel. Can be dismantled.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 1, 10, cardPaintBuild, nullptr, &loggingCampDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card oilDerricksCard = {&KIV_VAR_oilDerricksCard, "Oil Derricks", "Extracts Crude Oil using Power. Must be placed on a Crude Oil deposit.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 32, 10, cardPaintBuild, nullptr, &oilDerricksDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card plasticsPlantCard = {&KIV_VAR_plasticsPlantCard, "Plastics Plant", "Produces Plastics using Logs, Produce, Fuel and Power.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 35, 10, cardPaintBuild, nullptr, &plasticsPlantDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card sawmillCard = {&KIV_VAR_sawmillCard, "Sawmill", "Refines Logs into Lumber.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 17, 10, cardPaintBuild, nullptr, &sawmillDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card semiconductorFactoryCard = {&KIV_VAR_semiconductorFactoryCard, "Semiconductor Factory", "Produces Semiconductors using Ore, Minerals, Logs and Power.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 33, 10, cardPaintBuild, nullptr, &semiconductorFactoryDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card steelMillCard = {&KIV_VAR_steelMillCard, "Steel Mill", "Refines Ore into Metal using large amounts of Power.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 16, 10, cardPaintBuild, nullptr, &steelMillDesc, nullptr, buildCardRestrictionWindowNew};
// The card shows the name Mineral Mine; the code refers to it as stripMine throughout.
KIV() extern const Card stripMineCard = {&KIV_VAR_stripMineCard, "Mineral Mine", "Mines Minerals. Must be placed on a mineral deposit.", CT_INDUSTRY_BUILD, CARD_FLAG_BUILD, 2, 10, cardPaintBuild, nullptr, &stripMineDesc, nullptr, buildCardRestrictionWindowNew};
// The dam is the only card here with an activate function, damCardActivate: it makes the build
// tool current and then previews dam sites for it. Its restriction window,
// damRestrictionWindowNew, rewires the TestPlacement toggle to preview as well.
KIV() extern const Card damCard = {&KIV_VAR_damCard, "Dam", "Generates power from rainfall. Stores excess power. Must be placed on a mountainside touching the water.", CT_POWER_BUILD, CARD_FLAG_BUILD, 0, 15, cardPaintBuild, damCardActivate, &damDesc, nullptr, damRestrictionWindowNew};
// Geothermal, power plant, solar and wind cards are CT_POWER_BUILD like the dam, and otherwise use
// the default activate and restriction window.
KIV() extern const Card geothermalCard = {&KIV_VAR_geothermalCard, "Geothermal Plant", "Generates power. Must be placed on a Geothermal deposit.", CT_POWER_BUILD, CARD_FLAG_BUILD, 1, 15, cardPaintBuild, nullptr, &geothermalDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card powerPlantCard = {&KIV_VAR_powerPlantCard, "Steam Power Plant", "Generates power from fuel. Must be placed just above sea level.", CT_POWER_BUILD, CARD_FLAG_BUILD, 0, 15, cardPaintBuild, nullptr, &powerPlantDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card solarFarmCard = {&KIV_VAR_solarFarmCard, "Solar Farm", "Generates power from sunlight.", CT_POWER_BUILD, CARD_FLAG_BUILD, 1, 15, cardPaintBuild, nullptr, &solarFarmDesc, nullptr, buildCardRestrictionWindowNew};
KIV() extern const Card windFarmCard = {&KIV_VAR_windFarmCard, "Wind Farm", "Generates power from wind.", CT_POWER_BUILD, CARD_FLAG_BUILD, 1, 15, cardPaintBuild, nullptr, &windFarmDesc, nullptr, buildCardRestrictionWindowNew};

// A null card, or one without CARD_FLAG_BUILD, gives null; otherwise the card's data is returned
// as its descriptor.
const CGVBuildDescriptor *cardBuildDescriptor(const Card *card) {
    return card && (card->flags & CARD_FLAG_BUILD) ? static_cast<const CGVBuildDescriptor *>(card->data) : nullptr;
}

// Only a card the players hold (in the hand or among the bonus cards) builds: a shop card or
// a card being dealt is no one's to play.
const CGVBuildDescriptor *buildCardInstanceDescriptor(void *instance) {
    // Typed as void * to match structureBuildCardServices, which cgvWireUI fills with this
    // function and the two below.
    auto *held = static_cast<CardInstance *>(instance);
    // A null instance gives null; so does a held card that is not a build card, by way of
    // cardBuildDescriptor.
    if (!held || (held->location != CL_HAND && held->location != CL_BONUS)) return nullptr;
    return cardBuildDescriptor(held->card);
}
const char *buildCardInstanceName(void *instance) {
    // Gives "?" for a null instance, so callers always get a printable name.
    return instance ? static_cast<CardInstance *>(instance)->card->name : "?";
}
// Gives 0 for a null instance.
uint32_t buildCardInstanceID(void *instance) { return instance ? static_cast<CardInstance *>(instance)->id : 0; }

#include "src/cards/BuildCards.kiv"
