// Cards: the table of every card with its figures, the hand and the bonus deal, the shop's
// deals, purchases, keeps and rerolls, the card actions on the world, the save sections with
// damaged input refused, and two scenes fed the same actions in lockstep.
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/Achievements.h"
#include "src/CGVId.h"
#include "src/CGVNetMessage.h"
#include "src/ErrorMessages.h"
#include "src/Main.h"
#include "src/Refusal.h"
#include "src/StateHash.h"
#include "src/cards/BuildCards.h"
#include "src/cards/CardWindows.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Window.h"
#include "src/cards/EventCards.h"
#include "src/cards/ResourceCards.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Production.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/StructureBuild.h"
#include "testkit/StructureTestKit.h"
#include "src/SceneScreen.h"

// The network action descriptors that act hands to cgvNetActionImpl with a record, so each test
// issues a card action through the same entry a received message takes rather than calling the
// handlers one by one.
extern const KivDeclaration KIV_STRUCT_NetSellCard, KIV_STRUCT_NetBuyCard, KIV_STRUCT_NetKeepCard,
    KIV_STRUCT_NetShopReroll, KIV_STRUCT_NetRemoveStigma, KIV_STRUCT_NetFindDeposits, KIV_STRUCT_NetAddCardSlot,
    KIV_STRUCT_NetReputationUp, KIV_STRUCT_NetReputationMultiplier, KIV_STRUCT_NetReduceIndustryDistance,
    KIV_STRUCT_NetIncreaseTrainStationRange, KIV_STRUCT_NetIncreaseTrainLoadingSpeed, KIV_STRUCT_NetMetaAny,
    KIV_STRUCT_NetIndustrialAid, KIV_STRUCT_NetMoveIndustry, KIV_STRUCT_NetImport, KIV_STRUCT_NetResourceAid,
    KIV_STRUCT_NetLoggingCampDismantle, KIV_STRUCT_NetStructureBuild;

namespace {

using structurekit::VORN_SRC;

// Fixture for every card test: the named-kind kit's setup and then the card table, so tests that
// never start a game, such as the table checks, still see all the cards.
class CardTest : public structurekit::NamedKindTest {
protected:
    // allCardsInit runs after the kit's setup; calling it again keeps the table it already built,
    // as the first test checks, so running it for every test is harmless.
    void SetUp() override {
        NamedKindTest::SetUp();
        allCardsInit(&mainDisp);
    }

    // A new game on a small flat map with the standard configuration's cards.
    void cardGame(uint64_t seed = 1) {
        // Only the seed and a 65 by 65 size change from the default configuration, so the deals
        // depend on the seed alone: seed 1 twice deals the same shop, seed 2 a different one.
        CGVGameConf conf = defaultConf();
        conf.seed = seed;
        conf.width = conf.height = 65;
        newGame(conf);
    }
};

// These accessors read cgvScene at each call, so after a test points cgvScene at another scene
// they read that scene, not the one that was running when the test began.
const AList &hand() { return cgvScene->cards.hand; }
const AList &bonus() { return cgvScene->cards.bonus; }
const AList &deals() { return cgvScene->cardShop.deals; }
// Each AList slot holds a CardInstance pointer in its p member; the index is not checked here, so
// callers keep i below list.count.
CardInstance *at(const AList &list, uint32_t i) { return static_cast<CardInstance *>(list.data[i].p); }
// Card display names in list order, so a whole hand or deal row compares in one expectation,
// duplicates and order included.
std::vector<std::string> names(const AList &list) {
    std::vector<std::string> r;
    for (uint32_t i = 0; i < list.count; i++) r.push_back(at(list, i)->card->name);
    return r;
}

// The record is taken by value and passed by address, so the action reads a copy that lives until
// the call returns; it acts on whatever cgvScene is at that moment.
template <class T>
void act(const KivDeclaration &type, T record) {
    cgvNetActionImpl(cgvScene, &type, &record);
}

// Builds the Train Core at 8,40 for the core industry and sets the clock to cycle 1; rerolls and
// imports are refused until a core exists, and the contract test asserts its plays happen in cycle
// 1.
void placeCore() {
    cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, 8, 40, 1, cgvScene->coreIndustry);
    cgvScene->clock.cycle = 1;
}

// ---------------------------------------------------------------- the table

TEST_F(CardTest, TheTableHoldsEveryCardByTypeWithItsFigures) {
    const CardTable *t = cardTableGet();
    // 51 cards in 8 types; the printed type name labels any count that differs.
    ASSERT_EQ(t->cardCount, 51u);
    ASSERT_EQ(t->typeCount, 8u);
    // The per-type counts sum to 51 (16+1+16+1+5+1+4+7), the same as cardCount, so together with
    // the byType check below each card sits in its own type's list.
    const uint32_t perType[8] = {16, 1, 16, 1, 5, 1, 4, 7};
    for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(t->typeCounts[k], perType[k]) << kivStr_CardType(int32_t(k));

    // One expected row per card: its declaration name, display name, type, index within that
    // type's list, price and order.
    struct Row {
        const char *variable, *name;
        uint32_t type, index, price, order;
    };
    // Rows follow the order of t->cards, not type order; indices within a type count up as that
    // type's cards appear, so Relaxed Zoning is exclusive event 4 after four exclusive events and
    // two plain events came first.
    const Row rows[] = {
        {"addCardSlot", "Powerful Official", CT_EXCLUSIVE_EVENT, 0, 25, 0},
        {"resourceAid", "Resource Aid", CT_EXCLUSIVE_EVENT, 1, 25, 0},
        {"reputationUp", "Public Address", CT_EXCLUSIVE_EVENT, 2, 50, 0},
        {"reputationMultiplier", "Campaign Promises", CT_EXCLUSIVE_EVENT, 3, 25, 0},
        {"removeStigma", "PR Campaign", CT_EVENT, 0, 25, 0},
        {"findDeposits", "Mining Survey", CT_EVENT, 1, 10, 0},
        {"industrialAid", "Industrial Aid", CT_EVENT, 2, 10, 0},
        {"reduceIndustryDistance", "Relaxed Zoning", CT_EXCLUSIVE_EVENT, 4, 15, 0},
        {"increaseTrainStationRange", "Short-Range Logistics", CT_EXCLUSIVE_EVENT, 5, 20, 0},
        {"increaseTrainLoadingSpeed", "Freight Loading Optimisation", CT_EXCLUSIVE_EVENT, 6, 25, 0},
        {"moveIndustry", "Move Industry", CT_EVENT, 3, 10, 0},
        {"industryMetaAny", "Any Industry", CT_INDUSTRY_META, 0, 20, 0},
        {"powerMetaAny", "Any Power Plant", CT_POWER_META, 0, 25, 0},
        {"resourceMetaAny", "Any Resource", CT_RESOURCE_META, 0, 10, 0},
        {"importOre", "Import Ore", CT_RESOURCE, 0, 5, 0},
        {"importMetal", "Import Metal", CT_RESOURCE, 1, 5, 16},
        {"importMinerals", "Import Minerals", CT_RESOURCE, 2, 5, 2},
        {"importGlass", "Import Glass", CT_RESOURCE, 3, 5, 18},
        {"importLogs", "Import Logs", CT_RESOURCE, 4, 5, 1},
        {"importLumber", "Import Lumber", CT_RESOURCE, 5, 5, 17},
        {"importProduce", "Import Produce", CT_RESOURCE, 6, 5, 3},
        {"importFood", "Import Food", CT_RESOURCE, 7, 5, 19},
        {"importOil", "Import Oil", CT_RESOURCE, 8, 5, 32},
        {"importFuel", "Import Fuel", CT_RESOURCE, 9, 5, 48},
        {"importSemiconductors", "Import Semiconductors", CT_RESOURCE, 10, 5, 33},
        {"importCement", "Import Cement", CT_RESOURCE, 11, 5, 49},
        {"importExplosives", "Import Explosives", CT_RESOURCE, 12, 5, 34},
        {"importGoods", "Import Goods", CT_RESOURCE, 13, 5, 50},
        {"importWaste", "Import Waste", CT_RESOURCE, 14, 5, 51},
        {"importPlastics", "Import Plastics", CT_RESOURCE, 15, 5, 35},
        {"cementPlantCard", "Cement Plant", CT_INDUSTRY_BUILD, 0, 10, 49},
        {"damCard", "Dam", CT_POWER_BUILD, 0, 15, 0},
        {"electrofuelPlantCard", "Electrofuel Plant", CT_INDUSTRY_BUILD, 1, 10, 51},
        {"explosivesFactoryCard", "Explosives Factory", CT_INDUSTRY_BUILD, 2, 10, 34},
        {"farmCard", "Farm", CT_INDUSTRY_BUILD, 3, 10, 3},
        {"foodFactoryCard", "Food Factory", CT_INDUSTRY_BUILD, 4, 10, 19},
        {"fuelRefineryCard", "Fuel Refinery", CT_INDUSTRY_BUILD, 5, 10, 48},
        {"geothermalCard", "Geothermal Plant", CT_POWER_BUILD, 1, 15, 1},
        {"glassworksCard", "Glassworks", CT_INDUSTRY_BUILD, 6, 10, 18},
        {"goodsFactoryCard", "Goods Factory", CT_INDUSTRY_BUILD, 7, 10, 50},
        {"ironOreMineCard", "Iron Ore Mine", CT_INDUSTRY_BUILD, 8, 10, 0},
        {"loggingCampCard", "Logging Camp", CT_INDUSTRY_BUILD, 9, 10, 1},
        {"oilDerricksCard", "Oil Derricks", CT_INDUSTRY_BUILD, 10, 10, 32},
        {"plasticsPlantCard", "Plastics Plant", CT_INDUSTRY_BUILD, 11, 10, 35},
        {"powerPlantCard", "Steam Power Plant", CT_POWER_BUILD, 2, 15, 0},
        {"sawmillCard", "Sawmill", CT_INDUSTRY_BUILD, 12, 10, 17},
        {"semiconductorFactoryCard", "Semiconductor Factory", CT_INDUSTRY_BUILD, 13, 10, 33},
        {"solarFarmCard", "Solar Farm", CT_POWER_BUILD, 3, 15, 1},
        {"steelMillCard", "Steel Mill", CT_INDUSTRY_BUILD, 14, 10, 16},
        {"stripMineCard", "Mineral Mine", CT_INDUSTRY_BUILD, 15, 10, 2},
        {"windFarmCard", "Wind Farm", CT_POWER_BUILD, 4, 15, 1},
    };
    // Guards the literal itself: a missing or extra row would shift every later comparison instead
    // of failing once.
    ASSERT_EQ(sizeof rows / sizeof rows[0], 51u);
    // For each card: its figures, that byType at its index points back at the same card, that only
    // the two build types carry CARD_FLAG_BUILD and a build descriptor, and that only resource
    // cards have import parameters.
    for (uint32_t i = 0; i < 51; i++) {
        const Row &r = rows[i];
        const Card *c = t->cards[i];
        EXPECT_STREQ(cardDeclName(c), r.variable) << i;
        EXPECT_STREQ(c->name, r.name) << r.variable;
        EXPECT_EQ(c->type, r.type) << r.variable;
        EXPECT_EQ(c->price, r.price) << r.variable;
        EXPECT_EQ(c->order, r.order) << r.variable;
        // Asserted first so the byType lookup on the next line never reads past that type's list.
        ASSERT_LT(r.index, t->typeCounts[r.type]) << r.variable;
        EXPECT_EQ(t->byType[r.type][r.index], c) << r.variable;
        bool build = r.type == CT_INDUSTRY_BUILD || r.type == CT_POWER_BUILD;
        EXPECT_EQ(c->flags, build ? uint32_t(CARD_FLAG_BUILD) : 0u) << r.variable;
        EXPECT_EQ(cardBuildDescriptor(c) != nullptr, build) << r.variable;
        EXPECT_EQ(importParamsOf(c) != nullptr, r.type == CT_RESOURCE) << r.variable;
        // The lookup by declaration name must reach the same card object, the route by which a
        // saved name turns back into a card.
        EXPECT_EQ(cardByDeclarationName(r.variable), c);
    }
    EXPECT_STREQ(importSemiconductors.description,
                 "Choose to receive either:\n9 at the Train Core now\nor:\n27 at the Import Dock after the next cycle");
    EXPECT_STREQ(increaseTrainStationRange.description,
                 "Increase the resource pick-up and drop-off range of train stations");
    EXPECT_STREQ(loggingCampCard.description,
                 "Cuts nearby trees into Logs. Cutting speed increases with Food and/or Fuel. Can be dismantled.");
    // Import amounts are kept in thousandths of the shown figure: 9000 is the "9 at the Train Core
    // now" of the description and 27000 its "27 at the Import Dock", matching the "/27" suffix.
    const ImportParams *semi = importParamsOf(&importSemiconductors);
    EXPECT_EQ(semi->amountNow, 9000u);
    EXPECT_EQ(semi->amountAtDock, 27000u);
    EXPECT_STREQ(semi->suffix, "/27");
    EXPECT_EQ(cardTypeInfo(CT_RESOURCE)->palette, &paletteTeal);
    EXPECT_EQ(cardTypeInfo(CT_EXCLUSIVE_EVENT)->palette, &palettePurple);
    // Type 8 is one past the last of the 8 types: it yields no type info and the fixed invalid
    // name.
    EXPECT_EQ(cardTypeInfo(8), nullptr);
    EXPECT_STREQ(kivStr_CardType(8), "Invalid CardType");
    // A second pass keeps the table it built.
    const Card **cards = t->cards;
    // A second init must keep the same cards array, so card pointers taken from the first table
    // stay good.
    allCardsInit(&mainDisp);
    EXPECT_EQ(cardTableGet()->cards, cards);
}

