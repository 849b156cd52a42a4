// A track tile whose word says signal where no signal stands: the loader refuses it, and a
// game action that meets one anyway (a world damaged some other way) is refused and logged
// with nothing of it done; the program goes on and lockstep scenes stay alike.
#include <functional>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/structures/Signal.h"
#include "src/tool/RailConstruction.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetRBDrawLine;

namespace {

// The benchmark's railway of the fuzzing campaign: 128 x 48 tiles, seed 2, twelve trains.
constexpr uint16_t WIDTH = 128, ROWS = 48;
// The tile the line below meets: the corner of a loop's top row, track the line keeps.
constexpr int32_t BAD_X = 58, BAD_Y = 35;

// The line of the report: diagonal along (1, 1) from (47, 24) to (105, 40), high-speed.
NetRBDrawLine reportedLine() {
    NetRBDrawLine l{};
    l.start = CGVCursor{47, 24, 0, 0};
    l.cur = CGVCursor{105, 40, 0, 0};
    l.mode = RCM_HOR;
    l.signalSpacing = 5;
    l.highSpeed = true;
    return l;
}

// The tile's word with the signal tile's ground and no signal structure.
void loseSignal(CGVScene *s) {
    uint32_t w = s->map.tiles[BAD_Y][BAD_X];
    ASSERT_NE(w & 0x3Fu, 0u) << "track at the tile";
    ASSERT_EQ(s->map.owners[BAD_Y][BAD_X], nullptr);
    cgvMapSetTile(&s->map, BAD_X, BAD_Y, (w & 0xFF00FFFFu) | uint32_t(CGV_SIGNAL_GROUND) << 16);
}

std::string stderrOf(const std::function<void()> &f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

class LostSignal : public simkit::SimTest {};

}  // namespace

// The test worlds lay track as the rail builder does: plain track ground, the signal tile's
// ground only under a signal; so their saves load.
TEST_F(LostSignal, TheBenchmarkWorldLaysSignalGroundOnlyUnderSignals) {
    benchworld::newGame(WIDTH, 2, false, ROWS);
    benchworld::build(12);
    const CGVMap *map = &cgvScene->map;
    uint32_t signals = 0;
    for (uint32_t y = 0; y < map->height; y++)
        for (uint32_t x = 0; x < map->width; x++) {
            uint32_t ground = (map->tiles[y][x] >> 16) & 0xFF;
            if (ground != CGV_SIGNAL_GROUND) continue;
            signals++;
            EXPECT_NE(cgvSignalOn(cgvScene, int32_t(x), int32_t(y)), nullptr) << x << ", " << y;
        }
    EXPECT_GT(signals, 0u);
    dispose(&cgvScene->disposable);
}

// The reported line on the damaged world: refused at the tile, with the log line and the
// exception printed, nothing built or paid; two scenes fed the same stay alike and run on.
TEST_F(LostSignal, ALineOverTheTileIsRefusedWithNothingDoneAndScenesStayAlike) {
    benchworld::newGame(WIDTH, 2, false, ROWS);
    benchworld::build(12);
    for (int i = 0; i < 42; i++) sceneStep(cgvScene);
    CGVScene *a = cgvScene;
    CGVScene *b = scenekit::loadedCopy(a);
    const NetRBDrawLine line = reportedLine();
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        loseSignal(s);
        const uint64_t before = cgvStateHash(s);
        const int32_t metal = s->coreIndustry->stock[GOOD_METAL];
        Failure f;
        std::string err = stderrOf([&] { f = failureOf([&] { cgvNetActionImpl(s, &KIV_STRUCT_NetRBDrawLine, &line); }); });
        EXPECT_FALSE(f.raised) << f.message;
        const std::string message = "Signal at 58, 35 has inexplicably disappeared";
        EXPECT_EQ(err.rfind("Refused struct NetRBDrawLine: " + message + "\n", 0), 0u) << err;
        EXPECT_NE(err.find(message, err.find('\n')), std::string::npos) << "the exception printed: " << err;
        EXPECT_EQ(cgvStateHash(s), before) << "nothing of the line was built";
        EXPECT_EQ(s->coreIndustry->stock[GOOD_METAL], metal) << "nothing was paid";
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    scenekit::stepAlike(a, b, 4, 60);
    // The same line once the tile is mended (its ground back to plain track) runs as any line.
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        uint32_t w = s->map.tiles[BAD_Y][BAD_X];
        cgvMapSetTile(&s->map, BAD_X, BAD_Y, (w & 0xFF00FFFFu) | uint32_t(CGV_GROUND_TRACK) << 16);
        std::string err = stderrOf([&] { cgvNetActionImpl(s, &KIV_STRUCT_NetRBDrawLine, &line); });
        EXPECT_EQ(err.find("Refused"), std::string::npos) << err;
    }
    scenekit::stepAlike(a, b, 2, 60);
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
}
