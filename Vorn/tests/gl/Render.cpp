// Meshes, model builders and textures drawing into a real (software) GL context; the
// results are read back from the back buffer or from the texture.
#include "GLTestSupport.h"

#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/math/Vector.h"
#include "Vorn/tests/VornTestKit.h"

// The checked GL calls and the texture layer report locations with this name; the expected reports
// in CheckedCallsReportTheFailingCall spell it out as "tests/gl/Render".
static const char VORN_SRC[] = "tests/gl/Render";

namespace {

// Each test gets a fresh 128 x 128 window whose pixels map one to one with the origin at the
// bottom left, a black back buffer and no pending GL error. TearDown undoes what the tests may
// change.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GL_TEST_REQUIRE_WINDOW(128, 128, "VornRender");
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_TEXTURE_2D);
        // glGetError hands out one pending error per call, so only a loop clears them all. Without
        // it, an error left by opening the window would fail the tests' closing checks for
        // GL_NO_ERROR.
        while (glGetError() != GL_NO_ERROR) {
        }
        // Forgets the texture binding the Tex layer remembers from an earlier test's context, so
        // the first texBind here really binds.
        texBindReset();
    }
    void TearDown() override {
        // CheckedCallsReportTheFailingCall switches these off and on. Restoring them here keeps a
        // failed assertion there from silencing the checks in later tests.
        DEBUG_GL_RUNTIME_FLAG = 1;
        debugGLBetweenBeginEnd = 0;
        // Closes the window and context; the next SetUp initialises again, retrying while the X
        // server resets.
        glfwTerminate();
    }
};

// A quad from (x0, y0) to (x1, y1) as four vertices of position and colour.
void quad(ModelBuilder *b, float x0, float y0, float x1, float y1, V4 colour) {
    // Four corners in turn around the rectangle, as one PT_QUADS primitive takes them. The colour
    // components are 0..255 because the colour attribute is unsigned bytes.
    mbVertex(b, V2{x0, y0}, colour);
    mbVertex(b, V2{x1, y0}, colour);
    mbVertex(b, V2{x1, y1}, colour);
    mbVertex(b, V2{x0, y1}, colour);
}

ModelBuilder *colourBuilder(uint32_t capacity) {
    // No stride and no data pointer, unlike the client-memory mesh in IndexedMeshOverClientMemory:
    // the builder keeps the vertices itself.
    MeshAttribute attrs[2] = {{VA_POSITION, 2, DT_FLOAT, 0, nullptr}, {VA_COLOR, 4, DT_UNSIGNED_BYTE, 0, nullptr}};
    return modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_QUADS, capacity, 2, attrs);
}

