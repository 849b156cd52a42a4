/*
 * Sets up the shared Component fields, supplies the stock slot functions and a name predicate for
 * find, and converts coordinates by walking the parent chain. componentInit registers
 * componentForget on the component's own Disposable, so a disposed component is dropped from the
 * GUI's hover and capture state. Containers register their remover on each child through
 * componentListenChild, with the container as both data and other.
 */
#include "src/gui/Component.h"

#include <cstring>

#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/Component";

void componentInit(Component *c, DisposeFn disposeFn, ComponentAtFn componentAt, ComponentUpdateFn update,
                   ComponentPaintFn paint) {
    disposableInitL("componentInit", VORN_SRC, __LINE__, &c->d, disposeFn);
    Listener key{};
    key.callback = componentForget;
    listenerAdd(&c->d.listeners, key);
    c->flags = 0;
    c->parent = nullptr;
    c->x = c->y = c->w = c->h = 0;
    c->preferredSize = VsDimension{};
    c->componentAt = componentAt;
    c->update = update;
    c->userData[0] = c->userData[1] = 0;
    // The default find tests only the component itself; containers replace it to search their
    // children too.
    c->find = componentFindSelf;
    c->paint = paint;
    c->tooltip = VsStr{};
    c->tooltipAnchor = VsPoint{};
    c->tooltipAnchor.pointer = c;
    // The getter reads the current size at each call, so the anchor follows resizing. For example,
    // an 80 by 20 component gives (40, 20), the middle of its bottom edge.
    c->tooltipAnchor.getter = componentTooltipAnchor;
    c->tooltipAlign = VsFloatPair{};
    c->tooltipAlign.value = FloatPair{0.5f, 0.0f};
}

Component *componentAtSelf(Component *c, int32_t, int32_t) { return c; }
Component *componentAtNone(Component *, int32_t, int32_t) { return nullptr; }
void componentNoop(Component *, int32_t, int32_t) {}
void componentNoop(Component *) {}

Component *componentFindSelf(Component *c, ComponentPredicate predicate, const void *argument) {
    return predicate(c, argument) ? c : nullptr;
}

Point componentTooltipAnchor(VsPoint *source) {
    auto *c = static_cast<Component *>(source->pointer);
    return Point{c->w / 2, c->h};
}

bool componentHasName(Component *c, const void *argument) {
    const char *name = c->d.name;
    const char *text = static_cast<const char *>(argument);
    // When either name is null, the result is a match only if both are null.
    if (!name || !text) return name == text;
    return std::strcmp(name, text) == 0;
}

void componentForget(Listener *, void *disposed, int) {
    if (guiState.hover == disposed) guiState.hover = nullptr;
    if (guiState.captured == disposed) {
        // The mouse capture mask is cleared together with the captured pointer.
        guiState.captured = nullptr;
        guiState.captureMask = 0;
    }
}

// Positions are added in unsigned arithmetic: far-off components wrap instead of overflowing.
static int32_t addI(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
static int32_t subI(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// x, y are in c's own coordinates, and the offsets of c and each ancestor up to and including the
// root are added. For example, (1, 1) in a child at (5, 5) of a root at (10, 20) gives (16, 26).
Point componentToRoot(const Component *c, int32_t x, int32_t y) {
    for (; c; c = c->parent) {
        x = addI(x, c->x);
        y = addI(y, c->y);
    }
    return Point{x, y};
}

// This is the inverse of componentToRoot: the same chain of offsets is subtracted.
Point componentFromRoot(const Component *c, int32_t x, int32_t y) {
    for (; c; c = c->parent) {
        x = subI(x, c->x);
        y = subI(y, c->y);
    }
    return Point{x, y};
}

Point componentFromDescendant(const Component *ancestor, const Component *descendant, int32_t x, int32_t y) {
    // Stops before ancestor, so ancestor's own offset is not added and the result is in ancestor's
    // coordinates.
    for (const Component *c = descendant; c != ancestor; c = c->parent) {
        if (!c) THROW(EX_ILLEGAL, "src must be a descendant of dst");
        x = addI(x, c->x);
        y = addI(y, c->y);
    }
    return Point{x, y};
}

// A component counts as its own ancestor.
bool componentIsAncestor(const Component *a, const Component *b) {
    for (; b; b = b->parent)
        if (a == b) return true;
    return false;
}

void componentListenChild(Component *container, Component *child, ListenerCallback remover) {
    Listener key{};
    key.other = &container->d;
    key.callback = remover;
    key.data = container;
    listenerAdd(&child->d.listeners, key);
}