TEST(CardTable, TheCardsAreCollectedBeforeTheImportTablesAtStartUp) {
    // Collects the registered functions that carry the autoload attribute, in registry order,
    // which is the order the expectation spells out.
    std::vector<std::string> autoload;
    for (uint32_t i = 0; i < cgvDeclarationsSize; i++)
        if (cgvDeclarations[i]->kind == KIV_DECL_FUNCTION && kivGetAttribute(cgvDeclarations[i], "autoload"))
            autoload.push_back(cgvDeclarations[i]->name);
    // importTablesInit runs allCardsInit and allContractsInit first through the runner, so the
    // contract types are collected before it although it comes first in the registry.
    EXPECT_EQ(autoload, (std::vector<std::string>{"cgvMapTablesInit", "cgvNetColorTableInit", "cgvNetMessageTablesInit", "allCardsInit",
                                                  "importTablesInit", "allContractsInit", "houseColorInit"}));
}

TEST_F(CardTest, TheImportTablesHoldEachGoodsCardByResourceIndex) {
    // A fresh set of finished inits for this test: the checks below read which inits
    // importTablesInit ran first, and the map is uninited at the end so no later test sees these
    // entries.
    lhMapInit(&autoloadDone, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    importTablesInit(&mainDisp);
    // For each of the 16 goods, importCards[i] is resource card i and its good is the bit 1<<i;
    // for example index 8 is Import Oil with good 256.
    for (uint32_t i = 0; i < 16; i++) {
        ASSERT_NE(importCards[i], nullptr) << i;
        EXPECT_EQ(importParamsOf(importCards[i])->good, 1u << i);
        EXPECT_EQ(cardTableGet()->byType[CT_RESOURCE][i], importCards[i]);
    }
    EXPECT_EQ(importCards[8], &importOil);
    EXPECT_EQ(importParamsOf(importCards[15])->contract, &portImportPlastics);
    // The params pointer is the i-th entry of importParams itself, so the import cards and the
    // table share one set of figures.
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(importParamsOf(importCards[i]), &importParams[i]) << i;
    // Both tables it reads were built through the runner first.
    EXPECT_TRUE(lhMapContains(&autoloadDone, reinterpret_cast<const void *>(&allCardsInit)));
    EXPECT_TRUE(lhMapContains(&autoloadDone, reinterpret_cast<const void *>(&allContractsInit)));
    // A nonzero contract type count shows the contract table was filled before importTablesInit
    // linked each import to its port contract, such as Import Plastics to portImportPlastics.
    EXPECT_NE(contractTypeTableGet()->typeCount, 0u);
    lhMapUninit(&autoloadDone);
}

TEST_F(CardTest, SavedNamesThatAreNotCardsAreRefused) {
    // Three ways a saved name fails: no declaration by that name, a declaration that is a
    // function, and a variable that is not a card; each raises EX_BAD_DATA, with the message
    // checked below.
    for (const char *name : {"noSuchCard", "allCardsInit", "cgvOptions"}) {
        Failure f = failureOf([&] { cardByDeclarationName(name); });
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << name;
    }
    EXPECT_EQ(failureOf([] { cardByDeclarationName("noSuchCard"); }).message, "Card declaration noSuchCard does not exist");
    EXPECT_EQ(failureOf([] { cardByDeclarationName("allCardsInit"); }).message,
              "Card declaration allCardsInit is not a variable");
    EXPECT_EQ(failureOf([] { cardByDeclarationName("cgvOptions"); }).message, "cgvOptions is not a card variable");
}

// ---------------------------------------------------------------- hand and bonus

TEST_F(CardTest, ANewGameDealsTheLoadoutTheStandardProjectsAndFiveDistinctDeals) {
    cardGame();
    // The starting loadout: three Any Industry in the hand and Resource Aid alone in the bonus
    // row.
    EXPECT_EQ(names(hand()), (std::vector<std::string>{"Any Industry", "Any Industry", "Any Industry"}));
    EXPECT_EQ(names(bonus()), (std::vector<std::string>{"Resource Aid"}));
    const CardShop &shop = cgvScene->cardShop;
    // The three standard projects carry the fixed prices 40, 50 and 30, in that order.
    ASSERT_EQ(shop.standard.count, 3u);
    EXPECT_EQ(at(shop.standard, 0)->price, 40u);
    EXPECT_EQ(at(shop.standard, 1)->price, 50u);
    EXPECT_EQ(at(shop.standard, 2)->price, 30u);
    ASSERT_EQ(deals().count, 5u);
    std::set<const Card *> distinct;
    // Each of the five deals is sold at its card's table price and is never an exclusive event;
    // the set then shows all five are different cards.
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_NE(at(deals(), i)->card->type, uint32_t(CT_EXCLUSIVE_EVENT));
        EXPECT_EQ(at(deals(), i)->price, at(deals(), i)->card->price);
        distinct.insert(at(deals(), i)->card);
    }
    EXPECT_EQ(distinct.size(), 5u);
    std::vector<std::string> first = names(deals());
    // Disposing the scene's disposable ends the game, so the next cardGame starts again from
    // nothing and only the seed decides the deals.
    dispose(&cgvScene->disposable);
    cardGame();
    EXPECT_EQ(names(deals()), first) << "the same seed deals the same cards";
    dispose(&cgvScene->disposable);
    cardGame(2);
    EXPECT_NE(names(deals()), first);
    // Seed 2's game also owns three Any Industry, so the loadout does not depend on the seed while
    // the deals do.
    EXPECT_EQ(cardCountOwned(cgvScene, &industryMetaAny), 3u);
    dispose(&cgvScene->disposable);
}

TEST_F(CardTest, BonusCardsComeHalfWayThroughACycleAndGoTogether) {
    cardGame();
    CGVScene *s = cgvScene;
    CardsState *state = &s->cards;
    // With the standard cycle length, step 17999 of a cycle deals nothing and step 18000 deals,
    // the half-way point the test name refers to.
    s->clock.cycleLength = CGV_CYCLE_STEPS;
    s->clock.stepInCycle = 18000;
    cardsMidCycleStep(state);
    // Cycle 0 is skipped even at the deal step, so the starting Resource Aid stays alone.
    EXPECT_EQ(names(bonus()), (std::vector<std::string>{"Resource Aid"})) << "none in cycle 0";
    s->clock.cycle = 3;
    s->clock.stepInCycle = 17999;
    cardsMidCycleStep(state);
    EXPECT_EQ(bonus().count, 1u);
    s->clock.stepInCycle = 18000;
    cardsMidCycleStep(state);
    // The new deal replaces the old row rather than adding to it: three cards, not four.
    ASSERT_EQ(bonus().count, 3u) << "a new deal replaces the old bonus";
    std::set<const Card *> dealt;
    // All three are plain or exclusive events, all in the CL_BONUS location, and all different
    // cards.
    for (uint32_t i = 0; i < 3; i++) {
        const Card *c = at(bonus(), i)->card;
        EXPECT_TRUE(c->type == CT_EVENT || c->type == CT_EXCLUSIVE_EVENT) << c->name;
        EXPECT_EQ(at(bonus(), i)->location, uint32_t(CL_BONUS));
        dealt.insert(c);
    }
    EXPECT_EQ(dealt.size(), 3u);
    uint32_t ids[3] = {at(bonus(), 0)->id, at(bonus(), 1)->id, at(bonus(), 2)->id};
    // Using one of them discards the other two.
    dispose(&at(bonus(), 1)->d);
    EXPECT_EQ(bonus().count, 0u);
    for (uint32_t id : ids) EXPECT_EQ(cgvIDMapGet(&s->cardIDs, id), nullptr);
    // Without the flag nothing is dealt.
    state->midCycleBonus = 0;
    cardsMidCycleStep(state);
    EXPECT_EQ(bonus().count, 0u);
    dispose(&s->disposable);
}

