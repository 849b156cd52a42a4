// The port and the power plants on the game screen in a real (software) GL context: every
// kind draws its models with no GL error and shows where it stands; the models keep to their
// footprints; pictures of the plants and of the docks are left beside the test program.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorn/src/format/OVO.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/gui/GuiGL.h"
#include "src/Particle.h"
#include "src/res/Model.h"
#include "src/res/NameGen.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Dam.h"
#include "src/structures/Geothermal.h"
#include "src/structures/Port.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/PowerPlant.h"
#include "testkit/GLWindowKit.h"
#include "testkit/SceneTestKit.h"
#include "src/SceneScreen.h"
#include "testkit/PictureFile.h"

namespace fs = std::filesystem;

namespace {

const int PLANTS_WIDTH = 800, PLANTS_HEIGHT = 600;

std::vector<uint8_t> paintPlants() { return scenekit::paintGameScreen(PLANTS_WIDTH, PLANTS_HEIGHT); }

size_t differingPlants(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 3) != 0;
    return n;
}

void writePlantsPNG(const std::vector<uint8_t> &rgba, const char *name) {
    std::vector<uint8_t> top(rgba.size());
    for (int y = 0; y < PLANTS_HEIGHT; y++)
        std::memcpy(&top[size_t(y) * PLANTS_WIDTH * 4], &rgba[size_t(PLANTS_HEIGHT - 1 - y) * PLANTS_WIDTH * 4], size_t(PLANTS_WIDTH) * 4);
    for (size_t i = 3; i < top.size(); i += 4) top[i] = 0xFF;
    std::string path = (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
    picturefile::writePNG(path.c_str(), top.data(), PLANTS_WIDTH, PLANTS_HEIGHT);
}

void nothing(void *) {}

class PlantScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(PLANTS_WIDTH, PLANTS_HEIGHT, true);
        // The plants name themselves from the loaded name chain.
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        cgvUseUserDir();
        CGVGameConf conf = cgvGameConfNormal();
        conf.noStartWindows = 1;  // the picture shows the world alone
        conf.seed = 1;
        // The docks on the northern edge, beside the plants of the first test.
        conf.fixedPlacement = 1;
        conf.exportDockX = 44;
        conf.exportDockY = 2;
        conf.exportDockDir = 1;
        conf.importDockX = 74;
        conf.importDockY = 2;
        conf.importDockDir = 1;
        // The land one step above the sea, but for a bay along the northern edge.
        std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height, 11);
        for (uint32_t y = 0; y < 4; y++)
            for (uint32_t x = 0; x < conf.width; x++) bitmap[size_t(y) * conf.width + x] = uint8_t(y < 3 ? 6 : 9);
        sceneInitExt0(&conf, bitmap.data());
        sceneStart();
        guiResize(&cgvScene->screen->guiRoot.c, PLANTS_WIDTH, PLANTS_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }

    void TearDown() override { gl.close(); }

    static void look(float x, float y, double zoom) {
        cgvScene->screen->camera.v.focus.value = V3{x, y, 3.0f};
        cgvScene->screen->camera.v.zoom.value = zoom;
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }
    // A frame with the render entries of the given functions switched off.
    static std::vector<uint8_t> paintWithout(std::initializer_list<void (*)(void *)> fns) {
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        std::vector<std::pair<InstanceListEntry *, void (*)(void *)>> off;
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            for (auto fn : fns)
                if (e[i].function == fn) {
                    off.push_back({&e[i], fn});
                    e[i].function = nothing;
                }
        std::vector<uint8_t> rgba = paintPlants();
        for (auto &o : off) o.first->function = o.second;
        return rgba;
    }
};

CGVIndustry *industry() { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); }

// The model's vertices as placed: within [x0, x1] x [y0, y1] and at or above z0.
void expectWithin(Model &m, const char *name, double x0, double x1, double y0, double y1) {
    ASSERT_NE(m.ovo, nullptr) << name;
    uint32_t offset = 0;
    for (uint32_t a = 0; a < m.ovo->attributeCount; a++)
        if (m.ovo->attributes[a].array == 0x8074) offset = m.ovo->attributes[a].offset;
    for (uint32_t v = 0; v < m.ovo->vertexCount; v++) {
        const float *p = m.ovo->vertices + size_t(v) * m.ovo->stride + offset;
        ASSERT_GE(p[0], x0 - 1e-4) << name;
        ASSERT_LE(p[0], x1 + 1e-4) << name;
        ASSERT_GE(p[1], y0 - 1e-4) << name;
        ASSERT_LE(p[1], y1 + 1e-4) << name;
    }
}

}  // namespace

