// A whole game played offline, headless, from a new standard game through the player's game
// actions only: an export contract chosen, the Train Core placed, a loop of track laid with
// the rail builder, a station connected to the Export Dock, a card bought in the shop, a
// train built in the core and sent with its orders; then cycles run until the contract
// completes. A twin scene fed the same actions stays equal step for step, and a saved and
// loaded copy goes on alike to the end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/MapGen.h"
#include "src/StateHash.h"
#include "testkit/SceneTestKit.h"
#include "testkit/WholeGameKit.h"
#include "testkit/WorldKit.h"
#include "src/SceneScreen.h"

namespace {

// A seed whose new standard game offers a Lumber or Metal export and has room for the loop
// beside its Export Dock.
constexpr uint64_t SEED = 133;

void newStandardGame(uint64_t seed) {
    CGVGameConf conf = cgvGameConfNormal();
    conf.seed = seed;
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
    mapGenBitmap(bitmap.data(), &conf);
    mapGenDistance(bitmap.data(), conf.width, conf.height);
    sceneWorldInitExt0(cgvScene, &conf, bitmap.data());
}

bool logHas(const CGVScene *s, const char *text) {
    for (uint32_t i = 0; i < s->eventLog.entries.count; i++)
        if (std::strstr(cgvEventLogEntry(&s->eventLog, i)->text, text)) return true;
    return false;
}

struct Opening {
    wholegame::Plan plan;
    const Card *card = nullptr;
    Train *train = nullptr;
};

// The opening moves on the running scene.
Opening play() {
    Opening o;
    o.plan = wholegame::plan();
    if (!o.plan.found) return o;
    wholegame::buildNetwork(o.plan);
    o.card = wholegame::buyCard();
    o.train = wholegame::buildTrain(o.plan);
    return o;
}

TEST(WholeGame, AStandardGameCompletesAContractThroughGameActionsAlikeOnATwinAndAfterALoad) {
    exceptionInit();
    cgvMapTablesInit(nullptr);
    worldkit::ready();
    CGVScene *a = cgvScene;
    newStandardGame(SEED);
    CGVScene *b = sceneSpareRecord();
    cgvScene = b;
    newStandardGame(SEED);
    cgvScene = a;
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << "two new games of one seed";

    Opening oa;
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        Opening o = play();
        if (s == a) oa = o;
    }
    cgvScene = a;
    const wholegame::Plan &p = oa.plan;
    ASSERT_TRUE(p.found) << "the seed's map has room for the loop beside its Export Dock";
    // What the actions built.
    auto *core = reinterpret_cast<CGVStructure *>(a->coreStructure);
    ASSERT_NE(core, nullptr) << a->screen->errorMessages.text;
    EXPECT_EQ(core->x, p.cx);
    EXPECT_EQ(a->clock.cycle, 0u) << "the clock starts with the first step";
    CGVStructure *station = wholegame::station(p);
    ASSERT_NE(station, nullptr) << a->screen->errorMessages.text;
    EXPECT_EQ(station->industry, wholegame::exportDock()->industry) << "the station serves the Export Dock";
    for (int32_t x = p.x0; x <= p.x1; x++) {
        if (!a->map.owners[p.top][x]) {
            EXPECT_NE(a->map.tiles[p.top][x] & 63, 0u) << "track at " << x << "," << p.top;
        }
        if (!a->map.owners[p.bottom][x]) {
            EXPECT_NE(a->map.tiles[p.bottom][x] & 63, 0u) << "track at " << x << "," << p.bottom;
        }
    }
    ASSERT_NE(oa.card, nullptr) << "a card the reputation pays for is on offer";
    bool held = false;
    for (uint32_t i = 0; i < a->cards.hand.count; i++)
        held = held || static_cast<CardInstance *>(a->cards.hand.data[i].p)->card == oa.card;
    EXPECT_TRUE(held) << "the bought card is in the hand";
    ASSERT_NE(oa.train, nullptr);
    EXPECT_EQ(trainVehicleCount(oa.train), 3u) << a->screen->errorMessages.text;
    EXPECT_EQ(trainOrderCount(oa.train), 2u);
    EXPECT_TRUE(oa.train->go);
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << "the same actions on the twin";

    // Lockstep: the train loads in the core and sets off for the station.
    auto carrying = [](Train *t) {
        uint32_t load = 0;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++) load += trainGetVehicle(t, i)->load;
        return load;
    };
    int rounds = 0;
    while (!(carrying(oa.train) > 0 && oa.train->phase == TRAIN_PHASE_RUNNING) && rounds < 100) {
        scenekit::stepAlike(a, b, 1, 50);
        rounds++;
    }
    ASSERT_GT(carrying(oa.train), 0u) << "the train has loaded in the core";
    EXPECT_EQ(a->clock.cycle, 1u);
    EXPECT_EQ(oa.train->delivered, 0u);
    EXPECT_EQ(a->contracts.stats.exports[p.good].completed, 0u) << "nothing at the dock yet";

    // Save, load and continue: the loaded game (in b's record) runs on with a to the end.
    cgvScene = b;
    dispose(&b->disposable);
    CGVScene *c = scenekit::loadedCopy(a);
    const uint32_t g = p.good;
    rounds = 0;
    while (a->contracts.stats.exports[g].completed == 0 && rounds < 80) {
        scenekit::stepAlike(a, c, 1, 1000);
        rounds++;
    }
    cgvScene = a;
    EXPECT_GT(oa.train->delivered, 0u);
    EXPECT_EQ(a->contracts.stats.exports[g].completed, 1u) << "the chosen export completes within two cycles";
    EXPECT_EQ(c->contracts.stats.exports[g].completed, 1u);
    EXPECT_TRUE(logHas(a, "Completed contract: ")) << "the log tells of it";
    EXPECT_GT(a->state.reputation, 0);
    scenekit::expectSameSavesAndDispose(a, c);
}

}  // namespace
