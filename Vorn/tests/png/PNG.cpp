// PNG images without a display: decoding in the file's own colour mode, 16-bit byte
// order, conversion, error codes and their exception types. Every image is made here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/tests/VornTestKit.h"

// Location tag handed, with __func__ and __LINE__, to each pngNewL* call here; caught errors are
// compared only by type and message, never by this tag.
static const char PNG_SRC[] = "tests/png";

namespace {

struct Encoded {
    std::vector<uint8_t> bytes;
};

// Encodes raw pixels (16-bit samples big-endian, sub-byte depths packed without row
// padding, as LodePNG takes them) in exactly the given colour mode.
std::vector<uint8_t> encode(const std::vector<uint8_t> &raw, unsigned w, unsigned h, LodePNGColorType type,
                            unsigned depth, const std::vector<uint32_t> &palette = {}) {
    LodePNGState state;
    lodepng_state_init(&state);
    // With auto_convert off, LodePNG writes exactly the mode asked for instead of choosing a
    // smaller one, so a request for 16-bit or 4-bit grey really gets that depth in the file.
    state.encoder.auto_convert = 0;
    // info_raw describes the input buffer and info_png.color the file's mode; setting both alike
    // means the samples are stored without conversion.
    state.info_raw.colortype = type;
    state.info_raw.bitdepth = depth;
    state.info_png.color.colortype = type;
    state.info_png.color.bitdepth = depth;
    for (uint32_t c : palette) {
        // Palette entries arrive packed as 0xRRGGBBAA: 0x10203040 gives red 0x10, green 0x20, blue
        // 0x30, alpha 0x40. The entries go into both the raw mode and the file mode, since both
        // are palette modes and each needs its own table.
        lodepng_palette_add(&state.info_raw, c >> 24, (c >> 16) & 255, (c >> 8) & 255, c & 255);
        lodepng_palette_add(&state.info_png.color, c >> 24, (c >> 16) & 255, (c >> 8) & 255, c & 255);
    }
    unsigned char *out = nullptr;
    size_t size = 0;
    unsigned code = lodepng_encode(&out, &size, raw.data(), w, h, &state);
    // The state holds the palettes, so it is cleaned up before the result code is checked.
    lodepng_state_cleanup(&state);
    // On failure the test is marked failed but goes on with whatever bytes were returned.
    EXPECT_EQ(code, 0u) << lodepng_error_text(code);
    std::vector<uint8_t> png(out, out + size);
    // LodePNG allocates the output with malloc by default, so it is released with std::free once
    // copied.
    std::free(out);
    return png;
}

// Decodes from memory with this helper's own name and line as the location; the caller owns the
// result and releases it with dispose(&img->d).
LodePNGImage *decode(const std::vector<uint8_t> &png) {
    return pngNewLMemory(__func__, PNG_SRC, __LINE__, png.size(), png.data());
}

// PNG files hold 16-bit samples big-endian, while the decoded buffer holds them in host order, so
// reading it through uint16_t gives back the written values on a little-endian host.
TEST(PNGDecode, SixteenBitGreyIsLittleEndian) {
    // Pairs of bytes are big-endian samples: 0x12,0x34 is 0x1234 and 0x80,0x01 is 0x8001; three
    // columns by two rows make six samples.
    const std::vector<uint8_t> raw = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0x01, 0x7F, 0xFE};
    LodePNGImage *img = decode(encode(raw, 3, 2, LCT_GREY, 16));
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->color.colortype, LCT_GREY);
    EXPECT_EQ(img->color.bitdepth, 16u);
    const uint16_t expect[] = {0x1234, 0xABCD, 0x00FF, 0xFF00, 0x8001, 0x7FFE};
    uint16_t got[6];
    // memcpy rather than a cast, so the alignment of the pixel buffer does not matter.
    std::memcpy(got, img->pixels, sizeof got);
    for (int i = 0; i < 6; i++) EXPECT_EQ(got[i], expect[i]) << i;
    SizedFormat sf = pngGetSizedFormat(img);
    EXPECT_EQ(sf, SF_LUMINANCE16);
    EXPECT_EQ(kivAttr_SizedFormat(sf)->base, TF_LUMINANCE);
    EXPECT_EQ(kivAttr_SizedFormat(sf)->componentType, DT_UNSIGNED_SHORT);
    EXPECT_EQ(pngGetComponentCount(img), 1u);
    // Swapping twice restores the buffer.
    pngByteSwap(img);
    // One swap turns the buffer back to file order, so the first byte is the high byte 0x12 of
    // 0x1234; a second swap puts the low byte 0x34 first again.
    EXPECT_EQ(img->pixels[0], 0x12);
    pngByteSwap(img);
    EXPECT_EQ(img->pixels[0], 0x34);
    dispose(&img->d);
}

