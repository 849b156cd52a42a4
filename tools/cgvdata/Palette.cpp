#include "tools/cgvdata/Palette.h"

#include <cstring>

GenColor palRgb(uint32_t rgb, double alpha) {
    return {double(rgb >> 16 & 0xFF) / 255.0, double(rgb >> 8 & 0xFF) / 255.0, double(rgb & 0xFF) / 255.0, alpha};
}

// Chosen side by side: every neighbouring pair differs in hue and in lightness, so they stay
// apart for the common colour-vision deficiencies as well (the palette sheet shows the
// sixteen as seen with protanopia, deuteranopia and tritanopia; neighbours are at least 27
// apart in CIE76 in every view).
const uint32_t PAL_GOODS[16] = {
    0xB5462E,  // Ore: rust red, dark
    0x9FB4C8,  // Metal: light steel blue
    0x7A55B0,  // Minerals: amethyst
    0x78DDEA,  // Glass: light cyan
    0x6B4226,  // Logs: dark bark brown
    0xE0B060,  // Lumber: pale sawn wood
    0x2A6E2E,  // Produce: leaf green, dark
    0xF08A7A,  // Food: light salmon
    0x24242C,  // Oil: near black
    0xF0A020,  // Fuel: amber
    0x1F6E58,  // Semiconductors: circuit green-teal
    0xC8C0AE,  // Cement: light grey-beige
    0xD8302C,  // Explosives: signal red
    0x4C5CC8,  // Goods: blue
    0x7E7A3A,  // Waste: murky olive
    0xF070C0,  // Plastics: pink
};

const char *const PAL_GOOD_NAMES[16] = {"ore",   "metal", "minerals",       "glass",  "logs",       "lumber",
                                        "produce", "food", "oil",           "fuel",   "semiconductors",
                                        "cement", "explosives", "goods",    "waste",  "plastics"};

int palGoodIndex(const char *name) {
    for (int i = 0; i < 16; i++)
        if (std::strcmp(name, PAL_GOOD_NAMES[i]) == 0) return i;
    return -1;
}
