// Train stations: the link to the nearest industry and the names it brings, lengthening,
// prices, shortening from either end, removals a train blocks, the station actions, and the
// bad records and actions that change nothing.
#include <cstdio>
#include <string>

#include "src/CGVNetMessage.h"
#include "src/Particle.h"
#include "src/gui/Window.h"
#include "src/SceneScreen.h"
#include "tests/structures/RailTestKit.h"

using rtk::RailTest;

namespace {


// A mill at (20, 20) .. (23, 23); stations beside it.
structurekit::TestMill *mill() { return structurekit::testMillNew(20, 20); }

CGVIndustry *nearest(int32_t x, int32_t y, int32_t w, int32_t h) {
    CGVRect r{x, y, w, h};
    return cgvIndustryNearest(cgvScene, &r, &r, nullptr);
}

std::string nameOf(const TrainStation *t) { return t->s.d.name; }

int32_t cut(TrainStation *t, CGVRect area, int8_t biasX, int32_t *stash) {
    return cgvTrainStationRemoveArea(t, &area, biasX, 0, stash);
}

}  // namespace

TEST_F(RailTest, AStationBesideAnIndustryLinksToItAndIsNamedAfterIt) {
    game();
    structurekit::TestMill *m = mill();
    std::string base = m->s.d.name;
    CGVIndustry *in = nearest(19, 24, 3, 1);
    ASSERT_EQ(in, m->s.industry);
    TrainStation *a = station(19, 24, 3, 0, in);
    EXPECT_EQ(nameOf(a), base + " Alpha");
    EXPECT_EQ(in->stationCount, 1u);
    EXPECT_EQ(a->s.flags, 0x20C2u);
    const CGVMap *map = &cgvScene->map;
    for (int32_t x = 19; x < 22; x++) {
        EXPECT_EQ(map->tiles[24][x], 0x05600001u);
        EXPECT_EQ(map->owners[24][x], &a->s);
    }
    // A vertical, high-speed, electrified one: segment 2 and both bits.
    TrainStation *b = station(24, 18, 2, 7, in);
    EXPECT_EQ(map->tiles[19][24], 0x056000C2u);
    EXPECT_EQ(nameOf(b), base + " Beta");
    EXPECT_EQ(in->stationCount, 2u);
    // Out of range of any industry: no link, a generated name with a station suffix.
    EXPECT_EQ(nearest(40, 40, 2, 1), nullptr);
    TrainStation *c = station(40, 40, 2);
    EXPECT_EQ(c->s.industry, nullptr);
    EXPECT_NE(nameOf(c).find(' '), std::string::npos);
    // The connection test and its texts.
    CGVRect far{40, 40, 2, 1}, near{19, 24, 3, 1};
    EXPECT_EQ(tsConnectCheck(&near, &m->s), 0u);
    EXPECT_EQ(tsConnectCheck(&far, &m->s), 2u);
    EXPECT_EQ(tsConnectCheck(&near, &c->s), 1u);
    EXPECT_EQ(tsConnectCheck(&near, nullptr), 1u);
    char text[96];
    EXPECT_STREQ(tsConnectErrorText(cgvScene, 2, text, sizeof text), "Can only connect to a building inside a range of 2 tiles");
    // Disposing the station lowers the count; disposing the industry clears the link and
    // keeps the name.
    dispose(&b->s.d);
    EXPECT_EQ(in->stationCount, 1u);
    dispose(&m->s.d);
    EXPECT_EQ(a->s.industry, nullptr);
    EXPECT_EQ(nameOf(a), base + " Alpha");
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, NamesSkipEveryNameInUseThenCount) {
    game();
    structurekit::TestMill *m = mill();
    std::string base = m->s.d.name;
    // 32 one-tile stations round the mill, each linked to it.
    std::vector<TrainStation *> all;
    for (int32_t x = 19; x <= 24 && all.size() < 32; x++)
        for (int32_t y : {18, 19, 24, 25})
            if (all.size() < 32) all.push_back(station(x, y, 1, 0, m->s.industry));
    for (int32_t y = 20; y <= 23 && all.size() < 32; y++)
        for (int32_t x : {18, 19, 24, 25})
            if (all.size() < 32) all.push_back(station(x, y, 1, 0, m->s.industry));
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(nameOf(all[0]), base + " Alpha");
    EXPECT_EQ(nameOf(all[30]), base + " Sampi");
    EXPECT_EQ(nameOf(all[31]), base + " 31");
    // A freed name is taken again by the next rename.
    dispose(&all[1]->s.d);
    tsGenName(all[31]);
    EXPECT_EQ(nameOf(all[31]), base + " Beta");
    dispose(&cgvScene->disposable);
}

