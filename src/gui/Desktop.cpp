#include "src/gui/Desktop.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vorn/src/tk/Input.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Window.h"

static const char VORN_SRC[] = "src/gui/Desktop";

void desktopInit(Desktop *desktop) {
    std::memset(desktop, 0, sizeof *desktop);
    componentInit(&desktop->c, desktopClear, desktopComponentAt, desktopUpdate, desktopPaint);
    desktop->c.flags = COMPONENT_DESKTOP;
    desktop->c.find = desktopFind;
    aListInit(&desktop->windows, 32);
}

Desktop *desktopNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<Desktop>(func, file, line, [](Desktop *d) { desktopInit(d); });
}

uint32_t desktopCount(const Desktop *desktop) { return desktop->windows.count; }
Window *desktopGet(const Desktop *desktop, uint32_t i) { return static_cast<Window *>(desktop->windows.data[i].p); }

static Window *windowAt(const Desktop *desktop, int64_t i) {
    return reinterpret_cast<Window *>(childListGet(&desktop->windows, i));
}

void desktopAdd(Desktop *desktop, Window *window) {
    childListInsert(&desktop->c, &desktop->windows, desktop->windows.count, &window->c, desktopRemover);
}

void desktopRemover(Listener *key, void *disposed, int) {
    auto *desktop = static_cast<Desktop *>(key->data);
    if (desktop->c.d.disposing) return;
    childListRemove("desktopRemover", VORN_SRC, &desktop->windows, desktop->updateIndex, disposed);
}

void desktopClear(Disposable *d) {
    auto *desktop = reinterpret_cast<Desktop *>(d);
    childListDisposeAll(&desktop->windows, true);
    if (desktop->windows.data) aListUninit(&desktop->windows);
    desktop->windows = AList{};
    guiPassGone(desktop->updateIndex);
    desktop->updateIndex = nullptr;
}

// Moves the window at i to the top.
static void moveToTop(Desktop *desktop, uint32_t i) {
    Value64 v = aListRemove(&desktop->windows, i);
    aListAdd(&desktop->windows, v);
}

bool desktopRaise(Desktop *desktop, Window *window) {
    int64_t i = aListIndexOfV(&desktop->windows, window);
    if (i < 0) return false;
    desktop->flashX = window->c.x;
    desktop->flashY = window->c.y;
    desktop->flashW = window->c.w;
    desktop->flashH = window->c.h;
    desktop->flashCountdown = 16;
    if (uint64_t(i) + 1 < desktop->windows.count) {
        moveToTop(desktop, uint32_t(i));
        guiPassRemoved(desktop->updateIndex, i);
    }
    return true;
}

// The size a window is placed with: its own once it has one, else its preferred size.
static Dimension placingSize(const Window *window) {
    if (window->c.w >= 1) return Dimension{window->c.w, window->c.h};
    return vsGet(window->c.preferredSize);
}

// A placed window lies wholly on the desktop: its size is fitted first, then its place is
// moved inside. An anchored window follows its anchor instead.
static void keepOnDesktop(Desktop *desktop, Window *window) {
    if (window->anchor) return;
    windowFit(window, desktop);
    windowClampToDesktop(window, desktop);
}

using WindowSet = std::vector<const Window *>;

// True when a window at (x, y) in size s would cover a window of the set.
static bool coversAny(const WindowSet &set, int64_t x, int64_t y, Dimension s) {
    for (const Window *o : set) {
        if (o->c.w <= 0 || o->c.h <= 0) continue;
        if (x < int64_t(o->c.x) + o->c.w && int64_t(o->c.x) < x + s.w && y < int64_t(o->c.y) + o->c.h &&
            int64_t(o->c.y) < y + s.h)
            return true;
    }
    return false;
}

