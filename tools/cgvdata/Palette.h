#pragma once
// The one palette of the generated art: every named colour that a texture, icon, interface
// piece or particle uses comes from here (sRGB, 0xRRGGBB). Change a colour here and every
// picture that shows it follows.
#include <cstdint>

#include "tools/cgvdata/Gen.h"

// An sRGB colour from 0xRRGGBB.
GenColor palRgb(uint32_t rgb, double alpha = 1.0);

namespace pal {
// Interface: paper and ink.
constexpr uint32_t INK = 0x2B2520;          // outlines and text
constexpr uint32_t INK_SOFT = 0x5A5046;     // secondary lines
constexpr uint32_t PAPER = 0xF4ECD8;        // panel fills
constexpr uint32_t PAPER_SHADE = 0xDCCFB0;  // panel shadow side, card rule area
constexpr uint32_t PAPER_EDGE = 0x9C8A68;   // thin frame lines
constexpr uint32_t HIGHLIGHT = 0xFFFFFF;    // the one highlight of an icon
constexpr uint32_t GOLD = 0xE0B040;         // achievements, stars, coins
constexpr uint32_t GOLD_DARK = 0xA07818;
constexpr uint32_t ACCENT_RED = 0xC8402E;   // alarms, bans, removal
constexpr uint32_t ACCENT_GREEN = 0x4E9A46; // confirmations, go
constexpr uint32_t ACCENT_BLUE = 0x3F74B5;  // information
constexpr uint32_t ACCENT_TEAL = 0x3E9C8C;  // cards and contracts
constexpr uint32_t ACCENT_ORANGE = 0xD98A2B;
constexpr uint32_t ACCENT_VIOLET = 0x7B62A8;
constexpr uint32_t STEEL = 0x8E969E;        // rails, machines
constexpr uint32_t STEEL_DARK = 0x5C636B;
constexpr uint32_t TIMBER = 0x8A5A32;       // sleepers, crates
constexpr uint32_t TIMBER_LIGHT = 0xC08A52;
constexpr uint32_t BRICK = 0xA8503A;        // buildings
constexpr uint32_t PLASTER = 0xEADBC0;
constexpr uint32_t SLATE = 0x4E5866;        // roofs
constexpr uint32_t CONCRETE = 0xA3A29C;
constexpr uint32_t BALLAST = 0x5E5750;      // the track bed
constexpr uint32_t ASPHALT = 0x54555A;      // streets
constexpr uint32_t KERB = 0xB9B4A8;
constexpr uint32_t LOCO = 0x3D6E9E;         // locomotive livery
constexpr uint32_t WAGON = 0xB0643A;        // wagon livery
constexpr uint32_t SKY = 0x8CC4E8;
constexpr uint32_t WATER = 0x2F6E94;        // deep teal-blue
constexpr uint32_t WATER_CREST = 0x7FB8D0;
constexpr uint32_t SUN = 0xF2C230;
constexpr uint32_t CLOUD = 0xE8EEF2;
constexpr uint32_t FIRE = 0xE8652A;
// Landscape anchors (the map's own ground colours).
constexpr uint32_t SAND = 0xE1B565;
constexpr uint32_t GRASS = 0x3F5F3E;
constexpr uint32_t ROCK = 0x808080;
constexpr uint32_t SNOW = 0xD6EDEF;
constexpr uint32_t EARTH = 0x482C11;
constexpr uint32_t FOLIAGE = 0x5E8C4A;      // between grass and spring green
constexpr uint32_t SPRING = 0x8DBE5A;
constexpr uint32_t NEEDLES = 0x2E5238;      // conifers: a cooler, deeper green than foliage
constexpr uint32_t LEAF_OLIVE = 0x8A9A48;   // late-summer broadleaf, the warm end of the trees
constexpr uint32_t BIRCH_BARK = 0xDDD6C6;   // pale bark
}  // namespace pal

// The sixteen goods in the order of their resource bits: Ore, Metal, Minerals, Glass, Logs,
// Lumber, Produce, Food, Oil, Fuel, Semiconductors, Cement, Explosives, Goods, Waste,
// Plastics. Each owns one saturated hue; every pair differs in hue or lightness, also as
// seen with the common colour-vision deficiencies.
extern const uint32_t PAL_GOODS[16];
extern const char *const PAL_GOOD_NAMES[16];
// The hue of a good by its lower-case name ("ore", "semiconductors"), or -1.
int palGoodIndex(const char *name);

// A colour as seen with a colour-vision deficiency (kind 0 none, 1 protanopia,
// 2 deuteranopia, 3 tritanopia), by the common full-severity simulation matrices applied in
// linear RGB.
GenColor palSimulate(GenColor c, int kind);
// The CIE76 distance of two sRGB colours (CIE L*a*b*, D65).
double palDeltaE(GenColor a, GenColor b);
// The two goods (first < second) whose colours lie closest together in the view `kind`.
struct PalGoodsPair {
    int first, second;
    double distance;
};
PalGoodsPair palClosestGoods(int kind);
