// Camera views: matrices, the cursor under the mouse, clicks, world painting, projection,
// chunk visibility and positional sound.
#include "src/Views.h"

#include <cmath>
#include <cstring>

#include <GL/gl.h>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/math/Color.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/res/ResourceSets.h"

static const char VORN_SRC[] = "src/Views";

// A static object, so each service starts null until it is filled in; every call site below checks
// its member first.
CGVViewServices cgvViewServices;

// ---------------------------------------------------------------- construction

void cgvViewInit(CGVView *view, VsV3 focus, VsDouble zoom) {
    componentInit(&view->c, cgvViewDispose, componentAtSelf, cgvViewUpdate, cgvViewPaint);
    view->c.d.name = "View";
    view->focus = focus;
    view->zoom = zoom;
    view->rotation = VsDouble{0.0, nullptr, nullptr};
    view->pivot = focus;
    m4LoadIdentity(&view->projection);
    m4LoadIdentity(&view->projectionInverse);
    m4LoadIdentity(&view->modelview);
    m4LoadIdentity(&view->modelviewInverse);
    view->cursor = CGVCursor{};
    view->nameLabel = TextState{};
    view->lastDesktopRect = view->lastViewRect = Rectangle{};
    // Empty rectangles and zoom 0 form the first cache key: a first projection update that sees
    // the same returns early and keeps the identity matrices loaded above, the result a hidden
    // view gets.
    view->lastZoom = 0.0f;
    view->scene = cgvScene;
}

CGVView *cgvViewNewL(const char *func, const char *file, int32_t line, VsV3 focus, VsDouble zoom) {
    return componentNewL<CGVView>(func, file, line, [&](CGVView *view) { cgvViewInit(view, focus, zoom); });
}

void cgvViewDispose(Disposable *d) { textStateDestroy(&reinterpret_cast<CGVView *>(d)->nameLabel); }

// ---------------------------------------------------------------- matrices

