// The coloured world on the game screen in a real (software) GL context, as a player sees it
// after placing the Train Core: a grown town on a generated map with its forests, a farm with
// its fields, and beside them an electrified loop crossed by a line (junctions under the
// catenary) with a steam, a diesel and an electric train running. The pictures are left
// beside the test program for review ("look-wide.png" and "look-near.png").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "src/Views.h"
#include "src/res/NameGen.h"
#include "src/structures/Farm.h"
#include "src/structures/Geothermal.h"
#include "src/structures/Town.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainOrders.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "testkit/TrainTestKit.h"

namespace {

const int WIDTH = 1024, HEIGHT = 680;

class LookScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    Disposable core;
    uint32_t musicEntries = 0;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(WIDTH, HEIGHT, true);
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        houseColorInit(&mainDisp);
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;  // the picture shows the world alone
        conf.seed = 11;
        sceneInit(&conf);
        guiResize(&cgvScene->guiRoot.c, WIDTH, HEIGHT);
        guiUpdate(&cgvScene->guiRoot.c, -1000, -1000);
        cgvTrainBuildRow = -1;
        musicEntries = cgvScene->playlist.entries.count;
        cgvScene->playlist.entries.count = 0;  // the test display has no synthesizer
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    }

    void TearDown() override {
        if (gl.open) {
            cgvScene->playlist.entries.count = musicEntries;
            cgvScene->coreStructure = nullptr;
            dispose(&core);
        }
        gl.close();
    }
};

// The flattest free rectangle of w x h tiles near (x, y): no owner on any tile and the
// least spread of corner heights above the sea.
void flattestNear(const CGVMap *map, int32_t x, int32_t y, int32_t w, int32_t h, int32_t *bx, int32_t *by) {
    int best = 1 << 30;
    for (int32_t oy = -40; oy <= 40; oy += 2)
        for (int32_t ox = -40; ox <= 40; ox += 2) {
            int32_t x0 = x + ox, y0 = y + oy;
            if (x0 < 2 || y0 < 2 || x0 + w + 2 >= int32_t(map->width) || y0 + h + 2 >= int32_t(map->height)) continue;
            int lo = 255, hi = 0;
            bool free = true;
            for (int32_t j = y0; j <= y0 + h && free; j++)
                for (int32_t i = x0; i <= x0 + w; i++) {
                    lo = std::min<int>(lo, map->heights[j][i]);
                    hi = std::max<int>(hi, map->heights[j][i]);
                    if (j < y0 + h && i < x0 + w && map->owners[j][i]) free = false;
                }
            int score = (hi - lo) * 16 + std::abs(ox) + std::abs(oy);
            if (free && lo > map->seaLevel && score < best) best = score, *bx = x0, *by = y0;
        }
}

}  // namespace

