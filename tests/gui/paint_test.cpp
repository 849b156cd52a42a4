// Palettes, backgrounds and the paint primitives: exact vertices, texture coordinates and
// colours as recorded from the toolkit's GL calls.
#include "testkit/GuiTestKit.h"

#include "Vorn/src/GL/Tex.h"
#include "src/gui/Filler.h"

using namespace gk;

// Checks the toolkit's paint primitives against a log of recorded GL calls. Each test calls a
// paint function, or a component's paint hook, and then reads rec.primitives for the draw mode,
// vertex positions, texture coordinates and per-vertex colours. clearRecord empties the log
// partway through a test, so later checks see only the calls made after it. Palette checks compare
// the static tables entry by entry and show that paletteColor follows guiState.palette. The border
// and separator checks rest on DARK and LIGHT, the shaded grey levels of an 0x80 channel.
static const char PAINT_SRC[] = "test/gui/paint";

namespace {

// The (x, y) pairs that xy() returns, in the order the vertices were emitted.
typedef std::vector<std::pair<float, float>> Points;

class Paint : public GuiTest {};

const float DARK = 0.75f * (128.0f / 255.0f);  // FF808080 in the shade: about 0.376
// The lit level is DARK plus 0.25, not the base colour plus 0.25: 0.3765 + 0.25 gives about
// 0.6265.
const float LIGHT = DARK + 0.25f;              // about 0.626

// The alpha must be exactly 1, so this helper only fits opaque input colours.
void expectGrey(const Colour &c, float level) {
    EXPECT_NEAR(c.r, level, 1e-6);
    EXPECT_NEAR(c.g, level, 1e-6);
    EXPECT_NEAR(c.b, level, 1e-6);
    EXPECT_EQ(c.a, 1.0f);
}

}  // namespace

// The palettes as the game's design states them, entry by entry (accent, title text, face,
// selected, disabled, button text, panel, label text).
TEST_F(Paint, PaletteTable) {
    // Each row pairs a palette with its eight expected entries, in the order named above the test.
    struct Row {
        const char *name;
        const Palette *palette;
        uint32_t colors[8];
    };
    const Row rows[] = {
        {"default", &paletteDefault,
         {0xFF4060FF, 0xFFFFFFFF, 0xFF808080, 0xFFC0C0C0, 0xFF404040, 0xFF000000, 0xFFFFFFFF, 0xFF000000}},
        {"purple", &palettePurple,
         {0xFFAA99BB, 0xFFDDBBFF, 0xFFAA99BB, 0xFFEEDDFF, 0xFFBBAACC, 0xFF200840, 0xFFC0BBC8, 0xFF200840}},
        {"rose", &paletteRose,
         {0xFFB2A2A2, 0xFFFFEEEE, 0xFFB2A2A2, 0xFFF6E6E6, 0xFFC3B3B3, 0xFF110000, 0xFFD4C4C4, 0xFF110000}},
        {"red", &paletteRed,
         {0xFFCC0000, 0xFFFFFFFF, 0xFFCC0000, 0xFFFF4040, 0xFFCCAAAA, 0xFFFFFFFF, 0xFFDD4444, 0xFFFFFFFF}},
        {"yellow", &paletteYellow,
         {0xFFC0C080, 0xFFFFFFFF, 0xFFC0C080, 0xFFFFFFCC, 0xFFCCCCAA, 0xFF000000, 0xFFCCCCBB, 0xFF000000}},
        {"teal", &paletteTeal,
         {0xFF80C0A0, 0xFFFFFFFF, 0xFF80C0A0, 0xFFCCFFD8, 0xFFAACCBB, 0xFF000000, 0xFFBBDDCC, 0xFF000000}},
        {"orange", &paletteOrange,
         {0xFFC0A080, 0xFFFFFFFF, 0xFFC0A080, 0xFFFFD8CC, 0xFFCCBBAA, 0xFF000000, 0xFFDDCCBB, 0xFF000000}},
        {"blue", &paletteBlue,
         {0xFF80A0C0, 0xFFFFFFFF, 0xFF80A0C0, 0xFFCCD8FF, 0xFFAABBCC, 0xFF000000, 0xFFBBCCDD, 0xFF000000}},
        {"grey", &paletteGrey,
         {0xFFAAAAAA, 0xFFFFFFFF, 0xFFAAAAAA, 0xFFEEEEEE, 0xFFBBBBBB, 0xFF000000, 0xFFCCCCCC, 0xFF000000}},
        {"violet", &paletteViolet,
         {0xFF8080C0, 0xFFFFFFFF, 0xFF8080C0, 0xFFCCCCFF, 0xFFAAAACC, 0xFF000000, 0xFFBBBBDD, 0xFF000000}},
        {"green", &paletteGreen,
         {0xFF80C080, 0xFFFFFFFF, 0xFF80C080, 0xFFCCFFCC, 0xFFAACCAA, 0xFF000000, 0xFFBBDDBB, 0xFF000000}},
    };
    // Every entry is checked, and a failure names the palette and the index.
    for (const Row &r : rows)
        for (int i = 0; i < 8; i++) EXPECT_EQ(r.palette->colors[i], r.colors[i]) << r.name << " entry " << i;
    // paletteColor reads the current palette, the default one until another is set.
    EXPECT_EQ(guiState.palette, &paletteDefault);
    EXPECT_EQ(paletteColor(PALETTE_ACCENT), 0xFF4060FFu);
    // paletteColor follows the pointer at once; red's panel entry is DD4444 and its label text is
    // white.
    guiState.palette = &paletteRed;
    EXPECT_EQ(paletteColor(PALETTE_PANEL), 0xFFDD4444u);
    EXPECT_EQ(paletteColor(PALETTE_LABEL_TEXT), 0xFFFFFFFFu);
}

