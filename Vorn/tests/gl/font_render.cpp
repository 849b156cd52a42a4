// A generated font drawing a line of text into the back buffer.
#include "GLTestSupport.h"

#include <vector>

#include "Vorn/src/GL/GLCheck.h"
#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/tests/font/FontBytes.h"
#include "Vorn/tests/res/MediaTest.h"

namespace {

// A 256 x 64 RGBA page: the cell of h white, the cell of z red, the cell of digit 3 (on a
// second page) green, everything else black. Glyph cells are 5 x 8 texels from the top
// row (texture row 0).
void fillPage(Tex *tex, int page) {
    std::vector<uint8_t> px(256 * 64 * 4, 0);
    auto cell = [&](int x0, int y0, uint32_t rgb) {
        for (int y = y0; y < y0 + 8; y++)
            for (int x = x0; x < x0 + 5; x++) {
                uint8_t *p = &px[(size_t(y) * 256 + x) * 4];
                p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
            }
    };
    if (page == 0) {
        cell(('h' - 'a') * 8, 0, 0xFFFFFF);
        cell(('z' - 'a') * 8, 0, 0xFF0000);
    } else {
        cell(3 * 8, 32, 0x00FF00);
    }
    texInit(tex, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
    texImage(tex, 0, GL_RGBA8, texVec(256, 64), 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
}

class FontRender : public ::testing::Test {
protected:
    BMFont font{};
    Tex pages[2]{};

    void SetUp() override {
        GL_TEST_REQUIRE_WINDOW(128, 64, "VornFontRender");
        while (glGetError() != GL_NO_ERROR) {
        }
        texBindReset();
        FontBytes bytes = FontBytes::face("Render Sans", 2);
        InputStream in = memoryInputStream(bytes.bytes.size(), bytes.bytes.data());
        bmfInit(&font, &in);
        for (int p = 0; p < 2; p++) {
            fillPage(&pages[p], p);
            font.pageTextures[p] = &pages[p];
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Text coordinates run downwards from the pen at (40, 50).
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(40, 50, 0);
        glScalef(1, -1, 1);
    }
    void TearDown() override {
        if (font.d.listeners.entries) dispose(&font.d);
        for (Tex &t : pages)
            if (t.d.listeners.entries) dispose(&t.d);
        glfwTerminate();
    }
};

}  // namespace

TEST_F(FontRender, DrawsALineOfText) {
    BmfText *text = bmfTextNewL(__func__, "test", __LINE__, &font);
    bmfTextBuild(text, "hz3", 0, 0, 0, 0);
    bmfTextRender(text);
    // h covers x 40..44, z 46..50, the digit 52..56; rows 41..48 (y 1..9 below the pen).
    EXPECT_EQ(gltest::pixelAt(42, 45), 0xFFFFFFu);
    EXPECT_EQ(gltest::pixelAt(40, 48), 0xFFFFFFu);
    EXPECT_EQ(gltest::pixelAt(44, 41), 0xFFFFFFu);
    EXPECT_EQ(gltest::pixelAt(45, 45), 0x000000u);  // between the glyphs
    EXPECT_EQ(gltest::pixelAt(39, 45), 0x000000u);
    EXPECT_EQ(gltest::pixelAt(48, 45), 0xFF0000u);
    EXPECT_EQ(gltest::pixelAt(54, 45), 0x00FF00u);  // from the second page
    EXPECT_EQ(gltest::pixelAt(42, 49), 0x000000u);  // above the glyph's top
    EXPECT_EQ(gltest::pixelAt(42, 40), 0x000000u);  // below its bottom
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Right-aligned at the pen: the line, 17 wide, starts at x 23.
    glClear(GL_COLOR_BUFFER_BIT);
    bmfTextClear(text);
    bmfTextBuild(text, "hz3", 0, 0, 1, 0);
    bmfTextRender(text);
    EXPECT_EQ(gltest::pixelAt(23, 45), 0xFFFFFFu);
    EXPECT_EQ(gltest::pixelAt(22, 45), 0x000000u);
    EXPECT_EQ(gltest::pixelAt(31, 45), 0xFF0000u);
    EXPECT_EQ(gltest::pixelAt(39, 45), 0x00FF00u);
    EXPECT_EQ(gltest::pixelAt(42, 45), 0x000000u);
    dispose(&text->d);
}

TEST_F(FontRender, APageWithoutTextureIsSkipped) {
    font.pageTextures[0] = nullptr;
    BmfText *text = bmfTextNewL(__func__, "test", __LINE__, &font);
    bmfTextBuild(text, "hz3", 0, 0, 0, 0);
    bmfTextRender(text);
    EXPECT_EQ(gltest::pixelAt(42, 45), 0x000000u);
    EXPECT_EQ(gltest::pixelAt(54, 45), 0x00FF00u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    dispose(&text->d);
}
