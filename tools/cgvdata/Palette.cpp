#include "tools/cgvdata/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GenColor palRgb(uint32_t rgb, double alpha) {
    return {double(rgb >> 16 & 0xFF) / 255.0, double(rgb >> 8 & 0xFF) / 255.0, double(rgb & 0xFF) / 255.0, alpha};
}

// Chosen together: every pair of the sixteen, not only neighbours, stays apart with normal
// vision and with protanopia, deuteranopia and tritanopia (at least 19 in CIE76 in every
// view; the test of the palette checks it), since goods are shown side by side in stock
// lists and on trains. Each keeps a saturated hue of its own.
const uint32_t PAL_GOODS[16] = {
    0x951D10,  // Ore: rust red, dark
    0x8A93EA,  // Metal: steel blue
    0x4D1180,  // Minerals: amethyst, deep
    0x46E3DF,  // Glass: light cyan
    0x481711,  // Logs: dark bark brown
    0xF1EE8E,  // Lumber: pale sawn wood
    0x22634B,  // Produce: leaf green, dark
    0xF18D46,  // Food: apricot
    0x1E224E,  // Oil: near black, blue cast
    0xEDBE10,  // Fuel: amber
    0x3D9C97,  // Semiconductors: circuit teal
    0xBAB47C,  // Cement: sandy khaki
    0xCD390E,  // Explosives: signal red-orange
    0x4033C1,  // Goods: ultramarine
    0x7C7E4D,  // Waste: murky olive
    0x934996,  // Plastics: magenta
};

const char *const PAL_GOOD_NAMES[16] = {"ore",   "metal", "minerals",       "glass",  "logs",       "lumber",
                                        "produce", "food", "oil",           "fuel",   "semiconductors",
                                        "cement", "explosives", "goods",    "waste",  "plastics"};

int palGoodIndex(const char *name) {
    for (int i = 0; i < 16; i++)
        if (std::strcmp(name, PAL_GOOD_NAMES[i]) == 0) return i;
    return -1;
}

namespace {

double toLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double toSrgb(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

void lab(GenColor c, double out[3]) {
    double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
    double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, y = 0.2126 * r + 0.7152 * g + 0.0722 * b,
           z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
    out[0] = 116 * f(y) - 16;
    out[1] = 500 * (f(x) - f(y));
    out[2] = 200 * (f(y) - f(z));
}

}  // namespace

GenColor palSimulate(GenColor c, int kind) {
    static const double M[4][9] = {
        {1, 0, 0, 0, 1, 0, 0, 0, 1},
        {0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998},
        {0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.011820, 0.042940, 0.968881},
        {1.255528, -0.076749, -0.178779, -0.078411, 0.930809, 0.147602, 0.004733, 0.691367, 0.303900}};
    double r = toLinear(c.r), g = toLinear(c.g), b = toLinear(c.b);
    const double *m = M[kind >= 0 && kind < 4 ? kind : 0];
    return {toSrgb(m[0] * r + m[1] * g + m[2] * b), toSrgb(m[3] * r + m[4] * g + m[5] * b),
            toSrgb(m[6] * r + m[7] * g + m[8] * b), c.a};
}

double palDeltaE(GenColor a, GenColor b) {
    double p[3], q[3];
    lab(a, p);
    lab(b, q);
    return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

PalGoodsPair palClosestGoods(int kind) {
    PalGoodsPair least{0, 1, 1e9};
    for (int i = 0; i < 16; i++)
        for (int j = i + 1; j < 16; j++) {
            double d = palDeltaE(palSimulate(palRgb(PAL_GOODS[i]), kind), palSimulate(palRgb(PAL_GOODS[j]), kind));
            if (d < least.distance) least = {i, j, d};
        }
    return least;
}
