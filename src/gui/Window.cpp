#include "src/gui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Sprite.h"
#include "src/gui/TextRim.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/math/Color.h"

static const char VORN_SRC[] = "src/gui/Window";

static int32_t clampI(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void windowInit(Window *w) {
    std::memset(w, 0, sizeof *w);
    componentInit(&w->c, windowDispose, windowComponentAt, windowUpdate, windowPaint);
    w->c.flags = COMPONENT_WINDOW;
    w->c.find = windowFind;
    w->titleColor = vsValue<uint32_t>(paletteColor(PALETTE_ACCENT));

    barInit(&w->column, 1);
    w->column.c.parent = &w->c;
    w->column.alignY = 0.0f;
    w->c.preferredSize = w->column.c.preferredSize;

    barInit(&w->titleRow, 0);

    labelInit(&w->title);
    w->title.font = guiState.smallFont;
    w->title.insets = Insets{4, 1, 4, 1};
    // The palette's title colour, or a darker or lighter ink where that would not read on the bar.
    w->title.textColor = vsValue<uint32_t>(paletteColor(PALETTE_TITLE_TEXT));
    w->title.textColor.pointer = w;
    w->title.textColor.getter = windowTitleTextColor;
    w->title.background = Background{reinterpret_cast<uintptr_t>(w), 0, windowLabelBackground};
    w->title.c.update = windowTitleDrag;
    w->title.c.userData[0] = reinterpret_cast<uintptr_t>(w);

    buttonInit(&w->closeButton);
    w->closeButton.label.icons[0].sprite = vsValue<const Sprite *>(guiSprites.close);
    w->closeButton.label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
    w->closeButton.label.insets = Insets{4, 4, 4, 4};
    w->closeButton.faceColor = srcRef(&w->titleColor);
    w->closeButton.click = windowCloseClick;
    w->closeButton.clickData[0] = reinterpret_cast<uintptr_t>(w);

    barAdd(&w->column, &w->titleRow.c, 0.0);
    barAdd(&w->titleRow, &w->title.c, 1.0);
    barAdd(&w->titleRow, &w->closeButton.label.c, 0.0);
}

Window *windowNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<Window>(func, file, line, [](Window *w) { windowInit(w); });
}

void windowDispose(Disposable *d) { dispose(&reinterpret_cast<Window *>(d)->column.c.d); }

void windowResizerInit(WindowResizer *r) {
    labelInit(&r->label);
    r->faceColor = vsValue<uint32_t>(paletteColor(PALETTE_FACE));
    r->label.icons[0].sprite = vsValue<const Sprite *>(guiSprites.resizer);
    r->label.icons[0].tint = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
    r->label.insets = Insets{4, 4, 4, 4};
    r->label.background = Background{0, 0, windowResizerBackground};
    r->label.c.update = windowResizerUpdate;
}

WindowResizer *windowResizerNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<WindowResizer>(func, file, line, [](WindowResizer *r) { windowResizerInit(r); });
}

// ---------------------------------------------------------------- anchor

static void windowAnchorGone(Listener *key, void *disposed, int) {
    auto *w = static_cast<Window *>(key->data);
    if (w->anchor == disposed) w->anchor = nullptr;
}

static Listener anchorKey(Window *w) {
    Listener key{};
    key.other = &w->c.d;
    key.callback = windowAnchorGone;
    key.data = w;
    return key;
}

void windowSetAnchor(Window *w, Component *anchor, float alignment) {
    if (w->anchor != anchor) {
        if (anchor) listenerAdd(&anchor->d.listeners, anchorKey(w));
        if (w->anchor && w->anchor->d.listeners.capacity) listenerRemove(&w->anchor->d.listeners, anchorKey(w));
        w->anchor = anchor;
        w->anchorShift = 0;
    }
    w->anchorAlign = alignment;
}

// ---------------------------------------------------------------- placing

Component *componentWindow(Component *c) {
    for (; c; c = c->parent)
        if (c->flags & COMPONENT_WINDOW) return c;
    return nullptr;
}

Desktop *componentDesktop(Component *c) {
    for (c = c ? c->parent : nullptr; c; c = c->parent)
        if (c->flags & COMPONENT_DESKTOP) return reinterpret_cast<Desktop *>(c);
    return nullptr;
}

