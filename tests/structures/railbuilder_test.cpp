// The rail builder's routines and actions on a flat test world: the settings section,
// track lines with their costs and refusals, dragged and single signals, conversion,
// station shortening, hostile actions from a peer, lockstep and save-load-continue.
#include <cstring>
#include <functional>
#include <string>

#include "Vorn/src/Exception.h"
#include "src/CGVNetMessage.h"
#include "src/StateHash.h"
#include "src/structures/RailCost.h"
#include "src/structures/Signal.h"
#include "src/tool/RailConstruction.h"
#include "testkit/FailureKit.h"
#include "src/SceneScreen.h"
#include "tests/structures/RailTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetRBPlaceSignal, KIV_STRUCT_NetRBConvert,
    KIV_STRUCT_NetRBTrunc;

namespace {

using rtk::at;
using rtk::stderrOf;

NetRBDrawLine line(CGVCursor a, CGVCursor b, uint8_t mode = RCM_MULTI, bool remove = false, bool hs = false,
                   bool el = false) {
    NetRBDrawLine l{};
    l.start = a;
    l.cur = b;
    l.mode = mode;
    l.signalSpacing = 4;
    l.removeMode = remove;
    l.highSpeed = hs;
    l.electrified = el;
    return l;
}

class RailBuilderTest : public rtk::RailTest {
protected:
    void SetUp() override {
        RailTest::SetUp();
        game();
        // Dry land everywhere: the generated flat map lies at the sea's level.
        sea = cgvScene->map.seaLevel;
        cgvScene->map.seaLevel = 0;
        std::memcpy(capacity, cgvScene->coreIndustry->capacity, sizeof capacity);
        rich();
    }
    static void rich() {
        for (uint32_t i = 0; i < 16; i++) {
            cgvScene->coreIndustry->capacity[i] = 100000000;
            cgvScene->coreIndustry->stock[i] = 10000000;
        }
    }
    CGVStash capacity;
    uint8_t sea = 0;
    static uint32_t tile(int32_t x, int32_t y) { return cgvScene->map.tiles[y][x]; }
    static void draw(NetRBDrawLine l) { cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBDrawLine, &l); }
    static int32_t preview(const NetRBDrawLine &l, int32_t *cost, Point *err = nullptr) {
        Point e{};
        return cgvRailBuilderLine(cgvScene, &l, nullptr, nullptr, cost, err ? err : &e, false);
    }
};

TEST_F(RailBuilderTest, SettingsSectionRoundTripsAndNormalises) {
    RailConstructionSettings s;
    rcsInit(&s);
    EXPECT_EQ(s.signalSpacing, 4u);
    EXPECT_EQ(s.dir, 3u);
    EXPECT_EQ(s.autoConnect, 1);
    EXPECT_EQ(s.length, 4u);
    s.mode = RCM_TUNNEL;
    s.dir = 7;
    s.highSpeed = 5;
    s.length = 0x1234;
    s.signalSpacing = 0x300;  // masks to 0, which would divide by zero: read as 1
    std::vector<uint8_t> bytes = structurekit::bytesOf(
        [](OutputStream *o, void *p) { rcsSave(static_cast<RailConstructionSettings *>(p), o); }, &s);
    ASSERT_EQ(bytes.size(), 32u);
    RailConstructionSettings r;
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    rcsLoad(&r, &in);
    EXPECT_EQ(r.mode, uint32_t(RCM_NONE));
    EXPECT_EQ(r.dir, 3u);
    EXPECT_EQ(r.highSpeed, 1);
    EXPECT_EQ(r.length, 0x34u);
    EXPECT_EQ(r.signalSpacing, 1u);
    bytes[0] = 1;
    InputStream bad = memoryInputStream(bytes.size(), bytes.data());
    Failure f = failureOf([&] { rcsLoad(&r, &bad); });
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
    EXPECT_EQ(f.message, "Unsupported version 1");
}

