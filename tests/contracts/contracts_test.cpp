// Contracts: the type table, the offers of a seeded game, export deliveries, the commitments
// and victory conditions at the cycles they fire, rerolls and victory activation through the
// game actions, the "CNTR" section with its faults, lockstep and save-load-continue over many
// cycles, and the contracts and victory windows built from the real state.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/Achievements.h"
#include "src/CGVIO.h"
#include "src/CGVNetMessage.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Commitments.h"
#include "src/contracts/ContractCardView.h"
#include "src/contracts/ResourceContracts.h"
#include "src/contracts/Victory.h"
#include "src/structures/Port.h"
#include "src/structures/TrainCore.h"
#include "src/tool/ContractTools.h"
#include "src/gui/Window.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/Button.h"
#include "src/res/ResourceSets.h"
#include "src/CGVId.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"

namespace {

const char VORN_SRC[] = "tests/contracts";

std::vector<std::string> names(const AList &list) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < list.count; i++) v.push_back(static_cast<ContractInstance *>(list.data[i].p)->type->name);
    return v;
}

ContractInstance *at(const AList &list, uint32_t i) { return static_cast<ContractInstance *>(list.data[i].p); }

class ContractsTest : public scenekit::SceneTest {
protected:
    static CGVGameConf smallConf(uint64_t seed = 1) {
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = seed;
        conf.width = conf.height = 64;
        return conf;
    }

    // A game with the Train Core placed on free ground, so that the clock runs; cycles last
    // cycleSteps steps.
    void running(const CGVGameConf &conf, uint32_t cycleSteps = 600) {
        newGame(conf);
        CGVScene *s = cgvScene;
        ASSERT_NE(scenekit::placeTrainCore(), nullptr);
        s->clock.nextCycleLength = cycleSteps;
    }

    // Steps until the clock enters the cycle.
    static void toCycle(uint32_t cycle) {
        CGVScene *s = cgvScene;
        while (s->clock.cycle < cycle && !s->disposable.disposing) sceneStep(s);
    }

    static CGVIndustry *exportDock() { return reinterpret_cast<CGVStructure *>(cgvScene->exportDock)->industry; }

    template <class T> static void act(const char *name, T record) {
        cgvNetActionImpl(cgvScene, cgvGetDeclaration(name), &record);
    }
};

TEST_F(ContractsTest, TheTableHoldsEveryTypeByCategoryAndTierInRegistryOrder) {
    const ContractTypeTable *t = contractTypeTableGet();
    EXPECT_EQ(t->typeCount, 52u);
    const uint32_t tiers[4] = {7, 1, 1, 1};
    const uint32_t firstTier[4] = {3, 16, 8, 12};
    for (uint32_t k = 0; k < 4; k++) {
        EXPECT_EQ(t->categories[k].tierCount, tiers[k]) << k;
        EXPECT_EQ(t->categories[k].tierCounts[0], firstTier[k]) << k;
    }
    const ContractTypeCategory &n = t->categories[CONTRACT_CATEGORY_NORMAL];
    const std::vector<std::vector<const Contract *>> normal = {
        {&exportOre, &exportMinerals, &exportProduce}, {&exportLogs, &exportOil},       {&exportMetal, &exportLumber},
        {&exportFood, &exportFuel},                    {&exportGlass, &exportCement},   {&exportExplosives, &exportGoods, &exportWaste},
        {&exportSemiconductors, &exportPlastics}};
    for (uint32_t tier = 0; tier < 7; tier++) {
        ASSERT_EQ(n.tierCounts[tier], normal[tier].size()) << tier;
        for (uint32_t i = 0; i < n.tierCounts[tier]; i++) EXPECT_EQ(n.tiers[tier][i], normal[tier][i]) << tier << " " << i;
    }
    EXPECT_EQ(contractTypeByName("portImportFood"), &portImportFood);
    EXPECT_EQ(t->categories[CONTRACT_CATEGORY_VICTORY].tiers[0][0], &vicPower);
    for (const char *bad : {"nothing", "allContractsInit", "exportMetal1"}) {
        uint32_t type = 0;
        TRY
            contractTypeByName(bad);
        CATCH(EX_ANY)
            type = exceptionCurrent()->type;
        END_TRY
        EXPECT_EQ(type, uint32_t(EX_BAD_DATA)) << bad;
    }
}

TEST_F(ContractsTest, AGameOfSeedZeroOffersLogsCrudeOilAndProduceFirst) {
    CGVGameConf conf = smallConf(0);
    newGame(conf);
    EXPECT_EQ(names(cgvScene->contracts.next),
              (std::vector<std::string>{"Log Export", "Crude Oil Export", "Produce Export"}));
    dispose(&cgvScene->disposable);
}

