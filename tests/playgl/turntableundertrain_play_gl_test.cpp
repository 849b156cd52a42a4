// A turntable aimed at track under a standing train, played by hand: the benchmark's railway
// (testkit/BenchWorld.h) with one long train of its own, stopped by its player on the loop's
// straight track on its way to the refinery's station, loaded from the Load Game page. The
// rail builder's turntable took the tile under the middle of the train: its preview showed it
// blue and the click built the turntable between the vehicles, and the train, sent on, drove
// the vehicle on the turntable's closed side through it and was shut in. Here every tile the
// train stands on previews red while the track ahead of it previews blue, the click says
// "There is a train in the way" and builds nothing, and the train sent on with its Go button
// reaches the station. TURNTABLE_UNDER_TRAIN_PICTURES=1 in the environment leaves pictures of
// the previews in turntableundertrain/ beside the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/CGVIDMap.h"
#include "src/Paths.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StructureBuild.h"
#include "src/vehicles/Train.h"
#include "testkit/BenchWorld.h"
#include "testkit/FailureKit.h"
#include "testkit/PlayGameKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/ScreenInputKit.h"

namespace {
namespace turntableundertrain {

namespace fs = std::filesystem;

using TurntableUnderTrain = playkit::ProgramTest<1280, 800>;

// The first line's turntable and the refinery's station on the loop's top row east of it,
// which the train is on its way to; the train's ID.
struct Railway {
    uint32_t train = 0, station = 0;
};

// Plain straight track along x with no structure on it (the loop's top row runs along x).
bool plainAlongX(int32_t x, int32_t y) {
    const CGVMap *m = &cgvScene->map;
    return x >= 0 && y >= 0 && x < int32_t(m->width) && y < int32_t(m->height) && !m->owners[y][x] &&
           (m->tiles[y][x] & 0x3F) == benchworld::WE;
}

// The tiles from the train's tail to its head (the top row, running east).
void bodyTiles(Train *t, int32_t *from, int32_t *to, int32_t *y) {
    float head[3], tail[3];
    trainGetPosition(t, t->head, head);
    trainGetPosition(t, t->head - t->length, tail);
    *from = int32_t(tail[0]);
    *to = int32_t(head[0]);
    *y = int32_t(head[1]);
}

// The benchmark's railway without its trains, and a train of an engine and six wagons made
// in the first line's turntable with orders to the refinery's top station and back, run
// headless in the spare scene record while the main menu shows until it runs on the plain
// straight track of the top row, where its player's stop (its go flag cleared, as its Go
// button clears it) brakes it to a stand; written to the user's saves as "railway".
Railway placeRailway() {
    Railway r;
    playkit::writeRailway("railway", 0, [&](benchworld::World &w) {
        if (w.lines.empty()) return;
        const benchworld::Line &line = w.lines[0];
        Train *t = benchworld::shuttle(line, &line.a->s,
                                       {RVT_CORNELIUS, RVT_REEFER_SMALL, RVT_TANKER_SMALL, RVT_BOXCAR_SMALL,
                                        RVT_REEFER_SMALL, RVT_TANKER_SMALL, RVT_BOXCAR_SMALL});
        r.station = line.a->s.id;
        benchworld::fillCoreStock();
        // Stopped as its head passes the fourth tile of plain track after the farm's
        // station: it stands on plain track between that station and the next signal.
        const int32_t stopAt = line.m->s.x + line.m->s.width + 3;
        auto past = [&] {
            if (!t->path || t->depot || t->phase != TRAIN_PHASE_RUNNING) return false;
            float head[3];
            trainGetPosition(t, t->head, head);
            return int32_t(head[1]) == line.y0 && head[0] >= float(stopAt);
        };
        uint32_t step = 0;
        while (step < 4000 && !past()) sceneStep(cgvScene), step++;
        if (step == 4000) return;
        t->go = 0;
        for (uint32_t i = 0; i < 600 && (t->phase != TRAIN_PHASE_STOPPED || t->speed); i++) sceneStep(cgvScene);
        if (t->phase == TRAIN_PHASE_STOPPED && t->speed == 0) r.train = t->id;
    });
    EXPECT_NE(r.train, 0u) << "the train stands on plain straight track";
    return r;
}

// A pixel of a grabbed screen at a window pixel (rows of the grab run from the bottom).
uint32_t pixelAt(const scenekit::Screen &s, int x, int y) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return 0;
    return s.at(size_t(s.height - 1 - y) * s.width + x);
}

// Pixels of the preview's colour, red or blue, along the outline it draws round the tile
// (the tile cursor's frame tinted with the colour).
size_t outlined(int32_t x, int32_t y, bool red) {
    scenekit::Screen s = hands::grab();
    std::vector<bool> seen(size_t(s.width) * s.height, false);
    size_t n = 0;
    auto look = [&](float fx, float fy) {
        const Point p = hands::onScreen(float(x) + fx, float(y) + fy);
        const int px = hands::toPixel(p.x), py = hands::toPixel(p.y);
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const int qx = px + dx, qy = py + dy;
                if (qx < 0 || qy < 0 || qx >= s.width || qy >= s.height || seen[size_t(qy) * s.width + qx]) continue;
                seen[size_t(qy) * s.width + qx] = true;
                const uint32_t c = pixelAt(s, qx, qy);
                const int R = int(c >> 16 & 0xFF), G = int(c >> 8 & 0xFF), B = int(c & 0xFF);
                n += red ? R > 180 && G < 60 && B < 60 : B > 180 && R < 90 && G < 130;
            }
    };
    for (float f = 0.1f; f < 0.95f; f += 0.1f) {
        look(f, 0.03f);
        look(f, 0.97f);
        look(0.03f, f);
        look(0.97f, f);
    }
    return n;
}