TEST_F(CardTest, TheBonusDealAsksEveryCardsRule) {
    cardGame();
    CGVScene *s = cgvScene;
    // Every event card with a rule made unavailable; the dealt cards must pass the rules.
    s->state.cardSlots = 9;
    s->state.industryDistance = 5;
    s->state.stationRange = 5;
    s->state.peakLoadingSpeed = 5000;
    // The deal is random, so twenty rounds give a forbidden card many chances to slip through;
    // each deal replaces the last, so only the row of the current round is checked.
    for (int round = 0; round < 20; round++) {
        cardsDealBonus(&s->cards);
        for (uint32_t i = 0; i < bonus().count; i++) {
            const Card *c = at(bonus(), i)->card;
            EXPECT_TRUE(c != &addCardSlot && c != &reduceIndustryDistance && c != &increaseTrainStationRange &&
                        c != &increaseTrainLoadingSpeed)
                << c->name;
        }
    }
    dispose(&s->disposable);
}

// ---------------------------------------------------------------- the shop

TEST_F(CardTest, BuyingKeepingAndRerollingFollowTheShopsRules) {
    cardGame();
    CGVScene *s = cgvScene;
    CardShop *shop = &s->cardShop;
    s->state.reputation = 100;
    std::vector<std::string> popups;
    // The popup hook is a plain function pointer, so the captureless lambda reaches the test's
    // vector through this static pointer; the hook is cleared before the test ends so no later
    // popup writes into a vector that is gone.
    static std::vector<std::string> *seen;
    seen = &popups;
    cgvRefusalHooks.popup = [](const char *text) { seen->push_back(text); };

    // A reroll before the Train Core is refused.
    act(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    // Refused before any charge: the reputation stays at 100.
    EXPECT_EQ(popups.back(), "You must place the train core first.");
    EXPECT_EQ(s->state.reputation, 100);
    placeCore();

    // Keep deal 3, buy deal 1: the kept deal moves to 2 and stays kept.
    CardInstance *kept = at(deals(), 3);
    act(KIV_STRUCT_NetKeepCard, NetKeepCard{kept->id, true});
    // keptIndex is the kept deal's position in the deal row, not its card ID.
    EXPECT_EQ(shop->keptIndex, 3u);
    // Five slots leave room for exactly two more cards: the bought deal and one standard project
    // take the hand from 3 to 5 before the refusal below.
    s->state.cardSlots = 5;
    CardInstance *bought = at(deals(), 1);
    const Card *boughtCard = bought->card;
    uint32_t price = bought->price;
    // Buying deal 1 takes it out of the row, so each deal after it moves down one: the kept deal
    // at 3 is now at 2, keptIndex follows it, and the row has 4.
    act(KIV_STRUCT_NetBuyCard, NetBuyCard{bought->id});
    EXPECT_EQ(s->state.reputation, int32_t(100 - price));
    EXPECT_EQ(at(hand(), 3)->card, boughtCard);
    EXPECT_EQ(deals().count, 4u);
    EXPECT_EQ(shop->keptIndex, 2u);
    EXPECT_EQ(at(deals(), 2), kept);
    EXPECT_EQ(shop->boughtCount, 1u);

    // A standard project stays on sale; a full hand refuses the next purchase.
    s->state.reputation = 100;
    // Standard projects stay on sale when bought, so the row keeps three and the same ID can be
    // bought again.
    act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(shop->standard, 2)->id});
    EXPECT_EQ(shop->standard.count, 3u);
    EXPECT_EQ(hand().count, 5u);
    act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(shop->standard, 2)->id});
    EXPECT_EQ(popups.back(), "You have too many cards already.");
    // With 5 reputation and a full hand, one popup names both reasons, and neither the hand nor
    // the reputation changes.
    s->state.reputation = 5;
    act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(shop->standard, 2)->id});
    EXPECT_EQ(popups.back(),
              "You do not have enough reputation points to buy this card, and you also have too many cards already.");
    EXPECT_EQ(hand().count, 5u);
    EXPECT_EQ(s->state.reputation, 5);

    // Rerolls cost 10, then 20; the kept deal stays; the cycle boundary resets the price.
    s->state.reputation = 100;
    // A reroll charges the current price and then doubles it: 100 goes to 90 at price 10, then to
    // 70 at price 20, leaving the price at 40 after two rerolls.
    act(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(s->state.reputation, 90);
    EXPECT_EQ(deals().count, 5u);
    // The reroll fills the row back to five and leaves the kept deal at keptIndex.
    EXPECT_EQ(at(deals(), shop->keptIndex), kept);
    act(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(s->state.reputation, 70);
    EXPECT_EQ(shop->rerollPrice, 40u);
    EXPECT_EQ(shop->rerollCount, 2u);
    // shopCycle, the step run at the cycle boundary, sets the reroll price back to 10.
    shopCycle(shop);
    EXPECT_EQ(shop->rerollPrice, 10u);
    act(KIV_STRUCT_NetKeepCard, NetKeepCard{kept->id, false});
    // Unkeeping sets keptIndex to 0xFFFFFFFF, the value that means no deal is kept.
    EXPECT_EQ(shop->keptIndex, 0xFFFFFFFFu);

    // A purchase of a card not in the shop and a keep of a standard project change nothing.
    uint32_t rep = uint32_t(s->state.reputation);
    // A hand card's ID is not in the shop, so the purchase is ignored; a standard project cannot
    // be kept, so keptIndex stays unset and no reputation moves.
    act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(hand(), 0)->id});
    act(KIV_STRUCT_NetKeepCard, NetKeepCard{at(shop->standard, 0)->id, true});
    EXPECT_EQ(uint32_t(s->state.reputation), rep);
    EXPECT_EQ(shop->keptIndex, 0xFFFFFFFFu);

    // A disabled shop refuses.
    shop->enabled = 0;
    act(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(popups.back(), "The shop is disabled.");
    cgvRefusalHooks.popup = nullptr;
    dispose(&s->disposable);
}

TEST_F(CardTest, TheRerollPriceStopsDoublingInsteadOfWrappingToNothing) {
    cardGame();
    CGVScene *s = cgvScene;
    placeCore();
    CardShop *shop = &s->cardShop;
    // The first reroll is paid out of 0x7FFFFFFF, leaving 0x3FFFFFFF; its doubled price is held at
    // SHOP_MAX_REROLL_PRICE rather than wrapping, and since that is more than is left the other
    // two rerolls are refused, so only one is counted.
    shop->rerollPrice = 0x40000000u;
    s->state.reputation = 0x7FFFFFFF;
    for (int i = 0; i < 3; i++) act(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    EXPECT_EQ(shop->rerollPrice, uint32_t(SHOP_MAX_REROLL_PRICE));
    EXPECT_EQ(shop->rerollCount, 1u) << "the second reroll costs more than is left";
    dispose(&s->disposable);
}

TEST_F(CardTest, TheSixtiethPurchaseEarnsShopperOnce) {
    cardGame();
    CGVScene *s = cgvScene;
    CardShop *shop = &s->cardShop;
    // Starting at 58, the three purchases take the count to 59, 60 and 61: the sixtieth earns
    // Shopper and the sixty-first must not log it a second time.
    shop->boughtCount = 58;
    s->state.reputation = 1000;
    for (int i = 0; i < 3; i++) {
        // Each purchase is the same standard project; the hand is emptied after it so the slot
        // limit never refuses the next one.
        act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(shop->standard, 2)->id});
        while (hand().count) dispose(&at(hand(), 0)->d);
    }
    EXPECT_TRUE(bitSetGet(&s->gameAchievements, CGV_ACHIEVEMENT_SHOPPER));
    uint32_t earned = 0;
    // Counts the event log lines for the achievement, which must be at most one.
    for (uint32_t i = 0; i < s->eventLog.entries.count; i++)
        if (std::string(cgvEventLogEntry(&s->eventLog, i)->text) == "Earned achievement: Shopper") earned++;
    EXPECT_LE(earned, 1u);
    dispose(&s->disposable);
}

// ---------------------------------------------------------------- card actions

TEST_F(CardTest, SellingACardGainsHalfItsPriceShifted) {
    cardGame();
    CGVScene *s = cgvScene;
    // Each case sells one card at a reputation shift and expects half the price, rounded up,
    // shifted left: Campaign Promises at 25 gives 13, Import Ore at 5 gives 3, the Dam at 15 gives
    // 8, and a shift of 1 doubles these to 26, 6 and 16.
    struct Case {
        const Card *card;
        uint8_t shift;
        int32_t gain;
    };
    const Case cases[] = {{&reputationMultiplier, 0, 13}, {&importOre, 0, 3}, {&damCard, 0, 8},
                          {&reputationMultiplier, 1, 26}, {&importOre, 1, 6}, {&damCard, 1, 16}};
    for (const Case &c : cases) {
        s->reputationShift = c.shift;
        int32_t before = s->state.reputation;
        // False puts the card in the hand, where it can be sold; the sale removes it, so the hand
        // holds none of it afterwards.
        CardInstance *i = cardAppend(s, c.card, false);
        act(KIV_STRUCT_NetSellCard, NetSellCard{i->id});
        EXPECT_EQ(s->state.reputation - before, c.gain) << c.card->name;
        EXPECT_EQ(cardCountInHand(s, c.card), 0u);
    }
    // A bonus card cannot be sold.
    int32_t before = s->state.reputation;
    act(KIV_STRUCT_NetSellCard, NetSellCard{at(bonus(), 0)->id});
    EXPECT_EQ(s->state.reputation, before);
    EXPECT_EQ(bonus().count, 1u);
    dispose(&s->disposable);
}

// Stacked Campaign Promises can push a shift to 32 and beyond: the cards' gains and the
// campaign's stigma then saturate instead of shifting out of range.
TEST_F(CardTest, ShiftsOf32AndMoreSaturateTheCardsGains) {
    cardGame();
    CGVScene *s = cgvScene;
    s->state.stigmaLimit = 0;
    // A left shift of 32 or more is undefined for a 32-bit value, so with shifts of 40 and 33 the
    // gains must saturate: the Dam's sale from 10 and PR Campaign's -1 choice from 0 both end at
    // INT32_MAX.
    s->reputationShift = 40;
    s->stigmaShift = 33;
    s->state.reputation = 10;
    act(KIV_STRUCT_NetSellCard, NetSellCard{cardAppend(s, &damCard, false)->id});
    EXPECT_EQ(s->state.reputation, INT32_MAX);
    s->state.reputation = 0;
    act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{cardAppend(s, &removeStigma, false)->id, -1});
    EXPECT_EQ(s->state.reputation, INT32_MAX);
    // The campaign's added stigma saturates at INT32_MAX too, and the running stigma total does
    // not fall.
    uint32_t total = s->state.stigmaTotal;
    act(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{cardAppend(s, &reputationMultiplier, false)->id, 2});
    EXPECT_EQ(s->state.stigma, INT32_MAX);
    EXPECT_GE(s->state.stigmaTotal, total);
    dispose(&s->disposable);
}

