// ARGB colour words and the RGB/HSL conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/math/Color.h"

namespace {
// A colour written as its channels (alpha, red, green, blue).
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Result of one hsl2rgb call made through toRgb: the output triple plus what a caught exception
// carried, if one was raised.
struct Hsl {
    // -9 lies outside any channel value, so an output that hsl2rgb left unwritten stands out in
    // the checks.
    V3 out = {-9, -9, -9};
    // Stays empty unless an exception was caught; the HSL tests treat an empty error as success.
    std::string error;
    // Stays 0 until copied from a caught exception; HslBadHue expects EX_SYNTAX here.
    uint32_t type = 0;
    std::string file;
};
// Runs hsl2rgb on (h, s, l) inside a TRY block, so a thrown error is recorded in the result
// instead of escaping the test.
Hsl toRgb(float h, float s, float l) {
    Hsl r;
    V3 in = {h, s, l};
    // hsl2rgb reads its input by pointer, so the triple must be a named V3 that outlives the call.
    TRY
        hsl2rgb(&r.out, &in);
    // EX_ANY catches every exception type; its message, type and file are copied out before
    // END_TRY closes the block.
    CATCH(EX_ANY)
        r.error = exceptionCurrent()->message;
        r.type = exceptionCurrent()->type;
        r.file = exceptionCurrent()->file;
    END_TRY
    return r;
}
}  // namespace

