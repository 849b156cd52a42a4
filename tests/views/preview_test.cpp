// Model preview: fitting the model to the component, and turning it with the right button.
#include <gtest/gtest.h>

#include "src/ModelPreview.h"
#include "testkit/GuiTestKit.h"

namespace {

using gk::frame;
using gk::mouseTo;
using gk::press;
using gk::release;

class Preview : public gk::GuiTest {
  protected:
    ModelPreview *preview = nullptr;
    void SetUp() override {
        GuiTest::SetUp();
        preview = modelPreviewNewL(__func__, "tests", __LINE__, nullptr);
        preview->rotatable = 1;
    }
    void TearDown() override {
        dispose(&preview->c.d);
        GuiTest::TearDown();
    }
    // One frame of a 200 x 100 screen whose root is the preview, the mouse at (x, y).
    void at(int32_t x, int32_t y) {
        mouseTo(x, y);
        frame(&preview->c, 200, 100);
    }
};

TEST_F(Preview, StartsWithTheDefaults) {
    ModelPreview *p = modelPreviewNewL(__func__, "tests", __LINE__, nullptr);
    EXPECT_EQ(p->background.paint, nullptr);
    EXPECT_EQ(p->user, nullptr);
    EXPECT_EQ(vsGet(p->scale), 1.0);
    EXPECT_EQ(p->yaw, 0.0f);
    EXPECT_EQ(p->pitch, 0.0f);
    EXPECT_EQ(p->rotatable, 0);
    EXPECT_EQ(p->aspect, 1.0f);
    EXPECT_EQ(p->offset.x, 0.0f);
    EXPECT_EQ(p->offset.z, 0.0f);
    dispose(&p->c.d);
}

TEST_F(Preview, TheModelFitsTheNarrowerSide) {
    struct Case {
        float aspect;
        double scale;
        int32_t w, h;
        double k;
    };
    const Case cases[] = {
        {4.0f / 3.0f, 1.0, 200, 48, 24.0},  // wide component: the height decides
        {4.0f / 3.0f, 1.0, 48, 200, 18.0},  // tall component: the width decides
        {4.0f / 3.0f, 2.0, 48, 200, 36.0},
        {1.0f, 1.0, 100, 100, 50.0},
        {1.0f, 0.5, 100, 60, 15.0},
    };
    for (const Case &c : cases) {
        preview->aspect = c.aspect;
        preview->scale = vsValue(c.scale);
        EXPECT_NEAR(modelPreviewFit(preview, c.w, c.h), c.k, 1e-5) << c.w << " x " << c.h;
    }
}

TEST_F(Preview, DraggingTurnsTheYawRoundTheCircle) {
    preview->yaw = 350.0f;
    at(100, 50);
    press(1);
    at(100, 50);
    at(120, 50);
    EXPECT_FLOAT_EQ(preview->yaw, 10.0f);
    release(1);
    at(120, 50);

    preview->yaw = 10.0f;
    press(1);
    at(120, 50);
    at(100, 50);
    EXPECT_FLOAT_EQ(preview->yaw, 350.0f);
    release(1);
    at(100, 50);
}

TEST_F(Preview, ThePitchStopsAtTheSideAndTopViews) {
    preview->pitch = 30.0f;
    at(100, 10);
    press(1);
    at(100, 10);
    at(100, 95);  // 85 units down: beyond the top view
    EXPECT_FLOAT_EQ(preview->pitch, 90.0f);
    at(100, 0);   // back up past the side view
    EXPECT_FLOAT_EQ(preview->pitch, 20.0f);
    release(1);
    at(100, 0);
    // A new drag continues from the clamped value.
    preview->pitch = 90.0f;
    press(1);
    at(100, 50);
    at(100, 40);
    EXPECT_FLOAT_EQ(preview->pitch, 80.0f);
    at(100, 99);
    EXPECT_FLOAT_EQ(preview->pitch, 90.0f);
    release(1);
    at(100, 99);
}

TEST_F(Preview, AFixedPreviewIgnoresTheRightButton) {
    preview->rotatable = 0;
    preview->yaw = 45.0f;
    at(100, 50);
    press(1);
    at(100, 50);
    EXPECT_EQ(guiState.captured, nullptr);  // not even captured
    at(150, 80);
    EXPECT_EQ(preview->yaw, 45.0f);
    EXPECT_EQ(preview->pitch, 0.0f);
    release(1);
    at(150, 80);
}

}  // namespace
