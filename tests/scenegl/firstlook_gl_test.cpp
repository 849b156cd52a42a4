// The first pictures a player sees of a new game, at 1280 x 800 in a real (software) GL
// context: the map before the Train Core (grey, still) with the start windows over it, and
// after the Core a forest seen close. The pictures are left beside the test program for
// review ("firstlook-new.png", "firstlook-forest.png").
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "src/Views.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Town.h"
#include "src/tiles/TileLayers.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"

namespace {

const int WIDTH = 1280, HEIGHT = 800;

class FirstLook : public ::testing::Test {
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
        conf.seed = 11;
        sceneInit(&conf);
        guiResize(&cgvScene->guiRoot.c, WIDTH, HEIGHT);
        guiUpdate(&cgvScene->guiRoot.c, -1000, -1000);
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

    // The settled picture (the chunks built, nothing left to change between two frames).
    static scenekit::Screen settled() {
        scenekit::Screen s = scenekit::grabGameScreen(WIDTH, HEIGHT);
        for (int i = 0; i < 10; i++) {
            scenekit::Screen next = scenekit::grabGameScreen(WIDTH, HEIGHT);
            if (scenekit::differingPixels(s, next) < 2000) break;
            s = next;
        }
        return s;
    }
};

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
    EXPECT_GT(grain(first, WIDTH / 2 - 100, HEIGHT / 2 - 100, 200), 0.8) << "the grey ground has a grain";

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
    CGVView *v = &cgvScene->camera.v;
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