TEST_F(ContractsTest, AnExportTakesFullMultiplesForReputationAndConcludesAtItsEndCycle) {
    running(smallConf());
    CGVScene *s = cgvScene;
    toCycle(1);
    ContractInstance *c = contractNew(s, &exportMetal, s->clock.cycle, 0);
    contractActivate(c, 0);
    EXPECT_EQ(s->contracts.stats.exports[GOOD_METAL].activated, 1u);
    int32_t rep = s->state.reputation;
    exportDock()->stock[GOOD_METAL] = 130000;
    sceneStep(s);
    EXPECT_EQ(exportDock()->stock[GOOD_METAL], 30000);
    EXPECT_EQ(s->state.reputation, rep + 2);
    EXPECT_EQ(c->timesSatisfied, 2u);
    EXPECT_EQ(c->status, uint32_t(CONTRACT_COMPLETED));
    EXPECT_EQ(reinterpret_cast<ExportContract *>(c)->delivered, 100000u);
    EXPECT_EQ(reinterpret_cast<CGVPort *>(s->exportDock)->exported[GOOD_METAL], 100000u);
    EXPECT_TRUE(s->contracts.stats.exportedGoods & (1u << GOOD_METAL));
    // The same good is offered neither beside it nor while it runs past the next cycle.
    EXPECT_FALSE(resourceContractAvailable(s, &exportMetal));
    toCycle(c->endCycle);
    EXPECT_EQ(aListIndexOfV(&s->contracts.active, c), -1) << "concluded and disposed";
    // A never-met delivery costs its stigma, shifted.
    ContractInstance *failed = contractNew(s, &exportGlass, s->clock.cycle, 0);
    contractActivate(failed, 0);
    s->stigmaShift = 1;
    int32_t stigma = s->state.stigma;
    toCycle(failed->endCycle);
    EXPECT_EQ(s->state.stigma, stigma + 4);
    dispose(&s->disposable);
}

TEST_F(ContractsTest, WasteExportsOpenTheDockToWasteWhileOneRuns) {
    running(smallConf());
    CGVScene *s = cgvScene;
    int32_t before = exportDock()->capacity[GOOD_WASTE];
    ContractInstance *a = contractNew(s, &exportWaste, 1, 0), *b = contractNew(s, &exportWaste, 1, 0);
    contractActivate(a, 0);
    contractActivate(b, 0);
    EXPECT_EQ(exportDock()->capacity[GOOD_WASTE], before + 360000);
    dispose(&a->d);
    EXPECT_EQ(exportDock()->capacity[GOOD_WASTE], before + 180000);
    EXPECT_TRUE(exportDock()->inputMask & RES_WASTE);
    dispose(&b->d);
    EXPECT_EQ(exportDock()->capacity[GOOD_WASTE], before);
    EXPECT_FALSE(exportDock()->inputMask & RES_WASTE);
    dispose(&s->disposable);
}

// Each commitment and victory condition fires at the cycle (or the amount) its rules say.
TEST_F(ContractsTest, CommitmentsFireAtTheirCycles) {
    CGVGameConf conf = smallConf();
    conf.housingTarget = 1;
    conf.housingFromCycle = 5;
    conf.housingFirstTarget = 3;
    conf.housingIncrement = 9;
    conf.limitedTerm = 1;
    conf.endCycle = 8;
    conf.netZeroPledge = 1;
    conf.petroleumLimit = 5000000;
    conf.maxStigma = 0;
    conf.gameOverOnStigma = 0;
    running(conf);
    CGVScene *s = cgvScene;
    EXPECT_EQ(s->finalCycle, 8u);
    HousingContract *h = nullptr;
    PledgeContract *p = nullptr;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) {
        ContractInstance *c = at(s->contracts.active, i);
        if (c->type == &houseBuildingContract) h = reinterpret_cast<HousingContract *>(c);
        if (c->type == &petroleumLimitContract) p = reinterpret_cast<PledgeContract *>(c);
    }
    ASSERT_TRUE(h && p);
    struct Row {
        uint32_t cycle, target;
        int32_t stigma;  // added at that cycle's start (the town has no houses)
    };
    const Row rows[] = {{4, 3, 0}, {5, 12, 1}, {6, 21, 1}, {7, 30, 1}};
    for (const Row &r : rows) {
        int32_t stigma = s->state.stigma;
        toCycle(r.cycle);
        EXPECT_EQ(h->target, r.target) << r.cycle;
        EXPECT_EQ(s->state.stigma - stigma, r.stigma) << r.cycle;
    }
    // 4000 to 16000 units of petroleum in one step: three warnings and three stigma.
    s->state.extractionTotal = 4000000;
    sceneStep(s);
    int32_t stigma = s->state.stigma;
    s->state.extractionTotal = 16000000;
    sceneStep(s);
    EXPECT_EQ(s->state.stigma - stigma, 3);
    EXPECT_EQ(p->limit, 20000000u);
    EXPECT_EQ(p->warningLevel, 19500000u);
    EXPECT_EQ(p->c.timesSatisfied, 3u);
    // No offers are drawn for the cycle the Limited Term ends, which ends the game there.
    toCycle(7);
    EXPECT_EQ(s->contracts.next.count, 0u);
    EXPECT_EQ(s->state.gameEnd, 0);
    toCycle(8);
    EXPECT_EQ(s->state.gameEnd, 4);
    EXPECT_TRUE(bitSetGet(&s->gameAchievements, CGV_ACHIEVEMENT_TIME_LIMIT));
    dispose(&s->disposable);
}

