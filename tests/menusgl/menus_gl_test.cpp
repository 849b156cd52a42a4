// The menus in a real (software) GL window with the generated data, walked with synthetic
// mouse and keyboard input: the main menu over its backdrop, options changed and kept, the
// standard game, challenge mode and a custom game from each preset started, a game saved from
// the in-game save/load window, loaded and deleted from the main menu, a game hosted in the
// same test on 127.0.0.1 joined from the direct page, and the score screen reached (with the
// world's figures) and left as a sandbox, and a click that holds while another program's
// window passes over the test's. Pictures of the pages are written beside the test program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Main.h"
#include "src/AchievementBadge.h"
#include "src/CGVNet.h"
#include "src/CGVNetCommon.h"
#include "src/Options.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/structures/Port.h"
#include "src/structures/Structure.h"
#include "src/structures/Town.h"
#include "src/menus/Menus.h"
#include "src/menus/TextInput.h"
#include "src/menus/TrainMenu.h"
#include "testkit/GLWindowKit.h"
#include "testkit/GuiTestKit.h"
#include "testkit/ScreenKit.h"
#include "testkit/UnpaintedFrames.h"

namespace fs = std::filesystem;

// A window of another program over the test's (tests/menusgl/other_window.cpp).
struct OtherWindowX;
OtherWindowX *otherWindowOpen(int x, int y);
void otherWindowShow(OtherWindowX *w, bool shown);
void otherWindowClose(OtherWindowX *w);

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
        disposeHost();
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
        return &cgvScene->screen->guiRoot.c;
    }
    // shoot() paints the picture it takes.
    void frames(int n) {
        unpainted::Frames quiet;
        for (int i = 0; i < n; i++) {
            hostFrame();
            inputSwap();
            cgvCurrentScreen.run(cgvCurrentScreen.ctx);
        }
    }

    // A second game in the spare scene record, hosting on 127.0.0.1:1495 (the direct page's
    // port), stepped before every frame of the program as its own game screen would be.
    CGVScene *host = nullptr;
    void hostFrame() {
        if (!host) return;
        CGVScene *was = cgvScene;
        cgvScene = host;
        if (host->net.step(&host->net)) sceneStep(host);
        host->frame++;
        cgvScene = was;
    }
    void disposeHost() {
        if (!host) return;
        CGVScene *was = cgvScene;
        cgvScene = host;
        dispose(&host->disposable);
        cgvScene = was;
        host = nullptr;
    }
    // The text a label shows now.
    static std::string textOf(Component *c) {
        const char *t = vsGet(&reinterpret_cast<Label *>(c)->text);
        return t ? t : "";
    }
    // The value beside a statistic's name in the score screen's grid.
    std::string statistic(const char *name) {
        auto *grid = reinterpret_cast<LinearGrid *>(find("Statistics"));
        if (!grid) return "(no grid)";
        for (uint32_t i = 0; i + 1 < grid->children.count; i++)
            if (std::strcmp(static_cast<Component *>(grid->children.data[i].p)->d.name ? static_cast<Component *>(grid->children.data[i].p)->d.name : "", name) == 0)
                return textOf(static_cast<Component *>(grid->children.data[i + 1].p));
        return "(no " + std::string(name) + ")";
    }
    // The goods table's cell of a good (0 to 15, 16 the totals) in a column (1 to 9).
    std::string goodsCell(uint32_t good, uint32_t column) {
        auto *grid = reinterpret_cast<LinearGrid *>(find("GoodsTable"));
        uint32_t at = 10 * (good + 1) + column;
        if (!grid || at >= grid->children.count) return "(no cell)";
        return textOf(static_cast<Component *>(grid->children.data[at].p));
    }
    // The achievements whose badges the score screen shows, in order.
    std::vector<int32_t> badges() {
        std::vector<int32_t> found;
        Component *r = root();
        r->find(r, [](Component *c, const void *argument) {
            if (c->paint == achievementBadgePaint)
                static_cast<std::vector<int32_t> *>(const_cast<void *>(argument))->push_back(reinterpret_cast<AchievementBadge *>(c)->achievement);
            return false;
        }, &found);
        return found;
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
        // The mouse away first, or a tooltip covers the page.
        gk::mouseTo(-1000, -1000);
        frames(1);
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
    // The server field keeps the height of its line in the taller row of its two buttons.
    Component *server = find("ServerInput"), *restore = find("RestoreServer");
    ASSERT_NE(server, nullptr);
    EXPECT_LT(server->h, restore->h);
    EXPECT_GE(server->w, 256);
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
    shoot("menu_options_ingame.png");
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
    CGVScene *s = cgvScene;
    // What the world counted while it ran: trees felled, the best train's deliveries, the
    // shop's rerolls and purchases, goods imported, and a town of two house types.
    s->state.treesCut = 7;
    s->state.bestTrainDelivered = 12345678;
    s->cardShop.rerollCount = 2;
    s->cardShop.boughtCount = 5;
    ASSERT_NE(s->importDock, nullptr);
    reinterpret_cast<CGVPort *>(s->importDock)->exported[GOOD_LOGS] = 40500;
    reinterpret_cast<CGVPort *>(s->importDock)->exported[GOOD_ORE] = 600;
    ASSERT_NE(s->townHall, nullptr);
    CGVIndustry *town = reinterpret_cast<CGVStructure *>(s->townHall)->industry;
    reinterpret_cast<CGVTownHall *>(s->townHall)->cumulativeAnger = 99;
    for (auto [key, count] : {std::pair<const char *, int64_t>{CGV_HOUSE_COUNT, 15}, {"HOUSE_TYPE_GC0", 10}, {"HOUSE_TYPE_GM0", 5}})
        lhMapPut(&town->transientCounters, key, value64I(count));
    s->state.gameEnd = 3;
    frames(2);
    EXPECT_EQ(cgvScene->state.scoreScreen, 1);
    ASSERT_NE(find("ScoreScreenRoot"), nullptr);
    frames(200);  // the panel opens
    shoot("menu_score.png");
    // The statistics below the goods table.
    Component *table = find("GoodsTable");
    ASSERT_NE(table, nullptr);
    EXPECT_GT(static_cast<Component *>(reinterpret_cast<LinearGrid *>(table)->children.data[1].p)->h, 0) << "the header row";
    Point middle = componentToRoot(table, table->w / 2, 40);
    gk::mouseTo(middle.x, middle.y);
    frames(1);
    gk::wheel(-30);
    frames(2);
    shoot("menu_score_statistics.png");
    EXPECT_EQ(statistic("Trees cut"), "7");
    EXPECT_EQ(statistic("Delivered amount of best train"), "12345");
    EXPECT_EQ(statistic("Shop rerolls"), "2");
    EXPECT_EQ(statistic("Cards bought"), "5");
    EXPECT_EQ(statistic("Town size"), "15");
    EXPECT_EQ(statistic("Unique house types"), "2");
    EXPECT_EQ(statistic("House variation"), "11%");
    EXPECT_EQ(statistic("Cumulative anger"), "99");
    EXPECT_EQ(goodsCell(GOOD_LOGS, 9), "40");
    EXPECT_EQ(goodsCell(GOOD_ORE, 9), "0");
    EXPECT_EQ(goodsCell(16, 9), "41");  // the totals row sums the thousandths, then drops the fraction
    // The counters follow the world while the screen is open; the town's figures are fixed.
    s->state.treesCut = 8;
    reinterpret_cast<CGVPort *>(s->importDock)->exported[GOOD_LOGS] = 45000;
    lhMapPut(&town->transientCounters, CGV_HOUSE_COUNT, value64I(16));
    frames(1);
    EXPECT_EQ(statistic("Trees cut"), "8");
    EXPECT_EQ(goodsCell(GOOD_LOGS, 9), "45");
    EXPECT_EQ(goodsCell(16, 9), "41");  // the totals are fixed
    EXPECT_EQ(statistic("Town size"), "15");
    EXPECT_TRUE(badges().empty());  // no victory, nothing earned in this game
    click("ContinueSandbox");
    EXPECT_EQ(find("ScoreScreenRoot"), nullptr);
    EXPECT_EQ(cgvScene->state.gameMode, CGV_MODE_POSTGAME);
    EXPECT_EQ(cgvScene->state.scoreScreen, 0);
    frames(3);
    EXPECT_EQ(find("ScoreScreenRoot"), nullptr);
    quitGame();
}

