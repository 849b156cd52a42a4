/*
 * Formats amounts and power for labels and draws the game's small displays: a strip of goods
 * icons, a price tag of a stash's nonzero amounts, a per-good mini gauge, map tool previews and a
 * cost tag at the mouse. Label text comes through VsStr getters whose pointer is the owning
 * widget; each writes into that widget's own buffer, so a returned string is overwritten by the
 * next call. Goods icons are 12 x 12 quads cut from the resources sheet, batched inside one
 * GL_QUADS. PriceTag recomputes its cells on every paint and tooltip query, and the hit test and
 * tooltip anchor read whichever layout ran last.
 */
#include "src/CGVPaint.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Color.h"
#include "src/Resources.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/Palette.h"
#include "src/gui/Sprite.h"

// The displays report under the name of the goods module they belong to.
static const char VORN_SRC[] = "src/Resources";

// Every hook starts null; ptRender then falls back to a plain white colour instead of a
// background.
CGVPaintServices cgvPaintServices = {nullptr};

// ---------------------------------------------------------------- amounts

CGVAmountScale cgvAmountScale(int32_t amount) {
    // Keeps at most four significant digits. For example, 123456 takes the second case: 123456 /
    // 100 = 1234, then / 10.0 = 123.4 with one decimal. 9999 shows as 9.999 and 10000 as 10.00.
    // Zero and negative amounts always take the last case: three decimals, divisor 1.
    if (amount > 999999) return CGVAmountScale{0, 1000, 1.0};
    if (amount > 99999) return CGVAmountScale{1, 100, 10.0};
    if (amount > 9999) return CGVAmountScale{2, 10, 100.0};
    return CGVAmountScale{3, 1, 1000.0};
}

// Integer division first, so the shown digits are truncated, never rounded up.
static double amountShown(int32_t amount, int *decimals) {
    CGVAmountScale s = cgvAmountScale(amount);
    *decimals = int(s.decimals);
    return double(amount / int32_t(s.divisor)) / s.factor;
}

// Returns snprintf's count, which is the length the text would have even when buffer is too small.
int cgvAmountFormat(char *buffer, size_t size, int32_t amount) {
    int decimals;
    double shown = amountShown(amount, &decimals);
    return std::snprintf(buffer, size, "%.*f", decimals, shown);
}

// A bufferSize of 0 becomes 1, so snprintf writes only the terminating zero.
static size_t roomOf(uint32_t bufferSize) { return bufferSize ? bufferSize : 1; }

// When the value is zero and zeroText is set, zeroText is returned as it is. Otherwise the text is
// prefix, the truncated amount from cgvAmountFormat, and suffix.
const char *cgvAmountLabelText(VsStr *source) {
    auto *l = static_cast<IntLabel *>(source->pointer);
    int32_t v = vsGet(l->value);
    if (v == 0 && l->zeroText) return l->zeroText;
    char number[32];
    cgvAmountFormat(number, sizeof number, v);
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%s%s", l->prefix, number, l->suffix);
    return l->buffer;
}

const char *cgvAmountLabel64Text(VsStr *source) {
    auto *l = static_cast<IntLabel64 *>(source->pointer);
    int64_t v = vsGet(l->value);
    if (v == 0 && l->zeroText) return l->zeroText;
    // Whole thousands only, truncated, with no decimals. For example, 12345 shows as 12.
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%" PRIu64 "%s", l->prefix, uint64_t(v) / 1000u, l->suffix);
    return l->buffer;
}

// ---------------------------------------------------------------- power and energy

uint64_t cgvPowerUnitDivisor(uint64_t w) {
    // The largest power of 1000 that leaves w at most three integer digits. cgvPowerUnitName uses
    // the same thresholds and must stay in step with it. For example, 1500000 gives 1000000, which
    // is MW.
    if (w <= 999u) return 1;
    if (w <= 999999u) return 1000u;
    if (w <= 999999999u) return 1000000u;
    if (w <= 999999999999u) return 1000000000u;
    return 1000000000000u;
}

const char *cgvPowerUnitName(uint64_t w) {
    if (w <= 999u) return "W";
    if (w <= 999999u) return "kW";
    if (w <= 999999999u) return "MW";
    if (w <= 999999999999u) return "GW";
    return "TW";
}

// Finds inUnit by integer division: two decimals below 10 of the unit, one below 100, none
// otherwise. For example, 1500000 gives inUnit 1, so two decimals, and the label reads 1.50MW.
uint32_t cgvPowerUnitDecimals(uint64_t w) {
    if (w <= 999u) return 0;
    uint64_t inUnit = w / cgvPowerUnitDivisor(w);
    if (inUnit < 10) return 2;
    if (inUnit < 100) return 1;
    return 0;
}

// The product is taken in 128 bits: e * 35064 would wrap 64 bits from about 5.3e14 on.
uint64_t cgvEnergyWattHours(uint64_t e) {
    // The quotient is never larger than e, since the factor is below the divisor, so narrowing
    // back to 64 bits keeps it whole. For example, e = 1728000 gives 35064.
    unsigned __int128 p = (unsigned __int128)e * 35064u;
    return uint64_t(p / 1728000u);
}

