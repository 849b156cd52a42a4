// Texture colouring and the model preview in a real (software) GL context: the texture's
// pixels as GL holds them after an identity and a known recolour, and a model drawn by a
// preview, centred and fitted to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/format/PNG.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/Colorize.h"
#include "src/ModelPreview.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/ListContainer.h"
#include "testkit/GuiTestKit.h"

static const char VORN_SRC[] = "test/viewsgl/preview";

namespace {

const int WIDTH = 200, HEIGHT = 160;

class ViewsGL : public ::testing::Test {
  protected:
    BMFont *font = nullptr;
    void SetUp() override {
        const char *d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no display (DISPLAY unset)";
        exceptionInit();
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        ASSERT_TRUE(glfwOpenWindow(WIDTH, HEIGHT, 8, 8, 8, 8, 16, 0, GLFW_WINDOW));
        glDisable(GL_DITHER);
        glDisable(GL_BLEND);
        glReadBuffer(GL_BACK);
        guiGLReset();
        texBindReset();
        font = gk::makeFont(6, 10, "Test");
        guiInit(1.0, font, font);
        glClearColor(0.0f, 0.0f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        if (!font) return;
        dispose(&guiState.d);
        dispose(&font->d);
        glfwTerminate();
    }
    static uint32_t probe(int x, int y) {
        uint8_t p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

std::vector<uint8_t> readBack(Tex *tex, uint32_t channels, uint32_t pixels) {
    std::vector<uint8_t> out(size_t(pixels) * channels);
    texBind(tex);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, out.data());
    return out;
}

TEST_F(ViewsGL, AColourisedTextureHoldsTheMixedPixels) {
    const uint8_t identity[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    // Green becomes a dark red, red and blue stay: the house variants' kind of matrix.
    const uint8_t recolour[9] = {255, 0, 0, 128, 0, 0, 0, 0, 255};
    struct Case {
        LodePNGColorType type;
        uint32_t channels;
        std::vector<uint8_t> in, identityOut, recolourOut;
    };
    const Case cases[] = {
        {LCT_RGBA, 4,
         {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40},
         {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40},
         {255, 0, 0, 255, 128, 0, 0, 128, 0, 0, 255, 0, 20, 0, 30, 40}},
        {LCT_RGB, 3,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
         {255, 0, 0, 128, 0, 0, 0, 0, 255, 20, 0, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        LodePNGImage image;
        pngInitRaw(&image, 2, 2, c.type, 8);
        std::copy(c.in.begin(), c.in.end(), image.pixels);
        Tex *tex = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
        texImageColorize(tex, &image, identity);
        EXPECT_EQ(tex->width, 2u);
        EXPECT_EQ(tex->height, 2u);
        EXPECT_EQ(readBack(tex, c.channels, 4), c.identityOut);
        texImageColorize(tex, &image, recolour);
        EXPECT_EQ(readBack(tex, c.channels, 4), c.recolourOut);
        dispose(&tex->d);
        dispose(&image.d);
    }
}

// A red square spanning -1..1 across and up and down, facing the side view, both windings.
void redSquare(ModelPreview *) {
    glDisable(GL_TEXTURE_2D);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex3f(-1, 0, -1), glVertex3f(1, 0, -1), glVertex3f(1, 0, 1), glVertex3f(-1, 0, 1);
    glVertex3f(-1, 0, -1), glVertex3f(-1, 0, 1), glVertex3f(1, 0, 1), glVertex3f(1, 0, -1);
    glEnd();
}

TEST_F(ViewsGL, APreviewDrawsItsModelCentredAndFitted) {
    ListContainer *root = listContainerNewL(__func__, VORN_SRC, __LINE__);
    ModelPreview *p = modelPreviewNewL(__func__, VORN_SRC, __LINE__, redSquare);
    p->c.x = 50, p->c.y = 40, p->c.w = 100, p->c.h = 60;
    listContainerAdd(root, &p->c);
    guiResize(&root->c, WIDTH, HEIGHT);
    guiPaint(&root->c);
    glFinish();
    // k = 60 / 2 = 30: the square spans x 70..130 and the component's full height.
    EXPECT_EQ(probe(100, 70), 0xFF0000u);
    EXPECT_EQ(probe(72, 42), 0xFF0000u);
    EXPECT_EQ(probe(127, 97), 0xFF0000u);
    EXPECT_EQ(probe(66, 70), 0x000040u);
    EXPECT_EQ(probe(134, 70), 0x000040u);
    EXPECT_EQ(probe(100, 36), 0x000040u);
    // Half the scale: half the square.
    p->scale = vsValue(0.5);
    glClear(GL_COLOR_BUFFER_BIT);
    guiPaint(&root->c);
    glFinish();
    EXPECT_EQ(probe(100, 70), 0xFF0000u);
    EXPECT_EQ(probe(80, 70), 0x000040u);
    EXPECT_EQ(probe(100, 50), 0x000040u);
    // The top view of a square standing upright is a line: nothing left to see but the middle.
    p->scale = vsValue(1.0);
    p->pitch = 90.0f;
    glClear(GL_COLOR_BUFFER_BIT);
    guiPaint(&root->c);
    glFinish();
    EXPECT_EQ(probe(100, 50), 0x000040u);
    EXPECT_EQ(probe(100, 90), 0x000040u);
    dispose(&root->c.d);
}

}  // namespace