TEST_F(RailBuilderTest, StraightLineCostsPreviewsAndBuilds) {
    CGVStash cost{};
    NetRBDrawLine l = line(at(2, 5), at(9, 5, 40000, 30000));
    EXPECT_EQ(preview(l, cost), RC_OK);
    EXPECT_EQ(cost[CGV_RAIL_METAL], 8000);
    EXPECT_EQ(cost[CGV_RAIL_LUMBER], 24000);
    int32_t metal = cgvScene->coreIndustry->stock[CGV_RAIL_METAL];
    ASSERT_GE(metal, 100000);
    draw(l);
    for (int x = 2; x <= 9; x++) EXPECT_EQ(tile(x, 5), 0x00200001u) << x;
    EXPECT_EQ(cgvScene->coreIndustry->stock[CGV_RAIL_METAL], metal - 8000);
    // Again: already there.
    CGVStash again{};
    EXPECT_EQ(preview(l, again), RC_NOTHING);
    // Electrifying it charges Metal per tile and nothing else.
    CGVStash up{};
    NetRBDrawLine e = line(at(2, 5), at(9, 5), RCM_MULTI, false, false, true);
    EXPECT_EQ(preview(e, up), RC_OK);
    EXPECT_EQ(up[CGV_RAIL_METAL], 8000);
    EXPECT_EQ(up[CGV_RAIL_LUMBER], 0);
    draw(e);
    EXPECT_EQ(tile(5, 5), 0x00200081u);
    // Removing refunds 2n Metal on electrified track and clears the tile.
    CGVStash back{};
    NetRBDrawLine r = line(at(2, 5), at(9, 5), RCM_MULTI, true);
    EXPECT_EQ(preview(r, back), RC_OK);
    EXPECT_EQ(back[CGV_RAIL_METAL], -16000);
    draw(r);
    EXPECT_EQ(tile(5, 5), 0u);
}

TEST_F(RailBuilderTest, SingleClicksDiagonalsAndRefusals) {
    // A click near the tile centre lays the straight across the axis it is off-centre along.
    EXPECT_EQ(rcSingleTileSegment(RCM_MULTI, 32768, 30000), 2u);
    EXPECT_EQ(rcSingleTileSegment(RCM_MULTI, 20000, 32768), 1u);
    EXPECT_EQ(rcSingleTileSegment(RCM_MULTI, 100, 100), 4u);
    // A diagonal drag lays alternating corner pieces.
    draw(line(at(10, 10, 0, 0), at(14, 14, 0, 0)));
    uint32_t pieces = 0;
    for (int y = 9; y < 16; y++)
        for (int x = 9; x < 16; x++) pieces |= tile(x, y) & 63;
    EXPECT_EQ(pieces, 8u | 16u);
    // Outside the map: 2.
    CGVStash c{};
    EXPECT_EQ(preview(line(at(-1, 3), at(4, 3)), c), RC_OUTSIDE);
    // Out of stock: 3, and the popup names what lacks.
    for (uint32_t i = 0; i < 16; i++) cgvScene->coreIndustry->stock[i] = 0;
    CGVStash c2{};
    EXPECT_EQ(preview(line(at(2, 20), at(6, 20)), c2), RC_LACKING);
    uint32_t shown = cgvScene->screen->errorMessages.shown;
    draw(line(at(2, 20), at(6, 20)));
    EXPECT_EQ(tile(3, 20), 0u);
    EXPECT_EQ(cgvScene->screen->errorMessages.shown, shown + 1);
}

TEST_F(RailBuilderTest, HugeCursorsFromAPeerStayBoundedAndLegal) {
    // Tile coordinates near the ends of 32 bits: 13 x |dy| would overflow 32-bit arithmetic.
    int32_t extremes[] = {INT32_MAX, INT32_MIN + 1, 1 << 30, -(1 << 30)};
    for (int32_t ex : extremes)
        for (int32_t ey : extremes) {
            CGVStash c{};
            NetRBDrawLine l = line(at(30, 30, 65535, 0), at(ex, ey, 0, 65535));
            int32_t code = preview(l, c);
            EXPECT_TRUE(code >= 0 && code <= 11) << ex << "," << ey;
            draw(l);
        }
}