// Keeps the whole window inside the desktop: the left and top edges win when it is larger.
static void clampWhole(const Window *w, const Desktop *desktop, int64_t *nx, int64_t *ny) {
    int64_t dw = desktop->c.w, dh = desktop->c.h;
    if (*nx + w->c.w > dw) *nx = dw - w->c.w;
    if (*nx < 0) *nx = 0;
    if (*ny + w->c.h > dh) *ny = dh - w->c.h;
    if (*ny < 0) *ny = 0;
}

void windowClampToDesktop(Window *w, Desktop *desktop) {
    int64_t x = w->c.x, y = w->c.y;
    clampWhole(w, desktop, &x, &y);
    w->c.x = clampI(x);
    w->c.y = clampI(y);
}

Dimension windowPreferredSize(Window *w) {
    Dimension p = vsGet(w->c.preferredSize);
    if (w->heightCap > 0 && p.h > w->heightCap) p.h = w->heightCap;
    return p;
}

void windowFit(Window *w, Desktop *desktop) {
    Dimension p = windowPreferredSize(w);
    // No taller than the desktop, as far as its content can give.
    if (w->give > 0 && desktop->c.h > 0 && p.h > desktop->c.h) p.h = std::max(desktop->c.h, p.h - w->give);
    if (w->exactSize) {
        w->c.w = p.w;
        w->c.h = p.h;
    } else {
        w->c.w = std::max(w->c.w, p.w);
        w->c.h = std::max(w->c.h, p.h);
    }
    int64_t ww = w->c.w, wh = w->c.h, dw = desktop->c.w, dh = desktop->c.h;
    Component *anchor = w->anchor;
    if (!anchor) {
        windowClampToDesktop(w, desktop);
    } else {
        Component *a = componentWindow(anchor);
        int64_t x, y;
        if (!a) {
            Point r = componentToRoot(anchor, 0, 0);
            Point q = componentFromRoot(&desktop->c, r.x, r.y);
            x = int64_t(std::trunc(double(int64_t(anchor->w) - ww) * w->anchorAlign + q.x));
            y = q.y > 0 ? dh - wh : 0;
        } else {
            Point q = componentFromDescendant(a, anchor, 0, 0);
            x = int64_t(std::trunc(double(int64_t(anchor->w) - ww) * w->anchorAlign + a->x + q.x));
            int64_t below = int64_t(a->y) + a->h;
            int64_t over = below + wh - dh;
            y = over >= 1 && over > wh - a->y ? int64_t(a->y) - wh : below;
        }
        // Where it stepped aside when it opened; and never past the desktop's edges, so that
        // neither the toolbar nor the status bar covers a part of it.
        x += w->anchorShift;
        x = std::min<int64_t>(x, dw - ww);
        x = std::max<int64_t>(x, 0);
        y = std::min<int64_t>(y, dh - wh);
        y = std::max<int64_t>(y, 0);
        w->c.x = clampI(x);
        w->c.y = clampI(y);
    }
    w->column.c.x = 0;
    w->column.c.y = 0;
    w->column.c.w = w->c.w;
    w->column.c.h = w->c.h;
}

// ---------------------------------------------------------------- slots

Component *windowComponentAt(Component *c, int32_t x, int32_t y) {
    auto *w = reinterpret_cast<Window *>(c);
    Component *hit = w->column.c.componentAt(&w->column.c, x, y);
    return hit ? hit : c;
}

void windowUpdate(Component *c, int32_t x, int32_t y) {
    auto *w = reinterpret_cast<Window *>(c);
    w->column.c.update(&w->column.c, x, y);
}

// Every window stands on the same paper: the toolkit's paper texture (or, without it, the
// paper colour) under the whole window, showing wherever the content leaves room.
static void windowPaintGround(const Window *w) {
    const Tex *paper = guiSprites.paper;
    if (paper && paper->width && paper->height)
        paintTiled(w->c.w, w->c.h, paper, 0xFFFFFFFF);
    else
        paintSolid(w->c.w, w->c.h, PAPER_COLOR);
}

