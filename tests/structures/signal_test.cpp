// Signals: placing, turning, switching and removing them on the tile word; the structure
// grid; records from files bounded against the map; the light timer in lockstep, across
// save and load, and in the state hash.
#include "src/Paths.h"
#include "src/SceneScreen.h"
#include "src/structures/Signal.h"
#include "testkit/StructureTestKit.h"

namespace {

constexpr uint32_t STRAIGHT_X = 0x00200001u, CURVES_NE_SW = 0x00200018u;

class SignalTest : public structurekit::StructureTest {
protected:
    static uint32_t tile(int32_t x, int32_t y) { return cgvScene->map.tiles[y][x]; }
    static void track(int32_t x, int32_t y, uint32_t word) { cgvMapSetTile(&cgvScene->map, x, y, word); }
    static CGVSignal *place(int32_t x, int32_t y, uint8_t bits) {
        return cgvSignalNewL(__func__, "tests", __LINE__, cgvScene, x, y, bits);
    }
    static std::vector<uint8_t> record(uint32_t version, uint32_t x, uint32_t y, const uint32_t *timer) {
        std::vector<uint8_t> bytes;
        auto put = [&](uint32_t v) {
            for (int i = 0; i < 4; i++) bytes.push_back(uint8_t(v >> (8 * i)));
        };
        put(version), put(x), put(y);
        if (timer) put(*timer);
        return bytes;
    }
    static CGVStructure *read(const std::vector<uint8_t> &bytes) {
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        return cgvSignalRead(cgvScene, &in, nullptr);
    }
};

TEST_F(SignalTest, PlacingTurningSwitchingAndRemovingFollowTheTileWord) {
    game();
    track(5, 5, CURVES_NE_SW | 0x7F000000u);
    CGVSignal *s = place(5, 5, cgvSignalBits(true, false, false));
    EXPECT_EQ(s->s.flags, uint32_t(CGV_TRAITS_SIGNAL));
    EXPECT_STREQ(s->s.d.name, "Signal");
    EXPECT_EQ(cgvScene->map.owners[5][5], &s->s);
    EXPECT_EQ(cgvSignalOn(cgvScene, 5, 5), s);
    EXPECT_EQ(tile(5, 5), 0x7F611018u);  // flags byte and pieces kept
    EXPECT_EQ(cgvSignalAt(tile(5, 5), 0), 1u);

    // The same kind turns it round, twice back; the other kind keeps its direction.
    cgvSignalUpdate(s, true, false);
    EXPECT_EQ((tile(5, 5) >> 8) & 0xFF, 0x50u);
    cgvSignalUpdate(s, true, false);
    EXPECT_EQ((tile(5, 5) >> 8) & 0xFF, 0x10u);
    cgvSignalUpdate(s, true, true);
    EXPECT_EQ((tile(5, 5) >> 8) & 0xFF, 0x30u);
    // A lower one beside it, reversed back-traversable: the pair of the worked example.
    cgvSignalUpdate(s, true, false);
    cgvSignalUpdate(s, false, true);
    cgvSignalUpdate(s, false, true);
    EXPECT_EQ((tile(5, 5) >> 8) & 0xFF, 0x17u);
    EXPECT_EQ(cgvSignalAt(tile(5, 5), 0), 1u);
    EXPECT_EQ(cgvSignalAt(tile(5, 5), 2), 2u);

    // Removing the upper one keeps the structure and the lower one; the last takes it all.
    cgvSignalRemove(s, true);
    EXPECT_EQ(cgvSignalOn(cgvScene, 5, 5), s);
    EXPECT_EQ(tile(5, 5), 0x7F610718u);
    cgvSignalRemove(s, false);
    EXPECT_EQ(cgvSignalOn(cgvScene, 5, 5), nullptr);
    EXPECT_EQ(cgvScene->map.owners[5][5], nullptr);
    EXPECT_EQ(tile(5, 5), 0x7F200018u);
    dispose(&cgvScene->disposable);
}

TEST_F(SignalTest, DemolitionCostsNothingAndDisposesOnlyWhenCommitted) {
    game();
    track(3, 4, STRAIGHT_X);
    CGVSignal *s = place(3, 4, cgvSignalBits(false, true, true));
    EXPECT_EQ(tile(3, 4), 0x00610701u);
    int32_t cost = 0;
    EXPECT_EQ(s->s.remove(&s->s, &cost), 0);
    EXPECT_EQ(cost, 0);
    EXPECT_EQ(cgvSignalOn(cgvScene, 3, 4), s);
    EXPECT_EQ(s->s.remove(&s->s, nullptr), 0);
    EXPECT_EQ(cgvSignalOn(cgvScene, 3, 4), nullptr);
    EXPECT_EQ(tile(3, 4), STRAIGHT_X);
    dispose(&cgvScene->disposable);
}

// A game that ends, also one whose load was refused half-way with its grid at odds with
// what it had read, takes its signals with it without a word: a signal whose tile the grid
// gave to nothing, or to another structure, raises nothing then.
TEST_F(SignalTest, AGameEndsWithoutRaisingOverSignalsItsGridLost) {
    game();
    track(3, 4, STRAIGHT_X);
    track(6, 4, STRAIGHT_X);
    CGVSignal *lost = place(3, 4, cgvSignalBits(true, false, false));
    CGVSignal *taken = place(6, 4, cgvSignalBits(true, false, false));
    cgvScene->map.owners[4][3] = nullptr;
    cgvScene->map.owners[4][6] = &lost->s;
    (void)taken;
    Failure f = failureOf([] { dispose(&cgvScene->disposable); });
    EXPECT_FALSE(f.raised) << f.message;
}

TEST_F(SignalTest, PlacementRefusesBadBitsAndSitesWithoutTouchingTheMap) {
    game();
    track(2, 2, STRAIGHT_X);
    track(9, 9, STRAIGHT_X);
    place(9, 9, 0x10);
    uint32_t w = cgvScene->map.width;
    struct Case {
        int32_t x, y;
        uint8_t bits;
        uint32_t type;
    } cases[] = {
        {2, 2, 0x66, EX_ILLEGAL},                // neither present bit
        {-1, 2, 0x10, EX_BAD_DATA},              // off the map
        {int32_t(w), 2, 0x10, EX_BAD_DATA},
        {4, 4, 0x10, EX_BAD_DATA},               // no track
        {9, 9, 0x01, EX_BAD_DATA},               // already a signal's
        {2, 2, 255, EX_BAD_DATA},                // "loaded" onto a tile without signals
    };
    uint32_t before = tile(2, 2), ids = cgvScene->structureIDs.map.count;
    for (const Case &c : cases) {
        Failure f = failureOf([&] { place(c.x, c.y, c.bits); });
        EXPECT_EQ(f.type, c.type) << c.x << "," << c.y << " bits " << int(c.bits) << ": " << f.message;
    }
    EXPECT_EQ(failureOf([&] { place(2, 2, 0x44); }).message, "Signal bits 68 does not include lower or upper bit");
    EXPECT_EQ(tile(2, 2), before);
    EXPECT_EQ(cgvScene->map.owners[2][2], nullptr);
    EXPECT_EQ(cgvScene->structureIDs.map.count, ids);
    dispose(&cgvScene->disposable);
}

TEST_F(SignalTest, RecordsFromFilesAreBoundedAgainstTheMap) {
    game();
    track(6, 7, STRAIGHT_X | 0x1000u | (0x41u << 16));  // a loaded tile with an upper signal
    track(8, 7, STRAIGHT_X);                            // track, but no signal in its word
    uint32_t timer = 33;
    struct Case {
        uint32_t version, x, y;
        const char *message;
    } cases[] = {
        {1, 6, 7, "Unsupported version 1"},
        {0, 0xFFFFFFFFu, 7, "Signal at -1, 7 outside the map"},
        {0, 6, 0x80000000u, "Signal at 6, -1 outside the map"},
        {0, 6, 5000, "Signal at 6, 5000 outside the map"},
        {0, 4, 4, "Signal at 4, 4 without track"},
        {0, 8, 7, "Signal at 8, 7 without a signal on its tile"},
    };
    uint32_t ids = cgvScene->structureIDs.map.count;
    for (const Case &c : cases) {
        Failure f = failureOf([&] { read(record(c.version, c.x, c.y, &timer)); });
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.message;
        EXPECT_EQ(f.message, c.message);
    }
    EXPECT_EQ(cgvScene->structureIDs.map.count, ids);

    // A record cut before its timer leaves no structure behind.
    Failure f = failureOf([&] { read(record(0, 6, 7, nullptr)); });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(cgvScene->structureIDs.map.count, ids);
    EXPECT_EQ(cgvScene->map.owners[7][6], nullptr);

    // A good one keeps the loaded tile word as it is.
    track(6, 7, STRAIGHT_X | 0x1000u | (0x61u << 16));
    auto *s = reinterpret_cast<CGVSignal *>(read(record(0, 6, 7, &timer)));
    EXPECT_EQ(s->timer, 33u);
    EXPECT_EQ(tile(6, 7), STRAIGHT_X | 0x1000u | (0x61u << 16));
    EXPECT_EQ(cgvSignalOn(cgvScene, 6, 7), s);
    dispose(&cgvScene->disposable);
}

TEST_F(SignalTest, LightTimerRunsDownInLockstepAndAcrossSaveAndLoad) {
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    for (CGVScene *sc : {a, b}) {
        cgvScene = sc;
        game();
        track(10, 10, STRAIGHT_X);
        track(11, 12, CURVES_NE_SW);
        cgvSignalLight(place(10, 10, 0x10), 5);
        cgvSignalLight(place(11, 12, 0x11), 2);
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    // The timer is part of the hash.
    cgvScene = b;
    cgvSignalLight(cgvSignalOn(cgvScene, 10, 10), 6);
    EXPECT_NE(cgvStateHash(a), cgvStateHash(b));
    cgvSignalLight(cgvSignalOn(cgvScene, 10, 10), 5);
    for (int i = 0; i < 3; i++)
        for (CGVScene *sc : {a, b}) {
            cgvScene = sc;
            sceneStep(sc);
        }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    cgvScene = a;
    EXPECT_EQ(cgvSignalOn(cgvScene, 10, 10)->timer, 2u);
    EXPECT_EQ(cgvSignalOn(cgvScene, 11, 12)->timer, 0u);

    std::vector<uint8_t> bytes = scenekit::saveBytes();
    // The spare record takes the loaded game.
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    CGVScene *c = loadInto(sceneSpareRecord(), bytes);
    EXPECT_EQ(cgvStateHash(c), cgvStateHash(a));
    for (int i = 0; i < 4; i++)
        for (CGVScene *sc : {a, c}) {
            cgvScene = sc;
            sceneStep(sc);
        }
    EXPECT_EQ(cgvStateHash(c), cgvStateHash(a));
    cgvScene = c;
    CGVSignal *back = cgvSignalOn(cgvScene, 10, 10);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->timer, 0u);
    EXPECT_EQ(tile(11, 12), CURVES_NE_SW | 0x1100u | (0x61u << 16));
    for (CGVScene *sc : {c, a}) {
        cgvScene = sc;
        dispose(&sc->disposable);
    }
}

// Only signals whose light runs are counted down: lighting one twice lists it once, a timer
// that reaches 0 or is set to 0 takes it off the list, and a lit signal that goes leaves the
// others counting.
TEST_F(SignalTest, OnlyLitSignalsAreCountedDown) {
    game();
    CGVMap *map = &cgvScene->map;
    CGVSignal *s[3];
    for (int32_t i = 0; i < 3; i++) {
        track(10 + 2 * i, 10, STRAIGHT_X);
        s[i] = place(10 + 2 * i, 10, 0x10);
    }
    EXPECT_EQ(map->litSignals.count, 0u);
    cgvSignalLight(s[0], 1);
    cgvSignalLight(s[1], 3);
    cgvSignalLight(s[1], 4);
    cgvSignalLight(s[2], 5);
    EXPECT_EQ(map->litSignals.count, 3u);
    sceneStep(cgvScene);
    EXPECT_EQ(map->litSignals.count, 2u);
    EXPECT_EQ(s[0]->timer, 0u);
    EXPECT_EQ(s[1]->timer, 3u);
    dispose(&s[1]->s.d);
    EXPECT_EQ(map->litSignals.count, 1u);
    sceneStep(cgvScene);
    EXPECT_EQ(s[2]->timer, 3u);
    cgvSignalLight(s[2], 0);
    EXPECT_EQ(map->litSignals.count, 0u);
    sceneStep(cgvScene);
    EXPECT_EQ(s[2]->timer, 0u);
    dispose(&cgvScene->disposable);
}

TEST(SignalSprites, ViewIndexFollowsOrientationAndCameraTurn) {
    // By view index: sprite unlit, lit, mirror.
    const int32_t want[8][3] = {{2, 6, 1}, {1, 5, 1}, {0, 4, 1}, {1, 5, -1}, {2, 6, -1}, {3, 3, 1}, {7, 7, 1}, {3, 3, -1}};
    for (uint32_t o = 0; o < 8; o++)
        for (int32_t turn : {0, 1, 3, -2, 9}) {
            uint32_t g = (o - uint32_t(turn)) & 7;
            for (bool lit : {false, true})
                for (bool back : {false, true}) {
                    int32_t m = 0;
                    // 44 degrees and a little rounds to the same turn.
                    uint32_t index = cgvSignalSpriteIndex(o, turn * 45.0 + 20.0, back, lit, &m);
                    EXPECT_EQ(index, uint32_t(want[g][lit ? 1 : 0] + (back ? 8 : 0))) << o << " " << turn;
                    EXPECT_EQ(m, want[g][2]);
                }
        }
}

}  // namespace
