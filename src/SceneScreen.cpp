// The game screen's toolbar: its background, its groups in their order with the player's
// stock between them, and where the event log points the camera; the screen's part of
// every scene record (sceneScreenHooks).
#include "src/Scene.h"
#include "src/SceneScreen.h"

#include <cstring>

#include "src/CGVArt.h"
#include "src/EventLogTicker.h"
#include "src/Process.h"
#include "src/CGVPaint.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"

#include <algorithm>
#include <cmath>

static const char VORN_SRC[] = "src/SceneScreen";

CGVSceneScreenServices sceneScreenServices;

void toolbarBG(Component *c, uintptr_t, uintptr_t) {
    if (c->h <= 0) return;
    PaintState saved = paintPush(0, 0, c->w, c->h - 1);
    paintSolid(c->w, c->h - 1, 0xFFCCCCCC);
    paintPop(saved);
    saved = paintPush(0, c->h - 1, c->w, 1);
    paintSolid(c->w, 1, 0xFF555555);
    paintPop(saved);
}

static int32_t toolbarStock(VsInt *source) {
    CGVIndustry *core = cgvScene ? cgvScene->coreIndustry : nullptr;
    return core ? core->stock[uintptr_t(source->pointer) & 15] : 0;
}

// ---------------------------------------------------------------- the goods row

// Each good's gauge needs this much width to show its icon and its amount side by side; where
// the tools leave the sixteen less than that, the goods take a second row of their own under
// the tools, across the whole width, in their order.
static constexpr int32_t GOODS_MIN_WIDTH = 64;
static constexpr int32_t GOODS_ROW_HEIGHT = 24;

static bool isGoodsGauge(const Component *c) { return c->paint == mrlPaint; }

// The tools' widths and the number of gauges.
static void toolbarMeasure(const Bar *bar, int64_t *tools, uint32_t *goods) {
    *tools = 0, *goods = 0;
    for (uint32_t i = 0; i < barCount(bar); i++) {
        Component *c = barGet(bar, i);
        if (isGoodsGauge(c))
            ++*goods;
        else
            *tools += vsGet(c->preferredSize).w;
    }
}

bool sceneToolbarTwoRows(const Bar *bar, int32_t width) {
    int64_t tools;
    uint32_t goods;
    toolbarMeasure(bar, &tools, &goods);
    if (!goods) return false;
    int64_t room = int64_t(width) - bar->insets.left - bar->insets.right - tools;
    return room < int64_t(goods) * GOODS_MIN_WIDTH;
}

static int32_t toolbarWidth(const Bar *bar) { return bar->c.parent ? bar->c.parent->w : bar->c.w; }

static Dimension toolbarPreferredSize(VsDimension *source) {
    Dimension d = barPreferredSize(source);
    const Bar *bar = static_cast<const Bar *>(source->pointer);
    if (sceneToolbarTwoRows(bar, toolbarWidth(bar))) d.h += GOODS_ROW_HEIGHT;
    return d;
}