// Signals placed by a click come out with the kind asked and facing the track's way, on a
// fresh tile and in the empty slot of a tile that already has a signal.
TEST_F(RailBuilderTest, PlacedSignalsHaveTheKindAndDirectionChosen) {
    struct Case {
        uint32_t word;
        uint16_t fx, fy;
        bool back;
        uint32_t expected;  // signal byte
    };
    const Case cases[] = {
        {0x00200001u, 32768, 32768, false, 0x10}, {0x00200001u, 32768, 32768, true, 0x30},
        {0x00200010u, 32768, 32768, false, 0x01}, {0x00200010u, 32768, 32768, true, 0x03},
        {0x00200018u, 60000, 100, false, 0x10},   {0x00200018u, 100, 60000, true, 0x03},
    };
    int32_t x = 3;
    for (const Case &k : cases) {
        cgvMapSetTile(&cgvScene->map, x, 40, k.word);
        NetRBPlaceSignal a{at(x, 40, k.fx, k.fy), false, k.back};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &a);
        EXPECT_EQ((tile(x, 40) >> 8) & 0xFF, k.expected) << x;
        x += 2;
    }
    // The empty slot of a signal tile: one-way, not reversed.
    cgvMapSetTile(&cgvScene->map, 30, 40, 0x00200018u);
    NetRBPlaceSignal upper{at(30, 40, 60000, 100), false, true};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &upper);
    NetRBPlaceSignal lower{at(30, 40, 100, 60000), false, false};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &lower);
    EXPECT_EQ((tile(30, 40) >> 8) & 0xFF, 0x31u);
    // Clicking the same kind again turns it round.
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &lower);
    EXPECT_EQ((tile(30, 40) >> 8) & 0xFF, 0x35u);
}

TEST_F(RailBuilderTest, DraggedSignalsFollowTheSpacing) {
    draw(line(at(2, 30), at(20, 30)));
    NetRBDrawLine s = line(at(2, 30), at(20, 30), RCM_SIGNAL);
    draw(s);
    for (int x = 2; x <= 20; x++)
        EXPECT_EQ(cgvSignalOn(cgvScene, x, 30) != nullptr, (x - 2) % 4 == 0) << x;
    // Spacing 0 is refused with one line and no change.
    uint64_t hash = cgvStateHash(cgvScene);
    s.signalSpacing = 0;
    s.removeMode = true;
    std::string err = stderrOf([&] { draw(s); });
    EXPECT_NE(err.find("signal spacing 0"), std::string::npos);
    EXPECT_EQ(cgvStateHash(cgvScene), hash);
}

// Track laid over a tile whose word says signal while its signal structure is gone: work
// that keeps the signal (an upgrade of its track, the parallel partner of its corner) meets
// the internal error, and the action is refused with the tile named and nothing of the line
// built or paid, also the tiles before it; a crossing, which drops the signal anyway,
// leaves plain track.
TEST_F(RailBuilderTest, TrackOverASignalThatIsGoneIsRefusedWithNothingDone) {
    struct Case {
        uint32_t segments;  // on the tile before
        NetRBDrawLine l;
        int32_t badX;       // the tile that says signal
        bool refused;
        uint32_t after;  // the tile word when nothing is refused
    };
    const int32_t y = 60;
    const Case cases[] = {
        {1, line(at(4, y), at(4, y), RCM_DIAGR, false, true), 4, true, 0},
        {4, line(at(8, y, 60000, 60000), at(8, y, 60000, 60000), RCM_VERT), 8, true, 0},
        {1, line(at(12, y), at(12, y), RCM_DIAGL), 12, false, 0x00200003u},
        // A line whose first tiles are new track and whose last one upgrades the tile.
        {1, line(at(16, y), at(20, y), RCM_DIAGR, false, true), 20, true, 0},
    };
    for (const Case &k : cases) {
        const int32_t x = k.badX;
        SCOPED_TRACE(x);
        cgvMapSetTile(&cgvScene->map, x, y, k.segments | 0x1000u | uint32_t(CGV_SIGNAL_GROUND) << 16);
        ASSERT_EQ(cgvSignalOn(cgvScene, x, y), nullptr);
        const uint64_t hash = cgvStateHash(cgvScene);
        Failure f;
        std::string err = stderrOf([&] { f = failureOf([&] { draw(k.l); }); });
        EXPECT_FALSE(f.raised) << f.message;
        const std::string message =
            "Signal at " + std::to_string(x) + ", " + std::to_string(y) + " has inexplicably disappeared";
        if (k.refused) {
            EXPECT_EQ(err.rfind("Refused struct NetRBDrawLine: " + message + "\n", 0), 0u) << err;
            EXPECT_EQ(cgvStateHash(cgvScene), hash) << "nothing built or paid";
            for (int32_t t = k.l.start.x; t < x; t++) EXPECT_EQ(tile(t, y), 0u) << t;
        } else {
            EXPECT_EQ(err.find("Refused"), std::string::npos) << err;
            EXPECT_EQ(tile(x, y), k.after);
        }
        cgvMapSetTile(&cgvScene->map, x, y, 0);
    }
}

