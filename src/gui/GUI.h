#pragma once
// The GUI state shared by every component (hover, capture, screen size, scale, fonts,
// palette, paint origin and clip, the tooltip's laid-out text), the per-frame entry points a
// screen calls (guiResize, guiUpdate, guiPaint), the mouse-button state machine that
// clickable components ask once a frame, and paintPush / paintPop for painting children.
//
// All coordinates are GUI units: pixels divided by the GUI scale. Main thread only.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "src/gui/Component.h"
#include "src/gui/TextState.h"

struct Palette;
struct BMFont;

struct GuiState {
    Disposable d;                  // dispose function guiDispose
    Component *hover;              // under the mouse at the last hit test
    Component *captured;           // holds the mouse capture
    uint32_t captureMask;          // bit b: captured holds button b; 0 whenever captured is null
    int32_t pixelWidth, pixelHeight;
    int32_t width, height;         // the screen in GUI units
    int32_t originX, originY;      // paint origin, root coordinates
    int32_t clipX, clipY, clipW, clipH;  // paint clip, root coordinates
    TextState tooltipText;
    double doubleClickTime;        // seconds
    double scale;                  // pixels per GUI unit
    BMFont *font;                  // the GUI font
    BMFont *smallFont;             // window titles
    const Palette *palette;        // the current palette
};

extern GuiState guiState;

struct PaintState {
    int32_t originX, originY;
    int32_t clipX, clipY, clipW, clipH;
};

enum GuiMouseState : int32_t {
    GUI_MOUSE_NONE = 0,
    GUI_MOUSE_HOVER = 1,
    GUI_MOUSE_PRESSED = 2,
    GUI_MOUSE_RELEASED = 3,
    GUI_MOUSE_HELD = 4,
};

void guiInit(double scale, BMFont *font, BMFont *smallFont);
void guiDispose(Disposable *d);
// Stores the pixel size and puts the root at (0, 0) with the GUI size
// (round(pixels / scale) per axis, halves away from zero).
void guiResize(Component *root, int32_t pixelWidth, int32_t pixelHeight);
// The mouse in pixels, rounded to GUI units: hover = root's hit test, then root's update.
void guiUpdate(Component *root, int32_t mouseX, int32_t mouseY);
// Paints the tree and the tooltip; nothing at all while the GUI size is below 1 x 1.
void guiPaint(Component *root);
void guiReset();

GuiMouseState guiMouseButton(Component *c, int32_t button);
// Whether a press of the button at the pointer belongs to c: c is hovered, or the hovered
// component lies inside c (in the same window) and neither it nor anything between the two
// takes that button itself. A card's title, picture or text thus answer for the card.
bool guiPointerOn(const Component *c, int32_t button);
bool guiMouseHeld(const Component *c, int32_t button);
// Whether the button was let go over c this frame and the press was not c's own: the drop on c
// of what the component that took the press (and holds the button until then) drags; the
// caller knows whether a drag is under way. c's own presses are answered by guiMouseButton.
bool guiMouseDropped(const Component *c, int32_t button);
bool guiIsActive(const Component *c);
// The mouse position truncated to GUI units; with clamp, limited to the screen.
Point guiMousePos(bool clamp);
// GUI units to pixels, rounded, at least 1.
int32_t guiScaleLength(double length);

// Begins painting a child whose rectangle is (x, y, w, h) in the current component's
// coordinates: moves the origin, narrows the clip and the scissor. paintPop ends it.
PaintState paintPush(int32_t x, int32_t y, int32_t w, int32_t h);
void paintPop(PaintState saved);
// The scissor rectangle in pixels for a clip rectangle in GUI units.
void guiClipToScissor(int32_t x, int32_t y, int32_t w, int32_t h, int32_t out[4]);
