#pragma once
// The game screen of a scene: its GUI tree (toolbar, content, desktop, status bar), the main
// camera, the current tool and the display flags it sets, the error popup, the in-game music
// and the rail tool's settings. The scene points at it (CGVScene::screen); only the screen's
// files (the shell, gui/, tool/, menus/, windows, views and painting) include this header.
//
// Every scene record has its screen record, paired with it for the record's life: a headless
// world's is never built (no GUI component in it is initialised) but its plain fields (the
// camera's look-at point, the rail tool's saved settings) are there as in a game.
#include <cstdint>

#include "Vorn/src/ds/LHMap.h"
#include "src/ErrorMessages.h"
#include "src/Playlist.h"
#include "src/Scene.h"
#include "src/Views.h"
#include "src/gui/Bar.h"
#include "src/gui/CardStack.h"
#include "src/gui/Desktop.h"
#include "src/tool/RailConstruction.h"

struct Sprite;

// ---------------------------------------------------------------- the running scene

// The running scene (or the record the next game will be built in).
extern CGVScene *cgvScene;
// The other of the two scene records, where a quick load builds the loaded game.
CGVScene *sceneSpareRecord();

// Builds an empty game screen in the scene record.
void sceneInit0();
// Checks the configuration (cgvGameConfValidate), generates the map, starts the new game
// and enters it. A failure of type 0x1 leaves no scene and raises 0x1 "Could not start
// game with these settings" caused by it.
void sceneInit(const CGVGameConf *conf);
// Builds the world of a new game from a configuration and its height bitmap (width x
// height corner points): the map, then the deposits.
void sceneInitExt0(const CGVGameConf *conf, const uint8_t *bitmap);
// Enters the game screen of the scene record (new or loaded game).
void sceneStart();

typedef void (*CGVToolStepFn)(Disposable *tool);
typedef void (*CGVToolTrainPickFn)(Disposable *tool, uint32_t trainIndex);

struct CGVSceneScreen {
    CardStack guiRoot;
    Bar mainColumn;               // vertical: toolbar, content, status bar
    Bar toolbar;
    CardStack content;            // camera, desktop above it
    Desktop desktop;
    Bar statusBar;
    CardStack statusSpacer;
    Component eventLogTicker;     // the event log's ticker, in the status spacer
    // The main camera. A save holds its look-at point, so a headless world has one too (not
    // added to any GUI tree).
    CGVCam camera;
    CGVView *currentView;         // the view whose update or paint runs, else null
    // Set by the frame's paint after it cleared the whole window (colour and depth, with the
    // colour the views clear to) and taken by the main camera's paint, which then has nothing
    // left to clear: the camera is the first thing drawn into its rectangle.
    uint8_t frameCleared;
    Disposable *currentTool;
    CGVToolStepFn toolStep;
    CGVToolTrainPickFn toolTrainPick;
    const Sprite *toolCursor;
    uint8_t toolInView;
    uint32_t toolDisplayFlags, playerDisplayFlags, displayFlags;
    ErrorMessageManager errorMessages;
    CGVPlaylist playlist;
    // The rail tool's settings (saved with the game) and the builders it keeps per track.
    RailConstructionSettings railSettings;
    LHMap railBuilderMap;
};

// ---------------------------------------------------------------- the toolbar

// The groups of the game screen's top toolbar, in their order from the left.
enum CGVToolbarGroup : uint32_t {
    CGV_TOOLBAR_SYSTEM,
    CGV_TOOLBAR_STORAGE,
    CGV_TOOLBAR_CORE_TOOLS,
    CGV_TOOLBAR_ALL_TRAINS,
    CGV_TOOLBAR_POWER,
    CGV_TOOLBAR_PORT,
    CGV_TOOLBAR_TOWN,
    CGV_TOOLBAR_RAIL_CONSTRUCTION,
    CGV_TOOLBAR_LANDSCAPING,
    CGV_TOOLBAR_CARDS,
    CGV_TOOLBAR_CARD_SHOP,
    CGV_TOOLBAR_CONTRACTS,
    CGV_TOOLBAR_EVENT_LOG,
    CGV_TOOLBAR_DISPLAY,
    CGV_TOOLBAR_GROUPS
};

// What the game screen asks of the player's tools above it (filled in by cgvWireUI).
struct CGVSceneScreenServices {
    // Each adds its group's buttons to the toolbar.
    void (*buildToolbar[CGV_TOOLBAR_GROUPS])(Bar *toolbar);
    // Whether one of the system toolbar's dialogs is open.
    bool (*systemDialogOpen)();
    // Makes the main menu the current screen (the game is left right after).
    void (*showMenus)();
    // Opens the score screen over the game that has just ended.
    void (*showScoreScreen)();
};
extern CGVSceneScreenServices sceneScreenServices;
// Fills the top toolbar with the groups in their order.
void sceneToolbarBuild(CGVScene *s);
// Whether the toolbar, at the given width, puts the sixteen goods on a second row of their
// own (the tools leave them too little room beside them to show their amounts).
bool sceneToolbarTwoRows(const Bar *toolbar, int32_t width);
// Paints the toolbar's background.
void toolbarBG(Component *toolbar, uintptr_t, uintptr_t);
// Fills the status bar (labels, the spacer that holds the event-log ticker).
void sceneStatusBarBuild(CGVScene *s);
// The cycle timer's text: the time left in the cycle as minutes and seconds.
const char *sceneCycleTimerText(VsStr *source);
// Points the main camera at a world position (the event log's "look at").
void sceneLookAt(float x, float y, float height);
// Fills sceneScreenHooks (cgvWireUI).
void sceneScreenInstall();
// The Train Core placed: the display flags are the tools' and the player's again.
void sceneScreenCorePlaced(CGVScene *scene);

// ---------------------------------------------------------------- the current tool

void sceneSetTool(Disposable *tool);
void sceneSetToolExt(Disposable *tool, uint32_t displayFlags, const Sprite *cursor, CGVToolTrainPickFn trainPick,
                     CGVToolStepFn step, uint8_t inView);
void sceneSetToolDisplayFlags(uint32_t flags);
void sceneSetToolInView(uint8_t flag);
void sceneSetToolCursor(const Sprite *sprite);
void sceneSetToolTrainPick(CGVToolTrainPickFn fn);
void sceneSetToolStep(CGVToolStepFn fn);
void cgvSceneToolReset(Listener *key, void *subject, int arg);
// The player's display flags (the display toolbar's toggles).
void sceneSetPlayerDisplayFlags(uint32_t flags);