TEST_F(CardTest, EventCardsChangeTheRulesAndNeverPassBelowZero) {
    cardGame();
    CGVScene *s = cgvScene;
    auto play = [&](const Card *card) { return cardAppend(s, card, false)->id; };
    // PR Campaign with choice 1 spends 50 reputation and lowers the stigma: 60 goes to 10 and a
    // stigma of 2 goes to 0.
    s->state.reputation = 60;
    s->state.stigma = 2;
    act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{play(&removeStigma), 1});
    EXPECT_EQ(s->state.reputation, 10);
    EXPECT_EQ(s->state.stigma, 0);
    // Another player's card spent the stigma first: refused, and the card stays.
    uint32_t again = play(&removeStigma);
    // With the stigma already 0, choices 0 and 1 are both refused, so nothing is spent and the
    // card's ID stays in the map for another try.
    act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{again, 0});
    act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{again, 1});
    EXPECT_EQ(s->state.stigma, 0);
    EXPECT_EQ(s->state.reputation, 10);
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, again), nullptr);
    // The -1 choice adds reputation instead, and the shift of 1 doubles the gain: 10 becomes 60.
    s->reputationShift = 1;
    act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{again, -1});
    EXPECT_EQ(s->state.reputation, 60);
    s->reputationShift = 0;

    // Each rule card sets its figure for the game: 4 card slots, a station range of 3, a peak
    // loading speed of 1500 and an industry distance of 7.
    act(KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{play(&addCardSlot)});
    EXPECT_EQ(s->state.cardSlots, 4u);
    act(KIV_STRUCT_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{play(&increaseTrainStationRange)});
    EXPECT_EQ(s->state.stationRange, 3u);
    act(KIV_STRUCT_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{play(&increaseTrainLoadingSpeed)});
    EXPECT_EQ(s->state.peakLoadingSpeed, 1500u);
    act(KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{play(&reduceIndustryDistance)});
    EXPECT_EQ(s->state.industryDistance, 7u);
    // At an industry distance of 0 Relaxed Zoning is refused: the distance stays 0 rather than
    // going below it, and the card is kept.
    s->state.industryDistance = 0;
    uint32_t zoning = play(&reduceIndustryDistance);
    act(KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{zoning});
    EXPECT_EQ(s->state.industryDistance, 0u);
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, zoning), nullptr);

    int32_t rep = s->state.reputation;
    // Public Address with choice 0 pays 50 at once, with no shift in force.
    act(KIV_STRUCT_NetReputationUp, NetReputationUp{play(&reputationUp), 0});
    EXPECT_EQ(s->state.reputation, rep + 50);
    // Campaign Promises with choice 2 and a stigma shift of 1 raises the stigma from 3 to the
    // limit of 5, and reaching the limit sets gameEnd.
    s->state.stigma = 3;
    s->state.stigmaLimit = 5;
    s->stigmaShift = 1;
    act(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{play(&reputationMultiplier), 2});
    EXPECT_EQ(s->state.stigma, 5);
    EXPECT_EQ(s->state.gameEnd, 3u) << "the stigma limit ends the game";

    // A card ID that is gone changes nothing.
    uint32_t slots = s->state.cardSlots;
    // 0xABCD is an ID no card holds, so the action is ignored and the slots stay.
    act(KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{0xABCDu});
    EXPECT_EQ(s->state.cardSlots, slots);
    dispose(&s->disposable);
}

// Every card action plays only a card the players hold, of the kind it is for: a peer naming
// a shop deal or another held card changes nothing, and the card stays where it is.
TEST_F(CardTest, CardActionsPlayOnlyAHeldCardOfTheirOwnKind) {
    cardGame();
    CGVScene *s = cgvScene;
    placeCore();
    s->state.stigma = 3;
    s->state.reputation = 100;
    // Twelve actions, each issued with every ID below; after each issue the state hash must be
    // unchanged and the ID must still be in the card map.
    const std::vector<std::pair<const char *, std::function<void(uint32_t)>>> actions = {
        {"remove stigma", [](uint32_t id) { act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{id, 0}); }},
        {"find deposits", [](uint32_t id) { act(KIV_STRUCT_NetFindDeposits, NetFindDeposits{id, 0}); }},
        {"card slot", [](uint32_t id) { act(KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{id}); }},
        {"reputation", [](uint32_t id) { act(KIV_STRUCT_NetReputationUp, NetReputationUp{id, 0}); }},
        {"multiplier", [](uint32_t id) { act(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{id, 2}); }},
        {"zoning", [](uint32_t id) { act(KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{id}); }},
        {"range", [](uint32_t id) { act(KIV_STRUCT_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id}); }},
        {"loading", [](uint32_t id) { act(KIV_STRUCT_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id}); }},
        {"meta", [](uint32_t id) { act(KIV_STRUCT_NetMetaAny, NetMetaAny{id, CT_POWER_BUILD, 0}); }},
        {"industrial aid", [](uint32_t id) { act(KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{id, 0}); }},
        {"import", [](uint32_t id) { act(KIV_STRUCT_NetImport, NetImport{id, false}); }},
        {"resource aid", [](uint32_t id) { act(KIV_STRUCT_NetResourceAid, NetResourceAid{id, {0, 1}}); }},
    };
    // A shop deal, a standard project and a held card of a kind no action here plays.
    std::vector<uint32_t> ids = {at(deals(), 0)->id, at(cgvScene->cardShop.standard, 0)->id,
                                 cardAppend(s, &damCard, false)->id};
    // Comparing the state hash catches any effect the hash covers beyond the card itself, such as
    // reputation or stigma spent, for every action and ID pair.
    for (const auto &[name, issue] : actions)
        for (uint32_t id : ids) {
            uint64_t before = cgvStateHash(s);
            issue(id);
            EXPECT_EQ(cgvStateHash(s), before) << name << " with card " << id;
            EXPECT_NE(cgvIDMapGet(&s->cardIDs, id), nullptr) << name;
        }
    // The meta cards make only the type below their own.
    s->state.cardSlots = 9;
    // Any Power Plant held as a bonus card: asked for an industry build it is refused and kept;
    // asked for a power build it plays, so being in the bonus row does not stop it.
    uint32_t anyPower = cardAppend(s, &powerMetaAny, true)->id;
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{anyPower, CT_INDUSTRY_BUILD, 0});
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, anyPower), nullptr);
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{anyPower, CT_POWER_BUILD, 0});
    EXPECT_EQ(cgvIDMapGet(&s->cardIDs, anyPower), nullptr) << "a held bonus card plays";
    dispose(&s->disposable);
}

// Every card that is played through a window opens it at the card as the card's active UI;
// its first choice closes it and plays the card.
TEST_F(CardTest, EveryPlayableCardOpensItsWindowAndItsFirstChoicePlaysIt) {
    const CardTable *t = cardTableGet();
    uint32_t windowed = 0;
    for (uint32_t i = 0; i < t->cardCount; i++) {
        const Card *card = t->cards[i];
        // Move Industry and the build cards (the dam's has an activation of its own) play
        // through a tool.
        if (!card->activate || card == &moveIndustry || (card->flags & CARD_FLAG_BUILD)) continue;
        windowed++;
        cardGame();
        CGVScene *s = cgvScene;
        placeCore();
        s->state.cardSlots = 9;
        // The window count before the play, so the card's window shows as exactly one more.
        uint32_t windows = s->screen->desktop.windows.count;
        CardInstance *played = cardAppend(s, card, false);
        uint32_t id = played->id;
        // activate opens the card's window; cardIsActive confirms this instance is the card whose
        // UI is up.
        card->activate(played, &s->screen->statusBar.c);
        EXPECT_TRUE(cardIsActive(played)) << card->name;
        EXPECT_EQ(s->screen->desktop.windows.count, windows + 1) << card->name;
        Component *root = &s->screen->guiRoot.c;
        // Choice windows name their buttons ChoiceButton and the others use ConfirmButton; the
        // button found first from the GUI root is the one pressed.
        Component *choice = root->find(root, componentHasName, "ChoiceButton");
        if (!choice) choice = root->find(root, componentHasName, "ConfirmButton");
        ASSERT_NE(choice, nullptr) << card->name;
        auto *button = reinterpret_cast<ActionButton *>(choice);
        // A disabled button would do nothing, so it must be enabled for the press to test the
        // play.
        ASSERT_TRUE(vsGet(button->enabled)) << card->name;
        // The press plays the card, so its ID leaves the map, its window closes back to the
        // earlier count and no card is left active.
        button->action(&button->button);
        EXPECT_EQ(cgvIDMapGet(&s->cardIDs, id), nullptr) << card->name << " is played";
        EXPECT_EQ(s->screen->desktop.windows.count, windows) << card->name << "'s window closes";
        EXPECT_EQ(cardActiveInstance(), nullptr);
        dispose(&s->disposable);
    }
    // The event, card-making (but Move Industry, below) and import cards and Resource Aid.
    EXPECT_EQ(windowed, 8u + 4u + 16u + 1u);
}

// The "?" buttons beside the cards of a meta card's list and of Industrial Aid's picks: one
// extra-information window at a time, a second click on the same button closes it, and the
// window goes with the list.
TEST_F(CardTest, TheQuestionMarkShowsOneExtraInformationWindowAtATime) {
    cardGame();
    CGVScene *s = cgvScene;
    placeCore();
    s->state.cardSlots = 9;
    Component *root = &s->screen->guiRoot.c;
    uint32_t windows = s->screen->desktop.windows.count;
    CardInstance *aid = cardAppend(s, &industrialAid, false);
    // Industrial Aid's window opens one more window and carries an enabled "?" button for its
    // pick.
    aid->card->activate(aid, &s->screen->statusBar.c);
    ASSERT_EQ(s->screen->desktop.windows.count, windows + 1);
    auto *info = reinterpret_cast<ToggleButton *>(root->find(root, componentHasName, "ExtraInfoButton"));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(vsGet(info->enabled)) << "a build card shows its placement restrictions";
    // Any Industry: its own "?" would list the industries; the list's buttons show their cards'.
    CardInstance *any = cardAppend(s, &industryMetaAny, false);
    // Any Industry's extraInfo builds its own window; it is disposed at once because only its
    // title is checked, as is Industrial Aid's below.
    EXPECT_NE(any->card->extraInfo, nullptr);
    Window *w = any->card->extraInfo(any->card);
    EXPECT_STREQ(vsGet(w->title.text), "Any Industry information");
    dispose(&w->c.d);
    Window *picks = industrialAidExtraInfo(&industrialAid);
    EXPECT_STREQ(vsGet(picks->title.text), "Industrial Aid Information");
    dispose(&picks->c.d);
    // A holder with a card that has extra information: shown, toggled off, shown again and
    // gone with its owner.
    Window *owner = windowNewL(__func__, "tests", __LINE__);
    desktopAdd(&s->screen->desktop, owner);
    // The holder is owned by the owner window's disposable, so disposing the window takes the
    // holder and any window it is showing.
    CardInfoHolder *holder = cardInfoHolderNewL(__func__, "tests", __LINE__, &owner->c.d);
    ToggleButton *q = cardExtraInfoButton(holder, &powerMetaAny);
    barAdd(&owner->column, &q->button.label.c, 0.0);
    uint32_t before = s->screen->desktop.windows.count;
    // Each press toggles: the first shows one more window with the state on, the second closes it
    // with the state off, the third shows it again.
    q->action(&q->button);
    EXPECT_EQ(s->screen->desktop.windows.count, before + 1);
    EXPECT_TRUE(vsGet(q->state));
    q->action(&q->button);
    EXPECT_EQ(s->screen->desktop.windows.count, before);
    EXPECT_FALSE(vsGet(q->state));
    q->action(&q->button);
    EXPECT_EQ(s->screen->desktop.windows.count, before + 1);
    // Disposing the owner while its extra window is open removes both, leaving one window fewer
    // than before the first press.
    dispose(&owner->c.d);
    EXPECT_EQ(s->screen->desktop.windows.count, before - 1) << "the list and its extra window went";
    dispose(&s->disposable);
}