TEST_F(Paint, SunkenFilledBorder) {
    // This is a 10×10 sunken border, one unit thick, with a fill. The fill is inset by that one
    // unit, so it spans (1,1) to (9,9).
    paintBorder(10, 10, 0xFF808080, 1, true, true);
    ASSERT_EQ(rec.primitives.size(), 1u);
    const Primitive &p = rec.primitives[0];
    EXPECT_EQ(p.mode, GLenum(GL_QUADS));
    EXPECT_FALSE(rec.texture2D);
    ASSERT_EQ(p.vertices.size(), 20u);
    // Each edge is a trapezoid from the outer corners to the inner corners one unit in, which
    // gives 5 quads and 20 vertices.
    EXPECT_EQ(xy(p), (Points{{1, 1}, {9, 1}, {9, 9}, {1, 9},        // fill
                             {0, 0}, {10, 0}, {9, 1}, {1, 1},       // top
                             {0, 0}, {1, 1}, {1, 9}, {0, 10},       // left
                             {0, 10}, {1, 9}, {9, 9}, {10, 10},     // bottom
                             {10, 10}, {9, 9}, {9, 1}, {10, 0}}));  // right
    EXPECT_EQ(p.vertices[0].colour.argb, 0xFF808080u);
    // Sunken means the top and left edges (vertices 4 to 11) are shaded and the bottom and right
    // edges (12 to 19) are lit.
    for (int i = 4; i < 12; i++) expectGrey(p.vertices[i].colour, DARK);
    for (int i = 12; i < 20; i++) expectGrey(p.vertices[i].colour, LIGHT);
    EXPECT_NEAR(DARK, 0.376f, 0.001f);
    EXPECT_NEAR(LIGHT, 0.626f, 0.001f);
}

