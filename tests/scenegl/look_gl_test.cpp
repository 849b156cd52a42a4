// The coloured world on the game screen in a real (software) GL context, as a player sees it
// after placing the Train Core: a grown town on a generated map with its forests, a farm with
// its fields, and beside them an electrified loop crossed by a line (junctions under the
// catenary) with a steam, a diesel and an electric train running; and the first pictures a
// player sees of a new game at 1280 x 800: the map before the Train Core (grey, still) under
// the start windows, then a forest seen close. The pictures are left beside the test program
// for review ("look-wide.png", "look-near.png", "firstlook-new.png", "firstlook-forest.png").
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "src/Views.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Farm.h"
#include "src/structures/Geothermal.h"
#include "src/structures/Town.h"
#include "src/tiles/TileLayers.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "testkit/TrainTestKit.h"
#include "src/SceneScreen.h"

namespace {

const int LOOK_WIDTH = 1024, LOOK_HEIGHT = 680;

class LookScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    Disposable core;
    uint32_t musicEntries = 0;
    int width = LOOK_WIDTH, height = LOOK_HEIGHT;
    bool startWindows = false;  // the picture shows the world alone

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(width, height, true);
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        houseColorInit(&mainDisp);
        CGVGameConf conf = cgvGameConfNormal();
        if (!startWindows) conf.noStartWindows = 1;
        conf.seed = 11;
        sceneInit(&conf);
        guiResize(&cgvScene->screen->guiRoot.c, width, height);
        guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
        cgvTrainBuildRow = -1;
        musicEntries = cgvScene->screen->playlist.entries.count;
        cgvScene->screen->playlist.entries.count = 0;  // the test display has no synthesizer
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    }

    void TearDown() override {
        if (gl.open) {
            cgvScene->screen->playlist.entries.count = musicEntries;
            cgvScene->coreStructure = nullptr;
            dispose(&core);
        }
        gl.close();
    }

    // The settled picture (the chunks built, nothing left to change between two frames).
    scenekit::Screen settled() const {
        scenekit::Screen s = scenekit::grabGameScreen(width, height);
        for (int i = 0; i < 10; i++) {
            scenekit::Screen next = scenekit::grabGameScreen(width, height);
            if (scenekit::differingPixels(s, next) < 2000) break;
            s = next;
        }
        return s;
    }
};

