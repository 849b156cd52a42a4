// Amount, power and energy formats, and the three goods displays (icon row, price tag,
// gauge) as recorded from their GL calls.
#include "testkit/GuiTestKit.h"

#include <string>

#include "src/Achievements.h"
#include "src/CGVPaint.h"
#include "src/EventLog.h"
#include "src/res/ResourceSets.h"
#include "src/Resources.h"

using namespace gk;

namespace {

// ---------------------------------------------------------------- label getters

std::string amountLabel(int32_t v, const char *zeroText = nullptr, const char *prefix = "", const char *suffix = "") {
    // Drives cgvAmountLabelText as a widget would: an IntLabel on the stack carries the value,
    // buffer, prefix, suffix and zero text, and the VsStr reaches it only through its pointer
    // field.
    char buffer[64];
    IntLabel l{};
    l.value = vsValue<int32_t>(v);
    l.buffer = buffer;
    l.bufferSize = sizeof buffer;
    l.prefix = prefix, l.suffix = suffix, l.zeroText = zeroText;
    VsStr s{};
    s.pointer = &l;
    return cgvAmountLabelText(&s);
}

std::string amount64Label(int64_t v, const char *zeroText = nullptr) {
    char buffer[64];
    IntLabel64 l{};
    l.value = vsValue<int64_t>(v);
    l.buffer = buffer;
    l.bufferSize = sizeof buffer;
    l.prefix = "", l.suffix = " t", l.zeroText = zeroText;
    VsStr s{};
    s.pointer = &l;
    return cgvAmountLabel64Text(&s);
}

// The size argument lets a test give the label a smaller bufferSize than the 64 bytes it has, to
// see the text cut to that size.
std::string powerLabel(uint32_t v, const char *zeroText = nullptr, uint32_t size = 64) {
    char buffer[64];
    IntLabel l{};
    l.value = vsValue<int32_t>(int32_t(v));
    l.buffer = buffer;
    l.bufferSize = size;
    l.prefix = "", l.suffix = "", l.zeroText = zeroText;
    VsStr s{};
    s.pointer = &l;
    return cgvPowerLabelText(&s);
}

// The prefix "P " and suffix "!" are unusual on purpose, so the expected texts show where each
// lands around the number and unit.
std::string power64Label(uint64_t v, const char *zeroText = nullptr) {
    char buffer[64];
    IntLabel64 l{};
    l.value = vsValue<int64_t>(int64_t(v));
    l.buffer = buffer;
    l.bufferSize = sizeof buffer;
    l.prefix = "P ", l.suffix = "!", l.zeroText = zeroText;
    VsStr s{};
    s.pointer = &l;
    return cgvPowerLabel64Text(&s);
}

}  // namespace

