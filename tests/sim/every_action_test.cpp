// Every game action a player can issue, played on a live world, and after each of them the game
// saved and loaded: the load never refuses the game's own save, the loaded world hashes as the
// running one, and both run on alike. The world is the benchmark's busy railway of the lost
// save (128 x 128 tiles, seed 1, 24 trains). The actions build a bridge and a tunnel on the
// joins of its second row of lines, a yard of track, signal, station and turntable, storage,
// and industries from their cards (moved back into their card, dismantled); they drive,
// build, rebuild and reorder trains, play every card, take contracts, pause and end the game
// and go on in a sandbox; and, while the trains run, some planned across or into what goes,
// they demolish every kind of structure the tools take down (bridge, tunnel, signal, station,
// turntable, storage building and unit, house) and track. Every reflected action kind a game
// issues must be played: a kind added later without its play here fails. Two change nothing
// here by rule: a second Train Core is refused, and the latency is a network game's.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "src/CGVId.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/cards/BuildCards.h"
#include "src/cards/Card.h"
#include "src/cards/EventCards.h"
#include "src/cards/Hand.h"
#include "src/cards/ResourceCards.h"
#include "src/cards/Shop.h"
#include "src/contracts/CardContracts.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ContractActions.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Town.h"
#include "src/structures/TrainStation.h"
#include "src/tool/CoreTools.h"
#include "src/tool/Landscaping.h"
#include "src/tool/StorageTools.h"
#include "src/tool/StructureBuild.h"
#include "src/tool/SystemTools.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetRBPlaceSignal, KIV_STRUCT_NetRBConvert,
    KIV_STRUCT_NetRBTrunc, KIV_STRUCT_NetRBTrainStation, KIV_STRUCT_NetRBTurntable, KIV_STRUCT_NetStorageBuild,
    KIV_STRUCT_NetSBDestroy, KIV_STRUCT_NetStructureBuild, KIV_STRUCT_NetLandscape, KIV_STRUCT_NetCorePlacement,
    KIV_STRUCT_NetPause, KIV_STRUCT_NetLatencyChange, KIV_STRUCT_NetSandboxify, KIV_STRUCT_NetCloneTrain,
    KIV_STRUCT_NetDelVehicles, KIV_STRUCT_NetTrainBuild, KIV_STRUCT_NetTrainDepotShift, KIV_STRUCT_NetTrainRearrange,
    KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn, KIV_STRUCT_NetReturnToCore, KIV_STRUCT_NetOrderSkip,
    KIV_STRUCT_NetOrderCreate, KIV_STRUCT_NetOrderModify, KIV_STRUCT_NetRetarget, KIV_STRUCT_NetDelOrder,
    KIV_STRUCT_NetOrderCopy, KIV_STRUCT_NetShunt, KIV_STRUCT_NetUnshunt, KIV_STRUCT_NetSellCard, KIV_STRUCT_NetBuyCard,
    KIV_STRUCT_NetKeepCard, KIV_STRUCT_NetShopReroll, KIV_STRUCT_NetRemoveStigma, KIV_STRUCT_NetFindDeposits,
    KIV_STRUCT_NetAddCardSlot, KIV_STRUCT_NetReputationUp, KIV_STRUCT_NetReputationMultiplier,
    KIV_STRUCT_NetReduceIndustryDistance, KIV_STRUCT_NetIncreaseTrainStationRange,
    KIV_STRUCT_NetIncreaseTrainLoadingSpeed, KIV_STRUCT_NetMetaAny, KIV_STRUCT_NetIndustrialAid,
    KIV_STRUCT_NetMoveIndustry, KIV_STRUCT_NetImport, KIV_STRUCT_NetResourceAid, KIV_STRUCT_NetImportRenew,
    KIV_STRUCT_NetSetContractNext, KIV_STRUCT_NetRerollContracts, KIV_STRUCT_NetContractActivateVic,
    KIV_STRUCT_NetSetContractVic, KIV_STRUCT_NetLCTreeSz, KIV_STRUCT_NetLoggingCampDismantle, KIV_STRUCT_NetPowerLimit,
    KIV_STRUCT_NetTSDisconnect, KIV_STRUCT_NetTSReconnect;