TEST_F(ContractsTest, VictoryGoalsAreMetAtExactlyTheirAmounts) {
    struct Row {
        const Contract *type;
        void (*set)(bool met);
        uint32_t achievement;
    };
    const Row rows[] = {
        {&vicReputation, [](bool met) { cgvScene->state.reputation = met ? 2500 : 2499; }, CGV_ACHIEVEMENT_VIC_REPUTATION},
        {&vicPower, [](bool met) { cgvScene->power.lastCapacity = met ? 500000000 : 499999999; }, CGV_ACHIEVEMENT_VIC_POWER},
        {&vicExportMass,
         [](bool met) {
             auto *port = reinterpret_cast<CGVPort *>(cgvScene->exportDock);
             port->exported[GOOD_WASTE] = 100000000;
             port->exported[GOOD_ORE] = met ? 25000000 : 24999999;
         },
         CGV_ACHIEVEMENT_VIC_EXPORT},
        {&vicMetal, [](bool met) { reinterpret_cast<CGVPort *>(cgvScene->exportDock)->exported[GOOD_METAL] = met ? 50000000 : 49999999; },
         CGV_ACHIEVEMENT_VIC_EXPORT_METAL},
        {&vicSemiconductors,
         [](bool met) { reinterpret_cast<CGVPort *>(cgvScene->exportDock)->exported[GOOD_SEMICONDUCTORS] = met ? 3000000 : 2999999; },
         CGV_ACHIEVEMENT_VIC_EXPORT_SEMICONDUCTORS},
    };
    for (const Row &r : rows) {
        running(smallConf());
        CGVScene *s = cgvScene;
        r.set(false);
        ContractInstance *c = contractNew(s, r.type, 0, 0);
        EXPECT_FALSE(vicGoalMet(c)) << r.type->name;
        contractActivate(c, 0);
        sceneStep(s);
        EXPECT_EQ(s->state.gameEnd, 0) << r.type->name;
        r.set(true);
        sceneStep(s);
        EXPECT_EQ(s->state.gameEnd, 1) << r.type->name;
        EXPECT_EQ(s->state.gameEndCause, r.achievement) << r.type->name;
        EXPECT_EQ(aListIndexOfV(&s->contracts.active, c), -1) << r.type->name;
        dispose(&s->disposable);
    }
}

TEST_F(ContractsTest, VictoryOptionsActivateEarlyForReputationOrAtTheVictoryCycle) {
    CGVGameConf conf = smallConf();
    conf.victoryConditions = 1;
    conf.victoryPickCycle = 3;
    running(conf);
    CGVScene *s = cgvScene;
    ContractsState *st = &s->contracts;
    ASSERT_EQ(st->vicCount, 12u);
    act("struct NetSetContractVic", NetSetContractVic{4});
    EXPECT_EQ(st->vicChosen, 4u);
    act("struct NetSetContractVic", NetSetContractVic{200});  // out of range: ignored
    EXPECT_EQ(st->vicChosen, 4u);
    const Contract *chosen = st->vicOptions[4]->type;
    toCycle(1);
    int32_t rep = s->state.reputation;
    act("struct NetContractActivateVic", NetContractActivateVic{4});
    EXPECT_EQ(s->state.reputation, rep + 50);
    EXPECT_EQ(st->vicCount, 0u);
    EXPECT_EQ(st->vicActivationCycle, 1u);
    EXPECT_EQ(at(st->active, st->active.count - 1)->type, chosen);
    dispose(&s->disposable);

    // Without a choice the drawn option activates at the start of the victory cycle.
    running(conf);
    s = cgvScene;
    toCycle(3);
    EXPECT_EQ(s->contracts.vicCount, 0u);
    EXPECT_EQ(s->contracts.vicActivationCycle, 3u);
    EXPECT_EQ(at(s->contracts.active, s->contracts.active.count - 1)->type->category, uint32_t(CONTRACT_CATEGORY_VICTORY));
    dispose(&s->disposable);
}

TEST_F(ContractsTest, RerollsCostTenThenTwentyAndNeverOfferAJustDisposedType) {
    running(smallConf());
    CGVScene *s = cgvScene;
    ContractsState *st = &s->contracts;
    s->state.reputation = 100;
    act("struct NetRerollContracts", NetRerollContracts{});
    EXPECT_EQ(s->state.reputation, 100) << "refused in cycle 0";
    toCycle(1);
    std::vector<std::string> before = names(st->next);
    act("struct NetRerollContracts", NetRerollContracts{});
    EXPECT_EQ(s->state.reputation, 90);
    for (const std::string &n : names(st->next))
        for (const std::string &b : before) EXPECT_NE(n, b);
    act("struct NetRerollContracts", NetRerollContracts{});
    EXPECT_EQ(s->state.reputation, 70);
    EXPECT_EQ(st->stats.rerolls, 2u);
    toCycle(2);
    EXPECT_EQ(st->rerollPrice, 10u);
    // A choice names the offer by ID; mandatory contracts take the middle one when nothing is.
    uint32_t first = at(st->next, 0)->id;
    act("struct NetSetContractNext", NetSetContractNext{first, true});
    EXPECT_EQ(st->selection, 1u);
    const Contract *taken = at(st->next, 0)->type;
    toCycle(3);
    EXPECT_EQ(at(st->active, st->active.count - 1)->type, taken);
    EXPECT_EQ(st->next.count, 3u);
    dispose(&s->disposable);
}