const char *cgvPowerLabelText(VsStr *source) {
    auto *l = static_cast<IntLabel *>(source->pointer);
    uint32_t v = uint32_t(vsGet(l->value));
    if (v == 0 && l->zeroText) return l->zeroText;
    double shown;
    int decimals;
    const char *unit;
    // These thresholds are this label's own, not the cgvPowerUnit helpers, and they stop at GW
    // with two decimals. For example, 25000 gives 25.0kW, because it is at least 10000 and below
    // 100000.
    if (v < 1000u) {
        shown = double(v), decimals = 0, unit = "W";
    } else if (v < 1000000u) {
        shown = double(v) / 1000.0, unit = "kW";
        decimals = v < 10000u ? 2 : v < 100000u ? 1 : 0;
    } else if (v < 1000000000u) {
        shown = double(v) / 1e6, unit = "MW";
        decimals = v < 10000000u ? 2 : v < 100000000u ? 1 : 0;
    } else {
        shown = double(v) / 1e9, decimals = 2, unit = "GW";
    }
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%.*f%s%s", l->prefix, decimals, shown, unit, l->suffix);
    return l->buffer;
}

const char *cgvPowerLabel64Text(VsStr *source) {
    auto *l = static_cast<IntLabel64 *>(source->pointer);
    uint64_t v = uint64_t(vsGet(l->value));
    if (v == 0 && l->zeroText) return l->zeroText;
    // Uses the shared unit helpers, so it reaches TW. The value is divided as a double, so
    // decimals are rounded by printf rather than truncated.
    double shown = double(v) / double(cgvPowerUnitDivisor(v));
    std::snprintf(l->buffer, roomOf(l->bufferSize), "%s%.*f%s%s", l->prefix, int(cgvPowerUnitDecimals(v)), shown,
                  cgvPowerUnitName(v), l->suffix);
    return l->buffer;
}

// ---------------------------------------------------------------- shared helpers

static void colour(uint32_t c) { guiGL.color4ub(argb2r8(c), argb2g8(c), argb2b8(c), argb2a8(c)); }

// Draws in whatever colour and texture state is current, so callers disable texturing first for a
// flat fill.
static void fillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    gglBegin(GL_QUADS);
    guiGL.vertex2f(float(x0), float(y0));
    guiGL.vertex2f(float(x1), float(y0));
    guiGL.vertex2f(float(x1), float(y1));
    guiGL.vertex2f(float(x0), float(y1));
    gglEnd();
}

// The sprite's texture region as a quad of w x h from (x, y); inside gglBegin(GL_QUADS).
static void spriteQuad(const Sprite *s, float x, float y, float w, float h) {
    guiGL.texCoord2f(s->s, s->t);
    guiGL.vertex2f(x, y);
    guiGL.texCoord2f(s->s + s->ds, s->t);
    guiGL.vertex2f(x + w, y);
    guiGL.texCoord2f(s->s + s->ds, s->t + s->dt);
    guiGL.vertex2f(x + w, y + h);
    guiGL.texCoord2f(s->s, s->t + s->dt);
    guiGL.vertex2f(x, y + h);
}

// The good is a bit mask (1 << index), as every caller passes it. The result is null when the good
// has no resource attribute. Tooltips then show nothing, and mrlTooltipText prints an empty name.
static const char *goodName(int32_t good) {
    const KivValue_CGVResource *r = kivAttr_CGVResource(good);
    return r ? r->displayName : nullptr;
}

// A GCC/Clang builtin.
static int32_t popCount(uint32_t mask) { return __builtin_popcount(mask); }

// ---------------------------------------------------------------- ResourceIcons

static Dimension iconsSize(VsDimension *) { return Dimension{64, 12}; }

const char *riDefaultTooltip(ResourceIcons *, int32_t good) { return goodName(good); }

// shownGoods and otherGoods are good bit masks: shown goods draw in full colour while enabled, the
// rest in translucent grey. selectedGood is compared against 1 << i, with 0 meaning the
// unavailable icon and -1 matching neither. mouseX stays -1 until the first mouse event. Both
// tooltip getters carry r as their pointer.
void resourceIconsInit(ResourceIcons *r) {
    componentInit(&r->c, nullptr, componentAtSelf, riMouse, riPaint);
    r->c.preferredSize.getter = iconsSize;
    r->shownGoods = vsValue<int32_t>(0);
    r->otherGoods = vsValue<int32_t>(0);
    r->selectedGood = vsValue<int32_t>(-1);
    r->underlineColour = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
    r->onClick = nullptr;
    r->tooltipText = riDefaultTooltip;
    r->enabled = vsValue<bool>(true);
    r->mouseX = -1;
    r->c.tooltip = VsStr{};
    r->c.tooltip.pointer = r;
    r->c.tooltip.getter = riTooltipText;
    r->c.tooltipAnchor = VsPoint{};
    r->c.tooltipAnchor.pointer = r;
    r->c.tooltipAnchor.getter = riTooltipOffset;
    r->c.tooltipAlign = vsValue(FloatPair{0.5f, 1.0f});
}