TEST_F(LookScreen, AColouredWorldWithTownForestFieldsCatenaryAndTrains) {
    auto *hall = reinterpret_cast<CGVTownHall *>(cgvScene->townHall);
    ASSERT_NE(hall, nullptr);
    cgvScene->coreStructure = &core;
    CGVIndustry *in = hall->s.industry;
    for (int i = 0; i < 3000; i++) {
        for (uint32_t g : {1u, 3u, 5u, 11u}) in->stock[g] = in->capacity[g];
        thGrow(hall);
    }
    CGVMap *map = &cgvScene->map;

    // The railway's ground: levelled at its lowest corner, cleared of trees.
    const int32_t W = 22, H = 12;
    int32_t x0 = hall->s.x + 12, y0 = hall->s.y - 4;
    flattestNear(map, hall->s.x + 14, hall->s.y, W + 9, H + 2, &x0, &y0);
    uint8_t level = 255;
    for (int32_t j = y0; j <= y0 + H + 2; j++)
        for (int32_t i = x0; i <= x0 + W + 9; i++) level = std::min(level, map->heights[j][i]);
    for (int32_t j = y0; j <= y0 + H + 2; j++)
        for (int32_t i = x0; i <= x0 + W + 9; i++) {
            map->heights[j][i] = level;
            if (j < y0 + H + 2 && i < x0 + W + 9) map->tiles[j][i] = 0;
        }
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);

    // Three loops one above the other, electrified, and a line across them all: its
    // crossings with the loops' sides are the junctions.
    CGVIndustry *stock = cgvIndustryNewL(__func__, "tests", __LINE__);
    for (uint32_t g = 0; g < 16; g++) stock->stock[g] = 50000000;
    const uint32_t types[3][4] = {{RVT_MAMUT, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER},
                                  {RVT_DODO, RVT_TANKER, RVT_TANKER, RVT_BOXCAR},
                                  {RVT_HERMES, RVT_BOXCAR, RVT_REEFER, RVT_FLATCAR}};
    // The electric train's power: a geothermal plant east of the loops, the grid stepped once
    // before the trains come, as in a played game.
    geothermalNewL(__func__, "tests", __LINE__, x0 + W + 4, y0 + 3, cgvIndustryNewL(__func__, "tests", __LINE__));
    sceneStep(cgvScene);
    std::vector<Train *> trains;
    for (int k = 0; k < 3; k++) {
        int32_t ly = y0 + 1 + 4 * k;
        trainkit::Line line = trainkit::line(x0 + 1, ly, stock, W, 3);
        Train *t = trainkit::trainIn(line.depot, {types[k][0], types[k][1], types[k][2], types[k][3]});
        trainInsertOrder(t, 0, &line.b->s, 0);
        trainInsertOrder(t, 1, &line.a->s, 0);
        t->go = 1;
        trains.push_back(t);
    }
    for (int32_t y = y0; y <= y0 + H + 1; y++) {
        int32_t x = x0 + W - 5;
        uint32_t pieces = trainkit::NS;
        if ((y - y0 - 1) % 4 == 0 || (y - y0 - 1) % 4 == 3) pieces |= trainkit::WE;
        trainkit::lay(x, y, pieces);
    }

    // A farm with its fields beside the railway.
    CGVFarm *farm = farmNewL(__func__, "tests", __LINE__, x0 + 2, y0 + H + 3, cgvIndustryNewL(__func__, "tests", __LINE__));
    farm->s.industry->stock[GOOD_PRODUCE] = 600000;
    for (uint32_t i = 0; i < 48; i++)
        for (uint32_t n = 0; n <= i % 3; n++) farmTend(farm, i, CGV_FARM_FIELDS, CGV_FARM_REACH);

    // Out of the depots and under way.
    for (int i = 0; i < 900; i++) sceneStep(cgvScene);
    int running = 0;
    for (Train *t : trains) running += t->path && !t->depot;
    EXPECT_EQ(running, 3) << "every train under way";

    cgvMapUpdateColors(map, 1);
    CGVView *v = &cgvScene->camera.v;
    auto shoot = [&](float fx, float fy, double zoom, const char *name) {
        v->focus.value = V3{fx, fy, cgvMapHeightAt(map, fx, fy)};
        v->zoom.value = zoom;
        cgvViewUpdateModelview(v);
        scenekit::Screen s = scenekit::grabGameScreen(WIDTH, HEIGHT);
        for (int i = 0; i < 10; i++) {
            scenekit::Screen next = scenekit::grabGameScreen(WIDTH, HEIGHT);
            if (scenekit::differingPixels(s, next) < 2000) break;
            s = next;
        }
        scenekit::writeScreenPNG(s, name);
        return s;
    };
    // The railway and the farm in the middle, the town towards the lower right.
    float cx = float(2 * (x0 + W / 2) + hall->s.x) / 3, cy = float(2 * (y0 + H) + hall->s.y) / 3;
    scenekit::Screen wide = shoot(cx, cy, 12.0, "look-wide.png");
    shoot(float(x0 + W - 5), float(y0 + 5), 4.0, "look-near.png");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A coloured world: grass greens, the crowns' lighter greens and some warm colours
    // (roofs, crops) all on the picture.
    size_t green = 0, warm = 0;
    for (size_t i = 0; i < wide.pixels(); i++) {
        uint32_t c = wide.at(i);
        int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        green += g > r + 12 && g > b + 12;
        warm += r > g + 20 && r > b + 40;
    }
    EXPECT_GT(green, wide.pixels() / 5);
    EXPECT_GT(warm, size_t(500));
}