TEST_F(CardTest, MiningSurveyFindsAtMostThreeDepositsAndRefusesABadType) {
    cardGame();
    CGVScene *s = cgvScene;
    uint32_t before = s->map.deposits.count;
    uint32_t card = cardAppend(s, &findDeposits, false)->id;
    // Type 4 is refused and the card kept; type 2 plays it, and the survey adds at most three
    // deposits to the map's list.
    act(KIV_STRUCT_NetFindDeposits, NetFindDeposits{card, 4});
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, card), nullptr) << "a bad type keeps the card";
    act(KIV_STRUCT_NetFindDeposits, NetFindDeposits{card, 2});
    EXPECT_EQ(cgvIDMapGet(&s->cardIDs, card), nullptr);
    EXPECT_LE(s->map.deposits.count - before, 3u);
    dispose(&s->disposable);
}

TEST_F(CardTest, CardMakingCardsPutTheirCardInThePlayedCardsPlace) {
    cardGame();
    CGVScene *s = cgvScene;
    // Any Industry index 9 is the Logging Camp, in the second card's place.
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{at(hand(), 1)->id, CT_INDUSTRY_BUILD, 9});
    EXPECT_EQ(names(hand()), (std::vector<std::string>{"Any Industry", "Logging Camp", "Any Industry"}));
    // Any Industry makes no import card; Any Resource does.
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{at(hand(), 0)->id, CT_RESOURCE, 15});
    EXPECT_EQ(at(hand(), 0)->card, &industryMetaAny);
    dispose(&at(hand(), 0)->d);
    cardInsertImpl(s, &resourceMetaAny, 0, false);
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{at(hand(), 0)->id, CT_RESOURCE, 15});
    EXPECT_EQ(at(hand(), 0)->card, &importPlastics);
    // Out of range: the card stays.
    uint32_t meta = at(hand(), 2)->id;
    // Index 5 is past the five power builds 0 to 4, and CT_EVENT is no meta target, so both are
    // refused and the meta card keeps its ID and place.
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{meta, CT_POWER_BUILD, 5});
    act(KIV_STRUCT_NetMetaAny, NetMetaAny{meta, CT_EVENT, 0});
    EXPECT_EQ(at(hand(), 2)->id, meta);
    // Index 16 is past the sixteen industry builds 0 to 15, so Industrial Aid is refused and
    // stays, making four cards in the hand.
    act(KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{cardAppend(s, &industrialAid, false)->id, 16});
    EXPECT_EQ(hand().count, 4u);

    // Industrial Aid's picks with an empty world: the Iron Ore Mine, then the Farm; three
    // Iron Ore Mines in the hand move the first pick on.
    while (hand().count) dispose(&at(hand(), 0)->d);
    IndustrialAidPicks p = industrialAidPick(s);
    EXPECT_EQ(p.first, &ironOreMineCard);
    EXPECT_EQ(p.second, &farmCard);
    for (int i = 0; i < 3; i++) cardAppend(s, &ironOreMineCard, false);
    // The Mineral Mine leads until the Logging Camp's lower order drops it; the Farm then
    // takes the second place from the Steel Mill.
    p = industrialAidPick(s);
    EXPECT_EQ(p.first, &loggingCampCard);
    EXPECT_EQ(p.second, &farmCard);
    EXPECT_EQ(p.firstIndex, 9u);

    // From the bonus cards with a full hand nothing is made.
    ASSERT_EQ(hand().count, 3u);
    // With the hand at 3 the bonus Industrial Aid has no slot to fill and makes nothing; with 4
    // slots the same card plays and the Logging Camp, pick index 9, is appended at the hand's end.
    CardInstance *aid = cardAppend(s, &industrialAid, true);
    act(KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{aid->id, uint8_t(p.firstIndex)});
    EXPECT_EQ(hand().count, 3u);
    s->state.cardSlots = 4;
    act(KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{aid->id, uint8_t(p.firstIndex)});
    EXPECT_EQ(names(hand()).back(), "Logging Camp");
    dispose(&s->disposable);
}

TEST_F(CardTest, MoveIndustryReturnsTheCardTheIndustryWasBuiltFrom) {
    cardGame();
    CGVScene *s = cgvScene;
    // Builds a Logging Camp straight from its descriptor at 20,20; its industry records
    // loggingCampCard, which Move Industry gives back.
    CGVStructure *camp = cardBuildDescriptor(&loggingCampCard)->build(cgvScene, 20, 20);
    uint32_t industry = camp->industry->id;
    uint32_t card = at(hand(), 1)->id;
    // The first Any Industry is replaced by Move Industry at position 0, so the returned card
    // takes that place and the second card keeps its ID.
    dispose(&at(hand(), 0)->d);
    CardInstance *mover = cardInsertImpl(s, &moveIndustry, 0, false);
    act(KIV_STRUCT_NetMoveIndustry, NetMoveIndustry{mover->id, industry});
    EXPECT_EQ(names(hand()), (std::vector<std::string>{"Logging Camp", "Any Industry", "Any Industry"}));
    // The industry's ID is gone from the map and the tile at 20,20 has no owner.
    EXPECT_EQ(cgvIDMapGet(&s->industryIDs, industry), nullptr);
    EXPECT_EQ(s->map.owners[20][20], nullptr);
    EXPECT_EQ(at(hand(), 1)->id, card);
    // The industry is gone: a second action names a missing industry.
    CardInstance *second = cardAppend(s, &moveIndustry, false);
    // Called directly with a one-element record array, the missing industry raises a failure whose
    // message failureOf keeps.
    Failure f = failureOf([&] { netMoveIndustry(cgvScene, std::array<NetMoveIndustry, 1>{{second->id, industry}}.data()); });
    EXPECT_EQ(f.message, "The industry no longer exists.");
    // The stock-holding industry records no card.
    act(KIV_STRUCT_NetMoveIndustry, NetMoveIndustry{second->id, s->coreIndustry->id});
    // The core industry records no card, so Move Industry is refused and its ID stays.
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, second->id), nullptr);
    dispose(&s->disposable);
}

// The Move Industry tool: clicks on nothing, outside the map or on a building without an
// industry card change nothing and show the error popup at the tile; a farm with an empty
// stock goes at once; a logging camp (whose kind warns) asks first, and "Do it anyway" moves
// it, or shows the popup without a tile when no slot is left by then.
TEST_F(CardTest, TheMoveIndustryToolPicksAnIndustryAndAsksWhenItMust) {
    cardGame();
    CGVScene *s = cgvScene;
    const ErrorMessageManager &popup = s->screen->errorMessages;
    // Checks the error popup's text and, for popups tied to a tile, that it is marked at that
    // tile's coordinates.
    auto expectPopup = [&](const char *text, bool marked, int32_t x, int32_t y) {
        EXPECT_STREQ(popup.text, text);
        EXPECT_EQ(popup.marker != 0, marked) << text;
        if (marked) {
            EXPECT_EQ(std::make_pair(popup.x, popup.y), std::make_pair(x, y)) << text;
        }
    };
    s->state.cardSlots = 9;
    CGVStructure *farm = cardBuildDescriptor(&farmCard)->build(cgvScene, 20, 20);
    CGVStructure *camp = cardBuildDescriptor(&loggingCampCard)->build(cgvScene, 30, 20);
    uint32_t farmIndustry = farm->industry->id, campIndustry = camp->industry->id;
    CardInstance *mover = cardAppend(s, &moveIndustry, false);
    // miActivate makes the Move Industry tool both the screen's current tool and the card's active
    // UI.
    miActivate(mover, &s->screen->statusBar.c);
    Disposable *tool = cardActiveUI();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(s->screen->currentTool, tool);
    uint32_t shown = popup.shown;
    // A release off the map at -1,5 and one on empty ground at 5,5 each show a popup marked at the
    // tile, two more popups in all, and the card stays.
    mvtRelease(tool, -1, 5);
    expectPopup("There are no industries to move outside the map", true, -1, 5);
    mvtRelease(tool, 5, 5);
    expectPopup("There is no building at this location", true, 5, 5);
    EXPECT_EQ(popup.shown, shown + 2);
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, mover->id), nullptr);

    // A release at 21,21, inside the farm built at 20,20, moves it at once; the Farm card goes to
    // the hand's end and the tool goes with the spent Move Industry card.
    mvtRelease(tool, 21, 21);
    EXPECT_EQ(cgvIDMapGet(&s->industryIDs, farmIndustry), nullptr) << "the farm is moved";
    EXPECT_EQ(names(hand()).back(), "Farm");
    EXPECT_EQ(cardActiveUI(), nullptr) << "the tool went with the card";

    // A bonus Move Industry this time, so the card it returns needs a free slot in the hand.
    mover = cardAppend(s, &moveIndustry, true);
    miActivate(mover, &s->screen->statusBar.c);
    tool = cardActiveUI();
    uint32_t windows = s->screen->desktop.windows.count;
    // The camp's kind warns, so the release opens a confirmation window and the camp stays until
    // the answer.
    mvtRelease(tool, 31, 21);
    ASSERT_EQ(s->screen->desktop.windows.count, windows + 1) << "the camp's warning asks first";
    EXPECT_NE(cgvIDMapGet(&s->industryIDs, campIndustry), nullptr);
    Component *root = &s->screen->guiRoot.c;
    auto *yes = reinterpret_cast<ActionButton *>(root->find(root, componentHasName, "DoItAnywayButton"));
    ASSERT_NE(yes, nullptr);
    // A bonus card has no place in the hand to give: the hand fills up while the box is open.
    uint8_t slots = s->state.cardSlots;
    // Filling the slots while the box is open makes "Do it anyway" refuse with an unmarked popup,
    // and nothing moves.
    s->state.cardSlots = uint8_t(hand().count);
    yes->action(&yes->button);
    expectPopup("You have no free card slots", false, 0, 0);
    EXPECT_NE(cgvIDMapGet(&s->industryIDs, campIndustry), nullptr) << "nothing moves";
    s->state.cardSlots = slots;
    // With the slots restored, a second release asks again; confirming closes the box and moves
    // the camp, returning its card to the hand's end.
    mvtRelease(tool, 31, 21);
    yes = reinterpret_cast<ActionButton *>(root->find(root, componentHasName, "DoItAnywayButton"));
    ASSERT_NE(yes, nullptr);
    yes->action(&yes->button);
    EXPECT_EQ(s->screen->desktop.windows.count, windows) << "the box closes";
    EXPECT_EQ(cgvIDMapGet(&s->industryIDs, campIndustry), nullptr) << "the camp is moved";
    EXPECT_EQ(names(hand()).back(), "Logging Camp");
    dispose(&s->disposable);
}

