/*
 * Packs, combines and unpacks 32-bit ARGB colours, and converts float RGB triples to and from HSL.
 * Each builder or combiner splits its inputs into byte channels with the shift-and-mask helpers
 * and works on every channel separately. It then reassembles the word with pack, whose masking
 * keeps a channel out of its neighbours' bits. Float results pass through toByte, so out-of-range
 * or NaN values saturate rather than wrap. The HSL pair works in double, and hsl2rgb raises for a
 * hue it cannot place in one of six sectors.
 */
#include "Vorn/src/math/Color.h"

#include <cmath>

#include "Vorn/src/Exception.h"

static const char VORN_SRC[] = "src/math/Color";

namespace {
// A float channel value on the byte scale to a byte: nearest, halves away from zero,
// limited to 0..255 (NaN gives 0).
inline uint32_t toByte(float v) {
    // Written as !(v > 0) so that NaN, which fails every comparison, lands here with zero and the
    // negatives.
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    // Only reached for 0 < v < 255, so the rounded value fits a byte: 127.5 gives 128, 0.4 gives
    // 0.
    return uint32_t(std::round(v));
}
// 0.5 becomes 127.5 and then 128; 1.0 gives 255, and anything larger saturates.
inline uint32_t unitByte(float c) { return toByte(c * 255.0f); }

inline uint32_t chA(uint32_t c) { return c >> 24; }
inline uint32_t chR(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t chG(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t chB(uint32_t c) { return c & 0xFF; }

inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
}  // namespace

// ---------------------------------------------------------------- building

uint32_t rgb8(uint32_t r, uint32_t g, uint32_t b) { return pack(255, r, g, b); }
uint32_t rgba8(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return pack(a, r, g, b); }

uint32_t rgbp8(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    a &= 0xFF;
    // Adding 127 before dividing by 255 rounds to nearest: r = 255, a = 128 gives 32767 / 255 =
    // 128, and r = 1, a = 128 gives 255 / 255 = 1.
    return pack(a, ((r & 0xFF) * a + 127) / 255, ((g & 0xFF) * a + 127) / 255, ((b & 0xFF) * a + 127) / 255);
}

uint32_t rgbf(float r, float g, float b) { return pack(255, unitByte(r), unitByte(g), unitByte(b)); }
uint32_t rgbaf(float r, float g, float b, float a) { return pack(unitByte(a), unitByte(r), unitByte(g), unitByte(b)); }
uint32_t rgbpf(float r, float g, float b, float a) {
    // Premultiplies in float before converting, so each channel is rounded only once.
    return pack(unitByte(a), unitByte(a * r), unitByte(a * g), unitByte(a * b));
}

uint32_t rgb8pf(uint32_t colour, float a) {
    // The channels are already on the byte scale, so they are scaled by a and rounded without a
    // further 255.
    return pack(unitByte(a), toByte(a * float(chR(colour))), toByte(a * float(chG(colour))),
                toByte(a * float(chB(colour))));
}
// unitByte never exceeds 255, so the shifted alpha fills only bits 24-31.
uint32_t rgb8af(uint32_t colour, float a) { return (colour & 0xFFFFFFu) | unitByte(a) << 24; }

uint32_t argbL(float l) {
    uint32_t v = unitByte(l);
    return pack(255, v, v, v);
}
uint32_t argbI(float i) {
    uint32_t v = unitByte(i);
    return pack(v, v, v, v);
}
uint32_t argbLA(float l, float a) {
    uint32_t v = unitByte(l);
    return pack(unitByte(a), v, v, v);
}
uint32_t argbLP(float l, float a) {
    uint32_t v = unitByte(l * a);
    return pack(unitByte(a), v, v, v);
}

// ---------------------------------------------------------------- combining

uint32_t argbMix(uint32_t c0, uint32_t c1, float t) {
    float u = 1 - t;
    // t is not limited: values outside 0..1 extrapolate and toByte saturates. Mixing 0 and 255 at
    // t = 0.5 gives 127.5, stored as 128.
    auto mix = [&](uint32_t a, uint32_t b) { return toByte(u * float(a) + t * float(b)); };
    return pack(mix(chA(c0), chA(c1)), mix(chR(c0), chR(c1)), mix(chG(c0), chG(c1)), mix(chB(c0), chB(c1)));
}

uint32_t argbMod(uint32_t c0, uint32_t c1) {
    // Products are at most 65025 and the division rounds down: 255 x 255 / 255 stays 255, 128 x
    // 128 / 255 gives 64.
    return pack(chA(c0) * chA(c1) / 255, chR(c0) * chR(c1) / 255, chG(c0) * chG(c1) / 255, chB(c0) * chB(c1) / 255);
}

uint32_t argbModL(uint32_t colour, float l) {
    return pack(chA(colour), toByte(float(chR(colour)) * l), toByte(float(chG(colour)) * l),
                toByte(float(chB(colour)) * l));
}
uint32_t argbModA(uint32_t colour, float a) { return (colour & 0xFFFFFFu) | toByte(float(chA(colour)) * a) << 24; }
uint32_t argbModLA(uint32_t colour, float l, float a) {
    return pack(toByte(float(chA(colour)) * a), toByte(float(chR(colour)) * l), toByte(float(chG(colour)) * l),
                toByte(float(chB(colour)) * l));
}
// Folding a into the brightness factor premultiplies the colour by the same factor that scales
// alpha.
uint32_t argbModLP(uint32_t colour, float l, float a) { return argbModLA(colour, l * a, a); }

uint32_t argbAdd(uint32_t c0, uint32_t c1) {
    // Two bytes sum to at most 510; capping before pack stops a carry into the next channel.
    auto add = [](uint32_t a, uint32_t b) { return a + b > 255 ? 255u : a + b; };
    return pack(add(chA(c0), chA(c1)), add(chR(c0), chR(c1)), add(chG(c0), chG(c1)), add(chB(c0), chB(c1)));
}

// ---------------------------------------------------------------- taking apart

uint8_t argb2r8(uint32_t colour) { return uint8_t(chR(colour)); }
uint8_t argb2g8(uint32_t colour) { return uint8_t(chG(colour)); }
uint8_t argb2b8(uint32_t colour) { return uint8_t(chB(colour)); }
uint8_t argb2a8(uint32_t colour) { return uint8_t(chA(colour)); }
float argb2rf(uint32_t colour) { return float(chR(colour)) / 255.0f; }
float argb2gf(uint32_t colour) { return float(chG(colour)) / 255.0f; }
float argb2bf(uint32_t colour) { return float(chB(colour)) / 255.0f; }
float argb2af(uint32_t colour) { return float(chA(colour)) / 255.0f; }

void argb2rgba(uint32_t colour, float *rgba) {
    rgba[0] = argb2rf(colour);
    rgba[1] = argb2gf(colour);
    rgba[2] = argb2bf(colour);
    rgba[3] = argb2af(colour);
}
void argb2rgb(uint32_t colour, float *rgb) {
    rgb[0] = argb2rf(colour);
    rgb[1] = argb2gf(colour);
    rgb[2] = argb2bf(colour);
}

float argb2l(uint32_t colour) { return 0.35f * float(chR(colour)) / 255.0f + 0.48f * float(chG(colour)) / 255.0f; }

// ---------------------------------------------------------------- HSL

void rgb2hsl(V3 *dst, const V3 *src) {
    double r = src->x, g = src->y, b = src->z;
    double max = r, min = r;
    if (g > max) max = g;
    if (b > max) max = b;
    if (g < min) min = g;
    if (b < min) min = b;
    double d = max - min;
    // Equal channels: hue is undefined and saturation zero, so both become 0 and lightness is the
    // shared value.
    if (d == 0) {
        *dst = {0, 0, float(max)};
        return;
    }
    double h;
    // With red largest, (g - b) / d may be negative; adding 1 and taking fmod wraps it, so r = 1,
    // g = 0, b = 0.5 gives 1 - 1/12 = 0.9167.
    if (r == max)
        h = std::fmod((g - b) / (6 * d) + 1, 1.0);
    else if (g == max)
        h = ((b - r) / d + 2) / 6;
    else
        h = ((r - g) / d + 4) / 6;
    // For channels in 0..1 with d > 0 the denominator is positive; the limits below hold s in 0..1
    // otherwise.
    double s = d / (1 - std::fabs(max + min - 1));
    if (s > 1) s = 1;
    if (s < 0) s = 0;
    *dst = {float(h), float(s), float((max + min) / 2)};
}

void hsl2rgb(V3 *dst, const V3 *src) {
    double h = src->x, s = src->y, l = src->z;
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    // A non-positive q is black whatever the hue, so this return comes before the hue is examined.
    if (q <= 0) {
        *dst = {0, 0, 0};
        return;
    }
    double p = 2 * l - q;
    // The hue wraps into [0, 1): a slightly negative hue is a shade of red, not an error.
    double hw = h - std::floor(h);
    if (hw >= 1) hw = 0;  // a tiny negative hue can round up to 1
    double x = hw * 6;
    if (!(x >= 0 && x < 6)) THROW(EX_SYNTAX, "Bad hue %f", h);
    // i picks the sector and f the position within it; up climbs from p to q and down falls from q
    // to p.
    int i = int(x);
    double f = x - i;
    double up = p + f * (q - p), down = q - f * (q - p);
    // Each row is r, g, b for one sector. For h = 0.25, s = 1, l = 0.5: q = 1, p = 0, i = 1, f =
    // 0.5, so {down, q, p} gives (0.5, 1, 0).
    double rgb[6][3] = {{q, up, p}, {down, q, p}, {p, q, up}, {p, down, q}, {up, p, q}, {q, p, down}};
    *dst = {float(rgb[i][0]), float(rgb[i][1]), float(rgb[i][2])};
}
