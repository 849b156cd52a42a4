#pragma once
// The CardStack layers its children over each other: each covers the whole inner area, the
// first added at the bottom. The mouse goes to the topmost child that wants it; a stack never
// answers a hit test itself.
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "src/gui/Component.h"
#include "src/gui/Container.h"
#include "src/gui/Palette.h"

struct CardStack {
    Component c;
    Insets insets;
    Background background;
    AList children;  // bottom first
    GuiPass *updateIndex;
};

void cardStackInit(CardStack *stack);
CardStack *cardStackNewL(const char *func, const char *file, int32_t line);
void cardStackAdd(CardStack *stack, Component *child);
void cardStackLayout(CardStack *stack);

Dimension cardStackPreferredSize(VsDimension *source);
Component *cardStackComponentAt(Component *c, int32_t x, int32_t y);
void cardStackUpdate(Component *c, int32_t mouseX, int32_t mouseY);
void cardStackPaint(Component *c);
Component *cardStackFind(Component *c, ComponentPredicate predicate, const void *argument);
void cardStackDispose(Disposable *d);
void cardStackRemover(Listener *key, void *disposed, int arg);