// The place nearest (x, y) where a window of size s lies wholly on the desktop and covers no
// window of the set; false when there is none. Such a place lies on an edge of the desktop or
// of a window of the set along each axis (or at the given coordinate), so those are tried.
static bool nearestFree(const Desktop *desktop, const WindowSet &set, Dimension s, int64_t x, int64_t y, int64_t *freeX,
                        int64_t *freeY) {
    int64_t maxX = int64_t(desktop->c.w) - s.w, maxY = int64_t(desktop->c.h) - s.h;
    if (maxX < 0 || maxY < 0) return false;
    std::vector<int64_t> xs{x, 0, maxX}, ys{y, 0, maxY};
    for (const Window *o : set) {
        xs.push_back(int64_t(o->c.x) + o->c.w);
        xs.push_back(int64_t(o->c.x) - s.w);
        ys.push_back(int64_t(o->c.y) + o->c.h);
        ys.push_back(int64_t(o->c.y) - s.h);
    }
    int64_t best = -1;
    for (int64_t cy : ys) {
        if (cy < 0 || cy > maxY) continue;
        for (int64_t cx : xs) {
            if (cx < 0 || cx > maxX) continue;
            int64_t d = (cx - x) * (cx - x) + (cy - y) * (cy - y);
            if (best >= 0 && d >= best) continue;
            if (coversAny(set, cx, cy, s)) continue;
            best = d, *freeX = cx, *freeY = cy;
        }
    }
    return best >= 0;
}

// When the window at its place covers another open window, moves it to the nearest place
// on the desktop where it covers none; it stays where it is when there is no such place.
static void moveClear(Desktop *desktop, Window *window) {
    if (window->anchor) return;
    WindowSet others;
    for (uint32_t i = 0; i < desktop->windows.count; i++)
        if (Window *o = windowAt(desktop, i); o && o != window) {
            windowFit(o, desktop);
            others.push_back(o);
        }
    Dimension s{window->c.w, window->c.h};
    int64_t x = window->c.x, y = window->c.y;
    if (!coversAny(others, x, y, s) || !nearestFree(desktop, others, s, x, y, &x, &y)) return;
    window->c.x = int32_t(x);
    window->c.y = int32_t(y);
}

// A desktop that has no size yet (a screen built before its first frame) places the window
// at its first sizing.
static bool sizeless(const Desktop *desktop, Window *window, WindowPlacing how) {
    if (desktop->c.w > 0 && desktop->c.h > 0) return false;
    window->placeLater = how;
    return true;
}

void desktopCenter(Desktop *desktop, Window *window) {
    window->placeLater = WINDOW_PLACED;
    window->placed = WINDOW_PLACE_CENTER;
    if (sizeless(desktop, window, WINDOW_PLACE_CENTER)) return;
    Dimension s = placingSize(window);
    window->c.x = int32_t((int64_t(desktop->c.w) - s.w) / 2);
    window->c.y = int32_t((int64_t(desktop->c.h) - s.h) / 2);
    keepOnDesktop(desktop, window);
}

void desktopCascade(Desktop *desktop, Window *window) {
    window->placeLater = WINDOW_PLACED;
    window->placed = WINDOW_PLACE_CASCADE;
    if (sizeless(desktop, window, WINDOW_PLACE_CASCADE)) return;
    Dimension s = placingSize(window);
    desktop->cascadeCounter++;
    int64_t counter = desktop->cascadeCounter;
    int64_t dx = int64_t(desktop->c.w) - s.w, dy = int64_t(desktop->c.h) - s.h;
    if (dx >= 16) window->c.x = int32_t(counter % (dx / 16) * 16);
    if (dy >= 16) window->c.y = int32_t(counter % (dy / 16) * 16);
    keepOnDesktop(desktop, window);
    moveClear(desktop, window);
}

void desktopPlaceAtMouse(Desktop *desktop, Window *window) {
    window->placeLater = WINDOW_PLACED;
    window->placed = WINDOW_PLACE_AT_MOUSE;
    if (sizeless(desktop, window, WINDOW_PLACE_AT_MOUSE)) return;
    Point m = guiMousePos(true);
    m = componentFromRoot(&desktop->c, m.x, m.y);
    int64_t pw = vsGet(window->c.preferredSize).w;
    int64_t th = vsGet(window->titleRow.c.preferredSize).h;
    int64_t x = std::min<int64_t>(std::max<int64_t>(m.x - pw / 2, 0), int64_t(desktop->c.w) - pw);
    window->c.x = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    window->c.y = int32_t(std::clamp<int64_t>(m.y - th / 2, INT32_MIN, INT32_MAX));
    keepOnDesktop(desktop, window);
    moveClear(desktop, window);
}