// Each game keeps its own names in use: a loaded game's stations bear theirs from the load on,
// and a name taken in one game is free in the other.
TEST_F(RailTest, NamesInUseBelongToTheirOwnGame) {
    game();
    CGVScene *a = cgvScene;
    structurekit::TestMill *m = mill();
    std::string base = m->s.d.name;
    TrainStation *first = station(19, 24, 3, 0, m->s.industry);
    EXPECT_EQ(nameOf(first), base + " Alpha");
    CGVScene *b = scenekit::loadedCopy(a);
    cgvScene = b;
    auto *loaded = reinterpret_cast<CGVStructure *>(b->map.owners[20][20]);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->industry, nullptr);
    EXPECT_EQ(nameOf(station(24, 18, 2, 0, loaded->industry)), base + " Beta") << "the loaded station's name is taken";
    TrainStation *third = station(19, 25, 3, 0, loaded->industry);
    EXPECT_EQ(nameOf(third), base + " Gamma");
    dispose(&third->s.d);
    EXPECT_EQ(nameOf(station(19, 25, 3, 0, loaded->industry)), base + " Gamma") << "a disposed station frees its name";
    dispose(&b->disposable);
    cgvScene = a;
    EXPECT_EQ(nameOf(station(24, 18, 2, 0, m->s.industry)), base + " Beta") << "the other game's names are its own";
    // A name given to a station (as a saved game gives it) is taken too.
    std::string given = base + " Gamma";
    char *owned = static_cast<char *>(omalloc(__func__, "tests", __LINE__, given.size() + 1));
    std::memcpy(owned, given.c_str(), given.size() + 1);
    cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 40, 40, 2, 0, nullptr, owned);
    EXPECT_EQ(nameOf(station(19, 25, 3, 0, m->s.industry)), base + " Delta");
    dispose(&a->disposable);
}

