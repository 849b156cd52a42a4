#pragma once
// What the containers share: the record of a running update pass, which lets children be
// disposed, added or raised while the pass runs (and the container itself be disposed), the
// child lists of pointers, and bounded scratch arrays for layouts.
//
// A container keeps a pointer to the pass running on it. Removing the child at position r
// moves the pass index back by one when it is at or after r, so the pass goes on with the
// child that moved into the freed place; disposing the container marks the pass gone, and the
// pass then returns without touching the container again.
#include <cstdint>

#include "Vorn/src/ds/AList.h"
#include "src/gui/Component.h"

struct GuiPass {
    int64_t index;      // the position being updated; may drop to -1
    GuiPass **slot;     // the container's pointer to its running pass
    GuiPass *previous;  // a pass of the same container that this one interrupted
    uint8_t gone;       // the container was disposed
};

void guiPassBegin(GuiPass *pass, GuiPass **slot);
// Ends a pass that was not marked gone: the container's pointer goes back to the interrupted
// pass, or null.
void guiPassEnd(GuiPass *pass);
// A child at position removed left the list: every pass running on the container adjusts.
void guiPassRemoved(GuiPass *running, int64_t removed);
// The container is being disposed: every pass running on it stops.
void guiPassGone(GuiPass *running);

// Runs child->update over the children that childAt(index) returns (null ends the pass), in
// index order, with the mouse converted into each child's coordinates; returns false when the
// container was disposed during the pass (then nothing of it may be touched).
template <class ChildAt> bool guiUpdatePass(GuiPass **slot, int32_t mouseX, int32_t mouseY, ChildAt childAt);

// Child lists of plain pointers (the grid, card stack and list container).
// Inserts child at index (0 .. count) after the checks of the child list protocol: raises
// 0x1 "Cannot add component to itself" or "Index %zu is past the end of the list" changing
// nothing; then sets the parent and registers remover on the child.
void childListInsert(Component *container, AList *list, uint64_t index, Component *child, ListenerCallback remover);
// For a remover: drops the first entry holding disposed and adjusts the running pass;
// raises 0x20000 "Missing child" (at the caller's source) when there is none.
void childListRemove(const char *func, const char *src, AList *list, GuiPass *running, void *disposed);
// Disposes every child, last first or first first; the list is not changed by it (the
// container is disposing, so its removers stay silent) but is re-read at every step.
void childListDisposeAll(AList *list, bool lastFirst);
// Disposes the last child until none is left (each leaves through its remover).
void childListClear(AList *list);

inline Component *childListGet(const AList *list, int64_t i) {
    return i >= 0 && uint64_t(i) < list->count ? static_cast<Component *>(list->data[i].p) : nullptr;
}

// The difference of two positions in unsigned arithmetic, so that far-off values wrap instead
// of overflowing.
inline int32_t guiSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
// A double to a 32-bit integer, limited to the range (NaN gives 0).
int32_t guiClampI32(double v);

// A temporary array of n elements: on the stack for a few, on the heap beyond that.
template <class T, uint32_t N> struct GuiScratch {
    T local[N];
    T *items;
    explicit GuiScratch(uint64_t n);
    ~GuiScratch();
    GuiScratch(const GuiScratch &) = delete;
    GuiScratch &operator=(const GuiScratch &) = delete;
};

void *guiScratchAlloc(uint64_t n, size_t size);
void guiScratchFree(void *block);

template <class T, uint32_t N> GuiScratch<T, N>::GuiScratch(uint64_t n)
    : items(n <= N ? local : static_cast<T *>(guiScratchAlloc(n, sizeof(T)))) {}

template <class T, uint32_t N> GuiScratch<T, N>::~GuiScratch() {
    if (items != local) guiScratchFree(items);
}

// ---------------------------------------------------------------- implementation

void guiPassFinalizer(void *pass);

template <class ChildAt> bool guiUpdatePass(GuiPass **slot, int32_t mouseX, int32_t mouseY, ChildAt childAt) {
    static const char VORN_SRC[] = "src/gui/Container";
    bool alive = true;
    GuiPass pass{};
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &pass, guiPassFinalizer);
        guiPassBegin(&pass, slot);
        for (;;) {
            Component *child = childAt(pass.index);
            if (!child) break;
            child->update(child, guiSub(mouseX, child->x), guiSub(mouseY, child->y));
            if (pass.gone) {
                alive = false;
                break;
            }
            pass.index++;
        }
        if (alive) guiPassEnd(&pass);
    END_TRY_NO_CATCH
    return alive;
}