// Many cycles of offers, choices, deliveries and rerolls on two scenes in lockstep, and a
// saved, loaded and continued copy, hash alike.
TEST_F(ContractsTest, ManyCyclesRunAlikeInLockstepAndAfterSaveLoadContinue) {
    CGVGameConf conf = smallConf(7);
    conf.housingTarget = 1;
    conf.housingFromCycle = 3;
    conf.netZeroPledge = 1;
    conf.petroleumLimit = 2000000;
    conf.victoryConditions = 1;
    conf.victoryPickCycle = 4;
    conf.maxStigma = 0;
    conf.gameOverOnStigma = 0;
    running(conf, 300);
    CGVScene *a = cgvScene;
    toCycle(2);
    contractActivate(contractNew(cgvScene, &portImportFood, a->clock.cycle + 1, 0), 0);
    contractActivate(contractNew(cgvScene, &reputationMultiplierContract1, a->clock.cycle, 0), 0);
    contractActivate(contractNew(cgvScene, &reputationUpContract, a->clock.cycle, 0), 0);
    CGVScene *b = scenekit::loadedCopy(a);
    auto play = [](CGVScene *s) {
        ContractsState *st = &s->contracts;
        if (st->next.count) {
            NetSetContractNext choice{at(st->next, 0)->id, true};
            cgvNetActionImpl(cgvScene, cgvGetDeclaration("struct NetSetContractNext"), &choice);
        }
        // Deliveries of every good the dock has room for, as trains unload them.
        for (uint32_t i = 0; i < 16; i++) {
            CGVIndustry *dock = reinterpret_cast<CGVStructure *>(s->exportDock)->industry;
            dock->stock[i] += std::min(20000, std::max(0, dock->capacity[i] - dock->stock[i]));
        }
        s->state.extractionTotal += 700000;
        if (s->clock.cycle % 3 == 0) {
            s->state.reputation += 20;
            NetRerollContracts reroll{};
            cgvNetActionImpl(cgvScene, cgvGetDeclaration("struct NetRerollContracts"), &reroll);
        }
    };
    scenekit::stepAlike(a, b, 24, 150, play);
    EXPECT_GE(a->clock.cycle, 12u);
    EXPECT_GT(a->contracts.stats.exports[GOOD_ORE].activated + a->contracts.stats.exports[GOOD_LOGS].activated +
                  a->contracts.stats.exports[GOOD_PRODUCE].activated,
              0u);
    // The lockstep pair agrees; then the loaded game is saved, loaded and continued again.
    cgvScene = a;
    std::vector<uint8_t> fromA = scenekit::saveBytes();
    dispose(&a->disposable);
    cgvScene = b;
    EXPECT_EQ(scenekit::saveBytes(), fromA);
    CGVScene *c = scenekit::loadedCopy(b);
    scenekit::stepAlike(b, c, 4, 150, play);
    scenekit::expectSameSavesAndDispose(b, c);
}

// ---------------------------------------------------------------- the section

std::vector<uint8_t> sectionBytes() {
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    contractsSave(&cgvScene->contracts, &out);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

// Loads section bytes into a fresh scene record; returns the raised message or "".
std::string loadSection(const std::vector<uint8_t> &bytes) {
    CGVScene *running = cgvScene;
    cgvScene = sceneSpareRecord();
    sceneInit0();
    std::string message;
    TRY
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        contractsLoad(&cgvScene->contracts, &in);
    CATCH(EX_ANY)
        message = exceptionCurrent()->message;
    END_TRY
    dispose(&cgvScene->disposable);
    cgvScene = running;
    return message;
}

void putString(std::vector<uint8_t> &v, const char *s) {
    uint32_t n = uint32_t(std::strlen(s));
    v.insert(v.end(), reinterpret_cast<uint8_t *>(&n), reinterpret_cast<uint8_t *>(&n) + 4);
    v.insert(v.end(), s, s + n);
}
void putU(std::vector<uint8_t> &v, uint32_t w) { v.insert(v.end(), reinterpret_cast<uint8_t *>(&w), reinterpret_cast<uint8_t *>(&w) + 4); }

// An old section (no version word) holding the given active contract records.
std::vector<uint8_t> oldSection(const std::vector<std::vector<uint8_t>> &records) {
    std::vector<uint8_t> v;
    putU(v, cgvTag("CNTR"));
    putU(v, 0);
    for (int i = 0; i < 6; i++) putU(v, 0);
    putU(v, uint32_t(records.size()));
    for (const auto &r : records) v.insert(v.end(), r.begin(), r.end());
    putU(v, 0);
    return v;
}

std::vector<uint8_t> record(const char *name, uint32_t version, uint32_t id) {
    std::vector<uint8_t> v;
    putString(v, name);
    putU(v, version << 16);
    if (version == 5) putU(v, id);
    if (version >= 4) putU(v, 1);  // start cycle
    putU(v, 3);                    // end cycle
    if (version >= 1) putU(v, 0);  // status
    if (version >= 2) putU(v, 0);  // times satisfied
    putU(v, 0);                    // an export's delivered amount
    return v;
}

TEST_F(ContractsTest, DamagedSectionsAreRefusedAsBadData) {
    running(smallConf());
    struct Row {
        std::vector<uint8_t> bytes;
        const char *message;
    };
    std::vector<uint8_t> huge;
    putU(huge, cgvTag("CNTR"));
    putU(huge, 11);
    putU(huge, 0);
    for (int i = 0; i < 6; i++) putU(huge, 0);
    putU(huge, 0x7FFFFFFF);
    std::vector<uint8_t> future = sectionBytes();
    future[4] = 12;
    std::vector<uint8_t> longName;
    putU(longName, cgvTag("CNTR"));
    putU(longName, 0);
    for (int i = 0; i < 6; i++) putU(longName, 0);
    putU(longName, 1);
    putU(longName, 0x10000000);
    const Row rows[] = {
        {oldSection({record("metal1", 2, 0)}), "Contract variable exportMetal1 does not exist"},
        {oldSection({record("exportMetal", 6, 0)}), "Unsupported format version 6"},
        {oldSection({record("allContractsInit", 5, 40)}), "Contract variable allContractsInit is not a variable"},
        {oldSection({record("cgvOptions", 5, 40)}), "cgvOptions is not a contract variable"},
        {oldSection({record("exportMetal", 5, 40), record("exportOre", 5, 40)}), "Duplicate contract ID 40"},
        {oldSection({record("exportMetal", 5, 0)}), "Invalid contract ID 0"},
        {huge, "Too many active contracts: 2147483647"},
        {future, "Unsupported version 12"},
        {longName, "Contract name length 268435456 out of range"},
    };
    for (const Row &r : rows) EXPECT_EQ(loadSection(r.bytes), r.message);
    // An old section of version 4 records loads, its word as the selection mask.
    std::vector<uint8_t> old = oldSection({record("exportMetal", 4, 0)});
    old[4] = 2;
    EXPECT_EQ(loadSection(old), "");
    dispose(&cgvScene->disposable);
}

TEST_F(ContractsTest, APledgeKeepsItsLimitAcrossSaveAndLoad) {
    CGVGameConf conf = smallConf();
    conf.netZeroPledge = 1;
    conf.petroleumLimit = 2000000;
    running(conf);
    CGVScene *a = cgvScene;
    a->state.extractionTotal = 2500000;
    sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        for (uint32_t i = 0; i < s->contracts.active.count; i++) {
            ContractInstance *c = at(s->contracts.active, i);
            if (c->type == &petroleumLimitContract) {
                EXPECT_EQ(reinterpret_cast<PledgeContract *>(c)->limit, 4000000u);
            }
        }
    }
    scenekit::expectSameSavesAndDispose(a, b);
}