TEST(PNGDecode, RGBAKeepsItsBytes) {
    // Four bytes per pixel, five columns, four rows: 80 bytes.
    std::vector<uint8_t> raw(4 * 5 * 4);
    // i*7+3 wraps modulo 256 and gives neighbouring bytes different values, so a shifted or
    // reordered byte breaks the memcmp.
    for (size_t i = 0; i < raw.size(); i++) raw[i] = uint8_t(i * 7 + 3);
    LodePNGImage *img = decode(encode(raw, 5, 4, LCT_RGBA, 8));
    ASSERT_EQ(img->color.colortype, LCT_RGBA);
    EXPECT_EQ(std::memcmp(img->pixels, raw.data(), raw.size()), 0);
    EXPECT_EQ(pngGetSizedFormat(img), SF_RGBA8);
    EXPECT_EQ(kivAttr_SizedFormat(SF_RGBA8)->base, TF_RGBA);
    EXPECT_EQ(kivAttr_SizedFormat(SF_RGBA8)->componentType, DT_UNSIGNED_BYTE);
    dispose(&img->d);
}

TEST(PNGDecode, SizedFormatsByModeAndDepth) {
    struct Case {
        LodePNGColorType type;
        unsigned depth;
        SizedFormat expected;
        uint32_t components;
    } cases[] = {
        {LCT_GREY, 8, SF_LUMINANCE8, 1},         {LCT_RGB, 8, SF_RGB8, 3},
        {LCT_GREY_ALPHA, 8, SF_LUMINANCE8_ALPHA8, 2}, {LCT_RGB, 16, SF_RGB16, 3},
        {LCT_GREY_ALPHA, 16, SF_LUMINANCE16_ALPHA16, 2}, {LCT_RGBA, 16, SF_RGBA16, 4},
    };
    for (const Case &c : cases) {
        // A blank image of the given mode is enough: the sized format and component count depend
        // only on colour type and bit depth.
        LodePNGImage *img = pngNewLRaw(__func__, PNG_SRC, __LINE__, 2, 2, c.type, c.depth);
        EXPECT_EQ(pngGetSizedFormat(img), c.expected) << lodepng_color_type_name(c.type) << c.depth;
        EXPECT_EQ(pngGetComponentCount(img), c.components);
        dispose(&img->d);
    }
}

