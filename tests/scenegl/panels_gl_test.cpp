// The panels on the game screen in a real (software) GL context, over a built network: the
// industry window of a steel mill with its processes, goods and power limit, the power
// monitor, the town window, a dock's window and a power plant's. Each picture is written
// beside the program (panels_*.png) to look at.
#include <gtest/gtest.h>

#include "src/CGVNetMessage.h"
#include "src/gui/Desktop.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Window.h"
#include "src/res/NameGen.h"
#include "src/structures/Geothermal.h"
#include "src/structures/Production.h"
#include "src/structures/Turntable.h"
#include "src/tool/CoreTools.h"
#include "src/tool/PowerTools.h"
#include "src/tool/RailConstruction.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetCorePlacement, KIV_STRUCT_NetRBDrawLine;

namespace {

const int PANELS_WIDTH = 1200, PANELS_HEIGHT = 780;

class StructurePanelsScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(PANELS_WIDTH, PANELS_HEIGHT, true);
        // The names of the structures built here, as start-up reads them.
        cgvUseApplicationDir();
        nameGenLoad();
        bindDisposal(&mainDisp, &nameGenOwner);
        cgvUseUserDir();
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 1;
        scenekit::startGame(conf);
        guiResize(&cgvScene->screen->guiRoot.c, PANELS_WIDTH, PANELS_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }
    void TearDown() override { gl.close(); }

    // A few frames of the GUI with the mouse away, so that no tooltip covers a picture.
    static void settle() {
        for (int i = 0; i < 3; i++) guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
    }
    static void closeAll() {
        Desktop *d = &cgvScene->screen->desktop;
        while (desktopCount(d)) dispose(&desktopGet(d, desktopCount(d) - 1)->c.d);
    }
    // A square of land around the camera's focus, levelled and cleared.
    static Point clearSite() {
        CGVMap *m = &cgvScene->map;
        V3 f = cgvScene->screen->camera.v.focus.value;
        int32_t cx = int32_t(f.x), cy = int32_t(f.y);
        uint8_t level = uint8_t(m->seaLevel + 2);
        for (int32_t y = cy - 14; y <= cy + 14; y++)
            for (int32_t x = cx - 14; x <= cx + 14; x++) {
                if (x < 0 || y < 0 || x >= m->width || y >= m->height || m->owners[y][x]) continue;
                m->heights[y][x] = m->heights[y + 1][x] = m->heights[y][x + 1] = m->heights[y + 1][x + 1] = level;
                cgvMapSetTile(m, x, y, 0);
            }
        cgvMapMarkAllDirty(m, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
        return Point{cx, cy};
    }
    // Puts the window at (x, y) on the desktop.
    static void moveTo(Disposable *window, int32_t x, int32_t y) {
        ASSERT_NE(window, nullptr);
        reinterpret_cast<Window *>(window)->c.x = x;
        reinterpret_cast<Window *>(window)->c.y = y;
    }
    static CGVIndustry *newIndustry() { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); }
};

TEST_F(StructurePanelsScreen, IndustryWindowPowerMonitorAndStructureWindowsOverABuiltNetwork) {
    Point c = clearSite();
    NetCorePlacement p{Rectangle{c.x - 2, c.y - 2, 4, 4}, false};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetCorePlacement, &p);
    ASSERT_NE(cgvScene->coreStructure, nullptr) << cgvScene->screen->errorMessages.text;
    for (uint32_t i = 0; i < 16; i++) cgvScene->coreIndustry->stock[i] = cgvScene->coreIndustry->capacity[i];
    NetRBDrawLine l{};
    l.start = CGVCursor{c.x + 3, c.y - 1, 32768, 32768};
    l.cur = CGVCursor{c.x + 12, c.y - 1, 32768, 32768};
    l.mode = RCM_MULTI;
    l.signalSpacing = 4;
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBDrawLine, &l);
    CGVProduction *mill = steelMillNewL(__func__, "tests", __LINE__, cgvScene, c.x + 5, c.y + 2, newIndustry());
    CGVIndustry *in = mill->s.industry;
    in->stock[GOOD_ORE] = 350000;
    in->stock[GOOD_FOOD] = 4000;
    CGVGeothermalPlant *geo = geothermalNewL(__func__, "tests", __LINE__, cgvScene, c.x - 9, c.y + 3, newIndustry());
    for (int i = 0; i < 30; i++) sceneStep(cgvScene);
    closeAll();

    // The steel mill's window at the mouse, and the power monitor.
    mill->s.select(&mill->s);
    moveTo(in->window, 620, 60);
    powerToolsToggleAction();
    ASSERT_NE(powerToolsWindow(), nullptr);
    settle();
    scenekit::Screen industry = scenekit::grabGameScreen(PANELS_WIDTH, PANELS_HEIGHT);
    scenekit::writeScreenPNG(industry, "panels_industry.png");
    closeAll();
    EXPECT_EQ(in->window, nullptr);
    EXPECT_EQ(powerToolsWindow(), nullptr);

    // The town, the Export Dock and the geothermal plant.
    scenekit::Screen empty = scenekit::grabGameScreen(PANELS_WIDTH, PANELS_HEIGHT);
    auto *hall = reinterpret_cast<CGVStructure *>(cgvScene->townHall);
    auto *dock = reinterpret_cast<CGVStructure *>(cgvScene->exportDock);
    hall->select(hall);
    moveTo(hall->industry->window, 10, 50);
    dock->select(dock);
    moveTo(dock->industry->window, 330, 50);
    geo->s.select(&geo->s);
    moveTo(geo->s.industry->window, 650, 50);
    settle();
    scenekit::Screen windows = scenekit::grabGameScreen(PANELS_WIDTH, PANELS_HEIGHT);
    scenekit::writeScreenPNG(windows, "panels_structures.png");
    EXPECT_EQ(desktopCount(&cgvScene->screen->desktop), 3u);
    EXPECT_GT(scenekit::differingPixels(empty, windows), size_t(PANELS_WIDTH * 60)) << "three windows show";
    closeAll();

    // A turntable at the line's end and the Train Core: their windows with the train lists.
    cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, c.x + 13, c.y - 1, 0);
    auto *turntable = reinterpret_cast<CGVStructure *>(cgvScene->map.owners[c.y - 1][c.x + 13]);
    ASSERT_NE(turntable, nullptr);
    turntable->select(turntable);
    moveTo(reinterpret_cast<Turntable *>(turntable)->window, 20, 60);
    auto *core = reinterpret_cast<CGVStructure *>(cgvScene->coreStructure);
    core->select(core);
    moveTo(&ctWindow()->c.d, 500, 60);
    settle();
    scenekit::Screen depots = scenekit::grabGameScreen(PANELS_WIDTH, PANELS_HEIGHT);
    scenekit::writeScreenPNG(depots, "panels_depots.png");
    EXPECT_NE(ctWindow(), nullptr);
    EXPECT_EQ(desktopCount(&cgvScene->screen->desktop), 2u);
}

}  // namespace
