/*
 * Implements the scrolling widgets. A Scroller draws a track with a knob placed and sized from its
 * position, minimum, maximum and visible values, and turns presses and drags into new positions
 * through position.set. A ScrollView holds one content component, makes it at least its own size
 * and clamps its offset so it cannot scroll past an edge; the scroll offset is stored as negative
 * content x and y. A ScrollBar is a Bar of two arrow buttons around a Scroller whose values are
 * getters reading that view, so dragging or clicking writes straight into the content offset. A
 * ScrollPane places a view, two bars and a corner, and re-runs that layout before each update, hit
 * test and paint.
 */
#include "src/gui/ScrollPane.h"

#include <algorithm>
#include <cstring>

#include "Vorn/src/tk/Input.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Sprite.h"

static const char VORN_SRC[] = "src/gui/ScrollPane";

// Saturates 64-bit results into int32, so very large sizes give the extreme value rather than
// wrapping.
static int32_t clampI(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// n / d rounded to the nearest integer, halves away from zero; d > 0.
static __int128 roundDiv(__int128 n, __int128 d) { return n >= 0 ? (n + d / 2) / d : (n - d / 2) / d; }

// ---------------------------------------------------------------- Scroller

void scrollerSetStored(Scroller *s, int32_t value) { s->position.source.value = value; }

void scrollerInit(Scroller *s, uint8_t vertical) {
    std::memset(s, 0, sizeof *s);
    componentInit(&s->c, nullptr, componentAtSelf, scrollerUpdate, scrollerPaint);
    s->vertical = vertical ? 1 : 0;
    s->trackColor = vsValue<uint32_t>(paletteColor(PALETTE_PANEL));
    s->knobColor = vsValue<uint32_t>(paletteColor(PALETTE_FACE));
    s->position.source = vsValue<int32_t>(0);
    // By default position.set writes into the stored source value. ScrollBar replaces both the
    // source and the setter.
    s->position.set = scrollerSetStored;
    s->minimum = vsValue<int32_t>(0);
    s->maximum = vsValue<int32_t>(100);
    s->visible = vsValue<int32_t>(20);
    s->grab = 0;
    // Only the thickness across the track is preferred; the length is left to the layout.
    s->c.preferredSize.value = vertical ? Dimension{12, 0} : Dimension{0, 12};
}

Scroller *scrollerNewL(const char *func, const char *file, int32_t line, uint8_t vertical) {
    return componentNewL<Scroller>(func, file, line, [=](Scroller *s) { scrollerInit(s, vertical); });
}
Scroller *scrollerNewLH(const char *func, const char *file, int32_t line) { return scrollerNewL(func, file, line, 0); }
Scroller *scrollerNewLV(const char *func, const char *file, int32_t line) { return scrollerNewL(func, file, line, 1); }

namespace {
struct ScrollerValues {
    int64_t pos, min, max, vis, range, total, length;
};
}  // namespace

static ScrollerValues scrollerValues(Scroller *s) {
    ScrollerValues v;
    v.pos = vsGet(s->position.source);
    v.min = vsGet(s->minimum);
    v.max = vsGet(s->maximum);
    v.vis = vsGet(s->visible);
    // total is range plus the visible part, and it is the divisor that maps values to track
    // pixels. length is the track's size in pixels along the scroll direction.
    v.range = v.max - v.min;
    v.total = v.range + v.vis;
    v.length = s->vertical ? s->c.h : s->c.w;
    return v;
}

void scrollerPaint(Component *c) {
    auto *s = reinterpret_cast<Scroller *>(c);
    ScrollerValues v = scrollerValues(s);
    uint32_t knob = vsGet(s->knobColor);
    // Without a range, or with a visible amount that leaves nothing to scale by, the knob
    // fills the track.
    if (v.range < 1 || v.total < 1) {
        paintBorder(c->w, c->h, knob, 1, false, true);
        return;
    }
    uint32_t track = vsGet(s->trackColor);
    // Computes the knob edges in pixels, rounded. With length 100, minimum 0, maximum 80, visible
    // 20 and position 40: range is 80, total is 100, a = 100 × 40 / 100 = 40 and b = 100 × 60 /
    // 100 = 60. The products are taken in 128 bits so they cannot overflow.
    int32_t a = clampI(int64_t(roundDiv(__int128(v.length) * (v.pos - v.min), v.total)));
    int32_t b = clampI(int64_t(roundDiv(__int128(v.length) * (v.pos - v.min + v.vis), v.total)));
    int32_t L = int32_t(v.length);
    // Paints three pieces along the track, each at the origin after a translation: the track
    // before the knob, the bevelled knob, then the track after it. The push and pop keep the
    // translation local.
    guiGL.pushMatrix();
    if (s->vertical) {
        paintSolid(c->w, a, track);
        guiGL.translatef(0.0f, GLfloat(a), 0.0f);
        paintBorder(c->w, b - a, knob, 1, false, true);
        guiGL.translatef(0.0f, GLfloat(b - a), 0.0f);
        paintSolid(c->w, L - b, track);
    } else {
        paintSolid(a, c->h, track);
        guiGL.translatef(GLfloat(a), 0.0f, 0.0f);
        paintBorder(b - a, c->h, knob, 1, false, true);
        guiGL.translatef(GLfloat(b - a), 0.0f, 0.0f);
        paintSolid(L - b, c->h, track);
    }
    guiGL.popMatrix();
    GGL_CHECK();
}

void scrollerUpdate(Component *c, int32_t x, int32_t y) {
    auto *s = reinterpret_cast<Scroller *>(c);
    ScrollerValues v = scrollerValues(s);
    if (v.range < 1) return;
    // The pointer coordinate is scaled by total, so it compares directly with knob edges expressed
    // as length × value, without any division.
    __int128 t = __int128(s->vertical ? y : x) * v.total;
    GuiMouseState state = guiMouseButton(c, 0);
    if (state == GUI_MOUSE_PRESSED) {
        __int128 u = __int128(v.length) * (v.pos - v.min), w = __int128(v.length) * (v.pos - v.min + v.vis);
        // On a press, grab records where in the knob the pointer is, in those scaled units. A
        // press outside the knob takes half the knob instead, so dragging centres the knob on the
        // pointer. With the numbers above, a press at 50 gives t = 5000, u = 4000, w = 6000 and
        // grab = 1000.
        __int128 g = u <= t && t < w ? t - u : (w - u) / 2;
        s->grab = int64_t(std::clamp<__int128>(g, INT64_MIN, INT64_MAX));
    } else if (state == GUI_MOUSE_RELEASED || state == GUI_MOUSE_HELD) {
        // A track that has shrunk to nothing gives no position.
        if (v.length < 1) return;
        // The new value is (t - grab) / length, rounded, because range cancels out. Dragging to 70
        // with grab 1000 gives (7000 - 1000) / 100 = 60. The value is clamped to 0..range before
        // minimum is added back, which keeps the knob on the track.
        __int128 n = roundDiv((t - s->grab) * v.range, __int128(v.length) * v.range);
        n = std::clamp<__int128>(n, 0, v.range);
        s->position.set(s, int32_t(v.min + int64_t(n)));
    }
}

// ---------------------------------------------------------------- ScrollView

static void scrollViewContentGone(Listener *key, void *disposed, int) {
    auto *view = static_cast<ScrollView *>(key->data);
    // Forgets the content once it is disposed, so the view stops painting and updating it.
    if (view->content == disposed) view->content = nullptr;
}

void scrollViewInit(ScrollView *view, Component *content) {
    std::memset(view, 0, sizeof *view);
    componentInit(&view->c, scrollViewDispose, scrollViewComponentAt, scrollViewUpdate, scrollViewPaint);
    view->c.find = scrollViewFind;
    view->c.d.name = "ScrollView";
    view->stepX = view->stepY = 20;
    if (content) {
        // The listener ties the content's disposal back to this view, and the view becomes the
        // content's parent.
        Listener key{};
        key.other = &view->c.d;
        key.callback = scrollViewContentGone;
        key.data = view;
        listenerAdd(&content->d.listeners, key);
        view->content = content;
        content->parent = &view->c;
    }
}

ScrollView *scrollViewNewL(const char *func, const char *file, int32_t line, Component *content) {
    return componentNewL<ScrollView>(func, file, line, [=](ScrollView *v) { scrollViewInit(v, content); });
}

void scrollViewDispose(Disposable *d) {
    auto *view = reinterpret_cast<ScrollView *>(d);
    Component *content = view->content;
    // content is cleared before the dispose call, so nothing reached during that dispose finds the
    // view still pointing at it.
    view->content = nullptr;
    if (content) dispose(&content->d);
}

void scrollViewLayout(ScrollView *view) {
    Component *content = view->content;
    if (!content) return;
    Dimension p = vsGet(content->preferredSize);
    // The content is at least as large as the view and at least its own preferred size, so the
    // clamps below always have a non-negative upper bound.
    content->w = std::max(view->c.w, p.w);
    content->h = std::max(view->c.h, p.h);
    // The scroll offset is the negated content position, clamped to 0..(content size - view size).
    // For example, content 300 high in a view 100 high with y = -250 is pulled back to y = -200.
    int64_t ox = -int64_t(content->x), oy = -int64_t(content->y);
    ox = std::min<int64_t>(std::max<int64_t>(ox, 0), int64_t(content->w) - view->c.w);
    oy = std::min<int64_t>(std::max<int64_t>(oy, 0), int64_t(content->h) - view->c.h);
    content->x = clampI(-ox);
    content->y = clampI(-oy);
}

void scrollViewUpdate(Component *c, int32_t x, int32_t y) {
    auto *view = reinterpret_cast<ScrollView *>(c);
    Component *content = view->content;
    if (mouseWheel != 0 && content) {
        Component *t = guiState.captured ? guiState.captured : guiState.hover;
        // The wheel moves the content by stepY per notch, but only when componentIsAncestor holds
        // between the view and the captured component (or the hovered one when nothing is
        // captured). Layout then clamps the result.
        if (t && componentIsAncestor(c, t)) content->y = clampI(int64_t(content->y) + int64_t(view->stepY) * mouseWheel);
    }
    scrollViewLayout(view);
    if (content) content->update(content, guiSub(x, content->x), guiSub(y, content->y));
}

Component *scrollViewComponentAt(Component *c, int32_t x, int32_t y) {
    auto *view = reinterpret_cast<ScrollView *>(c);
    scrollViewLayout(view);
    Component *content = view->content;
    // Without content, or where the content reports no hit, the view itself takes the hit, so
    // clicks never fall through it.
    if (!content) return c;
    Component *hit = content->componentAt(content, guiSub(x, content->x), guiSub(y, content->y));
    return hit ? hit : c;
}

void scrollViewPaint(Component *c) {
    auto *view = reinterpret_cast<ScrollView *>(c);
    scrollViewLayout(view);
    Component *content = view->content;
    if (!content) return;
    // The content paints in its own coordinates, its top-left corner at its offset inside the
    // view.
    PaintState saved = paintPush(content->x, content->y, content->w, content->h);
    content->paint(content);
    paintPop(saved);
}

Component *scrollViewFind(Component *c, ComponentPredicate predicate, const void *argument) {
    if (predicate(c, argument)) return c;
    Component *content = reinterpret_cast<ScrollView *>(c)->content;
    return content ? content->find(content, predicate, argument) : nullptr;
}

// ---------------------------------------------------------------- ScrollBar

static ScrollBar *barOf(VsInt *source) { return static_cast<ScrollBar *>(source->pointer); }

// Supplies the Scroller maximum: how far the content extends past the view, or 0 without content.
int32_t scrollBarRange(VsInt *source) {
    ScrollBar *bar = barOf(source);
    Component *content = bar->view->content;
    if (!content) return 0;
    return bar->bar.vertical ? guiSub(content->h, bar->view->c.h) : guiSub(content->w, bar->view->c.w);
}

// Supplies the Scroller visible amount: the view's own length, so the knob's share of the track is
// view size over content size.
int32_t scrollBarExtent(VsInt *source) {
    ScrollBar *bar = barOf(source);
    return bar->bar.vertical ? bar->view->c.h : bar->view->c.w;
}

// The position is the negated content offset, which is 0 at the start.
int32_t scrollBarPosition(VsInt *source) {
    ScrollBar *bar = barOf(source);
    Component *content = bar->view->content;
    if (!content) return 0;
    return bar->bar.vertical ? guiSub(0, content->y) : guiSub(0, content->x);
}

void scrollBarSetPosition(Scroller *scroller, int32_t value) {
    ScrollBar *bar = barOf(&scroller->position.source);
    Component *content = bar->view->content;
    if (!content) return;
    // Writing the negated value back moves the content; the view's next layout clamps it.
    if (bar->bar.vertical) content->y = guiSub(0, value);
    else content->x = guiSub(0, value);
}

void scrollBarBack(Button *button) {
    auto *bar = reinterpret_cast<ScrollBar *>(button->clickData[0]);
    ScrollView *view = bar->view;
    Component *content = view->content;
    if (!content) return;
    // Back moves the content towards the start by one step but never past offset 0.
    if (bar->bar.vertical) content->y = clampI(std::min<int64_t>(int64_t(content->y) + view->stepY, 0));
    else content->x = clampI(std::min<int64_t>(int64_t(content->x) + view->stepX, 0));
}

void scrollBarForward(Button *button) {
    auto *bar = reinterpret_cast<ScrollBar *>(button->clickData[0]);
    ScrollView *view = bar->view;
    Component *content = view->content;
    if (!content) return;
    // Forward moves one step the other way and stops where the content's far edge meets the
    // view's. For a view of 100 and content of 300, the floor is -200.
    if (bar->bar.vertical)
        content->y = clampI(std::max<int64_t>(int64_t(view->c.h) - content->h, int64_t(content->y) - view->stepY));
    else
        content->x = clampI(std::max<int64_t>(int64_t(view->c.w) - content->w, int64_t(content->x) - view->stepX));
}

Dimension scrollBarPreferredSize(VsDimension *source) {
    auto *bar = static_cast<ScrollBar *>(source->pointer);
    Dimension a = vsGet(bar->backButton.label.c.preferredSize);
    Dimension s = vsGet(bar->scroller.c.preferredSize);
    Dimension b = vsGet(bar->forwardButton.label.c.preferredSize);
    // Along the bar the three sizes are added, clamped to int32; across the bar the largest of the
    // three counts.
    if (bar->bar.vertical)
        return Dimension{std::max({a.w, s.w, b.w}), clampI(int64_t(a.h) + s.h + b.h)};
    return Dimension{clampI(int64_t(a.w) + s.w + b.w), std::max({a.h, s.h, b.h})};
}

static void arrowButton(Button *b, ScrollBar *bar, uint32_t sprite, ButtonFn click) {
    buttonInit(b);
    // The sprite is set only when scrollArrows is loaded; the caller's index selects the arrow
    // within it.
    if (guiSprites.scrollArrows) b->label.icons[0].sprite = vsValue<const Sprite *>(guiSprites.scrollArrows + sprite);
    b->label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
    b->click = click;
    // The click callbacks recover the ScrollBar from clickData[0].
    b->clickData[0] = reinterpret_cast<uintptr_t>(bar);
}

void scrollBarInit(ScrollBar *bar, uint8_t vertical, ScrollView *view) {
    std::memset(bar, 0, sizeof *bar);
    barInit(&bar->bar, vertical);
    bar->bar.c.d.name = "ScrollBar";
    bar->view = view;
    arrowButton(&bar->backButton, bar, vertical ? 2 : 0, scrollBarBack);
    barAdd(&bar->bar, &bar->backButton.label.c, 0.0);
    scrollerInit(&bar->scroller, vertical);
    barAdd(&bar->bar, &bar->scroller.c, 1.0);
    arrowButton(&bar->forwardButton, bar, vertical ? 3 : 1, scrollBarForward);
    barAdd(&bar->bar, &bar->forwardButton.label.c, 0.0);
    // The preferred size is replaced after the parts are added, with a getter that sums the three
    // parts.
    bar->bar.c.preferredSize = VsDimension{};
    bar->bar.c.preferredSize.pointer = bar;
    bar->bar.c.preferredSize.getter = scrollBarPreferredSize;
    Scroller *s = &bar->scroller;
    // From here on the scroller reads its range, visible length and position from the view through
    // getters, and setting a position moves the content. It therefore follows the view with no
    // copying step.
    s->minimum = vsValue<int32_t>(0);
    s->maximum.pointer = bar;
    s->maximum.getter = scrollBarRange;
    s->visible.pointer = bar;
    s->visible.getter = scrollBarExtent;
    s->position.source.pointer = bar;
    s->position.source.getter = scrollBarPosition;
    s->position.set = scrollBarSetPosition;
}

ScrollBar *scrollBarNewL(const char *func, const char *file, int32_t line, uint8_t vertical, ScrollView *view) {
    return componentNewL<ScrollBar>(func, file, line, [=](ScrollBar *b) { scrollBarInit(b, vertical, view); });
}
ScrollBar *scrollBarNewLH(const char *func, const char *file, int32_t line, ScrollView *view) {
    return scrollBarNewL(func, file, line, 0, view);
}
ScrollBar *scrollBarNewLV(const char *func, const char *file, int32_t line, ScrollView *view) {
    return scrollBarNewL(func, file, line, 1, view);
}

// ---------------------------------------------------------------- ScrollPane

static void cornerGone(Listener *key, void *disposed, int) {
    auto *pane = static_cast<ScrollPane *>(key->data);
    // A disposed custom corner is replaced by the built-in filler.
    if (pane->corner == disposed) pane->corner = &pane->filler.c;
}

static Listener cornerKey(ScrollPane *pane) {
    Listener key{};
    key.other = &pane->c.d;
    key.callback = cornerGone;
    key.data = pane;
    return key;
}

void scrollPaneInit(ScrollPane *pane, Component *content, uint32_t bars) {
    std::memset(pane, 0, sizeof *pane);
    componentInit(&pane->c, scrollPaneDispose, scrollPaneComponentAt, scrollPaneUpdate, scrollPanePaint);
    pane->c.find = scrollPaneFind;
    pane->corner = &pane->filler.c;
    pane->bars = bars;
    pane->cornerColor = paletteColor(PALETTE_PANEL);
    pane->c.preferredSize.pointer = pane;
    pane->c.preferredSize.getter = scrollPanePreferredSize;

    scrollViewInit(&pane->view, content);
    // The view, both bars and the filler are each bound to the pane's disposal and given the pane
    // as parent. The content was given the view as parent in scrollViewInit.
    bindDisposal(&pane->c.d, &pane->view.c.d);
    pane->view.c.parent = &pane->c;
    scrollBarInit(&pane->hBar, 0, &pane->view);
    bindDisposal(&pane->c.d, &pane->hBar.bar.c.d);
    pane->hBar.bar.c.parent = &pane->c;
    scrollBarInit(&pane->vBar, 1, &pane->view);
    bindDisposal(&pane->c.d, &pane->vBar.bar.c.d);
    pane->vBar.bar.c.parent = &pane->c;
    fillerInit(&pane->filler);
    // The filler reads the pane's cornerColor at paint time, so a later change to the colour
    // shows.
    pane->filler.background = Background{reinterpret_cast<uintptr_t>(pane), 0, scrollPaneCornerPaint};
    bindDisposal(&pane->c.d, &pane->filler.c.d);
    pane->filler.c.parent = &pane->c;
}

ScrollPane *scrollPaneNewL(const char *func, const char *file, int32_t line, Component *content, uint32_t bars) {
    return componentNewL<ScrollPane>(func, file, line, [=](ScrollPane *p) { scrollPaneInit(p, content, bars); });
}

void scrollPaneSetCorner(ScrollPane *pane, Component *component) {
    // Null restores the filler; setting the current corner again does nothing.
    if (!component) component = &pane->filler.c;
    if (component == pane->corner) return;
    // Only a custom corner gets the listener, since the filler is part of the pane. The new corner
    // is watched before the old corner's listener is removed.
    if (component != &pane->filler.c) listenerAdd(&component->d.listeners, cornerKey(pane));
    if (pane->corner != &pane->filler.c) listenerRemove(&pane->corner->d.listeners, cornerKey(pane));
    pane->corner = component;
    component->parent = &pane->c;
}

void scrollPaneDispose(Disposable *d) {
    auto *pane = reinterpret_cast<ScrollPane *>(d);
    // The corner is reset to the filler first; only a custom corner is then disposed.
    Component *corner = pane->corner;
    pane->corner = &pane->filler.c;
    if (corner && corner != &pane->filler.c) dispose(&corner->d);
    // guiPassGone marks any update pass running through updateGuard, which scrollPaneUpdate checks
    // after each part.
    guiPassGone(pane->updateGuard);
    pane->updateGuard = nullptr;
}

void scrollPaneCornerPaint(Component *filler, uintptr_t pane, uintptr_t) {
    paintSolid(filler->w, filler->h, reinterpret_cast<ScrollPane *>(pane)->cornerColor);
}

static void place(Component *c, int32_t x, int32_t y, int32_t w, int32_t h) {
    c->x = x;
    c->y = y;
    c->w = w;
    c->h = h;
}

void scrollPaneLayout(ScrollPane *pane) {
    // A bar left out of bars contributes 0, but the corner's preferred size still sets the strip
    // sizes. Example: W = 200, H = 100, both bars 12 thick and a corner asking 0 × 0 give T = B =
    // 12, right = 188 and bottom = 88. hBar gets (0, 88, 188, 12), vBar (188, 0, 12, 88), the
    // corner (188, 88, 12, 12) and the view (0, 0, 188, 88).
    bool v = pane->bars & SCROLL_PANE_V, h = pane->bars & SCROLL_PANE_H;
    int32_t bh = h ? vsGet(pane->hBar.bar.c.preferredSize).h : 0;
    int32_t bw = v ? vsGet(pane->vBar.bar.c.preferredSize).w : 0;
    Dimension cs = vsGet(pane->corner->preferredSize);
    int32_t T = std::max(bw, cs.w), B = std::max(bh, cs.h);
    int32_t W = pane->c.w, H = pane->c.h;
    int32_t right = guiSub(W, T), bottom = guiSub(H, B);
    place(&pane->hBar.bar.c, 0, bottom, right, B);
    place(&pane->vBar.bar.c, right, 0, T, bottom);
    place(pane->corner, right, bottom, T, B);
    place(&pane->view.c, 0, 0, v ? right : W, h ? bottom : H);
}

Dimension scrollPanePreferredSize(VsDimension *source) {
    auto *pane = static_cast<ScrollPane *>(source->pointer);
    // The view's stored preferred value is read directly, not through a getter.
    Dimension p = pane->view.c.preferredSize.value;
    Dimension hb = pane->bars & SCROLL_PANE_H ? vsGet(pane->hBar.bar.c.preferredSize) : Dimension{0, 0};
    Dimension vb = pane->bars & SCROLL_PANE_V ? vsGet(pane->vBar.bar.c.preferredSize) : Dimension{0, 0};
    Dimension cs = vsGet(pane->corner->preferredSize);
    // The width is the right strip (the larger of vertical bar and corner) plus the larger of
    // horizontal bar and view; the height is built the same way.
    return Dimension{clampI(int64_t(std::max(vb.w, cs.w)) + std::max(hb.w, p.w)),
                     clampI(int64_t(std::max(hb.h, cs.h)) + std::max(p.h, vb.h))};
}

// The parts of the pane in update, hit test and find order: the view, the bars that are
// shown, then the corner when any bar is.
static Component *paneUpdatePart(ScrollPane *pane, int64_t i) {
    switch (i) {
    case 0: return &pane->view.c;
    case 1: return pane->bars & SCROLL_PANE_H ? &pane->hBar.bar.c : nullptr;
    case 2: return pane->bars & SCROLL_PANE_V ? &pane->vBar.bar.c : nullptr;
    // The corner takes part only while at least one bar is shown.
    case 3: return pane->bars ? pane->corner : nullptr;
    default: return nullptr;
    }
}

void scrollPaneUpdate(Component *c, int32_t x, int32_t y) {
    auto *pane = reinterpret_cast<ScrollPane *>(c);
    scrollPaneLayout(pane);
    GuiPass pass{};
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, &pass, guiPassFinalizer);
        // Registering the pass in updateGuard lets scrollPaneDispose mark it gone. After each part
        // the loop checks pass.gone and stops, so no further part of a pane disposed by that
        // part's update is touched.
        guiPassBegin(&pass, &pane->updateGuard);
        for (int64_t i = 0; i < 4; i++) {
            Component *part = paneUpdatePart(pane, i);
            if (!part) continue;
            part->update(part, guiSub(x, part->x), guiSub(y, part->y));
            if (pass.gone) break;
        }
    END_TRY_NO_CATCH
}

