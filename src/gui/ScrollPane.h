#pragma once
// Long content in a small space:
// - the Scroller, a track with a knob that shows and edits an integer between a minimum and a
//   maximum (a slider on its own, and the middle of every scroll bar);
// - the ScrollView, a viewport on one content component that sizes it, keeps its offset in
//   range and scrolls it with the mouse wheel;
// - the ScrollBar, a Bar of a back arrow, a Scroller and a forward arrow bound to a view;
// - the ScrollPane, a view with an optional vertical and horizontal bar and a corner.
#include <cstdint>

#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Container.h"
#include "src/gui/Filler.h"

struct Scroller;

// The Scroller's position: a source of a 32-bit value and the function through which the
// Scroller changes it.
struct ScrollerPosition {
    VsInt source;
    void (*set)(Scroller *scroller, int32_t value);
};

struct Scroller {
    Component c;
    uint8_t vertical;
    VsColor trackColor;   // default colour 6 of the palette
    VsColor knobColor;    // default colour 2
    ScrollerPosition position;  // default stored 0, set = scrollerSetStored
    VsInt minimum;        // default 0
    VsInt maximum;        // default 100
    VsInt visible;        // how much of the range shows at once; default 20
    int64_t grab;         // the mouse's offset from the knob's start during a drag, scaled by the total
};

struct ScrollView {
    Component c;          // name "ScrollView"
    Component *content;   // owned; null once it was disposed on its own
    int32_t stepX, stepY; // arrow and wheel step, GUI units
};

struct ScrollBar {
    Bar bar;              // name "ScrollBar"
    Button backButton;
    Button forwardButton;
    Scroller scroller;
    ScrollView *view;     // not owned
};

enum : uint32_t {
    SCROLL_PANE_V = 1,
    SCROLL_PANE_H = 2,
};

struct ScrollPane {
    Component c;
    ScrollView view;
    ScrollBar vBar;
    ScrollBar hBar;
    Filler filler;         // the default corner
    uint32_t cornerColor;  // colour 6 of the palette
    GuiPass *updateGuard;  // the update pass running on this pane, or null
    Component *corner;     // filler, or the component given to scrollPaneSetCorner (owned)
    uint32_t bars;         // SCROLL_PANE_V | SCROLL_PANE_H
};

void scrollerInit(Scroller *scroller, uint8_t vertical);
Scroller *scrollerNewL(const char *func, const char *file, int32_t line, uint8_t vertical);
Scroller *scrollerNewLH(const char *func, const char *file, int32_t line);
Scroller *scrollerNewLV(const char *func, const char *file, int32_t line);
void scrollViewInit(ScrollView *view, Component *content);
ScrollView *scrollViewNewL(const char *func, const char *file, int32_t line, Component *content);
void scrollBarInit(ScrollBar *bar, uint8_t vertical, ScrollView *view);
ScrollBar *scrollBarNewL(const char *func, const char *file, int32_t line, uint8_t vertical, ScrollView *view);
ScrollBar *scrollBarNewLH(const char *func, const char *file, int32_t line, ScrollView *view);
ScrollBar *scrollBarNewLV(const char *func, const char *file, int32_t line, ScrollView *view);
void scrollPaneInit(ScrollPane *pane, Component *content, uint32_t bars);
ScrollPane *scrollPaneNewL(const char *func, const char *file, int32_t line, Component *content, uint32_t bars);
void scrollPaneSetCorner(ScrollPane *pane, Component *component);

void scrollerUpdate(Component *c, int32_t x, int32_t y);
void scrollerPaint(Component *c);
void scrollerSetStored(Scroller *scroller, int32_t value);
void scrollViewLayout(ScrollView *view);
void scrollViewUpdate(Component *c, int32_t x, int32_t y);
Component *scrollViewComponentAt(Component *c, int32_t x, int32_t y);
void scrollViewPaint(Component *c);
Component *scrollViewFind(Component *c, ComponentPredicate predicate, const void *argument);
void scrollViewDispose(Disposable *d);
Dimension scrollBarPreferredSize(VsDimension *source);
int32_t scrollBarRange(VsInt *source);
int32_t scrollBarExtent(VsInt *source);
int32_t scrollBarPosition(VsInt *source);
void scrollBarSetPosition(Scroller *scroller, int32_t value);
void scrollBarBack(Button *button);
void scrollBarForward(Button *button);
void scrollPaneLayout(ScrollPane *pane);
Dimension scrollPanePreferredSize(VsDimension *source);
void scrollPaneUpdate(Component *c, int32_t x, int32_t y);
Component *scrollPaneComponentAt(Component *c, int32_t x, int32_t y);
void scrollPanePaint(Component *c);
Component *scrollPaneFind(Component *c, ComponentPredicate predicate, const void *argument);
void scrollPaneDispose(Disposable *d);
void scrollPaneCornerPaint(Component *filler, uintptr_t pane, uintptr_t second);