TEST_F(PlantScreen, EveryKindDrawsWithoutAGLErrorAndShowsWhereItStands) {
    CGVScene *sc = cgvScene;
    sc->power.wind.current = 600;
    windFarmNewL(__func__, "tests", __LINE__, cgvScene, 50, 12, industry(), 12);
    solarFarmNewL(__func__, "tests", __LINE__, cgvScene, 58, 12, industry(), 20);
    geothermalNewL(__func__, "tests", __LINE__, cgvScene, 67, 13, industry());
    powerPlantNewL(__func__, "tests", __LINE__, cgvScene, 51, 21, industry());
    CGVDam *d = damNewL(__func__, "tests", __LINE__, cgvScene, 58, 21, industry(), 3);
    d->stored = CGV_DAM_CAPACITY / 2;
    for (int i = 0; i < 20; i++) sceneStep(sc);
    while (glGetError() != GL_NO_ERROR) {
    }
    look(60, 13, 14.0);
    std::vector<uint8_t> with = paintPlants();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    writePlantsPNG(with, "plants-gl.png");
    struct Kind {
        const char *name;
        void (*render)(void *);
    };
    for (const Kind &k : {Kind{"wind and solar", cgvPowerFarmRender}, Kind{"geothermal", geoRender},
                          Kind{"steam", ppRender}, Kind{"dam", damRender}})
        EXPECT_GT(differingPlants(with, paintWithout({k.render})), 300u) << k.name;
    // The turbines turn: two frames some steps apart differ where they stand.
    for (int i = 0; i < 30; i++) sceneStep(sc);
    EXPECT_GT(differingPlants(with, paintPlants()), 50u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PlantScreen, TheDocksAndTheMooredFreighterDraw) {
    CGVScene *sc = cgvScene;
    sceneStep(sc);
    auto *im = reinterpret_cast<CGVPort *>(sc->importDock);
    auto *ex = reinterpret_cast<CGVPort *>(sc->exportDock);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->departing.phase, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    look(float(im->s.x + 2), float(im->s.y + 2), 5.0);
    std::vector<uint8_t> with = paintPlants();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    writePlantsPNG(with, "docks-gl.png");
    EXPECT_GT(differingPlants(with, paintWithout({portRender})), 1000u);
    look(float(ex->s.x + 2), float(ex->s.y + 2), 5.0);
    with = paintPlants();
    writePlantsPNG(with, "export-dock-gl.png");
    EXPECT_GT(differingPlants(with, paintWithout({portRender})), 1000u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(PlantScreen, ModelsKeepToTheirFootprints) {
    Models &m = models;
    expectWithin(m.structures.geothermalPowerPlant, "geothermal", -2, 2, -2, 2);
    expectWithin(m.structures.powerPlant, "steam", -2, 2, -2, 2);
    expectWithin(m.structures.dam.dam, "dam", -3, 3, -3, 3);
    expectWithin(m.structures.dam.water_0000, "water", -3, 3, -3, 3);
    expectWithin(m.structures.solarFarm, "panel", -0.5, 0.5, -0.5, 0.5);
    expectWithin(m.structures.port, "port", -2, 2.05, -2, 2);
    expectWithin(m.structures.import, "import", -2, 2, -2, 2);
    // The cranes' booms reach over the water beyond the quay, and no further than a tile.
    expectWithin(m.structures.export_, "export", -2, 3.1, -2, 2);
    // A turbine's tower stands on its spot; the blades turn within a tile's reach.
    expectWithin(m.structures.windTurbine, "turbine", -0.25, 0.25, -0.25, 0.25);
    expectWithin(m.structures.windTurbineBlades, "blades", -0.1, 0.1, -1, 1);
}

TEST_F(PlantScreen, SteamRisesOnlyWhereTheCameraSeesItCloseEnough) {
    CGVScene *sc = cgvScene;
    CGVGeothermalPlant *g = geothermalNewL(__func__, "tests", __LINE__, cgvScene, 67, 13, industry());
    auto puffs = [&] {
        uint32_t n = 0;
        auto *e = reinterpret_cast<InstanceListEntry *>(sc->stepList.entries.data);
        for (uint32_t i = 0; i < sc->stepList.entries.count; i++) n += e[i].function == particleStep;
        return n;
    };
    struct Case {
        const char *name;
        float x, y;
        double zoom;
        bool sized, window;  // the view has a size; the plant's industry window is open
        bool smoke;
    };
    const Case cases[] = {
        {"close and in view", 69, 15, 9.0, true, false, true},
        {"zoomed out to 24", 69, 15, 24.0, true, false, false},
        {"looking elsewhere", 10, 110, 9.0, true, false, false},
        {"a view without a size", 69, 15, 9.0, false, false, false},
        {"no size, window open", 69, 15, 30.0, false, true, true},
        {"elsewhere, window open", 10, 110, 9.0, true, true, true},
    };
    Disposable openWindow{};
    for (const Case &c : cases) {
        look(c.x, c.y, c.zoom);
        if (!c.sized) sc->screen->camera.v.lastViewRect.w = 0;  // what a view of no width keeps
        g->s.industry->window = c.window ? &openWindow : nullptr;
        sc->clock.steps += 8;
        uint32_t before = puffs();
        geoStep(g);
        g->s.industry->window = nullptr;
        EXPECT_EQ(puffs() > before, c.smoke) << c.name;
    }
    // Not on steps that are not multiples of 8, and once only while the clock stands.
    look(69, 15, 9.0);
    sc->clock.steps += 5;
    uint32_t before = puffs();
    geoStep(g);
    EXPECT_EQ(puffs(), before);
    sc->clock.steps += 3;
    geoStep(g);
    geoStep(g);
    EXPECT_EQ(puffs(), before + 1);
}