TEST_F(CardTest, ALoggingCampDismantlesIntoItsCardWhenASlotIsFree) {
    cardGame();
    CGVScene *s = cgvScene;
    CGVStructure *camp = cardBuildDescriptor(&loggingCampCard)->build(cgvScene, 20, 20);
    CGVStructure *mill = cardBuildDescriptor(&sawmillCard)->build(cgvScene, 30, 20);
    // Index 4, the one this file calls LOGS, is given 5000, so the camp has stock that goes with
    // it.
    camp->industry->stock[4] = 5000;
    uint32_t id = camp->id;
    // A full hand, or demolition held back by a tutorial: nothing happens.
    ASSERT_EQ(hand().count, 3u);
    // Three cards in the starting slots leave no room for the returned card, so the camp stays.
    act(KIV_STRUCT_NetLoggingCampDismantle, NetLoggingCampDismantle{id});
    EXPECT_EQ(cgvIDMapGet(&s->structureIDs, id), camp);
    s->state.cardSlots = 4;
    // With a slot free but this rule flag set, lcCanDismantle is false and the action is refused
    // as well.
    s->state.ruleFlags = 0x800;
    EXPECT_FALSE(lcCanDismantle(cgvScene));
    act(KIV_STRUCT_NetLoggingCampDismantle, NetLoggingCampDismantle{id});
    EXPECT_EQ(cgvIDMapGet(&s->structureIDs, id), camp);
    s->state.ruleFlags = 0;
    // Another kind is refused.
    act(KIV_STRUCT_NetLoggingCampDismantle, NetLoggingCampDismantle{mill->id});
    EXPECT_NE(cgvIDMapGet(&s->structureIDs, mill->id), nullptr);
    EXPECT_EQ(hand().count, 3u);
    // The camp goes with its stock and the card comes back to the hand's end.
    act(KIV_STRUCT_NetLoggingCampDismantle, NetLoggingCampDismantle{id});
    EXPECT_EQ(cgvIDMapGet(&s->structureIDs, id), nullptr);
    EXPECT_EQ(s->map.owners[20][20], nullptr);
    EXPECT_EQ(names(hand()).back(), "Logging Camp");
    // The returned card fills the fourth slot, so a further dismantle would be refused.
    EXPECT_FALSE(lcCanDismantle(cgvScene)) << "the hand is full again";
    dispose(&s->disposable);
}

TEST_F(CardTest, ImportsNeedAnImportCardAndTheTrainCore) {
    cardGame();
    CGVScene *s = cgvScene;
    uint32_t ore = cardAppend(s, &importOre, false)->id;
    // Without the Train Core the import is refused and the card kept.
    act(KIV_STRUCT_NetImport, NetImport{ore, false});
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, ore), nullptr) << "refused without the Train Core";
    placeCore();
    CGVIndustry *core = s->coreIndustry;
    // Good indices follow the resource cards' order: Import Ore is index 0 and Import Oil index 8.
    const uint32_t ORE = 0, OIL = 8;
    core->capacity[ORE] = 100000;
    core->stock[ORE] = 60000;
    // The now choice adds the card's amount to the core's stock, capped at capacity: from 60000 in
    // 100000 only 40000 of the 900000 fits, and the card is spent anyway.
    act(KIV_STRUCT_NetImport, NetImport{ore, false});
    EXPECT_EQ(core->stock[ORE], 100000) << "40 of 900 fit";
    EXPECT_EQ(cgvIDMapGet(&s->cardIDs, ore), nullptr);
    core->capacity[OIL] = 10000;
    uint64_t petroleum = s->state.extractionTotal;
    // The oil stock is capped at 10000 in the core, yet extractionTotal rises by 450000, the whole
    // amount of the card.
    act(KIV_STRUCT_NetImport, NetImport{cardAppend(s, &importOil, false)->id, false});
    EXPECT_EQ(core->stock[OIL], 10000);
    EXPECT_EQ(s->state.extractionTotal - petroleum, 450000u) << "the full amount counts as imported petroleum";
    // Another card's data is never read as import parameters.
    uint32_t dam = cardAppend(s, &damCard, false)->id;
    act(KIV_STRUCT_NetImport, NetImport{dam, false});
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, dam), nullptr);
    // Resource Aid refuses bad indices and other cards.
    uint32_t aid = at(bonus(), 0)->id;
    // Good index 16 is out of range and the Dam is not Resource Aid, so both are refused; goods 1
    // and 5 on the held bonus card play it and empty the bonus row.
    act(KIV_STRUCT_NetResourceAid, NetResourceAid{aid, {16, 1}});
    act(KIV_STRUCT_NetResourceAid, NetResourceAid{dam, {1, 5}});
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, aid), nullptr);
    EXPECT_NE(cgvIDMapGet(&s->cardIDs, dam), nullptr);
    act(KIV_STRUCT_NetResourceAid, NetResourceAid{aid, {1, 5}});
    EXPECT_EQ(bonus().count, 0u);
    dispose(&s->disposable);
}

// ---------------------------------------------------------------- building from cards

TEST_F(CardTest, EveryBuildCardBuildsItsKindWhichRecordsTheCard) {
    cardGame();
    CGVScene *s = cgvScene;
    CGVMap *map = &s->map;
    const CardTable *t = cardTableGet();
    // Cards are laid out left to right with two tiles between them; when the next would pass the
    // map's width, the row starts again at x 2, nine tiles lower.
    int32_t x = 2, y = 2;
    for (uint32_t type : {uint32_t(CT_INDUSTRY_BUILD), uint32_t(CT_POWER_BUILD)})
        for (uint32_t i = 0; i < t->typeCounts[type]; i++) {
            const Card *card = t->byType[type][i];
            const CGVBuildDescriptor *desc = cardBuildDescriptor(card);
            ASSERT_NE(desc, nullptr);
            int32_t w = int32_t(desc->width);
            if (x + w + 2 > int32_t(map->width)) {
                x = 2;
                y += 9;
            }
            // The footprint is treated as square, width by width, so it must also fit the map's
            // height.
            ASSERT_LE(y + w, int32_t(map->height)) << card->name;
            // For the dam the ground is shaped first: in rows y+2 to y+4 the column x is set 5
            // above sea level and the column x+6 1 below it.
            if (card == &damCard) {
                for (int32_t k = 2; k <= 4; k++) {
                    map->heights[y + k][x] = uint8_t(map->seaLevel + 5);
                    map->heights[y + k][x + 6] = uint8_t(map->seaLevel - 1);
                }
            }
            // A card that needs a deposit first fails its check with its rule text; a deposit of
            // the kind its check argument names is then added at x+1,y+1 inside the footprint,
            // after which every check must pass.
            if (desc->check == structureBuildDepositCheck) {
                EXPECT_EQ(desc->check(cgvScene, desc, x, y, w, w), desc->ruleText) << card->name;
                CGVDeposit d{uint16_t(x + 1), uint16_t(y + 1), uint32_t(desc->checkArgument), {}};
                pListAddV(&map->deposits, 1, &d);
            }
            if (desc->check) {
                EXPECT_EQ(desc->check(cgvScene, desc, x, y, w, w), nullptr) << card->name;
            }
            // Bought in the shop, held, and built from the hand's card.
            s->state.reputation = 1000;
            s->state.cardSlots = 9;
            // A deal made directly at position 0 and bought goes to the hand's end; reputation and
            // slots are topped up each time so no purchase is refused.
            CardInstance *offer = shopCardCreate(&s->cardShop, CL_DEAL, 0, card);
            act(KIV_STRUCT_NetBuyCard, NetBuyCard{offer->id});
            ASSERT_GT(hand().count, 0u);
            CardInstance *held = at(hand(), hand().count - 1);
            ASSERT_EQ(held->card, card) << "bought into the hand";
            // The placement's action builds only from a card the players hold: the shop's copy is
            // no one's to play, and the action changes nothing.
            CGVCursor middle{x + w / 2, y + w / 2, uint16_t(w % 2 ? 32768 : 0), uint16_t(w % 2 ? 32768 : 0)};
            CardInstance *shopCopy = shopCardCreate(&s->cardShop, CL_DEAL, 0, card);
            uint64_t before = cgvStateHash(s);
            // The refusal is reported on stderr, so it is captured and searched for its message,
            // while the unchanged hash and empty tile show nothing was built.
            testing::internal::CaptureStderr();
            act(KIV_STRUCT_NetStructureBuild, NetStructureBuild{shopCopy->id, middle});
            std::string refused = testing::internal::GetCapturedStderr();
            EXPECT_NE(refused.find("Not a structure build card"), std::string::npos) << refused;
            EXPECT_EQ(map->owners[y][x], nullptr) << card->name << ": built from the shop";
            EXPECT_EQ(cgvStateHash(s), before) << card->name;
            dispose(&shopCopy->d);
            // The build goes straight through the descriptor and the held card is then disposed,
            // so the hand never fills across the loop.
            CGVStructure *built = desc->build(cgvScene, x, y);
            ASSERT_NE(built, nullptr) << card->name;
            dispose(&held->d);
            EXPECT_EQ(built->x, x);
            EXPECT_EQ(built->width, w) << card->name;
            ASSERT_NE(built->industry, nullptr) << card->name;
            // The built industry records the card it came from, and its reader is the descriptor's
            // read function.
            EXPECT_EQ(built->industry->card, card) << card->name;
            EXPECT_EQ(built->reader->as.function.address, reinterpret_cast<void (*)()>(desc->read)) << card->name;
            x += w + 2;
        }
    // The world steps, saves and loads with them all.
    for (int i = 0; i < 5; i++) sceneStep(s);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    uint64_t hash = cgvStateHash(s);
    CGVScene *loaded = loadInto(sceneSpareRecord(), bytes);
    EXPECT_EQ(cgvStateHash(loaded), hash);
    scenekit::expectSameSavesAndDispose(s, loaded);
}

