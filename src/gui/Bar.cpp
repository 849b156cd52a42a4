/*
 * A Component that lays its children along one axis, keeping each child with its weight in a PList
 * of BarEntry. barInsert hangs barRemover on each child's listeners. A child disposed elsewhere
 * then leaves the list, its weight leaves totalWeight, and a running update pass is told the
 * removed index. The component callbacks for hit test, update and paint run barLayout first, which
 * writes positions and sizes straight into the children; the LaidOut variants skip that step.
 * barDispose disposes the children itself, and barRemover ignores them while the bar is being
 * disposed.
 */
#include "src/gui/Bar.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/Bar";

void barInit(Bar *bar, uint8_t vertical) {
    std::memset(bar, 0, sizeof *bar);
    // Registers the component callbacks; preferred size comes from barPreferredSize with the bar
    // as its pointer.
    componentInit(&bar->c, barDispose, barComponentAt, barUpdate, barPaint);
    bar->c.preferredSize.pointer = bar;
    bar->c.preferredSize.getter = barPreferredSize;
    bar->c.find = barFind;
    // Centred on both axes and filling the cross size until changed; the list starts with room for
    // 8 entries.
    bar->alignX = bar->alignY = 0.5f;
    bar->vertical = vertical ? 1 : 0;
    bar->fill = 1;
    pListInit(&bar->children, 8, sizeof(BarEntry));
}

Bar *barNewL(const char *func, const char *file, int32_t line, uint8_t vertical) {
    // componentNewL allocates the Bar and runs barInit in it, with vertical captured by value.
    return componentNewL<Bar>(func, file, line, [=](Bar *b) { barInit(b, vertical); });
}
Bar *barNewLH(const char *func, const char *file, int32_t line) { return barNewL(func, file, line, 0); }
Bar *barNewLV(const char *func, const char *file, int32_t line) { return barNewL(func, file, line, 1); }

static BarEntry *entries(const Bar *bar) { return reinterpret_cast<BarEntry *>(bar->children.data); }

uint32_t barCount(const Bar *bar) { return bar->children.count; }
// i must be below barCount.
Component *barGet(const Bar *bar, uint32_t i) { return entries(bar)[i].child; }

void barAdd(Bar *bar, Component *child, double weight) { barInsert(bar, bar->children.count, child, weight); }

// The bar takes the child on success; on any failure the child is disposed here, so the caller
// never has to.
void barAddOrDispose(Bar *bar, Component *child, double weight) {
    TRY
        barAdd(bar, child, weight);
    CATCH(EX_ANY)
        dispose(&child->d);
        RETHROW();
    END_TRY
}

void barInsert(Bar *bar, uint32_t index, Component *child, double weight) {
    // Both checks come before any change, so a raise leaves bar and child as they were.
    if (child == &bar->c) THROW(EX_ILLEGAL, "Cannot add component to itself");
    if (index > bar->children.count) THROW(EX_ILLEGAL, "Index %zu is past the end of the list", size_t(index));
    Listener key{};
    key.other = &bar->c.d;
    key.callback = barRemover;
    key.data = bar;
    // The listener goes on first so a failing list insert can be undone by removing it; if
    // listenerAdd itself raises, the list is untouched.
    listenerAdd(&child->d.listeners, key);
    BarEntry e{child, weight, Dimension{0, 0}};
    TRY
        pListInsertV(&bar->children, index, 1, &e);
    CATCH(EX_ANY)
        listenerRemove(&child->d.listeners, key);
        RETHROW();
    END_TRY
    child->parent = &bar->c;
    bar->totalWeight += weight;
}

void barRemover(Listener *key, void *disposed, int) {
    auto *bar = static_cast<Bar *>(key->data);
    // While barDispose runs, the list is released as a whole, so entries are not removed one by
    // one.
    if (bar->c.d.disposing) return;
    uint32_t n = bar->children.count;
    BarEntry *e = entries(bar);
    uint32_t i = 0;
    while (i < n && e[i].child != disposed) i++;
    // A notice for a child not in the list raises instead of removing anything.
    if (i == n) THROW(EX_GAME_STATE, "Missing child");
    bar->totalWeight -= e[i].weight;
    pListRemove(&bar->children, i);
    // Lets a running update pass adjust its position for the removed index i.
    guiPassRemoved(bar->updateIndex, i);
}

