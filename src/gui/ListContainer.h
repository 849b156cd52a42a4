#pragma once
// Prefix legend: listContainer... = list container; its disposal listener keeps the short
// name lcRemover.
// The ListContainer holds an ordered list of children whose rectangles its owner's layout
// function sets before every hit test, update and paint; later children lie above earlier
// ones. With the default layout the children keep the rectangles their owner gives them.
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "src/gui/Component.h"
#include "src/gui/Container.h"
#include "src/gui/Palette.h"

struct ListContainer;

typedef void (*ListContainerLayoutFn)(ListContainer *container);

struct ListContainer {
    Component c;
    ListContainerLayoutFn layout;
    Background background;
    AList children;  // bottom first
    GuiPass *updateIndex;
    uint8_t opaque;  // answers a hit test itself where no child's rectangle holds the point
};

void listContainerInit(ListContainer *container);
ListContainer *listContainerNewL(const char *func, const char *file, int32_t line);
void listContainerLayoutNone(ListContainer *container);

void listContainerAdd(ListContainer *container, Component *child);
void listContainerInsert(ListContainer *container, uint32_t index, Component *child);
uint32_t listContainerCount(const ListContainer *container);
Component *listContainerGet(const ListContainer *container, uint32_t i);
void listContainerClear(ListContainer *container);

Component *listContainerComponentAt(Component *c, int32_t x, int32_t y);
void listContainerUpdate(Component *c, int32_t mouseX, int32_t mouseY);
void listContainerPaint(Component *c);
Component *listContainerFind(Component *c, ComponentPredicate predicate, const void *argument);
void listContainerDispose(Disposable *d);
void lcRemover(Listener *key, void *disposed, int arg);
