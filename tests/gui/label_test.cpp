// Labels (icons, gaps, preferred sizes, drawing positions), the integer and progress labels,
// and the cached text layout.
#include "testkit/GuiTestKit.h"

#include <climits>

#include "Vorn/src/GL/ModelBuilder.h"
#include "Vorn/src/GL/Tex.h"
#include "src/gui/Label.h"
#include "src/gui/ListContainer.h"
#include "src/gui/TextState.h"

using namespace gk;

// Source name passed with the calling function and line to every constructor in this file.
static const char LABEL_SRC[] = "test/gui/label";

namespace {

// Fixture that makes a fresh label for each test and disposes it afterwards. It holds two sprites
// on one texture, 16x10 and 4x14, as the icons the cases below measure against.
class Labels : public GuiTest {
  protected:
    Tex tex{};
    Sprite icon16{&tex, texVec(16, 10), 0, 0, 1, 1};
    Sprite icon4{&tex, texVec(4, 14), 0, 0, 1, 1};
    Label *label = nullptr;

    void SetUp() override {
        GuiTest::SetUp();
        label = labelNewL(__func__, LABEL_SRC, __LINE__);
    }
    void TearDown() override {
        // Tests that dispose the label themselves are not needed here, but the null check keeps
        // TearDown from touching a label that was never made.
        if (label) dispose(&label->c.d);
        GuiTest::TearDown();
    }
    // Reads the size through vsGet, so it is recomputed from the current text, icons, gaps and
    // insets on every call.
    Dimension pref() { return vsGet(label->c.preferredSize); }
    // Where the icons and the text were drawn.
    std::vector<float> iconXs() {
        std::vector<float> xs;
        // Vertex 1's x of each recorded primitive; with no background set, every primitive is one
        // icon, in drawing order.
        for (const Primitive &p : rec.primitives) xs.push_back(p.vertices.at(1).ax);
        return xs;
    }
};

}  // namespace

// The font here is 6 units per glyph and 10 high, and the insets add 4 on each side. A nonzero
// width in preferredSize.value replaces the computed width, while its zero height is still
// computed.
TEST_F(Labels, PreferredSizes) {
    label->insets = Insets{4, 4, 4, 4};
    EXPECT_EQ(pref().w, 8);
    EXPECT_EQ(pref().h, 8);
    label->c.preferredSize.value = Dimension{64, 0};
    EXPECT_EQ(pref().w, 64);
    EXPECT_EQ(pref().h, 8);
    label->c.preferredSize.value = Dimension{0, 0};

    struct Case {
        const char *text;
        const Sprite *first;
        int32_t gap1;
        const Sprite *second;
        int32_t gap2;
        int32_t wrap;
        int32_t w, h;
    };
    const Case cases[] = {
        {"abc", nullptr, 0, nullptr, 0, 0, 8 + 18, 8 + 10},
        {"ab", &icon16, 2, nullptr, 0, 0, 8 + 2 + 16 + 12, 8 + 10},
        {"ab", &icon16, -3, nullptr, 0, 0, 8 + 2 + 16 + 12, 8 + 10},
        {"ab", &icon16, -1, &icon4, 5, 0, 8 + 16 + 12 + 5 + 4, 8 + 14},
        {nullptr, &icon16, 0, nullptr, 0, 0, 8 + 16, 8 + 10},
        {"aaa bbb", nullptr, 0, nullptr, 0, 24, 8 + 18, 8 + 20},
    };
    // Each row: "abc" is 3 * 6 = 18 wide. Gap 2 adds 2 and gap -3 also adds 2, while gap -1 adds
    // nothing. The second icon adds 5 + 4 and raises the height to 14. A null text leaves only the
    // icon, and wrap 24 splits "aaa bbb" into two 18-wide lines, 20 high.
    for (const Case &k : cases) {
        label->text = vsValue<const char *>(k.text);
        label->icons[0].sprite = vsValue<const Sprite *>(k.first);
        label->icons[0].gap = k.gap1;
        label->icons[1].sprite = vsValue<const Sprite *>(k.second);
        label->icons[1].gap = k.gap2;
        label->wrapWidth = k.wrap;
        // Prints the text and first gap so a failing row can be told apart.
        EXPECT_EQ(pref().w, k.w) << (k.text ? k.text : "(null)") << " " << k.gap1;
        EXPECT_EQ(pref().h, k.h) << (k.text ? k.text : "(null)") << " " << k.gap1;
    }
}

