// The railway structures on the game screen in a real (software) GL context with the
// generated data: a station by a steel mill, a second plain station, a bridge over a valley,
// a tunnel through a hill, a turntable and the Train Core. Before the Train Core the map is
// grey, afterwards coloured; every kind draws, and the pictures go beside the test.
#include <gtest/gtest.h>

#include <lodepng.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/Main.h"
#include "src/gui/GuiGL.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceLoaders.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Portals.h"
#include "src/structures/Production.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "testkit/GLWindowKit.h"
#include "src/SceneScreen.h"
#include "testkit/PictureFile.h"

namespace fs = std::filesystem;

namespace {

const int RAILWAY_WIDTH = 1024, RAILWAY_HEIGHT = 680;

void railwayNoDraw(void *) {}

bool writeRailwayPNG(const std::vector<uint8_t> &rgba, const std::string &path) {
    std::vector<uint8_t> top(rgba.size());
    for (int y = 0; y < RAILWAY_HEIGHT; y++)
        std::memcpy(&top[size_t(y) * RAILWAY_WIDTH * 4], &rgba[size_t(RAILWAY_HEIGHT - 1 - y) * RAILWAY_WIDTH * 4], size_t(RAILWAY_WIDTH) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    return picturefile::writePNG(path.c_str(), top.data(), RAILWAY_WIDTH, RAILWAY_HEIGHT) == 0;
}

size_t differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 3) != 0;
    return n;
}

// Pixels whose red, green and blue differ by more than a little.
size_t coloured(const std::vector<uint8_t> &rgba) {
    size_t n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
        n += std::abs(r - g) > 12 || std::abs(g - b) > 12;
    }
    return n;
}

class RailwayScreen : public ::testing::Test {
protected:
    scenekit::GLWindow gl;
    fs::path saved;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        saved = fs::current_path();
        cgvMapTablesInit(nullptr);
        gl.openWindow(RAILWAY_WIDTH, RAILWAY_HEIGHT, true);
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        cgvUseUserDir();
        while (glGetError() != GL_NO_ERROR) {}
    }

    void TearDown() override { gl.close(); }

    static std::vector<uint8_t> paint() {
        guiResize(&cgvScene->screen->guiRoot.c, RAILWAY_WIDTH, RAILWAY_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
        return scenekit::paintGameScreen(RAILWAY_WIDTH, RAILWAY_HEIGHT);
    }

    // The picture without the render entries of one function.
    static std::vector<uint8_t> paintWithout(InstanceListFn fn) {
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        std::vector<InstanceListEntry *> hidden;
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            if (e[i].function == fn) {
                e[i].function = railwayNoDraw;
                hidden.push_back(&e[i]);
            }
        std::vector<uint8_t> shot = paint();
        for (InstanceListEntry *h : hidden) h->function = fn;
        return shot;
    }
};

void setCorner(CGVMap *map, int32_t x, int32_t y, uint8_t h) { map->heights[y][x] = h; }

// A valley under the bridge and a hill over the tunnel, on flat land.
void shapeLand(CGVMap *map, uint8_t ground) {
    for (int32_t y = 27; y <= 40; y++)
        for (int32_t x = 37; x <= 41; x++) {
            int32_t depth = std::min({x - 36, 42 - x, 3}) * 2;
            setCorner(map, x, y, uint8_t(ground > depth ? ground - depth : 0));
        }
    for (int32_t y = 28; y <= 39; y++)
        for (int32_t x = 45; x <= 49; x++) {
            int32_t rise = std::min({x - 44, 50 - x, y - 27, 40 - y, 3}) * 3;
            setCorner(map, x, y, uint8_t(ground + rise));
        }
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
}

}  // namespace

TEST_F(RailwayScreen, TheRailwayDrawsAndTheTrainCoreColoursTheMap) {
    CGVGameConf conf = cgvGameConfNormal();
    conf.noStartWindows = 1;  // the world alone: no bonus card window over it
    conf.seed = 3;
    scenekit::startGame(conf);
    CGVScene *s = cgvScene;
    CGVMap *map = &s->map;
    // Land above the sea over the whole map.
    uint8_t ground = uint8_t(map->seaLevel + 4);
    for (uint32_t y = 0; y <= map->height; y++) std::memset(map->heights[y], ground, map->width + 1u);
    shapeLand(map, ground);
    for (int32_t x = 14; x <= 52; x++) cgvMapSetTile(map, x, 33, 0x00610001u);
    steelMillNewL(__func__, "tests", __LINE__, cgvScene, 30, 35, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
    CGVRect platform{29, 33, 4, 1};
    TrainStation *main = cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 29, 33, 4,
                                             CGV_PLATFORM_HIGH_SPEED | CGV_PLATFORM_ELECTRIFIED,
                                             cgvIndustryNearest(cgvScene, &platform, &platform, nullptr), nullptr);
    cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 18, 33, 3, 0, nullptr, nullptr);
    cgvBridgeNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(36, 33, 42, 33), cgvPortalParams(uint8_t(ground), 0, 1, 0));
    cgvBridgeNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(39, 29, 39, 37), cgvPortalParams(uint8_t(ground + 2), 3, 0, 0));
    cgvTunnelNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(44, 33, 50, 33), cgvPortalParams(uint8_t(ground), 0, 0, 0));
    cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, 13, 33, 0);
    s->screen->camera.v.focus.value = V3{34.0f, 32.0f, ground * 0.25f};
    s->screen->camera.v.zoom.value = 7.0;

    std::vector<uint8_t> grey = paint();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writeRailwayPNG(grey, (saved / "mapgl-railway-grey.png").string()));
    // Each kind draws something.
    for (InstanceListFn fn : {stationRender, cgvBridgeRender, cgvTunnelRender, ttRender})
        EXPECT_GT(differing(grey, paintWithout(fn)), 200u);

    TrainCore *core = cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, 22, 27, 0, s->coreIndustry);
    std::vector<uint8_t> colour = paint();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writeRailwayPNG(colour, (saved / "mapgl-railway.png").string()));
    EXPECT_GT(differing(colour, paintWithout(coreRender)), 200u);
    EXPECT_GT(coloured(colour), coloured(grey) + size_t(RAILWAY_WIDTH) * RAILWAY_HEIGHT / 4) << "the map takes its colours";
    // Closer, for the record: the stations, the Train Core and the turntable.
    s->screen->camera.v.focus.value = V3{22.0f, 31.0f, ground * 0.25f};
    s->screen->camera.v.zoom.value = 4.0;
    EXPECT_TRUE(writeRailwayPNG(paint(), (saved / "mapgl-railway-close.png").string()));
    // The station's window with its own view of the station.
    main->s.select(&main->s);
    std::vector<uint8_t> window = paint();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_TRUE(writeRailwayPNG(window, (saved / "mapgl-railway-window.png").string()));
    // F3 loads every texture anew: the stations draw with the new textures as before (their
    // compiled lists held the old texture names and drew white).
    ASSERT_EQ(differing(window, paint()), 0u) << "the same frame paints alike";
    testing::internal::CaptureStderr();
    sceneReloadTextures();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Failed"), std::string::npos) << err;
    std::vector<uint8_t> reloaded = paint();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_LT(differing(window, reloaded), 20u);
    (void)core;
    dispose(&s->disposable);
}
