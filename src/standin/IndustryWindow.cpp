// STAND-IN of the industry window (see IndustryWindow.h).
#include "src/standin/IndustryWindow.h"

#include <cstdio>

#include "Vorn/src/Disposable.h"
#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/gui/Bar.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/Label.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Structure.h"

// The source tag passed with __func__ and __LINE__ to every allocation call below.
static const char VORN_SRC[] = "src/standin/IndustryWindow";

// The declaration of the NetPowerLimit record, passed to cgvNetActionImpl with each record that
// sendLimit builds.
extern const KivDeclaration KIV_STRUCT_NetPowerLimit;

namespace {

// One good's line: "Name: stock / capacity", read from the industry at every paint. Every
// amount of the window shows one decimal, so that the lines read as one column of figures
// (the magnitude rule of the amount labels would mix three formats in one window).
struct GoodLine {
    Label label;
    const CGVIndustry *industry;
    uint32_t good;
    char text[64];
};

// Text getter of a GoodLine label: the source's pointer is the GoodLine itself, set at create. The
// name comes from the resource attribute of the good's bit, or "?" when there is none. Stock and
// capacity are divided by 1000, so a stock of 12345 reads 12.3. The text is rewritten into the
// line's own buffer on each call.
const char *goodLineText(VsStr *source) {
    auto *line = static_cast<GoodLine *>(source->pointer);
    const KivValue_CGVResource *r = kivAttr_CGVResource(int32_t(1u << line->good));
    std::snprintf(line->text, sizeof line->text, "%s: %.1f / %.1f", r ? r->displayName : "?",
                  line->industry->stock[line->good] / 1000.0, line->industry->capacity[line->good] / 1000.0);
    return line->text;
}

void limitLine(Bar *content, CGVIndustry *in);

}  // namespace

// Child 1 of the window's column, where create adds the content Bar; a kind's window code adds its
// own rows there.
Bar *standinIndustryWindowContent(Window *window) { return reinterpret_cast<Bar *>(barGet(&window->column, 1)); }

Window *standinIndustryWindowCreate(CGVStructure *s) {
    CGVIndustry *in = s->industry;
    if (!in) return nullptr;
    CGVScene *sc = cgvScene;
    // Set before the panel colour is read below, so the content background comes from the orange
    // palette.
    guiState.palette = &paletteOrange;
    Window *w = windowNewL(__func__, VORN_SRC, __LINE__);
    w->title.text = vsValue<const char *>(s->d.name);
    Bar *content = barNewLV(__func__, VORN_SRC, __LINE__);
    content->insets = Insets{4, 4, 4, 4};
    content->spacing = 3;
    content->background = solidBackground(paletteColor(PALETTE_PANEL));
    barAdd(&w->column, &content->c, 1);
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
        uint32_t bit = 1u << g;
        // A good gets a line when the industry accepts or ships it, or holds any capacity or stock
        // of it.
        if (!((in->inputMask | in->outputMask) & bit) && in->capacity[g] == 0 && in->stock[g] == 0) continue;
        GoodLine *line = componentNewL<GoodLine>(__func__, VORN_SRC, __LINE__, [&](GoodLine *l) {
            labelInit(&l->label);
            l->industry = in;
            l->good = g;
        });
        // The label asks goodLineText for its text with the GoodLine as context, so the figures
        // follow the industry without the window being rebuilt.
        line->label.text.pointer = line;
        line->label.text.getter = goodLineText;
        line->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.resources[g]);
        line->label.icons[0].gap = 4;
        line->label.alignX = 0;
        barAdd(content, &line->label.c, 0);
    }
    if (in->usesPower) {
        IntLabel *demand = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Power Demand: ", "");
        // The label reads powerDraw through this pointer at each paint, and cgvPowerLabelText
        // turns that value into the shown text.
        demand->value = srcInt(reinterpret_cast<int32_t *>(&in->powerDraw));
        demand->label.text.getter = cgvPowerLabelText;
        demand->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
        demand->label.icons[0].gap = 4;
        demand->label.alignX = 0;
        barAdd(content, &demand->label.c, 0);
    }
    if (in->limitAdjustable) limitLine(content, in);
    if (in->description) {
        Label *help = labelNewL(__func__, VORN_SRC, __LINE__);
        help->text = vsValue<const char *>(in->description);
        help->wrapWidth = 220;
        help->alignX = 0;
        barAdd(content, &help->c, 0);
    }
    desktopAdd(&sc->desktop, w);
    desktopPlaceAtMouse(&sc->desktop, w);
    // The industry's disposal closes its window; a window closed first forgets itself there.
    clearOnDispose(&in->d, &w->c.d, &in->window, sizeof in->window);
    // With the window recorded here, standinIndustrySelect raises it instead of opening a second
    // one.
    in->window = &w->c.d;
    return w;
}

void standinIndustrySelect(CGVStructure *s) {
    CGVIndustry *in = s->industry;
    if (!in) return;
    // The window clears this field when it is disposed first (see create), so a set value means an
    // open window.
    if (in->window) {
        desktopRaise(&cgvScene->desktop, reinterpret_cast<Window *>(in->window));
        return;
    }
    standinIndustryWindowCreate(s);
}

int32_t standinPowerLimitStep(int32_t limit, int32_t step) {
    int32_t v = limit + step;
    // Clamps the sum to one byte's range: 250 + 16 gives 255, and 10 - 16 gives 0.
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

namespace {

// clickData[0] holds the industry that limitLine set. The new limit is worked out from the current
// powerLimit and sent as an action, so powerLimit itself is not changed here.
void sendLimit(Button *button, int32_t step) {
    auto *in = reinterpret_cast<CGVIndustry *>(button->clickData[0]);
    NetPowerLimit record{in->id, uint8_t(standinPowerLimitStep(in->powerLimit, step))};
    cgvNetActionImpl(&KIV_STRUCT_NetPowerLimit, &record);
}
// Each click moves the limit by 16. From 0, fifteen raises reach 240, and the sixteenth is clamped
// from 256 to 255.
void lowerClick(Button *button) { sendLimit(button, -16); }
void raiseClick(Button *button) { sendLimit(button, 16); }

// The power limit (0 to 255) with buttons that send the limit action a step down or up.
void limitLine(Bar *content, CGVIndustry *in) {
    IntLabel *limit = intLabelNewLExt(__func__, VORN_SRC, __LINE__, "Limit: ", " / 255");
    limit->value.pointer = &in->powerLimit;
    // powerLimit is read as one byte and widened to int32_t for the label.
    limit->value.getter = [](VsInt *source) { return int32_t(*static_cast<const uint8_t *>(source->pointer)); };
    limit->label.alignX = 0;
    Bar *row = barNewLH(__func__, VORN_SRC, __LINE__);
    row->spacing = 2;
    barAdd(row, &limit->label.c, 1);
    // Lower is added first and Raise second, so they follow the label in that order.
    for (int up = 0; up < 2; up++) {
        Button *b = buttonNewL(__func__, VORN_SRC, __LINE__);
        b->label.text = vsValue<const char *>(up ? "Raise" : "Lower");
        b->click = up ? raiseClick : lowerClick;
        b->clickData[0] = reinterpret_cast<uintptr_t>(in);
        barAdd(row, &b->label.c, 0);
    }
    barAdd(content, &row->c, 0);
}

}  // namespace
