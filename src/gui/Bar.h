#pragma once
// The Bar lays its children out in one row (horizontal) or one column (vertical). Along the
// axis each child gets its preferred size plus a share of the space left over, in proportion
// to its weight; across the axis it fills the Bar or is aligned in it. Nothing of the layout
// is kept: every hit test, update and paint lays the children out again, in the room of the
// child list itself.
#include <cstdint>

#include "Vorn/src/ds/PList.h"
#include "src/gui/Component.h"
#include "src/gui/Container.h"
#include "src/gui/Palette.h"

struct BarEntry {
    Component *child;
    double weight;
    Dimension size;  // the child's preferred size while a layout runs: no memory per frame
};

struct Bar {
    Component c;
    Insets insets;
    float alignX, alignY;  // 0 left/top, 1 right/bottom
    Background background;
    uint8_t vertical;      // fixed at initialisation
    uint8_t fill;          // children take the whole cross size
    uint8_t opaque;        // answers a hit test itself where no child does
    int32_t spacing;
    PList children;        // BarEntry, in layout, update, paint and find order
    double totalWeight;
    GuiPass *updateIndex;  // the update pass running on this Bar, or null
};

void barInit(Bar *bar, uint8_t vertical);
Bar *barNewL(const char *func, const char *file, int32_t line, uint8_t vertical);
Bar *barNewLH(const char *func, const char *file, int32_t line);
Bar *barNewLV(const char *func, const char *file, int32_t line);

void barAdd(Bar *bar, Component *child, double weight);
// Adds a child made for the bar; when that fails the child is disposed and the failure passes on.
void barAddOrDispose(Bar *bar, Component *child, double weight = 0.0);
// Before position index (0 .. count). Raises 0x1 "Cannot add component to itself" and
// "Index %zu is past the end of the list", changing nothing.
void barInsert(Bar *bar, uint32_t index, Component *child, double weight);
uint32_t barCount(const Bar *bar);
Component *barGet(const Bar *bar, uint32_t i);
void barClear(Bar *bar);

void barLayout(Bar *bar);
Dimension barPreferredSize(VsDimension *source);
Component *barComponentAt(Component *c, int32_t x, int32_t y);
void barUpdate(Component *c, int32_t mouseX, int32_t mouseY);
void barPaint(Component *c);
// The same three without laying the children out first: for a bar whose owner places the
// children itself (after barLayout) before each hit test, update and paint.
Component *barComponentAtLaidOut(Component *c, int32_t x, int32_t y);
void barUpdateLaidOut(Component *c, int32_t mouseX, int32_t mouseY);
void barPaintLaidOut(Component *c);
Component *barFind(Component *c, ComponentPredicate predicate, const void *argument);
void barDispose(Disposable *d);
void barRemover(Listener *key, void *disposed, int arg);