ResourceIcons *resourceIconsNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<ResourceIcons>(func, file, line, [](ResourceIcons *r) { resourceIconsInit(r); });
}

// An all-ones mask draws nothing, and an empty one draws the unavailable icon. Only the low 16
// bits become icons. Higher bits make mask nonzero but give n = 0, so nothing is drawn.
void riPaint(Component *c) {
    auto *r = reinterpret_cast<ResourceIcons *>(c);
    uint32_t shown = uint32_t(vsGet(r->shownGoods));
    uint32_t mask = shown | uint32_t(vsGet(r->otherGoods));
    if (mask == 0xFFFFFFFFu) return;
    int32_t selected = vsGet(r->selectedGood);
    bool enabled = vsGet(r->enabled);
    int32_t width = c->w, height = c->h;
    int32_t y0 = (height - 12) / 2;
    bool underline = false;
    int32_t ux = 0;
    if (mask != 0) {
        int32_t n = popCount(mask & 0xFFFFu);
        guiGL.enable(GL_TEXTURE_2D);
        guiGL.texBind(cgvArt.resources);
        gglBegin(GL_QUADS);
        int32_t x = 0, count = 0;
        for (uint32_t i = 0; i < 16; i++) {
            // The colour is chosen before unset bits are skipped, so each drawn icon gets the
            // colour of its own bit.
            if (enabled && (shown >> i & 1)) guiGL.color3f(1.0f, 1.0f, 1.0f);
            else guiGL.color4f(0.5f, 0.5f, 0.5f, 0.5f);
            if (!(mask >> i & 1)) continue;
            const Sprite *s = cgvArt.goods[i];
            // In its 12 x 12 cell, as the price tags draw them: the icons are made larger than
            // that, and at their own size they would run into each other and out of the strip.
            if (s) spriteQuad(s, float(x), float(y0), 12.0f, 12.0f);
            // The underline takes this icon's x before x moves on to the next cell.
            if (selected == int32_t(1u << i)) underline = true, ux = x;
            count++;
            // Icons are spread so the first is at 0 and the last at span; they overlap when width
            // < 12n. For example, with n = 4 and width 30, span = 18 and the next x values are 6,
            // 12 and 18. Division by n - 1 only happens when n >= 2.
            if (count < n) {
                int32_t span = (width < 12 * n ? width : 12 * n) - 12;
                x = span * count / (n - 1);
            }
        }
        gglEnd();
    } else {
        paintIcon(cgvArt.unavailable, enabled ? 0xFFFFFFFFu : 0x80808080u, 0, y0);
        if (selected == 0) underline = true, ux = 0;
    }
    // A 12-wide, 2-high bar on the bottom edge, under the selected icon.
    if (underline) {
        guiGL.disable(GL_TEXTURE_2D);
        colour(vsGet(r->underlineColour));
        fillRect(ux, height - 2, ux + 12, height);
    }
    GGL_CHECK();
}

// The hovered cell: sets *cell and returns the good, or -1.
static int32_t hovered(ResourceIcons *r, int32_t *cell, int32_t *cells, int32_t *span) {
    // Uses the same mask rules as riPaint, but the hit test splits min(12n, width) into n equal
    // cells. For example, with n = 4 and width 30, mouseX 20 gives index 20 * 4 / 30 = 2, which is
    // the third set bit.
    uint32_t mask = uint32_t(vsGet(r->shownGoods)) | uint32_t(vsGet(r->otherGoods));
    if (mask == 0xFFFFFFFFu) return -1;
    int32_t width = r->c.w;
    if (mask == 0) {
        int32_t w = width < 12 ? width : 12;
        *cell = 0, *cells = 1, *span = w;
        return r->mouseX < w ? int32_t(RES_NONE) : -1;
    }
    int32_t n = popCount(mask & 0xFFFFu);
    // Only bits above the sixteenth are set, so there is no cell.
    if (n == 0) return -1;
    int32_t w = 12 * n < width ? 12 * n : width;
    if (w <= 0 || r->mouseX >= w) return -1;
    // The product is taken in 64 bits. A negative mouseX, such as the initial -1, truncates to 0
    // here and is also caught by the clamp, so it selects cell 0.
    int32_t index = int32_t(int64_t(r->mouseX) * n / w);
    if (index < 0) index = 0;
    if (index > n - 1) index = n - 1;
    *cell = index, *cells = n, *span = w;
    // Walks the set bits to the index-th one and returns it as a bit.
    for (uint32_t i = 0, k = 0; i < 16; i++) {
        if (!(mask >> i & 1)) continue;
        if (int32_t(k++) == index) return int32_t(1u << i);
    }
    return -1;
}

int32_t riHovered(ResourceIcons *r) {
    int32_t cell, cells, span;
    return hovered(r, &cell, &cells, &span);
}

const char *riTooltipText(VsStr *source) {
    auto *r = static_cast<ResourceIcons *>(source->pointer);
    int32_t good = riHovered(r);
    if (good < 0 || !r->tooltipText) return nullptr;
    return r->tooltipText(r, good);
}

