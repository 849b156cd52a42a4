// The game screen's toolbar: its background, its groups in their order with the player's
// stock between them, and where the event log points the camera.
#include "src/Scene.h"
#include "src/SceneScreen.h"

#include "src/CGVArt.h"
#include "src/CGVPaint.h"
#include "src/gui/GUI.h"
#include "src/gui/Palette.h"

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
}

void sceneLookAt(float x, float y, float height) {
    cgvScene->screen->camera.v.focus.value = V3{x, y, height};
}