// ---------------------------------------------------------------- lockstep and saves

// Both scenes save alike; both are disposed, each while it is the running one.
void expectSameSaves(CGVScene *a, CGVScene *b) { scenekit::expectSameSavesAndDispose(a, b); }

// The card actions of a game, by step, on the running scene: purchases, a keep, rerolls,
// sales, meta cards and event cards, with the mid-cycle deals of short cycles between them.
void script(uint32_t step) {
    // Steps not named in the switch do nothing, so the same script drives both scenes and the
    // reload with no state of its own.
    CGVScene *s = cgvScene;
    const AList &h = s->cards.hand;
    switch (step) {
    // Step 0 makes later cycles 200 steps long, gives 500 reputation and six slots, and sets the
    // cycle back to 0 after placeCore moved it to 1.
    case 0:
        s->clock.nextCycleLength = 200;
        s->state.reputation = 500;
        s->state.cardSlots = 6;
        placeCore();
        s->clock.cycle = 0;
        break;
    // Steps 10 to 60: keep deal 2, buy deal 0, reroll, ask the first hand card for power build 3,
    // sell the second hand card and buy standard project 2.
    case 10: act(KIV_STRUCT_NetKeepCard, NetKeepCard{at(deals(), 2)->id, true}); break;
    case 20: act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(deals(), 0)->id}); break;
    case 30: act(KIV_STRUCT_NetShopReroll, NetShopReroll{}); break;
    case 40: act(KIV_STRUCT_NetMetaAny, NetMetaAny{at(h, 0)->id, CT_POWER_BUILD, 3}); break;
    case 50: act(KIV_STRUCT_NetSellCard, NetSellCard{at(h, 1)->id}); break;
    case 60: act(KIV_STRUCT_NetBuyCard, NetBuyCard{at(s->cardShop.standard, 2)->id}); break;
    // By step 250 a mid-cycle deal may have filled the bonus row; its first card is played with a
    // fixed choice by its kind, and a card with no branch is disposed, which takes the row with
    // it.
    case 250:
        if (s->cards.bonus.count) {
            const CardInstance *b = at(s->cards.bonus, 0);
            uint32_t id = b->id;
            if (b->card == &removeStigma) act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{id, -1});
            else if (b->card == &findDeposits) act(KIV_STRUCT_NetFindDeposits, NetFindDeposits{id, 1});
            else if (b->card == &addCardSlot) act(KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{id});
            else if (b->card == &reputationUp) act(KIV_STRUCT_NetReputationUp, NetReputationUp{id, 0});
            else if (b->card == &reputationMultiplier) act(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{id, 0});
            else if (b->card == &reduceIndustryDistance) act(KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{id});
            else if (b->card == &increaseTrainStationRange)
                act(KIV_STRUCT_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id});
            else if (b->card == &increaseTrainLoadingSpeed)
                act(KIV_STRUCT_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id});
            else if (b->card == &resourceAid) act(KIV_STRUCT_NetResourceAid, NetResourceAid{id, {0, 8}});
            else if (b->card == &industrialAid)
                act(KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{id, uint8_t(industrialAidPick(s).firstIndex)});
            else dispose(&at(s->cards.bonus, 0)->d);
        }
        break;
    // Step 260 imports fuel to the Train Core and step 270 rerolls again, after the cycle boundary
    // has reset the price.
    case 260: act(KIV_STRUCT_NetImport, NetImport{cardAppend(s, &importFuel, false)->id, false}); break;
    case 270: act(KIV_STRUCT_NetShopReroll, NetShopReroll{}); break;
    default: break;
    }
}

TEST_F(CardTest, TwoScenesPlayingTheSameCardsStayEqualAndASavedGameGoesOnAlike) {
    constexpr uint32_t STEPS = 700, SAVE_AT = 320;
    // a is the test's own scene and b a spare record; cgvScene is pointed at each before it is
    // started or stepped, since the card code works on the running scene.
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    cgvScene = a;
    cardGame(5);
    cgvScene = b;
    cardGame(5);
    std::vector<uint8_t> saved;
    for (uint32_t step = 0; step < STEPS; step++) {
        // Each step runs the script and then steps the scene, a first and b second; the two hashes
        // must match after every step.
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            script(step);
            sceneStep(s);
        }
        // The save is taken from a after it has run step 320, so the reload resumes at step 321.
        if (step == SAVE_AT) {
            cgvScene = a;
            saved = scenekit::saveBytes();
        }
        ASSERT_EQ(cgvStateHash(a), cgvStateHash(b)) << "step " << step;
    }
    cgvScene = a;
    // The run must have crossed at least two cycle boundaries, rerolled, and bought more than
    // once, so the comparison covers those paths.
    EXPECT_GT(a->clock.cycle, 2u);
    EXPECT_GT(a->cardShop.rerollCount, 0u);
    EXPECT_GT(a->cardShop.boughtCount, 1u);
    uint64_t end = cgvStateHash(a);
    scenekit::expectSameSavesAndDispose(a, b);

    // The saved game, loaded, runs on to the same end.
    cgvScene = a;
    // The saved bytes load into a's record and run the rest of the same script; the hash must end
    // where the uninterrupted run ended.
    scenekit::loadBytes(saved);
    for (uint32_t step = SAVE_AT + 1; step < STEPS; step++) {
        script(step);
        sceneStep(cgvScene);
    }
    EXPECT_EQ(cgvStateHash(cgvScene), end);
    dispose(&cgvScene->disposable);
}

// Every card kind played on two scenes in lockstep: each play changes the world alike on
// both, and a game saved after them all and loaded goes on as the uninterrupted one.
TEST_F(CardTest, EveryCardKindPlayedInLockstepKeepsTheScenesAlikeAndASavedGameGoesOn) {
    // A card and the action that plays it, issued with the ID of a fresh copy of that card.
    struct Play {
        const Card *card;
        void (*issue)(uint32_t id);
    };
    // Seventeen kinds: every event, the three meta cards, Industrial Aid, Move Industry, two
    // imports with both choices, Resource Aid, and the Dam, which is sold; Move Industry's play
    // builds a farm first so it has an industry to move.
    static const Play PLAYS[] = {
        {&removeStigma, [](uint32_t id) { act(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{id, -1}); }},
        {&findDeposits, [](uint32_t id) { act(KIV_STRUCT_NetFindDeposits, NetFindDeposits{id, 2}); }},
        {&addCardSlot, [](uint32_t id) { act(KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{id}); }},
        {&reputationUp, [](uint32_t id) { act(KIV_STRUCT_NetReputationUp, NetReputationUp{id, 0}); }},
        {&reputationMultiplier, [](uint32_t id) { act(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{id, 1}); }},
        {&reduceIndustryDistance, [](uint32_t id) { act(KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{id}); }},
        {&increaseTrainStationRange,
         [](uint32_t id) { act(KIV_STRUCT_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{id}); }},
        {&increaseTrainLoadingSpeed,
         [](uint32_t id) { act(KIV_STRUCT_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{id}); }},
        {&industryMetaAny, [](uint32_t id) { act(KIV_STRUCT_NetMetaAny, NetMetaAny{id, CT_INDUSTRY_BUILD, 3}); }},
        {&powerMetaAny, [](uint32_t id) { act(KIV_STRUCT_NetMetaAny, NetMetaAny{id, CT_POWER_BUILD, 1}); }},
        {&resourceMetaAny, [](uint32_t id) { act(KIV_STRUCT_NetMetaAny, NetMetaAny{id, CT_RESOURCE, 5}); }},
        {&industrialAid, [](uint32_t id) { act(KIV_STRUCT_NetIndustrialAid, NetIndustrialAid{id, 2}); }},
        {&moveIndustry,
         [](uint32_t id) {
             CGVStructure *farm = cardBuildDescriptor(&farmCard)->build(cgvScene, 20, 20);
             act(KIV_STRUCT_NetMoveIndustry, NetMoveIndustry{id, farm->industry->id});
         }},
        {&importOre, [](uint32_t id) { act(KIV_STRUCT_NetImport, NetImport{id, false}); }},
        {&importMetal, [](uint32_t id) { act(KIV_STRUCT_NetImport, NetImport{id, true}); }},
        {&resourceAid, [](uint32_t id) { act(KIV_STRUCT_NetResourceAid, NetResourceAid{id, {1, 5}}); }},
        {&damCard, [](uint32_t id) { act(KIV_STRUCT_NetSellCard, NetSellCard{id}); }},
    };
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    // Both scenes start alike: seed 7, the core placed, nine slots and 500 reputation.
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        cardGame(7);
        placeCore();
        s->state.cardSlots = 9;
        s->state.reputation = 500;
    }
    // next keeps a separate play index for each scene, so each scene runs the plays in the same
    // order whichever scene stepAlike calls first.
    std::map<CGVScene *, size_t> next;
    scenekit::stepAlike(a, b, int(std::size(PLAYS)), 40, [&](CGVScene *s) {
        const Play &p = PLAYS[next[s]++];
        uint64_t before = cgvStateHash(s);
        // Resource Aid is added as a bonus card and the others to the hand; each play must spend
        // its card and change the state hash.
        CardInstance *played = cardAppend(s, p.card, p.card == &resourceAid);
        uint32_t id = played->id;
        p.issue(id);
        EXPECT_EQ(cgvIDMapGet(&s->cardIDs, id), nullptr) << p.card->name << " is played";
        EXPECT_NE(cgvStateHash(s), before) << p.card->name;
    });
    // Save-load-continue: the loaded game (in a's record, which goes first) runs on alike.
    cgvScene = a;
    // a is disposed first so that loadedCopy puts the loaded copy of b back in a's record, as the
    // assert checks.
    dispose(&a->disposable);
    CGVScene *loaded = scenekit::loadedCopy(b);
    ASSERT_EQ(loaded, a);
    scenekit::stepAlike(b, loaded, 3, 100);
    scenekit::expectSameSavesAndDispose(b, loaded);
}