// ---------------------------------------------------------------- the cards' contracts

// An import delivers at its start cycle; a partial take counts and leaves it in progress; at
// its end the untaken rest leaves the dock. Renewed with 10 reputation it stays a cycle more
// with a fresh delivery (the old rest gone); renewed without the reputation it expires.
TEST_F(ContractsTest, ImportsCountPartialTakesAndRenewForReputation) {
    running(smallConf(), 60);
    CGVScene *s = cgvScene;
    ASSERT_NE(s->importDock, nullptr);
    CGVIndustry *dock = reinterpret_cast<CGVStructure *>(s->importDock)->industry;
    const uint32_t g = 0;  // ore
    const int32_t A = int32_t(importParams[g].amountAtDock);
    toCycle(1);
    auto *c = reinterpret_cast<ImportContract *>(contractNew(s, &portImportOre, 2, 0));
    contractActivate(&c->c, 0);
    EXPECT_EQ(c->c.status, uint32_t(CONTRACT_DELAYED));
    int32_t before = dock->stock[g];
    toCycle(2);
    sceneStep(s);
    EXPECT_EQ(c->c.status, uint32_t(CONTRACT_IN_PROGRESS));
    EXPECT_EQ(dock->stock[g], before + A);
    EXPECT_EQ(c->baseline, before);
    // A train takes part of the delivery.
    dock->stock[g] -= A / 4;
    sceneStep(s);
    EXPECT_EQ(c->taken, A / 4);
    EXPECT_EQ(c->c.status, uint32_t(CONTRACT_IN_PROGRESS));
    // Renewed: 10 reputation, one cycle more, and the rest replaced by a fresh delivery.
    s->state.reputation = 15;
    act("struct NetImportRenew", NetImportRenew{c->c.id, true});
    EXPECT_EQ(c->renew, 1);
    uint32_t id = c->c.id;
    toCycle(3);
    sceneStep(s);
    EXPECT_EQ(contractByID(s, id), &c->c);
    EXPECT_EQ(s->state.reputation, 5);
    EXPECT_EQ(c->c.endCycle, 4u);
    EXPECT_EQ(c->taken, 0);
    EXPECT_EQ(dock->stock[g], before + A);
    // A second renewal without the reputation: it expires, and the dock loses the rest.
    dock->stock[g] -= A / 2;
    sceneStep(s);
    EXPECT_EQ(c->taken, A / 2);
    toCycle(4);
    sceneStep(s);
    EXPECT_EQ(s->state.reputation, 5);
    bool gone = true;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) gone &= at(s->contracts.active, i)->id != id;
    EXPECT_TRUE(gone);
    EXPECT_EQ(dock->stock[g], before);
}