TEST_F(RailBuilderTest, ConversionUpgradesAndDowngrades) {
    draw(line(at(2, 50), at(6, 50), RCM_MULTI, false, true, true));
    NetRBConvert down{Point{2, 50}, Point{6, 50}, true, false, false};
    CGVStash c{};
    EXPECT_EQ(rcConvert(cgvScene, &down, c), 5u);
    EXPECT_EQ(c[CGV_RAIL_LUMBER], 15000);
    EXPECT_EQ(c[CGV_RAIL_METAL], -5000);
    NetRBConvert up{Point{2, 50}, Point{6, 50}, false, false, false};
    CGVStash none{};
    rcConvert(cgvScene, &up, none);
    EXPECT_EQ(rtk::stashSum(none), 0);
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBConvert, &down);
    EXPECT_EQ(tile(4, 50) & 0xC0u, 0u);
}

TEST_F(RailBuilderTest, RemovingOverAWholeStationRemovesItCleanly) {
    TrainStation *t = station(10, 60, 3);
    uint32_t id = t->s.id;
    draw(line(at(8, 60), at(14, 60), RCM_MULTI, true));
    EXPECT_EQ(cgvIDMapGet(&cgvScene->structureIDs, id), nullptr);
    for (int x = 8; x <= 14; x++) {
        EXPECT_EQ(cgvScene->map.owners[60][x], nullptr) << x;
        EXPECT_EQ((tile(x, 60) >> 16) & 0x40u, 0u) << x;
    }
}

TEST_F(RailBuilderTest, ShorteningAStationChargesWhatItShows) {
    TrainStation *t = station(10, 70, 6);
    int32_t metal = cgvScene->coreIndustry->stock[CGV_RAIL_METAL];
    CGVRect r{13, 70, 3, 1};
    CGVStash cost{};
    ASSERT_EQ(cgvTrainStationRemoveArea(t, &r, 1, 0, cost), CGV_TS_AREA_SHORTENED);
    NetRBTrunc a{t->s.id, Rectangle{13, 70, 3, 1}, true, false};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrunc, &a);
    EXPECT_EQ(t->length, 3);
    EXPECT_EQ(cgvScene->coreIndustry->stock[CGV_RAIL_METAL], metal - cost[CGV_RAIL_METAL]);
}