TEST_F(Paint, RaisedBorderWithoutFill) {
    // With no fill there are only the four edges, so 16 vertices. Vertex 2 is the top edge's inner
    // right corner, (20−2, 2).
    paintBorder(20, 8, 0x80808080, 2, false, false);
    const Primitive &p = rec.primitives.at(0);
    ASSERT_EQ(p.vertices.size(), 16u);
    EXPECT_EQ(xy(p)[0], (std::pair<float, float>{0, 0}));
    EXPECT_EQ(xy(p)[2], (std::pair<float, float>{18, 2}));
    // Raised swaps the shading, so the top edge is lit and the bottom edge (vertex 8) is shaded.
    EXPECT_NEAR(p.vertices[0].colour.r, LIGHT, 1e-6);
    EXPECT_NEAR(p.vertices[0].colour.a, 128.0f / 255.0f, 1e-6);  // alpha unchanged
    EXPECT_NEAR(p.vertices[8].colour.r, DARK, 1e-6);
}

TEST_F(Paint, Separators) {
    // The sunken horizontal separator, height 3, is a dark strip from y 0 to 1 and a lit strip
    // from 1 to 3. The vertical one, width 2, splits at x 1.
    paintSeparatorH(10, 3, 0xFF808080, true);
    paintSeparatorV(2, 5, 0xFF808080, true);
    paintSeparatorH(10, 4, 0xFF808080, false);
    ASSERT_EQ(rec.primitives.size(), 3u);
    const Primitive &h = rec.primitives[0];
    EXPECT_EQ(xy(h), (Points{{0, 1}, {0, 0}, {10, 0}, {10, 1}, {0, 3}, {0, 1}, {10, 1}, {10, 3}}));
    expectGrey(h.vertices[0].colour, DARK);
    expectGrey(h.vertices[4].colour, LIGHT);
    const Primitive &v = rec.primitives[1];
    EXPECT_EQ(xy(v), (Points{{0, 5}, {0, 0}, {1, 0}, {1, 5}, {1, 5}, {1, 0}, {2, 0}, {2, 5}}));
    expectGrey(v.vertices[0].colour, DARK);
    expectGrey(v.vertices[4].colour, LIGHT);
    expectGrey(rec.primitives[2].vertices[0].colour, LIGHT);  // raised: lit half first
}

TEST_F(Paint, SolidTiledAndIcon) {
    // This is a triangle strip of (0,h), (0,0), (w,h), (w,0) in the given colour, with texturing
    // off.
    paintSolid(5, 6, 0x80112233);
    const Primitive &s = rec.primitives.at(0);
    EXPECT_EQ(s.mode, GLenum(GL_TRIANGLE_STRIP));
    EXPECT_EQ(xy(s), (Points{{0, 6}, {0, 0}, {5, 6}, {5, 0}}));
    EXPECT_EQ(s.vertices[0].colour.argb, 0x80112233u);
    EXPECT_FALSE(rec.texture2D);

    Tex tex{};
    tex.width = 64, tex.height = 64;
    // The texture coordinates repeat the tile. s = 100/64 = 1.5625 and t = 50/64 = 0.78125 at the
    // bottom, with t 0 at the top row.
    paintTiled(100, 50, &tex, 0xFFFFFFFF);
    const Primitive &t = rec.primitives.at(1);
    EXPECT_TRUE(rec.texture2D);
    EXPECT_EQ(rec.binds.back(), &tex);
    EXPECT_EQ(xy(t), (Points{{0, 50}, {0, 0}, {100, 50}, {100, 0}}));
    EXPECT_EQ(t.vertices[0].t, 0.78125f);
    EXPECT_EQ(t.vertices[2].s, 1.5625f);
    EXPECT_EQ(t.vertices[3].s, 1.5625f);
    EXPECT_EQ(t.vertices[3].t, 0.0f);

    // An icon whose texture is not loaded draws nothing and touches no state.
    Sprite unloaded{nullptr, texVec(16, 16), 0, 0, 1, 1};
    // Clearing here lets rec.calls show whether the next two calls touch GL at all.
    clearRecord();
    paintIcon(&unloaded, 0xFFFFFFFF, 3, 4);
    paintIcon(nullptr, 0xFFFFFFFF, 3, 4);
    EXPECT_TRUE(rec.calls.empty());

    // The last two values are added to the origin: s runs 0.25 to 0.375 and t runs 0.5 to 0.5625.
    // The quad is 16×8 and placed at (3, 4).
    Sprite icon{&tex, texVec(16, 8), 0.25f, 0.5f, 0.125f, 0.0625f};
    paintIcon(&icon, 0xFF00FF00, 3, 4);
    const Primitive &i = rec.primitives.at(0);
    EXPECT_EQ(xy(i), (Points{{3, 12}, {3, 4}, {19, 12}, {19, 4}}));
    EXPECT_EQ(i.vertices[0].s, 0.25f);
    EXPECT_EQ(i.vertices[0].t, 0.5625f);
    EXPECT_EQ(i.vertices[1].t, 0.5f);
    EXPECT_EQ(i.vertices[2].s, 0.375f);
    EXPECT_EQ(i.vertices[0].colour.argb, 0xFF00FF00u);
}