// The bar lays its items out in their order and sizes; then, in one row, the goods stand
// together where the first of them stands, in their order, and the tools after them close
// up (so the sixteen make one group, as on the second row of a narrow screen). In two rows,
// the tools keep their order and sizes on the first row, the room left over going where the
// second run of goods stood (so the tools after it sit at the right edge), and the goods
// share the second row equally.
static void toolbarLayout(Bar *bar) {
    barLayout(bar);
    if (!sceneToolbarTwoRows(bar, bar->c.w)) {
        uint32_t n = barCount(bar), first = n;
        for (uint32_t i = 0; i < n && first == n; i++)
            if (isGoodsGauge(barGet(bar, i))) first = i;
        if (first == n) return;
        int32_t x = barGet(bar, first)->x;
        for (uint32_t i = first; i < n; i++)
            if (Component *c = barGet(bar, i); isGoodsGauge(c)) c->x = x, x += c->w + bar->spacing;
        for (uint32_t i = first; i < n; i++)
            if (Component *c = barGet(bar, i); !isGoodsGauge(c)) c->x = x, x += c->w + bar->spacing;
        return;
    }
    int64_t tools;
    uint32_t goods;
    toolbarMeasure(bar, &tools, &goods);
    int32_t rowH = std::max(0, bar->c.h - GOODS_ROW_HEIGHT);
    int64_t spare = std::max<int64_t>(0, int64_t(bar->c.w) - bar->insets.left - bar->insets.right - tools);
    int64_t x = bar->insets.left;
    uint32_t goodsSeen = 0;
    bool spareGiven = false;
    for (uint32_t i = 0; i < barCount(bar); i++) {
        Component *c = barGet(bar, i);
        if (isGoodsGauge(c)) {
            c->x = int32_t(int64_t(bar->c.w) * goodsSeen / goods);
            c->w = int32_t(int64_t(bar->c.w) * (goodsSeen + 1) / goods) - c->x;
            c->y = rowH;
            c->h = GOODS_ROW_HEIGHT;
            goodsSeen++;
            continue;
        }
        if (goodsSeen == goods && !spareGiven) x += spare, spareGiven = true;
        Dimension p = vsGet(c->preferredSize);
        c->x = int32_t(x);
        c->w = p.w;
        c->h = bar->fill ? rowH : std::min(p.h, rowH);
        c->y = int32_t(std::lround(float(rowH - c->h) * bar->alignY));
        x += p.w;
    }
}

static Component *toolbarComponentAt(Component *c, int32_t x, int32_t y) {
    toolbarLayout(reinterpret_cast<Bar *>(c));
    return barComponentAtLaidOut(c, x, y);
}

static void toolbarUpdate(Component *c, int32_t x, int32_t y) {
    toolbarLayout(reinterpret_cast<Bar *>(c));
    barUpdateLaidOut(c, x, y);
}

static void toolbarPaint(Component *c) {
    toolbarLayout(reinterpret_cast<Bar *>(c));
    barPaintLaidOut(c);
}

void sceneToolbarBuild(CGVScene *s) {
    auto group = [&](uint32_t g) {
        sceneScreenServices.buildToolbar[g](&s->screen->toolbar);
    };
    // The player's stock in sixteen small gauges: goods 0 to 7 after the system group, 8 to
    // 15 before the event log (the layout shows them side by side in one group).
    auto labels = [&](uint32_t first) {
        if (!cgvArt.ubuntu12M) return;
        for (uint32_t g = first; g < first + 8; g++) {
            VsInt amount{};
            amount.getter = toolbarStock;
            amount.pointer = reinterpret_cast<void *>(uintptr_t(g));
            MiniResourceLabel *l = miniResourceLabelNewL(__func__, VORN_SRC, __LINE__, g, amount);
            barAddOrDispose(&s->screen->toolbar, &l->c, 1.0);
        }
    };
    group(CGV_TOOLBAR_SYSTEM);
    labels(0);
    for (uint32_t g = CGV_TOOLBAR_STORAGE; g <= CGV_TOOLBAR_CONTRACTS; g++) group(g);
    labels(8);
    group(CGV_TOOLBAR_EVENT_LOG);
    group(CGV_TOOLBAR_DISPLAY);
    Bar *bar = &s->screen->toolbar;
    bar->c.componentAt = toolbarComponentAt;
    bar->c.update = toolbarUpdate;
    bar->c.paint = toolbarPaint;
    bar->c.preferredSize.getter = toolbarPreferredSize;
}

void sceneLookAt(float x, float y, float height) {
    cgvScene->screen->camera.v.focus.value = V3{x, y, height};
}

// ---------------------------------------------------------------- the scene record's screen

// The two scene records' game screens, paired with them: sceneRecords[i].screen is
// &screenRecords[i] (any other record, a test's, shares the first).
static CGVSceneScreen screenRecords[2];

static void bindPart(CGVScene *s, Disposable *d) { bindDisposal(&s->disposable, d); }