TEST_F(Menus, AVictoryShowsTheBadgesTheGamesFiguresEarn) {
    click("Start Game");
    ASSERT_TRUE(inGame());
    CGVScene *s = cgvScene;
    // Nothing imported, no engines, no petroleum, no landscaping, no stigma: but a tree was
    // felled and the shop rerolled once.
    s->state.treesCut = 1;
    s->cardShop.rerollCount = 1;
    s->state.gameEnd = 1;
    s->state.gameEndCause = CGV_ACHIEVEMENT_VIC_POWER;
    frames(200);
    ASSERT_NE(find("ScoreScreenRoot"), nullptr);
    std::vector<int32_t> shown = badges();
    std::vector<int32_t> expected = {CGV_ACHIEVEMENT_VIC_POWER,     CGV_ACHIEVEMENT_NO_IMPORTS,    CGV_ACHIEVEMENT_FAST_VICTORY,
                                     CGV_ACHIEVEMENT_COMBUSTION_ONLY, CGV_ACHIEVEMENT_NO_PETROLEUM, CGV_ACHIEVEMENT_BIOFUEL,
                                     CGV_ACHIEVEMENT_ELECTRIC_ONLY,  CGV_ACHIEVEMENT_NO_LANDSCAPING, CGV_ACHIEVEMENT_NO_STIGMA};
    EXPECT_EQ(shown, expected);
    click("ReturnToMenu");
    EXPECT_TRUE(inMenu());
}