static void quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    guiGL.vertex2f(GLfloat(x0), GLfloat(y0));
    guiGL.vertex2f(GLfloat(x1), GLfloat(y0));
    guiGL.vertex2f(GLfloat(x1), GLfloat(y1));
    guiGL.vertex2f(GLfloat(x0), GLfloat(y1));
}

// The window's edge: a line one unit wide round the window in a deep shade of its title colour,
// so that each kind of window carries its accent on its rim too; the lines leave out the
// outermost unit of each corner and take in the unit inside it, which rounds the corners.
static void windowPaintEdge(Window *w) {
    int32_t ww = w->c.w, wh = w->c.h;
    if (ww < 3 || wh < 3) return;
    uint32_t ink = argbModL(vsGet(w->titleColor) | 0xFF000000u, 0.4f);
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_QUADS);
    guiGL.color4ub(argb2r8(ink), argb2g8(ink), argb2b8(ink), 0xFF);
    quad(1, 0, ww - 1, 1);
    quad(1, wh - 1, ww - 1, wh);
    quad(0, 1, 1, wh - 1);
    quad(ww - 1, 1, ww, wh - 1);
    for (int32_t x : {1, ww - 2})
        for (int32_t y : {1, wh - 2}) quad(x, y, x + 1, y + 1);
    gglEnd();
    GGL_CHECK();
}

void windowPaintShadow(const Window *w) {
    const int32_t s = 5;  // how far the shadow reaches
    const uint32_t near = 0x58000000u, far = 0;  // premultiplied black
    int32_t x0 = w->c.x, y0 = w->c.y, x1 = w->c.x + w->c.w, y1 = w->c.y + w->c.h;
    if (w->c.w < 2 * s || w->c.h < 2 * s) return;
    auto corner = [](uint32_t colour, int32_t x, int32_t y) {
        guiGL.color4ub(argb2r8(colour), argb2g8(colour), argb2b8(colour), argb2a8(colour));
        guiGL.vertex2f(GLfloat(x), GLfloat(y));
    };
    guiGL.disable(GL_TEXTURE_2D);
    gglBegin(GL_QUADS);
    // Right side: fading in below the top corner, then along the edge.
    corner(far, x1, y0 + 2), corner(far, x1 + s, y0 + 2), corner(far, x1 + s, y0 + s), corner(near, x1, y0 + s);
    corner(near, x1, y0 + s), corner(far, x1 + s, y0 + s), corner(far, x1 + s, y1), corner(near, x1, y1);
    // Bottom side, the same from the left corner; then the corner itself.
    corner(far, x0 + 2, y1), corner(near, x0 + s, y1), corner(far, x0 + s, y1 + s), corner(far, x0 + 2, y1 + s);
    corner(near, x0 + s, y1), corner(near, x1, y1), corner(far, x1, y1 + s), corner(far, x0 + s, y1 + s);
    corner(near, x1, y1), corner(far, x1 + s, y1), corner(far, x1 + s, y1 + s), corner(far, x1, y1 + s);
    gglEnd();
    GGL_CHECK();
}

void windowPaint(Component *c) {
    auto *w = reinterpret_cast<Window *>(c);
    windowPaintGround(w);
    w->column.c.paint(&w->column.c);
    windowPaintEdge(w);
}

Component *windowFind(Component *c, ComponentPredicate predicate, const void *argument) {
    if (predicate(c, argument)) return c;
    auto *w = reinterpret_cast<Window *>(c);
    return w->column.c.find(&w->column.c, predicate, argument);
}

void windowCloseClick(Button *button) { dispose(reinterpret_cast<Disposable *>(button->clickData[0])); }

