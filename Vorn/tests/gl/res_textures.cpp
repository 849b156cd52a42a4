// The resource loader filling a texture, image and sprite set from a tree of tagged PNG
// files, the way the program's texture loader does, in a real (software) GL context.
#include "GLTestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <lodepng.h>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/res/Resource.h"
#include "Vorn/tests/res/MediaTest.h"
#include "Vorn/tests/res/ResFixture.h"

namespace fs = std::filesystem;

namespace {

struct Sets {
    ResTextures tex;
    ResImages images;
    ResSprites spr;
    Disposable owner;
};
Sets *sets;

TextureOptions defaults() {
    TextureOptions o{};
    o.premultiply = 1;
    o.minLinear = 1;
    o.wrapS = TWR_REPEAT;
    o.wrapT = TWR_REPEAT;
    o.columns = 1;
    o.rows = 1;
    return o;
}

// The program's texture loader in small: the parallel image and sprite members are found
// with the texture's identifiers, the sprite array's room with its declaration.
void textureLoadFile(ResourceLoadRequest *, void *field, const int32_t *ids, const char *identifierPath,
                     const char *filePath) {
    TextureOptions o = defaults();
    auto *tex = static_cast<Tex *>(field);
    auto *image = static_cast<LodePNGImage *>(kivGetPtrA(&KIV_STRUCT_ResImages, &sets->images, ids));
    auto *sprites = static_cast<Sprite *>(kivGetPtrA(&KIV_STRUCT_ResSprites, &sets->spr, ids));
    uint32_t room = resourceArrayLength(&KIV_STRUCT_ResSprites, ids);
    textureLoadPNG(&o, image, tex, sprites, room, identifierPath, filePath);
    bindDisposal(&sets->owner, &image->d);
    bindDisposal(&sets->owner, &tex->d);
}

// An RGBA image whose pixel (x, y) is colour(x, y) as 0xRRGGBBAA.
template <class F>
void writePng(const fs::path &path, unsigned w, unsigned h, F colour) {
    fs::create_directories(path.parent_path());
    std::vector<unsigned char> px(size_t(w) * h * 4);
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            uint32_t c = colour(x, y);
            unsigned char *p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(c >> 24), p[1] = uint8_t(c >> 16), p[2] = uint8_t(c >> 8), p[3] = uint8_t(c);
        }
    // Kept as 8-bit RGBA: the encoder would otherwise pick the smallest colour type.
    LodePNGState state;
    lodepng_state_init(&state);
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    state.encoder.auto_convert = 0;
    unsigned char *png = nullptr;
    size_t size = 0;
    unsigned code = lodepng_encode(&png, &size, px.data(), w, h, &state);
    lodepng_state_cleanup(&state);
    ASSERT_EQ(code, 0u);
    code = lodepng_save_file(png, size, path.c_str());
    std::free(png);
    ASSERT_EQ(code, 0u);
}

uint32_t halfRed(unsigned, unsigned) { return 0xC8643280u; }  // (200, 100, 50, 128)

std::vector<uint8_t> readTextureAs(Tex *tex, GLenum format, int components) {
    std::vector<uint8_t> out(size_t(tex->width) * tex->height * components);
    glBindTexture(GL_TEXTURE_2D, tex->glName);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    texBindReset();
    return out;
}

class ResTextures_ : public ::testing::Test {
protected:
    fs::path root;
    Sets s{};

