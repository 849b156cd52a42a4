// The price tag that the tools paint at the mouse, recorded: a white strip behind it, each
// amount in red where the Train Core cannot pay it, refunds in black, "0" for a cost of
// nothing, and the unavailable icon alone when the action cannot be done.
#include <gtest/gtest.h>

#include <vector>

#include "src/CGVPaint.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/res/ResourceSets.h"
#include "testkit/GuiTestKit.h"
#include "testkit/SceneTestKit.h"

namespace {

class PriceTagPaint : public scenekit::SceneTest {
  protected:
    BmfText text;

    void SetUp() override {
        scenekit::SceneTest::SetUp();
        newGame();
        bmfTextInit(&text, cgvArt.ubuntu12M);
        gk::recordGL();
    }
    void TearDown() override {
        guiGLReset();
        dispose(&text.d);
        scenekit::SceneTest::TearDown();
    }
};

const gk::Primitive *strip() {
    for (const gk::Primitive &p : gk::rec.primitives)
        if (p.mode == GL_TRIANGLE_STRIP) return &p;
    return nullptr;
}

}  // namespace

TEST_F(PriceTagPaint, AmountsAreRedWhereTheTrainCoreCannotPayAndZeroShowsAsZero) {
    const uint32_t RED = 0xFFFF0000u, BLACK = 0xFF000000u;
    CGVIndustry *core = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    bindDisposal(&cgvScene->disposable, &core->d);
    core->stock[GOOD_METAL] = 20000;
    core->stock[GOOD_LUMBER] = 0;
    int32_t nothing[16] = {};
    int32_t mixed[16] = {};
    mixed[GOOD_ORE] = -5000;       // a refund
    mixed[GOOD_METAL] = 15000;     // held
    mixed[GOOD_LUMBER] = 100000;   // lacking
    struct Case {
        const char *what;
        const int32_t *cost;
        bool core;
        std::vector<uint32_t> colours;  // of the texts, in good order
        int32_t width;                  // of the strip: the texts (6 units a glyph), icons and gaps + 16
    };
    const Case cases[] = {
        {"nothing", nothing, true, {BLACK}, 6 + 16},
        {"a mixed cost", mixed, true, {BLACK, BLACK, RED}, (12 + 36) + 7 + (12 + 30) + 7 + (12 + 30) + 16},
        {"no Train Core", mixed, false, {BLACK, RED, RED}, (12 + 36) + 7 + (12 + 30) + 7 + (12 + 30) + 16},
    };
    for (const Case &c : cases) {
        gk::clearRecord();
        cgvScene->coreIndustry = c.core ? core : nullptr;
        Rectangle r = cgvPaintToolCostExt(cgvScene, &text, c.cost, nullptr, false);
        std::vector<uint32_t> colours;
        for (const gk::TextDraw &t : gk::rec.texts) colours.push_back(t.colour.argb);
        EXPECT_EQ(colours, c.colours) << c.what;
        const gk::Primitive *s = strip();
        ASSERT_NE(s, nullptr) << c.what << ": the white strip";
        ASSERT_EQ(s->vertices.size(), 6u);
        EXPECT_EQ(s->vertices[0].colour.argb, 0xFFFFFFFFu);
        EXPECT_EQ(s->vertices[4].x - s->vertices[0].x, float(c.width)) << c.what;
        EXPECT_EQ(r.w, c.width) << c.what;
        EXPECT_EQ(r.h, 16);
        EXPECT_EQ(float(r.x), s->vertices[0].x);
        // The first text stands 7 units into the tag, after its icon when it has one.
        ASSERT_FALSE(gk::rec.texts.empty());
        EXPECT_EQ(gk::rec.texts[0].x, float(r.x + 7 + (c.cost == nothing ? 0 : 12))) << c.what;
    }
    cgvScene->coreIndustry = nullptr;
    // Unavailable: no strip and no text, whatever the cost.
    gk::clearRecord();
    Rectangle r = cgvPaintToolCostExt(cgvScene, &text, mixed, nullptr, true);
    EXPECT_EQ(strip(), nullptr);
    EXPECT_TRUE(gk::rec.texts.empty());
    EXPECT_EQ(r.w, 16);
}