// Anchors at the centre of the hovered cell: cell * span / cells + span / (2 * cells). For
// example, span 48, 4 cells and cell 2 give 24 + 6 = 30. With no hovered cell, it anchors at the
// top centre.
Point riTooltipOffset(VsPoint *source) {
    auto *r = static_cast<ResourceIcons *>(source->pointer);
    int32_t cell = 0, cells = 1, span = 0;
    if (hovered(r, &cell, &cells, &span) < 0) return Point{r->c.w / 2, 0};
    return Point{cell * span / cells + span / (2 * cells), 0};
}

// x is recorded before any check, so hover and tooltips follow the mouse even when disabled or
// without onClick. Only a press inside the bounds clicks, and button 0 is tried before button 1.
void riMouse(Component *c, int32_t x, int32_t y) {
    auto *r = reinterpret_cast<ResourceIcons *>(c);
    r->mouseX = x;
    if (!r->onClick || !vsGet(r->enabled)) return;
    if (x < 0 || y < 0 || x >= c->w || y >= c->h) return;
    int32_t button;
    if (guiMouseButton(c, 0) == GUI_MOUSE_PRESSED) button = 0;
    else if (guiMouseButton(c, 1) == GUI_MOUSE_PRESSED) button = 1;
    else return;
    int32_t good = riHovered(r);
    if (good >= 0) r->onClick(r, button, good);
}

// ---------------------------------------------------------------- PriceTag

static Dimension tagSize(VsDimension *) { return Dimension{128, 16}; }

// The font is checked before componentInit, so a missing font raises with nothing set up.
// bindDisposal ties the text's disposal to the component's.
void priceTagInit(PriceTag *t, PriceTagStashFn stashGetter) {
    BMFont *font = cgvArt.ubuntu12M;
    if (!font || !font->common) THROW(EX_MISSING_RESOURCE, "Missing font ubuntu12M");
    componentInit(&t->c, nullptr, componentAtSelf, ptMouse, ptRender);
    t->c.preferredSize.getter = tagSize;
    t->stashGetter = stashGetter;
    std::memset(t->amountText, 0, sizeof t->amountText);
    std::memset(t->cells, 0, sizeof t->cells);
    t->cellCount = 0;
    t->mouseX = -1;
    t->c.tooltip = VsStr{};
    t->c.tooltip.pointer = t;
    t->c.tooltip.getter = ptTooltipText;
    t->c.tooltipAnchor = VsPoint{};
    t->c.tooltipAnchor.pointer = t;
    t->c.tooltipAnchor.getter = ptTooltipOffset;
    t->c.tooltipAlign = vsValue(FloatPair{0.5f, 1.0f});
    bmfTextInit(&t->text, font);
    bindDisposal(&t->c.d, &t->text.d);
}

PriceTag *priceTagNewL(const char *func, const char *file, int32_t line, PriceTagStashFn stashGetter) {
    return componentNewL<PriceTag>(func, file, line, [&](PriceTag *t) { priceTagInit(t, stashGetter); });
}

// Unlike cgvAmountFormat, %f rounds the amount divided by 1000 to the chosen decimals.
void ptAmountText(char *buffer, size_t size, int32_t amount) {
    std::snprintf(buffer, size, "%.*f", int(cgvAmountDecimals(amount)), double(amount) / 1000.0);
}

// Gives each nonzero amount of the 16 a cell: its text width + 15, where 12 is the icon and 3 the
// gap. total starts at 3, and the row is centred. For example, width 128 and text widths 20 and 30
// give total 83, start (128 - 83) / 2 + 3 = 25, and cells [25,57) and [60,102). amountText serves
// as scratch.
uint32_t ptLayout(PriceTag *t, const int32_t *stash, uint32_t goods[16]) {
    int32_t widths[16];
    uint32_t n = 0;
    int32_t total = 3;
    for (uint32_t i = 0; i < 16; i++) {
        if (stash[i] == 0) continue;
        ptAmountText(t->amountText, sizeof t->amountText, stash[i]);
        widths[n] = bmfWidth(t->text.font, t->amountText, 0) + 15;
        total += widths[n];
        goods[n++] = i;
    }
    int32_t start = (t->c.w - total) / 2 + 3;
    for (uint32_t k = 0; k < n; k++) {
        t->cells[k][0] = start;
        t->cells[k][1] = start + widths[k] - 3;
        start += widths[k];
    }
    t->cellCount = n;
    return n;
}

