// The goods' colours of the generated art: goods are shown together (stock lists, the
// resource panel, a train's wagons), so every pair of the sixteen must stay apart, with
// normal vision and as seen with the three common colour-vision deficiencies.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "tools/cgvdata/Palette.h"

namespace {

const char *const VIEWS[4] = {"normal vision", "protanopia", "deuteranopia", "tritanopia"};

// The least CIE76 distance any two goods may have in any view.
constexpr double LEAST = 18.0;

TEST(GoodsPalette, EveryPairStaysApartInEveryView) {
    for (int view = 0; view < 4; view++)
        for (int i = 0; i < 16; i++)
            for (int j = i + 1; j < 16; j++) {
                double d = palDeltaE(palSimulate(palRgb(PAL_GOODS[i]), view), palSimulate(palRgb(PAL_GOODS[j]), view));
                EXPECT_GE(d, LEAST) << PAL_GOOD_NAMES[i] << " and " << PAL_GOOD_NAMES[j] << " with " << VIEWS[view];
            }
}

TEST(GoodsPalette, ClosestPairMatchesTheFullSearch) {
    // The sheet reports the closest pair per view; it must be the true minimum, the first
    // pair in goods order on a tie.
    for (int view = 0; view < 4; view++) {
        PalGoodsPair p = palClosestGoods(view);
        ASSERT_LT(p.first, p.second);
        for (int i = 0; i < 16; i++)
            for (int j = i + 1; j < 16; j++)
                EXPECT_GE(palDeltaE(palSimulate(palRgb(PAL_GOODS[i]), view), palSimulate(palRgb(PAL_GOODS[j]), view)),
                          p.distance)
                    << VIEWS[view];
        EXPECT_GE(p.distance, LEAST) << VIEWS[view];
    }
}

TEST(GoodsPalette, EveryGoodOwnsASaturatedHue) {
    // Chroma in CIE L*a*b*: the distance from the grey of the same lightness. Oil alone may
    // be nearly black.
    std::set<uint32_t> seen;
    for (int g = 0; g < 16; g++) {
        EXPECT_TRUE(seen.insert(PAL_GOODS[g]).second) << PAL_GOOD_NAMES[g];
        if (g == 8) continue;
        GenColor c = palRgb(PAL_GOODS[g]);
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        double y = 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
        double grey = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
        double chroma = palDeltaE(c, GenColor{grey, grey, grey, 1});
        EXPECT_GE(chroma, 25.0) << PAL_GOOD_NAMES[g];
    }
}

TEST(GoodsPalette, KnownConfusionsOfTheOldColoursAreGone) {
    // Pairs that once nearly merged: ore and explosives, produce and explosives under
    // protanopia, metal and plastics under deuteranopia.
    struct Case {
        const char *a, *b;
        int view;
    } cases[] = {{"ore", "explosives", 1}, {"produce", "explosives", 1}, {"metal", "plastics", 2}};
    for (const Case &c : cases) {
        int a = palGoodIndex(c.a), b = palGoodIndex(c.b);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_GE(palDeltaE(palSimulate(palRgb(PAL_GOODS[a]), c.view), palSimulate(palRgb(PAL_GOODS[b]), c.view)), LEAST)
            << c.a << " and " << c.b;
    }
}

TEST(GoodsPalette, SimulationKeepsGreyAndNormalVision) {
    // Greys stay grey in every view, and kind 0 is the identity.
    for (int view = 0; view < 4; view++) {
        GenColor g = palSimulate(GenColor{0.5, 0.5, 0.5, 1}, view);
        EXPECT_NEAR(g.r, 0.5, 0.02) << VIEWS[view];
        EXPECT_NEAR(g.g, 0.5, 0.02) << VIEWS[view];
        EXPECT_NEAR(g.b, 0.5, 0.02) << VIEWS[view];
    }
    GenColor c = palRgb(0x3F74B5);
    GenColor same = palSimulate(c, 0);
    EXPECT_NEAR(palDeltaE(c, same), 0.0, 1e-9);
}

}  // namespace
