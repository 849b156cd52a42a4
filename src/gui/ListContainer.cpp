/*
 * Keeps an ordered list of child components and runs the owner's layout function before every hit
 * test, update and paint, so the child rectangles are fresh whenever they are used. Children enter
 * through childListInsert with lcRemover as their disposal listener, which drops a disposed child
 * from the list. Hit tests and find walk the list from last to first, so the topmost child answers
 * first. Paint draws first to last, so later children cover earlier ones. Updates go through
 * guiUpdatePass, with updateIndex as the pass the list shares with lcRemover and dispose.
 */
#include "src/gui/ListContainer.h"

#include <cstring>

#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/ListContainer";

// The default layout does nothing, so each child keeps the rectangle its owner set.
void listContainerLayoutNone(ListContainer *) {}

void listContainerInit(ListContainer *list) {
    std::memset(list, 0, sizeof *list);
    componentInit(&list->c, listContainerDispose, listContainerComponentAt, listContainerUpdate, listContainerPaint);
    list->layout = listContainerLayoutNone;
    list->c.find = listContainerFind;
    aListInit(&list->children, 8);
}

ListContainer *listContainerNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<ListContainer>(func, file, line, [](ListContainer *list) { listContainerInit(list); });
}

void listContainerAdd(ListContainer *list, Component *child) {
    // Appending is an insert at index count, with the same listener as any other insert.
    childListInsert(&list->c, &list->children, list->children.count, child, lcRemover);
}

void listContainerInsert(ListContainer *list, uint32_t index, Component *child) {
    childListInsert(&list->c, &list->children, index, child, lcRemover);
}

uint32_t listContainerCount(const ListContainer *list) { return list->children.count; }
Component *listContainerGet(const ListContainer *list, uint32_t i) { return static_cast<Component *>(list->children.data[i].p); }
void listContainerClear(ListContainer *list) { childListClear(&list->children); }

void lcRemover(Listener *key, void *disposed, int) {
    auto *list = static_cast<ListContainer *>(key->data);
    // While the container itself is being disposed, childListDisposeAll is working through the
    // list, so the listener leaves the list alone.
    if (list->c.d.disposing) return;
    childListRemove("lcRemover", VORN_SRC, &list->children, list->updateIndex, disposed);
}

void listContainerDispose(Disposable *d) {
    auto *list = reinterpret_cast<ListContainer *>(d);
    childListDisposeAll(&list->children, true);
    // The storage is released only when it was allocated. The list is then reset to empty so
    // nothing afterwards walks freed storage.
    if (list->children.data) aListUninit(&list->children);
    list->children = AList{};
    guiPassGone(list->updateIndex);
    list->updateIndex = nullptr;
}

Component *listContainerComponentAt(Component *c, int32_t x, int32_t y) {
    auto *list = reinterpret_cast<ListContainer *>(c);
    list->layout(list);
    for (uint32_t i = list->children.count; i-- > 0;) {
        Component *child = childListGet(&list->children, i);
        if (!child) continue;
        // Offsets are taken in 64 bits, so a point and a child position near the int32 limits
        // cannot overflow. The recursive call gets coordinates local to the child.
        int64_t lx = int64_t(x) - child->x, ly = int64_t(y) - child->y;
        if (lx >= 0 && lx < child->w && ly >= 0 && ly < child->h)
            return child->componentAt(child, int32_t(lx), int32_t(ly));
    }
    // When no child's rectangle holds the point, an opaque container takes the hit itself;
    // otherwise it returns null so the hit falls through.
    return list->opaque ? c : nullptr;
}

void listContainerUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *list = reinterpret_cast<ListContainer *>(c);
    list->layout(list);
    guiUpdatePass(&list->updateIndex, mouseX, mouseY, [list](int64_t i) { return childListGet(&list->children, i); });
}

void listContainerPaint(Component *c) {
    auto *list = reinterpret_cast<ListContainer *>(c);
    list->layout(list);
    backgroundPaint(&list->background, c);
    for (uint32_t i = 0; i < list->children.count; i++) {
        Component *child = childListGet(&list->children, i);
        PaintState saved = paintPush(child->x, child->y, child->w, child->h);
        child->paint(child);
        paintPop(saved);
    }
}

Component *listContainerFind(Component *c, ComponentPredicate predicate, const void *argument) {
    if (predicate(c, argument)) return c;
    auto *list = reinterpret_cast<ListContainer *>(c);
    for (uint32_t i = list->children.count; i-- > 0;) {
        Component *child = childListGet(&list->children, i);
        if (!child) continue;
        Component *found = child->find(child, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
