// The player tools on the game screen in a real (software) GL context: the toolbar with its
// groups and the stock gauges, the Train Core placement preview, and the Train Core, Storage
// and Landscaping windows over a built world. Each picture is written beside the program
// (tools_*.png) to look at.
#include <gtest/gtest.h>

#include "src/CGVNetMessage.h"
#include "src/gui/Desktop.h"
#include "src/gui/GuiGL.h"
#include "src/tool/CoreTools.h"
#include "src/tool/Landscaping.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StorageTools.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetCorePlacement, KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetStorageBuild;

namespace {

const int TOOLS_WIDTH = 1024, TOOLS_HEIGHT = 640;

class ToolsScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(TOOLS_WIDTH, TOOLS_HEIGHT, false);
        CGVGameConf conf = cgvGameConfNormal();
        conf.seed = 1;
        scenekit::startGame(conf);
        guiResize(&cgvScene->screen->guiRoot.c, TOOLS_WIDTH, TOOLS_HEIGHT);
        guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }
    void TearDown() override { gl.close(); }

    static void settle() {
        for (int i = 0; i < 3; i++) guiUpdate(&cgvScene->screen->guiRoot.c, 0, 0);
    }
    // A square of land around the camera's focus, levelled and cleared for the core.
    static Point clearSite() {
        CGVMap *m = &cgvScene->map;
        V3 f = cgvScene->screen->camera.v.focus.value;
        int32_t cx = int32_t(f.x), cy = int32_t(f.y);
        uint8_t level = uint8_t(m->seaLevel + 2);
        for (int32_t y = cy - 12; y <= cy + 12; y++)
            for (int32_t x = cx - 12; x <= cx + 12; x++) {
                if (x < 0 || y < 0 || x >= m->width || y >= m->height || m->owners[y][x]) continue;
                m->heights[y][x] = m->heights[y + 1][x] = m->heights[y][x + 1] = m->heights[y + 1][x + 1] = level;
                cgvMapSetTile(m, x, y, 0);
            }
        cgvMapMarkAllDirty(m, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
        return Point{cx, cy};
    }
};

TEST_F(ToolsScreen, ToolbarWindowsAndABuiltNetwork) {
    Point c = clearSite();
    // Before the core: its window and the placement preview.
    ctShowWindow();
    corePlacementEnable(nullptr);
    cpMouseAt(CGVCursor{c.x, c.y, 32768, 32768}, GUI_MOUSE_HOVER);
    settle();
    scenekit::Screen before = scenekit::grabGameScreen(TOOLS_WIDTH, TOOLS_HEIGHT);
    scenekit::writeScreenPNG(before, "tools_core_placement.png");
    // Place it, lay a line, put a storage building with a unit beside it.
    NetCorePlacement p{Rectangle{c.x - 2, c.y - 2, 4, 4}, false};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetCorePlacement, &p);
    ASSERT_NE(cgvScene->coreStructure, nullptr) << cgvScene->screen->errorMessages.text;
    for (uint32_t i = 0; i < 16; i++) cgvScene->coreIndustry->stock[i] = cgvScene->coreIndustry->capacity[i];
    NetRBDrawLine l{};
    l.start = CGVCursor{c.x + 3, c.y - 1, 32768, 32768};
    l.cur = CGVCursor{c.x + 10, c.y - 1, 32768, 32768};
    l.mode = RCM_MULTI;
    l.signalSpacing = 4;
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBDrawLine, &l);
    NetStorageBuild s{CGVCursor{c.x - 8, c.y + 6, 32768, 32768}, {}, STORAGE_MODE_BUILDING, false};
    s.cur = s.start;
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetStorageBuild, &s);
    NetStorageBuild u{CGVCursor{c.x - 8, c.y + 5, 32768, 32768}, {}, RES_METAL, false};
    u.cur = u.start;
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetStorageBuild, &u);
    sceneSetTool(nullptr);
    storageToggleAction(cgvScene, nullptr);
    lsToggleAction(cgvScene, nullptr);
    lsModeSelect(cgvScene, LS_FLATTEN);
    settle();
    scenekit::Screen after = scenekit::grabGameScreen(TOOLS_WIDTH, TOOLS_HEIGHT);
    scenekit::writeScreenPNG(after, "tools_windows.png");
    EXPECT_NE(ctWindow(), nullptr);
    EXPECT_NE(storageWindow(), nullptr);
    EXPECT_NE(lsWindow(), nullptr);
    EXPECT_GT(scenekit::differingPixels(before, after), size_t(TOOLS_WIDTH * 20)) << "the windows and the colour map show";
    // The toolbar: groups and sixteen gauges in one row, none of them empty.
    EXPECT_GE(barCount(&cgvScene->screen->toolbar), 16u + 8u);
}

}  // namespace
