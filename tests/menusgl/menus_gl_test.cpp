// The menus in a real (software) GL window with the generated data, walked with synthetic
// mouse and keyboard input: the main menu over its backdrop, options changed and kept, the
// standard game, challenge mode and a custom game from each preset started, a game saved from
// the in-game save/load window, loaded and deleted from the main menu, and the score screen
// reached and left as a sandbox. Pictures of the pages are written beside the test program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Main.h"
#include "src/Options.h"
#include "src/Scene.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "testkit/GLWindowKit.h"
#include "testkit/GuiTestKit.h"
#include "testkit/ScreenKit.h"

namespace fs = std::filesystem;

namespace {

const int WIDTH = 1280, HEIGHT = 800;

class Menus : public ::testing::Test {
protected:
    scenekit::GLWindow gl;

    void SetUp() override {
        if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
        gl.openWindow(WIDTH, HEIGHT, true);
        inputRegister();
        gk::releaseAll();
        cgvUseUserDir();
        if (!cgvOptions.internetServer) cgvOptions.internetServer = strdupHooked("127.0.0.1");
        mainMenuInit(trainMenuInit(false));
        frames(3);
    }
    void TearDown() override {
        gk::releaseAll();
        gl.close();
    }
    static char *strdupHooked(const char *s) {
        auto *p = static_cast<char *>(omalloc(__func__, "tests", __LINE__, std::strlen(s) + 1));
        std::strcpy(p, s);
        return p;
    }

    bool inMenu() const { return cgvCurrentScreen.run == trainMenuRun; }
    bool inGame() const { return cgvCurrentScreen.run == sceneRun; }
    Component *root() const {
        if (inMenu()) return &static_cast<TrainMenu *>(cgvCurrentScreen.ctx)->root->c;
        return &cgvScene->guiRoot.c;
    }
    void frames(int n) {
        for (int i = 0; i < n; i++) {
            inputSwap();
            cgvCurrentScreen.run(cgvCurrentScreen.ctx);
        }
    }
    Component *find(const char *name) {
        Component *r = root();
        return r->find(r, componentHasName, name);
    }
    // Clicks the component of that name inside the window of that name (or anywhere).
    void click(const char *name, const char *window = nullptr) {
        Component *c = nullptr;
        if (window) {
            Component *w = find(window);
            ASSERT_NE(w, nullptr) << window;
            c = w->find(w, componentHasName, name);
        } else {
            c = find(name);
        }
        ASSERT_NE(c, nullptr) << name;
        Point p = componentToRoot(c, c->w / 2, c->h / 2);
        gk::mouseTo(p.x * guiState.scale, p.y * guiState.scale);
        frames(1);
        gk::press();
        frames(1);
        gk::release();
        frames(2);
    }
    void type(const char *text) {
        for (const char *p = text; *p; p++) glfwInjectChar(uint8_t(*p));
        frames(1);
    }
    void shoot(const char *name) {
        Component *r = root();
        std::vector<uint8_t> rgba(size_t(WIDTH) * HEIGHT * 4);
        guiPaint(r);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        scenekit::Screen screen{WIDTH, HEIGHT, rgba};
        scenekit::writeScreenPNG(screen, name);
        // Not one flat colour: the page and the backdrop drew something.
        size_t differing = 0;
        for (size_t i = 1; i < screen.pixels(); i += 97) differing += screen.at(i) != screen.at(0);
        EXPECT_GT(differing, 100u) << name;
    }
    // Leaves a running game for the main menu, as the quit confirmation does.
    void quitGame() {
        ASSERT_TRUE(inGame());
        cgvScene->quitRequested = 1;
        frames(2);
        ASSERT_TRUE(inMenu());
    }
};

TEST_F(Menus, MainMenuOptionsAndProgressPagesAndOptionsAreKept) {
    ASSERT_TRUE(inMenu());
    EXPECT_NE(find("Start Game"), nullptr);
    shoot("menu_main.png");
    click("Options");
    ASSERT_NE(find("OptionsMenu"), nullptr);
    shoot("menu_options.png");
    bool vsync = cgvOptions.vsync;
    click("VSyncButton");
    EXPECT_EQ(cgvOptions.vsync, !vsync);
    bool fullscreen = cgvOptions.fullscreen;
    click("WindowModeButton");
    // The server field holds the focus: a slash cannot be typed into it.
    click("RestoreServer");
    type("/x");
    click("Back");
    EXPECT_STREQ(cgvOptions.internetServer, "127.0.0.1x");
    std::ifstream file("options.txt");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("127.0.0.1x"), std::string::npos) << text;
    EXPECT_NE(fullscreen, cgvOptions.fullscreen);
    EXPECT_NE(text.find(std::string("fullscreen = ") + (cgvOptions.fullscreen ? "true" : "false")), std::string::npos) << text;
    ASSERT_NE(find("MainMenu"), nullptr);
    click("Progress");
    ASSERT_NE(find("ProgressMenu"), nullptr);
    shoot("menu_progress.png");
    click("Back");
    click("Join Game");
    click("Direct IP");
    ASSERT_NE(find("JoinIPMenu"), nullptr);
    click("Join");
    EXPECT_NE(find("PasscodeDialog"), nullptr);
    click("Back");  // the page's dialog goes with it
    EXPECT_EQ(find("PasscodeDialog"), nullptr);
    click("Back");
    EXPECT_NE(find("MainMenu"), nullptr);
}

