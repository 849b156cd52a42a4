// The rail builder's structures on a flat test world: the placement scan, stations built,
// extended and refused, bridges, tunnels and turntables with their checks and costs, the
// structure removal action, hostile actions from a peer, lockstep and save-load-continue.
#include <cstring>
#include <functional>
#include <string>

#include "Vorn/src/Exception.h"
#include "src/CGVIDMap.h"
#include "src/CGVNetMessage.h"
#include "src/StateHash.h"
#include "src/structures/RailCost.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StructureBuild.h"
#include "testkit/FailureKit.h"
#include "src/SceneScreen.h"
#include "tests/structures/RailTestKit.h"

// Each descriptor names one network action kind; send passes its address to cgvNetActionImpl with
// the matching payload struct, so every send below pairs a descriptor with its own payload type.
extern const KivDeclaration KIV_STRUCT_NetRBTrainStation, KIV_STRUCT_NetRBBridge, KIV_STRUCT_NetRBTunnel,
    KIV_STRUCT_NetRBTurntable, KIV_STRUCT_NetSBDestroy;

namespace {

using rtk::at;
using rtk::stderrOf;

class RailStructuresTest : public rtk::RailTest {
protected:
    // The order matters: game() builds the scene before anything reads it. The real sea level is
    // kept in sea so the save-load test can restore it before copying. Level 0 keeps the levelled
    // plain above water, and base is the height every free corner is set to.
    void SetUp() override {
        RailTest::SetUp();
        game();
        sea = cgvScene->map.seaLevel;
        cgvScene->map.seaLevel = 0;
        base = cgvMapCornerHeight(&cgvScene->map, 10, 10);
        // Level bare ground wherever nothing stands: no trees or fields in the way.
        CGVMap *m = &cgvScene->map;
        // (Corners that a structure stands on keep their height: the structures were placed on them.)
        auto owned = [m](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < m->width && y < m->height && m->owners[y][x] != nullptr;
        };
        // Corners run one past the last tile in each direction. A corner is levelled only when
        // none of its up to four neighbouring tiles has an owner, and owned answers false off the
        // map. Corner 0,0, for example, checks only tile 0,0.
        for (int32_t y = 0; y <= m->height; y++)
            for (int32_t x = 0; x <= m->width; x++)
                if (!owned(x - 1, y - 1) && !owned(x, y - 1) && !owned(x - 1, y) && !owned(x, y))
                    m->heights[y][x] = base;
        // Tile words of unowned tiles are cleared to 0, so no track or other piece is left where a
        // test expects bare ground.
        for (int32_t y = 0; y < m->height; y++)
            for (int32_t x = 0; x < m->width; x++)
                if (!m->owners[y][x]) cgvMapSetTile(m, x, y, 0);
        // Nothing left to grow: a loaded game finds no vegetation either.
        m->vegetationList.count = 0;
        // The capacities are copied before they are raised, so the lockstep test can put the
        // game's own back before saving. The loop below covers the same 16 slots.
        std::memcpy(capacity, cgvScene->coreIndustry->capacity, sizeof capacity);
        for (uint32_t i = 0; i < 16; i++) {
            cgvScene->coreIndustry->capacity[i] = 100000000;
            cgvScene->coreIndustry->stock[i] = 10000000;
        }
    }
    // Snapshot of the core industry's capacity, taken before SetUp raised it.
    CGVStash capacity;
    uint8_t sea = 0, base = 0;
    static uint32_t tile(int32_t x, int32_t y) { return cgvScene->map.tiles[y][x]; }
    static const int32_t *stock() { return cgvScene->coreIndustry->stock; }
    static void setCorner(int32_t x, int32_t y, uint8_t h) { cgvScene->map.heights[y][x] = h; }
    static void send(const KivDeclaration &d, const void *a) { cgvNetActionImpl(cgvScene, &d, a); }
    // The two trailing flags are always false here. connection carries the id the action should
    // join: a station's id to extend it, or the mill's id to serve it.
    static NetRBTrainStation stationAt(CGVCursor c, uint8_t length, bool yAligned = false, uint32_t connection = 0) {
        return NetRBTrainStation{c, connection, length, yAligned, false, false};
    }
    // A ridge across rows 11 to 13 of columns 9 to 12, four steps above the plain.
    void ridge() {
        // Only corners are raised, so tiles whose corners straddle row 11 or row 13 slope, and
        // tiles wholly inside are level at base + 4.
        for (int32_t y = 11; y <= 13; y++)
            for (int32_t x = 9; x <= 12; x++) setCorner(x, y, uint8_t(base + 4));
    }
};

TEST_F(RailStructuresTest, TheScanNamesTheFirstFailingTile) {
    struct Case {
        const char *what;
        std::function<void()> prepare;
        int32_t x, y, w, h;
        uint32_t dir, type;
        int32_t expected;
    };
    // Each case gives an area, a direction, a structure type and the code the scan should return.
    // Tile word 0x00200001 lies along the station and passes; 0x00200002 crosses it and is
    // refused. The same one-step edge on corners 6,5 and 6,6 refuses a turntable facing 2 but
    // accepts one facing 0. Two steps refuse it as ground.
    const Case cases[] = {
        {"flat free land", [] {}, 5, 5, 3, 1, 0, SBT_TRAIN_STATION, SB_OK},
        {"off the map", [] {}, -1, 5, 3, 1, 0, SBT_TRAIN_STATION, SB_OUTSIDE},
        {"straight track along", [] { cgvMapSetTile(&cgvScene->map, 6, 5, 0x00200001u); }, 5, 5, 3, 1, 0,
         SBT_TRAIN_STATION, SB_OK},
        {"track across", [] { cgvMapSetTile(&cgvScene->map, 6, 5, 0x00200002u); }, 5, 5, 3, 1, 0,
         SBT_TRAIN_STATION, SB_TRACK},
        {"a building", [] { structurekit::testMillNew(6, 4); }, 5, 5, 3, 1, 0, SBT_TRAIN_STATION, SB_BUILDING},
        {"a crossing edge tilted", [this] { setCorner(6, 5, uint8_t(base + 1)); }, 5, 5, 3, 1, 0, SBT_TRAIN_STATION, SB_EDGES},
        {"a turntable facing down the slope",
         [this] { setCorner(6, 5, uint8_t(base + 1)), setCorner(6, 6, uint8_t(base + 1)); }, 5, 5, 1, 1, 2,
         SBT_TURNTABLE, SB_EDGES},
        {"a turntable facing up the slope",
         [this] { setCorner(6, 5, uint8_t(base + 1)), setCorner(6, 6, uint8_t(base + 1)); }, 5, 5, 1, 1, 0,
         SBT_TURNTABLE, SB_OK},
        {"a turntable on a steep slope",
         [this] { setCorner(6, 5, uint8_t(base + 2)), setCorner(6, 6, uint8_t(base + 2)); }, 5, 5, 1, 1, 0,
         SBT_TURNTABLE, SB_GROUND},
        {"under the water", [] { cgvScene->map.seaLevel = 200; }, 5, 5, 1, 1, 0, SBT_TURNTABLE, SB_WATER},
    };
    for (const Case &k : cases) {
        // Rebuilding the fixture for each case keeps one case's prepare step from leaking into the
        // next.
        TearDown();
        SetUp();
        k.prepare();
        EXPECT_EQ(structureBuildScan(cgvScene, k.x, k.y, k.w, k.h, k.dir, k.type, nullptr, false), k.expected) << k.what;
    }
}

TEST_F(RailStructuresTest, StationsAreBuiltExtendedAndRefused) {
    NetRBTrainStation a = stationAt(at(20, 10), 4);
    CGVRect r;
    CGVStash cost{};
    TrainStation *ext;
    // The check fills the rectangle and the cost without building anything. For cursor tile 20 and
    // length 4 the rectangle spans columns 19 to 22.
    ASSERT_EQ(rcStationCheck(cgvScene, &a, nullptr, &r, cost, &ext), SB_OK);
    EXPECT_EQ(r.x, 19);
    EXPECT_EQ(r.width, 4);
    int32_t lumber = stock()[CGV_RAIL_LUMBER];
    send(KIV_STRUCT_NetRBTrainStation, &a);
    // owners is indexed by row, then column, so this is the tile at x 19, y 10.
    auto *t = reinterpret_cast<TrainStation *>(cgvScene->map.owners[10][19]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->length, 4);
    // The stock drops by exactly what the check priced, so the check and the action agree on cost.
    EXPECT_EQ(stock()[CGV_RAIL_LUMBER], lumber - cost[CGV_RAIL_LUMBER]);
    // In line beyond its end, the tool finds it and the platform extends it.
    CGVRect next = rcStationRect(at(24, 10), 4, false);
    // The rectangle that starts right after column 22 is found to touch the first station.
    EXPECT_EQ(rcStationConnection(cgvScene, next, false, at(24, 10)), &t->s);
    NetRBTrainStation b = stationAt(at(24, 10), 4, false, t->s.id);
    CGVStash bc{};
    EXPECT_EQ(rcStationCheck(cgvScene, &b, &t->s, &r, bc, &ext), SB_OK);
    send(KIV_STRUCT_NetRBTrainStation, &b);
    EXPECT_STREQ(cgvScene->screen->errorMessages.text, "");
    // Extending appends to the same station: its length doubles to 8 and its start column stays
    // 19.
    EXPECT_EQ(t->length, 8);
    EXPECT_EQ(t->s.x, 19);
    // Beside it, parallel: the stations do not connect, and nothing changes.
    uint64_t hash = cgvStateHash(cgvScene);
    NetRBTrainStation c = stationAt(at(21, 11), 4, false, t->s.id);
    CGVStash c2{};
    // A platform one row down, overlapping in columns, runs parallel rather than in line, so it
    // does not connect.
    EXPECT_EQ(rcStationCheck(cgvScene, &c, &t->s, &r, c2, &ext), SB_NO_CONNECTION);
    uint32_t shown = cgvScene->screen->errorMessages.shown;
    send(KIV_STRUCT_NetRBTrainStation, &c);
    EXPECT_EQ(cgvStateHash(cgvScene), hash);
    // shown counts error messages; a refusal raises it by exactly one.
    EXPECT_EQ(cgvScene->screen->errorMessages.shown, shown + 1);
    EXPECT_STREQ(cgvScene->screen->errorMessages.text, "The train stations do not connect.");
}

TEST_F(RailStructuresTest, AStationTheBuildingRefusesChangesNothing) {
    structurekit::TestMill *m = structurekit::testMillNew(40, 40);
    // Far beyond the station range of the mill.
    NetRBTrainStation a = stationAt(at(10, 40), 3, false, m->s.id);
    uint64_t hash = cgvStateHash(cgvScene);
    send(KIV_STRUCT_NetRBTrainStation, &a);
    EXPECT_EQ(cgvStateHash(cgvScene), hash);
    // The refusal's text mentions the serving range, matched by substring only.
    EXPECT_NE(std::string(cgvScene->screen->errorMessages.text).find("inside a range of"), std::string::npos);
    // Next to it the platform serves it.
    NetRBTrainStation b = stationAt(at(41, 45), 3, false, m->s.id);
    send(KIV_STRUCT_NetRBTrainStation, &b);
    auto *t = reinterpret_cast<TrainStation *>(cgvScene->map.owners[45][41]);
    ASSERT_NE(t, nullptr);
    // A station built for the mill takes over the mill's industry rather than starting its own.
    EXPECT_EQ(t->s.industry, m->s.industry);
}

TEST_F(RailStructuresTest, BridgesTakeTheDominantAxisAndCost) {
    RcSpan sp;
    CGVStash cost{};
    NetRBBridge diag{at(5, 20), at(9, 22), false, false};
    // From 5,20 to 9,22 the x distance (4) beats the y distance (2). The end snaps to 9,20,
    // direction 0, one step above the plain.
    ASSERT_EQ(rcBridgeCheck(cgvScene, &diag, &sp, cost), 0);
    EXPECT_EQ(sp.x1, 9);
    EXPECT_EQ(sp.y1, 20);
    EXPECT_EQ(sp.dir, 0);
    EXPECT_EQ(sp.height, base + 1);
    CGVStash expected{};
    // The expected cost is for five tiles, columns 5 to 9 inclusive.
    cgvBridgeCost(nullptr, 0, 0, 0, 5, expected);
    EXPECT_EQ(std::memcmp(cost, expected, sizeof cost), 0);
    // A drag inside the start tile: 10; onto a track tile: 1.
    CGVStash c{};
    NetRBBridge same{at(5, 20, 100, 100), at(5, 20, 60000, 60000), false, false};
    EXPECT_EQ(rcBridgeCheck(cgvScene, &same, &sp, c), 10);
    cgvMapSetTile(&cgvScene->map, 9, 24, 0x00200001u);
    NetRBBridge blocked{at(5, 24), at(9, 24), false, false};
    // The track placed on 9,24 makes the end tile obstructed, giving code 1, the code whose text
    // is checked next.
    EXPECT_EQ(rcBridgeCheck(cgvScene, &blocked, &sp, c), 1);
    char text[128];
    EXPECT_STREQ(rcPortalErrorText(RC_KIND_BRIDGE, 1, text, sizeof text),
                 "Cannot build a bridge here because the end tile is obstructed");
    EXPECT_STREQ(rcPortalErrorText(RC_KIND_TUNNEL, 8, text, sizeof text),
                 "Cannot build a tunnel here because it would intersect with another tunnel");
    // Built, paid, and a second bridge along the same tiles at that level is refused.
    int32_t metal = stock()[CGV_RAIL_METAL];
    send(KIV_STRUCT_NetRBBridge, &diag);
    ASSERT_NE(cgvScene->map.owners[20][5], nullptr);
    EXPECT_EQ(cgvScene->map.owners[20][5]->flags, uint32_t(CGV_TRAITS_BRIDGE));
    EXPECT_EQ(stock()[CGV_RAIL_METAL], metal - expected[CGV_RAIL_METAL]);
    // Along y from 7,18 to 7,22, at the same level, this crosses the built bridge at 7,20 and is
    // refused with 8.
    NetRBBridge across{at(7, 18), at(7, 22), false, false};
    EXPECT_EQ(rcBridgeCheck(cgvScene, &across, &sp, c), 8);
}

TEST_F(RailStructuresTest, TunnelsGoThroughTheHill) {
    ridge();
    RcSpan sp;
    CGVStash cost{};
    NetRBTunnel a{Point{10, 10}, false, false};
    // Tile 10,10 slopes up towards row 11, so the tunnel runs in direction 3 at plain height and
    // comes out on row 13. Rows 10 to 13 make four tiles, the length priced below.
    ASSERT_EQ(rcTunnelCheck(cgvScene, &a, &sp, cost), 0);
    EXPECT_EQ(sp.dir, 3);
    EXPECT_EQ(sp.y1, 13);
    EXPECT_EQ(sp.height, base);
    CGVStash expected{};
    cgvTunnelCost(nullptr, 0, 0, 0, 4, expected);
    EXPECT_EQ(std::memcmp(cost, expected, sizeof cost), 0);
    // A flat tile, and a slope whose high edge is itself tilted: 6.
    CGVStash c{};
    NetRBTunnel flat{Point{30, 30}, false, false};
    EXPECT_EQ(rcTunnelCheck(cgvScene, &flat, &sp, c), 6);
    // Only one corner of tile 30,10's high edge is raised, so the slope exists but its high edge
    // is tilted.
    setCorner(31, 11, uint8_t(base + 2));
    NetRBTunnel tilted{Point{30, 10}, false, false};
    EXPECT_EQ(rcTunnelCheck(cgvScene, &tilted, &sp, c), 6);
    send(KIV_STRUCT_NetRBTunnel, &a);
    ASSERT_NE(cgvScene->map.owners[13][10], nullptr);
    EXPECT_EQ(cgvScene->map.owners[13][10]->flags, uint32_t(CGV_TRAITS_TUNNEL));
    // The same tunnel again meets its own portal.
    EXPECT_EQ(rcTunnelCheck(cgvScene, &a, &sp, c), 5);
}

TEST_F(RailStructuresTest, TurntablesConnectToTheTrackAtTheirEntrance) {
    // The word is the crossing track used in the scan test. The turntable next to it at 30,40,
    // facing 0, must connect to it.
    cgvMapSetTile(&cgvScene->map, 31, 40, 0x00200002u);
    NetRBTurntable a{Point{30, 40}, 0, true};
    Point entrance;
    uint32_t bits;
    CGVStash cost{};
    ASSERT_EQ(rcTurntableCheck(cgvScene, &a, &entrance, &bits, cost), 0);
    EXPECT_EQ(bits, 4u | 16u);
    EXPECT_EQ(cost[CGV_RAIL_LUMBER], 50000 + 4500);
    EXPECT_EQ(cost[CGV_RAIL_METAL], 15000 + 1500);
    send(KIV_STRUCT_NetRBTurntable, &a);
    // The low six bits keep the track's own 2 and gain the turntable's 4 and 16 reported by the
    // check.
    EXPECT_EQ(tile(31, 40) & 63, 2u | 4u | 16u);
    CGVStructure *tt = cgvScene->map.owners[40][30];
    ASSERT_NE(tt, nullptr);
    EXPECT_EQ(tt->flags, uint32_t(CGV_TRAITS_TURNTABLE));
    // Removal through the structure removal action refunds what the tool shows.
    CGVStash refund{};
    // Called with a stash, remove only reports the refund: the structure stays, as the removal
    // action below still finds it by id.
    ASSERT_EQ(tt->remove(tt, refund), 0);
    int32_t metal = stock()[CGV_RAIL_METAL];
    NetSBDestroy d{tt->id, false};
    send(KIV_STRUCT_NetSBDestroy, &d);
    EXPECT_EQ(cgvScene->map.owners[40][30], nullptr);
    // The stock moves by exactly what the preview reported, in the sign it was recorded with.
    EXPECT_EQ(stock()[CGV_RAIL_METAL], metal - refund[CGV_RAIL_METAL]);
}

// What a hostile peer may send: each refused with at most one error line (or the vanished
// object's report) and no change to the world.
TEST_F(RailStructuresTest, HostileActionsChangeNothing) {
    TrainStation *t = station(20, 80, 3);
    structurekit::TestMill *m = structurekit::testMillNew(40, 70);
    ridge();
    // The hash covers the station, the mill and the ridge; every hostile case below must leave it
    // unchanged.
    uint64_t hash = cgvStateHash(cgvScene);
    const uint32_t tid = t->s.id, mid = m->s.id;
    struct Hostile {
        const char *what;
        std::function<void()> send;
    };
    // Each lambda takes its payload by value, so the temporary built in a case has an address to
    // hand to send.
    auto station = [](NetRBTrainStation a) { send(KIV_STRUCT_NetRBTrainStation, &a); };
    auto bridge = [](NetRBBridge a) { send(KIV_STRUCT_NetRBBridge, &a); };
    auto tunnel = [](NetRBTunnel a) { send(KIV_STRUCT_NetRBTunnel, &a); };
    auto turntable = [](NetRBTurntable a) { send(KIV_STRUCT_NetRBTurntable, &a); };
    const Hostile cases[] = {
        {"station of length 0", [&] { station(stationAt(at(5, 5), 0)); }},
        {"station off the map", [&] { station(stationAt(at(INT32_MAX, INT32_MIN), 255)); }},
        {"station cursor none", [&] { station(stationAt(at(INT32_MIN, INT32_MIN, 65535, 65535), 8, true)); }},
        {"station of a vanished connection", [&] { station(stationAt(at(5, 5), 3, false, 0xFFFFFFF0u)); }},
        {"station crossing another", [&] { station(stationAt(at(21, 80), 5, true)); }},
        {"station extending across its axis", [&] { station(stationAt(at(21, 82), 3, true, tid)); }},
        {"station on a building", [&] { station(stationAt(at(41, 71), 3, false, mid)); }},
        {"bridge start off the map", [&] { bridge(NetRBBridge{at(-5, 3), at(6, 3), true, true}); }},
        {"bridge end far off", [&] { bridge(NetRBBridge{at(3, 3), at(INT32_MAX, 3, 65535, 0), true, true}); }},
        {"bridge end none", [&] { bridge(NetRBBridge{at(3, 3), at(INT32_MIN, INT32_MIN), false, false}); }},
        {"bridge from a station", [&] { bridge(NetRBBridge{at(21, 80), at(21, 90), false, false}); }},
        {"bridge into the hill", [&] { bridge(NetRBBridge{at(10, 5), at(10, 20), false, false}); }},
        {"tunnel off the map", [&] { tunnel(NetRBTunnel{Point{INT32_MIN, INT32_MAX}, true, true}); }},
        {"tunnel on flat land", [&] { tunnel(NetRBTunnel{Point{3, 3}, true, true}); }},
        {"turntable direction 4", [&] { turntable(NetRBTurntable{Point{5, 5}, 4, true}); }},
        {"turntable direction 255", [&] { turntable(NetRBTurntable{Point{5, 5}, 255, false}); }},
        {"turntable off the map", [&] { turntable(NetRBTurntable{Point{-1, 0}, 2, true}); }},
        {"turntable on a station", [&] { turntable(NetRBTurntable{Point{21, 80}, 0, true}); }},
        {"removal of nothing", [&] { NetSBDestroy d{0u, true}; send(KIV_STRUCT_NetSBDestroy, &d); }},
        {"removal of what cannot go", [&] {
             // The mill's remove slot is unset: it cannot be demolished this way.
             NetSBDestroy d{mid, false};
             send(KIV_STRUCT_NetSBDestroy, &d);
         }},
    };
    for (const Hostile &h : cases) {
        // stderrOf runs the case and returns what it wrote to standard error. Three newlines at
        // most allows one error line or a vanished object's report.
        std::string err = stderrOf(h.send);
        EXPECT_EQ(cgvStateHash(cgvScene), hash) << h.what;
        size_t lines = 0;
        for (char ch : err) lines += ch == '\n';
        EXPECT_LE(lines, 3u) << h.what << ": " << err;
    }
}

TEST_F(RailStructuresTest, ActionsKeepLockstepScenesAndSavesAlike) {
    // The core's capacity is not saved (its buildings give it): each copy is made with the
    // game's own, then both scenes get the same large store.
    auto unfund = [&](CGVScene *s) {
        std::memcpy(s->coreIndustry->capacity, capacity, sizeof capacity);
        for (uint32_t i = 0; i < 16; i++) s->coreIndustry->stock[i] = capacity[i];
    };
    auto fund = [](CGVScene *s) {
        for (uint32_t i = 0; i < 16; i++) {
            s->coreIndustry->capacity[i] = 100000000;
            s->coreIndustry->stock[i] = 10000000;
        }
    };
    unfund(cgvScene);
    CGVScene *a = cgvScene;
    // The real sea level is restored before copying so the save carries it. Both scenes return to
    // 0 right after.
    a->map.seaLevel = sea;
    CGVScene *b = scenekit::loadedCopy(a);
    a->map.seaLevel = b->map.seaLevel = 0;
    fund(a), fund(b);
    int round = 0;
    auto act = [&](CGVScene *s) {
        cgvScene = s;
        // round grows with every call, and halving it gives two consecutive calls the same row.
        // Rounds 0 and 1 use row 20, and rounds 2 and 3 use row 24.
        int32_t y = 20 + 4 * (round / 2);
        NetRBTrainStation st = stationAt(at(10, y), 3);
        send(KIV_STRUCT_NetRBTrainStation, &st);
        NetRBBridge br{at(20, y), at(24, y), false, false};
        send(KIV_STRUCT_NetRBBridge, &br);
        NetRBTurntable tt{Point{30, y}, 3, true};
        send(KIV_STRUCT_NetRBTurntable, &tt);
        round++;
    };
    scenekit::stepAlike(a, b, 4, 10, act);
    cgvScene = a;
    a->map.seaLevel = b->map.seaLevel = sea;
    // Each of the three kinds must have been built on row 20. Otherwise the scene's last error
    // text explains why.
    EXPECT_NE(a->map.owners[20][10], nullptr) << a->screen->errorMessages.text;
    EXPECT_NE(a->map.owners[20][20], nullptr) << a->screen->errorMessages.text;
    EXPECT_NE(a->map.owners[20][30], nullptr) << a->screen->errorMessages.text;
    uint64_t ha = cgvStateHash(a);
    cgvScene = b;
    // The hash is taken with cgvScene pointing at the scene being hashed, as for a.
    EXPECT_EQ(cgvStateHash(b), ha);
    endScene(b);
    cgvScene = a;
    unfund(a);
    CGVScene *c = scenekit::loadedCopy(a);
    a->map.seaLevel = c->map.seaLevel = 0;
    fund(a), fund(c);
    // Starting at 8 puts the second run's rows at 36 and beyond, clear of the first run's rows 20
    // to 32.
    round = 8;
    scenekit::stepAlike(a, c, 2, 10, act);
    cgvScene = a;
    a->map.seaLevel = c->map.seaLevel = sea;
    uint64_t ha2 = cgvStateHash(a);
    cgvScene = c;
    EXPECT_EQ(cgvStateHash(c), ha2);
    endScene(c);
    cgvScene = a;
}

}  // namespace
