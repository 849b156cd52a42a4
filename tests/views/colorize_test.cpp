// Texture colouring: the mixing of red, green and blue through the weight matrix, the
// formats it takes and refuses, and a failed allocation that leaves the texture alone.
#include <gtest/gtest.h>

#include <vector>

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/format/PNG.h"
#include "src/Colorize.h"
#include "testkit/FailureKit.h"

namespace {

const uint8_t IDENTITY[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};

std::vector<uint8_t> mix(const std::vector<uint8_t> &in, uint32_t channels, const uint8_t m[9]) {
    std::vector<uint8_t> out(in.size(), 0xAB);
    colorizePixels(out.data(), in.data(), in.size() / channels, channels, m);
    return out;
}

TEST(Colorize, TheMatrixMixesEachPixel) {
    const std::vector<uint8_t> rgba = {0, 0, 0, 0, 255, 255, 255, 255, 200, 100, 50, 7, 1, 2, 3, 128};
    const std::vector<uint8_t> rgb = {0, 0, 0, 255, 255, 255, 200, 100, 50, 1, 2, 3};
    EXPECT_EQ(mix(rgba, 4, IDENTITY), rgba);
    EXPECT_EQ(mix(rgb, 3, IDENTITY), rgb);

    // Red into every channel: grey pixels of the red value, alpha untouched.
    const uint8_t redGrey[9] = {255, 255, 255, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mix(rgba, 4, redGrey),
              (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255, 200, 200, 200, 7, 1, 1, 1, 128}));

    // Channels swapped round (red to green, green to blue, blue to red), at half weight
    // (128/255): the quotient rounds down.
    const uint8_t rotate[9] = {0, 128, 0, 0, 0, 128, 128, 0, 0};
    EXPECT_EQ(mix(rgb, 3, rotate),
              (std::vector<uint8_t>{0, 0, 0, 128, 128, 128, 25, 100, 50, 1, 0, 1}));

    // Weights above 255 in sum saturate: white stays white, nothing wraps round.
    const uint8_t all[9] = {255, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(mix(rgb, 3, all), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255, 6, 6, 6}));
}

TEST(Colorize, OnlyEightBitColourImagesAreTaken) {
    struct Case {
        LodePNGColorType type;
        uint32_t depth;
        const char *message;
    };
    const Case cases[] = {
        {LCT_RGBA, 16, "Unsupported image format for colorization: 16 bit RGBA (houses)"},
        {LCT_RGB, 16, "Unsupported image format for colorization: 16 bit RGB (houses)"},
        {LCT_PALETTE, 8, "Unsupported image format for colorization: 8 bit PALETTE (houses)"},
        {LCT_GREY, 8, "Unsupported image format for colorization: 8 bit GREY (houses)"},
        {LCT_GREY_ALPHA, 8, "Unsupported image format for colorization: 8 bit GREY_ALPHA (houses)"},
    };
    exceptionInit();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        LodePNGImage image;
        // The pixels do not matter: only the colour mode is looked at.
        pngInitRaw(&image, 4, 4, LCT_RGBA, 16);
        image.color.colortype = c.type;
        image.color.bitdepth = c.depth;
        image.d.name = "houses";
        Tex tex;
        texInit(&tex, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
        Failure f = failureOf([&] { texImageColorize(&tex, &image, IDENTITY); });
        EXPECT_TRUE(f.raised);
        EXPECT_EQ(f.type, 0xF00u);
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(tex.glName, 0u);  // never touched: no GL name made
        EXPECT_EQ(tex.width, 0u);
        dispose(&tex.d);
        dispose(&image.d);
    }
}

void *noMemory(const char *, const char *, int32_t, size_t) { return nullptr; }

TEST(Colorize, AFailedAllocationLeavesTheTextureAlone) {
    exceptionInit();
    LodePNGImage image;
    pngInitRaw(&image, 8, 8, LCT_RGBA, 8);
    Tex tex;
    texInit(&tex, TT_TEXTURE_2D, TSA_LINEAR_CLAMP);
    OMallocFn saved = omalloc;
    omalloc = noMemory;
    Failure f = failureOf([&] { texImageColorize(&tex, &image, IDENTITY); });
    omalloc = saved;
    EXPECT_EQ(f.type, 0x80000000u);
    EXPECT_EQ(f.message, "Out of memory");
    EXPECT_EQ(f.function, "texImageColorize");
    EXPECT_EQ(tex.glName, 0u);
    dispose(&tex.d);
    dispose(&image.d);
}

}  // namespace