void ptRender(Component *c) {
    auto *t = reinterpret_cast<PriceTag *>(c);
    const int32_t *stash = t->stashGetter ? t->stashGetter(t) : nullptr;
    if (!stash) return;
    uint32_t goods[16];
    uint32_t n = ptLayout(t, stash, goods);
    if (n == 0) return;
    int32_t half = c->h / 2;
    int32_t first = t->cells[0][0], last = t->cells[n - 1][1];
    // The background spans the cells plus 3 on each side, 16 high around the middle. Without the
    // hook, only white is set, so the icons draw untinted.
    if (cgvPaintServices.priceTagBG) cgvPaintServices.priceTagBG(first - 3, half - 8, last - first + 6);
    else guiGL.color4ub(0xFF, 0xFF, 0xFF, 0xFF);

    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(cgvArt.resources);
    gglBegin(GL_QUADS);
    for (uint32_t k = 0; k < n; k++) {
        const Sprite *s = cgvArt.goods[goods[k]];
        if (s) spriteQuad(s, float(t->cells[k][0]), float(half - 6), 12.0f, 12.0f);
    }
    gglEnd();

    // Each cell rebuilds the one shared BmfText with its amount, 12 units right of the cell start,
    // after the icon.
    guiGL.color4ub(0, 0, 0, 0xFF);
    for (uint32_t k = 0; k < n; k++) {
        bmfTextClear(&t->text);
        guiGL.pushMatrix();
        guiGL.translatef(float(t->cells[k][0] + 12), float(half), 0.0f);
        ptAmountText(t->amountText, sizeof t->amountText, stash[goods[k]]);
        bmfTextBuild(&t->text, t->amountText, 12, 0, 0.0f, 0.66f);
        guiGL.textRender(&t->text);
        guiGL.popMatrix();
    }
    GGL_CHECK();
}

// Only x is kept; the cell test is horizontal.
void ptMouse(Component *c, int32_t x, int32_t) { reinterpret_cast<PriceTag *>(c)->mouseX = x; }

// The cell of the stored layout that holds the mouse, or -1.
static int32_t cellAtMouse(const PriceTag *t) {
    // The k < 16 bound keeps the read inside cells whatever cellCount holds.
    for (uint32_t k = 0; k < t->cellCount && k < 16; k++)
        if (t->cells[k][0] <= t->mouseX && t->mouseX < t->cells[k][1]) return int32_t(k);
    return -1;
}

// Runs ptLayout again, so the cells match the current stash and width before the mouse is tested.
const char *ptTooltipText(VsStr *source) {
    auto *t = static_cast<PriceTag *>(source->pointer);
    const int32_t *stash = t->stashGetter ? t->stashGetter(t) : nullptr;
    if (!stash) return nullptr;
    uint32_t goods[16];
    if (ptLayout(t, stash, goods) == 0) return nullptr;
    int32_t k = cellAtMouse(t);
    return k < 0 ? nullptr : goodName(int32_t(1u << goods[k]));
}

// The toolkit asks only while a tooltip is shown; should it ask when no cell holds the
// mouse, the anchor falls back to the top centre.
Point ptTooltipOffset(VsPoint *source) {
    auto *t = static_cast<PriceTag *>(source->pointer);
    int32_t k = cellAtMouse(t);
    if (k < 0) return Point{t->c.w / 2, 0};
    // The middle of the cell's span.
    return Point{(t->cells[k][0] + t->cells[k][1]) / 2, 0};
}

// ---------------------------------------------------------------- MiniResourceLabel

const uint32_t MRL_GAUGE_COLOURS[7] = {0xFF555555, 0xFFFF4040, 0xFFE0A040, 0xFFE0E040,
                                       0xFF40E040, 0xFF40A0E0, 0xFF8080FF};

// Picks the band holding v, which sets the gauge's two colours. Below 1000, including negatives,
// it is band 0, [0,1000). From there each band is a factor of ten. For example, 2500 gives band 1,
// [1000,10000). 100000000 and above give -1, meaning no gauge. Because k is at most 5, k + 1 stays
// within the seven colours.
int32_t mrlDecade(int32_t v, int32_t *lo, int32_t *hi) {
    if (v < 1000) {
        *lo = 0, *hi = 1000;
        return 0;
    }
    int32_t bound = 100;
    for (int32_t k = 0; k <= 5; k++, bound *= 10) {
        if (v < bound * 10) {
            *lo = k == 0 ? 0 : bound, *hi = bound * 10;
            return k;
        }
    }
    return -1;
}

// goodIndex < 16 keeps cgvArt.goods[goodIndex] and 1 << goodIndex in range. Both checks raise
// before componentInit.
void miniResourceLabelInit(MiniResourceLabel *l, uint32_t goodIndex, VsInt amount) {
    BMFont *font = cgvArt.ubuntu12M;
    if (!font || !font->common) THROW(EX_MISSING_RESOURCE, "Missing font ubuntu12M");
    if (goodIndex >= 16) THROWV(EX_ILLEGAL, int32_t(goodIndex), "Invalid good index %u", goodIndex);
    componentInit(&l->c, nullptr, componentAtSelf, componentNoop, mrlPaint);
    l->goodIndex = goodIndex;
    l->amount = amount;
    std::memset(l->tooltipBuffer, 0, sizeof l->tooltipBuffer);
    l->c.tooltip = VsStr{};
    l->c.tooltip.pointer = l;
    l->c.tooltip.getter = mrlTooltipText;
    bmfTextInit(&l->text, font);
    bindDisposal(&l->c.d, &l->text.d);
}

