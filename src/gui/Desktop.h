#pragma once
// The Desktop holds the free-floating windows of a screen in z-order (bottom first). It
// gives the mouse to the topmost window under it, raises a window on a mouse press inside
// it, fits every window each frame, and can flash a window's outline. Where no window lies
// under the mouse it is transparent: its hit test answers null.
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "src/gui/Component.h"
#include "src/gui/Container.h"

struct Window;

struct Desktop {
    Component c;             // flags COMPONENT_DESKTOP
    AList windows;           // Window pointers, bottom first
    GuiPass *updateIndex;    // the update pass running on this Desktop, or null
    int32_t flashX, flashY, flashW, flashH;
    int32_t flashCountdown;  // frames left of the outline flash
    int32_t cascadeCounter;
    int32_t keptW, keptH;    // the size the windows were last kept inside (0 before the first)
};

void desktopInit(Desktop *desktop);
Desktop *desktopNewL(const char *func, const char *file, int32_t line);
// Puts the window on top; the caller then places it.
void desktopAdd(Desktop *desktop, Window *window);
// Brings the window to the top and flashes its outline; false when it is not on this Desktop.
bool desktopRaise(Desktop *desktop, Window *window);
// The placements put the whole window on the desktop (at its top left when it is larger), and
// a desktop that changes size moves its windows back onto it; a window dragged by its title
// stays wholly on it too.
// Cascading and placing at the mouse then move the window, when it covers another open
// window there, to the nearest place where it covers none (when the desktop has such room).
// A window placed before its desktop has a size is placed when the desktop gets one.
// A window that opens never moves the windows shown before it: when it first shows, it steps
// aside for them itself where the desktop has room (see placeNewcomers in Desktop.cpp).
void desktopCenter(Desktop *desktop, Window *window);
void desktopCascade(Desktop *desktop, Window *window);
void desktopPlaceAtMouse(Desktop *desktop, Window *window);
enum WindowPlacing : uint8_t { WINDOW_PLACED = 0, WINDOW_PLACE_CENTER, WINDOW_PLACE_CASCADE, WINDOW_PLACE_AT_MOUSE };
uint32_t desktopCount(const Desktop *desktop);
Window *desktopGet(const Desktop *desktop, uint32_t i);

Component *desktopComponentAt(Component *c, int32_t x, int32_t y);
void desktopUpdate(Component *c, int32_t x, int32_t y);
void desktopPaint(Component *c);
Component *desktopFind(Component *c, ComponentPredicate predicate, const void *argument);
void desktopClear(Disposable *d);
void desktopRemover(Listener *key, void *disposed, int arg);
