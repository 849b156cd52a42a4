// The train tutorials on a real (software) GL screen: the world of each drawn as the game
// draws it, with the first objective's blinking highlights over the map and the toolbar.
// The pictures are left beside the test program ("scenariogl-orders.png",
// "scenariogl-shunting.png").
#include <gtest/gtest.h>

#include "src/gui/Window.h"
#include "src/scenario/Scenario.h"
#include "src/tool/ScenarioTools.h"
#include "src/vehicles/Train.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScreenKit.h"
#include "testkit/TrainTutorialKit.h"
#include "src/SceneScreen.h"

namespace {

const int TUTORIALS_WIDTH = 800, TUTORIALS_HEIGHT = 600;

// The game screen as a frame shows it: the GUI, then the tutorial's GUI highlights over it.
scenekit::Screen paint() { return scenekit::grabGameScreen(TUTORIALS_WIDTH, TUTORIALS_HEIGHT, [] { cgvScenarioStateOverlay(cgvScene); }); }

void tutorialsNoDraw(void *) {}

class TrainTutorialScreen : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(TUTORIALS_WIDTH, TUTORIALS_HEIGHT, true);
        inputRegister();
        gk::releaseAll();
        benchworld::useNames();
        cgvScenariosInit();
        scnkit::screenW = TUTORIALS_WIDTH;
        scnkit::screenH = TUTORIALS_HEIGHT;
    }
    void TearDown() override {
        if (!gl.open) return;
        gk::releaseAll();
        cgvScenariosDispose();
        scnkit::screenW = 1024;
        scnkit::screenH = 640;
        gl.close();
    }

    // Starts the tutorial, runs it to the message, looks at the tile, and paints until the
    // map's chunks are built; returns the picture with the highlights and the one without.
    std::pair<scenekit::Screen, scenekit::Screen> paintAt(uint32_t tutorial, const char *key, int32_t x, int32_t y) {
        scnkit::start(tutorial);
        cgvScene->screen->playlist.entries.count = 0;  // no music on the test display
        // The sea moves from one paint to the next: left out, so that two paints compare.
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            if (e[i].function == cgvSeaRender) e[i].function = tutorialsNoDraw;
        EXPECT_GE(scnkit::framesUntilMessage(key, 400), 0) << key;
        // The player closes the windows a new game opens but the objectives, and looks at the
        // tile from afar.
        Desktop *desktop = &cgvScene->screen->desktop;
        for (uint32_t i = desktop->windows.count; i-- > 0;) {
            auto *w = static_cast<Window *>(const_cast<void *>(desktop->windows.data[i].p));
            if (w != cgvScenarioToolsWindow()) dispose(&w->c.d);
        }
        EXPECT_NE(cgvScenarioToolsWindow(), nullptr);
        cgvScene->screen->camera.v.zoom.value = 9.0;
        traintut::lookAt(x, y);
        scnkit::mouseTo(Point{-1000, -1000});
        // The highlights are black for the first half of each second.
        while (cgvScene->frame % 60 != 5) scnkit::frame();
        scenekit::Screen with = paint();
        for (int i = 0; i < 30; i++) {
            scenekit::Screen next = paint();
            if (next.rgba == with.rgba) break;
            with = next;
        }
        cgvScenarioHighlightsClear(cgvScene);
        scenekit::Screen without = paint();
        return {with, without};
    }
};

TEST_F(TrainTutorialScreen, OrdersPointsAtTheDragTrainInTheTrainCore) {
    auto [with, without] = paintAt(CGV_SCENARIO_ORDERS, "DND0", 36, 37);
    scenekit::writeScreenPNG(with, "scenariogl-orders.png");
    EXPECT_GT(scenekit::differingPixels(with, without), 200u) << "the Train Core's frame and the trains button";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTutorialScreen, ShuntingPointsAtTheRunningOreTrain) {
    auto [with, without] = paintAt(CGV_SCENARIO_SHUNTING, "FIR0", 36, 60);
    scenekit::writeScreenPNG(with, "scenariogl-shunting.png");
    EXPECT_GT(scenekit::differingPixels(with, without), 100u) << "the Ore Train's booked tiles";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&cgvScene->disposable);
}

}  // namespace