TEST(Color, BuildingAndCombining) {
    struct {
        const char *what;
        uint32_t got, expected;
    } cases[] = {
        {"rgb8", rgb8(1, 2, 3), 0xFF010203},
        {"rgb8 high bits", rgb8(0x1FF, 0x100, 0x7F), 0xFFFF007F},
        {"rgba8", rgba8(1, 2, 3, 4), 0x04010203},
        {"rgba8 high bits", rgba8(0x101, 2, 3, 0x304), 0x04010203},
        {"rgbp8", rgbp8(200, 100, 50, 128), argb(128, 100, 50, 25)},
        {"rgbp8 opaque", rgbp8(200, 100, 50, 255), argb(255, 200, 100, 50)},
        {"rgbf", rgbf(1, 0.5f, 0), 0xFFFF8000},
        {"rgbaf", rgbaf(1, 0, 0.5f, 0.5f), argb(128, 255, 0, 128)},
        {"rgbpf", rgbpf(1, 0.5f, 0, 0.5f), argb(128, 128, 64, 0)},
        {"rgb8pf", rgb8pf(argb(0x12, 255, 128, 64), 0.5f), argb(128, 128, 64, 32)},
        {"rgb8af", rgb8af(argb(0x12, 255, 128, 64), 0.5f), argb(128, 255, 128, 64)},
        {"argbL", argbL(0.5f), 0xFF808080},
        {"argbI", argbI(0.5f), 0x80808080},
        {"argbLA", argbLA(1, 0), 0x00FFFFFF},
        {"argbLP", argbLP(0.5f, 0.5f), argb(128, 64, 64, 64)},
        {"argbMix half", argbMix(0xFF000000, 0x00FFFFFF, 0.5f), 0x80808080},
        {"argbMix quarter", argbMix(argb(255, 32, 64, 96), argb(128, 160, 192, 224), 0.25f), argb(223, 64, 96, 128)},
        {"argbMix 0", argbMix(0x12345678, 0x9ABCDEF0, 0), 0x12345678},
        {"argbMix 1", argbMix(0x12345678, 0x9ABCDEF0, 1), 0x9ABCDEF0},
        {"argbMod", argbMod(argb(128, 255, 128, 64), argb(255, 128, 128, 128)), argb(128, 128, 64, 32)},
        {"argbAdd", argbAdd(argb(128, 255, 128, 64), argb(144, 16, 128, 128)), argb(255, 255, 255, 192)},
        {"argbModL", argbModL(argb(128, 255, 128, 64), 0.5f), argb(128, 128, 64, 32)},
        {"argbModA", argbModA(argb(128, 255, 128, 64), 0.5f), argb(64, 255, 128, 64)},
        {"argbModLA", argbModLA(0xFF000000, 0.5f, 0.5f), 0x80000000},
        {"argbModLA rgb", argbModLA(argb(255, 200, 100, 51), 0.5f, 0.25f), argb(64, 100, 50, 26)},
        {"argbModLP", argbModLP(argb(128, 255, 128, 64), 0.5f, 0.5f), argb(64, 64, 32, 16)},
    };
    // The message names the failing case and prints the word in hex, which is easier to read than
    // a decimal colour word.
    for (auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.what << std::hex << " got 0x" << c.got;
}

// Float channels outside 0..1 (or factors that push a channel past 255) stay in their byte.
TEST(Color, FloatChannelsAreClamped) {
    // argbMix(0, 0xC8C8C8C8, 2) extrapolates each channel to 0 + 2 * 200 = 400, which is held at
    // 255. With factor -1 each channel falls to -200 and is held at 0.
    struct {
        const char *what;
        uint32_t got, expected;
    } cases[] = {
        {"rgbf above 1", rgbf(1.5f, 0, 0), 0xFFFF0000},
        {"rgbf mixed", rgbf(-0.2f, 0.5f, 2), argb(255, 0, 128, 255)},
        {"rgbf NaN", rgbf(NAN, 1, 1), argb(255, 0, 255, 255)},
        {"rgbaf alpha above 1", rgbaf(0, 0, 0, 3), 0xFF000000},
        {"rgbaf negative alpha", rgbaf(1, 1, 1, -1), 0x00FFFFFF},
        {"rgbpf", rgbpf(2, 2, 2, 1), 0xFFFFFFFF},
        {"rgb8pf", rgb8pf(0xFF808080, 4), 0xFFFFFFFF},
        {"rgb8af", rgb8af(0x00808080, 7), 0xFF808080},
        {"argbL", argbL(1.2f), 0xFFFFFFFF},
        {"argbL negative", argbL(-0.5f), 0xFF000000},
        {"argbI", argbI(-1), 0},
        {"argbLA", argbLA(2, 2), 0xFFFFFFFF},
        {"argbLP", argbLP(3, 0.5f), argb(128, 255, 255, 255)},
        {"argbMix beyond", argbMix(0x00000000, 0xC8C8C8C8, 2), 0xFFFFFFFF},
        {"argbMix before", argbMix(0x00000000, 0xC8C8C8C8, -1), 0},
        {"argbModL", argbModL(0xFF808080, 3), 0xFFFFFFFF},
        {"argbModL negative", argbModL(0xFF808080, -1), 0xFF000000},
        {"argbModA", argbModA(0x80123456, 4), 0xFF123456},
        {"argbModLA", argbModLA(0x80808080, 4, 4), 0xFFFFFFFF},
        {"argbModLP", argbModLP(0x80808080, 4, 1), 0x80FFFFFF},
    };
    for (auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.what << std::hex << " got 0x" << c.got;
}

// Channels of argb(128, 255, 64, 32) are taken out both as bytes and as floats divided by 255, so
// 255 becomes exactly 1.0f.
TEST(Color, TakingApart) {
    uint32_t c = argb(128, 255, 64, 32);
    EXPECT_EQ(argb2a8(c), 128);
    EXPECT_EQ(argb2r8(c), 255);
    EXPECT_EQ(argb2g8(c), 64);
    EXPECT_EQ(argb2b8(c), 32);
    EXPECT_EQ(argb2rf(c), 1.0f);
    EXPECT_EQ(argb2gf(c), 64 / 255.0f);
    EXPECT_EQ(argb2bf(c), 32 / 255.0f);
    EXPECT_EQ(argb2af(c), 128 / 255.0f);
    // Five slots filled with 9: argb2rgba fills four (r, g, b, a), and the untouched fifth shows
    // that nothing is written past them.
    float rgba[5] = {9, 9, 9, 9, 9};
    argb2rgba(c, rgba);
    EXPECT_EQ(rgba[0], 1.0f);
    EXPECT_EQ(rgba[1], 64 / 255.0f);
    EXPECT_EQ(rgba[2], 32 / 255.0f);
    EXPECT_EQ(rgba[3], 128 / 255.0f);
    EXPECT_EQ(rgba[4], 9);
    // Same check for argb2rgb, which must write only three slots.
    float rgb[4] = {9, 9, 9, 9};
    argb2rgb(c, rgb);
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[2], 32 / 255.0f);
    EXPECT_EQ(rgb[3], 9);
    // Round trip through the float channels.
    for (uint32_t v : {0u, 1u, 127u, 128u, 254u, 255u}) EXPECT_EQ(rgbaf(argb2rf(v << 16), 0, 0, 1), 0xFF000000 | v << 16);

    // Luminance: blue has no weight.
    EXPECT_EQ(argb2l(0xFFFF0000), 0.35f);
    // The cases pin the weights at 0.35 for red, 0.48 for green and 0 for blue, so white is 0.35 +
    // 0.48 = 0.83. The sums are checked with a tolerance because of float rounding.
    EXPECT_EQ(argb2l(0xFF0000FF), 0.0f);
    EXPECT_NEAR(argb2l(0xFFFFFFFF), 0.83f, 1e-6f);
    EXPECT_NEAR(argb2l(0xFF00FF00), 0.48f, 1e-6f);
}

TEST(Color, RgbToHsl) {
    struct {
        V3 rgb, hsl;
    } cases[] = {
        {{0.5f, 0.25f, 0.75f}, {0.75f, 0.5f, 0.5f}},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
        {{1, 1, 1}, {0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 0.5f}},
        {{0, 1, 0}, {1 / 3.0f, 1, 0.5f}},
        {{0, 0, 1}, {2 / 3.0f, 1, 0.5f}},
        {{1, 0, 0.5f}, {11 / 12.0f, 1, 0.5f}},  // red maximum with blue above green
        {{1, 1, 0}, {1 / 6.0f, 1, 0.5f}},       // tie between red and green goes to red
        {{0.25f, 0.5f, 0.5f}, {0.5f, 1 / 3.0f, 0.375f}},  // tie between green and blue goes to green
    };
    for (auto &c : cases) {
        // Pre-filled with -9, so a component that rgb2hsl leaves unset fails the comparison.
        V3 h = {-9, -9, -9};
        rgb2hsl(&h, &c.rgb);
        EXPECT_NEAR(h.x, c.hsl.x, 1e-6f) << c.rgb.x << " " << c.rgb.y << " " << c.rgb.z;
        EXPECT_NEAR(h.y, c.hsl.y, 1e-6f);
        EXPECT_NEAR(h.z, c.hsl.z, 1e-6f);
    }
}

// Hues at or beyond 1 act modulo 1, and negative hues are expected to wrap: -0.1 acts as 0.9. That
// keeps red at 1 and green at 0, and blue ramps to (1 - 0.9) * 6 = 0.6.
TEST(Color, HslToRgb) {
    struct {
        V3 hsl, rgb;
    } cases[] = {
        {{0.1f, 0.5f, 0.25f}, {0.375f, 0.275f, 0.125f}},
        {{0, 0, 0.3f}, {0.3f, 0.3f, 0.3f}},
        {{0, 1, 0.5f}, {1, 0, 0}},
        {{1 / 3.0f, 1, 0.5f}, {0, 1, 0}},
        {{2 / 3.0f, 1, 0.5f}, {0, 0, 1}},
        {{0.75f, 0.5f, 0.5f}, {0.5f, 0.25f, 0.75f}},
        {{1.25f, 1, 0.5f}, {0.5f, 1, 0}},   // as 0.25
        {{1, 1, 0.5f}, {1, 0, 0}},          // as 0
        {{0.5f, 1, 0.75f}, {0.5f, 1, 1}},   // lightness above 0.5
        // Negative hues wrap round instead of failing or going out of range.
        {{-0.1f, 1, 0.5f}, {1, 0, 0.6f}},
        {{-0.5f, 1, 0.5f}, {0, 1, 1}},
        {{-1.75f, 1, 0.5f}, {0.5f, 1, 0}},
        {{-1e-7f, 1, 0.5f}, {1, 0, 0}},
        {{-0.5f, 1, 0}, {0, 0, 0}},  // black before the hue is looked at
    };
    for (auto &c : cases) {
        Hsl r = toRgb(c.hsl.x, c.hsl.y, c.hsl.z);
        // Every case here is a valid input, so no exception may have been caught.
        EXPECT_EQ(r.error, "") << c.hsl.x;
        EXPECT_NEAR(r.out.x, c.rgb.x, 1e-6f) << c.hsl.x << " " << c.hsl.y << " " << c.hsl.z;
        EXPECT_NEAR(r.out.y, c.rgb.y, 1e-6f) << c.hsl.x;
        EXPECT_NEAR(r.out.z, c.rgb.z, 1e-6f) << c.hsl.x;
    }
    // Every hue, negative ones included, gives channels within 0..1 and moves smoothly.
    V3 prev = toRgb(-2, 0.8f, 0.4f).out;
    // Hues run from -1.999 to 2.0 in steps of 0.001, crossing several wrap points, and each step
    // is compared with the one before.
    for (int i = 1; i <= 4000; i++) {
        float h = -2 + i / 1000.0f;
        V3 c = toRgb(h, 0.8f, 0.4f).out;
        for (float ch : {c.x, c.y, c.z}) {
            // With l = 0.4 and s = 0.8, q = 0.4 * 1.8 = 0.72 and p = 0.8 - 0.72 = 0.08; every
            // channel must stay between them.
            EXPECT_GE(ch, 0.08f - 1e-6f) << h;  // p = 2l - q
            EXPECT_LE(ch, 0.72f + 1e-6f) << h;  // q
        }
        // A channel on its ramp moves at 6 * (q - p) = 3.84 per unit hue, about 0.004 per step. A
        // summed change of 0.01 or more would mean a jump, for example at a wrap.
        EXPECT_LT(std::fabs(c.x - prev.x) + std::fabs(c.y - prev.y) + std::fabs(c.z - prev.z), 0.01f) << h;
        prev = c;
    }
    // Round trip.
    for (V3 rgb : {V3{0.2f, 0.4f, 0.9f}, V3{0.9f, 0.1f, 0.3f}, V3{0.3f, 0.8f, 0.1f}, V3{0.6f, 0.6f, 0.2f}}) {
        // Each colour goes through rgb2hsl and then hsl2rgb and must come back within 1e-6.
        V3 h, back;
        rgb2hsl(&h, &rgb);
        hsl2rgb(&back, &h);
        EXPECT_NEAR(back.x, rgb.x, 1e-6f);
        EXPECT_NEAR(back.y, rgb.y, 1e-6f);
        EXPECT_NEAR(back.z, rgb.z, 1e-6f);
    }
}

// NaN and both infinities must raise an EX_SYNTAX exception, reported from src/math/Color, whose
// message starts with "Bad hue ".
TEST(Color, HslBadHue) {
    for (float h : {NAN, INFINITY, -INFINITY}) {
        Hsl r = toRgb(h, 1, 0.5f);
        EXPECT_EQ(r.type, EX_SYNTAX) << h;
        EXPECT_EQ(r.file, "src/math/Color");
        // rfind from position 0 can only match at the very start, so this is a starts-with check.
        EXPECT_EQ(r.error.rfind("Bad hue ", 0), 0u) << r.error;
    }
    // The message ends with the hue as printed, here nan.
    EXPECT_EQ(toRgb(NAN, 1, 0.5f).error, "Bad hue nan");
    // Black comes first: no hue is looked at.
    Hsl r = toRgb(NAN, 1, 0);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.out.x, 0);
    EXPECT_EQ(r.out.y, 0);
    EXPECT_EQ(r.out.z, 0);
}