static void recordAttach(CGVScene *s) {
    s->screen = &screenRecords[s == &sceneRecords[1] ? 1 : 0];
    std::memset(static_cast<void *>(s->screen), 0, sizeof *s->screen);
    lhMapInit(&s->screen->railBuilderMap, 255, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
}

static void recordInit(CGVScene *s, bool screen) {
    CGVSceneScreen *sc = s->screen;
    if (screen) {
        cardStackInit(&sc->guiRoot);
        sc->guiRoot.c.d.name = "SceneRoot";
        bindPart(s, &sc->guiRoot.c.d);
        barInit(&sc->mainColumn, 1);
        cardStackAdd(&sc->guiRoot, &sc->mainColumn.c);

        barInit(&sc->toolbar, 0);
        sc->toolbar.background.paint = toolbarBG;
        // At least 24 units high, and as high as its tallest item (the 32-unit tool icons).
        sc->toolbar.c.preferredSize.value = Dimension{0, 24};
        sceneToolbarBuild(s);
        barAdd(&sc->mainColumn, &sc->toolbar.c, 0.0);

        cardStackInit(&sc->content);
        barAdd(&sc->mainColumn, &sc->content.c, 1.0);

        barInit(&sc->statusBar, 0);
        sc->statusBar.background = solidBackground(0xFFCCCCCC);
        // At least 18 units high, and as high as its tallest item (the icons).
        sc->statusBar.c.preferredSize.value = Dimension{0, 18};
        cardStackInit(&sc->statusSpacer);
        sc->statusSpacer.c.d.name = "StatusSpacer";
        sceneStatusBarBuild(s);
        barAdd(&sc->mainColumn, &sc->statusBar.c, 0.0);
    }

    cgvCamInit(&sc->camera, 0.0f, 0.0f);
    if (!screen) bindPart(s, &sc->camera.v.c.d);
    if (screen) {
        cardStackAdd(&sc->content, &sc->camera.v.c);
        desktopInit(&sc->desktop);
        cardStackAdd(&sc->content, &sc->desktop.c);
    }
}

static void recordFinish(CGVScene *s, bool screen) {
    CGVSceneScreen *sc = s->screen;
    if (screen) cgvEventLogTickerInit(&sc->eventLogTicker, &s->eventLog, &sc->statusSpacer);
    errorMessageManagerInit(&sc->errorMessages, s);
    sc->errorMessages.screen = screen ? 1 : 0;
    bindPart(s, &sc->errorMessages.d);
    if (screen) {
        cgvUseApplicationDir();
        cgvPlaylistInit(&sc->playlist, "music/ingame.m3u8");
        bindPart(s, &sc->playlist.d);
        cgvUseUserDir();
    }
    rcsInit(&sc->railSettings);
    sc->toolDisplayFlags = sc->playerDisplayFlags = sc->displayFlags = 0;
}

void sceneScreenCorePlaced(CGVScene *s) {
    CGVSceneScreen *sc = s->screen;
    sc->displayFlags = sc->toolDisplayFlags | sc->playerDisplayFlags;
}

void sceneScreenInstall() {
    CGVSceneScreenHooks &h = sceneScreenHooks;
    h.recordAttach = recordAttach;
    h.recordInit = recordInit;
    h.recordFinish = recordFinish;
    h.recordRelease = [](CGVScene *s) { lhMapUninit(&s->screen->railBuilderMap); };
    h.lookAt = [](CGVScene *s, float x, float y, float height) { s->screen->camera.v.focus.value = V3{x, y, height}; };
    h.railSettingsSave = [](CGVScene *s, OutputStream *out) { rcsSave(&s->screen->railSettings, out); };
    h.railSettingsLoad = [](CGVScene *s, InputStream *in) { rcsLoad(&s->screen->railSettings, in); };
    h.cameraSave = [](CGVScene *s, OutputStream *out) { cgvCamSave(&s->screen->camera, out); };
    h.cameraLoad = [](CGVScene *s, InputStream *in) { cgvCamLoad(&s->screen->camera, in); };
}