// Amounts are thousandths, and the table fixes how many decimals each magnitude keeps: three below
// 10000, then one fewer per decade, none from 1000000. In every row divisor times factor is 1000.
// For example, 123456 gets divisor 100, giving 1234, which is shown with one decimal. Negative
// amounts, INT32_MIN included, take the three-decimal row.
TEST(AmountFormats, DecimalsAndScale) {
    struct Case {
        int32_t amount;
        uint32_t decimals;
        uint16_t scaleDecimals, divisor;
        double factor;
    } cases[] = {
        {-1500, 3, 3, 1, 1000.0},     {0, 3, 3, 1, 1000.0},         {9999, 3, 3, 1, 1000.0},
        {10000, 2, 2, 10, 100.0},     {99999, 2, 2, 10, 100.0},     {100000, 1, 1, 100, 10.0},
        {999999, 1, 1, 100, 10.0},    {1000000, 0, 0, 1000, 1.0},   {INT32_MAX, 0, 0, 1000, 1.0},
        {INT32_MIN, 3, 3, 1, 1000.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(cgvAmountDecimals(c.amount), c.decimals);
        CGVAmountScale s = cgvAmountScale(c.amount);
        EXPECT_EQ(s.decimals, c.scaleDecimals);
        EXPECT_EQ(s.divisor, c.divisor);
        EXPECT_EQ(s.factor, c.factor);
    }
}

// The label truncates but the price tag rounds. 123456 is 123.456, so the label shows "123.4" and
// the tag "123.5". For 999999 the tag rounds up to "1000.0" yet keeps the single decimal that the
// unrounded amount chose.
TEST(AmountFormats, LabelTruncatesAndPriceTagRounds) {
    struct Case {
        int32_t amount;
        const char *label, *priceTag;
    } cases[] = {
        {1234567, "1234", "1235"},   {123456, "123.4", "123.5"}, {12345, "12.34", "12.35"},
        {1234, "1.234", "1.234"},    {999999, "999.9", "1000.0"}, {99999, "99.99", "100.00"},
        {-1500, "-1.500", "-1.500"}, {1, "0.001", "0.001"},     {0, "0.000", "0.000"},
        {INT32_MAX, "2147483", "2147484"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(amountLabel(c.amount), c.label);
        char tag[12];
        ptAmountText(tag, sizeof tag, c.amount);
        EXPECT_STREQ(tag, c.priceTag);
    }
    EXPECT_EQ(amountLabel(0, "none"), "none");
    EXPECT_EQ(amountLabel(12345, "none", "+", " t"), "+12.34 t");
    // In these cases the 64-bit label shows whole units, truncated: 1234567 thousandths give 1234,
    // 999 give 0, and 9e18 gives 9e15 without overflow.
    EXPECT_EQ(amount64Label(1234567), "1234 t");
    EXPECT_EQ(amount64Label(int64_t(9000000000000000000LL)), "9000000000000000 t");
    EXPECT_EQ(amount64Label(0, "-"), "-");
    EXPECT_EQ(amount64Label(999), "0 t");
}

// Each unit is a thousand times the last, and TW is the top, so even UINT64_MAX stays in TW.
// Within a unit there are two decimals below 10, one below 100 and none above. Watts never have
// decimals, so 999 stays "999W".
TEST(PowerFormats, UnitsDivisorsAndDecimals) {
    struct Case {
        uint64_t watts;
        const char *unit;
        uint64_t divisor;
        uint32_t decimals;
    } cases[] = {
        {0, "W", 1, 0},
        {999, "W", 1, 0},
        {1000, "kW", 1000, 2},
        {9999, "kW", 1000, 2},
        {10000, "kW", 1000, 1},
        {99999, "kW", 1000, 1},
        {100000, "kW", 1000, 0},
        {999999, "kW", 1000, 0},
        {1000000, "MW", 1000000, 2},
        {999999999, "MW", 1000000, 0},
        {1000000000, "GW", 1000000000, 2},
        {999999999999ull, "GW", 1000000000, 0},
        {1000000000000ull, "TW", 1000000000000ull, 2},
        {UINT64_MAX, "TW", 1000000000000ull, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.watts);
        EXPECT_STREQ(cgvPowerUnitName(c.watts), c.unit);
        EXPECT_EQ(cgvPowerUnitDivisor(c.watts), c.divisor);
        EXPECT_EQ(cgvPowerUnitDecimals(c.watts), c.decimals);
    }
}

// Follows the unit table. 12345 W becomes kW with one decimal, which is 12.345 shown as "12.3kW".
// The largest uint32 value, 4294967295, reads "4.29GW".
TEST(PowerFormats, LabelTexts) {
    struct Case {
        uint32_t watts;
        const char *text;
    } cases[] = {
        {1, "1W"},          {999, "999W"},        {1000, "1.00kW"},       {2500, "2.50kW"},
        {12345, "12.3kW"},  {123456, "123kW"},    {1500000, "1.50MW"},    {25000000, "25.0MW"},
        {250000000, "250MW"}, {3000000000u, "3.00GW"}, {4294967295u, "4.29GW"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.watts);
        EXPECT_EQ(powerLabel(c.watts), c.text);
    }
    EXPECT_EQ(powerLabel(0, "off"), "off");
    EXPECT_EQ(powerLabel(0), "0W");
    // "2.50kW" would need 7 bytes. Four bytes leave room for only the first three characters.
    EXPECT_EQ(powerLabel(2500, nullptr, 4), "2.5");  // cut to the label's buffer

    EXPECT_EQ(power64Label(999), "P 999W!");
    // 99999 W selects kW with one decimal, because 99.999 is below 100. Printing 99.999 to one
    // decimal then gives "100.0".
    EXPECT_EQ(power64Label(99999), "P 100.0kW!");  // rounded by the formatting
    EXPECT_EQ(power64Label(1234567), "P 1.23MW!");
    EXPECT_EQ(power64Label(1000000000000ull), "P 1.00TW!");
    EXPECT_EQ(power64Label(0, "none"), "none");
}

// The result reaches 1 between inputs 49 and 50. The last two inputs are past the overflow point
// the comment below names, and UINT64_MAX is the far end of that range.
TEST(PowerFormats, EnergyWattHoursWithoutOverflow) {
    EXPECT_EQ(cgvEnergyWattHours(0), 0u);
    EXPECT_EQ(cgvEnergyWattHours(49), 0u);
    EXPECT_EQ(cgvEnergyWattHours(50), 1u);
    EXPECT_EQ(cgvEnergyWattHours(1728000), 35064u);
    // Past about 5.3e14 the product no longer fits 64 bits; the result still must.
    EXPECT_EQ(cgvEnergyWattHours(1000000000000000ull), 20291666666666ull);
    EXPECT_EQ(cgvEnergyWattHours(UINT64_MAX), 374315181829022984ull);
}

// ---------------------------------------------------------------- components

namespace {

// A GuiTest whose global art points at fixture sprites, so that painting goods icons records GL
// calls against textures the test can identify.
class Displays : public GuiTest {
  protected:
    // These textures are never read. Only their addresses matter: recorded binds are compared with
    // them to tell the goods texture from the unavailable icon's.
    Tex *fakeTex = reinterpret_cast<Tex *>(&texStorage);
    Tex *otherTex = reinterpret_cast<Tex *>(&otherStorage);
    uint64_t texStorage = 0, otherStorage = 0;
    // Good i uses the i-th sixteenth of fakeTex horizontally. That is why a price tag for good 2
    // records s = 2/16.
    Sprite goods[16];
    Sprite unavailable;
    std::vector<Disposable *> owned;

    // cgvArt and cgvPaintServices are globals, so both are reset here to keep earlier tests' art
    // or background hooks from leaking in.
    void SetUp() override {
        GuiTest::SetUp();
        cgvArt = CGVArt{};
        cgvArt.ubuntu12 = fonts.font;
        cgvArt.ubuntu12M = fonts.font;
        cgvArt.resources = fakeTex;
        for (int i = 0; i < 16; i++) {
            // The size packs two 16-bit halves, both 12, so each icon is 12 x 12.
            goods[i] = Sprite{fakeTex, 12u | 12u << 16, float(i) / 16.0f, 0.0f, 1.0f / 16.0f, 1.0f};
            cgvArt.goods[i] = &goods[i];
        }
        unavailable = Sprite{otherTex, 12u | 12u << 16, 0.0f, 0.0f, 1.0f, 1.0f};
        cgvArt.unavailable = &unavailable;
        cgvPaintServices = CGVPaintServices{};
    }
    // Components are disposed before cgvArt is cleared and the GUI kit is torn down, while the
    // sprites they point at still exist.
    void TearDown() override {
        for (Disposable *d : owned) dispose(d);
        cgvArt = CGVArt{};
        GuiTest::TearDown();
    }
    // Registers the component's Disposable for TearDown and returns the component itself, so a
    // constructor call can be wrapped in place.
    template <class T> T *own(T *c) {
        owned.push_back(&c->c.d);
        return c;
    }
};

// The first vertex of each textured quad of the good-icon texture.
std::vector<float> iconXs() {
    // Only GL_QUADS primitives are icons. Each quad has four vertices, and the x of the first one
    // is the icon's left edge.
    std::vector<float> xs;
    for (const Primitive &p : rec.primitives)
        if (p.mode == GL_QUADS)
            for (size_t i = 0; i + 3 < p.vertices.size(); i += 4) xs.push_back(p.vertices[i].x);
    return xs;
}

}  // namespace

// The row splits its width into one cell per shown good, at most 12 wide. With width 30 and three
// goods each cell is 10, so mouse x 0 to 9 hovers ore and 10 to 19 hovers glass. The tooltip
// anchor is the cell's middle, for example 10 + 5 = 15. The point 3 × cell lies past the last
// good.
TEST_F(Displays, IconRowPositionsAndCells) {
    ResourceIcons *r = own(resourceIconsNewL(__func__, "test", __LINE__));
    r->shownGoods = vsValue<int32_t>(RES_ORE | RES_GLASS | RES_WASTE);
    struct Case {
        int32_t width;
        std::vector<float> xs;
        int32_t cell;
    } cases[] = {{64, {0, 12, 24}, 12}, {30, {0, 9, 18}, 10}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        r->c.w = c.width, r->c.h = 12;
        clearRecord();
        riPaint(&r->c);
        EXPECT_EQ(iconXs(), c.xs);
        const int32_t order[3] = {RES_ORE, RES_GLASS, RES_WASTE};
        for (int32_t k = 0; k < 3; k++) {
            r->mouseX = k * c.cell;
            EXPECT_EQ(riHovered(r), order[k]);
            r->mouseX = k * c.cell + c.cell - 1;
            EXPECT_EQ(riHovered(r), order[k]);
            EXPECT_EQ(riTooltipOffset(&r->c.tooltipAnchor).x, k * c.cell + c.cell / 2);
        }
        r->mouseX = 3 * c.cell;
        EXPECT_EQ(riHovered(r), -1);
        EXPECT_EQ(vsGet(r->c.tooltip), nullptr);
    }
    // x 13 lies in the second 12-wide cell (12 to 23), whose good is glass.
    r->mouseX = 13;
    r->c.w = 64;
    EXPECT_STREQ(vsGet(r->c.tooltip), "Glass");

    // Icons made larger than the cells are drawn into them, 12 x 12, not over each other.
    for (Sprite &g : goods) g.size = 32u | 32u << 16;
    clearRecord();
    riPaint(&r->c);
    EXPECT_EQ(iconXs(), (std::vector<float>{0, 12, 24}));
    for (const Primitive &p : rec.primitives)
        if (p.mode == GL_QUADS)
            for (size_t i = 0; i + 3 < p.vertices.size(); i += 4) {
                EXPECT_EQ(p.vertices[i + 2].x - p.vertices[i].x, 12.0f);
                EXPECT_EQ(p.vertices[i + 2].y - p.vertices[i].y, 12.0f);
            }
}

// Ore is shown and metal is drawn as another good. The two make one primitive of two quads, with
// metal as the second quad.
TEST_F(Displays, IconRowColoursUnderlineAndEmptySet) {
    ResourceIcons *r = own(resourceIconsNewL(__func__, "test", __LINE__));
    r->c.w = 64, r->c.h = 16;
    r->shownGoods = vsValue<int32_t>(RES_ORE);
    r->otherGoods = vsValue<int32_t>(RES_METAL);
    r->selectedGood = vsValue<int32_t>(RES_METAL);
    r->underlineColour = vsValue<uint32_t>(0xFF112233);
    riPaint(&r->c);
    ASSERT_GE(rec.primitives.size(), 2u);
    const Primitive &icons = rec.primitives[0];
    ASSERT_EQ(icons.vertices.size(), 8u);
    EXPECT_EQ(icons.vertices[0].colour.argb, 0xFFFFFFFFu);  // shown: white
    EXPECT_EQ(icons.vertices[0].y, 2.0f);                   // (16 - 12) / 2
    EXPECT_EQ(icons.vertices[4].colour.argb, 0x80808080u);  // other: dimmed
    const Primitive &line = rec.primitives.back();
    EXPECT_EQ(line.vertices[0].colour.argb, 0xFF112233u);
    // The underline spans metal's cell, x 12 to 24, and takes the row's bottom two pixels, 14 to
    // 16 of height 16.
    EXPECT_EQ(xy(line), (std::vector<std::pair<float, float>>{{12, 14}, {24, 14}, {24, 16}, {12, 16}}));

    // Disabled: everything dimmed.
    r->enabled = vsValue(false);
    clearRecord();
    riPaint(&r->c);
    EXPECT_EQ(rec.primitives[0].vertices[0].colour.argb, 0x80808080u);

    // No goods: the unavailable icon, which RES_NONE underlines and hovers.
    r->enabled = vsValue(true);
    r->shownGoods = vsValue<int32_t>(0);
    r->otherGoods = vsValue<int32_t>(0);
    r->selectedGood = vsValue<int32_t>(RES_NONE);
    clearRecord();
    riPaint(&r->c);
    ASSERT_EQ(rec.binds.size(), 1u);
    EXPECT_EQ(rec.binds[0], otherTex);
    EXPECT_EQ(rec.primitives.size(), 2u);
    r->mouseX = 5;
    EXPECT_EQ(riHovered(r), int32_t(RES_NONE));
    EXPECT_STREQ(vsGet(r->c.tooltip), "None");
    r->mouseX = 12;
    EXPECT_EQ(riHovered(r), -1);

    // A mask of all ones paints nothing and hovers nothing.
    r->shownGoods = vsValue<int32_t>(-1);
    clearRecord();
    riPaint(&r->c);
    EXPECT_TRUE(rec.primitives.empty());
    r->mouseX = 0;
    EXPECT_EQ(riHovered(r), -1);
}

namespace {
// Slot 0 counts calls, slot 1 keeps the last button and slot 2 the last good.
int32_t clicks[3];
void onClick(ResourceIcons *, int32_t button, int32_t good) {
    clicks[0]++;
    clicks[1] = button;
    clicks[2] = good;
}
}  // namespace

// Food and fuel share the row in 12-pixel cells, so x 14 is in the second cell, fuel. The click is
// reported on the press, and the release adds none.
TEST_F(Displays, IconRowClicks) {
    ResourceIcons *r = own(resourceIconsNewL(__func__, "test", __LINE__));
    r->shownGoods = vsValue<int32_t>(RES_FOOD | RES_FUEL);
    r->onClick = onClick;
    r->c.w = 64, r->c.h = 12;
    guiResize(&r->c, 64, 12);
    clicks[0] = 0;
    mouseTo(14, 5);
    press(1);
    frame(&r->c, 64, 12);
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(clicks[1], 1);
    EXPECT_EQ(clicks[2], int32_t(RES_FUEL));
    release(1);
    frame(&r->c, 64, 12);
    EXPECT_EQ(clicks[0], 1);
    // Disabled icons ignore the mouse.
    r->enabled = vsValue(false);
    mouseTo(2, 5);
    press(0);
    frame(&r->c, 64, 12);
    EXPECT_EQ(clicks[0], 1);
    release(0);
    frame(&r->c, 64, 12);
}

namespace {
// One amount per good, in goods order. stashOf hands the tag this array, and noStash gives it
// none.
int32_t tagStash[16];
const int32_t *stashOf(PriceTag *) { return tagStash; }
const int32_t *noStash(PriceTag *) { return nullptr; }
}  // namespace

// With no stash, or only zero amounts, nothing is drawn and there is no tooltip. Goods 2 and 9 get
// cells, each starting with its 12-pixel icon, so the texts sit at 14 + 12 = 26 and 59 + 12 = 71.
// Cell 0 spans 14 to 56 and cell 1 starts at 14 + 45 = 59.
TEST_F(Displays, PriceTagLayoutTooltipAndAnchor) {
    PriceTag *t = own(priceTagNewL(__func__, "test", __LINE__, noStash));
    t->c.w = 128, t->c.h = 16;
    ptRender(&t->c);
    EXPECT_TRUE(rec.primitives.empty());
    EXPECT_TRUE(rec.texts.empty());
    EXPECT_EQ(vsGet(t->c.tooltip), nullptr);

    t->stashGetter = stashOf;
    std::memset(tagStash, 0, sizeof tagStash);
    ptRender(&t->c);
    EXPECT_TRUE(rec.primitives.empty());

    tagStash[2] = 5000;    // "5.000": 5 glyphs of 6 units, cell 45 wide
    tagStash[9] = -12345;  // "-12.345": 7 glyphs, cell 57 wide
    ptRender(&t->c);
    // total 3 + 45 + 57 = 105; offset (128 - 105) / 2 + 3 = 14
    EXPECT_EQ(t->cellCount, 2u);
    EXPECT_EQ(t->cells[0][0], 14);
    EXPECT_EQ(t->cells[0][1], 56);
    EXPECT_EQ(t->cells[1][0], 59);
    EXPECT_EQ(t->cells[1][1], 113);
    ASSERT_EQ(rec.texts.size(), 2u);
    EXPECT_EQ(rec.texts[0].x, 26.0f);
    EXPECT_EQ(rec.texts[0].y, 8.0f);
    EXPECT_EQ(rec.texts[0].colour.argb, 0xFF000000u);
    EXPECT_EQ(rec.texts[1].x, 71.0f);
    const Primitive &icons = rec.primitives[0];
    EXPECT_EQ(icons.vertices[0].x, 14.0f);
    EXPECT_EQ(icons.vertices[0].y, 2.0f);
    EXPECT_EQ(icons.vertices[0].s, 2.0f / 16.0f);

    // x 20 is in cell 0, good 2. Its anchor is the cell middle, (14 + 56) / 2 = 35. x 112 is in
    // cell 1, good 9.
    t->mouseX = 20;
    EXPECT_STREQ(vsGet(t->c.tooltip), "Minerals");
    EXPECT_EQ(vsGet(t->c.tooltipAnchor).x, 35);
    t->mouseX = 112;
    EXPECT_STREQ(vsGet(t->c.tooltip), "Fuel");
    // Between the cells: no tooltip, and asking for the anchor anyway gives the top centre
    // instead of failing.
    t->mouseX = 57;
    EXPECT_EQ(vsGet(t->c.tooltip), nullptr);
    Point p{-1, -1};
    Failure f = failureOf([&] { p = vsGet(t->c.tooltipAnchor); });
    EXPECT_EQ(f.type, 0u) << f.message;
    EXPECT_EQ(p.x, 64);
    EXPECT_EQ(p.y, 0);
}

// bg is static so the lambda can reach it without a capture. The service receives the whole strip:
// x 40 is the offset 43 less 3, and width 48 is the total.
TEST_F(Displays, PriceTagBackgroundService) {
    static int32_t bg[4];
    cgvPaintServices.priceTagBG = [](int32_t x, int32_t y, int32_t w) { bg[0]++, bg[1] = x, bg[2] = y, bg[3] = w; };
    bg[0] = 0;
    PriceTag *t = own(priceTagNewL(__func__, "test", __LINE__, stashOf));
    t->c.w = 128, t->c.h = 20;
    std::memset(tagStash, 0, sizeof tagStash);
    tagStash[0] = 1000;  // "1.000", cell 45: total 48, offset 43
    ptRender(&t->c);
    EXPECT_EQ(bg[0], 1);
    EXPECT_EQ(bg[1], 40);
    EXPECT_EQ(bg[2], 2);
    EXPECT_EQ(bg[3], 48);
}

// Amount 2500 falls in decade 1, which runs from 1000 to 10000. The gauge fills from the bottom:
// the part below the level takes colour 2 and the part above takes colour 1.
TEST_F(Displays, GaugeNarrowWideAndTooltip) {
    int32_t amount = 2500;
    MiniResourceLabel *l = own(miniResourceLabelNewL(__func__, "test", __LINE__, 0, srcInt(&amount)));
    l->c.w = 40, l->c.h = 20;
    mrlPaint(&l->c);
    // edges, then the two gauge parts: L = 19, level = 19 - 19 * 1500 / 9000 = 16
    ASSERT_GE(rec.primitives.size(), 5u);
    EXPECT_EQ(rec.primitives[0].vertices[0].colour.argb, 0xFFE0E0E0u);
    EXPECT_EQ(rec.primitives[1].vertices[0].colour.argb, 0xFF909090u);
    EXPECT_EQ(rec.primitives[2].vertices[0].colour.argb, MRL_GAUGE_COLOURS[1]);
    EXPECT_EQ(xy(rec.primitives[2]), (std::vector<std::pair<float, float>>{{1, 0}, {39, 0}, {39, 16}, {1, 16}}));
    EXPECT_EQ(rec.primitives[3].vertices[0].colour.argb, MRL_GAUGE_COLOURS[2]);
    EXPECT_EQ(xy(rec.primitives[3]), (std::vector<std::pair<float, float>>{{1, 16}, {39, 16}, {39, 19}, {1, 19}}));
    EXPECT_EQ(rec.primitives[4].vertices[1].x, 14.0f);  // the icon at ((40 - 12) / 2, 4)
    EXPECT_EQ(rec.primitives[4].vertices[1].y, 4.0f);

    // Zero is in decade 0. The full strip takes colour 0, and the filled part has no width.
    amount = 0;
    l->c.w = 60, l->c.h = 40;
    clearRecord();
    mrlPaint(&l->c);
    EXPECT_EQ(rec.primitives[2].vertices[0].colour.argb, MRL_GAUGE_COLOURS[0]);
    // A wide gauge: its strip along the bottom, the icon and the amount side by side above it.
    EXPECT_EQ(xy(rec.primitives[2]), (std::vector<std::pair<float, float>>{{1, 33}, {59, 33}, {59, 39}, {1, 39}}));
    EXPECT_EQ(rec.primitives[3].vertices[0].x, rec.primitives[3].vertices[1].x);  // empty part
    ASSERT_EQ(rec.texts.size(), 1u);
    EXPECT_EQ(rec.texts[0].x, 22.0f);
    EXPECT_EQ(rec.texts[0].y, 16.0f);
    // Zero keeps its three decimals here and is not replaced by a zero text.
    char text[16];
    cgvAmountFormat(text, sizeof text, amount);
    EXPECT_STREQ(text, "0.000");

    // Above the last decade: edges and icon only. Negative: stays inside the gauge.
    amount = 100000000;
    clearRecord();
    mrlPaint(&l->c);
    EXPECT_EQ(rec.primitives.size(), 3u);
    amount = -5000;
    l->c.w = 40;
    clearRecord();
    mrlPaint(&l->c);
    EXPECT_EQ(rec.primitives[2].vertices[2].y, 39.0f);

    // Good 0 was passed at construction. The tooltip uses the truncating format, so 12345 reads
    // "12.34".
    amount = 12345;
    EXPECT_STREQ(vsGet(l->c.tooltip), "Ore: 12.34");
    int32_t lo, hi;
    // Below 1000 is decade 0. Each further decade covers a factor of ten, up to decade 5 from
    // 10000000 to 100000000, and from 100000000 the result is -1.
    EXPECT_EQ(mrlDecade(999, &lo, &hi), 0);
    EXPECT_EQ(mrlDecade(1000, &lo, &hi), 1);
    EXPECT_EQ(lo, 1000);
    EXPECT_EQ(hi, 10000);
    EXPECT_EQ(mrlDecade(99999999, &lo, &hi), 5);
    EXPECT_EQ(hi, 100000000);
    EXPECT_EQ(mrlDecade(100000000, &lo, &hi), -1);
}

// cgvArtLoad points the art at the loaded resource sets rather than copying them, so each field is
// compared by address. cgvArt is cleared afterwards because it is global.
TEST(Art, ComesFromTheResourceSets) {
    cgvArtLoad();
    EXPECT_EQ(cgvArt.ubuntu12M, &fonts.ubuntu12M);
    EXPECT_EQ(cgvArt.resources, &tex.icons.resources);
    EXPECT_EQ(cgvArt.goods[15], &spr.icons.resources[15]);
    EXPECT_EQ(*kivAttr_CGVEventQuality(CGVEVQ_STUCK)->icon, &spr.icons.status[7]);
    EXPECT_EQ(*kivAttr_CGVEventQuality(CGVEVQ_CATASTROPHIC)->sound, &sounds.ev_catastrophic);
    EXPECT_EQ(*kivAttr_CGVAchievement(CGV_ACHIEVEMENT_NO_LANDSCAPING)->icon, &spr.icons.landscaping12[1]);
    EXPECT_EQ(*kivAttr_CGVAchievement(CGV_ACHIEVEMENT_SHOPPER)->badge, &spr.icons.reputation16[0]);
    cgvArt = CGVArt{};
}
