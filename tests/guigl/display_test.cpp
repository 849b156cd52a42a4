// The toolkit drawing into a real (software) GL context: pixel probes of a sunken border and
// of nested clipping, and a screen with two windows, a message box and a scroll pane written
// to a PNG file and checked at probe pixels.
#include <gtest/gtest.h>

#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/GL/Tex.h"
#include "Vorn/src/Stream.h"
#include "Vorn/src/format/BMFont.h"
#include "Vorn/src/glfw/glfw2.h"
#include "src/gui/CardStack.h"
#include "src/gui/Desktop.h"
#include "src/gui/Filler.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/gui/ListContainer.h"
#include "src/gui/MessageBox.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Sprite.h"
#include "src/gui/Window.h"
#include "testkit/PictureFile.h"

static const char VORN_SRC[] = "test/guigl/display";

namespace {

// A font of printable ASCII, every glyph 6 pixels wide and 10 high, on one page.
std::vector<uint8_t> fontFile() {
    std::vector<uint8_t> f = {'B', 'M', 'F', 3};
    auto u8 = [&](uint32_t v) { f.push_back(uint8_t(v)); };
    auto u16 = [&](uint32_t v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u8(1), u32(14 + 5);
    for (int i = 0; i < 14; i++) u8(0);
    for (char c : std::string("Test")) u8(uint8_t(c));
    u8(0);
    u8(2), u32(15);
    u16(10), u16(10), u16(256), u16(256), u16(1);
    for (int i = 0; i < 5; i++) u8(0);
    u8(3), u32(6);
    for (char c : std::string("p.png")) u8(uint8_t(c));
    u8(0);
    u8(4), u32((127 - 32) * 20);
    for (uint32_t c = 32; c < 127; c++) {
        u32(c), u16(0), u16(0), u16(6), u16(10);
        u16(0), u16(0), u16(6), u8(0), u8(15);
    }
    return f;
}

bool openWindow(int width, int height) {
    const char *d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    // The X server refuses connections for a moment while it resets after its last client left.
    for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
    if (!glfwOpenWindow(width, height, 8, 8, 8, 8, 16, 0, GLFW_WINDOW)) return false;
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    return true;
}

class Display : public ::testing::Test {
  protected:
    int width = 320, height = 240;
    BMFont *font = nullptr;
    Tex *page = nullptr;

    void SetUp() override {
        const char *d = std::getenv("DISPLAY");
        if (!d || !*d) GTEST_SKIP() << "no display (DISPLAY unset)";
        ASSERT_TRUE(openWindow(width, height));
        guiGLReset();
        texBindReset();
        std::vector<uint8_t> bytes = fontFile();
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        font = bmfNewL(__func__, VORN_SRC, __LINE__, &in);
        // An all-white page: every glyph is drawn as a solid box in the text colour.
        page = texNewL(__func__, VORN_SRC, __LINE__, TT_TEXTURE_2D, TSA_NEAREST_CLAMP);
        std::vector<uint8_t> white(256 * 256 * 4, 0xFF);
        texImage(page, 0, GL_RGBA, texVec(256, 256), 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        font->pageTextures[0] = page;
        guiInit(1.0, font, font);
        glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        if (!font) return;
        dispose(&guiState.d);
        dispose(&page->d);
        dispose(&font->d);
        glfwTerminate();
    }
    // The pixel at GUI position (x, y), y downwards, as 0xRRGGBB.
    uint32_t probe(int x, int y) {
        uint8_t p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Channels within one step of each other.
::testing::AssertionResult near(uint32_t got, uint32_t want) {
    for (int s = 0; s < 24; s += 8) {
        int a = int(got >> s & 0xFF), b = int(want >> s & 0xFF);
        if (std::abs(a - b) > 1) {
            char text[64];
            std::snprintf(text, sizeof text, "got 0x%06X, want 0x%06X", got, want);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

void sunkenBorder(Component *c, uintptr_t, uintptr_t) { paintBorder(c->w, c->h, 0xFF808080, 2, true, true); }

Filler *filler(ListContainer *parent, int32_t x, int32_t y, int32_t w, int32_t h, Background bg) {
    Filler *f = fillerNewL(__func__, VORN_SRC, __LINE__);
    f->c.x = x, f->c.y = y, f->c.w = w, f->c.h = h;
    f->background = bg;
    listContainerAdd(parent, &f->c);
    return f;
}

}  // namespace

TEST_F(Display, SunkenBorder) {
    ListContainer *root = listContainerNewL(__func__, VORN_SRC, __LINE__);
    filler(root, 10, 10, 40, 30, Background{0, 0, sunkenBorder});
    guiResize(&root->c, width, height);
    guiPaint(&root->c);
    EXPECT_TRUE(near(probe(25, 10), 0x606060));  // top edge: 0.75 x 0.502 of full
    EXPECT_TRUE(near(probe(10, 25), 0x606060));  // left edge
    EXPECT_TRUE(near(probe(25, 39), 0xA0A0A0));  // bottom edge: 0.25 lighter
    EXPECT_TRUE(near(probe(49, 25), 0xA0A0A0));  // right edge
    EXPECT_TRUE(near(probe(25, 25), 0x808080));  // the fill
    EXPECT_TRUE(near(probe(5, 5), 0x404040));    // outside: the clear colour
    EXPECT_TRUE(near(probe(25, 41), 0x404040));
    dispose(&root->c.d);
}

TEST_F(Display, NestedClipping) {
    ListContainer *root = listContainerNewL(__func__, VORN_SRC, __LINE__);
    ListContainer *outer = listContainerNewL(__func__, VORN_SRC, __LINE__);
    outer->c.x = 20, outer->c.y = 20, outer->c.w = 100, outer->c.h = 60;
    listContainerAdd(root, &outer->c);
    filler(outer, -30, -30, 200, 200, solidBackground(0xFFC00000));  // red, cut to the outer box
    ListContainer *inner = listContainerNewL(__func__, VORN_SRC, __LINE__);
    inner->c.x = 50, inner->c.y = -10, inner->c.w = 80, inner->c.h = 40;  // sticks out top and right
    listContainerAdd(outer, &inner->c);
    filler(inner, -100, -100, 400, 400, solidBackground(0xFF00C000));  // green, cut to both boxes
    filler(outer, 500, 500, 10, 10, solidBackground(0xFF0000C0));     // blue, entirely clipped away
    guiResize(&root->c, width, height);
    guiPaint(&root->c);
    EXPECT_TRUE(near(probe(19, 50), 0x404040));
    EXPECT_TRUE(near(probe(20, 50), 0xC00000));
    EXPECT_TRUE(near(probe(119, 79), 0xC00000));
    EXPECT_TRUE(near(probe(120, 79), 0x404040));
    EXPECT_TRUE(near(probe(70, 20), 0x00C000));  // inner starts at (70, 10), cut at y 20
    EXPECT_TRUE(near(probe(70, 19), 0x404040));
    EXPECT_TRUE(near(probe(119, 49), 0x00C000));
    EXPECT_TRUE(near(probe(119, 50), 0xC00000));  // below the inner box
    EXPECT_TRUE(near(probe(69, 30), 0xC00000));
    EXPECT_TRUE(near(probe(125, 30), 0x404040));  // right of the outer box
    dispose(&root->c.d);
}

namespace {
void closeBox(Button *b) { messageBoxClose(b); }

// Reads the back buffer into an RGBA image, top row first, and writes it as a PNG file.
bool writePng(const std::string &path, int w, int h) {
    std::vector<uint8_t> raw(size_t(w) * h * 4), flipped(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < h; y++)
        std::memcpy(&flipped[size_t(y) * w * 4], &raw[size_t(h - 1 - y) * w * 4], size_t(w) * 4);
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 0xFF;
    return picturefile::writePNG(path.c_str(), flipped.data(), unsigned(w), unsigned(h)) == 0;
}
}  // namespace

TEST_F(Display, ScreenToPng) {
    CardStack *root = cardStackNewL(__func__, VORN_SRC, __LINE__);
    Desktop *desk = desktopNewL(__func__, VORN_SRC, __LINE__);
    cardStackAdd(root, &desk->c);
    guiResize(&root->c, width, height);
    cardStackLayout(root);

    Window *a = windowNewL(__func__, VORN_SRC, __LINE__);
    a->title.text = vsValue<const char *>("Alpha");
    Filler *green = fillerNewL(__func__, VORN_SRC, __LINE__);
    green->c.preferredSize.value = Dimension{120, 60};
    green->background = solidBackground(0xFF00A000);
    barAdd(&a->column, &green->c, 1.0);
    desktopAdd(desk, a);
    a->c.x = 10, a->c.y = 10;

    Window *b = windowNewL(__func__, VORN_SRC, __LINE__);
    b->title.text = vsValue<const char *>("Beta");
    Filler *red = fillerNewL(__func__, VORN_SRC, __LINE__);
    red->c.preferredSize.value = Dimension{300, 300};
    red->background = solidBackground(0xFFC00000);
    ScrollPane *pane = scrollPaneNewL(__func__, VORN_SRC, __LINE__, &red->c, SCROLL_PANE_V | SCROLL_PANE_H);
    pane->view.c.preferredSize.value = Dimension{100, 80};
    barAdd(&b->column, &pane->c, 1.0);
    desktopAdd(desk, b);
    b->c.x = 150, b->c.y = 20;

    MessageBox box = messageBox(desk, "Note", "Hello", "OK", closeBox, nullptr, nullptr);

    guiUpdate(&root->c, 0, 0);
    guiPaint(&root->c);
    std::string path = ::testing::TempDir() + "cgv_gui_screen.png";
    ASSERT_TRUE(writePng(path, width, height));

    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng_decode32_file(&pixels, &w, &h, path.c_str()), 0u);
    ASSERT_EQ(w, unsigned(width));
    ASSERT_EQ(h, unsigned(height));
    auto at = [&](int x, int y) {
        const unsigned char *p = pixels + (size_t(y) * w + x) * 4;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    Point boxAt{box.window->c.x, box.window->c.y};
    EXPECT_EQ(boxAt.x, (width - box.window->c.w) / 2);
    EXPECT_TRUE(near(at(300, 200), 0x404040));          // the screen behind the desktop
    EXPECT_TRUE(near(at(50, 50), 0x00A000));            // window A's content
    EXPECT_TRUE(near(at(20, 15), 0x4060FF));            // window A's title bar (the accent colour)
    EXPECT_TRUE(near(at(170, 50), 0xC00000));           // the scroll pane's content in window B
    EXPECT_TRUE(near(at(150 + 106, 20 + 10 + 86), 0xFFFFFF));  // the pane's corner, in the panel colour
    EXPECT_TRUE(near(at(boxAt.x + 3, boxAt.y + 12), 0xFFFFFF));  // the box's text panel
    // The text "Hello" in black, centred in the panel: glyph boxes of the white font page.
    int textX = boxAt.x + 6 + (box.text->c.w - 12 - 30) / 2;
    EXPECT_TRUE(near(at(textX + 2, box.text->c.y + boxAt.y + 3 + 5), 0x000000));
    EXPECT_TRUE(near(at(boxAt.x + 3, boxAt.y + box.buttons->c.y + 9), 0x808080));  // the button face
    free(pixels);
    std::remove(path.c_str());
    dispose(&root->c.d);
}