MiniResourceLabel *miniResourceLabelNewL(const char *func, const char *file, int32_t line, uint32_t goodIndex,
                                         VsInt amount) {
    return componentNewL<MiniResourceLabel>(func, file, line,
                                            [&](MiniResourceLabel *l) { miniResourceLabelInit(l, goodIndex, amount); });
}

void mrlPaint(Component *c) {
    auto *l = reinterpret_cast<MiniResourceLabel *>(c);
    // L is the gauge's bottom row, one above the component's bottom edge.
    int32_t W = c->w, H = c->h, L = H - 1;
    int32_t v = vsGet(l->amount);
    guiGL.disable(GL_TEXTURE_2D);
    colour(0xFFE0E0E0);
    fillRect(0, 0, 1, L);
    colour(0xFF909090);
    fillRect(W - 1, 0, W, L);
    // Under 3 units wide there is nothing between the two edge lines.
    if (W < 3) {
        GGL_CHECK();
        return;
    }
    int32_t lo = 0, hi = 1000;
    int32_t k = mrlDecade(v, &lo, &hi);
    const Sprite *icon = cgvArt.goods[l->goodIndex];
    if (W < 52) {
        if (k >= 0) {
            // A vertical fill: the lower part takes the next band's colour. For example, with L =
            // 20, v = 5500 and band [1000,10000), level = 20 - 20 * 4500 / 9000 = 10, so the lower
            // half takes the next colour.
            int64_t level = L - int64_t(L) * (int64_t(v) - lo) / (hi - lo);
            // A negative amount would reach below the gauge: keep the fill inside it.
            if (level < 0) level = 0;
            if (level > L) level = L;
            colour(MRL_GAUGE_COLOURS[k]);
            fillRect(1, 0, W - 1, int32_t(level));
            colour(MRL_GAUGE_COLOURS[k + 1]);
            fillRect(1, int32_t(level), W - 1, L);
        }
        paintIcon(icon, 0xFFFFFFFF, (W - 12) / 2, (H - 12) / 2);
    } else {
        char number[32];
        cgvAmountFormat(number, sizeof number, v);
        MrlLayout at = mrlLayout(l, number);
        if (k >= 0) {
            // A horizontal fill: the next band's colour runs from x = 1 to d. For example, with W
            // = 102 and v = 5500, d = 100 * 4500 / 9000 + 1 = 51.
            int64_t d = int64_t(W - 2) * (int64_t(v) - lo) / (hi - lo) + 1;
            if (d < 1) d = 1;
            int32_t top = at.gauge.y, bottom = at.gauge.y + at.gauge.h;
            colour(MRL_GAUGE_COLOURS[k]);
            fillRect(int32_t(d), top, W - 1, bottom);
            colour(MRL_GAUGE_COLOURS[k + 1]);
            fillRect(1, top, int32_t(d), bottom);
        }
        paintIconSized(icon, 0xFFFFFFFF, at.icon.x, at.icon.y, at.icon.w, at.icon.h);
        guiGL.enable(GL_TEXTURE_2D);
        colour(0xFF000000);
        bmfTextClear(&l->text);
        bmfTextBuild(&l->text, number, 0, 0, 0.0f, 0.5f);
        guiGL.pushMatrix();
        guiGL.translatef(float(at.text.x), float(at.text.y) + at.text.h * 0.5f, 0.0f);
        guiGL.textRender(&l->text);
        guiGL.popMatrix();
    }
    GGL_CHECK();
}

// The wide gauge, from the top: the good's icon with the amount to its right, the two side
// by side centred in the label, and under them the gauge strip along the bottom edge. The
// icon keeps to the room above the strip (at most 24 units), so neither covers the other at
// any height the label is given.
MrlLayout mrlLayout(const MiniResourceLabel *l, const char *number) {
    int32_t W = l->c.w, H = l->c.h;
    MrlLayout at{};
    // For example, at H = 30: strip = 5, the gauge starts at y = 24, room = 24, and a 16-high icon
    // keeps s = 16 with its top at y = 4.
    int32_t strip = std::max(3, H / 6);
    at.gauge = Rectangle{1, std::max(0, H - 1 - strip), std::max(0, W - 2), std::min(strip, std::max(0, H - 1))};
    int32_t room = at.gauge.y;
    const Sprite *icon = cgvArt.goods[l->goodIndex & 15];
    int32_t s = std::min({icon ? spriteHeight(icon) : 12, room - 2, 24});
    s = std::max(s, 0);
    const BMFont *font = l->text.font;
    int32_t textW = font ? bmfWidth(font, number, 0) : 0;
    int32_t lineH = font && font->common ? font->common->lineHeight : 12;
    int32_t block = s + 2 + textW;
    // The icon and text are centred as one block, never less than 2 units from the left.
    int32_t x = std::max(2, (W - block) / 2);
    at.icon = Rectangle{x, (room - s) / 2, s, s};
    at.text = Rectangle{x + s + 2, (room - lineH) / 2, textW, lineH};
    return at;
}