// A new game's screen as the player first sees it: at 1280 x 800, with the start windows.
class FirstLook : public LookScreen {
  protected:
    FirstLook() {
        width = 1280;
        height = 800;
        startWindows = true;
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

// The mean difference of lightness between horizontally neighbouring pixels in a square of
// the picture: 0 for a flat colour, a few units for a fine, low-contrast grain.
double grain(const scenekit::Screen &s, int x0, int y0, int size) {
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y0 + size; y++)
        for (int x = x0; x + 1 < x0 + size; x++) {
            uint32_t a = s.at(size_t(y) * s.width + x), b = s.at(size_t(y) * s.width + x + 1);
            auto light = [](uint32_t c) { return double(c >> 16) + double(c >> 8 & 0xFF) + double(c & 0xFF); };
            sum += std::fabs(light(a) - light(b)) / 3;
            n++;
        }
    return n ? sum / n : 0;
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
    CGVIndustry *stock = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    for (uint32_t g = 0; g < 16; g++) stock->stock[g] = 50000000;
    const uint32_t types[3][4] = {{RVT_MAMUT, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER},
                                  {RVT_DODO, RVT_TANKER, RVT_TANKER, RVT_BOXCAR},
                                  {RVT_HERMES, RVT_BOXCAR, RVT_REEFER, RVT_FLATCAR}};
    // The electric train's power: a geothermal plant east of the loops, the grid stepped once
    // before the trains come, as in a played game.
    geothermalNewL(__func__, "tests", __LINE__, cgvScene, x0 + W + 4, y0 + 3, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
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
    CGVFarm *farm = farmNewL(__func__, "tests", __LINE__, cgvScene, x0 + 2, y0 + H + 3, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
    farm->s.industry->stock[GOOD_PRODUCE] = 600000;
    for (uint32_t i = 0; i < 48; i++)
        for (uint32_t n = 0; n <= i % 3; n++) farmTend(farm, i, CGV_FARM_FIELDS, CGV_FARM_REACH);

    // Out of the depots and under way.
    for (int i = 0; i < 900; i++) sceneStep(cgvScene);
    int running = 0;
    for (Train *t : trains) running += t->path && !t->depot;
    EXPECT_EQ(running, 3) << "every train under way";

    cgvMapUpdateColors(map, 1);
    CGVView *v = &cgvScene->screen->camera.v;
    auto shoot = [&](float fx, float fy, double zoom, const char *name) {
        v->focus.value = V3{fx, fy, cgvMapHeightAt(map, fx, fy)};
        v->zoom.value = zoom;
        cgvViewUpdateModelview(v);
        scenekit::Screen s = settled();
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

TEST_F(FirstLook, ANewGameShowsATexturedGreyMapAndColouredMixedForestsOnceTheCoreStands) {
    CGVMap *map = &cgvScene->map;
    scenekit::Screen first = settled();
    scenekit::writeScreenPNG(first, "firstlook-new.png");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Before the Train Core the ground is grey, but no flat grey: its texture's grain shows
    // on the screen's middle, where the start windows leave the map in view.
    size_t grey = 0, tinted = 0;
    for (size_t i = 0; i < first.pixels(); i += 13) {
        uint32_t c = first.at(i);
        int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        (std::abs(r - g) <= 6 && std::abs(g - b) <= 6 ? grey : tinted)++;
    }
    EXPECT_GT(grey, tinted) << "the unclaimed map stands in grey";
    EXPECT_GT(grain(first, width / 2 - 100, height / 2 - 100, 200), 0.8) << "the grey ground has a grain";

    // The densest forest of the map, by trees on a 16 x 16 window.
    int best = -1;
    uint32_t fx = 0, fy = 0;
    for (uint32_t y = 0; y + 16 <= map->height; y += 4)
        for (uint32_t x = 0; x + 16 <= map->width; x += 4) {
            int trees = 0;
            for (uint32_t j = y; j < y + 16; j++)
                for (uint32_t i = x; i < x + 16; i++) trees += (map->tiles[j][i] >> 16 & 0xFF) == 0x80;
            if (trees > best) best = trees, fx = x, fy = y;
        }
    ASSERT_GT(best, 20) << "a generated map has forests";

    // Its grown trees are of several kinds, in groves: at least three kinds among them, and
    // more neighbours of a tree share its kind than chance would give.
    const OVO *pine = models.trees.pine.ovo;
    ASSERT_NE(pine, nullptr);
    ASSERT_GE(pine->primitiveListCount, 4u) << "the grown tree holds four species";
    std::set<uint32_t> kinds;
    int same = 0, pairs = 0;
    for (uint32_t y = 0; y < 96; y++)
        for (uint32_t x = 0; x < 96; x++) {
            CGVTreeShape s = cgvTreeShape(pine, x, y);
            ASSERT_LT(s.list, pine->primitiveListCount);
            ASSERT_LT(s.first, s.end);
            ASSERT_LE(s.end, pine->vertexCount);
            EXPECT_EQ(cgvTreeShape(pine, x, y).list, s.list) << "the kind is fixed by the tile";
            kinds.insert(s.list);
            if (x + 2 < 96) same += cgvTreeShape(pine, x + 2, y).list == s.list, pairs++;
        }
    EXPECT_EQ(kinds.size(), size_t(4));
    EXPECT_GT(same * 100, pairs * 40) << "groves: neighbours share their kind more often than one in four";
    // Every species' vertices are its own: the lists do not share vertices.
    for (uint32_t a = 0; a < pine->primitiveListCount; a++)
        for (uint32_t b = a + 1; b < pine->primitiveListCount; b++) {
            CGVTreeShape sa{a, 0, 0}, sb{b, 0, 0};
            for (uint32_t y = 0; y < 64 && (!sa.end || !sb.end); y++)
                for (uint32_t x = 0; x < 64; x++) {
                    CGVTreeShape s = cgvTreeShape(pine, x, y);
                    if (s.list == a) sa = s;
                    if (s.list == b) sb = s;
                }
            EXPECT_TRUE(sa.end <= sb.first || sb.end <= sa.first) << a << " and " << b;
        }

    // The Core placed: the map in colour and the forest close up.
    cgvScene->coreStructure = &core;
    cgvMapUpdateColors(map, 1);
    CGVView *v = &cgvScene->screen->camera.v;
    v->focus.value = V3{float(fx + 8), float(fy + 8), cgvMapHeightAt(map, float(fx + 8), float(fy + 8))};
    v->zoom.value = 4.0;
    cgvViewUpdateModelview(v);
    scenekit::Screen forest = settled();
    scenekit::writeScreenPNG(forest, "firstlook-forest.png");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    size_t green = 0;
    for (size_t i = 0; i < forest.pixels(); i++) {
        uint32_t c = forest.at(i);
        int r = int(c >> 16), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        green += g > r + 12 && g > b + 12;
    }
    EXPECT_GT(green, forest.pixels() / 3) << "a forest in its greens";
}