TEST_F(RenderTest, ModelBuilderQuadsDrawIntoTheBackBuffer) {
    // The red quad spans 16..48, so (32, 32) lies inside it. The green quad spans x 64..112 and y
    // 64..96, so (80, 80) is inside it and (80, 100) lies above its top.
    ModelBuilder *b = colourBuilder(1);  // grows while the quads are added
    quad(b, 16, 16, 48, 48, V4{255, 0, 0, 255});
    quad(b, 64, 64, 112, 96, V4{0, 255, 0, 255});
    render(&b->mesh);
    EXPECT_EQ(gltest::pixelAt(32, 32), 0xFF0000u);
    EXPECT_EQ(gltest::pixelAt(80, 80), 0x00FF00u);
    EXPECT_EQ(gltest::pixelAt(8, 8), 0x000000u);
    EXPECT_EQ(gltest::pixelAt(80, 100), 0x000000u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A frozen copy keeps drawing what the builder held when it was made.
    Mesh *frozen = meshNewLMB(__func__, VORN_SRC, __LINE__, b);
    // After mbClear the builder holds no vertices, so its render leaves the just-cleared buffer
    // black.
    mbClear(b);
    glClear(GL_COLOR_BUFFER_BIT);
    render(&b->mesh);  // draws nothing
    EXPECT_EQ(gltest::pixelAt(32, 32), 0x000000u);
    quad(b, 100, 0, 128, 10, V4{0, 0, 255, 255});
    // The builder is gone before the frozen mesh draws, so the frozen mesh cannot lean on its
    // storage. The blue quad, added after the copy, must not appear at (110, 5).
    dispose(&b->d);
    render(frozen);
    EXPECT_EQ(gltest::pixelAt(32, 32), 0xFF0000u);
    EXPECT_EQ(gltest::pixelAt(80, 80), 0x00FF00u);
    EXPECT_EQ(gltest::pixelAt(110, 5), 0x000000u);
    dispose(&frozen->d);
}

TEST_F(RenderTest, IndexedMeshOverClientMemory) {
    // Strides are in bytes: 8 for two floats per position, 4 for four colour bytes.
    static const float positions[] = {0, 0, 64, 0, 64, 64, 0, 64};
    static const uint8_t colours[] = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
    // Two triangles share the diagonal from 0 to 2 of the 64 x 64 square. (10, 50) falls in
    // triangle 0-2-3 and (50, 10) in triangle 0-1-2, so both halves are checked.
    static const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    MeshAttribute attrs[2] = {{VA_POSITION, 2, DT_FLOAT, 8, positions}, {VA_COLOR, 4, DT_UNSIGNED_BYTE, 4, colours}};
    Mesh *m = meshNewLN(__func__, VORN_SRC, __LINE__, MeshDraw{PT_TRIANGLES, DT_UNSIGNED_SHORT, 6, indices}, 2, attrs);
    render(m);
    EXPECT_EQ(gltest::pixelAt(10, 50), 0xFFFF00u);
    EXPECT_EQ(gltest::pixelAt(50, 10), 0xFFFF00u);
    EXPECT_EQ(gltest::pixelAt(100, 100), 0x000000u);
    GLboolean enabled = GL_TRUE;
    glGetBooleanv(GL_VERTEX_ARRAY, &enabled);
    // render must switch off the client arrays it switched on, or later draws would read them.
    EXPECT_EQ(enabled, GL_FALSE);  // the arrays are switched off again
    dispose(&m->d);
}

// Draws the texture over the whole window with texture coordinates 0..1.
void drawTextured(Tex *t, float s1 = 1, float t1 = 1) {
    MeshAttribute attrs[2] = {{VA_POSITION, 2, DT_FLOAT, 0, nullptr}, {VA_TEXTURE_COORDINATE, 2, DT_FLOAT, 0, nullptr}};
    ModelBuilder *b = modelBuilderNewLN(__func__, VORN_SRC, __LINE__, PT_QUADS, 4, 2, attrs);
    mbVertex(b, V2{0, 0}, V2{0, 0});
    mbVertex(b, V2{128, 0}, V2{s1, 0});
    mbVertex(b, V2{128, 128}, V2{s1, t1});
    mbVertex(b, V2{0, 128}, V2{0, t1});
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    texBind(t);
    render(&b->mesh);
    // Texturing is switched off again so later untextured draws are not sampled.
    glDisable(GL_TEXTURE_2D);
    dispose(&b->d);
}

TEST_F(RenderTest, TextureUploadRendersItsTexels) {
    // Rows from the bottom: red, green / blue, white.
    const uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    EXPECT_EQ(texImage(t, 0, SF_RGBA8, texVec(2, 2), 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, texels), t);
    EXPECT_NE(t->glName, 0u);
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->height, 2);
    drawTextured(t);
    EXPECT_EQ(gltest::pixelAt(20, 20), 0xFF0000u);
    EXPECT_EQ(gltest::pixelAt(100, 20), 0x00FF00u);
    EXPECT_EQ(gltest::pixelAt(20, 100), 0x0000FFu);
    EXPECT_EQ(gltest::pixelAt(100, 100), 0xFFFFFFu);

    // A sub-upload replaces one texel.
    const uint8_t yellow[] = {255, 255, 0, 255};
    // One texel at offset (1,1): only the top right quarter turns yellow, and the red one stays as
    // it was.
    texSubImage(t, texVec(1, 1), 0, TV_1, 1, TF_RGBA, DT_UNSIGNED_BYTE, yellow);
    drawTextured(t);
    EXPECT_EQ(gltest::pixelAt(100, 100), 0xFFFF00u);
    EXPECT_EQ(gltest::pixelAt(20, 20), 0xFF0000u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&t->d);
}

