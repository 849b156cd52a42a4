// The town on the game screen in a real (software) GL context: a town grown on a generated map
// draws its houses up close as models and from afar as billboards, both in their recoloured
// textures, making each house's lists on its first draw. The pictures are left beside the test
// program for review (town-near.png, town-far.png).
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/Views.h"
#include "src/structures/Town.h"
#include "testkit/GLWindowKit.h"
#include "src/SceneScreen.h"
#include "testkit/PictureFile.h"

namespace fs = std::filesystem;

namespace {

const int TOWN_WIDTH = 800, TOWN_HEIGHT = 600;

void townNoDraw(void *) {}

void writeTownPNG(const std::vector<uint8_t> &rgba, const char *name) {
    std::vector<uint8_t> top(rgba.size());
    for (int y = 0; y < TOWN_HEIGHT; y++)
        std::memcpy(&top[size_t(y) * TOWN_WIDTH * 4], &rgba[size_t(TOWN_HEIGHT - 1 - y) * TOWN_WIDTH * 4], size_t(TOWN_WIDTH) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
    picturefile::writePNG(path.c_str(), top.data(), TOWN_WIDTH, TOWN_HEIGHT);
}

class TownScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;
    Disposable core;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(TOWN_WIDTH, TOWN_HEIGHT, true);
        houseColorInit(&mainDisp);
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;  // the picture shows the world alone
        conf.seed = 11;
        sceneInit(&conf);
        guiResize(&cgvScene->screen->guiRoot.c, TOWN_WIDTH, TOWN_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
        disposableInitL(__func__, "tests", __LINE__, &core, nullptr);
    }

    void TearDown() override {
        if (gl.open) {
            cgvScene->coreStructure = nullptr;
            dispose(&core);
        }
        gl.close();
    }
};

// Pixels that change when the houses are left out of the picture.
size_t housePixels(const std::vector<uint8_t> &with) {
    auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
    std::vector<InstanceListEntry *> houses;
    for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
        if (e[i].function == houseRender) houses.push_back(&e[i]);
    for (InstanceListEntry *h : houses) h->function = townNoDraw;
    std::vector<uint8_t> without = scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    for (InstanceListEntry *h : houses) h->function = houseRender;
    size_t n = 0;
    for (size_t i = 0; i < with.size(); i += 4) n += std::memcmp(&with[i], &without[i], 3) != 0;
    return n;
}

}  // namespace

TEST_F(TownScreen, AGrownTownDrawsItsHousesNearAndFar) {
    auto *hall = reinterpret_cast<CGVTownHall *>(cgvScene->townHall);
    ASSERT_NE(hall, nullptr);
    cgvScene->coreStructure = &core;
    CGVIndustry *in = hall->s.industry;
    for (int i = 0; i < 4000; i++) {
        for (uint32_t g : {1u, 3u, 5u, 11u}) in->stock[g] = in->capacity[g];
        thGrow(hall);
    }
    int64_t count = lhMapGet(&in->transientCounters, CGV_HOUSE_COUNT).i;
    EXPECT_GE(count, 60);
    cgvMapUpdateColors(&cgvScene->map, 1);
    CGVView *v = &cgvScene->screen->camera.v;
    v->focus.value = V3{float(hall->s.x + 1), float(hall->s.y + 1), cgvMapHeightAt(&cgvScene->map, float(hall->s.x + 1), float(hall->s.y + 1))};
    v->zoom.value = 7.0;
    cgvViewUpdateModelview(v);
    scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);  // the first paint builds the terrain and the houses' lists
    std::vector<uint8_t> near = scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    writeTownPNG(near, "town-near.png");
    EXPECT_GT(housePixels(near), size_t(TOWN_WIDTH * TOWN_HEIGHT / 50));
    uint32_t lists = 0;
    for (const LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        const auto *s = static_cast<const CGVStructure *>(e->value.p);
        if (s->flags == CGV_TRAITS_HOUSE) lists += reinterpret_cast<const CGVHouse *>(s)->displayLists != 0;
    }
    EXPECT_GT(lists, 0u);
    v->zoom.value = 30.0;
    cgvViewUpdateModelview(v);
    scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    std::vector<uint8_t> far = scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    writeTownPNG(far, "town-far.png");
    EXPECT_GT(housePixels(far), size_t(200));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The fourteen house types (left to right) in their four colourings (front to back) on a
// patch of flat land, near and far: the contact sheet of the house models (town-sheet.png,
// the near picture above the far one).
TEST_F(TownScreen, TheHouseSheetShowsEveryTypeInEveryColouring) {
    auto *hall = reinterpret_cast<CGVTownHall *>(cgvScene->townHall);
    ASSERT_NE(hall, nullptr);
    CGVMap *map = &cgvScene->map;
    const int32_t x0 = 20, y0 = 40;
    for (int32_t y = y0 - 12; y <= y0 + 24; y++)
        for (int32_t x = x0 - 12; x <= x0 + 24; x++) {
            map->heights[y][x] = uint8_t(map->seaLevel + 4);
            if (y < y0 + 24 && x < x0 + 24) {
                if (map->owners[y][x]) dispose(&map->owners[y][x]->d);
                map->tiles[y][x] = 0;
            }
        }
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    cgvMapUpdateColors(map, 1);
    for (uint32_t t = 0; t < CGV_HOUSE_TYPE_COUNT; t++)
        for (uint32_t k = 0; k < 4; k++)
            houseNewL(__func__, "tests", __LINE__, cgvScene, x0 + int32_t(t) - 2 * int32_t(k), y0 + int32_t(t) + 2 * int32_t(k), t, k,
                      0, hall->s.industry);
    CGVView *v = &cgvScene->screen->camera.v;
    v->focus.value = V3{float(x0 + 7.5 - 3), float(y0 + 7.5 + 3), float(map->seaLevel + 4) * 0.25f};
    v->zoom.value = 6.5;
    cgvViewUpdateModelview(v);
    scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    std::vector<uint8_t> near = scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    EXPECT_GT(housePixels(near), size_t(TOWN_WIDTH * TOWN_HEIGHT / 20));
    v->zoom.value = 25.0;
    cgvViewUpdateModelview(v);
    scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    std::vector<uint8_t> far = scenekit::paintGameScreen(TOWN_WIDTH, TOWN_HEIGHT);
    EXPECT_GT(housePixels(far), size_t(300));
    // Rows from the bottom: the far picture first, so the near one comes out on top.
    std::vector<uint8_t> both(far);
    both.insert(both.end(), near.begin(), near.end());
    std::vector<uint8_t> top(both.size());
    const int H2 = 2 * TOWN_HEIGHT;
    for (int y = 0; y < H2; y++)
        std::memcpy(&top[size_t(y) * TOWN_WIDTH * 4], &both[size_t(H2 - 1 - y) * TOWN_WIDTH * 4], size_t(TOWN_WIDTH) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / "town-sheet.png").string();
    picturefile::writePNG(path.c_str(), top.data(), TOWN_WIDTH, H2);
}