void windowLabelBackground(Component *title, uintptr_t window, uintptr_t) {
    auto *w = reinterpret_cast<Window *>(window);
    uint32_t colour = vsGet(w->titleColor);
    paintBorder(title->w, title->h, colour, 1, false, false);
    guiGL.pushMatrix();
    guiGL.translatef(1.0f, 1.0f, 0.0f);
    paintBorder(title->w - 2, title->h - 2, colour, 1, true, true);
    guiGL.popMatrix();
    // The bar is lit from above, so that it reads as a rounded strip of its colour rather
    // than a flat one: under dark title text its upper part grows lighter towards the top,
    // under light text its lower part darker towards the bottom. Either way the text only
    // gains contrast, and the middle of the bar, where the text stands, keeps the colour.
    int32_t inner = title->h - 4, band = inner * 2 / 5;
    if (title->w > 4 && band > 0) {
        uint32_t ink = vsGet(reinterpret_cast<Label *>(title)->textColor), bar = colour | 0xFF000000u;
        bool darkInk = colorContrast(ink, 0xFF000000u) < colorContrast(bar, 0xFF000000u);
        guiGL.pushMatrix();
        if (darkInk) {
            guiGL.translatef(2.0f, 2.0f, 0.0f);
            paintShadeV(title->w - 4, band, argbMix(bar, 0xFFFFFFFFu, 0.3f), bar);
        } else {
            guiGL.translatef(2.0f, GLfloat(2 + inner - band), 0.0f);
            paintShadeV(title->w - 4, band, bar, argbModL(bar, 0.78f));
        }
        guiGL.popMatrix();
    }
    // Light title text on the mid-tone bar keeps a dark rim of the bar's own hue.
    labelPaintTextRim(reinterpret_cast<Label *>(title), colour);
    GGL_CHECK();
}

uint32_t windowTitleTextColor(VsColor *source) {
    auto *w = static_cast<Window *>(source->pointer);
    return readableOn(vsGet(w->titleColor), source->value);
}

void windowTitleDrag(Component *title, int32_t x, int32_t y) {
    auto *w = reinterpret_cast<Window *>(title->userData[0]);
    GuiMouseState s = guiMouseButton(title, 0);
    if (s == GUI_MOUSE_PRESSED) {
        w->grabX = x;
        w->grabY = y;
    } else if (s == GUI_MOUSE_HELD) {
        int64_t nx = int64_t(w->c.x) + x - w->grabX, ny = int64_t(w->c.y) + y - w->grabY;
        windowSetAnchor(w, nullptr, w->anchorAlign);
        // It stays wholly on its Desktop; a window outside every Desktop moves without the clamps.
        if (Desktop *desktop = componentDesktop(&w->c)) clampWhole(w, desktop, &nx, &ny);
        w->c.x = clampI(nx);
        w->c.y = clampI(ny);
    }
}

static Window *resizerWindow(Component *resizer) {
    Component *w = componentWindow(resizer);
    if (!w) THROW(EX_ILLEGAL, "Window resizer is not in a window");
    return reinterpret_cast<Window *>(w);
}

void windowResizerUpdate(Component *c, int32_t x, int32_t y) {
    Window *w = resizerWindow(c);
    GuiMouseState s = guiMouseButton(c, 0);
    if (s == GUI_MOUSE_PRESSED) {
        Point p = componentToRoot(c, x, y);
        w->grabX = guiSub(w->c.w, p.x);
        w->grabY = guiSub(w->c.h, p.y);
    } else if (s == GUI_MOUSE_HELD) {
        int64_t th = w->title.c.h;
        int64_t rest = int64_t(w->c.w) - w->title.c.w;
        Point p = componentToRoot(c, x, y);
        int64_t ww = int64_t(p.x) + w->grabX, wh = int64_t(p.y) + w->grabY;
        Dimension pref = windowPreferredSize(w);
        ww = std::max<int64_t>(ww, pref.w);
        wh = std::max<int64_t>(wh, pref.h);
        int64_t right = w->c.x + ww;
        if (right - rest < th) {
            ww = th + rest - w->c.x;
            right = th + rest;
        }
        // A window outside every Desktop is resized without the desktop's limits.
        if (Desktop *desktop = componentDesktop(&w->c)) {
            if (right > desktop->c.w) ww = int64_t(desktop->c.w) - w->c.x;
            if (w->c.y + wh > desktop->c.h) wh = int64_t(desktop->c.h) - w->c.y;
        }
        w->c.w = clampI(ww);
        w->c.h = clampI(wh);
    }
}

void windowResizerBackground(Component *c, uintptr_t, uintptr_t) {
    resizerWindow(c);
    auto *r = reinterpret_cast<WindowResizer *>(c);
    paintBorder(c->w, c->h, vsGet(r->faceColor), 1, guiState.captured == c, true);
}