TEST_F(RenderTest, SettingsMadeBeforeFirstUseReachGL) {
    // TSA_LINEAR_REPEAT is checked below as GL_REPEAT wrapping and GL_LINEAR minification.
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_LINEAR_REPEAT);
    const float border[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // No GL name yet: these only update the record until the texture is first bound...
    t->priority = 0.5f;
    std::memcpy(t->borderColor, border, sizeof border);
    EXPECT_EQ(t->glName, 0u);
    // The first bind creates the GL name and pushes the sampler, priority and border colour held
    // in the record.
    texBind(t);
    ASSERT_NE(t->glName, 0u);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
    EXPECT_EQ(v, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    EXPECT_EQ(v, GL_LINEAR);
    float got[4] = {0, 0, 0, 0};
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
    EXPECT_FLOAT_EQ(got[1], 0.5f);
    // ...and the setters apply at once afterwards.
    texSamplerSet(t, TSA_NEAREST_CLAMP);
    // These queries read whichever texture is bound to GL_TEXTURE_2D; nothing else has been bound
    // since t.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &v);
    EXPECT_EQ(v, GL_CLAMP);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    EXPECT_EQ(v, GL_NEAREST);
    texPrioritySet(t, 0.25f);
    float priority = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, &priority);
    EXPECT_FLOAT_EQ(priority, 0.25f);
    const float red[4] = {1, 0, 0, 1};
    texBorderColorSet(t, red);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, got);
    EXPECT_FLOAT_EQ(got[0], 1.0f);
    EXPECT_FLOAT_EQ(got[1], 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&t->d);
}

// Asks GL itself, not the Tex layer's memory, so a skipped bind shows up here.
GLuint boundTexture2D() {
    GLint name = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
    return GLuint(name);
}

TEST_F(RenderTest, LastBoundNameFollowsDisposalAndDirectBinds) {
    const uint8_t texel[4] = {1, 2, 3, 4};
    Tex *a = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImage(a, 0, SF_RGBA8, TV_1, 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, texel);
    texBind(a);
    dispose(&a->d);
    EXPECT_EQ(boundTexture2D(), 0u);  // GL unbinds a deleted texture
    // GL may give the deleted name to the next texture; binding it must still happen.
    Tex *b = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    // A bind behind the Tex layer's back: without texBindReset it could take b's name as already
    // bound and skip the real bind.
    glBindTexture(GL_TEXTURE_2D, 0);
    texBindReset();  // code that binds by itself says so
    texBind(b);
    EXPECT_EQ(boundTexture2D(), b->glName);

    // An upload binds its own texture; a later texBind of the previous one binds again.
    Tex *c = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    // texImage binds c to upload, so the layer must notice that b is no longer bound, or the
    // texBind at 499 would be skipped.
    texBind(b);
    texImage(c, 0, SF_RGBA8, TV_1, 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, texel);
    EXPECT_EQ(boundTexture2D(), c->glName);
    texBind(b);
    EXPECT_EQ(boundTexture2D(), b->glName);
    dispose(&c->d);
    dispose(&b->d);

    // Disposal then creation without any direct bind in between.
    Tex *d = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texBind(d);
    dispose(&d->d);
    // e may receive d's freed name. Disposal must therefore clear the remembered name, or
    // texBind(e) would look like a repeat and bind nothing.
    Tex *e = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texBind(e);
    EXPECT_EQ(boundTexture2D(), e->glName);
    dispose(&e->d);
}

TEST_F(RenderTest, UnsupportedTargetIsRefused) {
    // Creation does not throw: the record only takes the name "Invalid TexTarget", and every later
    // GL operation refuses with type 0x1.
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TexTarget(0x806F), TSA_NEAREST_CLAMP);  // GL_TEXTURE_3D
    EXPECT_STREQ(t->d.name, "Invalid TexTarget");
    const uint8_t texel[4] = {0, 0, 0, 0};
    Caught c = catchVorn([&] { texImage(t, 0, SF_RGBA8, texVec(3, 3), 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, texel); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "Unable to allocate texture for texture target: 0x806f (Invalid TexTarget)");
    EXPECT_EQ(t->width, 0);  // the record is unchanged
    c = catchVorn([&] { texSubImage(t, TV_0, 0, TV_1, 1, TF_RGBA, DT_UNSIGNED_BYTE, texel); });
    EXPECT_EQ(c.message, "Unable to update texture for texture target: 0x806f (Invalid TexTarget)");
    c = catchVorn([&] { texMipmap(t, 4, TV_1, 1, TF_RGBA, DT_UNSIGNED_BYTE, texel); });
    EXPECT_EQ(c.message, "Unable to build mipmaps for texture target: 0x806f (Invalid TexTarget)");
    dispose(&t->d);
}