TEST(PNGDecode, PaletteDecodesAsIndicesAndConverts) {
    const std::vector<uint32_t> palette = {0xFF000080, 0x00FF00FF, 0x0000FFFF, 0x10203040};
    const std::vector<uint8_t> raw = {0, 1, 2, 3, 3, 2};
    LodePNGImage *img = decode(encode(raw, 3, 2, LCT_PALETTE, 8, palette));
    EXPECT_EQ(img->color.colortype, LCT_PALETTE);
    EXPECT_EQ(img->color.palettesize, 4u);
    // Decoding keeps the file's own mode, so the buffer holds the palette indices themselves, not
    // colours.
    EXPECT_EQ(std::memcmp(img->pixels, raw.data(), raw.size()), 0);
    // Palette images have no sized format; catchVorn turns the raise into a Caught record instead
    // of unwinding the test.
    Caught c = catchVorn([&] { pngGetSizedFormat(img); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, 0xF00u);
    // The number in the message is the PNG colour type value, 3 for palette.
    EXPECT_EQ(c.message, "Unsuitable png color type 3");

    LodePNGImage *rgba = pngNewLRaw(__func__, PNG_SRC, __LINE__, 3, 2, LCT_RGBA, 8);
    // The destination comes first: rgba receives img's pixels expanded through its palette; both
    // are three by two.
    pngConvert(rgba, img);
    for (int i = 0; i < 6; i++) {
        // Example: the first pixel has index 0, colour 0xFF000080, so its bytes must read 255, 0,
        // 0, 128.
        uint32_t colour = palette[raw[i]];
        const uint8_t *p = rgba->pixels + 4 * i;
        EXPECT_EQ(p[0], colour >> 24) << i;
        EXPECT_EQ(p[1], (colour >> 16) & 255) << i;
        EXPECT_EQ(p[2], (colour >> 8) & 255) << i;
        EXPECT_EQ(p[3], colour & 255) << i;
    }
    dispose(&rgba->d);
    dispose(&img->d);

    // A blank palette image is refused with the same type and message as asking a palette image
    // for its format.
    Caught raw3 = catchVorn([] { pngNewLRaw(__func__, PNG_SRC, __LINE__, 2, 2, LCT_PALETTE, 8); });
    EXPECT_EQ(raw3.type, 0xF00u);
    EXPECT_EQ(raw3.message, "Unsuitable png color type 3");
}

TEST(PNGDecode, FourBitGreyIsRefusedForTexturesButConverts) {
    // Two rows of four pixels, packed two to a byte.
    const std::vector<uint8_t> raw = {0x0F, 0x8A, 0xF0, 0x12};
    // Each byte holds two 4-bit samples, high nibble first: 0x0F is a black pixel followed by a
    // white one.
    LodePNGImage *img = decode(encode(raw, 4, 2, LCT_GREY, 4));
    EXPECT_EQ(img->color.bitdepth, 4u);
    EXPECT_EQ(std::memcmp(img->pixels, raw.data(), raw.size()), 0);
    Caught c = catchVorn([&] { pngGetSizedFormat(img); });
    EXPECT_EQ(c.type, 0xF00u);
    EXPECT_EQ(c.message, "Unsuitable png bit depth 4");

    LodePNGImage *grey8 = pngNewLRaw(__func__, PNG_SRC, __LINE__, 4, 2, LCT_GREY, 8);
    pngConvert(grey8, img);
    // Widening to 8 bits repeats the nibble: 0x8A gives 0x88 and 0xAA, 0x12 gives 0x11 and 0x22.
    const uint8_t expect[] = {0x00, 0xFF, 0x88, 0xAA, 0xFF, 0x00, 0x11, 0x22};
    EXPECT_EQ(std::memcmp(grey8->pixels, expect, 8), 0);
    dispose(&grey8->d);
    dispose(&img->d);
}

TEST(PNGConvert, SixteenBitSamplesStayLittleEndianOnBothSides) {
    LodePNGImage *src = pngNewLRaw(__func__, PNG_SRC, __LINE__, 2, 1, LCT_GREY, 16);
    const uint16_t samples[] = {0xA1B2, 0x00FF};
    // The samples go in in host order, as a decoded 16-bit image holds them.
    std::memcpy(src->pixels, samples, 4);
    // Down to 8 bits: the high byte of each sample.
    LodePNGImage *grey8 = pngNewLRaw(__func__, PNG_SRC, __LINE__, 2, 1, LCT_GREY, 8);
    pngConvert(grey8, src);
    // Narrowing keeps the high byte: 0xA1B2 becomes 0xA1 and 0x00FF becomes 0x00.
    EXPECT_EQ(grey8->pixels[0], 0xA1);
    EXPECT_EQ(grey8->pixels[1], 0x00);
    // The source is unchanged afterwards, so any byte reordering the conversion needs does not
    // remain in src.
    EXPECT_EQ(std::memcmp(src->pixels, samples, 4), 0);
    // Up to 16-bit RGBA: every sample little-endian again.
    LodePNGImage *rgba16 = pngNewLRaw(__func__, PNG_SRC, __LINE__, 2, 1, LCT_RGBA, 16);
    pngConvert(rgba16, src);
    uint16_t out[8];
    std::memcpy(out, rgba16->pixels, sizeof out);
    // Grey spreads to red, green and blue; with no alpha in the source, alpha is full at 0xFFFF;
    // the second pixel starts at out[4].
    EXPECT_EQ(out[0], 0xA1B2);
    EXPECT_EQ(out[1], 0xA1B2);
    EXPECT_EQ(out[2], 0xA1B2);
    EXPECT_EQ(out[3], 0xFFFF);
    EXPECT_EQ(out[4], 0x00FF);
    EXPECT_EQ(std::memcmp(src->pixels, samples, 4), 0);
    // A conversion LodePNG refuses (to a palette without the colours) leaves the source as it was.
    LodePNGImage *pal = pngNewLRaw(__func__, PNG_SRC, __LINE__, 2, 1, LCT_GREY, 8);
    // A blank 8-bit image becomes a palette image with the single opaque colour (1,2,3), which
    // neither grey value matches, so LodePNG refuses.
    pal->color.colortype = LCT_PALETTE;
    lodepng_palette_add(&pal->color, 1, 2, 3, 255);
    Caught c = catchVorn([&] { pngConvert(pal, src); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, 0xF00u);
    // rfind from position 0 matches only at the start, so this checks a prefix; the rest is
    // LodePNG's text.
    EXPECT_EQ(c.message.rfind("PNG conversion error: ", 0), 0u) << c.message;
    EXPECT_EQ(std::memcmp(src->pixels, samples, 4), 0);
    dispose(&pal->d);
    dispose(&rgba16->d);
    dispose(&grey8->d);
    dispose(&src->d);
}

TEST(PNGConvert, SizesMustMatch) {
    LodePNGImage *src = pngNewLRaw(__func__, PNG_SRC, __LINE__, 10, 10, LCT_RGBA, 8);
    LodePNGImage *dst = pngNewLRaw(__func__, PNG_SRC, __LINE__, 10, 12, LCT_RGBA, 8);
    Caught c = catchVorn([&] { pngConvert(dst, src); });
    EXPECT_EQ(c.type, 0xF00u);
    // The sizes appear source first, then destination.
    EXPECT_EQ(c.message, "PNG conversion error: Sizes do not match (10x10, 10x12)");
    dispose(&dst->d);
    dispose(&src->d);
}

TEST(PNGErrors, LodePNGCodesMapToExceptionTypes) {
    EXPECT_EQ(pngErrorFlags(0), 0u);
    // Code 78 maps to 0xF0, the type the missing-file case below raises with a code 78 read error
    // as its cause.
    EXPECT_EQ(pngErrorFlags(78), 0xF0u);
    EXPECT_EQ(pngErrorFlags(79), 0xF0u);
    EXPECT_EQ(pngErrorFlags(83), 0x80000000u);
    // Each of these codes maps to 0xF00, the type the decoding failures in this file raise.
    for (uint32_t code : {1u, 27u, 28u, 48u, 57u, 82u, 84u, 92u}) EXPECT_EQ(pngErrorFlags(code), 0xF00u) << code;
    EXPECT_STREQ(lodepng_color_type_name(LCT_GREY), "GREY");
    EXPECT_STREQ(lodepng_color_type_name(LCT_RGB), "RGB");
    EXPECT_STREQ(lodepng_color_type_name(LCT_PALETTE), "PALETTE");
    EXPECT_STREQ(lodepng_color_type_name(LCT_GREY_ALPHA), "GREY_ALPHA");
    EXPECT_STREQ(lodepng_color_type_name(LCT_RGBA), "RGBA");
    EXPECT_STREQ(lodepng_color_type_name(LodePNGColorType(5)), "unknown");
}

TEST(PNGErrors, DamagedDataRaisesAReadError) {
    std::vector<uint8_t> png = encode(std::vector<uint8_t>(16 * 16 * 3, 77), 16, 16, LCT_RGB, 8);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"signature", std::vector<uint8_t>(png.begin(), png.begin() + 7)},
        {"truncated", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
        {"not a png", std::vector<uint8_t>(64, 'x')},
    };
    // The cases are an empty buffer, seven bytes (short of PNG's eight-byte signature), the first
    // half of the file, and 64 bytes that are no PNG at all.
    for (const Case &k : cases) {
        Caught c = catchVorn([&] { pngNewLMemory(__func__, PNG_SRC, __LINE__, k.bytes.size(), k.bytes.data()); });
        EXPECT_TRUE(c.raised) << k.what;
        EXPECT_EQ(c.type, 0xF00u) << k.what;
        // The failing LodePNG code is kept in c.value; the message is the fixed prefix plus that
        // code's text.
        EXPECT_EQ(c.message, std::string("PNG read error: ") + lodepng_error_text(unsigned(c.value))) << k.what;
    }
    // A flipped byte in the image data fails its checksum.
    std::vector<uint8_t> bad = png;
    // The file ends with the 12-byte IEND chunk, preceded by the 4-byte CRC of the image data
    // chunk, so 20 bytes from the end lies inside the image data and its stored CRC no longer
    // matches.
    bad[bad.size() - 20] ^= 0x55;
    Caught c = catchVorn([&] { decode(bad); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, 0xF00u);
}

TEST(PNGErrors, HugeDimensionsAreRefusedBeforeDecoding) {
    // A valid 1 by 1 file whose header is rewritten below; its image data stays that of one pixel.
    std::vector<uint8_t> png = encode(std::vector<uint8_t>(4, 0), 1, 1, LCT_RGBA, 8);
    // IHDR data starts at byte 16: width, height (big-endian); its CRC follows the 13 bytes.
    auto put32 = [&](size_t at, uint32_t v) {
        png[at] = uint8_t(v >> 24), png[at + 1] = uint8_t(v >> 16), png[at + 2] = uint8_t(v >> 8),
        png[at + 3] = uint8_t(v);
    };
    // After the 8-byte signature come the IHDR length and type (bytes 8 to 15), then its data:
    // width at 16, height at 20.
    put32(16, 60000);
    put32(20, 60000);
    // The CRC covers chunk type and data, 4 + 13 = 17 bytes from offset 12, and sits at 12 + 17 =
    // 29; recomputing it lets the decoder pass the checksum and reach the size check.
    put32(29, lodepng_crc32(&png[12], 17));
    Caught c = catchVorn([&] { decode(png); });
    EXPECT_TRUE(c.raised);
    EXPECT_EQ(c.type, 0xF00u);
    EXPECT_EQ(c.message, "PNG read error: image of 60000x60000 pixels is too large");
}

TEST(PNGFile, LoadsAndReportsAMissingFile) {
    char path[] = "/tmp/vornPngXXXXXX";
    // mkstemp replaces the X's with a unique name and creates the file; the descriptor is closed
    // since the file is written and read by path.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> png = encode(raw, 2, 2, LCT_RGB, 8);
    ASSERT_EQ(lodepng_save_file(png.data(), png.size(), path), 0u);
    LodePNGImage *img = pngNewLFile(__func__, PNG_SRC, __LINE__, path);
    EXPECT_EQ(img->width, 2u);
    EXPECT_EQ(std::memcmp(img->pixels, raw.data(), raw.size()), 0);
    dispose(&img->d);
    std::remove(path);

    Caught missing = catchVorn([&] { pngNewLFile(__func__, PNG_SRC, __LINE__, path); });
    // A missing file raises 0xF0 with the path in its message and the code 78 read error as its
    // cause.
    EXPECT_EQ(missing.type, 0xF0u);
    EXPECT_EQ(missing.message, std::string("Failed to load ") + path);
    EXPECT_TRUE(missing.hasCause);
    EXPECT_EQ(missing.cause, std::string("PNG read error: ") + lodepng_error_text(78));

    // A damaged file keeps the type of its read error.
    std::vector<uint8_t> half(png.begin(), png.begin() + 20);
    ASSERT_EQ(lodepng_save_file(half.data(), half.size(), path), 0u);
    Caught damaged = catchVorn([&] { pngNewLFile(__func__, PNG_SRC, __LINE__, path); });
    // Unlike a missing file, the outer raise keeps the read error's own type.
    EXPECT_EQ(damaged.type, 0xF00u);
    EXPECT_EQ(damaged.message, std::string("Failed to load ") + path);
    EXPECT_EQ(damaged.cause.rfind("PNG read error: ", 0), 0u);
    std::remove(path);
}

// Files kept decoded (as the display tests keep them): a file is decoded again as soon as its
// bytes differ, also in place at the same size; each load gets its own pixels; a damaged or
// missing file fails as it does without keeping.
TEST(PNGFile, AKeptFileIsDecodedAgainWhenItsBytesChange) {
    char path[] = "/tmp/vornPngXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Keeping stays on for every load until it is switched off at the end of this test.
    pngKeepDecodedFiles(true);
    auto load = [&] {
        LodePNGImage *img = pngNewLFile(__func__, PNG_SRC, __LINE__, path);
        std::vector<uint8_t> pixels(img->pixels, img->pixels + size_t(img->width) * img->height * 3);
        EXPECT_EQ(img->color.colortype, LCT_RGB);
        // The image is the caller's own: what it does to the pixels stays with it.
        std::memset(img->pixels, 0xEE, pixels.size());
        dispose(&img->d);
        return pixels;
    };
    // Two files of one size: uncompressed (stored) deflate blocks.
    auto stored = [](const std::vector<uint8_t> &raw) {
        unsigned char *out = nullptr;
        size_t size = 0;
        LodePNGState state;
        lodepng_state_init(&state);
        state.encoder.auto_convert = 0;
        // btype 0 writes stored blocks, so the file's length depends on the image size and not its
        // contents.
        state.encoder.zlibsettings.btype = 0;
        state.info_raw.colortype = state.info_png.color.colortype = LCT_RGB;
        state.info_raw.bitdepth = state.info_png.color.bitdepth = 8;
        EXPECT_EQ(lodepng_encode(&out, &size, raw.data(), 2, 2, &state), 0u);
        lodepng_state_cleanup(&state);
        std::vector<uint8_t> png(out, out + size);
        std::free(out);
        return png;
    };
    const std::vector<uint8_t> a = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<uint8_t> b = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<uint8_t> pngA = stored(a), pngB = stored(b);
    // With equal sizes the file size alone cannot reveal the change; only the bytes can.
    ASSERT_EQ(pngA.size(), pngB.size());
    ASSERT_EQ(lodepng_save_file(pngA.data(), pngA.size(), path), 0u);
    EXPECT_EQ(load(), a);
    // The second load must still see a, untouched by the first load's overwriting of its own
    // pixels.
    EXPECT_EQ(load(), a);
    // The file is overwritten in place at the same length.
    ASSERT_EQ(lodepng_save_file(pngB.data(), pngB.size(), path), 0u);
    EXPECT_EQ(load(), b);
    EXPECT_EQ(load(), b);

    std::vector<uint8_t> half(pngB.begin(), pngB.begin() + 20);
    ASSERT_EQ(lodepng_save_file(half.data(), half.size(), path), 0u);
    Caught damaged = catchVorn([&] { pngNewLFile(__func__, PNG_SRC, __LINE__, path); });
    EXPECT_EQ(damaged.type, 0xF00u);
    EXPECT_EQ(damaged.message, std::string("Failed to load ") + path);
    std::remove(path);
    // After removal the file fails as missing, so nothing kept from earlier loads stands in for
    // it.
    Caught missing = catchVorn([&] { pngNewLFile(__func__, PNG_SRC, __LINE__, path); });
    EXPECT_EQ(missing.type, 0xF0u);
    // Switched off so later loads decode without keeping.
    pngKeepDecodedFiles(false);
}

TEST(PNGRaw, BlankImagesAndBadDepths) {
    LodePNGImage *img = pngNewLRaw(__func__, PNG_SRC, __LINE__, 3, 5, LCT_RGBA, 16);
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 5u);
    // 3 columns × 5 rows × 4 samples × 2 bytes = 120 bytes; writing them all requires a buffer
    // that large.
    std::memset(img->pixels, 0xEE, 3 * 5 * 4 * 2);  // the whole buffer is there
    dispose(&img->d);
    Caught c = catchVorn([] { pngNewLRaw(__func__, PNG_SRC, __LINE__, 3, 5, LCT_GREY, 0); });
    EXPECT_EQ(c.type, 0xF00u);
    EXPECT_EQ(c.message, "Unsuitable png bit depth 0");
    // 0xFFFFFFFF squared pixels of 8 bytes cannot be allocated; the raise carries 0x80000000, the
    // type pngErrorFlags gives code 83.
    Caught huge = catchVorn([] { pngNewLRaw(__func__, PNG_SRC, __LINE__, 0xFFFFFFFFu, 0xFFFFFFFFu, LCT_RGBA, 16); });
    EXPECT_EQ(huge.type, 0x80000000u);
}

}  // namespace