// What a hostile peer may send: each refused or bounded, with at most one error line and
// no change to the world.
TEST_F(RailBuilderTest, HostileActionsChangeNothing) {
    draw(line(at(2, 80), at(12, 80)));
    TrainStation *t = station(20, 80, 3);
    uint64_t hash = cgvStateHash(cgvScene);
    struct Hostile {
        const char *what;
        std::function<void()> send;
    };
    const Hostile cases[] = {
        {"line mode out of range", [] { NetRBDrawLine l = line(at(2, 80), at(12, 80)); l.mode = 200; draw(l); }},
        {"line start off the map", [] { draw(line(at(INT32_MIN, 80), at(12, 80))); }},
        {"line cursor none", [] { draw(line(at(2, 80), at(INT32_MIN, INT32_MIN))); }},
        {"signal spacing 0", [] { NetRBDrawLine l = line(at(2, 80), at(12, 80), RCM_SIGNAL); l.signalSpacing = 0; draw(l); }},
        {"signal off the map", [] { NetRBPlaceSignal a{at(INT32_MAX, INT32_MAX), false, false}; cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &a); }},
        {"convert off the map", [] { NetRBConvert a{Point{INT32_MIN, INT32_MIN}, Point{-1, -1}, true, true, true}; cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBConvert, &a); }},
        {"trunc off the map", [t] { NetRBTrunc a{t->s.id, Rectangle{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, true, true}; cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrunc, &a); }},
        {"trunc negative", [t] { NetRBTrunc a{t->s.id, Rectangle{INT32_MIN, INT32_MIN, INT32_MIN, -5}, false, false}; cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrunc, &a); }},
        {"trunc of no station", [] { NetRBTrunc a{0xFFFFFFFFu, Rectangle{0, 0, 5, 5}, false, false}; cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrunc, &a); }},
    };
    for (const Hostile &h : cases) {
        std::string err = stderrOf(h.send);
        EXPECT_EQ(cgvStateHash(cgvScene), hash) << h.what;
        size_t lines = 0;
        for (char ch : err) lines += ch == '\n';
        EXPECT_LE(lines, 3u) << h.what << ": " << err;
    }
}

TEST_F(RailBuilderTest, ActionsKeepLockstepScenesAndSavesAlike) {
    // The core's capacity is not saved (its buildings give it): the lockstep scenes keep the
    // game's own, with the stock filled to it.
    std::memcpy(cgvScene->coreIndustry->capacity, capacity, sizeof capacity);
    for (uint32_t i = 0; i < 16; i++) cgvScene->coreIndustry->stock[i] = capacity[i];
    // The sea level is the map's own too: the scenes are compared with it, and build on dry
    // land in between.
    for (int y = 90; y < 94; y++)
        for (int x = 2; x <= 12; x++) cgvMapSetTile(&cgvScene->map, x, y, 0x00200001u);
    CGVScene *a = cgvScene;
    a->map.seaLevel = sea;
    CGVScene *b = scenekit::loadedCopy(a);
    a->map.seaLevel = b->map.seaLevel = 0;
    int round = 0;
    scenekit::stepAlike(a, b, 4, 10, [&](CGVScene *s) {
        cgvScene = s;
        int32_t y = 90 + (round / 2);
        draw(line(at(2, y), at(12, y), RCM_SIGNAL));
        NetRBPlaceSignal p{at(4, y), false, true};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &p);
        draw(line(at(10, y), at(12, y), RCM_MULTI, true));
        round++;
    });
    cgvScene = a;
    a->map.seaLevel = b->map.seaLevel = sea;
    uint64_t ha = cgvStateHash(a);
    EXPECT_NE(cgvSignalOn(cgvScene, 2, 90), nullptr);
    EXPECT_EQ(a->map.tiles[90][11], 0u);
    cgvScene = b;
    EXPECT_EQ(cgvStateHash(b), ha);
    endScene(b);
    // Saved and loaded again, the world continues alike.
    cgvScene = a;
    CGVScene *c = scenekit::loadedCopy(a);
    scenekit::stepAlike(a, c, 2, 10, [](CGVScene *s) {
        cgvScene = s;
        draw(line(at(2, 93), at(8, 93), RCM_MULTI, true));
    });
    cgvScene = a;
    uint64_t ha2 = cgvStateHash(a);
    cgvScene = c;
    EXPECT_EQ(cgvStateHash(c), ha2);
    endScene(c);
    cgvScene = a;
}

}  // namespace
