/*
 * Implements the pass bookkeeping and child-list helpers that the containers share. guiPassBegin
 * pushes a pass onto the container's slot and guiPassEnd pops it, with previous chaining passes
 * when an update re-enters the same container. guiPassRemoved and guiPassGone walk that chain so
 * that every pass in progress sees a removal or the container's disposal. guiPassFinalizer gives
 * exception paths the same end.
 */
#include "src/gui/Container.h"

#include <cmath>

static const char VORN_SRC[] = "src/gui/Container";

void guiPassBegin(GuiPass *pass, GuiPass **slot) {
    pass->index = 0;
    pass->slot = slot;
    pass->previous = *slot;
    pass->gone = 0;
    *slot = pass;
}

void guiPassEnd(GuiPass *pass) {
    // A gone pass leaves the slot alone, since the container may no longer exist. Clearing slot
    // makes any later end of the same pass do nothing.
    if (!pass->gone && pass->slot) *pass->slot = pass->previous;
    pass->slot = nullptr;
}

void guiPassFinalizer(void *pass) { guiPassEnd(static_cast<GuiPass *>(pass)); }

void guiPassRemoved(GuiPass *running, int64_t removed) {
    // For example, with a pass at 3 and child 1 removed, the index drops to 2 and the pass's
    // increment brings it to 3, which is now the child that was at 4.
    for (GuiPass *p = running; p; p = p->previous)
        if (p->index >= removed) p->index--;
}

void guiPassGone(GuiPass *running) {
    for (GuiPass *p = running; p; p = p->previous) p->gone = 1;
}

void childListInsert(Component *container, AList *list, uint64_t index, Component *child, ListenerCallback remover) {
    // Both checks come before any change, so a refused insert leaves the list and the child as
    // they were.
    if (child == container) THROW(EX_ILLEGAL, "Cannot add component to itself");
    if (index > list->count) THROW(EX_ILLEGAL, "Index %zu is past the end of the list", size_t(index));
    Listener key{};
    key.other = &container->d;
    key.callback = remover;
    key.data = container;
    listenerAdd(&child->d.listeners, key);
    TRY
        aListInsert(list, uint32_t(index), value64P(child));
    CATCH(EX_ANY)
        listenerRemove(&child->d.listeners, key);
        RETHROW();
    END_TRY
    child->parent = container;
}

void childListRemove(const char *func, const char *src, AList *list, GuiPass *running, void *disposed) {
    int64_t i = aListIndexOfV(list, disposed);
    // Raises with the caller's function and source, not this file's.
    if (i < 0) exceptionThrow(func, src, __LINE__, false, EX_GAME_STATE, 0, "Missing child");
    aListRemove(list, uint32_t(i));
    guiPassRemoved(running, i);
}

void childListDisposeAll(AList *list, bool lastFirst) {
    if (!list->data) return;
    if (lastFirst) {
        // i is checked against the current count before each read, so a list shorter than when the
        // walk began is never read past its end.
        for (uint32_t i = list->count; i-- > 0;)
            if (i < list->count) dispose(static_cast<Disposable *>(list->data[i].p));
    } else {
        for (uint32_t i = 0; i < list->count; i++) dispose(static_cast<Disposable *>(list->data[i].p));
    }
}

void childListClear(AList *list) {
    while (list->data && list->count) {
        uint32_t before = list->count;
        dispose(static_cast<Disposable *>(list->data[before - 1].p));
        // Stops when a dispose did not shrink the list, instead of looping on the same child.
        if (list->count >= before) break;  // a child already being disposed stays listed until it is gone
    }
}

int32_t guiClampI32(double v) {
    // NaN fails both comparisons, and v != v picks it out to give 0. Conversion truncates, so -5.7
    // gives -5 and 3e9 gives INT32_MAX.
    if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(v);
}

void *guiScratchAlloc(uint64_t n, size_t size) {
    // Rejects a product n times size that would overflow size_t before it is computed.
    if (n > SIZE_MAX / size) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    void *p = omalloc("guiScratchAlloc", VORN_SRC, __LINE__, size_t(n) * size);
    if (!p) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    return p;
}

void guiScratchFree(void *block) { ofree("guiScratchFree", VORN_SRC, __LINE__, block); }