namespace {

// Steps after each action before the save, and steps the saved game and the loaded one run
// on side by side.
constexpr uint32_t STEPS_BEFORE = 10, STEPS_ALIKE = 20;
// The most steps to wait for a structure to be free of trains before its demolition.
constexpr uint32_t MOST_WAIT = 3000;

// The session's own messages, which the lockstep session issues and runs on itself rather
// than on the world (offline they do nothing): no game issues them.
const std::set<std::string> SESSION_MESSAGES = {"struct NetAddGuest", "struct NetDrop", "struct NetSynChk"};

// Every reflected action kind a game issues: the records with a `netAction` function.
std::set<std::string> gameActionKinds() {
    std::set<std::string> kinds;
    for (uint32_t i = 0; i < cgvDeclarationsSize; i++) {
        const KivDeclaration *d = cgvDeclarations[i];
        if (d->kind != KIV_DECL_STRUCT) continue;
        const KivAttribute *a = kivGetAttribute(d, "netAction");
        if (!a || a->valueCount == 0 || !a->values || !a->values[0].fn) continue;
        if (!SESSION_MESSAGES.count(d->name)) kinds.insert(d->name);
    }
    return kinds;
}

CGVCursor at(int32_t x, int32_t y) { return CGVCursor{x, y, 32768, 32768}; }

class EveryAction : public simkit::SimTest {
protected:
    struct Tally {
        uint32_t actions = 0, saves = 0, refused = 0, apart = 0;
        std::map<std::string, uint32_t> played;
        std::set<std::string> changed;  // kinds of which some action changed the world's hash
    } tally;

    CGVScene *s() { return cgvScene; }

    // Issues the action as the action layer runs a player's, lets the world run a little,
    // then saves, loads and runs both on (saveLoadAlike).
    template <class R>
    void play(const KivDeclaration &kind, R record) {
        const uint64_t before = cgvStateHash(s());
        cgvNetActionImpl(s(), &kind, &record);
        if (cgvStateHash(s()) != before) tally.changed.insert(kind.name);
        tally.played[kind.name]++;
        tally.actions++;
        for (uint32_t i = 0; i < STEPS_BEFORE; i++) sceneStep(s());
        saveLoadAlike(kind.name);
    }

    // The running game saved and its save loaded into the spare record: the load must take
    // it, hash as the running game, and run on alike with it. The running game goes on.
    void saveLoadAlike(const std::string &after) {
        SCOPED_TRACE("after " + after);
        CGVScene *a = s(), *b = nullptr;
        tally.saves++;
        Failure f = failureOf([&] { b = scenekit::loadedCopy(a); });
        if (f.raised) {
            tally.refused++;
            ADD_FAILURE() << "the save was refused: " << f.message;
            cgvScene = a;
            return;
        }
        scenekit::stepAlike(a, b, 1, STEPS_ALIKE);
        if (cgvStateHash(b) != cgvStateHash(a)) tally.apart++;
        dispose(&b->disposable);
        cgvScene = a;
    }

    Train *train(uint32_t id) {
        for (uint32_t i = 0; i < s()->map.trains.count; i++) {
            auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
            if (t->id == id) return t;
        }
        return nullptr;
    }
    CGVStructure *core() { return reinterpret_cast<CGVStructure *>(s()->coreStructure); }
    uint32_t cardInHand(const Card *card) { return cardAppend(s(), card, false)->id; }

    // Steps the world (no action) until the demolition tool would take the span, or a while.
    void waitUntilDemolishable(const simkit::Span &span) {
        for (uint32_t i = 0; i < MOST_WAIT && !simkit::demolishable(span); i++) sceneStep(s());
    }
    void demolish(const simkit::Span &span) {
        waitUntilDemolishable(span);
        play(KIV_STRUCT_NetDestroy, NetDestroy{at(span.x0, span.y), at(span.x1, span.y)});
    }
    void demolishStructure(const CGVStructure *st) {
        demolish(simkit::Span{st->x, st->x + st->width - 1, st->y});
    }