TEST_F(RenderTest, CheckedCallsReportTheFailingCall) {
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    ::testing::internal::CaptureStderr();
    // An invalid format is reported on stderr instead of thrown. The arguments appear as decimal
    // numbers, and a null pointer as "(nil)".
    texImage(t, 2, SF_RGBA8, texVec(4, 4), 0, 1, 1234, DT_UNSIGNED_BYTE, nullptr);  // no such format
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(t->width, 4);  // the upload returned normally and recorded the size (level 2 too)
    const std::string head =
        "GL_INVALID_ENUM (0x500) after call to glTexImage2D(3553, 2, 32856, 4, 4, 0, 1234, 5121, (nil)) in "
        "texImage(src/GL/Tex:";
    ASSERT_GT(report.size(), head.size() + 2);
    EXPECT_EQ(report.substr(0, head.size()), head) << report;
    std::string tail = report.substr(head.size());
    // The rest must be digits followed by ")\n". For "123)\n", of size 5, the first non-digit sits
    // at 3, that is 5 - 2.
    EXPECT_EQ(tail.find_first_not_of("0123456789"), tail.size() - 2) << report;  // the line, then ")\n"
    EXPECT_EQ(tail.substr(tail.size() - 2), ")\n");

    // A call site of this file.
    ::testing::internal::CaptureStderr();
    // The line of the call below, which the report names together with gtest's TestBody.
    int line = __LINE__ + 1;
    glcTexParameteri(GL_TEXTURE_2D, 0x1234, 7);
    report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(report, "GL_INVALID_ENUM (0x500) after call to glTexParameteri(3553, 4660, 7) in TestBody(tests/gl/Render:" +
                          std::to_string(line) + ")\n");

    // Switched off, or between glBegin and glEnd: no check, the error stays pending.
    DEBUG_GL_RUNTIME_FLAG = 0;
    ::testing::internal::CaptureStderr();
    glcTexParameteri(GL_TEXTURE_2D, 0x1234, 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    DEBUG_GL_RUNTIME_FLAG = 1;
    // GL forbids glGetError between glBegin and glEnd, so the checked call must not query there
    // either; the error waits until after glEnd.
    debugGLBetweenBeginEnd = 1;
    ::testing::internal::CaptureStderr();
    glcTexParameteri(GL_TEXTURE_2D, 0x1234, 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    debugGLBetweenBeginEnd = 0;
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));

    // The form after a group of calls, and the names of the error codes.
    glcTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 1.0f);  // a valid call: silent
    ::testing::internal::CaptureStderr();
    // An unchecked call. GL_CHECK afterwards reports the pending error without a call name, at its
    // own line.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 0x4321);
    line = __LINE__ + 1;
    GL_CHECK();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "GL_INVALID_ENUM (0x500) in TestBody(tests/gl/Render:" + std::to_string(line) + ")\n");
    EXPECT_STREQ(glErrorName(0x501), "GL_INVALID_VALUE");
    EXPECT_STREQ(glErrorName(0x502), "GL_INVALID_OPERATION");
    EXPECT_STREQ(glErrorName(0x503), "GL_STACK_OVERFLOW");
    EXPECT_STREQ(glErrorName(0x504), "GL_STACK_UNDERFLOW");
    EXPECT_STREQ(glErrorName(0x505), "GL_OUT_OF_MEMORY");
    // 0x506 is outside the names glErrorName knows and gets the fallback text.
    EXPECT_STREQ(glErrorName(0x506), "Unknown error code");
    dispose(&t->d);
}

// An RGBA image whose texel (x, y) holds (x, y, 7, 255), row 0 first.
LodePNGImage *coordinateImage(uint32_t w, uint32_t h) {
    LodePNGImage *img = pngNewLRaw(__func__, VORN_SRC, __LINE__, w, h, LCT_RGBA, 8);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            // Row-major, four bytes per texel. x and y are cut to eight bits, so a texel names its
            // source position only while both stay below 256.
            uint8_t *p = img->pixels + 4 * (y * w + x);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
        }
    return img;
}