// The cards that make contracts, played on two scenes in lockstep: an import by contract,
// Resource Aid, the prepared Public Address and Campaign Promises each add their contract to
// the active ones, an air drop counts as an instant import; a game saved after the plays and
// loaded goes on alike through the deliveries, the reward and the end of the multipliers.
TEST_F(CardTest, CardsMakeTheirContractsAlikeOnTwoScenesAndAfterALoad) {
    constexpr uint32_t CYCLE = 200;
    // Lists each active contract's type and start cycle in order, so new contracts show as the
    // entries after the old count.
    auto active = [](const CGVScene *s) {
        std::vector<std::pair<const Contract *, uint32_t>> v;
        for (uint32_t i = 0; i < s->contracts.active.count; i++) {
            const auto *c = static_cast<const ContractInstance *>(s->contracts.active.data[i].p);
            v.emplace_back(c->type, c->startCycle);
        }
        return v;
    };
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    // Both scenes start alike, with a stigma limit of 0 and cycles of 200 steps for the current
    // and the next cycle, and each must have an Import Dock.
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        cardGame(7);
        placeCore();
        s->state.cardSlots = 9;
        s->state.reputation = 500;
        s->state.stigmaLimit = 0;
        s->clock.cycleLength = s->clock.nextCycleLength = CYCLE;
        ASSERT_NE(s->importDock, nullptr);
    }
    const uint32_t METAL = 1, LOGS = 4, FUEL = 9;
    // One round of plays, all made in cycle 1.
    scenekit::stepAlike(a, b, 1, 20, [&](CGVScene *s) {
        auto before = active(s);
        ASSERT_EQ(s->clock.cycle, 1u);
        // Import Metal with true goes to the dock; Resource Aid with Logs twice, Public Address
        // with choice 1 and Campaign Promises with choice 2 each add contracts; Import Fuel with
        // false arrives at once and adds no contract.
        act(KIV_STRUCT_NetImport, NetImport{cardAppend(s, &importMetal, false)->id, true});
        act(KIV_STRUCT_NetResourceAid, NetResourceAid{cardAppend(s, &resourceAid, true)->id, {LOGS, LOGS}});
        act(KIV_STRUCT_NetReputationUp, NetReputationUp{cardAppend(s, &reputationUp, false)->id, 1});
        act(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{cardAppend(s, &reputationMultiplier, false)->id, 2});
        act(KIV_STRUCT_NetImport, NetImport{cardAppend(s, &importFuel, false)->id, false});
        auto after = active(s);
        // Five new contracts after the ones already active: the metal starts in cycle 3, the two
        // log contracts in cycle 2, the speech and the campaign in cycle 1.
        ASSERT_EQ(after.size(), before.size() + 5);
        after.erase(after.begin(), after.begin() + std::ptrdiff_t(before.size()));
        EXPECT_EQ(after, (std::vector<std::pair<const Contract *, uint32_t>>{{&portImportMetal, 3},
                                                                            {&portImportLogs, 2},
                                                                            {&portImportLogs, 2},
                                                                            {&reputationUpContract, 1},
                                                                            {&reputationMultiplierContract2, 1}}));
        // The campaign sets both shifts to 1 and adds a stigma of 1 at once.
        EXPECT_EQ(s->reputationShift, 1u);
        EXPECT_EQ(s->stigmaShift, 1u);
        EXPECT_EQ(s->state.stigma, 1) << "the fiercest campaign adds its stigma at once";
        const ContractStats &stats = s->contracts.stats;
        EXPECT_EQ(stats.imports[METAL].activated, 1u);
        EXPECT_EQ(stats.imports[LOGS].activated, 2u);
        EXPECT_EQ(stats.imports[FUEL].instant, 1u);
        EXPECT_EQ(stats.imports[FUEL].activated, 0u);
    });
    // Save-load-continue: the loaded game (in a's record, which goes first) runs on alike.
    cgvScene = a;
    dispose(&a->disposable);
    CGVScene *loaded = scenekit::loadedCopy(b);
    ASSERT_EQ(loaded, a);
    // Reads good 1, the metal, at the Import Dock of whichever scene is running.
    auto dockMetal = [] { return reinterpret_cast<CGVStructure *>(cgvScene->importDock)->industry->stock[1]; };
    int32_t reputation = b->state.reputation;
    // Through cycle 2: the logs arrive, the speech pays 100 unshifted, the campaign runs on.
    scenekit::stepAlike(b, loaded, 1, CYCLE);
    EXPECT_EQ(b->clock.cycle, 2u);
    EXPECT_GE(b->state.reputation, reputation + 100);
    EXPECT_EQ(b->reputationShift, 1u);
    for (const auto &c : active(b)) EXPECT_NE(c.first, &reputationUpContract) << "the speech is over";
    // Cycle 3: the metal is at the Import Dock.
    scenekit::stepAlike(b, loaded, 1, CYCLE, [&](CGVScene *s) {
        if (s == b) {
            EXPECT_LT(dockMetal(), 450000);
        }
    });
    EXPECT_EQ(b->clock.cycle, 3u);
    EXPECT_GE(dockMetal(), 450000);
    // After cycle 4 the campaign has ended and the shifts are back where they were.
    scenekit::stepAlike(b, loaded, 2, CYCLE);
    EXPECT_EQ(b->clock.cycle, 5u);
    EXPECT_EQ(b->reputationShift, 0u);
    EXPECT_EQ(b->stigmaShift, 0u);
    for (const auto &c : active(b)) {
        EXPECT_NE(c.first, &reputationMultiplierContract2);
        EXPECT_NE(c.first, &portImportMetal);
    }
    scenekit::expectSameSavesAndDispose(b, loaded);
}

// The desynchronisation check's card parts: 1 the hand (with the cards' generator), 2 the
// bonus cards and the shop; each changes with its own cards only.
TEST_F(CardTest, TheDesynchronisationCheckHashesTheHandAndTheBonusCardsAndShopApart) {
    cardGame();
    CGVScene *s = cgvScene;
    // Part 1 hashes the hand with the cards' generator and part 2 the bonus row and the shop; the
    // two differ at the start of the game.
    auto parts = [s] { return std::make_pair(cgvStateHashPart(s, 1, 0), cgvStateHashPart(s, 2, 0)); };
    auto start = parts();
    EXPECT_NE(start.first, start.second);
    // A new hand card changes part 1 only, a new bonus card part 2 only, and a change to the
    // reroll price part 2 only.
    cardAppend(s, &findDeposits, false);
    auto hand = parts();
    EXPECT_NE(hand.first, start.first);
    EXPECT_EQ(hand.second, start.second);
    cardAppend(s, &addCardSlot, true);
    auto bonus = parts();
    EXPECT_EQ(bonus.first, hand.first);
    EXPECT_NE(bonus.second, hand.second);
    s->cardShop.rerollPrice++;
    EXPECT_NE(parts().second, bonus.second);
    EXPECT_EQ(parts().first, bonus.first);
    dispose(&s->disposable);
}

TEST_F(CardTest, CardsAndShopRoundTripAndDamagedSectionsAreRefused) {
    cardGame();
    CGVScene *s = cgvScene;
    placeCore();
    s->state.reputation = 200;
    // A bonus deal, a kept deal 4, a reroll and a disabled shop give the sections data that
    // differs from a new game's.
    cardsDealBonus(&s->cards);
    act(KIV_STRUCT_NetKeepCard, NetKeepCard{at(deals(), 4)->id, true});
    act(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    s->cardShop.enabled = 0;
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    uint64_t hash = cgvStateHash(s);

    // Turns a captureless writer into the bytes it writes; the writer travels through a void
    // pointer because bytesOf takes a plain callback and a context.
    auto section = [](void (*write)(OutputStream *)) {
        return structurekit::bytesOf([](OutputStream *o, void *w) { reinterpret_cast<void (*)(OutputStream *)>(w)(o); },
                            reinterpret_cast<void *>(write));
    };
    std::vector<uint8_t> cards = section([](OutputStream *o) { cardsSave(&cgvScene->cards, o); });
    std::vector<uint8_t> shop = section([](OutputStream *o) { cardShopSave(&cgvScene->cardShop, o); });

    // The whole save loads into the spare record with the same hash, the disabled flag, the kept
    // index and the bonus cards' IDs.
    CGVScene *loaded = loadInto(sceneSpareRecord(), bytes);
    EXPECT_EQ(cgvStateHash(loaded), hash);
    EXPECT_EQ(loaded->cardShop.enabled, 0u) << "the shop's flag is saved";
    EXPECT_EQ(loaded->cardShop.keptIndex, s->cardShop.keptIndex);
    ASSERT_EQ(loaded->cards.bonus.count, 3u);
    EXPECT_EQ(at(loaded->cards.bonus, 2)->id, at(s->cards.bonus, 2)->id) << "IDs are kept";
    expectSameSaves(s, loaded);

    // Each section read on its own into a fresh scene, then damaged.
    auto read = [](const std::vector<uint8_t> &b, bool shopSection) {
        // Each read starts a fresh scene, loads one section and disposes the scene on both the
        // normal and the failing path; on failure it rethrows so failureOf records the message.
        return failureOf([&] {
            sceneInit0();
            InputStream in = memoryInputStream(b.size(), b.data());
            TRY
                if (shopSection) cardShopLoad(&cgvScene->cardShop, &in);
                else cardsLoad(&cgvScene->cards, &in);
            CATCH(EX_ANY)
                dispose(&cgvScene->disposable);
                RETHROW();
            END_TRY
            dispose(&cgvScene->disposable);
        });
    };
    // Both undamaged sections load without failing, so each damaged case fails only because of its
    // own change.
    EXPECT_FALSE(read(cards, false).raised);
    EXPECT_FALSE(read(shop, true).raised);
    // put32 works on a copy of the bytes, so each case damages only its own buffer.
    auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        cgvIOPut32(&b[at], v);
        return b;
    };
    // CARD: tag, version, 24 generator bytes, flag, hand count, then the first card's ID.
    const size_t HAND = 36, FIRST_ID = 40;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        bool shopSection;
        std::string message;
    };
    // Offset 4 is each section's version; the duplicate case steps past the first card's ID, its
    // name length and the 15 letters of industryMetaAny to overwrite the second card's ID with the
    // first's; the short cases cut 3 bytes or 1 byte from the end.
    const Case cases[] = {
        {"version", put32(cards, 4, 4), false, "Unsupported cards format 4"},
        {"hand count", put32(cards, HAND, 0x7FFFFFFF), false, "Too many hand cards: 2147483647"},
        {"card ID 0", put32(cards, FIRST_ID, 0), false, "Invalid card ID 0"},
        {"duplicate ID", put32(cards, FIRST_ID + 4 + 4 + 15, cgvIOGet32(&cards[FIRST_ID])), false, ""},
        {"name length", put32(cards, FIRST_ID + 4, 0xFFFFFF00u), false, "Card name too long: 4294967040"},
        {"short", std::vector<uint8_t>(cards.begin(), cards.end() - 3), false, ""},
        {"shop version", put32(shop, 4, 6), true, "Unsupported shop version 6"},
        {"kept index", put32(shop, 32, 7), true, "Kept deal 7 out of range"},
        {"reroll price 0", put32(shop, 36, 0), true, "Invalid reroll price 0"},
        {"standard count", put32(shop, 48, 1000), true, "Too many shop cards: 1000"},
        {"short shop", std::vector<uint8_t>(shop.begin(), shop.end() - 1), true, ""},
    };
    for (const Case &c : cases) {
        Failure f = read(c.bytes, c.shopSection);
        EXPECT_TRUE(f.raised) << c.what;
        // An empty message means only the failure itself is checked, as for the duplicate and the
        // cut sections.
        if (!c.message.empty()) {
            EXPECT_EQ(f.message, c.message) << c.what;
        }
    }
}

}  // namespace