    // A cursor in the rectangle where the card's structure could be built, or none (x = -1).
    CGVCursor placeFor(const Card *card, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const StructureBuildDesc *desc = cardBuildDescriptor(card);
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++) {
                CGVRect r;
                if (!structureBuildFootprint(desc, at(x, y), &r) || structureBuildCheckText(desc, r)) continue;
                if (structureBuildScan(s(), r.x, r.y, r.width, r.height, 0, desc->buildType, nullptr, false) == 0)
                    return at(x, y);
            }
        return CGVCursor{-1, -1, 0, 0};
    }
    // The first tile (in reading order) where the storage tool's check of the kind passes
    // with host (when given) the structure a unit attaches to, or none (x = -1).
    CGVCursor storagePlace(uint32_t kind, int32_t mode, const CGVStructure *host = nullptr) {
        const int32_t x0 = host ? host->x - 1 : 0, y0 = host ? host->y - 1 : 0;
        const int32_t x1 = host ? host->x + host->width : int32_t(s()->map.width) - 1;
        const int32_t y1 = host ? host->y + host->height : int32_t(s()->map.height) - 1;
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++) {
                CGVStash cost{};
                CGVStructure *found = nullptr;
                uint32_t side = 0;
                if (storageCheck(s(), kind, mode, at(x, y), cost, &found, &side) == 0 && (!host || found == host))
                    return at(x, y);
            }
        return CGVCursor{-1, -1, 0, 0};
    }
};

}  // namespace