std::vector<uint8_t> readTexture(Tex *t, int level = 0) {
    GLint w = 0, h = 0;
    // Binds through texBind, so the layer's memory of the binding stays true. The level's own size
    // then decides how much to read, tightly packed.
    texBind(t);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

TEST_F(RenderTest, PNGUploadsArePaddedToPowersOfTwo) {
    // 100 x 60 pads to the next powers of two, 128 x 64. Each image texel must sit at the same (x,
    // y) in rows 128 wide.
    LodePNGImage *img = coordinateImage(100, 60);
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    EXPECT_EQ(texImagePNG(t, 0, img), t);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 64);
    std::vector<uint8_t> texels = readTexture(t);
    ASSERT_EQ(texels.size(), 128u * 64 * 4);
    int wrong = 0;
    for (uint32_t y = 0; y < 60; y++)
        for (uint32_t x = 0; x < 100; x++)
            if (std::memcmp(&texels[4 * (y * 128 + x)], img->pixels + 4 * (y * 100 + x), 4) != 0) wrong++;
    EXPECT_EQ(wrong, 0);
    // Drawn with the image's part of the texture, the window shows the image.
    drawTextured(t, 100.0f / 128, 60.0f / 64);
    EXPECT_EQ(gltest::pixelAt(0, 0), 0x000007u);
    EXPECT_EQ(gltest::pixelAt(127, 127), (99u << 16) | (59u << 8) | 7u);
    dispose(&t->d);

    // A power-of-two image goes up directly; with a border the allocation grows by two.
    LodePNGImage *square = coordinateImage(64, 64);
    Tex *s = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImagePNG(s, 0, square);
    EXPECT_EQ(s->width, 64);
    texels = readTexture(s);
    EXPECT_EQ(std::memcmp(texels.data(), square->pixels, 64 * 64 * 4), 0);
    ::testing::internal::CaptureStderr();
    // The second argument 1 is the border the comment above speaks of: 64 + 2 gives 66 each way.
    texImagePNG(s, 1, square);
    ::testing::internal::GetCapturedStderr();  // a renderer without borders may complain
    // A renderer that rejects the border leaves errors pending; they are cleared so later checks
    // start clean.
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(s->width, 66);
    EXPECT_EQ(s->height, 66);
    dispose(&s->d);
    dispose(&square->d);
    dispose(&img->d);
}

TEST_F(RenderTest, SixteenBitGreyUploadsInMachineOrder) {
    LodePNGImage *img = pngNewLRaw(__func__, VORN_SRC, __LINE__, 4, 4, LCT_GREY, 16);
    auto *samples = reinterpret_cast<uint16_t *>(img->pixels);
    // For example, i = 3 gives 0x30A5.
    for (int i = 0; i < 16; i++) samples[i] = uint16_t(0x1000 * i + 0x0A5);
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImagePNG(t, 0, img);
    uint16_t back[16] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, back);
    // The 0x101 tolerance allows a renderer that keeps 8 bits per channel. 0x30A5 keeps its high
    // byte 0x30 and reads back as 0x3030, off by 0x75.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(back[i], samples[i], 0x101) << i;  // the high byte survives
    // A byte-swapped upload would store 0xF0A5 as 0xA5F0, and its high byte would no longer be
    // 0xF0.
    EXPECT_EQ(back[15] >> 8, samples[15] >> 8);
    dispose(&t->d);
    dispose(&img->d);
}

TEST_F(RenderTest, SkippedUploadsStayInsideTheImage) {
    LodePNGImage *img = coordinateImage(100, 60);
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    // From (90, 50) to the image's corner: 10 x 10, padded to 16 x 16.
    texImagePNGExt(t, 0, texVec(90, 50), 0, SF_RGBA8, 0, img);
    // The rest of the image from (90,50) is 10 x 10, padded to 16 x 16. Texel (0,0) is image texel
    // (90,50), and (9,9) is (99,59).
    EXPECT_EQ(t->width, 16);
    EXPECT_EQ(t->height, 16);
    std::vector<uint8_t> texels = readTexture(t);
    ASSERT_EQ(texels.size(), 16u * 16 * 4);
    EXPECT_EQ(texels[0], 90);
    EXPECT_EQ(texels[1], 50);
    EXPECT_EQ(texels[4 * (9 * 16 + 9)], 99);
    EXPECT_EQ(texels[4 * (9 * 16 + 9) + 1], 59);
    // A region bounds it further.
    texImagePNGExt(t, 0, texVec(10, 20), texVec(8, 4), SF_RGBA8, 0, img);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 4);
    texels = readTexture(t);
    EXPECT_EQ(texels[4 * (3 * 8 + 7)], 17);
    EXPECT_EQ(texels[4 * (3 * 8 + 7) + 1], 23);
    // The unpack state is back to its defaults.
    GLint v = -1;
    // The upload must set the row length and skips back to zero, or every later unpack would read
    // at an offset.
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &v);
    EXPECT_EQ(v, 0);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &v);
    EXPECT_EQ(v, 0);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &v);
    EXPECT_EQ(v, 0);
    // A skip x equal to the width, 100, leaves no column to take and is refused.
    Caught c = catchVorn([&] { texImagePNGExt(t, 0, texVec(100, 0), 0, SF_RGBA8, 0, img); });
    EXPECT_EQ(c.type, 0x1u);
    EXPECT_EQ(c.message, "Skip position 100x0 lies outside the 100x60 image");

    // Sub-uploads take the rectangle at the skip position, cut to the image.
    Tex *s = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImage(s, 0, SF_RGBA8, texVec(16, 16), 0, 1, TF_RGBA, DT_UNSIGNED_BYTE, nullptr);
    // From (95,55) only 5 x 5 of the asked 16 x 16 lie inside the image. Placed at (2,3), its last
    // texel lands at (6,7) and holds (99,59).
    texSubImagePNG(s, texVec(2, 3), 0, texVec(95, 55), texVec(16, 16), img);
    texels = readTexture(s);
    EXPECT_EQ(texels[4 * (3 * 16 + 2)], 95);
    EXPECT_EQ(texels[4 * (3 * 16 + 2) + 1], 55);
    EXPECT_EQ(texels[4 * (7 * 16 + 6)], 99);
    EXPECT_EQ(texels[4 * (7 * 16 + 6) + 1], 59);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &v);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&s->d);
    dispose(&t->d);
    dispose(&img->d);
}

