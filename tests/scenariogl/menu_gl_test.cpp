// The scenario page on a software GL screen: the main menu's "Scenarios" opens it, it lists
// the six tutorials in order with the completed ones checked, and a click starts one (the
// menu frame goes, the tutorial's game screen is current with its objectives window).
// Pictures: scenario_menu.png, scenario_menu_started.png.
#include <gtest/gtest.h>

#include "Vorn/src/tk/Input.h"
#include "src/Main.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"
#include "src/tool/ScenarioTools.h"
#include "testkit/BenchWorld.h"
#include "testkit/GLWindowKit.h"
#include "testkit/GuiTestKit.h"
#include "testkit/ScreenKit.h"
#include "src/SceneScreen.h"

namespace {

const int MENU_WIDTH = 1280, MENU_HEIGHT = 800;

class ScenarioMenu : public ::testing::Test {
  protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(MENU_WIDTH, MENU_HEIGHT, true);
        inputRegister();
        gk::releaseAll();
        benchworld::useNames();
        cgvScenariosInit();
        // SIGNALS is marked completed before the menu is built, so it is the one tutorial whose
        // row should carry the filled check below.
        cgvScenarioSetCompleted(CGV_SCENARIO_SIGNALS);
        mainMenuInit(trainMenuInit(false));
        frames(3);
    }
    void TearDown() override {
        gk::releaseAll();
        cgvScenariosDispose();
        gl.close();
    }
    // Each frame swaps in the input that gk set since the last one, then runs whichever screen is
    // current (menu or game), so input takes effect only on the next frame.
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            inputSwap();
            cgvCurrentScreen.run(cgvCurrentScreen.ctx);
        }
    }
    // While the menu screen runs, its own root is searched; otherwise it is the game screen's GUI
    // root, so find keeps working after a click starts a tutorial.
    Component *root() const {
        if (cgvCurrentScreen.run == trainMenuRun) return &static_cast<TrainMenu *>(cgvCurrentScreen.ctx)->root->c;
        return &cgvScene->screen->guiRoot.c;
    }
    Component *find(const char *name) {
        Component *r = root();
        return r->find(r, componentHasName, name);
    }
    // The pointer is held over the centre for two frames before the press, and the press lasts one
    // frame. Two frames after the release let the click's effect appear. A null control fails the
    // test and returns from this helper only.
    void click(Component *c) {
        ASSERT_NE(c, nullptr);
        Point p = componentToRoot(c, c->w / 2, c->h / 2);
        gk::mouseTo(p.x, p.y);
        frames(2);
        gk::press();
        frames(1);
        gk::release();
        frames(2);
    }
    // The pointer is moved off the screen first, so no control is drawn hovered in the picture.
    void picture(const char *name) {
        gk::mouseTo(-1000, -1000);
        frames(2);
        // An RGBA buffer of 1280 × 800 × 4 = 4,096,000 bytes, filled by glReadPixels below.
        scenekit::Screen s{MENU_WIDTH, MENU_HEIGHT, std::vector<uint8_t>(size_t(MENU_WIDTH) * MENU_HEIGHT * 4)};
        glReadBuffer(GL_BACK);
        // One frame is drawn into the back buffer and read after glFinish, so the pixels are
        // complete.
        cgvCurrentScreen.run(cgvCurrentScreen.ctx);
        glFinish();
        glReadPixels(0, 0, MENU_WIDTH, MENU_HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, s.rgba.data());
        scenekit::writeScreenPNG(s, name);
    }
};

}  // namespace

TEST_F(ScenarioMenu, ListsTheTutorialsAndStartsOne) {
    click(find("Scenarios"));
    ASSERT_NE(find("ScenarioMenu"), nullptr) << "the scenario page is shown";
    const char *descriptions[6] = {"Introduction to the user interface", "What to do at the start of a game",
                                   "How signals work and what they do", "Common ways to use signals",
                                   "Assigning complex train orders", "Modifying trains using shunting"};
    // Starting at -1 lets the first row pass; each later row must lie strictly lower than the one
    // before.
    int32_t lastY = -1;
    for (uint32_t v = 1; v <= 6; v++) {
        SCOPED_TRACE(v);
        auto *b = reinterpret_cast<Button *>(find(cgvScenarioInfo(v)->head.name));
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(vsGet(b->label.text), descriptions[v - 1]);
        // The first icon is bigCheck[1] only for the scenario completed in SetUp, and bigCheck[0]
        // for the other five.
        EXPECT_EQ(vsGet(b->label.icons[0].sprite), &spr.icons.bigCheck[v == CGV_SCENARIO_SIGNALS ? 1 : 0]);
        EXPECT_EQ(vsGet(b->label.icons[1].sprite), nullptr);
        Point p = componentToRoot(&b->label.c, 0, 0);
        EXPECT_GT(p.y, lastY) << "in value order";
        lastY = p.y;
    }
    picture("scenario_menu.png");
    click(find("CGV_SCENARIO_BASICS"));
    ASSERT_EQ(cgvCurrentScreen.run, sceneRun) << "the tutorial's game is current";
    EXPECT_EQ(cgvScene->scenarioState.scenario, uint32_t(CGV_SCENARIO_BASICS));
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_SCENARIO);
    EXPECT_NE(cgvScenarioToolsWindow(), nullptr);
    // After 80 frames the first objective's message OBJ0 must exist.
    frames(80);
    EXPECT_NE(scnFindMessage(cgvScene, scnKey("OBJ0")), nullptr);
    picture("scenario_menu_started.png");
}
