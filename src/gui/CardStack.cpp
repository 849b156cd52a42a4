/*
 * Implements the card stack's slot functions over a plain child list kept bottom first. Every hit
 * test, update and paint first reruns cardStackLayout, so each child covers the area inside the
 * insets before it is used. Hit tests walk the list from the top down, while painting goes bottom
 * up so that later children cover earlier ones. Updates run through guiUpdatePass, with
 * updateIndex pointing at the running pass. cardStackRemover keeps the list and any running pass
 * in step when a child is disposed, and cardStackDispose disposes what is left and marks running
 * passes gone.
 */
#include "src/gui/CardStack.h"

#include <algorithm>
#include <cstring>

#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/CardStack";

void cardStackInit(CardStack *stack) {
    // Zeroes every field first, so insets, background and updateIndex start at zero or null before
    // componentInit fills in the component part.
    std::memset(stack, 0, sizeof *stack);
    componentInit(&stack->c, cardStackDispose, cardStackComponentAt, cardStackUpdate, cardStackPaint);
    stack->c.preferredSize.pointer = stack;
    stack->c.preferredSize.getter = cardStackPreferredSize;
    stack->c.find = cardStackFind;
    aListInit(&stack->children, 2);
}

CardStack *cardStackNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<CardStack>(func, file, line, [](CardStack *s) { cardStackInit(s); });
}

void cardStackAdd(CardStack *stack, Component *child) {
    // Appending at count makes the new child the topmost: it paints last and is hit-tested first.
    childListInsert(&stack->c, &stack->children, stack->children.count, child, cardStackRemover);
}

void cardStackRemover(Listener *key, void *disposed, int) {
    auto *stack = static_cast<CardStack *>(key->data);
    // While the stack is disposing, childListDisposeAll walks the list by index, so returning here
    // keeps the list unchanged under that walk.
    if (stack->c.d.disposing) return;
    // Also moves the running pass back when the removed child sat at or before it, so the pass
    // does not skip the child that slid into its place.
    childListRemove("cardStackRemover", VORN_SRC, &stack->children, stack->updateIndex, disposed);
}

void cardStackDispose(Disposable *d) {
    auto *stack = reinterpret_cast<CardStack *>(d);
    // false disposes the bottom child first.
    childListDisposeAll(&stack->children, false);
    if (stack->children.data) aListUninit(&stack->children);
    stack->children = AList{};
    // Marks every pass running on the stack gone, so guiUpdatePass returns without touching the
    // stack again.
    guiPassGone(stack->updateIndex);
    stack->updateIndex = nullptr;
}

void cardStackLayout(CardStack *stack) {
    const Insets &in = stack->insets;
    // Unsigned subtraction wraps instead of overflowing. For example, w 100 with insets 4 and 6
    // gives 90, while w 8 with the same insets gives -2.
    int32_t w = guiSub(guiSub(stack->c.w, in.left), in.right), h = guiSub(guiSub(stack->c.h, in.top), in.bottom);
    for (uint32_t i = 0; i < stack->children.count; i++) {
        Component *child = childListGet(&stack->children, i);
        child->x = in.left;
        child->y = in.top;
        child->w = w;
        child->h = h;
    }
}

Dimension cardStackPreferredSize(VsDimension *source) {
    auto *stack = static_cast<CardStack *>(source->pointer);
    // Sums are kept in 64 bits and clamped only at the end. For example, a child 2147483000 wide
    // plus 1000 of insets clamps to INT32_MAX instead of overflowing.
    int64_t w = 0, h = 0;
    for (uint32_t i = 0; i < stack->children.count; i++) {
        Dimension d = vsGet(childListGet(&stack->children, i)->preferredSize);
        w = std::max<int64_t>(w, d.w);
        h = std::max<int64_t>(h, d.h);
    }
    const Insets &in = stack->insets;
    w += int64_t(in.left) + in.right;
    h += int64_t(in.top) + in.bottom;
    return Dimension{int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX))};
}

Component *cardStackComponentAt(Component *c, int32_t x, int32_t y) {
    auto *stack = reinterpret_cast<CardStack *>(c);
    cardStackLayout(stack);
    // Goes from the top down. A child whose componentAt returns null lets the hit fall through to
    // the child below it.
    for (uint32_t i = stack->children.count; i-- > 0;) {
        Component *child = childListGet(&stack->children, i);
        if (!child) continue;
        // The 64-bit difference keeps far-off positions from overflowing before the bounds test.
        int64_t lx = int64_t(x) - child->x, ly = int64_t(y) - child->y;
        if (lx >= 0 && lx < child->w && ly >= 0 && ly < child->h) {
            Component *hit = child->componentAt(child, int32_t(lx), int32_t(ly));
            if (hit) return hit;
        }
    }
    return nullptr;
}

void cardStackUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *stack = reinterpret_cast<CardStack *>(c);
    cardStackLayout(stack);
    // childListGet returns null past the end, which ends the pass.
    guiUpdatePass(&stack->updateIndex, mouseX, mouseY,
                  [stack](int64_t i) { return childListGet(&stack->children, i); });
}

void cardStackPaint(Component *c) {
    auto *stack = reinterpret_cast<CardStack *>(c);
    cardStackLayout(stack);
    backgroundPaint(&stack->background, c);
    for (uint32_t i = 0; i < stack->children.count; i++) {
        Component *child = childListGet(&stack->children, i);
        // Moves the origin to the child's corner and clips to its rectangle, then restores both.
        PaintState saved = paintPush(child->x, child->y, child->w, child->h);
        child->paint(child);
        paintPop(saved);
    }
}

Component *cardStackFind(Component *c, ComponentPredicate predicate, const void *argument) {
    // The stack is tested before its children, and the children are tested bottom first.
    if (predicate(c, argument)) return c;
    auto *stack = reinterpret_cast<CardStack *>(c);
    for (uint32_t i = 0; i < stack->children.count; i++) {
        Component *child = childListGet(&stack->children, i);
        Component *found = child->find(child, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