// A train takes half an import's delivery and brings it back (an order to unload that good
// there): when the import ends, its room goes, and the goods the dock holds beyond the room left
// go with it (the dock kept that half at a room of 0).
TEST_F(ContractsTest, GoodsBroughtBackToTheImportDockGoWithTheImportsRoom) {
    running(smallConf(), 60);
    CGVScene *s = cgvScene;
    ASSERT_NE(s->importDock, nullptr);
    CGVIndustry *dock = reinterpret_cast<CGVStructure *>(s->importDock)->industry;
    const uint32_t g = 0;  // ore
    const int32_t A = int32_t(importParams[g].amountAtDock);
    toCycle(1);
    auto *c = reinterpret_cast<ImportContract *>(contractNew(s, &portImportOre, 2, 0));
    contractActivate(&c->c, 0);
    toCycle(2);
    sceneStep(s);
    ASSERT_EQ(dock->stock[g], A);
    ASSERT_EQ(dock->capacity[g], A);
    dock->stock[g] -= A / 2;
    sceneStep(s);
    EXPECT_EQ(c->taken, A / 2);
    dock->stock[g] += A / 2;
    sceneStep(s);
    toCycle(c->c.endCycle);
    sceneStep(s);
    EXPECT_EQ(dock->capacity[g], 0);
    EXPECT_EQ(dock->stock[g], 0) << "the Ore brought back, at no room";
    EXPECT_FALSE(dock->outputMask & RES_ORE);
    dispose(&s->disposable);
}

// How an import ends by what the trains took of its delivery during its cycle: all of it
// concludes the contract, a part or nothing lets it expire (the rest leaving the dock); a
// renewal after a full take delivers the whole amount again in the extra cycle. One import
// of its own good per case, all in one game.
TEST_F(ContractsTest, AnImportTakenInFullConcludesAndAPartialOneExpires) {
    struct Case {
        uint32_t good;  // Ore, Metal, Minerals, Glass
        int32_t takenQuarters;
        bool renew;
        const char *ending;  // null: renewed, still there
    };
    const Case cases[] = {
        {0, 4, false, "Contract concluded: "},
        {1, 3, false, "Contract expired: "},
        {2, 0, false, "Contract expired: "},
        {3, 4, true, nullptr},
    };
    running(smallConf(), 60);
    CGVScene *s = cgvScene;
    CGVIndustry *dock = reinterpret_cast<CGVStructure *>(s->importDock)->industry;
    struct Import {
        ImportContract *c;
        uint32_t id, good;
        int32_t amount, before;
    };
    std::vector<Import> imports;
    toCycle(1);
    for (const Case &k : cases) {
        const ImportParams &p = importParams[k.good];
        auto *c = reinterpret_cast<ImportContract *>(contractNew(s, p.contract, 2, 0));
        contractActivate(&c->c, 0);
        imports.push_back({c, c->c.id, k.good, int32_t(p.amountAtDock), dock->stock[k.good]});
    }
    toCycle(2);
    sceneStep(s);
    for (size_t i = 0; i < std::size(cases); i++) {
        Import &m = imports[i];
        ASSERT_EQ(dock->stock[m.good], m.before + m.amount) << i;
        int32_t q = cases[i].takenQuarters;
        dock->stock[m.good] -= q == 4 ? m.amount : m.amount / 4 * q;
    }
    sceneStep(s);
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(imports[i].c->c.status,
                  uint32_t(cases[i].takenQuarters == 4 ? CONTRACT_COMPLETED : CONTRACT_IN_PROGRESS))
            << i;
        if (cases[i].renew) {
            s->state.reputation = 10;
            act("struct NetImportRenew", NetImportRenew{imports[i].id, true});
        }
    }
    uint32_t logged = s->eventLog.entries.count;
    toCycle(3);
    sceneStep(s);
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &k = cases[i];
        const Import &m = imports[i];
        const char *name = importParams[k.good].contract->name;
        SCOPED_TRACE(name);
        std::string endings;
        for (uint32_t e = logged; e < s->eventLog.entries.count; e++) {
            std::string text = cgvEventLogEntry(&s->eventLog, e)->text;
            if (text.rfind("Contract ", 0) == 0 && text.size() > std::strlen(name) &&
                text.compare(text.size() - std::strlen(name), std::string::npos, name) == 0)
                endings += text;
        }
        if (!k.ending) {
            // Still there, in progress, with a fresh delivery of the full amount.
            EXPECT_EQ(endings, "");
            ASSERT_EQ(contractByID(s, m.id), &m.c->c);
            EXPECT_EQ(m.c->c.status, uint32_t(CONTRACT_IN_PROGRESS));
            EXPECT_EQ(m.c->taken, 0);
            EXPECT_EQ(dock->stock[m.good], m.before + m.amount);
            continue;
        }
        EXPECT_EQ(endings, std::string(k.ending) + name);
        EXPECT_EQ(dock->stock[m.good], m.before);
        bool gone = true;
        for (uint32_t c = 0; c < s->contracts.active.count; c++) gone &= at(s->contracts.active, c)->id != m.id;
        EXPECT_TRUE(gone);
    }
}