TEST_F(Labels, IconGapsAndAlignment) {
    // No insets, so the content box is the whole 100x20. The recorded text x is the text's centre,
    // half of its 12-unit width past its left edge.
    label->c.w = 100, label->c.h = 20;
    label->text = vsValue<const char *>("ab");
    label->icons[0].sprite = vsValue<const Sprite *>(&icon16);
    struct Case {
        int32_t gap;
        float iconX, textX;
    };
    // Gap -1 pins the icon to the left inset and centres the text in the rest; -3 keeps two
    // more units free; 2 moves the icon with the text, two units before it.
    const Case cases[] = {{-1, 0, 58}, {-3, 0, 59}, {2, 35, 59}};
    // Traced: gap -1 leaves 84 to the right of the icon, so 16 + trunc((84 - 12) / 2) + 6 = 58.
    // Gap -3 starts the free part at 18, so 18 + 35 + 6 = 59. Gap 2 centres 16 + 2 + 12 = 30 units
    // at 35, so the text centre is 35 + 18 + 6 = 59.
    for (const Case &k : cases) {
        label->icons[0].gap = k.gap;
        clearRecord();
        label->c.paint(&label->c);
        ASSERT_EQ(rec.primitives.size(), 1u);
        EXPECT_EQ(iconXs()[0], k.iconX) << k.gap;
        // (20 - 10) / 2 = 5 for the 10-high icon.
        EXPECT_EQ(rec.primitives[0].vertices[1].ay, 5.0f);  // vertically centred
        ASSERT_EQ(rec.texts.size(), 1u);
        EXPECT_EQ(rec.texts[0].x, k.textX) << k.gap;
        // Half the label height, the text's vertical centre.
        EXPECT_EQ(rec.texts[0].y, 10.0f);
        EXPECT_EQ(rec.texts[0].colour.argb, 0xFF000000u);  // colour 7 of the palette
    }
    // A second icon pinned to the right inner edge, and one that follows the text.
    label->icons[0].sprite = VsSprite{};
    label->icons[1].sprite = vsValue<const Sprite *>(&icon16);
    label->icons[1].gap = -1;
    clearRecord();
    label->c.paint(&label->c);
    // 100 - 16: pinned flush with the right edge.
    EXPECT_EQ(iconXs(), (std::vector<float>{84}));
    EXPECT_EQ(rec.texts[0].x, 42.0f);  // trunc((84 - 12) / 2) + 6
    label->icons[1].gap = 3;
    clearRecord();
    label->c.paint(&label->c);
    // Content 12 + 3 + 16 = 31 starts at trunc(69 * 0.5) = 34; the icon follows the text by 3.
    EXPECT_EQ(iconXs(), (std::vector<float>{34 + 12 + 3}));
    // A null text draws no text but lays out an empty one.
    label->text = VsStr{};
    clearRecord();
    label->c.paint(&label->c);
    EXPECT_TRUE(rec.texts.empty());
    EXPECT_EQ(label->textState.width, 0);
    // The cached layout holds an empty string, not null, after a null text.
    ASSERT_NE(label->textState.text, nullptr);
    EXPECT_EQ(std::string(label->textState.text), "");
}

TEST_F(Labels, Background) {
    label->c.w = 30, label->c.h = 12;
    label->background = solidBackground(0xFF00FF00);
    label->c.paint(&label->c);
    // The background fill is recorded first, so its colour is on vertex 0 of primitive 0.
    ASSERT_GE(rec.primitives.size(), 1u);
    EXPECT_EQ(rec.primitives[0].vertices[0].colour.argb, 0xFF00FF00u);
}

