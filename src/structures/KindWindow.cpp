// The rows the kinds add to their industry windows (see KindWindow.h).
#include "src/structures/KindWindow.h"

#include <cstdio>

#include "Vorn/src/Exception.h"
#include "src/CGVPaint.h"
#include "src/gui/Bar.h"
#include "src/gui/Palette.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"

// Builds the standard rows that industry kind windows add: wrapped help text inserted into the
// window's column, and a two-column LinearGrid appended to that column with names on the left and
// values on the right. Each helper creates its component, places it first and configures it
// afterwards. It returns the component so callers can rebind getters. Value rows take a VsInt or a
// getter and pointer pair, so they refresh on every read. kwPowerFormat formats power for callers
// that build their own text.
static const char VORN_SRC[] = "src/structures/KindWindow";

namespace {

// Appends when index is at or past the end and inserts otherwise. On any exception the component
// is disposed before the rethrow, so a failed placement leaves nothing behind.
void barPut(Bar *bar, uint32_t index, Component *c) {
    TRY
        if (index >= barCount(bar))
            barAdd(bar, c, 0.0);
        else
            barInsert(bar, index, c, 0.0);
    CATCH(EX_ANY)
        dispose(&c->d);
        RETHROW();
    END_TRY
}

}  // namespace

Bar *kwContent(Window *window) { return &window->column; }

Label *kwInsertText(Window *window, uint32_t index, const char *text) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    barPut(&window->column, index, &l->c);
    l->text = vsValue<const char *>(text);
    l->wrapWidth = 248;
    l->alignX = 0;
    l->insets = Insets{3, 2, 3, 2};
    l->background = solidBackground(paletteColor(PALETTE_PANEL));
    return l;
}

LinearGrid *kwGrid(Window *window, uint32_t background) {
    LinearGrid *grid = linearGridNewL(__func__, VORN_SRC, __LINE__, 2, 0);
    // Grids are always appended, so they follow any text rows a kind inserted at fixed indexes.
    barPut(&window->column, barCount(&window->column), &grid->c);
    // Column 0 takes the spare width, which pushes the values to the right edge.
    linearGridSetWeight(grid, 0, 1.0);
    grid->background = solidBackground(background);
    grid->insets = Insets{3, 0, 3, 0};
    return grid;
}

Label *kwName(LinearGrid *grid, const char *text) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    linearGridAddOrDispose(grid, &l->c);
    l->text = vsValue<const char *>(text);
    l->alignX = 0;
    return l;
}

Label *kwText(LinearGrid *grid, const char *text, bool power) {
    Label *l = labelNewL(__func__, VORN_SRC, __LINE__);
    linearGridAddOrDispose(grid, &l->c);
    l->text = vsValue<const char *>(text);
    l->alignX = 1;
    if (power) {
        l->icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
        l->icons[0].gap = 2;
    }
    return l;
}

IntLabel *kwPower(LinearGrid *grid, VsInt value) {
    IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    linearGridAddOrDispose(grid, &l->label.c);
    l->value = value;
    // The text comes from cgvPowerLabelText reading value, so the prefix passed above stays empty.
    l->label.text.getter = cgvPowerLabelText;
    l->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.electricity[0]);
    l->label.icons[0].gap = 2;
    l->label.alignX = 1;
    return l;
}

IntLabel *kwAmount(LinearGrid *grid, VsInt value, uint32_t good) {
    IntLabel *l = intLabelNewL(__func__, VORN_SRC, __LINE__, "");
    linearGridAddOrDispose(grid, &l->label.c);
    l->value = value;
    l->label.text.getter = cgvAmountLabelText;
    // The mask keeps the icon index within 0..15 for any good number.
    l->label.icons[0].sprite = vsValue<const Sprite *>(&spr.icons.resources[good & 15]);
    l->label.icons[0].gap = 2;
    l->label.alignX = 1;
    return l;
}

Label *kwComputed(LinearGrid *grid, const char *(*getter)(VsStr *), void *pointer, bool power) {
    // The label is built as fixed null text and then rebound to the getter, so its icon handling
    // matches kwText.
    Label *l = kwText(grid, nullptr, power);
    l->text.getter = getter;
    l->text.pointer = pointer;
    return l;
}

const char *kwPowerFormat(char *buffer, uint32_t size, int64_t watts) {
    // The negation is done in unsigned arithmetic, so INT64_MIN gives 2^63 without overflow. For
    // example, -1500 is formatted as 1500 with a leading minus sign.
    uint64_t v = watts < 0 ? uint64_t(0) - uint64_t(watts) : uint64_t(watts);
    std::snprintf(buffer, size, "%s%.*f%s", watts < 0 ? "-" : "", int(cgvPowerUnitDecimals(v)),
                  double(v) / double(cgvPowerUnitDivisor(v)), cgvPowerUnitName(v));
    return buffer;
}