// Public Address pays 100 reputation, unshifted, a cycle's length after it is played;
// Campaign Promises doubles rewards (and stigma in its middle mode) until its end cycle.
TEST_F(ContractsTest, PublicAddressPaysOnceAndCampaignPromisesShiftsUntilItEnds) {
    running(smallConf(), 60);
    CGVScene *s = cgvScene;
    toCycle(1);
    ContractInstance *promises = contractNew(s, &reputationMultiplierContract1, 1, 0);
    contractActivate(promises, 0);
    EXPECT_EQ(s->reputationShift, 1);
    EXPECT_EQ(s->stigmaShift, 1);
    EXPECT_EQ(promises->endCycle, 1u + campaignPromisesModes[1].duration);
    int32_t r0 = s->state.reputation;
    EXPECT_EQ(contractAddReputation(s, 3), 6u);
    EXPECT_EQ(s->state.reputation, r0 + 6);
    auto *address = reinterpret_cast<ReputationUpContract *>(contractNew(s, &reputationUpContract, 1, 0));
    uint32_t countdown = address->countdown;
    EXPECT_EQ(countdown, s->clock.nextCycleLength);
    contractActivate(&address->c, 0);
    uint32_t id = address->c.id;
    int32_t r1 = s->state.reputation;
    for (uint32_t i = 0; i < countdown; i++) sceneStep(s);
    EXPECT_EQ(s->state.reputation, r1);
    sceneStep(s);
    EXPECT_EQ(s->state.reputation, r1 + 100);  // not doubled
    bool gone = true;
    for (uint32_t i = 0; i < s->contracts.active.count; i++) gone &= at(s->contracts.active, i)->id != id;
    EXPECT_TRUE(gone);
    toCycle(promises->endCycle);
    sceneStep(s);
    EXPECT_EQ(s->reputationShift, 0);
    EXPECT_EQ(s->stigmaShift, 0);
}

// Sandbox mode removes the Limited Term and with it the game's final cycle: the cycle before
// it draws offers again and the game goes on past it.
TEST_F(ContractsTest, RemovingTheLimitsClearsTheFinalCycle) {
    running(smallConf(), 60);
    CGVScene *s = cgvScene;
    contractActivate(contractNew(s, &timeLimitContract, 4, 0), 0);
    EXPECT_EQ(s->finalCycle, 4u);
    contractsRemoveLimits(s);
    EXPECT_EQ(s->finalCycle, 0u);
    for (uint32_t i = 0; i < s->contracts.active.count; i++)
        EXPECT_NE(at(s->contracts.active, i)->type, &timeLimitContract);
    toCycle(3);
    EXPECT_GT(s->contracts.next.count, 0u);
    toCycle(5);
    EXPECT_EQ(cgvScene, s);
    EXPECT_EQ(s->clock.cycle, 5u);
}

// ---------------------------------------------------------------- windows

