// The tutorials RULES, SIGNALS and SIGNALS2 on a real (software) GL game screen with the
// generated data: each world paints, and the highlights its step sets at a lesson (a tile on
// the map, a control of the GUI) show on the screen. Pictures are written beside the test
// program to look at.
#include <gtest/gtest.h>

#include <string>

#include "src/gui/Window.h"
#include "src/scenario/Scenario.h"
#include "src/tool/ContractTools.h"
#include "testkit/GLWindowKit.h"
#include "testkit/ScenarioKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

namespace {

const int SIGNALS_WIDTH = 1024, SIGNALS_HEIGHT = 640;

void signalsNoDraw(void *) {}

// The game screen painted as a frame paints it: the GUI, then the GUI highlights over it.
scenekit::Screen grab() { return scenekit::grabGameScreen(SIGNALS_WIDTH, SIGNALS_HEIGHT, [] { cgvScenarioStateOverlay(cgvScene); }); }

class TutorialScreen : public ::testing::Test {
protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(SIGNALS_WIDTH, SIGNALS_HEIGHT, true);
        inputRegister();
        gk::releaseAll();
        benchworld::useNames();
        scnkit::screenW = SIGNALS_WIDTH;
        scnkit::screenH = SIGNALS_HEIGHT;
    }
    void TearDown() override { gl.close(); }

    // Starts the tutorial with the music and the moving sea left out (two paints compare).
    void start(uint32_t value) {
        scnkit::start(value);
        cgvScene->screen->playlist.entries.count = 0;
        // The contracts window a new game opens stands over the map: the player closes it.
        if (Window *w = contractWindow()) dispose(&w->c.d);
        auto *e = reinterpret_cast<InstanceListEntry *>(cgvScene->renderList.entries.data);
        for (uint32_t i = 0; i < cgvScene->renderList.entries.count; i++)
            if (e[i].function == cgvSeaRender) e[i].function = signalsNoDraw;
    }
    // Steps as frames do, without painting.
    void run(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) {
            cgvScenarioHighlightsClear(cgvScene);
            sceneStep(cgvScene);
        }
    }
    // The camera over a point, zoomed out; painted until the rebuilt chunks settle.
    scenekit::Screen look(float x, float y, double zoom) {
        CGVCam &cam = cgvScene->screen->camera;
        cam.v.focus.value = V3{x, y, 2.75f};
        cam.v.zoom.value = zoom;
        guiUpdate(&cgvScene->screen->guiRoot.c, -1000, -1000);
        cgvViewUpdateModelview(&cam.v);
        scenekit::Screen last = grab();
        for (int i = 0; i < 30; i++) {
            scenekit::Screen next = grab();
            if (next.rgba == last.rgba) break;
            last = next;
        }
        return last;
    }
    // The pixels the step's highlights change: the picture with them, then without.
    size_t highlighted(const scenekit::Screen &with, const char *png) {
        scenekit::writeScreenPNG(with, png);
        CGVScenarioState &st = cgvScene->scenarioState;
        PList tiles = st.tileHighlights, gui = st.guiHighlights;
        uint32_t t = tiles.count, g = gui.count;
        st.tileHighlights.count = 0;
        st.guiHighlights.count = 0;
        scenekit::Screen without = grab();
        st.tileHighlights.count = t;
        st.guiHighlights.count = g;
        return scenekit::differingPixels(with, without);
    }
};

TEST_F(TutorialScreen, Signals2MarksTheBadSignalAfterTheJam) {
    start(CGV_SCENARIO_SIGNALS2);
    for (int i = 0; i < 20000 && cgvScene->scenarioState.step == 0; i++) run(1);
    ASSERT_EQ(cgvScene->scenarioState.step, 1u) << "the jam happened";
    sceneSetPlayerDisplayFlags(cgvScene->screen->playerDisplayFlags | CGV_DISPLAY_SIGNAL_ARROWS);
    run(1);
    ASSERT_NE(scnFindMessage(cgvScene, scnKey("OIL2")), nullptr);
    ASSERT_GT(cgvScene->scenarioState.tileHighlights.count, 0u);
    scenekit::Screen s = look(12.5f, 7.5f, 6.0);
    EXPECT_GT(highlighted(s, "tutorial-signals2-jam.png"), 50u) << "the marked tile shows";
    scenekit::writeScreenPNG(look(32.0f, 32.0f, 22.0), "tutorial-signals2-world.png");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TutorialScreen, SignalsMarksTheLongTrainsGoControl) {
    start(CGV_SCENARIO_SIGNALS);
    for (int i = 0; i < 3000 && cgvScene->scenarioState.step == 0; i++) run(1);
    ASSERT_EQ(cgvScene->scenarioState.step, 1u);
    run(1);
    ASSERT_GT(cgvScene->scenarioState.guiHighlights.count + cgvScene->scenarioState.tileHighlights.count, 0u);
    scenekit::Screen s = look(31.0f, 27.0f, 8.0);
    EXPECT_GT(highlighted(s, "tutorial-signals-go.png"), 50u) << "the long train or its button shows marked";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TutorialScreen, RulesMarksTheCycleTimer) {
    start(CGV_SCENARIO_RULES);
    run(1);
    ASSERT_GT(cgvScene->scenarioState.guiHighlights.count, 0u);
    scenekit::Screen s = look(31.0f, 31.0f, 9.0);
    EXPECT_GT(highlighted(s, "tutorial-rules-cycle.png"), 50u) << "the cycle timer shows framed";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