TEST_F(RenderTest, MipmapsFromAnImage) {
    LodePNGImage *img = coordinateImage(64, 32);
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TexSampler{TWR_CLAMP, TWR_CLAMP,
                                                                               MIF_LINEAR_MIPMAP_LINEAR, MAF_LINEAR});
    texMipmapPNG(t, img);
    // 64 x 32 gives levels 64x32, 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1, seven in all, so level 6 is
    // 1 wide.
    EXPECT_EQ(t->width, 64);
    EXPECT_EQ(t->height, 32);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 1);  // every level down to 1 x 1
    EXPECT_EQ(texVecMaxLevels(texVec(64, 32)), 7);
    dispose(&t->d);
    // GLU scales a size that is no power of two; the record takes GL's level 0.
    LodePNGImage *odd = coordinateImage(100, 60);
    Tex *u = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_CLAMP);
    texMipmapPNG(u, odd);
    GLint gw = 0, gh = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &gw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &gh);
    // The record follows the size GL reports for level 0, not the image's 100 x 60.
    EXPECT_EQ(u->width, gw);
    EXPECT_EQ(u->height, gh);
    EXPECT_NE(gw, 100);
    dispose(&u->d);
    dispose(&odd->d);
    dispose(&img->d);
}

// A texture filled for its sampler: every level under a mipmap filter (level 0 alone would
// leave it incomplete), level 0 alone under a plain filter.
TEST_F(RenderTest, FillingForTheSamplerBuildsTheLevelsItsFilterReads) {
    // 16 x 8 gives five levels down to 1 x 1 at level 4. An unfilled level reports width 0.
    LodePNGImage *img = coordinateImage(16, 8);
    struct Case {
        MinFilter filter;
        GLint lastLevelWidth;  // of level 4, the 1 x 1 one
    } cases[] = {{MIF_LINEAR_MIPMAP_LINEAR, 1}, {MIF_NEAREST_MIPMAP_NEAREST, 1}, {MIF_LINEAR, 0}, {MIF_NEAREST, 0}};
    for (const Case &c : cases) {
        Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TexSampler{TWR_CLAMP, TWR_CLAMP, c.filter,
                                                                                   MAF_LINEAR});
        texFillPNG(t, img);
        GLint w0 = 0, w4 = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w0);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 4, GL_TEXTURE_WIDTH, &w4);
        EXPECT_EQ(w0, 16) << unsigned(c.filter);
        EXPECT_EQ(w4, c.lastLevelWidth) << unsigned(c.filter);
        dispose(&t->d);
    }
    dispose(&img->d);
}

TEST_F(RenderTest, PaletteImagesAreNotUploaded) {
    LodePNGImage *img = pngNewLRaw(__func__, VORN_SRC, __LINE__, 2, 2, LCT_GREY, 8);
    // The raw buffer is made grey and then relabelled as a palette image, which texImagePNG
    // refuses before uploading anything: width stays 0.
    img->color.colortype = LCT_PALETTE;
    Tex *t = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_CLAMP);
    Caught c = catchVorn([&] { texImagePNG(t, 0, img); });
    EXPECT_EQ(c.type, 0xF00u);
    EXPECT_EQ(c.message, "Unsuitable png color type 3");
    EXPECT_EQ(t->width, 0);
    dispose(&t->d);
    dispose(&img->d);
}

}  // namespace