TEST_F(Paint, SymmetricBorder) {
    // A 40×30 frame built from a 4×3 image region gives eight quads. The top-left corner comes
    // first, the top-right third and the bottom-right last.
    paintSymmetricBorder(40, 30, 4, 3, 0.0f, 0.0f, 0.5f, 0.25f);
    const Primitive &p = rec.primitives.at(0);
    EXPECT_EQ(p.mode, GLenum(GL_QUADS));
    ASSERT_EQ(p.vertices.size(), 32u);
    Points v = xy(p);
    EXPECT_EQ((Points(v.begin(), v.begin() + 4)), (Points{{0, 0}, {4, 0}, {4, 3}, {0, 3}}));
    EXPECT_EQ((Points(v.begin() + 8, v.begin() + 12)), (Points{{36, 0}, {40, 0}, {40, 3}, {36, 3}}));
    EXPECT_EQ((Points(v.begin() + 28, v.end())), (Points{{36, 27}, {40, 27}, {40, 30}, {36, 30}}));
    // The top-right corner mirrors the image: its outer corner takes (ua, va).
    EXPECT_EQ(p.vertices[9].s, 0.0f);
    EXPECT_EQ(p.vertices[8].s, 0.5f);
    // The bottom edge stretches the inner row of the image.
    EXPECT_EQ(p.vertices[24].t, 0.25f);
    EXPECT_EQ(p.vertices[26].t, 0.0f);
}

TEST_F(Paint, Backgrounds) {
    // The name, source tag and line number are passed through to the allocation.
    Filler *f = fillerNewL(__func__, PAINT_SRC, __LINE__);
    f->c.w = 7, f->c.h = 9;
    f->background = solidBackground(0xFF123456);
    EXPECT_EQ(f->background.first, 0xFF123456u);
    // A solid background paints one strip covering the filler's 7×9 size.
    f->c.paint(&f->c);
    ASSERT_EQ(rec.primitives.size(), 1u);
    EXPECT_EQ(xy(rec.primitives[0]), (Points{{0, 9}, {0, 0}, {7, 9}, {7, 0}}));
    EXPECT_EQ(rec.primitives[0].vertices[0].colour.argb, 0xFF123456u);
    Tex tex{};
    tex.width = 7, tex.height = 3;
    f->background = tiledBackground(&tex);
    f->c.paint(&f->c);
    // For the tiled background, s = 7/7 = 1 and t = 9/3 = 3.
    EXPECT_EQ(rec.primitives.at(1).vertices[3].s, 1.0f);
    EXPECT_EQ(rec.primitives.at(1).vertices[0].t, 3.0f);
    // An empty Background paints nothing, yet componentAt still returns the filler itself.
    f->background = Background{};
    clearRecord();
    f->c.paint(&f->c);
    EXPECT_TRUE(rec.primitives.empty());
    EXPECT_EQ(f->c.componentAt(&f->c, 1, 1), &f->c);
    dispose(&f->c.d);
}