TEST_F(Labels, IntegerFormats) {
    int32_t v = 0;
    IntLabel *l = intLabelNewLExt(__func__, LABEL_SRC, __LINE__, "<", " kg");
    // One for the prefix, three for " kg" and twelve for the longest int plus its terminator:
    // "-2147483648" is 11 characters.
    EXPECT_EQ(l->bufferSize, 1u + 3u + 12u);
    // Binding the value to v makes every text() call read v afresh.
    l->value = srcInt(&v);
    auto text = [&] { return std::string(vsGet(l->label.text)); };
    EXPECT_EQ(text(), "<0 kg");
    // When the value is zero, the zero text replaces the whole text, prefix and suffix included.
    l->zeroText = "none";
    EXPECT_EQ(text(), "none");
    v = -42;
    EXPECT_EQ(text(), "<-42 kg");
    v = INT_MIN;
    EXPECT_EQ(text(), "<-2147483648 kg");
    // Swapping the getter reads the same bits as unsigned, so -1 shows as 4294967295.
    l->label.text.getter = uintLabelText;
    v = -1;
    EXPECT_EQ(text(), "<4294967295 kg");
    dispose(&l->label.c.d);

    IntLabel *plain = intLabelNewL(__func__, LABEL_SRC, __LINE__, "");
    // Without a bound source the value is set directly.
    plain->value.value = INT_MIN;
    EXPECT_EQ(std::string(vsGet(plain->label.text)), "-2147483648");
    dispose(&plain->label.c.d);

    int64_t w = INT64_MIN;
    IntLabel64 *big = intLabel64NewLExt(__func__, LABEL_SRC, __LINE__, "$", "!");
    big->value = srcI64(&w);
    EXPECT_EQ(std::string(vsGet(big->label.text)), "$-9223372036854775808!");  // all 20 characters
    w = INT64_MAX;
    EXPECT_EQ(std::string(vsGet(big->label.text)), "$9223372036854775807!");
    big->label.text.getter = uint64LabelText;
    w = -1;
    EXPECT_EQ(std::string(vsGet(big->label.text)), "$18446744073709551615!");
    dispose(&big->label.c.d);

    IntLabel64 *bare = intLabel64NewL(__func__, LABEL_SRC, __LINE__, "");
    bare->value.value = INT64_MIN;
    EXPECT_EQ(std::string(vsGet(bare->label.text)), "-9223372036854775808");
    dispose(&bare->label.c.d);

    // A buffer chosen by the caller cuts the text to its size.
    IntLabel *small = intLabelNewL0(__func__, LABEL_SRC, __LINE__, 4);
    // A buffer of 4 keeps three digits and the terminator, so 123456 becomes "123".
    small->value.value = 123456;
    EXPECT_EQ(std::string(vsGet(small->label.text)), "123");
    dispose(&small->label.c.d);
}

TEST_F(Labels, IntegerLabelBufferOutOfMemory) {
    Failure f;
    {
        HookGuard hooks;
        // Every allocation made inside the guarded block fails, so the constructor cannot get its
        // text buffer.
        ocalloc = [](const char *, const char *, int32_t, size_t) -> void * { return nullptr; };
        f = failureOf([] { intLabelNewL(__func__, LABEL_SRC, __LINE__, "x"); });
    }
    EXPECT_EQ(f.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(f.message, "Out of memory");
}

namespace {
// Scissors are x, y, w, h in root coordinates, with y counted from the bottom: 100 - 5 - 20 = 75.
struct ProgressCase {
    int32_t value, maximum;
    float split;         // where the fill ends
    int32_t left[4];     // scissor of the filled part's text, or w 0 when none
    int32_t right[4];
};
}  // namespace

// The split is trunc(value * width / maximum) from the label's left edge. For 50/100, trunc(50 *
// 101 / 100) = 50, and 150/100 gives 151. A zero maximum fills the whole 101, and the filled
// text's scissor never takes the last column.
TEST_F(Labels, ProgressSplit) {
    ListContainer *root = listContainerNewL(__func__, LABEL_SRC, __LINE__);
    ProgressLabel *p = progressLabelNewL(__func__, LABEL_SRC, __LINE__, "%");
    listContainerAdd(root, &p->base.label.c);
    p->base.label.c.x = 10, p->base.label.c.y = 5, p->base.label.c.w = 101, p->base.label.c.h = 20;
    p->base.label.textColor = vsValue<uint32_t>(0xFF111111);
    p->emptyTextColor = vsValue<uint32_t>(0xFF222222);
    // Lays out the root at 200x100, the height the scissor y values above are measured against.
    guiResize(&root->c, 200, 100);
    const ProgressCase cases[] = {
        {50, 100, 50, {10, 75, 50, 20}, {60, 75, 51, 20}},
        {0, 0, 101, {10, 75, 100, 20}, {110, 75, 1, 20}},  // a full bar keeps its last column empty-coloured
        {0, 100, 0, {0, 0, 0, 0}, {10, 75, 101, 20}},
        {150, 100, 151, {10, 75, 100, 20}, {110, 75, 1, 20}},
    };
    for (const ProgressCase &k : cases) {
        p->base.value.value = k.value;
        p->maximum.value = k.maximum;
        clearRecord();
        guiPaint(&root->c);
        const Primitive &bar = rec.primitives.at(0);
        ASSERT_EQ(bar.vertices.size(), 8u);
        EXPECT_EQ(bar.vertices[1].x, k.split) << k.value << "/" << k.maximum;
        // The first four vertices are the filled quad in palette colour 2 and the last four the
        // empty quad in colour 6.
        EXPECT_EQ(bar.vertices[0].colour.argb, paletteDefault.colors[2]);
        EXPECT_EQ(bar.vertices[4].colour.argb, paletteDefault.colors[6]);
        std::vector<const TextDraw *> left, right;
        // Texts in the label's own colour belong to the filled part; the rest are the empty
        // part's.
        for (const TextDraw &t : rec.texts) (t.colour.argb == 0xFF111111u ? left : right).push_back(&t);
        if (k.left[2]) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(std::vector<int32_t>(left[0]->scissor, left[0]->scissor + 4),
                      std::vector<int32_t>(k.left, k.left + 4));
        } else {
            EXPECT_TRUE(left.empty());
        }
        ASSERT_EQ(right.size(), 1u);
        EXPECT_EQ(std::vector<int32_t>(right[0]->scissor, right[0]->scissor + 4),
                  std::vector<int32_t>(k.right, k.right + 4));
    }
    // The empty part's icons follow the label's own tints by default.
    p->base.label.icons[0].tint.value = 0xFF336699;
    // No empty tint was set, so it reads the label's icon tint as it is now.
    EXPECT_EQ(vsGet(p->emptyTints[0]), 0xFF336699u);
    dispose(&root->c.d);
}