TEST_F(RailTest, LengtheningAndShorteningKeepTheRectangleAndThePrices) {
    game();
    CGVStash cost{};
    // A new plain station of three tiles, none with track yet.
    cgvTrainStationCost(nullptr, 0, 0, 1, 3, 3, cost);
    EXPECT_EQ(cost[GOOD_METAL], 5000 + 3000);
    EXPECT_EQ(cost[GOOD_LUMBER], 50000 + 75000 + 9000);
    std::memset(cost, 0, sizeof cost);
    cgvTrainStationCost(nullptr, 1, 1, 1, 3, 3, cost);
    EXPECT_EQ(cost[GOOD_GLASS], 10000);
    EXPECT_EQ(cost[GOOD_CEMENT], 25000 * 4 + 6000);
    EXPECT_EQ(cost[GOOD_SEMICONDUCTORS], 3000);
    EXPECT_EQ(cost[GOOD_METAL], 5000 + 3000 + 3000);

    TrainStation *t = station(30, 30, 3);
    cgvTrainStationExtend(t, 28, 30, 2);
    cgvTrainStationExtend(t, 33, 30, 1);
    EXPECT_EQ(t->length, 6);
    EXPECT_EQ(t->s.x, 28);
    EXPECT_EQ(t->s.width, 6);
    EXPECT_EQ(cgvScene->map.owners[30][33], &t->s);
    // Off the axis or over another structure: refused before any tile changes.
    EXPECT_EQ(failureOf([&] { cgvTrainStationExtend(t, 34, 31, 1); }).type, EX_BAD_DATA);
    TrainStation *other = station(34, 30, 1);
    Failure f = failureOf([&] { cgvTrainStationExtend(t, 33, 30, 2); });
    EXPECT_EQ(f.type, EX_PROGRAMMING);
    EXPECT_EQ(t->length, 6);
    dispose(&other->s.d);

    // Shortening a five-tile station in the middle: bias 0 takes the first three, bias 1 the
    // last three; the preview prices only the track.
    TrainStation *u = station(10, 40, 5);
    CGVRect middle{12, 40, 1, 1};
    std::memset(cost, 0, sizeof cost);
    EXPECT_EQ(cgvTrainStationRemoveArea(u, &middle, 0, 0, cost), CGV_TS_AREA_SHORTENED);
    EXPECT_EQ(cost[GOOD_METAL], -3000);
    EXPECT_EQ(rtk::stashSum(cost), 3000);
    EXPECT_EQ(u->length, 5);
    EXPECT_EQ(cgvTrainStationRemoveArea(u, &middle, 1, 0, nullptr), CGV_TS_AREA_SHORTENED);
    EXPECT_EQ(u->s.x, 10);
    EXPECT_EQ(u->length, 2);
    EXPECT_EQ(cgvScene->map.tiles[40][12], 0u);
    EXPECT_EQ(cgvScene->map.owners[40][12], nullptr);
    TrainStation *v = station(10, 42, 5);
    EXPECT_EQ(cut(v, {12, 42, 1, 1}, 0, nullptr),
              CGV_TS_AREA_SHORTENED);
    EXPECT_EQ(v->s.x, 13);
    EXPECT_EQ(v->length, 2);
    // A vertical station: the far end goes when the cut lies beyond the middle.
    TrainStation *w = station(50, 10, 6, CGV_PLATFORM_VERTICAL);
    EXPECT_EQ(cut(w, {50, 14, 1, 1}, 0, nullptr),
              CGV_TS_AREA_SHORTENED);
    EXPECT_EQ(w->s.y, 10);
    EXPECT_EQ(w->length, 4);
    // Missing the station, and the whole of it.
    EXPECT_EQ(cut(w, {52, 10, 1, 4}, 0, nullptr),
              CGV_TS_AREA_NOTHING);
    EXPECT_EQ(cut(w, {49, 9, 3, 8}, 0, nullptr),
              CGV_TS_AREA_REMOVED);
    EXPECT_EQ(cgvScene->map.owners[10][50], nullptr);
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, ConversionsAndRemovalArePriced) {
    game();
    TrainStation *t = station(30, 30, 5, CGV_PLATFORM_ELECTRIFIED);
    CGVStash cost{};
    // Electrified to electrified and high-speed: the building and every platform in
    // concrete, and the track.
    cgvTrainStationConvert(&t->s, 0, 0, 1, 1, cost);
    EXPECT_EQ(cost[GOOD_GLASS], 10000);
    EXPECT_EQ(cost[GOOD_CEMENT], 25000 * 6 + 2000 * 5);
    EXPECT_EQ(cost[GOOD_SEMICONDUCTORS], 0);
    EXPECT_EQ(cost[GOOD_METAL], 0);
    // Electrifying a plain station: 2 Metal, 3 Semiconductors and the catenary's Metal.
    TrainStation *p = station(30, 32, 2);
    std::memset(cost, 0, sizeof cost);
    cgvTrainStationConvert(&p->s, 0, 0, 0, 1, cost);
    EXPECT_EQ(cost[GOOD_METAL], 2000 + 2000);
    EXPECT_EQ(cost[GOOD_SEMICONDUCTORS], 3000);
    // The commit rewrites the tiles' bits.
    cgvTrainStationConvert(&t->s, 0, 0, 1, 0, nullptr);
    EXPECT_EQ(t->platformFlags, CGV_PLATFORM_HIGH_SPEED);
    EXPECT_EQ(cgvScene->map.tiles[30][32], 0x05600041u);
    // Removal refunds 5 Metal and the track only.
    std::memset(cost, 0, sizeof cost);
    EXPECT_EQ(cgvTrainStationRemove(&p->s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -5000 - 2000);
    EXPECT_EQ(rtk::stashSum(cost), 7000);
    EXPECT_EQ(cgvTrainStationRemove(&p->s, nullptr), 0);
    EXPECT_EQ(cgvScene->map.owners[32][30], nullptr);
    dispose(&cgvScene->disposable);
}

// A train on a tile makes every removal refuse, and say so.
TEST_F(RailTest, RemovalsATrainBlocksReportTheBlocking) {
    game();
    TrainStation *t = station(10, 40, 5);
    rtk::occupy(10, 40, rtk::fakeTrain());
    CGVStash cost{};
    EXPECT_EQ(cgvTrainStationRemove(&t->s, cost), 2);
    EXPECT_EQ(cgvTrainStationRemove(&t->s, nullptr), 2);
    EXPECT_EQ(cut(t, {0, 0, 60, 60}, 0, nullptr),
              CGV_TS_AREA_BLOCKED);
    EXPECT_EQ(cut(t, {11, 40, 1, 1}, 0, nullptr),
              CGV_TS_AREA_BLOCKED);
    EXPECT_EQ(rtk::stashSum(cost), 0);
    EXPECT_EQ(t->length, 5);
    EXPECT_EQ(cgvScene->map.owners[40][10], &t->s);
    // The far end is free of it.
    EXPECT_EQ(cut(t, {14, 40, 1, 1}, 0, nullptr),
              CGV_TS_AREA_SHORTENED);
    EXPECT_EQ(t->length, 4);
    rtk::occupy(10, 40, nullptr);
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, ShorteningOutOfRangeDisconnects) {
    game();
    structurekit::TestMill *m = mill();
    // From (24, 20) to (31, 20): only the first tile is within range of the mill.
    TrainStation *t = station(24, 20, 8, 0, m->s.industry);
    std::string linked = nameOf(t);
    EXPECT_EQ(m->s.industry->stationCount, 1u);
    EXPECT_EQ(cut(t, {24, 20, 2, 1}, -2, nullptr),
              CGV_TS_AREA_SHORTENED);
    EXPECT_EQ(t->s.x, 26);
    EXPECT_EQ(t->s.industry, nullptr);
    EXPECT_EQ(m->s.industry->stationCount, 0u);
    EXPECT_NE(nameOf(t), linked);
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, TheStationActions) {
    game();
    structurekit::TestMill *m = mill();
    structurekit::TestMill *other = structurekit::testMillNew(40, 20);
    TrainStation *t = station(24, 20, 1, 0, m->s.industry);
    std::string first = nameOf(t);
    // Reconnecting to an industry out of range, or to a plain structure: nothing changes.
    NetTSReconnect far{t->s.id, other->s.id, {40, 20}};
    netTSReconnect(cgvScene, &far);
    EXPECT_EQ(t->s.industry, m->s.industry);
    TrainStation *plain = station(26, 30, 1);
    NetTSReconnect toStation{t->s.id, plain->s.id, {26, 30}};
    netTSReconnect(cgvScene, &toStation);
    EXPECT_EQ(t->s.industry, m->s.industry);
    EXPECT_EQ(nameOf(t), first);
    // Disconnect, then connect again: counts and names follow.
    NetTSDisconnect off{t->s.id};
    netTSDisconnect(cgvScene, &off);
    EXPECT_EQ(t->s.industry, nullptr);
    EXPECT_EQ(m->s.industry->stationCount, 0u);
    NetTSReconnect on{t->s.id, m->s.id, {20, 20}};
    netTSReconnect(cgvScene, &on);
    EXPECT_EQ(t->s.industry, m->s.industry);
    EXPECT_EQ(m->s.industry->stationCount, 1u);
    EXPECT_EQ(nameOf(t), first);
    // The connection effect of the local player runs from the newly served building to the
    // station.
    netTSDisconnect(cgvScene, &off);
    cgvNetActionLocal = 1;
    netTSReconnect(cgvScene, &on);
    cgvNetActionLocal = 0;
    CGVConnectorParticle *plug = nullptr;
    const auto *entries = reinterpret_cast<const InstanceListEntry *>(cgvScene->overlayList.entries.data);
    for (uint32_t i = 0; i < cgvScene->overlayList.entries.count; i++)
        if (entries[i].function == connectorParticlePaint)
            plug = reinterpret_cast<CGVConnectorParticle *>(entries[i].instance);
    ASSERT_NE(plug, nullptr);
    EXPECT_FLOAT_EQ(plug->from.x, 22.0f);
    EXPECT_FLOAT_EQ(plug->from.y, 22.0f);
    EXPECT_FLOAT_EQ(plug->to.x, 24.5f);
    EXPECT_FLOAT_EQ(plug->to.y, 20.5f);
    dispose(&cgvScene->disposable);
}

// Bad actions: each refused with its message, and nothing changed.
TEST_F(RailTest, BadStationActionsChangeNothing) {
    game();
    structurekit::TestMill *m = mill();
    TrainStation *t = station(24, 20, 1, 0, m->s.industry);
    uint64_t before = cgvStateHash(cgvScene);
    NetTSDisconnect missing{t->s.id + 1000};
    Failure f = failureOf([&] { netTSDisconnect(cgvScene, &missing); });
    EXPECT_EQ(f.type, 0x400u);
    EXPECT_EQ(f.message, "The structure no longer exists.");
    NetTSReconnect missingTarget{t->s.id, 99999, {0, 0}};
    f = failureOf([&] { netTSReconnect(cgvScene, &missingTarget); });
    EXPECT_EQ(f.message, "The structure no longer exists.");
    // Not a station: a line on the error stream.
    NetTSDisconnect notStation{m->s.id};
    testing::internal::CaptureStderr();
    netTSDisconnect(cgvScene, &notStation);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Train station disconnect for wrong structure type: " + std::string(m->s.d.name) + "\n");
    // The feature lock stops the disconnection only: a reconnection issued before the lock
    // was set still runs under it.
    cgvScene->state.featureLock |= CGV_LOCK_STATION_CONNECTION;
    NetTSDisconnect off{t->s.id};
    netTSDisconnect(cgvScene, &off);
    EXPECT_EQ(t->s.industry, m->s.industry);
    cgvScene->state.featureLock &= ~CGV_LOCK_STATION_CONNECTION;
    netTSDisconnect(cgvScene, &off);
    EXPECT_EQ(t->s.industry, nullptr);
    cgvScene->state.featureLock |= CGV_LOCK_STATION_CONNECTION;
    NetTSReconnect on{t->s.id, m->s.id, {20, 20}};
    netTSReconnect(cgvScene, &on);
    EXPECT_EQ(t->s.industry, m->s.industry);
    cgvScene->state.featureLock &= ~CGV_LOCK_STATION_CONNECTION;
    EXPECT_EQ(cgvStateHash(cgvScene), before);
    dispose(&cgvScene->disposable);
}

// Bad records and placements: each refused with its message, the map as it was.
TEST_F(RailTest, BadStationRecordsAreRefused) {
    game();
    TrainStation *existing = station(30, 30, 2);
    uint64_t before = cgvStateHash(cgvScene);
    struct Case {
        uint32_t version;
        int32_t x, y;
        uint16_t length, flags;
        uint32_t nameLength;
        uint32_t type;
        const char *message;
    };
    const Case cases[] = {
        {2, 5, 5, 1, 0, 0, EX_BAD_DATA, "Unsupported version 2"},
        {1, -1, 5, 1, 0, 0, EX_BAD_DATA, "Train station outside the map at -1, 5 (1 tiles)"},
        {1, 5, 5, 60000, 0, 0, EX_BAD_DATA, "Train station outside the map at 5, 5 (60000 tiles)"},
        {1, 5, 2000000, 1, 1, 0, EX_BAD_DATA, "Train station outside the map at 5, 2000000 (1 tiles)"},
        {1, 5, 5, 0, 0, 0, EX_BAD_DATA, "Train station outside the map at 5, 5 (0 tiles)"},
        {1, 5, 5, 1, 8, 0, EX_BAD_DATA, "Train station flags 8"},
        {1, 5, 5, 1, 0, 5000, EX_BAD_DATA, "Train station name too long: 5000"},
        {1, 29, 30, 3, 0, 0, EX_BAD_DATA, "Train station on an occupied tile at 30, 30"},
        {0, 31, 29, 3, 1, 0, EX_BAD_DATA, "Train station on an occupied tile at 31, 30"},
    };
    for (const Case &c : cases) {
        OutputBuffer buffer{0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        cgvIOWriteU(&out, c.version);
        cgvIOWriteI(&out, c.x);
        cgvIOWriteI(&out, c.y);
        cgvIOWriteU16(&out, c.length);
        cgvIOWriteU16(&out, c.flags);
        if (c.version == 1) {
            cgvIOWriteU(&out, c.nameLength);
            for (uint32_t i = 0; i < c.nameLength && i < 8; i++) cgvIOWriteU8(&out, 'a');
        }
        Failure f = failureOf([&] {
            InputStream in = memoryInputStream(out.written, buffer.data);
            cgvTrainStationRead(cgvScene, &in, nullptr);
        });
        ofree(__func__, "tests", __LINE__, buffer.data);
        EXPECT_EQ(f.type, c.type) << c.message;
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(cgvStateHash(cgvScene), before) << c.message;
    }
    // A broken caller: the check comes before any tile is written.
    uint32_t word = cgvScene->map.tiles[30][29];
    Failure f = failureOf([&] { station(29, 30, 3); });
    EXPECT_EQ(f.type, EX_PROGRAMMING);
    EXPECT_EQ(f.message.rfind("Cannot build train platform on existing structure at 30 30: ", 0), 0u) << f.message;
    EXPECT_EQ(cgvScene->map.tiles[30][29], word);
    EXPECT_EQ(cgvScene->map.owners[30][29], nullptr);
    EXPECT_EQ(cgvStateHash(cgvScene), before);
    (void)existing;
    dispose(&cgvScene->disposable);
}

// The window: one per station, titled with the station's current name, gone with the station.
TEST_F(RailTest, TheStationWindowFollowsItsStation) {
    game();
    structurekit::TestMill *m = mill();
    TrainStation *t = station(24, 20, 2, 0, m->s.industry);
    ASSERT_NE(t->s.select, nullptr);
    t->s.select(&t->s);
    ASSERT_NE(t->window, nullptr);
    Disposable *first = t->window;
    auto *w = reinterpret_cast<Window *>(t->window);
    EXPECT_EQ(std::string(vsGet(w->title.text)), nameOf(t));
    t->s.select(&t->s);
    EXPECT_EQ(t->window, first) << "raised, not built again";
    // The location button in the title bar points the main camera at the station.
    auto *where = reinterpret_cast<Button *>(reinterpret_cast<BarEntry *>(w->titleRow.children.data)[1].child);
    ASSERT_NE(where->click, nullptr);
    where->click(where);
    EXPECT_FLOAT_EQ(cgvScene->screen->camera.v.focus.value.x, 25.0f);
    EXPECT_FLOAT_EQ(cgvScene->screen->camera.v.focus.value.y, 20.5f);
    NetTSDisconnect off{t->s.id};
    netTSDisconnect(cgvScene, &off);
    EXPECT_EQ(std::string(vsGet(w->title.text)), nameOf(t)) << "the title follows a rename";
    Disposable *open = t->window;
    clearOnDispose(&cgvScene->disposable, t->window, &open, sizeof open);
    dispose(&t->s.d);
    EXPECT_EQ(open, nullptr) << "the window closed with the station";
    dispose(&cgvScene->disposable);
}

// The reconnect tool: a building out of range keeps it, one in range reconnects and ends it,
// an empty tile disconnects and ends it; starting it again ends it.
TEST_F(RailTest, TheReconnectTool) {
    game();
    structurekit::TestMill *m = mill();
    structurekit::TestMill *far = structurekit::testMillNew(40, 20);
    TrainStation *t = station(24, 20, 2);
    t->s.select(&t->s);
    Disposable *tool = tsReconn(t);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(cgvScene->screen->currentTool, tool);
    EXPECT_EQ(t->reconnecting, 1);
    tsReconnRelease(tool, 41, 21);
    EXPECT_EQ(cgvScene->screen->currentTool, tool) << "out of range: the tool stays";
    EXPECT_EQ(t->s.industry, nullptr);
    tsReconnRelease(tool, 21, 21);
    EXPECT_EQ(t->s.industry, m->s.industry);
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr);
    EXPECT_EQ(t->reconnecting, 0);
    tool = tsReconn(t);
    tsReconnRelease(tool, 30, 30);
    EXPECT_EQ(t->s.industry, nullptr) << "an empty tile disconnects";
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr);
    ASSERT_NE(tsReconn(t), nullptr);
    EXPECT_EQ(tsReconn(t), nullptr);
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr) << "started again it ends";
    EXPECT_EQ(t->reconnecting, 0);
    // The tool ends with the station's window.
    tool = tsReconn(t);
    dispose(&t->s.d);
    EXPECT_EQ(cgvScene->screen->currentTool, nullptr);
    (void)far;
    dispose(&cgvScene->disposable);
}