const char *mrlTooltipText(VsStr *source) {
    auto *l = static_cast<MiniResourceLabel *>(source->pointer);
    int decimals;
    // Shows the same truncated figure as the labels, with the good's name before it.
    double shown = amountShown(vsGet(l->amount), &decimals);
    const char *name = goodName(int32_t(1u << l->goodIndex));
    std::snprintf(l->tooltipBuffer, sizeof l->tooltipBuffer, "%s: %.*f", name ? name : "", decimals, shown);
    return l->tooltipBuffer;
}

// ---------------------------------------------------------------- tool previews

#include <GL/gl.h>

#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/Views.h"
#include "src/res/ResourceSets.h"

// Projects both points, rounds them to whole pixels and draws a dot64 square at each end. If the
// ends fall on different pixels, it joins them with a band of half-width w, sampled at the
// texture's centre. argb is split into RGBA for glColor4ub. A missing or nonpositive zoom counts
// as 1. For example, view height 800 at zoom 2 gives s = 25 and w = 6.25.
void cgvPaintConnection4(const CGVScene *scene, V4 first, V4 second, uint32_t argb) {
    const CGVView *view = &scene->screen->camera.v;
    V4 a = cgvViewProject(first, view), b = cgvViewProject(second, view);
    float ax = std::round(a.x), ay = std::round(a.y), bx = std::round(b.x), by = std::round(b.y);
    glEnable(GL_TEXTURE_2D);
    glColor4ub(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    texBind(&tex.dot64);
    float h = float(view->c.h);
    double zv = view->zoom.getter ? view->zoom.getter(const_cast<VsDouble *>(&view->zoom)) : view->zoom.value;
    float z = float(zv > 0 ? zv : 1.0);
    float s = h / (16 * z), w = std::max(0.5f, h / (64 * z));
    glBegin(GL_QUADS);
    for (int i = 0; i < 2; i++) {
        float x = i ? bx : ax, y = i ? by : ay;
        glTexCoord2f(0, 1), glVertex2f(x - s, y - s);
        glTexCoord2f(0, 0), glVertex2f(x + s, y - s);
        glTexCoord2f(1, 0), glVertex2f(x + s, y + s);
        glTexCoord2f(1, 1), glVertex2f(x - s, y + s);
    }
    if (ax != bx || ay != by) {
        // The direction comes from the unrounded positions, while the corners sit on the rounded
        // ones.
        float dx = b.x - a.x, dy = b.y - a.y;
        float len = std::sqrt(dx * dx + dy * dy);
        if (len > 0) {
            dx /= len, dy /= len;
        }
        float px = -dy * w, py = dx * w;
        glTexCoord2f(0.5f, 0.5f);
        glVertex2f(ax + px, ay + py);
        glVertex2f(bx + px, by + py);
        glVertex2f(bx - px, by - py);
        glVertex2f(ax - px, ay - py);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
}

void cgvPaintConnection3(const CGVScene *scene, float x1, float y1, float z1, float x2, float y2, float z2,
                         uint32_t argb) {
    cgvPaintConnection4(scene, V4{x1, y1, z1, 1}, V4{x2, y2, z2, 1}, argb);
}

// The corners may come in either order. They are clamped to the map, and a rectangle wholly off
// the map draws nothing. Depth testing is turned off so the tile cursor shows over the terrain,
// and is switched back on afterwards.
void cgvPaintPreviewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb) {
    const CGVMap *map = &cgvScene->map;
    if (!map->heights) return;
    int32_t ax = std::max(0, std::min(x0, x1)), bx = std::min(int32_t(map->width) - 1, std::max(x0, x1));
    int32_t ay = std::max(0, std::min(y0, y1)), by = std::min(int32_t(map->height) - 1, std::max(y0, y1));
    if (ax > bx || ay > by) return;
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glScalef(1, 1, 0.25f);
    glColor4ub(uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24));
    texBind(&tex.tileCursor);
    cgvMapDrawTileRect(map, ax, ay, bx, by);
    glPopMatrix();
    glEnable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 1);
}

void cgvPaintPreviewSquare(int32_t x, int32_t y, uint32_t argb) { cgvPaintPreviewRect(x, y, x, y, argb); }

void cgvPaintPriceTagBG(int32_t x, int32_t y, int32_t width) {
    // The tag's two ends are the texture's left column; its middle stretches the texture's
    // repeating body, one texel per two units.
    const float m = float(x) + float(width) / 2;
    // For example, width 80 gives um = (40 + 1.375) / 8, about 5.17.
    const float um = (float(width) / 2 + 1.375f) / 8;
    guiGL.color4ub(0xFF, 0xFF, 0xFF, 0xFF);
    guiGL.enable(GL_TEXTURE_2D);
    guiGL.texBind(&tex.priceTag);
    // Six vertices make two quads. Both ends take u = 0.171875 and the middle takes um, so the
    // body repeats out from each end to the centre.
    gglBegin(GL_TRIANGLE_STRIP);
    guiGL.texCoord2f(0.171875f, 1), guiGL.vertex2f(float(x), float(y + 16));
    guiGL.texCoord2f(0.171875f, 0), guiGL.vertex2f(float(x), float(y));
    guiGL.texCoord2f(um, 1), guiGL.vertex2f(m, float(y + 16));
    guiGL.texCoord2f(um, 0), guiGL.vertex2f(m, float(y));
    guiGL.texCoord2f(0.171875f, 1), guiGL.vertex2f(float(x + width), float(y + 16));
    guiGL.texCoord2f(0.171875f, 0), guiGL.vertex2f(float(x + width), float(y));
    gglEnd();
}

