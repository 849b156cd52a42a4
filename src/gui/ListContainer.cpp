#include "src/gui/ListContainer.h"

#include <cstring>

#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/ListContainer";

void listContainerLayoutNone(ListContainer *) {}

void listContainerInit(ListContainer *lc) {
    std::memset(lc, 0, sizeof *lc);
    componentInit(&lc->c, listContainerDispose, listContainerComponentAt, listContainerUpdate, listContainerPaint);
    lc->layout = listContainerLayoutNone;
    lc->c.find = listContainerFind;
    aListInit(&lc->children, 8);
}

ListContainer *listContainerNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<ListContainer>(func, file, line, [](ListContainer *lc) { listContainerInit(lc); });
}

void listContainerAdd(ListContainer *lc, Component *child) {
    childListInsert(&lc->c, &lc->children, lc->children.count, child, lcRemover);
}

void listContainerInsert(ListContainer *lc, uint32_t index, Component *child) {
    childListInsert(&lc->c, &lc->children, index, child, lcRemover);
}

uint32_t listContainerCount(const ListContainer *lc) { return lc->children.count; }
Component *listContainerGet(const ListContainer *lc, uint32_t i) { return static_cast<Component *>(lc->children.data[i].p); }
void listContainerClear(ListContainer *lc) { childListClear(&lc->children); }

void lcRemover(Listener *key, void *disposed, int) {
    auto *lc = static_cast<ListContainer *>(key->data);
    if (lc->c.d.disposing) return;
    childListRemove("lcRemover", VORN_SRC, &lc->children, lc->updateIndex, disposed);
}

void listContainerDispose(Disposable *d) {
    auto *lc = reinterpret_cast<ListContainer *>(d);
    childListDisposeAll(&lc->children, true);
    if (lc->children.data) aListUninit(&lc->children);
    lc->children = AList{};
    guiPassGone(lc->updateIndex);
    lc->updateIndex = nullptr;
}

Component *listContainerComponentAt(Component *c, int32_t x, int32_t y) {
    auto *lc = reinterpret_cast<ListContainer *>(c);
    lc->layout(lc);
    for (uint32_t i = lc->children.count; i-- > 0;) {
        Component *child = childListGet(&lc->children, i);
        if (!child) continue;
        int64_t lx = int64_t(x) - child->x, ly = int64_t(y) - child->y;
        if (lx >= 0 && lx < child->w && ly >= 0 && ly < child->h)
            return child->componentAt(child, int32_t(lx), int32_t(ly));
    }
    return lc->opaque ? c : nullptr;
}

void listContainerUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *lc = reinterpret_cast<ListContainer *>(c);
    lc->layout(lc);
    guiUpdatePass(&lc->updateIndex, mouseX, mouseY, [lc](int64_t i) { return childListGet(&lc->children, i); });
}

void listContainerPaint(Component *c) {
    auto *lc = reinterpret_cast<ListContainer *>(c);
    lc->layout(lc);
    backgroundPaint(&lc->background, c);
    for (uint32_t i = 0; i < lc->children.count; i++) {
        Component *child = childListGet(&lc->children, i);
        PaintState saved = paintPush(child->x, child->y, child->w, child->h);
        child->paint(child);
        paintPop(saved);
    }
}

Component *listContainerFind(Component *c, ComponentPredicate predicate, const void *argument) {
    if (predicate(c, argument)) return c;
    auto *lc = reinterpret_cast<ListContainer *>(c);
    for (uint32_t i = lc->children.count; i-- > 0;) {
        Component *child = childListGet(&lc->children, i);
        if (!child) continue;
        Component *found = child->find(child, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