    void SetUp() override {
        GL_TEST_REQUIRE_WINDOW(64, 64, "VornResTextures");
        while (glGetError() != GL_NO_ERROR) {
        }
        texBindReset();
        root = fs::path(testing::TempDir()) / ("vorn_gl_res_" + std::to_string(getpid()));
        fs::remove_all(root);
        writePng(root / "textures/cursor.png", 16, 16, halfRed);
        writePng(root / "textures/plain.p.png", 16, 16, halfRed);
        writePng(root / "textures/ui/button.4x2.mip.png", 64, 32, [](unsigned x, unsigned) {
            return x < 32 ? 0xFF0000FFu : 0x00FF00FFu;
        });
        writePng(root / "textures/ui/grid.3x1.png", 96, 32, [](unsigned x, unsigned) {
            return ((x / 32 + 1) * 60u) << 24 | 0xFFu;  // red 60, 120, 180 by cell
        });
        writePng(root / "textures/ui/mask.a.png", 8, 8, [](unsigned x, unsigned) {
            return (x * 30u) << 24 | 0x00FF0040u;  // red 0, 30, ...; alpha 64
        });
        writePng(root / "textures/extra.png", 4, 4, halfRed);
        writePng(root / "textures/Cursor.png", 4, 4, halfRed);
        sets = &s;
        disposableInitL(__func__, "test", __LINE__, &s.owner, nullptr);
    }
    void TearDown() override {
        if (s.owner.listeners.entries) dispose(&s.owner);
        fs::remove_all(root);
        glfwTerminate();
    }

    ResourceLoadRequest request() {
        static std::string dir;
        dir = (root / "textures").string();
        return ResourceLoadRequest{"Tex", nullptr, &KIV_STRUCT_ResTextures, &s.tex, dir.c_str(), textureLoadFile,
                                   textureIsLoaded, {0, 0}};
    }
};

std::vector<std::string> locatedLines(const std::string &raw) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == std::string::npos) end = raw.size();
        std::string line = raw.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::string prefix = "resourceLoadImpl(src/res/Resource:";
        size_t p = prefix.size();
        if (line.rfind(prefix, 0) == 0) {
            while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) p++;
            if (line.compare(p, 3, "): ") == 0) line = "@ " + line.substr(p + 3);
        }
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

TEST_F(ResTextures_, FillsTexturesImagesAndSprites) {
    ResourceLoadRequest req = request();
    testing::internal::CaptureStderr();
    Caught c = catchVorn([&] { resourceLoad(&req); });
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(c.raised) << c.message << " / " << c.cause;
    std::string dir = (root / "textures").string();
    std::vector<std::string> want = {"@ Unmapped file Cursor (" + dir + "/Cursor.png)",
                                     "@ Unmapped file extra (" + dir + "/extra.png)"};
    EXPECT_EQ(locatedLines(err), want) << err;

    // Names, tags and sampler settings.
    Tex *button = &s.tex.ui.button;
    EXPECT_TRUE(textureIsLoaded(&req, button));
    EXPECT_STREQ(button->tags, ".4x2.mip.png");
    EXPECT_TRUE(texHasTag(button, "mip"));
    EXPECT_FALSE(texHasTag(button, "mi"));
    EXPECT_STREQ(button->d.name, "ui/button.4x2.mip.png");
    EXPECT_STREQ(s.images.ui.button.d.name, "ui/button.4x2.mip.png");
    EXPECT_EQ(button->sampler.minFilter, MIF_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(button->sampler.magFilter, MAF_NEAREST);
    EXPECT_EQ(button->sampler.wrapS, TWR_REPEAT);
    EXPECT_EQ(s.tex.cursor.sampler.minFilter, MIF_LINEAR);
    EXPECT_STREQ(s.tex.cursor.tags, ".png");

    // A 4 x 2 grid of 16 x 16 cells on a 64 x 32 texture, row by row.
    EXPECT_EQ(button->width, 64);
    EXPECT_EQ(button->height, 32);
    for (uint32_t r = 0; r < 2; r++)
        for (uint32_t col = 0; col < 4; col++) {
            const Sprite &sp = s.spr.ui.button[r * 4 + col];
            EXPECT_EQ(sp.texture, button);
            EXPECT_EQ(sp.size, texVec(16, 16));
            EXPECT_FLOAT_EQ(sp.s, (col * 16 + 0.5f) / 64);
            EXPECT_FLOAT_EQ(sp.t, (r * 16 + 0.5f) / 32);
            EXPECT_FLOAT_EQ(sp.ds, 15.0f / 64);
            EXPECT_FLOAT_EQ(sp.dt, 15.0f / 32);
        }
    // 96 x 32 in three: 32 x 32 sprites on a 128 x 32 texture.
    const Sprite *grid = s.spr.ui.grid;
    EXPECT_EQ(s.tex.ui.grid.width, 128);
    EXPECT_EQ(grid[0].size, texVec(32, 32));
    EXPECT_FLOAT_EQ(grid[0].s, 0.5f / 128);
    EXPECT_FLOAT_EQ(grid[0].ds, 31.0f / 128);
    EXPECT_FLOAT_EQ(grid[1].s, 32.5f / 128);
    EXPECT_FLOAT_EQ(grid[2].t, 0.5f / 32);
    // No sprite tag: one sprite over the whole image.
    EXPECT_EQ(s.spr.cursor[0].texture, &s.tex.cursor);
    EXPECT_EQ(s.spr.cursor[0].size, texVec(16, 16));

    // The image was padded into the texture's lower-left corner: texel (95, 0) is the third
    // cell's colour.
    std::vector<uint8_t> g = readTextureAs(&s.tex.ui.grid, GL_RGBA, 4);
    EXPECT_EQ(g[95 * 4], 180);
    EXPECT_EQ(g[33 * 4], 120);

    // Premultiplied by default; the p tag keeps the colours.
    std::vector<uint8_t> pre = readTextureAs(&s.tex.cursor, GL_RGBA, 4);
    EXPECT_EQ(std::vector<uint8_t>(pre.begin(), pre.begin() + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
    EXPECT_EQ(s.images.cursor.pixels[0], 100);  // the kept image is the premultiplied one
    std::vector<uint8_t> plain = readTextureAs(&s.tex.plain, GL_RGBA, 4);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 4), (std::vector<uint8_t>{200, 100, 50, 128}));

    // The alpha mask keeps the first component in a one-channel texture (intensity, since
    // premultiplication is on).
    const LodePNGImage &mask = s.images.ui.mask;
    EXPECT_EQ(mask.color.colortype, LCT_GREY);
    EXPECT_EQ(mask.pixels[3], 90);
    std::vector<uint8_t> m = readTextureAs(&s.tex.ui.mask, GL_LUMINANCE, 1);
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[5], 150);
    EXPECT_EQ(m[8 + 7], 210);
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, s.tex.ui.mask.glName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    texBindReset();
    EXPECT_EQ(internal, GLint(SF_INTENSITY8));

    GLenum e = glGetError();
    EXPECT_EQ(e, GLenum(GL_NO_ERROR));
}

