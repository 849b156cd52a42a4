#pragma once
// The menu frame behind every front-end page. In its normal form it is a screen of its own:
// a lit, fogged scene of a locomotive under a slowly drifting camera, a right-hand column
// with the title and the current page, the version label and a desktop for dialogs. In its
// overlay form (the system toolbar's save/load and options dialogs) it has no scene and no
// screen: its root goes into an in-game window over a translucent black sheet.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "Vorn/src/math/Matrix.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/CardStack.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/Label.h"

struct Sprite;

enum : uint32_t { TRAIN_MENU_VERSION = 33 };  // the network code version the label shows

struct TrainMenu {
    Disposable disposable;   // its own heap block
    CardStack *root;         // Background: trainMenuBG
    Bar *row;                // top inset 32, bottom 16
    Filler *leftFiller;
    Filler *rightMargin;
    Bar *column;             // the title and the page
    Component *title;
    Component *content;      // the current page, or null
    Desktop *desktop;
    IntLabel *version;
    Component *dialog;       // the current dialog window, or null
    uint64_t titleCounter;
    uint32_t cameraCountdown;
    uint8_t overlay;
    uint8_t *disposedFlag;   // set only while a frame hands input to the GUI
    float position[4], target[4], velocity[4];
    M4 projection, view;
};

// Builds the frame; the normal form becomes the current screen.
TrainMenu *trainMenuInit(bool overlay);
void trainMenuRun(void *menu);
// The painting part of a menu frame and its presenting: trainMenuPaintGL (the GUI with its 3D
// backdrop) and cgvPresentFrame, unless a harness that reads the GUI without looking at it
// puts its own in.
extern void (*trainMenuPaint)(TrainMenu *menu);
extern void (*trainMenuPresent)();
void trainMenuPaintGL(TrainMenu *menu);
void trainMenuBG(Component *c, uintptr_t menu, uintptr_t extra);
void titlePaint(Component *c);
// A menu button with the icon at both ends; the caller sets the text, tooltip and argument.
ActionButton *trainMenuButton(ButtonFn action, const Sprite *icon);
void trainMenuSetContent(TrainMenu *menu, Component *page, bool fill);
void trainMenuSetDialog(TrainMenu *menu, Component *dialog);
// The "Back" of the first-level pages (click argument: the menu).
void trainMenuBack(Button *button);
// The right margin in GUI units for a root of the given width.
int32_t trainMenuMargin(int32_t rootWidth);
// One step of the camera: retargets when the countdown ends, moves, clamps the height.
void trainMenuCameraStep(TrainMenu *menu);
// The palette table of the front end, by index (0 violet .. 9 green).
const struct Palette *menuPalette(uint32_t index);
// The page background: the panel colour halfway to transparent black.
uint32_t menuPageColor();

// The current exception as the framework prints it, after a prefix: a new block of the
// allocation hooks.
char *menuExceptionText(const char *prefix);
// A red box on the frame's desktop with the title, the text (freed with the box) and "OK";
// it becomes the frame's dialog.
void menuErrorBox(TrainMenu *menu, const char *title, char *text);
// A box with "OK" (action) and "Cancel" on the frame's desktop in the grey palette; the
// text is freed with the box, which becomes the frame's dialog. Returns the "OK" button.
ActionButton *menuConfirmBox(TrainMenu *menu, const char *title, char *text, ButtonFn ok);
