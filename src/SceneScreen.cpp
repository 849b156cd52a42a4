// The game screen's toolbar: its background, its groups in their order with the player's
// stock between them, and where the event log points the camera.
#include "src/Scene.h"
#include "src/SceneScreen.h"

#include "src/CGVArt.h"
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

// In one row the bar's own layout stands. In two, the tools keep their order and sizes on
// the first row, the room left over going where the second run of goods stood (so the tools
// after it sit at the right edge), and the goods share the second row equally.
static void toolbarLayout(Bar *bar) {
    barLayout(bar);
    if (!sceneToolbarTwoRows(bar, bar->c.w)) return;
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
    // 15 before the event log.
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