void cgvViewUpdateModelview(CGVView *view) {
    const CGVMap *map = &view->scene->map;
    double zoom = vsGet(view->zoom);
    // h grows with the zoom above sea level: sea level 0 and zoom 2 give 3 + 1.5 × 2 = 6.
    float h = float(double(int32_t(map->seaLevel) + 3) + 1.5 * zoom);
    M4 *mv = &view->modelview;
    m4Load(mv, 0.70710677f, 0.35355338f, -0.61237246f, 0.0f, 0.70710677f, -0.35355338f, 0.61237246f, 0.0f, 0.0f,
           0.8660254f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    V3 f = vsGet(view->focus);
    // Moves the focus onto the camera and backs off by h along a unit direction (0.6124² + 0.6124²
    // + 0.5² = 1).
    m4Translate(mv, 0.61237246f * h - f.x, -0.61237246f * h - f.y, -0.5f * h - f.z);
    double a = vsGet(view->rotation);
    if (!(a == 0.0)) {
        V3 p = vsGet(view->pivot);
        // Translating to the pivot, turning about z and translating back leaves the pivot where it
        // was on screen.
        m4Translate(mv, p.x, p.y, p.z);
        m4RotateZ(mv, a);
        m4Translate(mv, -p.x, -p.y, -p.z);
    }
    view->modelviewInverse = *mv;
    m4InvertAffine(&view->modelviewInverse);
}

static bool sameRect(const Rectangle &a, const Rectangle &b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

static int64_t maxI(int64_t a, int64_t b) { return a > b ? a : b; }
static int64_t minI(int64_t a, int64_t b) { return a < b ? a : b; }

// The view cut to the desktop, in root coordinates: the rectangle that both the projection
// and the viewport cover.
static bool coveredRect(const Rectangle &D, const Rectangle &V, int64_t *L, int64_t *T, int64_t *R, int64_t *B) {
    *L = maxI(D.x, V.x);
    *R = minI(int64_t(D.x) + D.w, int64_t(V.x) + V.w);
    *T = maxI(D.y, V.y);
    *B = minI(int64_t(D.y) + D.h, int64_t(V.y) + V.h);
    // False for a view under one pixel or one that misses the desktop. Desktop (0, 0, 800, 600)
    // and view (700, 500, 200, 200) cover 700..800 by 500..600.
    return V.w >= 1 && V.h >= 1 && *R > *L && *B > *T;
}

Rectangle cgvViewFrame(const CGVView *view) {
    int64_t L, T, R, B;
    if (!coveredRect(view->lastDesktopRect, view->lastViewRect, &L, &T, &R, &B)) return Rectangle{};
    // A view at (-50, -20) of size 200 x 200 on an 800 x 600 desktop at (0, 0) gives the frame
    // (50, 20, 150, 180).
    return Rectangle{int32_t(L - view->lastViewRect.x), int32_t(T - view->lastViewRect.y), int32_t(R - L),
                     int32_t(B - T)};
}

static Rectangle rootRect(const Component *c) {
    Point p = componentToRoot(c, 0, 0);
    return Rectangle{p.x, p.y, c->w, c->h};
}

void cgvViewUpdateProjection(CGVView *view) {
    Rectangle D = rootRect(&view->scene->screen->desktop.c);
    Rectangle V = rootRect(&view->c);
    float z = float(vsGet(view->zoom));
    if (sameRect(D, view->lastDesktopRect) && sameRect(V, view->lastViewRect) && z == view->lastZoom) return;
    view->lastZoom = z;
    view->lastDesktopRect = D;
    view->lastViewRect = V;
    int64_t L, T, R, B;
    if (!coveredRect(D, V, &L, &T, &R, &B)) {
        // A hidden view: nothing is drawn or picked through it.
        m4LoadIdentity(&view->projection);
        m4LoadIdentity(&view->projectionInverse);
        return;
    }
    // With view (0, 0, 800, 600) fully on the desktop at zoom 2, x runs from -2.667 to 2.667 and y
    // from -2 to 2; a desktop cut only shrinks the bounds, so scale and centre stay put. GUI y
    // grows downwards, hence cy - B for the bottom.
    float cx = float(V.x) + float(V.w) * 0.5f, cy = float(V.y) + float(V.h) * 0.5f;
    float hh = float(V.h) * 0.5f;
    m4LoadOrtho(&view->projection, (float(L) - cx) * z / hh, (float(R) - cx) * z / hh, (cy - float(B)) * z / hh,
                (cy - float(T)) * z / hh, -256.0f, 256.0f);
    view->projectionInverse = view->projection;
    m4InvertAffine(&view->projectionInverse);
}

// ---------------------------------------------------------------- update

struct ToolInput {
    CGVView *view;
    Point mouse;
};

static void callToolInput(InstanceListEntry *e, void *context) {
    auto *in = static_cast<ToolInput *>(context);
    // The list stores a generic function; it is cast back to the tool-input signature through void
    // (*)() and given the view and mouse from the context.
    reinterpret_cast<CGVToolInputFn>(reinterpret_cast<void (*)()>(e->function))(e->instance, in->view, in->mouse);
}

// Shared with clickTrain because the train walker's callback takes no context; cleared before each
// walk.
static bool clickFound;

static bool clickTrain(void *train) {
    // A train takes the click unless its window is already open. An open one is still raised, but
    // the walk goes on, and when every train on the tile had an open window the structure below
    // gets the click.
    clickFound = !cgvViewServices.trainHasWindow || !cgvViewServices.trainHasWindow(train);
    if (cgvViewServices.trainShow) cgvViewServices.trainShow(train);
    return clickFound;
}

static bool cursorOnMap(const CGVCursor &c, const CGVMap *map) {
    // A null height table means no map; the bounds check lets callers index owners[y][x] directly.
    return map->heights && c.x >= 0 && c.x < int32_t(map->width) && c.y >= 0 && c.y < int32_t(map->height);
}

void cgvViewUpdate(Component *c, int32_t mouseX, int32_t mouseY) {
    auto *view = reinterpret_cast<CGVView *>(c);
    CGVScene *s = view->scene;
    s->screen->currentView = view;
    cgvViewUpdateModelview(view);
    cgvViewUpdateProjection(view);
    cgvMapPick(&s->map, &view->cursor, view, float(mouseX), float(mouseY));
    if (guiIsActive(c)) {
        const CGVCursor cur = view->cursor;
        if (cur.x != CGV_CURSOR_NONE && cur.y != CGV_CURSOR_NONE) {
            // Only the low 16 bits of each tile coordinate go into the network record; a miss
            // leaves the last sent position in place.
            s->net.local.cursorX = int16_t(uint16_t(uint32_t(cur.x)));
            s->net.local.cursorY = int16_t(uint16_t(uint32_t(cur.y)));
        }
        if (!s->screen->toolInView && guiMouseButton(c, 0) == GUI_MOUSE_RELEASED && cursorOnMap(cur, &s->map)) {
            clickFound = false;
            if (cgvViewServices.forEachTrainAt) cgvViewServices.forEachTrainAt(cur.x, cur.y, clickTrain);
            CGVStructure *owner = s->map.owners[cur.y][cur.x];
            if (!clickFound && owner && cgvViewServices.structureSelect)
                cgvViewServices.structureSelect(owner, cur.x, cur.y);
        }
        // The train and structure callbacks may replace the running scene or start disposing it;
        // the tool list must then not run on it.
        if (cgvScene != s || s->disposable.disposing) {
            s->screen->currentView = nullptr;
            return;
        }
        ToolInput in{view, Point{mouseX, mouseY}};
        instanceListRunEach(&s->toolInputList, callToolInput, &in);
    }
    s->screen->currentView = nullptr;
}

// ---------------------------------------------------------------- painting

static void paintOtherCursors(CGVScene *s) {
    const CGVNet &net = s->net;
    if (net.mode == CGV_NET_OFFLINE) return;
    for (uint32_t i = 0; i < net.activeCount; i++) {
        uint8_t slot = net.active[i];
        if (slot == net.local.slot || slot >= CGV_NET_SLOTS) continue;
        const CGVNetPlayer *p = net.slots[slot].player;
        // Players without a cursor position, or with a colour index above 126, are skipped, so
        // cgvNetColors is indexed only with 0..126.
        if (!p || p->cursorX == -32768 || p->cursorY == -32768 || p->color > 126) continue;
        if (p->cursorX < 0 || p->cursorY < 0 || p->cursorX >= int32_t(s->map.width) || p->cursorY >= int32_t(s->map.height))
            continue;
        uint32_t colour = cgvNetColors[p->color];
        glColor4ub(argb2r8(colour), argb2g8(colour), argb2b8(colour), argb2a8(colour));
        cgvMapDrawStippleCur(&s->map, p->cursorX, p->cursorY);
    }
}

static void paintRain(CGVView *view, uint32_t R, int32_t W, int32_t H, uint64_t frame) {
    V3 o = cgvViewProjectPoint(view, 0.0f, 0.0f, 0.0f);
    // Brightness and alpha rise with intensity past 500: an intensity of 3000 gives 0.25.
    double a = double(R - 500u) * 0.0001;
    double phase = double(frame % 1200);
    for (int i = 1; i <= 3; i++) {
        double X = -double(7 * i + 13) * phase / 300.0;
        // Three layers with Z of 57.6, 102.4 and 134.4 scroll at 20, 27 and 34 / 300 per frame
        // over a 1200-frame cycle; dividing the projected origin by Z makes the first layer follow
        // the camera most, and the texture repeats every 64, 128 and 192 pixels.
        double Z = (1.0 - 0.1 * i) * i * 64.0;
        float t0 = float(X - o.y / Z), s0 = float(0.25 * X - o.x / Z);
        float s1 = s0 + float(W) / float(64 * i), t1 = t0 + float(H) / float(64 * i);
        guiGL.enable(GL_TEXTURE_2D);
        guiGL.texBind(&tex.rain);
        guiGL.color4f(float(a), float(a), float(a), float(a));
        gglBegin(GL_TRIANGLE_STRIP);
        guiGL.texCoord2f(s0, t1);
        guiGL.vertex2f(0.0f, float(H));
        guiGL.texCoord2f(s0, t0);
        guiGL.vertex2f(0.0f, 0.0f);
        guiGL.texCoord2f(s1, t1);
        guiGL.vertex2f(float(W), float(H));
        guiGL.texCoord2f(s1, t0);
        guiGL.vertex2f(float(W), 0.0f);
        gglEnd();
    }
    GGL_CHECK();
}

void cgvViewPaint(Component *c) {
    auto *view = reinterpret_cast<CGVView *>(c);
    CGVScene *s = view->scene;
    cgvViewUpdateProjection(view);
    Rectangle frame = cgvViewFrame(view);
    // A hidden view (no size, cut away by the desktop, or clipped away by its parents) draws
    // nothing at all.
    if (frame.w < 1 || frame.h < 1 || guiState.clipW < 1 || guiState.clipH < 1) return;
    s->screen->currentView = view;

    // The viewport covers the same rectangle as the projection; the scissor cuts it to
    // the view's clip. Both the viewport and the depth state come back with the attributes.
    guiGL.pushAttrib(GL_DEPTH_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT);
    guiGL.enable(GL_LIGHTING);
    guiGL.depthFunc(GL_LEQUAL);
    guiGL.enable(GL_DEPTH_TEST);
    guiGL.enable(GL_CULL_FACE);
    int32_t vp[4];
    // The frame's origin in root coordinates; guiClipToScissor takes it with the frame's size and
    // fills vp for the viewport.
    Point origin = componentToRoot(c, frame.x, frame.y);
    guiClipToScissor(origin.x, origin.y, frame.w, frame.h, vp);
    guiGL.viewport(vp[0], vp[1], vp[2], vp[3]);
    guiGL.matrixMode(GL_PROJECTION);
    guiGL.pushMatrix();
    // Both matrix stacks are pushed first, so the GUI's own matrices come back after the world is
    // drawn.
    glLoadMatrixf(view->projection.m);
    guiGL.matrixMode(GL_MODELVIEW);
    guiGL.pushMatrix();
    glLoadMatrixf(view->modelview.m);
    // The frame's own clear already gave the main camera's rectangle the clear colour and the
    // far depth; any other view (or the camera drawn again, for a picture) clears its own.
    bool cleared = c == &s->screen->camera.v.c && s->screen->frameCleared;
    // Reset on every paint, so only the camera's first paint after the frame clear skips glClear.
    s->screen->frameCleared = 0;
    if (!cleared) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GGL_CHECK();

    instanceListRun(&s->renderList);
    // A renderer that ended the game leaves nothing more to draw, but the GL state goes back.
    bool alive = cgvScene == s && !s->disposable.disposing;

    // Cursors are drawn with depth, culling and lighting off, so the stipple shows over the world.
    guiGL.disable(GL_DEPTH_TEST);
    guiGL.disable(GL_CULL_FACE);
    guiGL.disable(GL_LIGHTING);
    bool active = guiIsActive(c);
    // The own cursor shows only while the view is active, no tool holds the view and the pick hit.
    if (alive && active && !s->screen->toolInView && view->cursor.x != CGV_CURSOR_NONE) {
        guiGL.color4f(0.33f, 0.33f, 0.33f, 0.33f);
        cgvMapDrawStippleCur(&s->map, view->cursor.x, view->cursor.y);
    }
    if (alive) paintOtherCursors(s);
    // The attributes restore viewport and depth state; the matrices are popped per mode, leaving
    // modelview mode current.
    guiGL.popAttrib();
    guiGL.matrixMode(GL_PROJECTION);
    guiGL.popMatrix();
    guiGL.matrixMode(GL_MODELVIEW);
    guiGL.popMatrix();
    GGL_CHECK();
    // The early return comes only after the GL state is restored, so an ended game leaves no view
    // matrices behind.
    if (!alive) return;

    if (s->rainIntensity > 500u) paintRain(view, s->rainIntensity, c->w, c->h, s->frame);

    if (active && cursorOnMap(view->cursor, &s->map)) {
        CGVStructure *owner = s->map.owners[view->cursor.y][view->cursor.x];
        if (owner && cgvViewServices.structureHover) cgvViewServices.structureHover(owner, &view->nameLabel);
    }

    instanceListRun(&s->overlayList);
    // An overlay may also end the scene; currentView is cleared only while this paint's scene is
    // still the running one.
    if (cgvScene == s) s->screen->currentView = nullptr;
}

// ---------------------------------------------------------------- projection

V4 cgvViewProject(V4 point, const CGVView *view) {
    V4 clip = m4MulVec(m4MulVec(point, &view->modelview), &view->projection);
    float w = clip.w;
    V4 n{clip.x / w, clip.y / w, clip.z / w, clip.w / w};
    Rectangle f = cgvViewFrame(view);
    // Normalized -1..1 maps onto the frame rather than the whole view, since the projection covers
    // only the frame; y flips for GUI space. With frame (50, 20, 150, 180), the centre (0, 0)
    // lands at (125, 110).
    return V4{(n.x * 0.5f + 0.5f) * float(f.w) + float(f.x), (0.5f - n.y * 0.5f) * float(f.h) + float(f.y), n.z,
              n.w};
}

V3 cgvViewProjectPoint(const CGVView *view, float x, float y, float z) {
    V3 e = m4MulPos(&view->modelview, x, y, z);
    V3 n = m4MulPos(&view->projection, e.x, e.y, e.z);
    Rectangle f = cgvViewFrame(view);
    return V3{(n.x * 0.5f + 0.5f) * float(f.w) + float(f.x), (0.5f - n.y * 0.5f) * float(f.h) + float(f.y), n.z};
}

bool cgvViewChunkVisible(const CGVView *view, uint16_t cx, uint16_t cy) {
    const CGVMap *map = &view->scene->map;
    if (!map->heights) return false;
    // Chunks are 16 tiles square; corner heights count a quarter unit each, hence the 0.25.
    uint16_t x0 = uint16_t(cx * 16), y0 = uint16_t(cy * 16);
    uint16_t x1 = uint16_t(x0 + 16), y1 = uint16_t(y0 + 16);
    auto at = [&](uint16_t x, uint16_t y, float lift) {
        return cgvViewProject(V4{float(x), float(y), (float(cgvMapCornerHeight(map, x, y)) + lift) * 0.25f, 1.0f},
                              view);
    };
    V4 a = at(x0, y0, 0.0f), b = at(x1, y0, 0.0f), c = at(x0, y1, 0.0f), d = at(x1, y1, 0.0f);
    double r = vsGet(view->rotation);
    float top, bottom;
    // Unrotated, corners b and c are taken as the screen top and bottom, and the test below uses a
    // and d for left and right.
    if (std::fabs(r) < 0.000001) {
        top = b.y;
        bottom = c.y;
    } else {
        // Turned, the top takes the higher of a and b and the bottom the lower of c and d, each
        // widened by m, the screen drop of lifting corner a by 8 height steps.
        V4 e = at(x0, y0, 8.0f);
        float m = a.y - e.y;
        top = (b.y < a.y ? b.y : a.y) - m;
        bottom = (d.y > c.y ? d.y : c.y) + m;
    }
    float W = float(view->c.w), H = float(view->c.h);
    return a.x < W && d.x > 0.0f && top < H && bottom > 0.0f;
}

bool cgvViewSoundPlace(const CGVView *view, V4 position, float volume, float *gain, float *pan) {
    if (!view) {
        if (volume <= 0.0f) return false;
        *gain = volume;
        *pan = 0.0f;
        return true;
    }
    V4 s = cgvViewProject(position, view);
    float W = float(view->c.w), H = float(view->c.h);
    // ox and oy are -1 at the view's left or top edge, 1 at the right or bottom and 0 at its
    // centre.
    float ox = (s.x - W / 2) * 2 / W, oy = (s.y - H / 2) * 2 / H;
    float q = ox * ox + oy * oy;
    // Audible within 1.5 half-sizes of the centre; the negated test also turns away NaN.
    if (!(q < 2.25f)) return false;
    // Zooming out lowers the volume: zoom 4 gives a quarter.
    volume = float(volume / vsGet(view->zoom));
    if (!(volume > 0.0f)) return false;
    float g = 1.5f - std::sqrt(q);
    // Full gain within 0.5 of the centre, falling to 0 at 1.5. The middle of the right edge has q
    // = 1, gain 0.5 × volume and pan 0.667.
    if (g > 1.0f) g = 1.0f;
    *gain = g * volume;
    *pan = ox / 1.5f;
    return true;
}

bool cgvViewSoundAdjust(const CGVView *view, Sound *sound, V4 position, float volume) {
    float gain, pan;
    if (!cgvViewSoundPlace(view, position, volume, &gain, &pan)) return false;
    soundVolume(sound, gain);
    soundPan(sound, pan);
    return true;
}

void cgvViewSoundPlay(const CGVView *view, Sound *sound, V4 position, float volume, float frequency) {
    float gain, pan;
    // Nothing is set or started when the sound cannot be heard.
    if (!cgvViewSoundPlace(view, position, volume, &gain, &pan)) return;
    soundVolume(sound, gain);
    soundPan(sound, pan);
    soundFrequency(sound, frequency);
    soundPlay(sound);
}