TEST_F(ContractsTest, TheWindowsShowTheRealContractsAndIssueTheirActions) {
    CGVGameConf conf = smallConf();
    conf.victoryConditions = 1;
    conf.victoryPickCycle = 3;
    running(conf);
    CGVScene *s = cgvScene;
    toCycle(1);
    contractActivate(contractNew(s, &exportOre, 1, 0), 0);
    contractActivate(contractNew(s, &timeLimitContract, 20, 0), 0);
    Window *w = cgvContractsShow();
    ASSERT_NE(w, nullptr);
    frame();
    Component *root = &w->c;
    auto *offers = reinterpret_cast<Bar *>(root->find(root, componentHasName, "OfferRow"));
    ASSERT_NE(offers, nullptr);
    EXPECT_EQ(barCount(offers), s->contracts.next.count);
    auto *offer = reinterpret_cast<ContractComponent *>(barGet(offers, 1));
    EXPECT_EQ(offer->contract, at(s->contracts.next, 1));
    // An export offer shows the repeat icon, the reward and the penalty, and no status.
    Component *oc = &offer->bar.c;
    EXPECT_EQ(oc->find(oc, componentHasName, "ContractStatus"), nullptr);
    EXPECT_NE(oc->find(oc, componentHasName, "ContractRepeat"), nullptr);
    auto *penalty = reinterpret_cast<Label *>(oc->find(oc, componentHasName, "ContractPenalty"));
    ASSERT_NE(penalty, nullptr);
    EXPECT_STREQ(vsGet(penalty->text), "+2");
    EXPECT_STREQ(vsGet(penalty->c.tooltip), "Stigma penalty for accepting this contract and then failing to meet its conditions");
    contractToggleNext(offer, 0, 0);
    EXPECT_EQ(s->contracts.selection, 2u);
    // The active grid follows the list and the filter; the Time Limit has no view and shows
    // its name upside down.
    auto *grid = reinterpret_cast<LinearGrid *>(root->find(root, componentHasName, "ActiveGrid"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->children.count, s->contracts.active.count);
    bool lower = false;
    for (uint32_t i = 0; i < grid->children.count; i++) {
        auto *card = reinterpret_cast<ContractComponent *>(grid->children.data[i].p);
        if (card->contract->type == &timeLimitContract) lower = card->hasLowerTitle;
    }
    EXPECT_TRUE(lower);
    contractFilter = 0;
    // Rerolling replaces the offer cards.
    s->state.reputation = 100;
    act("struct NetRerollContracts", NetRerollContracts{});
    frame();
    EXPECT_EQ(barCount(offers), s->contracts.next.count);
    for (uint32_t i = 0; i < barCount(offers); i++)
        EXPECT_EQ(reinterpret_cast<ContractComponent *>(barGet(offers, i))->contract, at(s->contracts.next, i));
    // The victory window: a click chooses, activation leaves the placeholder.
    Window *v = cgvVictoryConditionsShow();
    frame();
    Component *vr = &v->c;
    auto *options = reinterpret_cast<LinearGrid *>(vr->find(vr, componentHasName, "OptionGrid"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->children.count, 12u);
    contractToggleVic(reinterpret_cast<ContractComponent *>(options->children.data[2].p), 0, 0);
    EXPECT_EQ(s->contracts.vicChosen, 2u);
    act("struct NetContractActivateVic", NetContractActivateVic{2});
    frame();
    EXPECT_NE(vr->find(vr, componentHasName, "VictoryPlaceholder"), nullptr);
    auto *activate = reinterpret_cast<Button *>(vr->find(vr, componentHasName, "ActivateButton"));
    ASSERT_NE(activate, nullptr);
    EXPECT_STREQ(vsGet(activate->label.text), "Activate Now");
    dispose(&s->disposable);
    EXPECT_EQ(contractWindow(), nullptr);
    EXPECT_EQ(cgvVictoryWindow(), nullptr);
}

// The toolbar's two buttons: the contracts button's insets, the victory button disabled with
// its own tooltip while victory conditions are off, and in a tutorial standing for the
// scenario objectives (its tooltip, icon, insets, light and click through the hooks).
bool objectivesShown;
bool objectivesOpen() { return objectivesShown; }
void toggleObjectives() { objectivesShown = !objectivesShown; }

TEST_F(ContractsTest, TheVictoryButtonTakesItsTutorialForm) {
    CGVGameConf conf = smallConf();
    conf.victoryConditions = 0;
    running(conf);
    CGVScene *s = cgvScene;
    frame();
    Component *root = &s->screen->guiRoot.c;
    auto *contracts = reinterpret_cast<ToggleButton *>(root->find(root, componentHasName, "ContractsToggleButton"));
    auto *victory = reinterpret_cast<ActionButton *>(root->find(root, componentHasName, "VictoryToggleButton"));
    ASSERT_NE(contracts, nullptr);
    ASSERT_NE(victory, nullptr);
    Label *vl = &victory->button.label;
    EXPECT_EQ(contracts->button.label.insets.left, 6);
    EXPECT_EQ(contracts->button.label.insets.top, 2);
    EXPECT_STREQ(vsGet(vl->c.tooltip), "Victory Conditions (disabled)");
    EXPECT_FALSE(vsGet(victory->enabled));
    vsGet(vl->c.preferredSize);
    EXPECT_EQ(vl->insets.left, 6);
    EXPECT_EQ(vl->insets.top, 2);
    EXPECT_EQ(vsGet(vl->icons[0].sprite), &spr.icons.victoryConditions[0]);

    s->state.gameMode = CGV_MODE_SCENARIO;
    contractToolsScenarioHooks = ContractToolsScenarioHooks{objectivesOpen, toggleObjectives};
    objectivesShown = false;
    EXPECT_STREQ(vsGet(vl->c.tooltip), "Scenario Objectives");
    EXPECT_TRUE(vsGet(victory->enabled));
    EXPECT_EQ(vsGet(vl->icons[0].sprite), &spr.icons.scenario2[0]);
    vsGet(vl->c.preferredSize);
    EXPECT_EQ(vl->insets.left, 4);
    EXPECT_EQ(vl->insets.top, 4);
    EXPECT_FALSE(victory->button.isPressed(&victory->button));
    victory->action(&victory->button);
    EXPECT_TRUE(objectivesShown);
    EXPECT_TRUE(victory->button.isPressed(&victory->button));
    EXPECT_EQ(cgvVictoryWindow(), nullptr);  // the victory window stays closed in a tutorial
    victory->action(&victory->button);
    EXPECT_FALSE(objectivesShown);
    contractToolsScenarioHooks = ContractToolsScenarioHooks{};
    victory->action(&victory->button);  // without the scenario module: nothing
    EXPECT_FALSE(victory->button.isPressed(&victory->button));
}

// The prompt's stripe scrolls by 1/64 of its texture a frame while nothing is chosen, and
// slows to a halt over 15 frames once an offer is chosen; it starts still when the window
// opens on a choice.
TEST_F(ContractsTest, ThePromptStripeScrollsUntilAnOfferIsChosen) {
    running(smallConf());
    CGVScene *s = cgvScene;
    ASSERT_GE(s->contracts.next.count, 2u);
    s->contracts.selection = 0;
    cgvContractsShow();
    EXPECT_FLOAT_EQ(contractBannerSpeed(), 1.0f);
    EXPECT_FLOAT_EQ(contractBannerOffset(), 0.0f);
    for (int i = 0; i < 8; i++) frame();
    EXPECT_NEAR(contractBannerOffset(), 8.0f / 64.0f, 1e-5);
    for (int i = 0; i < 60; i++) frame();
    EXPECT_NEAR(contractBannerOffset(), 68.0f / 64.0f - 1.0f, 1e-4);  // wrapped at 1
    s->contracts.selection = 1;
    for (int i = 0; i < 14; i++) frame();
    EXPECT_GT(contractBannerSpeed(), 0.0f);
    frame();
    EXPECT_FLOAT_EQ(contractBannerSpeed(), 0.0f);
    float still = contractBannerOffset();
    for (int i = 0; i < 5; i++) frame();
    EXPECT_FLOAT_EQ(contractBannerOffset(), still);
    dispose(&contractWindow()->c.d);
    cgvContractsShow();
    EXPECT_FLOAT_EQ(contractBannerSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(contractBannerOffset(), 0.0f);
}

}  // namespace