TEST_F(Menus, TheStandardGameChallengeModeAndACustomGameFromEachPresetStart) {
    click("Start Game");
    ASSERT_TRUE(inGame());
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_NORMAL);
    uint64_t first = cgvScene->map.seed;
    frames(3);
    quitGame();
    click("Challenge Mode");
    ASSERT_TRUE(inGame());
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_CHALLENGE);
    EXPECT_NE(cgvScene->map.seed, first);
    quitGame();

    click("Custom Game");
    ASSERT_NE(find("CustomGameMenu"), nullptr);
    frames(2);
    shoot("menu_custom.png");
    // The seed dialog: Enter closes it. The seed row lies below the presets: scroll to it.
    Component *seed = find("SeedButton");
    ASSERT_NE(seed, nullptr);
    Point at = componentToRoot(seed, seed->w / 2, 0);
    gk::mouseTo(at.x, 200);
    frames(1);
    gk::wheel(-6);
    frames(2);
    click("SeedButton");
    EXPECT_NE(find("SeedDialog"), nullptr);
    glfwInjectKey(257, GLFW_PRESS);  // the system code of Enter
    frames(2);
    glfwInjectKey(257, GLFW_RELEASE);
    frames(1);
    EXPECT_EQ(find("SeedDialog"), nullptr);
    // Each built-in preset, then one saved into "User A" and loaded back.
    for (const char *preset : {"LoadPreset1", "LoadPreset2"}) {
        click(preset);
        click("Start");
        ASSERT_TRUE(inGame()) << preset;
        EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_CUSTOM);
        EXPECT_TRUE(fs::exists("conf/lastUsed.dat"));
        quitGame();
        click("Custom Game");
    }
    EXPECT_EQ(cgvCustomGameConf.mandatoryExports, 1);  // "Last Used" came back: the challenge values
    click("SavePreset3");
    EXPECT_TRUE(fs::exists("conf/user0.dat"));
    click("LoadPreset1");
    EXPECT_EQ(cgvCustomGameConf.mandatoryExports, 0);
    click("LoadPreset3");
    EXPECT_EQ(cgvCustomGameConf.mandatoryExports, 1);
    click("Start");
    ASSERT_TRUE(inGame());
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_CUSTOM);
    quitGame();
}

TEST_F(Menus, AGameIsSavedInGameThenLoadedAndDeletedFromTheMainMenu) {
    click("Start Game");
    ASSERT_TRUE(inGame());
    frames(5);
    click("SaveLoadButton");
    ASSERT_NE(find("SaveLoadWindow"), nullptr);
    EXPECT_NE(find("Save"), nullptr);
    shoot("menu_saveload_ingame.png");
    // The proposed name gives way to a typed one.
    TextInputLabel *name = reinterpret_cast<TextInputLabel *>(find("SaveName"));
    ASSERT_NE(name, nullptr);
    name->text[0] = 0;
    name->caret = 0;
    type("first");
    click("Save");
    EXPECT_TRUE(fs::exists("saves/first.sav"));
    EXPECT_FALSE(fs::exists("saves/first.sav.tmp"));
    // Saving again over it asks first.
    click("Save");
    EXPECT_NE(find("Overwrite Save"), nullptr);
    click("first", "Overwrite Save");  // its "OK" carries the name
    EXPECT_FALSE(fs::exists("saves/first.sav.tmp"));
    click("Back");  // the overlay's Back closes the window
    EXPECT_EQ(find("SaveLoadWindow"), nullptr);
    click("OptionsButton");
    EXPECT_NE(find("OptionsWindow"), nullptr);
    click("OptionsButton");
    EXPECT_EQ(find("OptionsWindow"), nullptr);
    quitGame();

    click("Load Game");
    ASSERT_NE(find("LoadMenu"), nullptr);
    EXPECT_EQ(find("Save"), nullptr);  // no game to save from the main menu
    shoot("menu_load.png");
    click("first");
    click("Load");
    ASSERT_TRUE(inGame());
    frames(3);
    quitGame();
    // A damaged save: the error box, and the menu stays.
    scenekit::writeFile("saves/broken.sav", std::vector<uint8_t>{1, 2, 3});
    click("Load Game");
    click("broken");
    click("Load");
    EXPECT_TRUE(inMenu());
    EXPECT_NE(find("Load Error"), nullptr);
    click("OK");
    click("first");
    click("Delete");
    EXPECT_NE(find("Delete Save"), nullptr);
    click("first", "Delete Save");
    EXPECT_FALSE(fs::exists("saves/first.sav"));
    EXPECT_EQ(find("first"), nullptr);
    click("Back");
}

TEST_F(Menus, TheScoreScreenOpensWhenTheGameEndsAndContinuesAsASandbox) {
    click("Start Game");
    ASSERT_TRUE(inGame());
    cgvScene->state.gameEnd = 1;
    cgvScene->state.gameEndCause = 3;
    frames(2);
    EXPECT_EQ(cgvScene->state.scoreScreen, 1);
    ASSERT_NE(find("ScoreScreenRoot"), nullptr);
    frames(200);  // the panel opens
    shoot("menu_score.png");
    click("ContinueSandbox");
    EXPECT_EQ(find("ScoreScreenRoot"), nullptr);
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_POSTGAME);
    EXPECT_EQ(cgvScene->state.scoreScreen, 0);
    frames(3);
    EXPECT_EQ(find("ScoreScreenRoot"), nullptr);
    quitGame();
}

}  // namespace