TEST_F(EveryAction, EachSavesAndLoadsIntoTheSameWorld) {
    cardTableGet();
    benchworld::newGame(128, 1);
    benchworld::World w = benchworld::build(24);
    ASSERT_GE(w.lines.size(), 4u);
    ASSERT_EQ(w.lines[0].partner, 1);
    const benchworld::Line &l0 = w.lines[0], &l1 = w.lines[1], &l2 = w.lines[2], &l3 = w.lines[3];
    CGVMap *map = &s()->map;
    // A player well into a game: reputation and stigma to spend, the first cycle over.
    s()->state.reputation = 2000;
    s()->state.stigma = 3;
    s()->clock.cycle = 1;
    for (int i = 0; i < 200; i++) sceneStep(s());
    saveLoadAlike("the start");

    // The rail builder: a bridge and a tunnel on the joins of the first row of lines.
    const simkit::JoinPortals portals =
        simkit::buildJoinPortals(l0, [&](const KivDeclaration &kind, const void *record) {
            if (&kind == &KIV_STRUCT_NetDestroy) play(kind, *static_cast<const NetDestroy *>(record));
            else if (&kind == &KIV_STRUCT_NetRBBridge) play(kind, *static_cast<const NetRBBridge *>(record));
            else play(kind, *static_cast<const NetRBTunnel *>(record));
        });
    ASSERT_NE(map->owners[portals.bridge.y][portals.bridge.x0], nullptr);
    ASSERT_NE(map->owners[portals.tunnel.y][portals.tunnel.x0], nullptr);

    // A yard beside the Train Core: a line, a signal, a station on it cut short, the line
    // converted, a turntable at its end, ground raised beside it, part of the line taken up;
    // a second Train Core refused.
    const int32_t yx = core()->x + 10, yy = core()->y + 8;
    play(KIV_STRUCT_NetRBDrawLine, NetRBDrawLine{at(yx, yy), at(yx + 24, yy), RCM_MULTI, 0, false, false, true, false});
    EXPECT_NE(map->tiles[yy][yx + 12] & 0x01u, 0u) << "the yard's line is laid";
    play(KIV_STRUCT_NetRBPlaceSignal, NetRBPlaceSignal{CGVCursor{yx + 4, yy, 32768, 16384}, false, false});
    play(KIV_STRUCT_NetRBTrainStation, NetRBTrainStation{at(yx + 8, yy), 0, 4, false, false, true});
    CGVStructure *yardStation = map->owners[yy][yx + 8];
    ASSERT_NE(yardStation, nullptr) << "the yard's station is built";
    play(KIV_STRUCT_NetRBTrunc, NetRBTrunc{yardStation->id, Rectangle{yardStation->x, yardStation->y, 1, 1}, false, false});
    play(KIV_STRUCT_NetRBConvert, NetRBConvert{Point{yx, yy}, Point{yx + 24, yy}, true, true, true});
    play(KIV_STRUCT_NetRBTurntable, NetRBTurntable{Point{yx + 25, yy}, 0, true});
    play(KIV_STRUCT_NetLandscape,
         NetLandscape{Point{yx, yy - 4}, Point{yx + 2, yy - 3}, uint8_t(map->heights[yy - 4][yx] + 1), 1});
    play(KIV_STRUCT_NetRBDrawLine, NetRBDrawLine{at(yx + 16, yy), at(yx + 20, yy), RCM_MULTI, 0, true, false, false, false});
    play(KIV_STRUCT_NetCorePlacement, NetCorePlacement{Rectangle{yx, yy + 2, CT_CORE_SIZE, CT_CORE_SIZE}, false});

    // Trains: built, cloned, rearranged and shifted in the Train Core, given orders and sent
    // out, cut down.
    const uint32_t coreID = core()->id;
    const uint32_t trainsBefore = map->trains.count;
    play(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(RVT_HERMES), 0});
    play(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(RVT_TANKER_SMALL), 0});
    play(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(RVT_REEFER_SMALL), 0});
    ASSERT_EQ(map->trains.count, trainsBefore + 1) << "a train is built";
    const uint32_t builtID = static_cast<Train *>(map->trains.data[map->trains.count - 1].p)->id;
    play(KIV_STRUCT_NetCloneTrain, NetCloneTrain{builtID});
    ASSERT_EQ(map->trains.count, trainsBefore + 2) << "the train is cloned";
    const uint32_t cloneID = static_cast<Train *>(map->trains.data[map->trains.count - 1].p)->id;
    play(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID, builtID, -1, 2, 0, false});
    play(KIV_STRUCT_NetTrainDepotShift, NetTrainDepotShift{coreID, builtID, true});
    play(KIV_STRUCT_NetDelVehicles, NetDelVehicles{cloneID, 1, true});
    play(KIV_STRUCT_NetOrderCreate, NetOrderCreate{builtID, 0, l0.m->s.id, 1, -1, 0, 0, false, 0, false});
    play(KIV_STRUCT_NetOrderCreate, NetOrderCreate{builtID, 1, l1.b->s.id, 2, -1, 0, 0, false, 0, false});
    play(KIV_STRUCT_NetOrderModify, NetOrderModify{builtID, 0, 2, 1});
    play(KIV_STRUCT_NetTrainGo, NetTrainGo{builtID, true});

    // The running trains of the first row's lines: stopped, turned and started, their orders
    // skipped, retargeted, copied and deleted, sent home and back, shunted and unshunted.
    const uint32_t t1 = 1, t2 = 2, t3 = 14, t4 = 15;
    for (uint32_t id : {t1, t2, t3, t4}) ASSERT_NE(train(id), nullptr) << id;
    play(KIV_STRUCT_NetTrainGo, NetTrainGo{t1, false});
    play(KIV_STRUCT_NetTrainTurn, NetTrainTurn{t1, true});
    play(KIV_STRUCT_NetTrainGo, NetTrainGo{t1, true});
    play(KIV_STRUCT_NetOrderSkip, NetOrderSkip{t2, false});
    play(KIV_STRUCT_NetOrderSkip, NetOrderSkip{t2, true});
    play(KIV_STRUCT_NetRetarget, NetRetarget{t2, 1, l1.w->s.id, false});
    play(KIV_STRUCT_NetOrderCopy, NetOrderCopy{t3, t2});
    play(KIV_STRUCT_NetDelOrder, NetDelOrder{t3, 3});
    play(KIV_STRUCT_NetReturnToCore, NetReturnToCore{t4, true});
    play(KIV_STRUCT_NetReturnToCore, NetReturnToCore{t4, false});
    NetShunt shunt{};
    shunt.depot = coreID;
    shunt.trainA = t4;
    shunt.sendA[0] = 1;  // its first vehicle stays in the Train Core
    shunt.goA = true;
    play(KIV_STRUCT_NetShunt, shunt);
    play(KIV_STRUCT_NetUnshunt, NetUnshunt{t4});

    // Cards: the hand emptied by selling it, a slot added, deals kept and bought, the shop
    // rerolled, and every event, resource and card-making card played.
    while (s()->cards.hand.count)
        play(KIV_STRUCT_NetSellCard, NetSellCard{static_cast<CardInstance *>(s()->cards.hand.data[0].p)->id});
    play(KIV_STRUCT_NetAddCardSlot, NetAddCardSlot{cardInHand(&addCardSlot)});
    CardShop *shop = &s()->cardShop;
    ASSERT_GE(shop->deals.count, 2u);
    play(KIV_STRUCT_NetKeepCard, NetKeepCard{static_cast<CardInstance *>(shop->deals.data[0].p)->id, true});
    play(KIV_STRUCT_NetBuyCard, NetBuyCard{static_cast<CardInstance *>(shop->deals.data[1].p)->id});
    play(KIV_STRUCT_NetShopReroll, NetShopReroll{});
    while (s()->cards.hand.count)
        play(KIV_STRUCT_NetSellCard, NetSellCard{static_cast<CardInstance *>(s()->cards.hand.data[0].p)->id});
    play(KIV_STRUCT_NetRemoveStigma, NetRemoveStigma{cardInHand(&removeStigma), 1});
    play(KIV_STRUCT_NetFindDeposits, NetFindDeposits{cardInHand(&findDeposits), 0});
    play(KIV_STRUCT_NetReputationUp, NetReputationUp{cardInHand(&reputationUp), 0});
    play(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{cardInHand(&reputationMultiplier), 0});
    play(KIV_STRUCT_NetReduceIndustryDistance, NetReduceIndustryDistance{cardInHand(&reduceIndustryDistance)});
    play(KIV_STRUCT_NetIncreaseTrainStationRange, NetIncreaseTrainStationRange{cardInHand(&increaseTrainStationRange)});
    play(KIV_STRUCT_NetIncreaseTrainLoadingSpeed, NetIncreaseTrainLoadingSpeed{cardInHand(&increaseTrainLoadingSpeed)});
    play(KIV_STRUCT_NetMetaAny, NetMetaAny{cardInHand(&industryMetaAny), uint8_t(CT_INDUSTRY_BUILD), 9});
    play(KIV_STRUCT_NetIndustrialAid,
         NetIndustrialAid{cardInHand(&industrialAid), uint8_t(industrialAidPick(s()).firstIndex)});
    while (s()->cards.hand.count)
        play(KIV_STRUCT_NetSellCard, NetSellCard{static_cast<CardInstance *>(s()->cards.hand.data[0].p)->id});
    play(KIV_STRUCT_NetImport, NetImport{cardInHand(&importMetal), false});
    play(KIV_STRUCT_NetImport, NetImport{cardInHand(&importGlass), true});
    play(KIV_STRUCT_NetResourceAid, NetResourceAid{cardInHand(&resourceAid), {0, 1}});
    uint32_t importID = 0;
    for (uint32_t i = 0; i < s()->contracts.active.count && !importID; i++) {
        auto *c = static_cast<ContractInstance *>(s()->contracts.active.data[i].p);
        if (c->type->category == CONTRACT_CATEGORY_IMPORT) importID = c->id;
    }
    ASSERT_NE(importID, 0u) << "an import contract runs";
    play(KIV_STRUCT_NetImportRenew, NetImportRenew{importID, true});

    // Industries: a farm built from its card beside the yard and moved back into its card; a
    // logging camp built, its tree size set, dismantled; a station disconnected and connected
    // again (in the range the card widened); a power plant's limit set.
    const CGVCursor farmAt = placeFor(&farmCard, yx, yy - 7, yx + 40, yy - 1);
    ASSERT_GE(farmAt.x, 0) << "a farm fits beside the yard";
    play(KIV_STRUCT_NetStructureBuild, NetStructureBuild{cardInHand(&farmCard), farmAt});
    CGVStructure *farm = map->owners[farmAt.y][farmAt.x];
    ASSERT_NE(farm, nullptr) << "the farm is built";
    play(KIV_STRUCT_NetMoveIndustry, NetMoveIndustry{cardInHand(&moveIndustry), farm->industry->id});
    EXPECT_EQ(map->owners[farmAt.y][farmAt.x], nullptr) << "the farm is moved into its card";
    while (s()->cards.hand.count)
        play(KIV_STRUCT_NetSellCard, NetSellCard{static_cast<CardInstance *>(s()->cards.hand.data[0].p)->id});
    const CGVCursor campAt = placeFor(&loggingCampCard, 0, 0, int32_t(map->width) - 1, int32_t(map->height) - 1);
    ASSERT_GE(campAt.x, 0) << "a logging camp fits";
    play(KIV_STRUCT_NetStructureBuild, NetStructureBuild{cardInHand(&loggingCampCard), campAt});
    CGVStructure *camp = map->owners[campAt.y][campAt.x];
    ASSERT_NE(camp, nullptr) << "the logging camp is built";
    play(KIV_STRUCT_NetLCTreeSz, NetLCTreeSz{camp->id, 64});
    play(KIV_STRUCT_NetLoggingCampDismantle, NetLoggingCampDismantle{camp->id});
    EXPECT_EQ(map->owners[campAt.y][campAt.x], nullptr) << "the logging camp is dismantled";
    play(KIV_STRUCT_NetTSDisconnect, NetTSDisconnect{l0.m->s.id});
    play(KIV_STRUCT_NetTSReconnect, NetTSReconnect{l0.m->s.id, l0.farm->s.id, Point{l0.farm->s.x, l0.farm->s.y}});
    EXPECT_EQ(l0.m->s.industry, l0.farm->s.industry) << "the station serves the farm again";
    play(KIV_STRUCT_NetPowerLimit, NetPowerLimit{l2.plant->s.industry->id, 50});

    // Storage: a building and a unit of Fuel beside it, and a unit of Fuel beside a line's
    // fuel refinery, built and removed again.
    const CGVCursor store = storagePlace(SK_BUILD_BUILDING, STORAGE_MODE_BUILDING);
    ASSERT_GE(store.x, 0) << "a storage building fits";
    play(KIV_STRUCT_NetStorageBuild, NetStorageBuild{store, store, STORAGE_MODE_BUILDING, false});
    CGVStructure *storage = map->owners[store.y][store.x];
    ASSERT_NE(storage, nullptr) << "the storage building is built";
    const CGVCursor storeUnit = storagePlace(SK_BUILD_UNIT, int32_t(RES_FUEL), storage);
    ASSERT_GE(storeUnit.x, 0) << "a unit fits beside the storage building";
    play(KIV_STRUCT_NetStorageBuild, NetStorageBuild{storeUnit, storeUnit, int32_t(RES_FUEL), false});
    EXPECT_NE(map->owners[storeUnit.y][storeUnit.x], nullptr);
    const CGVCursor unit = storagePlace(SK_BUILD_UNIT, int32_t(RES_FUEL), &l3.refinery->s);
    ASSERT_GE(unit.x, 0) << "a unit fits beside the refinery";
    play(KIV_STRUCT_NetStorageBuild, NetStorageBuild{unit, unit, int32_t(RES_FUEL), false});
    EXPECT_NE(map->owners[unit.y][unit.x], nullptr);
    play(KIV_STRUCT_NetStorageBuild, NetStorageBuild{unit, unit, int32_t(RES_FUEL), true});
    EXPECT_EQ(map->owners[unit.y][unit.x], nullptr);

    // Contracts: an offer taken, the offers rerolled, a victory option chosen and activated.
    ASSERT_GT(s()->contracts.next.count, 0u);
    play(KIV_STRUCT_NetSetContractNext,
         NetSetContractNext{static_cast<ContractInstance *>(s()->contracts.next.data[0].p)->id, true});
    play(KIV_STRUCT_NetRerollContracts, NetRerollContracts{});
    play(KIV_STRUCT_NetSetContractVic, NetSetContractVic{1});
    play(KIV_STRUCT_NetContractActivateVic, NetContractActivateVic{1});

    // The game paused and resumed; the latency (a network game's) left alone offline.
    play(KIV_STRUCT_NetPause, NetPause{true});
    play(KIV_STRUCT_NetPause, NetPause{false});
    play(KIV_STRUCT_NetLatencyChange, NetLatencyChange{45, 3});

    // Demolition of every kind the tools take down while the trains run, some planned across
    // or into what goes: the bridge (the demolition tool) and the tunnel (the structure
    // removal action), a signal of a loop, a station the trains serve, a line's turntable,
    // the storage building with its unit, a house, the yard's track and station, track of a
    // loop.
    for (const simkit::Span &span : {portals.bridge, portals.tunnel}) waitUntilDemolishable(span);
    play(KIV_STRUCT_NetDestroy, NetDestroy{at(portals.bridge.x0, portals.bridge.y), at(portals.bridge.x1, portals.bridge.y)});
    const CGVStructure *tunnel = map->owners[portals.tunnel.y][portals.tunnel.x0];
    ASSERT_NE(tunnel, nullptr);
    play(KIV_STRUCT_NetSBDestroy, NetSBDestroy{tunnel->id, true});
    const simkit::Span removed[] = {
        portals.bridge,
        portals.tunnel,
        {l2.x0 + 12, l2.x0 + 12, l2.y0},
        {l2.a->s.x, l2.a->s.x + l2.a->s.width - 1, l2.a->s.y},
        {l2.turntable->depot.s.x, l2.turntable->depot.s.x, l2.turntable->depot.s.y},
        {storeUnit.x, storeUnit.x, storeUnit.y},
        {store.x, store.x, store.y},
        {yx, yx + 26, yy},
        {l3.x0 + 40, l3.x0 + 40, l3.y0},
    };
    for (const simkit::Span &span : removed)
        if (span.x0 != portals.bridge.x0 || (span.y != portals.bridge.y && span.y != portals.tunnel.y)) demolish(span);
    for (const simkit::Span &span : removed)
        for (int32_t x = span.x0; x <= span.x1; x++)
            EXPECT_EQ(map->owners[span.y][x], nullptr) << "demolished at " << x << " " << span.y;
    // A house of the town, built where the town would build one.
    auto *hall = reinterpret_cast<CGVTownHall *>(s()->townHall);
    ASSERT_NE(hall, nullptr);
    const CGVStructure *house = nullptr;
    for (uint32_t ring = 1; ring < 12 && !house; ring++)
        for (uint32_t u = 0; u < 8 * ring + 4 && !house; u++) {
            int32_t x, y;
            cgvTownRingCell(hall->s.x, hall->s.y, ring, u, &x, &y);
            if (cgvTownCellAccepted(map, x, y))
                house = &houseNewL(__func__, "tests", __LINE__, s(), x, y, 0, 0, 0, hall->s.industry)->s;
        }
    ASSERT_NE(house, nullptr) << "the town has room for a house";
    const simkit::Span houseAt{house->x, house->x, house->y};
    demolishStructure(house);
    EXPECT_EQ(map->owners[houseAt.y][houseAt.x0], nullptr) << "the house is demolished";

    // The game's end (the stigma limit crossed by Campaign Promises, the score screen up as
    // the frame shows it), and the players going on in a sandbox.
    s()->state.stigmaLimit = s()->state.stigma + 1;
    play(KIV_STRUCT_NetReputationMultiplier, NetReputationMultiplier{cardInHand(&reputationMultiplier), 2});
    EXPECT_NE(s()->state.gameEnd, 0u) << "the game has ended";
    s()->state.scoreScreen = 1;
    play(KIV_STRUCT_NetSandboxify, NetSandboxify{});
    EXPECT_EQ(s()->state.gameMode, uint32_t(CGV_MODE_POSTGAME));

    // Every kind played, no save refused, every loaded game the same world.
    std::set<std::string> missing;
    for (const std::string &kind : gameActionKinds())
        if (!tally.played.count(kind)) missing.insert(kind);
    std::string names;
    for (const std::string &kind : missing) names += " " + kind;
    EXPECT_TRUE(missing.empty()) << "kinds never played:" << names;
    EXPECT_EQ(tally.refused, 0u);
    EXPECT_EQ(tally.apart, 0u);
    std::string unchanged;
    for (const auto &[kind, count] : tally.played)
        if (!tally.changed.count(kind)) unchanged += " " + kind;
    std::printf("every action: %u actions of %zu kinds (%zu changed the world), %u saves, %u refused, %u apart\n"
                "kinds that changed nothing:%s\n",
                tally.actions, tally.played.size(), tally.changed.size(), tally.saves, tally.refused, tally.apart,
                unchanged.c_str());
    dispose(&s()->disposable);
}