// ---------------------------------------------------------------- text state

namespace {
// Counts the first builder's vertices, or 0 before any mesh exists.
uint32_t vertices(const TextState &s) { return s.mesh.builders ? s.mesh.builders[0].vertices.count : 0; }
// Empties the mesh behind the state's back: a rebuild fills it again, a cache hit does not.
void spoil(TextState &s) { mbClear(&s.mesh.builders[0]); }
}  // namespace

// In every call here the result is true exactly when the measured width or height changed. The
// mesh itself is rebuilt on any change of text, wrap width or alignment, which the spoil calls
// expose.
TEST_F(Labels, TextStateRebuildRules) {
    TextState s{};
    EXPECT_TRUE(textStateValidate(&s, fonts.font, "abc", 0, 0, 0, 0));
    EXPECT_EQ(s.mesh.font, fonts.font);
    EXPECT_EQ(s.width, 18);
    EXPECT_EQ(s.height, 10);
    // Four vertices per glyph, three glyphs.
    EXPECT_EQ(vertices(s), 12u);

    spoil(s);
    EXPECT_FALSE(textStateValidate(&s, fonts.font, "abc", 0, 0, 0, 0));
    EXPECT_EQ(vertices(s), 0u);  // nothing rebuilt

    EXPECT_FALSE(textStateValidate(&s, fonts.font, "abd", 0, 0, 0, 0));  // same size, new text
    EXPECT_EQ(vertices(s), 12u);
    spoil(s);
    // A wrap of 50 is wider than the 18-unit text, so the size stays and only the mesh is rebuilt.
    EXPECT_FALSE(textStateValidate(&s, fonts.font, "abd", 0, 50, 0, 0));  // wrap width only
    EXPECT_EQ(vertices(s), 12u);
    spoil(s);
    EXPECT_FALSE(textStateValidate(&s, fonts.font, "abd", 0, 50, 0.5f, 0));  // alignment only
    EXPECT_EQ(vertices(s), 12u);
    spoil(s);
    // Identical arguments are a cache hit, so the spoiled mesh stays empty.
    EXPECT_FALSE(textStateValidate(&s, fonts.font, "abd", 0, 50, 0.5f, 0));
    EXPECT_EQ(vertices(s), 0u);

    EXPECT_TRUE(textStateValidate(&s, fonts.font, "a longer text", 0, 0, 0, 0));
    EXPECT_EQ(std::string(s.text), "a longer text");
    // Thirteen characters plus the terminator.
    EXPECT_GE(s.capacity, 14u);
    EXPECT_TRUE(textStateValidate(&s, fonts.small, "a longer text", 0, 0, 0, 0));  // another font
    EXPECT_EQ(s.mesh.font, fonts.small);
    // The small font is 5 units per glyph.
    EXPECT_EQ(s.width, 13 * 5);
    EXPECT_TRUE(textStateValidate(&s, fonts.small, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(std::string(s.text), "");
    textStateDestroy(&s);
    EXPECT_EQ(s.text, nullptr);

    TextState empty{};
    // Both width and height stay 0, so the result is false even though the font is recorded.
    EXPECT_FALSE(textStateValidate(&empty, fonts.font, nullptr, 0, 0, 0, 0));
    EXPECT_EQ(empty.mesh.font, fonts.font);
    textStateDestroy(&empty);
}