void barDispose(Disposable *d) {
    auto *bar = reinterpret_cast<Bar *>(d);
    if (bar->children.data) {
        // Walks back from the last child; the bound test skips indices past a list that shrank
        // while an earlier child was disposed.
        for (uint32_t i = bar->children.count; i-- > 0;)
            if (i < bar->children.count) dispose(&entries(bar)[i].child->d);
        pListUninit(&bar->children);
        // Nulling data and count makes a second dispose and barClear see an empty bar.
        bar->children.data = nullptr;
        bar->children.count = 0;
    }
    guiPassGone(bar->updateIndex);
    bar->updateIndex = nullptr;
}

void barClear(Bar *bar) {
    while (bar->children.data && bar->children.count) {
        uint32_t before = bar->children.count;
        // Disposing the last child normally removes it through barRemover, so the count drops by
        // one each round.
        dispose(&entries(bar)[before - 1].child->d);
        if (bar->children.count >= before) break;  // a child already being disposed stays until it is gone
    }
}

// ---------------------------------------------------------------- layout

static int64_t clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// The stored dimension is a minimum except for a horizontal width, where stored.w is added to the
// children's sum. Example: horizontal, widths 10, 20 and 30, spacing 5, insets 2 per side,
// stored.w 0 gives 2 + 2 + 0 + 60 + 10 = 74.
Dimension barPreferredSize(VsDimension *source) {
    auto *bar = static_cast<Bar *>(source->pointer);
    Dimension stored = source->value;
    uint32_t n = bar->children.count;
    int64_t sum = 0, most = 0;
    for (uint32_t i = 0; i < n; i++) {
        Component *child = entries(bar)[i].child;
        Dimension p = vsGet(child->preferredSize);
        int64_t main = bar->vertical ? p.h : p.w, cross = bar->vertical ? p.w : p.h;
        sum += main;
        most = std::max(most, cross);
    }
    // n children have n - 1 gaps; an empty bar has none.
    int64_t gaps = n ? int64_t(bar->spacing) * (n - 1) : 0;
    const Insets &in = bar->insets;
    int64_t w, h;
    if (bar->vertical) {
        w = int64_t(in.left) + in.right + std::max<int64_t>(stored.w, most);
        h = std::max<int64_t>(stored.h, int64_t(in.top) + in.bottom + sum + gaps);
    } else {
        w = int64_t(in.left) + in.right + stored.w + sum + gaps;
        h = std::max<int64_t>(stored.h, int64_t(in.top) + in.bottom + most);
    }
    // Sums are kept in 64 bits and clamped into int32 range only here.
    return Dimension{int32_t(clamp32(w)), int32_t(clamp32(h))};
}

void barLayout(Bar *bar) {
    uint32_t n = bar->children.count;
    // An empty bar leaves nothing to place.
    if (!n) return;
    const Insets &in = bar->insets;
    bool vertical = bar->vertical;
    int64_t availW = int64_t(bar->c.w) - in.left - in.right;
    int64_t availH = int64_t(bar->c.h) - in.top - in.bottom;
    int64_t sum = 0;
    // Each size is kept in its child's entry (found anew each time: a getter is arbitrary
    // code and may add or remove children, and a size moves with its entry).
    for (uint32_t i = 0; i < n && i < bar->children.count; i++) {
        Dimension p = vsGet(entries(bar)[i].child->preferredSize);
        // The child may be gone after its getter ran, so the entry is written only if that index
        // still exists.
        if (i < bar->children.count) entries(bar)[i].size = p;
        sum += vertical ? p.h : p.w;
    }
    // Lay out only the entries that are still there.
    n = std::min(n, bar->children.count);
    int64_t availMain = vertical ? availH : availW, availCross = vertical ? availW : availH;
    int64_t insetMain = vertical ? in.top : in.left, insetCross = vertical ? in.left : in.top;
    float alignMain = vertical ? bar->alignY : bar->alignX, alignCross = vertical ? bar->alignX : bar->alignY;
    // May be negative; weighted children then shrink, with sizes floored at 0 below.
    int64_t remaining = availMain - sum - int64_t(bar->spacing) * (n - 1);
    double total = bar->totalWeight;
    // With weights, the leftover is shared out and the row starts at the inset. Without weights,
    // each child keeps its preferred size and the block is placed by the alignment: 40 left over
    // at alignX 0.5 starts 20 past the inset.
    double start = total > 0.0 ? double(insetMain)
                               : double(insetMain) + double(std::lround(float(remaining) * alignMain));
    for (uint32_t i = 0; i < n; i++) {
        BarEntry &e = entries(bar)[i];
        Component *child = e.child;
        Dimension p = e.size;
        int64_t m = vertical ? p.h : p.w, cs = vertical ? p.w : p.h;
        double end = start + double(m);
        // Example: width 100, no insets, spacing 0, children 20 and 30 with weights 1 and 3:
        // remaining 50, the first ends at 32.5 and the second at 100.
        if (total > 0.0) end += double(remaining) * e.weight / total;
        int32_t pos, size;
        if (vertical) {
            // Edges come from one running double, so neighbours meet exactly. Vertical truncates
            // (32 and 68 in the example) and horizontal rounds (33 and 67).
            int32_t a = guiClampI32(std::trunc(start)), b = guiClampI32(std::trunc(end));
            pos = a;
            size = int32_t(std::max<int64_t>(0, int64_t(b) - a));
        } else {
            int32_t a = guiClampI32(std::round(start)), b = guiClampI32(std::round(end));
            pos = a;
            size = int32_t(std::max<int64_t>(0, int64_t(b) - a));
        }
        int64_t crossPos, crossSize;
        // Fill gives each child the whole inner cross extent; otherwise it keeps its preferred
        // cross size, aligned in that extent.
        if (bar->fill) {
            crossPos = insetCross;
            crossSize = availCross;
        } else {
            crossSize = cs;
            crossPos = insetCross + std::lround(float(availCross - cs) * alignCross);
        }
        if (vertical) {
            child->y = pos;
            child->h = size;
            child->x = int32_t(clamp32(crossPos));
            child->w = int32_t(clamp32(crossSize));
        } else {
            child->x = pos;
            child->w = size;
            child->y = int32_t(clamp32(crossPos));
            child->h = int32_t(clamp32(crossSize));
        }
        start = end + double(bar->spacing);
    }
}