bool pictures() {
    const char *p = std::getenv("TURNTABLE_UNDER_TRAIN_PICTURES");
    return p && *p;
}

TEST_F(TurntableUnderTrain, TheTracksUnderAStandingTrainTakeNoTurntableAndTheTrainGoesOn) {
    const Railway r = placeRailway();
    if (HasFailure()) return;
    hands::clickText("Load Game");
    hands::clickNamed("railway");
    hands::clickNamed("Load");
    ASSERT_TRUE(hands::inGame()) << playkit::errors();
    Train *t = benchworld::trainWithID(r.train);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->go, 0);
    int32_t from, to, y;
    bodyTiles(t, &from, &to, &y);
    // The track ahead of the train: plain straight track it does not stand on.
    int32_t ahead = to + 1;
    while (ahead < to + 6 && !plainAlongX(ahead, y)) ahead++;
    ASSERT_TRUE(plainAlongX(ahead, y)) << "plain track ahead of the train";

    hands::clickNamed("RailConstructionToggleButton");
    ASSERT_NE(rcwWindow(), nullptr) << "the rail builder's window";
    hands::click(hands::namedIn(&rcwWindow()->c, "RCM_TURNTABLE"), 0, "the turntable mode");
    hands::wait(2);
    ASSERT_NE(rbOptionWindow(), nullptr) << "the turntable's options window";
    // Facing east, along the track.
    Component *facing = nullptr;
    for (Component *c : hands::all())
        if (componentIsAncestor(&rbOptionWindow()->c, c) && hands::isLabel(c) &&
            vsGet(reinterpret_cast<Label *>(c)->icons[0].sprite) == &spr.icons.turntable2[0])
            facing = c;
    hands::click(facing, 0, "the turntable's facing");
    ASSERT_EQ(cgvScene->screen->railSettings.dir, 0);
    RailBuilderTool *tool = rbCurrentTool();
    ASSERT_NE(tool, nullptr);

    // Each tile the train stands on (a vehicle over part of it), and the track ahead.
    struct Aim {
        int32_t x;
        bool under;
    };
    std::vector<Aim> aims;
    for (int32_t x = from; x <= to; x++)
        if (plainAlongX(x, y)) aims.push_back({x, trainCoversTile(t, x, y) != 0});
    aims.push_back({ahead, false});
    uint32_t under = 0;
    for (const Aim &a : aims) {
        SCOPED_TRACE("the tile " + std::to_string(a.x) + ", " + std::to_string(y));
        hands::move(hands::tile(a.x, y));
        hands::wait(1);
        EXPECT_EQ(rbPreviewCode(tool), a.under ? SB_TRAIN : SB_OK);
        // (Under the train a blue wagon may lie over the outline; ahead of it nothing red does.)
        const size_t red = outlined(a.x, y, true), blue = outlined(a.x, y, false);
        if (a.under) {
            EXPECT_GT(red, 10u) << "the preview shows red";
            EXPECT_GT(red, blue);
        } else {
            EXPECT_GT(blue, 10u) << "the preview shows blue";
            EXPECT_EQ(red, 0u);
        }
        if (pictures()) hands::shoot(playkit::picture("turntableundertrain", std::to_string(a.x)).c_str());
        under += a.under;
    }
    ASSERT_GE(under, 3u) << "the train stands on three tiles of plain track or more";

    // A click on the tile under the middle of the train.
    const int32_t middle = (from + to) / 2;
    ASSERT_TRUE(trainCoversTile(t, middle, y));
    const uint32_t word = cgvScene->map.tiles[y][middle];
    const uint32_t shown = cgvScene->screen->errorMessages.shown;
    hands::clickTile(middle, y);
    EXPECT_EQ(cgvScene->screen->errorMessages.shown, shown + 1);
    EXPECT_EQ(playkit::errors(), "There is a train in the way");
    EXPECT_EQ(cgvScene->map.owners[y][middle], nullptr) << "no turntable under the train";
    EXPECT_EQ(cgvScene->map.tiles[y][middle], word) << "the track under the train is as it was";

    // The tool put away, the train opened by a click on it and sent on with its Go button.
    hands::key(hands::KEY_ESCAPE);
    hands::clickMap(float(middle) + 0.5f, float(y) + 0.5f);
    ASSERT_NE(t->window, nullptr) << "a click on the train opens its window";
    hands::click(hands::namedIn(reinterpret_cast<Component *>(t->window), "GoButton"), 0, "GoButton");
    ASSERT_EQ(t->go, 1) << "the Go button sends it on";
    // It calls at the station (an order to stop there) and goes on to its next order.
    const auto *station = static_cast<const CGVStructure *>(cgvIDMapGet(&cgvScene->structureIDs, r.station));
    ASSERT_NE(station, nullptr);
    ASSERT_EQ(trainGetOrder(t, 0)->target, station);
    ASSERT_EQ(t->currentOrder, 0u);
    const int arrived = hands::waitUntil([&] { return t->currentOrder == 1; }, 1800);
    EXPECT_GE(arrived, 0) << "the train calls at the refinery's station, phase " << t->phase << ", "
                          << playkit::errors();
}

}  // namespace turntableundertrain
}  // namespace