// Mipmaps are built from the image scaled to a power of two: a grid of three cells across a
// 96-texel image then spans the whole texture, and each sprite still shows its own cell.
TEST_F(ResTextures_, MipmappedGridOfNonPowerOfTwoWidth) {
    fs::remove(root / "textures/ui/grid.3x1.png");
    writePng(root / "textures/ui/grid.3x1.mip.png", 96, 32, [](unsigned x, unsigned) {
        return ((x / 32 + 1) * 60u) << 24 | 0xFFu;  // red 60, 120, 180 by cell
    });
    ResourceLoadRequest req = request();
    testing::internal::CaptureStderr();
    Caught c = catchVorn([&] { resourceLoad(&req); });
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(c.raised) << c.message << " / " << c.cause;
    const Tex *t = &s.tex.ui.grid;
    ASSERT_GT(t->width, 0);
    std::vector<uint8_t> texels = readTextureAs(&s.tex.ui.grid, GL_RGBA, 4);
    for (int cell = 0; cell < 3; cell++) {
        const Sprite &sp = s.spr.ui.grid[cell];
        EXPECT_NEAR(sp.s, cell / 3.0, 1.0 / t->width) << cell;
        EXPECT_NEAR(sp.ds, 1.0 / 3.0, 1.0 / t->width) << cell;
        // The texel under the sprite's middle has its cell's colour.
        int x = int((sp.s + sp.ds / 2) * t->width), y = int((sp.t + sp.dt / 2) * t->height);
        EXPECT_EQ(texels[(size_t(y) * t->width + size_t(x)) * 4], (cell + 1) * 60) << cell;
    }
}