namespace {

// One line of black or red text with its top-left corner at (x, y).
void tagText(BmfText *text, const char *s, int32_t x, int32_t y, bool red) {
    bmfTextClear(text);
    bmfTextBuild(text, s, 12, 0, 0.0f, 0.0f);
    guiGL.color4ub(red ? 0xFF : 0, 0, 0, 0xFF);
    guiGL.pushMatrix();
    guiGL.translatef(float(x), float(y), 0.0f);
    guiGL.textRender(text);
    guiGL.popMatrix();
}

}  // namespace

// The tag is drawn to the left of the mouse, in the view's coordinates. When unavailable, only the
// unavailable icon is drawn, and its rectangle is returned.
Rectangle cgvPaintToolCostExt(const CGVScene *scene, BmfText *text, const int32_t *cost, const Sprite *sprite,
                              bool unavailable) {
    const CGVView *view = &scene->screen->camera.v;
    Point m = guiMousePos(false);
    Point v = componentFromRoot(&view->c, m.x, m.y);
    const int32_t mx = v.x, my = v.y;
    if (unavailable) {
        glEnable(GL_TEXTURE_2D);
        paintIcon(&spr.icons.unavailable[0], 0xFFFFFFFF, mx - 16, my + 2);
        return Rectangle{mx - 18, my, 16, 16};
    }
    // Measure: every nonzero amount is an icon and its text, 7 units apart.
    char slots[16][12];
    int32_t widths[16];
    uint32_t n = 0;
    int32_t W = 0;
    for (uint32_t i = 0; i < 16; i++) {
        if (!cost || cost[i] == 0) continue;
        ptAmountText(slots[i], sizeof slots[i], cost[i]);
        widths[i] = bmfWidth(text->font, slots[i], 0);
        W += 12 + widths[i] + (n ? 7 : 0);
        n++;
    }
    // With no amounts and no sprite, the tag shows "0", measured here.
    if (sprite) W += spriteWidth(sprite) + (n ? 7 : 0);
    else if (!n) W += bmfWidth(text->font, "0", 0);
    // The background starts 7 units before the content (x = mx - W - 17). For example, one amount
    // with text width 20 gives W = 32, background x = mx - 56 and width 48.
    cgvPaintPriceTagBG(mx - W - 24, my, W + 16);
    const CGVIndustry *core = scene->coreIndustry;
    int32_t x = mx - W - 17;
    bool first = true;
    for (uint32_t i = 0; i < 16; i++) {
        if (!cost || cost[i] == 0) continue;
        if (!first) x += 7;
        first = false;
        if (const Sprite *icon = cgvArt.goods[i]) {
            guiGL.color4ub(0xFF, 0xFF, 0xFF, 0xFF);
            guiGL.enable(GL_TEXTURE_2D);
            guiGL.texBind(cgvArt.resources);
            gglBegin(GL_QUADS);
            spriteQuad(icon, float(x), float(my + 2), 12.0f, 12.0f);
            gglEnd();
        }
        // What the Train Core cannot pay shows red; a refund never does.
        const bool lacking = cost[i] > 0 && (!core || core->stock[i] < cost[i]);
        tagText(text, slots[i], x + 12, my + 1, lacking);
        x += 12 + widths[i];
    }
    if (sprite) {
        if (n) x += 7;
        paintIcon(sprite, 0xFFFFFFFF, x, my + 8 - spriteHeight(sprite) / 2);
    } else if (!n) {
        tagText(text, "0", x, my + 1, false);
    }
    guiGL.color4ub(0xFF, 0xFF, 0xFF, 0xFF);
    GGL_CHECK();
    // The same rectangle as the background.
    return Rectangle{mx - W - 24, my, W + 16, 16};
}

Rectangle cgvPaintToolCost(const CGVScene *scene, PriceTag *tag, bool unavailable) {
    // A missing getter or a null stash leaves the cost null, so the tag shows "0".
    const int32_t *stash = tag->stashGetter ? tag->stashGetter(tag) : nullptr;
    return cgvPaintToolCostExt(scene, &tag->text, stash, nullptr, unavailable);
}

// ---------------------------------------------------------------- the toolkit's icons

// The window's close button and resize grip, the scroll arrows, and the paper that windows
// stand on.
void cgvPaintGuiSprites() {
    auto &i = spr.icons;
    // guiSprites is shared by the whole toolkit; it gets pointers into spr.icons and tex, not
    // copies.
    guiSprites = GuiSprites{&i.x[0], &i.se[0], i.scrollArrows, &tex.paper};
}
