#pragma once
// A Window is a movable panel on a Desktop: a title bar (the title and a close button) above
// a column for the creator's content. It is dragged by its title, closed by its button and
// resized by an optional WindowResizer grip. The Desktop fits it every frame: it grows to its
// preferred size (or takes it exactly), keeps a grip of the title bar on screen, and stands
// next to its anchor component when it has one.
#include <cstdint>

#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Label.h"

struct Desktop;

struct Window {
    Component c;          // flags COMPONENT_WINDOW
    Bar column;           // vertical: the title row, then the content
    Bar titleRow;         // horizontal: the title (weight 1) and the close button (weight 0)
    Label title;          // its text source holds the window's title
    Button closeButton;
    VsColor titleColor;   // default colour 0 of the palette
    int32_t grabX, grabY; // the mouse offset when a drag or a resize starts
    Component *anchor;    // set with windowSetAnchor; the window stands next to it
    float anchorAlign;    // 0 left edges together, 0.5 centred, 1 right edges together
    uint8_t exactSize;    // size = preferred size exactly (else it only grows to it)
    uint8_t placeLater;   // placed while its desktop had no size yet: a WindowPlacing, done at the first sizing
    uint8_t seen;         // set by the desktop's first update pass that reaches the window
    uint8_t placed;       // how the desktop placed it (a WindowPlacing: centred, cascaded, at the mouse), 0 when it did not
    int32_t anchorShift;  // units right of the place its anchor gives it: where it stepped aside when it opened
    int32_t give;         // units of its preferred height its content can do without (a list that scrolls)
    int32_t heightCap;    // 0, or the height it opened with when it gave way: its preferred height no taller
};

struct WindowResizer {
    Label label;
    VsColor faceColor;    // default colour 2 of the palette
};

void windowInit(Window *window);
Window *windowNewL(const char *func, const char *file, int32_t line);
void windowResizerInit(WindowResizer *resizer);
WindowResizer *windowResizerNewL(const char *func, const char *file, int32_t line);

// Sets (or, with null, clears) the anchor; the window forgets an anchor that is disposed.
void windowSetAnchor(Window *window, Component *anchor, float alignment);
// Sizes the window (no taller than the desktop, as far as its give allows) and places it:
// beside its anchor when it has one, and wholly on the desktop (at its top left when it is
// larger).
void windowFit(Window *window, Desktop *desktop);
// The window's preferred size, no taller than the height it gave way to when it opened.
Dimension windowPreferredSize(Window *window);
// The soft shadow that a window casts to its right and below onto what lies under it, in its
// parent's coordinates (the Desktop paints it before the window).
void windowPaintShadow(const Window *window);
void windowClampToDesktop(Window *window, Desktop *desktop);
Component *componentWindow(Component *c);
Desktop *componentDesktop(Component *c);

Component *windowComponentAt(Component *c, int32_t x, int32_t y);
void windowUpdate(Component *c, int32_t x, int32_t y);
void windowPaint(Component *c);
Component *windowFind(Component *c, ComponentPredicate predicate, const void *argument);
void windowDispose(Disposable *d);
void windowCloseClick(Button *button);
void windowTitleDrag(Component *title, int32_t x, int32_t y);
void windowResizerUpdate(Component *c, int32_t x, int32_t y);
// The title's text colour: its own, kept readable on the window's title colour.
uint32_t windowTitleTextColor(VsColor *source);
void windowLabelBackground(Component *title, uintptr_t window, uintptr_t second);
void windowResizerBackground(Component *c, uintptr_t first, uintptr_t second);