TEST_F(ResTextures_, MissingTextureAndBrokenFiles) {
    fs::remove(root / "textures/plain.p.png");
    ResourceLoadRequest req = request();
    testing::internal::CaptureStderr();
    Caught c = catchVorn([&] { resourceLoad(&req); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.type, EX_MISSING_RESOURCE);
    EXPECT_EQ(c.message, "Missing Tex: plain");

    // A file that is no PNG: the decoder's error, wrapped with the path.
    dispose(&s.owner);
    disposableInitL(__func__, "test", __LINE__, &s.owner, nullptr);
    {
        FILE *f = std::fopen((root / "textures/plain.png").c_str(), "wb");
        std::fputs("not a png", f);
        std::fclose(f);
    }
    testing::internal::CaptureStderr();
    c = catchVorn([&] { resourceLoad(&req); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.message, "Failed to load " + (root / "textures/plain.png").string());
    EXPECT_EQ(c.type, EX_BAD_DATA);
    EXPECT_EQ(c.cause.rfind("PNG read error: ", 0), 0u) << c.cause;
}

TEST_F(ResTextures_, SpriteGridLargerThanItsMemberIsRefused) {
    fs::rename(root / "textures/ui/grid.3x1.png", root / "textures/ui/grid.2x2.png");
    fs::remove(root / "textures/ui/mask.a.png");
    ResourceLoadRequest req = request();
    std::memset(&s.spr.ui.mask, 0x77, sizeof s.spr.ui.mask);  // the member after the grid's array
    testing::internal::CaptureStderr();
    Caught c = catchVorn([&] { resourceLoad(&req); });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.type, EX_BAD_DATA);
    EXPECT_EQ(c.message, "Sprite grid 2x2 of ui/grid.2x2.png exceeds the 3 sprites of its member");
    // Nothing was written past the array, and the grid's texture was never made.
    const uint8_t *after = reinterpret_cast<const uint8_t *>(&s.spr.ui.mask);
    for (size_t i = 0; i < sizeof s.spr.ui.mask; i++) EXPECT_EQ(after[i], 0x77);
    EXPECT_EQ(s.tex.ui.grid.glName, 0u);
    EXPECT_EQ(s.images.ui.grid.pixels, nullptr);
}

TEST_F(ResTextures_, BorderLowPrecisionAndExactCoordinates) {
    writePng(root / "b.png", 64, 64, halfRed);
    fs::rename(root / "b.png", root / "bordered.2.bff0000ff.uv.ch.mag.lp.png");
    TextureOptions o = defaults();
    LodePNGImage image{};
    Tex tex{};
    Sprite sprites[2] = {};
    std::string file = (root / "bordered.2.bff0000ff.uv.ch.mag.lp.png").string();
    textureLoadPNG(&o, &image, &tex, sprites, 2, "bordered.2.bff0000ff.uv.ch.mag.lp.png", file.c_str());
    // The border adds a texel on each side of the (power-of-two) image.
    EXPECT_EQ(tex.width, 66);
    EXPECT_EQ(tex.height, 66);
    EXPECT_EQ(tex.sampler.wrapS, TWR_CLAMP);
    EXPECT_EQ(tex.sampler.wrapT, TWR_REPEAT);
    EXPECT_EQ(tex.sampler.magFilter, MAF_LINEAR);
    EXPECT_FLOAT_EQ(tex.borderColor[0], 0.0f);  // 0xff0000ff: alpha 1, red 0, blue 1
    EXPECT_FLOAT_EQ(tex.borderColor[1], 0.0f);
    EXPECT_FLOAT_EQ(tex.borderColor[2], 1.0f);
    EXPECT_FLOAT_EQ(tex.borderColor[3], 1.0f);
    // Exact coordinates with a border: inset one texel, no shrink.
    EXPECT_FLOAT_EQ(sprites[0].s, 1.0f / 66);
    EXPECT_FLOAT_EQ(sprites[1].s, 33.0f / 66);
    EXPECT_FLOAT_EQ(sprites[1].ds, 32.0f / 66);
    GLint internal = 0;
    glBindTexture(GL_TEXTURE_2D, tex.glName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    texBindReset();
    EXPECT_EQ(internal, GLint(SF_RGB5_A1));
    dispose(&tex.d);
    dispose(&image.d);
}

#include "Vorn/tests/res/ResFixture.kiv"
#include "Vorn/tests/res/ResTest.kiv"