// The windows placed while the desktop had no size, bottom first, each clear of the others.
static void placeWaiting(Desktop *desktop) {
    for (uint32_t i = 0; i < desktop->windows.count; i++) {
        Window *w = windowAt(desktop, i);
        if (!w) continue;
        switch (w->placeLater) {
        case WINDOW_PLACE_CENTER: desktopCenter(desktop, w); break;
        case WINDOW_PLACE_CASCADE: desktopCascade(desktop, w); break;
        case WINDOW_PLACE_AT_MOUSE: desktopPlaceAtMouse(desktop, w); break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------- windows that open

// An anchored window that covers one of the set where its anchor puts it steps along its
// anchor's edge (the status bar, the top of the desktop, the side of its anchor's window) to
// the nearest place where it covers none; false when that edge has no such place.
static bool stepAlongAnchor(Desktop *desktop, Window *window, const WindowSet &set) {
    Dimension s{window->c.w, window->c.h};
    int64_t x = window->c.x, y = window->c.y, maxX = int64_t(desktop->c.w) - s.w;
    if (maxX < 0 || y < 0 || y + s.h > desktop->c.h) return false;
    std::vector<int64_t> xs{0, maxX};
    for (const Window *o : set) {
        xs.push_back(int64_t(o->c.x) + o->c.w);
        xs.push_back(int64_t(o->c.x) - s.w);
    }
    int64_t best = -1, to = x;
    for (int64_t cx : xs) {
        if (cx < 0 || cx > maxX || (best >= 0 && std::abs(cx - x) >= best) || coversAny(set, cx, y, s)) continue;
        best = std::abs(cx - x), to = cx;
    }
    if (best < 0) return false;
    // The fit clamps after the shift: a second try makes up for a clamped place.
    for (int k = 0; k < 2 && window->c.x != to; k++) {
        window->anchorShift = int32_t(std::clamp<int64_t>(int64_t(window->anchorShift) + to - window->c.x, INT32_MIN, INT32_MAX));
        windowFit(window, desktop);
    }
    return true;
}

// A window whose content can do without some of its height (a list that scrolls) and that
// finds no free place in its full size opens as tall as the tallest free place it finds.
static bool giveWay(Desktop *desktop, Window *window, const WindowSet &set) {
    int64_t x = window->c.x, y = window->c.y;
    int32_t full = window->c.h, least = std::max(1, full - std::max(0, window->give));
    for (int32_t h = full - 1; h >= least; h--) {
        if (!nearestFree(desktop, set, Dimension{window->c.w, h}, x, y, &x, &y)) continue;
        window->heightCap = h;
        window->c.h = h;
        window->c.x = int32_t(x);
        window->c.y = int32_t(y);
        windowFit(window, desktop);
        return true;
    }
    return false;
}

// The windows that show for the first time are placed together before any of them is
// updated, and never move a window that showed before them. A placed window is kept wholly on
// the desktop in the size it shows with (its maker may have added to it after placing it).
// Then, among the windows that the desktop placed or that stand at an anchor, each one that
// covers a window shown before (or placed before it now) moves clear of it where the desktop
// has room: the anchored ones first, each along its anchor's edge (it keeps its anchor: where
// that edge has no free place it stands at its anchor, over the others); then the free ones,
// to the nearest free place, or, when they can give some of their height, shorter. A centred
// window (a question, a message) stays.
static void placeNewcomers(Desktop *desktop) {
    WindowSet avoid;
    std::vector<Window *> fresh;
    for (uint32_t i = 0; i < desktop->windows.count; i++)
        if (Window *w = windowAt(desktop, i)) {
            if (w->seen)
                avoid.push_back(w);
            else
                fresh.push_back(w);
        }
    if (fresh.empty()) return;
    for (Window *w : fresh) {
        windowFit(w, desktop);
        if (w->placed) keepOnDesktop(desktop, w);
    }
    std::vector<Window *> later;
    for (Window *w : fresh) {
        if (!w->anchor) {
            later.push_back(w);
            continue;
        }
        windowFit(w, desktop);
        if (coversAny(avoid, w->c.x, w->c.y, Dimension{w->c.w, w->c.h})) stepAlongAnchor(desktop, w, avoid);
        avoid.push_back(w);
    }
    for (Window *w : later) {
        windowFit(w, desktop);
        bool mine = w->placed == WINDOW_PLACE_CASCADE || w->placed == WINDOW_PLACE_AT_MOUSE;
        Dimension s{w->c.w, w->c.h};
        int64_t x = w->c.x, y = w->c.y;
        if (mine && coversAny(avoid, x, y, s)) {
            if (nearestFree(desktop, avoid, s, x, y, &x, &y)) {
                w->c.x = int32_t(x);
                w->c.y = int32_t(y);
            } else {
                giveWay(desktop, w, avoid);
            }
        }
        avoid.push_back(w);
    }
    for (Window *w : fresh) w->seen = 1;
}

// ---------------------------------------------------------------- slots

Component *desktopComponentAt(Component *c, int32_t x, int32_t y) {
    auto *desktop = reinterpret_cast<Desktop *>(c);
    for (uint32_t i = desktop->windows.count; i-- > 0;) {
        Window *w = windowAt(desktop, i);
        if (!w) continue;
        windowFit(w, desktop);
        int64_t lx = int64_t(x) - w->c.x, ly = int64_t(y) - w->c.y;
        if (lx >= 0 && lx < w->c.w && ly >= 0 && ly < w->c.h) return w->c.componentAt(&w->c, int32_t(lx), int32_t(ly));
    }
    return nullptr;
}

static bool pressedThisFrame() {
    for (int b = 0; b < 3; b++)
        if (mbState[b] & INPUT_PRESSED) return true;
    return false;
}

void desktopUpdate(Component *c, int32_t x, int32_t y) {
    auto *desktop = reinterpret_cast<Desktop *>(c);
    // The screen changed size: every window comes back onto the desktop.
    if (desktop->c.w != desktop->keptW || desktop->c.h != desktop->keptH) {
        if (desktop->keptW > 0 || desktop->keptH > 0)
            for (uint32_t i = 0; i < desktop->windows.count; i++)
                if (Window *w = windowAt(desktop, i)) keepOnDesktop(desktop, w);
        if (desktop->c.w > 0 && desktop->c.h > 0) placeWaiting(desktop);
        desktop->keptW = desktop->c.w;
        desktop->keptH = desktop->c.h;
    }
    bool alive = true;
    GuiPass pass{};
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &pass, guiPassFinalizer);
        guiPassBegin(&pass, &desktop->updateIndex);
        while (pass.index < int64_t(desktop->windows.count)) {
            Window *w = windowAt(desktop, pass.index);
            windowFit(w, desktop);
            if (uint64_t(pass.index) + 1 < desktop->windows.count && pressedThisFrame()) {
                Component *t = guiState.captured ? guiState.captured : guiState.hover;
                if (t && componentIsAncestor(&w->c, t)) {
                    moveToTop(desktop, uint32_t(pass.index));
                    continue;  // the same index now names the next window; the raised one comes last
                }
            }
            if (!w->seen) placeNewcomers(desktop);
            w->c.update(&w->c, guiSub(x, w->c.x), guiSub(y, w->c.y));
            if (pass.gone) {
                alive = false;
                break;
            }
            pass.index++;
        }
        if (alive) guiPassEnd(&pass);
    END_TRY_NO_CATCH
    if (alive && desktop->flashCountdown > 0) desktop->flashCountdown--;
}

void desktopPaint(Component *c) {
    auto *desktop = reinterpret_cast<Desktop *>(c);
    for (uint32_t i = 0; i < desktop->windows.count; i++) {
        Window *w = windowAt(desktop, i);
        windowFit(w, desktop);
        windowPaintShadow(w);
        PaintState saved = paintPush(w->c.x, w->c.y, w->c.w, w->c.h);
        w->c.paint(&w->c);
        paintPop(saved);
    }
    if (desktop->flashCountdown != 0) {
        float g = float((desktop->flashCountdown / 4) % 2);
        float x = float(desktop->flashX), y = float(desktop->flashY);
        float w = float(desktop->flashW), h = float(desktop->flashH);
        guiGL.disable(GL_TEXTURE_2D);
        guiGL.color3f(g, g, g);
        gglBegin(GL_LINE_LOOP);
        guiGL.vertex2f(x + 0.5f, y + 0.5f);
        guiGL.vertex2f(x + w - 0.5f, y + 0.5f);
        guiGL.vertex2f(x + w - 0.5f, y + h - 0.5f);
        guiGL.vertex2f(x + 0.5f, y + h - 0.5f);
        gglEnd();
        GGL_CHECK();
    }
}

Component *desktopFind(Component *c, ComponentPredicate predicate, const void *argument) {
    if (predicate(c, argument)) return c;
    auto *desktop = reinterpret_cast<Desktop *>(c);
    for (uint32_t i = 0; i < desktop->windows.count; i++) {
        Window *w = windowAt(desktop, i);
        Component *found = w->c.find(&w->c, predicate, argument);
        if (found) return found;
    }
    return nullptr;
}
