#pragma once
// How cargo amounts, electric power and energy are written, and three small components that
// show goods: a row of good icons (ResourceIcons), a price tag that shows a stash as icons
// with amounts (PriceTag) and a gauge for one good's amount (MiniResourceLabel).
//
// Amounts are thousandths of a displayed unit; power values are watts.
#include <cstddef>
#include <cstdint>

#include "Vorn/src/format/BMFont.h"
#include "src/CGVArt.h"
#include "src/Resources.h"
#include "src/gui/Component.h"
#include "src/gui/Label.h"

// ---------------------------------------------------------------- formatting

struct CGVAmountScale {
    uint16_t decimals;
    uint16_t divisor;
    double factor;
};

// cgvAmountDecimals (Resources.h) gives an amount's decimals.
CGVAmountScale cgvAmountScale(int32_t amount);
// The label rule: the amount truncated to its decimals ("%.*f"); 12,345 gives "12.34".
int cgvAmountFormat(char *buffer, size_t size, int32_t amount);
// Text getters of integer labels (the source's pointer is the label).
const char *cgvAmountLabelText(VsStr *source);
const char *cgvAmountLabel64Text(VsStr *source);

uint64_t cgvPowerUnitDivisor(uint64_t watts);
const char *cgvPowerUnitName(uint64_t watts);
uint32_t cgvPowerUnitDecimals(uint64_t watts);
// Energy counter to watt-hours: e * 35064 / 1728000, truncated, without overflow.
uint64_t cgvEnergyWattHours(uint64_t energy);
const char *cgvPowerLabelText(VsStr *source);
const char *cgvPowerLabel64Text(VsStr *source);

// ---------------------------------------------------------------- what the displays use elsewhere

// Filled by the player panels at start-up: paints the price-tag background (white, textured)
// 16 units high from (x, y); null paints none and sets the colour white.
struct CGVPaintServices {
    void (*priceTagBG)(int32_t x, int32_t y, int32_t width);
};
extern CGVPaintServices cgvPaintServices;

// ---------------------------------------------------------------- ResourceIcons

struct ResourceIcons;
typedef void (*ResourceIconsClickFn)(ResourceIcons *icons, int32_t button, int32_t good);
typedef const char *(*ResourceIconsTooltipFn)(ResourceIcons *icons, int32_t good);

struct ResourceIcons {
    Component c;
    VsInt shownGoods;       // mask: full brightness while enabled
    VsInt otherGoods;       // mask: dimmed
    VsInt selectedGood;     // a good value, -1 for none
    VsColor underlineColour;
    ResourceIconsClickFn onClick;
    ResourceIconsTooltipFn tooltipText;
    VsBool enabled;
    int32_t mouseX;
};

ResourceIcons *resourceIconsNewL(const char *func, const char *file, int32_t line);
void resourceIconsInit(ResourceIcons *icons);
void riPaint(Component *c);
void riMouse(Component *c, int32_t x, int32_t y);
// The good under the stored mouse x: a good value, RES_NONE (0) over the unavailable icon,
// or -1 for none.
int32_t riHovered(ResourceIcons *icons);
const char *riTooltipText(VsStr *source);
Point riTooltipOffset(VsPoint *source);
const char *riDefaultTooltip(ResourceIcons *icons, int32_t good);

// ---------------------------------------------------------------- PriceTag

struct PriceTag;
typedef const int32_t *(*PriceTagStashFn)(PriceTag *tag);

struct PriceTag {
    Component c;
    PriceTagStashFn stashGetter;  // returns 16 amounts, or null to hide the tag
    char amountText[12];
    int32_t cells[16][2];         // start x, end x of each shown amount, from the last layout
    uint32_t cellCount;           // cells of the last layout
    BmfText text;
    int32_t mouseX;
};

PriceTag *priceTagNewL(const char *func, const char *file, int32_t line, PriceTagStashFn stashGetter);
void priceTagInit(PriceTag *tag, PriceTagStashFn stashGetter);
// The price-tag form of an amount: rounded by the formatting ("%.*f" of amount / 1000.0).
void ptAmountText(char *buffer, size_t size, int32_t amount);
// Lays out the non-zero amounts of the stash into cells; goods receives their good indices.
// Returns the number of cells.
uint32_t ptLayout(PriceTag *tag, const int32_t *stash, uint32_t goods[16]);
void ptRender(Component *c);
void ptMouse(Component *c, int32_t x, int32_t y);
const char *ptTooltipText(VsStr *source);
Point ptTooltipOffset(VsPoint *source);

// ---------------------------------------------------------------- MiniResourceLabel

struct MiniResourceLabel {
    Component c;
    uint32_t goodIndex;  // 0 to 15
    VsInt amount;
    char tooltipBuffer[32];
    BmfText text;
};

MiniResourceLabel *miniResourceLabelNewL(const char *func, const char *file, int32_t line, uint32_t goodIndex,
                                         VsInt amount);
void miniResourceLabelInit(MiniResourceLabel *label, uint32_t goodIndex, VsInt amount);
void mrlPaint(Component *c);
// Where the wide gauge (52 units and wider) draws the good's icon, the amount's text (the
// given number) and the gauge strip, in the label's coordinates.
struct MrlLayout {
    Rectangle icon, text, gauge;
};
MrlLayout mrlLayout(const MiniResourceLabel *label, const char *number);
const char *mrlTooltipText(VsStr *source);
// The gauge decade of an amount (0 to 5) with its bounds; -1 above 99,999,999.
int32_t mrlDecade(int32_t amount, int32_t *lo, int32_t *hi);
extern const uint32_t MRL_GAUGE_COLOURS[7];

// ---------------------------------------------------------------- tool previews

struct CGVScene;
struct CGVView;
struct V4;
// Connection between two world points through the main map view, painted in screen space:
// a dot64 square at each end (half-size view height / (16 zoom)) and, unless the ends
// coincide, a band between them (half-width max(0.5, view height / (64 zoom))). Leaves
// texturing on.
void cgvPaintConnection4(const CGVScene *scene, V4 first, V4 second, uint32_t argb);
void cgvPaintConnection3(const CGVScene *scene, float x1, float y1, float z1, float x2, float y2, float z2,
                         uint32_t argb);
// Tints the tiles between two corner tiles (any order, both included) over the terrain with
// tileCursor, in the world pass.
void cgvPaintPreviewRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t argb);
void cgvPaintPreviewSquare(int32_t x, int32_t y, uint32_t argb);
// An empty price tag 16 units high from (x, y): white, textured with priceTag.
void cgvPaintPriceTagBG(int32_t x, int32_t y, int32_t width);
// The price tag of a cost (16 amounts, null for none) at the mouse over the main view, its
// right edge 8 units left of the mouse: each nonzero amount with its good's icon, in red
// where the Train Core's stock cannot pay it (every amount when there is no Train Core),
// refunds with their sign in black; then the sprite when given; "0" for a cost of nothing.
// With unavailable set only the unavailable icon. Returns the tag's rectangle.
Rectangle cgvPaintToolCostExt(const CGVScene *scene, BmfText *text, const int32_t *cost, const Sprite *sprite,
                              bool unavailable);
// The same for the tag's stash and text, without a sprite.
Rectangle cgvPaintToolCost(const CGVScene *scene, PriceTag *tag, bool unavailable);

// Points the toolkit's own icons (guiSprites: the window's close button and resize grip, the
// scroll arrows) at the game's sprite set; the start-up calls it beside cgvArtLoad.
void cgvPaintGuiSprites();