TEST_F(Menus, AGameHostedOnLoopbackIsJoinedFromTheDirectPage) {
    // The host: a new game in the spare scene record with a passcode, on the loopback
    // address only. Another program may hold the port for a moment: try for a few seconds.
    // The session's tables, which the program's start-up builds.
    cgvNetColorTableInit(&mainDisp);
    cgvNetMessageTablesInit(&mainDisp);
    CGVScene *menuRecord = cgvScene;
    host = sceneSpareRecord();
    cgvScene = host;
    CGVGameConf conf = cgvGameConfNormal();
    conf.seed = 77;
    conf.noStartWindows = 1;
    sceneWorldInit(cgvScene, &conf);
    bool bound = false;
    std::string why;
    for (int attempt = 0; attempt < 60 && !bound; attempt++) {
        TRY
            CGVNetTransport t{};
            cgvNetUdpOpen(&t, 0x7F000001, 1495);
            cgvNetHostOn(&host->net, &t, 10, 2, 2);
            bound = true;
        CATCH(EX_ANY)
            why = exceptionCurrent()->message;
            glfwSleep(0.05);
        END_TRY
    }
    cgvNetSetPasscode(&host->net, 0xBEEF);
    cgvScene = menuRecord;
    ASSERT_TRUE(bound) << why;

    click("Join Game");
    click("Direct IP");
    ASSERT_NE(find("JoinIPMenu"), nullptr);
    // A wrong passcode: the host refuses, the page shows why and stays.
    click("Join");
    ASSERT_NE(find("PasscodeDialog"), nullptr);
    click("OK", "PasscodeDialog");
    for (int i = 0; i < 600 && !find("Error"); i++) frames(1);
    ASSERT_NE(find("Error"), nullptr);
    EXPECT_TRUE(inMenu());
    click("OK", "Error");
    EXPECT_EQ(find("Error"), nullptr);
    // The right one: the game arrives and becomes the screen.
    click("Join");
    ASSERT_NE(find("PasscodeDialog"), nullptr);
    type("0000BEEF");
    click("OK", "PasscodeDialog");
    for (int i = 0; i < 3000 && !inGame() && !find("Error"); i++) frames(1);
    ASSERT_TRUE(inGame());
    CGVScene *guest = cgvScene;
    EXPECT_EQ(guest->net.mode, uint32_t(CGV_NET_GUEST));
    EXPECT_EQ(guest->map.seed, host->map.seed);
    EXPECT_EQ(host->net.activeCount, 2u);
    // Both worlds step in lockstep: the host holds still while the guest catches up with
    // the frames it was sent, and the two worlds then hash alike.
    frames(120);
    CGVScene *running = host;
    host = nullptr;
    bool compared = false;
    for (int i = 0; i < 300 && !compared; i++) {
        frames(1);
        compared = guest->net.frame == running->net.frame;
    }
    host = running;
    if (compared) {
        EXPECT_EQ(cgvStateHash(guest), cgvStateHash(host));
    }
    EXPECT_TRUE(compared);
    quitGame();
    disposeHost();
}

// Display tests share one X display, and another test's window may be mapped over this one's
// and taken away at any moment. The window system then tells the window that the real pointer
// left it and came back; the test moves its own pointer, so those events must not move it.
TEST_F(Menus, AnotherWindowPassingOverTheTestsWindowLeavesItsPointerAlone) {
    Component *options = find("Options");
    ASSERT_NE(options, nullptr);
    // The real pointer inside the test's window, where the crossing events are sent.
    OtherWindowX *other = otherWindowOpen(40, 40);
    ASSERT_NE(other, nullptr);
    Point p = componentToRoot(options, options->w / 2, options->h / 2);
    gk::mouseTo(p.x * guiState.scale, p.y * guiState.scale);
    frames(1);
    // Between the pointer's move and the press the other window comes and goes.
    otherWindowShow(other, true);
    glfwSleep(0.05);
    frames(2);
    gk::press();
    frames(1);
    otherWindowShow(other, false);
    glfwSleep(0.05);
    frames(2);
    gk::release();
    frames(2);
    otherWindowClose(other);
    EXPECT_NE(find("OptionsMenu"), nullptr);
}

}  // namespace
