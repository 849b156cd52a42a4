#pragma once
// The base of every GUI element. The GUI is a retained tree: containers own their children,
// each child knows its parent, and the tree is driven once a frame from its root (hit test,
// update, paint; see GUI.h). There are no shared method tables: each component carries its
// own slot functions and value sources, and a widget kind is a record that embeds a
// Component (or a record that begins with one) as its first member.
//
// Coordinates are GUI units; a component's x, y are its top-left corner in its parent.
#include <cstdint>

#include "Vorn/src/Disposable.h"
#include "src/gui/ValueSource.h"

struct Component;

// Insets of a container or label, GUI units.
struct Insets {
    int32_t left, top, right, bottom;
};

typedef Component *(*ComponentAtFn)(Component *c, int32_t x, int32_t y);
typedef void (*ComponentUpdateFn)(Component *c, int32_t x, int32_t y);
typedef bool (*ComponentPredicate)(Component *c, const void *argument);
typedef Component *(*ComponentFindFn)(Component *c, ComponentPredicate predicate, const void *argument);
typedef void (*ComponentPaintFn)(Component *c);

enum : uint32_t {
    COMPONENT_WINDOW = 1,
    COMPONENT_DESKTOP = 2,
    // Bits 8 to 15: the component has asked for mouse button 0 to 7 (guiMouseButton), so it
    // takes presses of that button itself rather than leaving them to the component around it.
    COMPONENT_ASKS_BUTTON0 = 1u << 8,
};

struct Component {
    Disposable d;              // its name is the component's name
    uint32_t flags;
    Component *parent;         // set by the container's add; never cleared by the toolkit
    int32_t x, y, w, h;
    VsDimension preferredSize;
    ComponentAtFn componentAt;  // (x, y) in the component's coordinates
    ComponentUpdateFn update;   // every frame, with the mouse in the component's coordinates
    uintptr_t userData[2];      // the creator's; a Window's title keeps its Window in the first
    ComponentFindFn find;
    ComponentPaintFn paint;     // (0, 0) is the top-left corner; translated and clipped by the caller
    VsStr tooltip;              // null text: no tooltip
    VsPoint tooltipAnchor;      // where the tooltip box is placed, in the component's coordinates
    VsFloatPair tooltipAlign;   // which point of the box sits on the anchor
};

void componentInit(Component *c, DisposeFn disposeFn, ComponentAtFn componentAt, ComponentUpdateFn update,
                   ComponentPaintFn paint);

Component *componentAtSelf(Component *c, int32_t x, int32_t y);
Component *componentAtNone(Component *c, int32_t x, int32_t y);
void componentNoop(Component *c, int32_t x, int32_t y);  // an update that does nothing
void componentNoop(Component *c);                        // a paint that does nothing
Component *componentFindSelf(Component *c, ComponentPredicate predicate, const void *argument);
Point componentTooltipAnchor(VsPoint *source);
// argument: a NUL-terminated text compared with the component's name byte for byte.
bool componentHasName(Component *c, const void *argument);
void componentForget(Listener *key, void *disposed, int arg);

Point componentToRoot(const Component *c, int32_t x, int32_t y);
Point componentFromRoot(const Component *c, int32_t x, int32_t y);
// Raises 0x1 "src must be a descendant of dst" when descendant lies outside ancestor's tree.
Point componentFromDescendant(const Component *ancestor, const Component *descendant, int32_t x, int32_t y);
bool componentIsAncestor(const Component *a, const Component *b);

// A container's remover: the listener key every container registers on each child (other =
// the container, callback = its remover, data = the container).
void componentListenChild(Component *container, Component *child, ListenerCallback remover);

// Generated-constructor helper: allocates a T with the caller's location, runs init on it in
// a try block (the block is released when init raises) and makes the record its own heap
// block. init receives the new record.
template <class T, class Init> inline T *componentNewL(const char *func, const char *file, int32_t line, Init &&init) {
    return disposableNewL<T>(func, file, line, init);
}
