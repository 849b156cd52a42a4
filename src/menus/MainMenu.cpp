// The main menu and the start of the two built-in games.
#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/Process.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/menus/MainMenu";

// Quitting disposes mainDisp and does not use the frame, which is why the Quit button's clickData
// is cleared below.
void mainMenuQuit(Button *) { dispose(&mainDisp); }

// The scene is initialised from the chosen configuration before the frame is disposed. If
// sceneInit throws, the frame is left in place.
void mainMenuStartGame(TrainMenu *menu, bool challenge) {
    CGVGameConf conf = challenge ? cgvGameConfChallenge() : cgvGameConfNormal();
    sceneInit(&conf);
    dispose(&menu->disposable);
}

// The frame stored in clickData[0] by add, shared by every handler below.
static TrainMenu *menuOf(Button *b) { return reinterpret_cast<TrainMenu *>(b->clickData[0]); }

static void startNormal(Button *b) { mainMenuStartGame(menuOf(b), false); }
static void startChallenge(Button *b) { mainMenuStartGame(menuOf(b), true); }
static void openCustom(Button *b) { customGameMenuInit(menuOf(b)); }
static void openLoad(Button *b) { loadMenuInit(menuOf(b)); }
static void openJoin(Button *b) { joinSelectMenuInit(menuOf(b)); }
static void openOptions(Button *b) { optionsMenuInit(menuOf(b)); }
static void openProgress(Button *b) { achievementsMenuInit(menuOf(b)); }
static void openScenarios(Button *b) { scenarioMenuInit(menuOf(b)); }

void mainMenuInit(TrainMenu *menu) {
    guiState.palette = menuPalette(6);
    Bar *bar = barNewLV(__func__, VORN_SRC, __LINE__);
    bar->c.d.name = "MainMenu";
    bar->background = solidBackground(menuPageColor());
    bar->insets = Insets{8, 8, 8, 8};
    bar->spacing = 8;
    trainMenuSetContent(menu, &bar->c, false);
    struct Entry {
        const char *text;
        const Sprite *icon;
        const char *tip;
        ButtonFn action;
    };
    // Builds and appends one menu button. It returns the button so the caller can adjust it, as is
    // done for Quit.
    auto add = [&](const Entry &e) {
        ActionButton *b = trainMenuButton(e.action, e.icon);
        b->button.label.text = vsValue<const char *>(e.text);
        b->button.label.c.tooltip = vsValue<const char *>(e.tip);
        b->button.label.c.d.name = e.text;
        b->button.clickData[0] = reinterpret_cast<uintptr_t>(menu);
        barAdd(bar, &b->button.label.c, 0);
        return b;
    };
    auto separator = [&]() {
        barAdd(bar, &separatorNewL(__func__, VORN_SRC, __LINE__, 0, paletteColor(PALETTE_FACE))->c, 0);
    };
    add({"Scenarios", &spr.icons.menuB[3], "Play scenarios designed for learning the game.", openScenarios});
    add({"Start Game", &spr.icons.menuB[2], "Play a low stress game without time constraints.", startNormal});
    add({"Challenge Mode", &spr.icons.menuA[0],
         "Play a difficult and intense real-time game lasting at most 140 minutes.", startChallenge});
    add({"Custom Game", &spr.icons.menuA[1], "Play a game with custom rules.", openCustom});
    add({"Load Game", &spr.icons.menuA[2], "Load a previously saved game.", openLoad});
    add({"Join Game", &spr.icons.menuC[0], "Join a game hosted by another player.", openJoin});
    separator();
    add({"Options", &spr.icons.menuA[3], "Configure various game settings.", openOptions});
    add({"Progress", &spr.icons.menuB[0], "View your achievements.", openProgress});
    separator();
    ActionButton *quit = add({"Quit", &spr.icons.menuB[1], "Exit the game.", mainMenuQuit});
    // Quit needs no frame, so the menu pointer add stored is cleared.
    quit->button.clickData[0] = 0;
}

// A fresh non-overlay frame is created and the main menu becomes its page.
void menusReturnFromGame() { mainMenuInit(trainMenuInit(false)); }

// Page 0 builds the load page and any other value builds options.
Component *menusOverlayPage(uint32_t page, Disposable **frame) {
    TrainMenu *menu = trainMenuInit(true);
    TRY
        if (page == 0) loadMenuInit(menu);
        else optionsMenuInit(menu);
    // If building the page throws, the new frame is disposed before the exception is passed on.
    // *frame is set only on success.
    CATCH(EX_ANY)
        dispose(&menu->disposable);
        RETHROW();
    END_TRY
    *frame = &menu->disposable;
    return &menu->root->c;
}