Component *scrollPaneComponentAt(Component *c, int32_t x, int32_t y) {
    auto *pane = reinterpret_cast<ScrollPane *>(c);
    scrollPaneLayout(pane);
    Component *parts[3] = {&pane->view.c, &pane->hBar.bar.c, &pane->vBar.bar.c};
    // The first part whose rectangle holds the point wins, in the order view, hBar, vBar. A point
    // in none of them goes to the corner, including the bottom-right square.
    Component *target = pane->corner;
    for (Component *p : parts) {
        int64_t lx = int64_t(x) - p->x, ly = int64_t(y) - p->y;
        if (lx >= 0 && lx < p->w && ly >= 0 && ly < p->h) {
            target = p;
            break;
        }
    }
    return target->componentAt(target, guiSub(x, target->x), guiSub(y, target->y));
}

void scrollPanePaint(Component *c) {
    auto *pane = reinterpret_cast<ScrollPane *>(c);
    scrollPaneLayout(pane);
    for (int64_t i = 0; i < 4; i++) {
        Component *part = paneUpdatePart(pane, i);
        if (!part) continue;
        // Parts paint in update order, so the corner is drawn last, and a bar that is not shown is
        // neither painted nor updated.
        PaintState saved = paintPush(part->x, part->y, part->w, part->h);
        part->paint(part);
        paintPop(saved);
    }
}

Component *scrollPaneFind(Component *c, ComponentPredicate predicate, const void *argument) {
    // The pane itself is tested before its parts; then each shown part searches its own subtree.
    if (predicate(c, argument)) return c;
    auto *pane = reinterpret_cast<ScrollPane *>(c);
    for (int64_t i = 0; i < 4; i++) {
        Component *part = paneUpdatePart(pane, i);
        if (!part) continue;
        Component *found = part->find(part, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