// ---------------------------------------------------------------- slots

Component *barComponentAt(Component *c, int32_t x, int32_t y) {
    barLayout(reinterpret_cast<Bar *>(c));
    return barComponentAtLaidOut(c, x, y);
}

Component *barComponentAtLaidOut(Component *c, int32_t x, int32_t y) {
    auto *bar = reinterpret_cast<Bar *>(c);
    for (uint32_t i = 0; i < bar->children.count; i++) {
        Component *child = entries(bar)[i].child;
        int64_t lx = int64_t(x) - child->x, ly = int64_t(y) - child->y;
        // The first child containing the point decides: its own answer or, if that is null, the
        // loop stops and the bar's opacity decides. Example: point (15, 5) over a child at x 10
        // asks it about (5, 5).
        if (lx >= 0 && lx < child->w && ly >= 0 && ly < child->h) {
            Component *hit = child->componentAt(child, int32_t(lx), int32_t(ly));
            if (hit) return hit;
            break;
        }
    }
    return bar->opaque ? c : nullptr;
}

void barUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    barLayout(reinterpret_cast<Bar *>(c));
    barUpdateLaidOut(c, mouseX, mouseY);
}

void barUpdateLaidOut(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *bar = reinterpret_cast<Bar *>(c);
    // Indices outside the current list map to null, since children may be removed while the pass
    // runs.
    guiUpdatePass(&bar->updateIndex, mouseX, mouseY, [bar](int64_t i) -> Component * {
        return i >= 0 && uint64_t(i) < bar->children.count ? entries(bar)[i].child : nullptr;
    });
}

void barPaint(Component *c) {
    barLayout(reinterpret_cast<Bar *>(c));
    barPaintLaidOut(c);
}

void barPaintLaidOut(Component *c) {
    auto *bar = reinterpret_cast<Bar *>(c);
    backgroundPaint(&bar->background, c);
    for (uint32_t i = 0; i < bar->children.count; i++) {
        Component *child = entries(bar)[i].child;
        // Each child paints inside a state pushed for its rectangle; paintPop restores the bar's
        // state afterwards.
        PaintState saved = paintPush(child->x, child->y, child->w, child->h);
        child->paint(child);
        paintPop(saved);
    }
}

Component *barFind(Component *c, ComponentPredicate predicate, const void *argument) {
    // Pre-order, depth first: the bar itself, then each child's subtree in list order; the first
    // match wins.
    if (predicate(c, argument)) return c;
    auto *bar = reinterpret_cast<Bar *>(c);
    for (uint32_t i = 0; i < bar->children.count; i++) {
        Component *child = entries(bar)[i].child;
        Component *found = child->find(child, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
