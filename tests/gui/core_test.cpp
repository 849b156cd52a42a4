// Component base, value sources and the GUI state: hit test and update entry points, the
// mouse-button state machine, child painting and tooltips.
#include "testkit/GuiTestKit.h"

#include <climits>

#include "src/gui/Label.h"
#include "src/gui/LinearGrid.h"
#include "src/gui/ListContainer.h"
#include "src/gui/ValueSource.h"

using namespace gk;

static const char CORE_SRC[] = "test/gui/core";

namespace {

// A leaf that asks guiMouseButton for the buttons in its mask every frame and logs the answers.
struct Probe {
    // c must stay the first member: probeUpdate gets the Component pointer of the probe and casts
    // it straight back to the enclosing Probe.
    Component c;
    // Bit b set means button b is asked and logged every frame; the fixture uses 7 for all three
    // buttons, probeNew defaults to 1 for the left one only.
    uint32_t ask;  // button mask
    int32_t lastX, lastY;
    // One row per button; count[b] is the next free slot, and answers past 64 are silently not
    // recorded, so long tests must drain the log with seen.
    int32_t log[3][64];
    uint32_t count[3];
    uint32_t drops;  // frames in which the left button was dropped on it
};

// Runs for every update pass, hovered or not: it stores the coordinates it was given, counts a
// left-button drop, then logs one guiMouseButton answer per asked button.
void probeUpdate(Component *c, int32_t x, int32_t y) {
    auto *p = reinterpret_cast<Probe *>(c);
    p->lastX = x;
    p->lastY = y;
    if (guiMouseDropped(c, 0)) p->drops++;
    for (int b = 0; b < 3; b++)
        if (p->ask & (1u << b) && p->count[b] < 64) p->log[b][p->count[b]++] = guiMouseButton(c, b);
}

Probe *probeNew(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t ask = 1) {
    // The initialiser runs inside componentNewL; geometry and mask are set only after the record
    // exists.
    auto *p = componentNewL<Probe>(__func__, CORE_SRC, __LINE__, [](Probe *p) {
        componentInit(&p->c, nullptr, componentAtSelf, probeUpdate, componentNoop);
    });
    p->c.x = x, p->c.y = y, p->c.w = w, p->c.h = h;
    p->ask = ask;
    return p;
}

// Returns the answers logged for button b since the last call and empties that log, so each
// expectation covers just the frames stepped in between.
std::vector<int32_t> seen(Probe *p, int b = 0) {
    std::vector<int32_t> v(p->log[b], p->log[b] + p->count[b]);
    p->count[b] = 0;
    return v;
}

// Short names for the guiMouseButton results, keeping the expected vectors readable.
enum { N = GUI_MOUSE_NONE, HO = GUI_MOUSE_HOVER, PR = GUI_MOUSE_PRESSED, RE = GUI_MOUSE_RELEASED, HE = GUI_MOUSE_HELD };

class Core : public GuiTest {
  protected:
    ListContainer *root = nullptr;
    Probe *a = nullptr, *b = nullptr;

    // a sits at x 0..49 and b at x 100..149, both 50 high, so a mouse at x 10 hits a and one at x
    // 110 hits b; a is added first, which the drop cases rely on.
    void SetUp() override {
        GuiTest::SetUp();
        root = listContainerNewL(__func__, CORE_SRC, __LINE__);
        a = probeNew(0, 0, 50, 50, 7);
        b = probeNew(100, 0, 50, 50, 7);
        listContainerAdd(root, &a->c);
        listContainerAdd(root, &b->c);
    }
    void TearDown() override {
        if (root) dispose(&root->c.d);
        GuiTest::TearDown();
    }
    void step() { frame(&root->c, 400, 300); }
};

}  // namespace

// ---------------------------------------------------------------- component base

TEST_F(Core, ComponentDefaultsAndTooltipAnchor) {
    Label *l = labelNewL(__func__, CORE_SRC, __LINE__);
    EXPECT_EQ(std::string(l->c.d.name), "anonymous");
    EXPECT_EQ(l->c.flags, 0u);
    EXPECT_EQ(l->c.find, componentFindSelf);
    EXPECT_EQ(l->c.tooltip.value, nullptr);
    EXPECT_EQ(vsGet(l->c.tooltipAlign).x, 0.5f);
    EXPECT_EQ(vsGet(l->c.tooltipAlign).y, 0.0f);
    Point p = vsGet(l->c.tooltipAnchor);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    l->c.w = 101, l->c.h = 20;
    // The anchor is read on each vsGet, so it follows the size set afterwards: bottom centre, 101
    // wide gives x 50 and 20 high gives y 20.
    p = vsGet(l->c.tooltipAnchor);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 20);
    dispose(&l->c.d);
}

TEST_F(Core, CoordinateChains) {
    root->c.x = 7, root->c.y = 9;
    // b at (100, 0) inside root at (7, 9): (3, 4) becomes (3 + 100 + 7, 4 + 0 + 9) = (110, 13).
    Point p = componentToRoot(&b->c, 3, 4);
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 13);
    Point q = componentFromRoot(&b->c, p.x, p.y);
    EXPECT_EQ(q.x, 3);
    EXPECT_EQ(q.y, 4);
    Point d = componentFromDescendant(&b->c, &b->c, 3, 4);
    EXPECT_EQ(d.x, 3);
    EXPECT_EQ(d.y, 4);
    // Only the offsets below dst are added, not root's own: 3 + 100 = 103, 4 + 0 = 4.
    d = componentFromDescendant(&root->c, &b->c, 3, 4);
    EXPECT_EQ(d.x, 103);
    EXPECT_EQ(d.y, 4);
    // Never added to root, so the test must dispose it itself.
    Probe *stranger = probeNew(5, 5, 1, 1);
    Failure f = failureOf([&] { componentFromDescendant(&root->c, &stranger->c, 0, 0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
    EXPECT_EQ(f.message, "src must be a descendant of dst");
    // A component counts as its own ancestor.
    EXPECT_TRUE(componentIsAncestor(&b->c, &b->c));
    EXPECT_TRUE(componentIsAncestor(&root->c, &b->c));
    EXPECT_FALSE(componentIsAncestor(&b->c, &root->c));
    dispose(&stranger->c.d);
}

TEST_F(Core, FindByName) {
    a->c.d.name = "GoButton";
    // On a leaf, find tests the leaf itself; from root it reaches the child.
    EXPECT_EQ(a->c.find(&a->c, componentHasName, "GoButton"), &a->c);
    EXPECT_EQ(a->c.find(&a->c, componentHasName, "Other"), nullptr);
    EXPECT_EQ(root->c.find(&root->c, componentHasName, "GoButton"), &a->c);
}

TEST_F(Core, DisposingForgetsHoverAndCapture) {
    mouseTo(10, 10);
    press(0);
    step();
    ASSERT_EQ(guiState.captured, &a->c);
    ASSERT_EQ(guiState.hover, &a->c);
    // Disposing the hovered and captured probe clears hover, capture and the capture mask and
    // removes it from root; a is nulled so nothing later touches the freed record.
    dispose(&a->c.d);
    a = nullptr;
    EXPECT_EQ(guiState.hover, nullptr);
    EXPECT_EQ(guiState.captured, nullptr);
    EXPECT_EQ(guiState.captureMask, 0u);
    EXPECT_EQ(listContainerCount(root), 1u);
}

TEST_F(Core, ConstructorsRaiseOutOfMemoryAndFreeFailedRecords) {
    Failure f;
    {
        HookGuard hooks;
        // Every allocation fails while the replacement is in place; the second constructor below
        // runs outside the guard's block.
        omalloc = [](const char *, const char *, int32_t, size_t) -> void * { return nullptr; };
        f = failureOf([] { labelNewL(__func__, CORE_SRC, __LINE__); });
    }
    EXPECT_EQ(f.type, EX_OUT_OF_MEMORY);
    EXPECT_EQ(f.message, "Out of memory");
    // An initialiser that raises after the component was set up: the record is released
    // (the leak check of the sanitizer run watches this).
    f = failureOf([] { linearGridNewL(__func__, CORE_SRC, __LINE__, 0, 0); });
    EXPECT_EQ(f.type, EX_ILLEGAL);
}

// ---------------------------------------------------------------- value sources

TEST(ValueSources, ReadingRules) {
    int32_t i = -5;
    uint8_t u8 = 200, flag = 1, two = 2;
    uint16_t u16 = 60000;
    int64_t i64 = INT64_MIN;
    uint64_t u64 = UINT64_MAX;
    void *nothing = nullptr;
    const char *text = "hi";
    EXPECT_EQ(vsGet(srcInt(&i)), -5);
    EXPECT_EQ(vsGet(srcU8(&u8)), 200u);
    EXPECT_EQ(vsGet(srcU16(&u16)), 60000u);
    EXPECT_EQ(vsGet(srcI64(&i64)), INT64_MIN);
    EXPECT_EQ(vsGet(srcU64(&u64)), UINT64_MAX);
    EXPECT_FALSE(vsGet(srcNotNull(&nothing)));
    EXPECT_TRUE(vsGet(srcNonZero(&i)));
    // Any non-zero byte reads as true, here 2; srcNotBool inverts the same rule.
    EXPECT_TRUE(vsGet(srcBool(&two)));
    EXPECT_FALSE(vsGet(srcNotBool(&flag)));
    flag = 0;
    EXPECT_TRUE(vsGet(srcNotBool(&flag)));
    EXPECT_EQ(std::string(vsGet(srcStr(&text))), "hi");

    // A bound source ignores its stored value.
    VsInt bound = srcInt(&i);
    bound.value = 99;
    EXPECT_EQ(vsGet(bound), -5);

    // A reference follows later changes of a plain source, and reads a bound one by its getter.
    VsUint plain = vsValue<uint32_t>(1);
    VsUint ref = srcRef(&plain);
    plain.value = 7;
    EXPECT_EQ(vsGet(ref), 7u);
    uint32_t var = 11;
    VsUint other = srcUint(&var);
    VsUint ref2 = srcRef(&other);
    EXPECT_EQ(vsGet(ref2), 11u);
    VsUint refRef = srcRef(&ref2);
    var = 12;
    EXPECT_EQ(vsGet(refRef), 12u);

    Sprite pair[2] = {};
    // Non-zero condition picks pair[1], zero picks pair[0]; the IfNot form swaps them.
    EXPECT_EQ(vsGet(srcSpriteIf(&two, pair)), &pair[1]);
    EXPECT_EQ(vsGet(srcSpriteIfNot(&two, pair)), &pair[0]);
    flag = 0;
    EXPECT_EQ(vsGet(srcSpriteIf(&flag, pair)), &pair[0]);
    EXPECT_EQ(vsGet(srcSpriteIfNot(&flag, pair)), &pair[1]);
}

// ---------------------------------------------------------------- GUI state

TEST_F(Core, ScaleRounding) {
    guiState.scale = 1.5;
    glfwSetMousePos(1023, 767);
    // 1024 / 1.5 = 682.67 rounds to 683 and 768 / 1.5 = 512, and the root is resized to that GUI
    // size.
    frame(&root->c, 1024, 768);
    EXPECT_EQ(guiState.width, 683);
    EXPECT_EQ(guiState.height, 512);
    EXPECT_EQ(root->c.w, 683);
    EXPECT_EQ(root->c.h, 512);
    // The update gets rounded GUI units; guiMousePos truncates.
    b->c.x = 0;
    frame(&root->c, 1024, 768);
    // 1023 / 1.5 = 682 and 767 / 1.5 = 511.33 give the same result rounded or truncated; the (1,
    // 1) case below tells them apart: 0.67 rounds to 1 but truncates to 0.
    EXPECT_EQ(b->lastX, 682);
    EXPECT_EQ(b->lastY, 511);
    Point p = guiMousePos(false);
    EXPECT_EQ(p.x, 682);
    EXPECT_EQ(p.y, 511);
    glfwSetMousePos(1, 1);
    frame(&root->c, 1024, 768);
    EXPECT_EQ(b->lastX, 1);
    EXPECT_EQ(b->lastY, 1);
    p = guiMousePos(false);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    glfwSetMousePos(5000, -20);
    // With clamping on, 5000 stops at width - 1 = 682 and -20 at 0.
    p = guiMousePos(true);
    EXPECT_EQ(p.x, 682);
    EXPECT_EQ(p.y, 0);
    // 0.1 x 1.5 = 0.15 still gives 1.
    EXPECT_EQ(guiScaleLength(0.1), 1);
    EXPECT_EQ(guiScaleLength(3), 5);  // 4.5 rounds away from zero
}

TEST_F(Core, QuickClickInOneFrameIsNotLost) {
    mouseTo(10, 10);
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{HO}));
    // Press and release between two frames: the press is reported in one frame and the release is
    // held over to the next, then the probe returns to hover.
    press(0);
    release(0);
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{PR}));
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{RE}));
    EXPECT_EQ(guiState.captured, nullptr);
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{HO}));
}

TEST_F(Core, CaptureByAnotherButtonBlocksPresses) {
    mouseTo(10, 10);
    press(1);
    step();
    // The right button (bit 1) pressed on a gives a the capture with mask 2.
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{PR}));
    seen(a), seen(b);
    mouseTo(110, 10);
    // A left press over b while a holds the capture reaches no one: b reads none and takes no
    // capture.
    press(0);
    step();
    EXPECT_EQ(guiState.hover, &b->c);
    EXPECT_EQ(seen(b), (std::vector<int32_t>{N}));  // B takes no capture
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{HE}));
    EXPECT_EQ(guiState.captured, &a->c);
    EXPECT_EQ(guiState.captureMask, 2u);
    release(1);
    step();
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{RE}));
    EXPECT_EQ(guiState.captured, nullptr);
    // The left button is still down but was pressed earlier: nothing is captured until the next press.
    step();
    EXPECT_EQ(seen(b).back(), HO);
    EXPECT_EQ(guiState.captured, nullptr);
}

TEST_F(Core, DragOffAndBack) {
    mouseTo(10, 10);
    press(0);
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{PR}));
    EXPECT_EQ(seen(b), (std::vector<int32_t>{N}));
    mouseTo(110, 10);
    // While held, a reads held even with the mouse over b, and b reads none.
    step();
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{HE, HE}));
    EXPECT_EQ(seen(b), (std::vector<int32_t>{N, N}));
    release(0);
    step();
    // The release still goes to the capturing a, though hover has moved to b.
    EXPECT_EQ(seen(a), (std::vector<int32_t>{RE}));
    EXPECT_EQ(guiState.hover, &b->c);  // a button would not fire here
    seen(b);
    // And back: the release happens over the pressed component.
    mouseTo(10, 10);
    press(0);
    step();
    mouseTo(110, 10);
    step();
    mouseTo(20, 20);
    release(0);
    step();
    EXPECT_EQ(seen(a), (std::vector<int32_t>{PR, HE, RE}));
    EXPECT_EQ(guiState.hover, &a->c);
}

// A drop: the left button let go over one component after a press that another took, whichever
// of the two the update reaches first. The taker answers the release itself; its own click is
// no drop anywhere.
TEST_F(Core, ADropIsALetGoOverAnotherComponent) {
    const struct {
        int32_t pressX, releaseX;
        uint32_t dropsOnA, dropsOnB;
    } cases[] = {
        {10, 110, 0, 1},  // from A (updated first) onto B
        {110, 10, 1, 0},  // from B onto A
        {10, 20, 0, 0},   // A's own click
    };
    for (const auto &k : cases) {
        // The probes live across all cases, so their counters are reset each time.
        a->drops = b->drops = 0;
        mouseTo(k.pressX, 10);
        press(0);
        step();
        mouseTo(k.releaseX, 10);
        step();
        EXPECT_EQ(a->drops + b->drops, 0u) << "nothing dropped while the button is held";
        release(0);
        step();
        EXPECT_EQ(a->drops, k.dropsOnA) << "pressed at " << k.pressX << ", let go at " << k.releaseX;
        EXPECT_EQ(b->drops, k.dropsOnB) << "pressed at " << k.pressX << ", let go at " << k.releaseX;
        EXPECT_EQ(guiState.captured, nullptr);
        step();
        EXPECT_EQ(a->drops, k.dropsOnA) << "a drop lasts one frame";
        EXPECT_EQ(b->drops, k.dropsOnB);
        // Drains the button logs so they don't fill their 64 slots over the cases.
        seen(a), seen(b);
    }
}

TEST_F(Core, SeveralButtonsCaptured) {
    mouseTo(10, 10);
    press(0);
    press(1);
    step();
    EXPECT_EQ(seen(a, 0), (std::vector<int32_t>{PR}));
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{PR}));
    // Both buttons pressed on a: mask bits 0 and 1 give 3.
    EXPECT_EQ(guiState.captureMask, 3u);
    release(0);
    step();
    EXPECT_EQ(seen(a, 0), (std::vector<int32_t>{RE}));
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{HE}));
    EXPECT_EQ(guiState.captured, &a->c);
    EXPECT_TRUE(guiMouseHeld(&a->c, 1));
    EXPECT_FALSE(guiMouseHeld(&a->c, 0));
    step();
    EXPECT_EQ(seen(a, 0), (std::vector<int32_t>{HO}));  // held through another button only
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{HE}));
    release(1);
    step();
    EXPECT_EQ(seen(a, 1), (std::vector<int32_t>{RE}));
    EXPECT_EQ(guiState.captured, nullptr);
    EXPECT_EQ(guiState.captureMask, 0u);
}

TEST_F(Core, ActiveAndReset) {
    mouseTo(10, 10);
    step();
    EXPECT_TRUE(guiIsActive(&a->c));
    EXPECT_FALSE(guiIsActive(&b->c));
    press(0);
    step();
    mouseTo(110, 10);
    step();
    // A captured component stays active after the mouse leaves it; b, now under the mouse, is not.
    EXPECT_TRUE(guiIsActive(&a->c));
    EXPECT_FALSE(guiIsActive(&b->c));
    guiReset();
    EXPECT_EQ(guiState.hover, nullptr);
    EXPECT_EQ(guiState.captured, nullptr);
    EXPECT_EQ(guiState.captureMask, 0u);
}

// ---------------------------------------------------------------- painting

TEST_F(Core, PaintPushScissors) {
    guiState.scale = 2.0;
    // Scale 2 over an 800 x 600 window gives a 400 x 300 GUI; scissors are in pixels counted up
    // from the bottom.
    guiResize(&root->c, 800, 600);
    guiState.originX = guiState.originY = 0;
    guiState.clipX = guiState.clipY = 0;
    guiState.clipW = 400, guiState.clipH = 300;
    clearRecord();
    struct Case {
        int32_t x, y, w, h;
        int32_t clip[4];
        int32_t scissor[4];
    };
    PaintState outer = paintPush(10, 20, 100, 50);
    EXPECT_EQ(guiState.originX, 10);
    EXPECT_EQ(guiState.originY, 20);
    EXPECT_EQ((std::vector<int32_t>{guiState.clipX, guiState.clipY, guiState.clipW, guiState.clipH}),
              (std::vector<int32_t>{10, 20, 100, 50}));
    // (10, 20, 100, 50) doubled is x 20, width 200, height 100, and y = 600 - (20 + 50) x 2 = 460.
    EXPECT_EQ(rec.scissors.back(), (std::vector<int32_t>{20, 460, 200, 100}));
    PaintState inner = paintPush(-5, -5, 20, 20);
    EXPECT_EQ((std::vector<int32_t>{guiState.clipX, guiState.clipY, guiState.clipW, guiState.clipH}),
              (std::vector<int32_t>{10, 20, 15, 15}));
    // x 10 x 2 = 20, y = 600 - (20 + 15) x 2 = 530, size 15 x 2 = 30.
    EXPECT_EQ(rec.scissors.back(), (std::vector<int32_t>{20, 530, 30, 30}));
    // x 200 lies wholly outside the clip 10..25, so the clip and scissor collapse to empty.
    PaintState empty = paintPush(200, 0, 10, 10);
    EXPECT_EQ((std::vector<int32_t>{guiState.clipX, guiState.clipY, guiState.clipW, guiState.clipH}),
              (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(rec.scissors.back(), (std::vector<int32_t>{0, 600, 0, 0}));
    paintPop(empty);
    paintPop(inner);
    EXPECT_EQ(guiState.clipW, 100);
    paintPop(outer);
    EXPECT_EQ((std::vector<int32_t>{guiState.originX, guiState.originY, guiState.clipX, guiState.clipY,
                                    guiState.clipW, guiState.clipH}),
              (std::vector<int32_t>{0, 0, 0, 0, 400, 300}));
    // Balanced pushes and pops leave no matrix or attribute entries behind.
    EXPECT_EQ(rec.matrixStack.size(), 0u);
    EXPECT_EQ(rec.attribStack.size(), 0u);

    // Halves round away from zero: 3 pixels over 2 units.
    guiState.scale = 1.5;
    guiResize(&root->c, 3, 3);
    guiState.clipX = guiState.clipY = 0, guiState.clipW = guiState.clipH = 2;
    // x 1 x 1.5 = 1.5 rounds to 2, width and height 1.5 round to 2, and y = 3 - 2 = 1 from the
    // bottom.
    PaintState half = paintPush(1, 0, 1, 1);
    EXPECT_EQ(rec.scissors.back(), (std::vector<int32_t>{2, 1, 2, 2}));
    paintPop(half);
}

TEST_F(Core, PaintFrameSetup) {
    // A zero-sized window must produce no calls at all, not even viewport or scissor setup.
    guiResize(&root->c, 0, 0);
    clearRecord();
    guiPaint(&root->c);
    EXPECT_TRUE(rec.calls.empty());  // a minimised window paints nothing at all
    guiResize(&root->c, 320, 200);
    guiPaint(&root->c);
    ASSERT_FALSE(rec.viewports.empty());
    // Viewport and first scissor cover the whole window, and the clip is reset to the GUI size.
    EXPECT_EQ(rec.viewports[0], (std::vector<int32_t>{0, 0, 320, 200}));
    EXPECT_EQ(rec.scissors[0], (std::vector<int32_t>{0, 0, 320, 200}));
    EXPECT_EQ(guiState.clipW, 320);
    EXPECT_EQ(guiState.clipH, 200);
}

namespace {
// The tooltip's box: the pale yellow strip, translated to its place.
struct Box {
    float x, y, w, h;
    bool found;
};
// Takes the first four-vertex strip in the tooltip's fill colour: position from vertex 1's ax and
// ay, width from vertex 3's x, height from vertex 0's y.
Box tooltipBox() {
    for (const Primitive &p : rec.primitives)
        if (p.mode == GL_TRIANGLE_STRIP && p.vertices.size() == 4 && p.vertices[0].colour.argb == 0xFFFFFFBF)
            return Box{p.vertices[1].ax, p.vertices[1].ay, p.vertices[3].x, p.vertices[0].y, true};
    return Box{0, 0, 0, 0, false};
}
}  // namespace

TEST_F(Core, TooltipPlacement) {
    a->c.tooltip = vsValue<const char *>("abc");  // 18 x 10
    struct Case {
        int32_t x, y, w, h;
        float bx, by;
    };
    // On a 200 x 100 screen the 18 x 10 box goes under the bottom centre: 50 + 40 / 2 - 9 = 61 at
    // y 60; bottom 95 + 10 > 100 puts it at 85 - 10 = 75; 2 - 9 = -7 is clamped to 0; 195 - 9 =
    // 186 would end at 204, so 200 - 18 = 182.
    const Case cases[] = {
        {50, 40, 40, 20, 61, 60},    // below, centred
        {50, 85, 40, 10, 61, 75},    // would pass the bottom: directly above the component
        {0, 40, 4, 20, 0, 60},       // would start left of the screen
        {190, 40, 10, 20, 182, 60},  // would pass the right edge
    };
    for (const Case &k : cases) {
        a->c.x = k.x, a->c.y = k.y, a->c.w = k.w, a->c.h = k.h;
        // A frame with the mouse inside makes a the hover before painting; the tooltip needs it.
        mouseTo(k.x + 1, k.y + 1);
        frame(&root->c, 200, 100);
        ASSERT_EQ(guiState.hover, &a->c);
        clearRecord();
        guiPaint(&root->c);
        Box box = tooltipBox();
        ASSERT_TRUE(box.found);
        EXPECT_EQ(box.x, k.bx) << k.x << "," << k.y;
        EXPECT_EQ(box.y, k.by) << k.x << "," << k.y;
        EXPECT_EQ(box.w, 18);
        EXPECT_EQ(box.h, 10);
        ASSERT_EQ(rec.texts.size(), 1u);
        EXPECT_EQ(rec.texts[0].x, k.bx);
        EXPECT_EQ(rec.texts[0].y, k.by);
        EXPECT_EQ(rec.texts[0].colour.argb, 0xBF000000u);
    }
    // No tooltip while something holds the capture, nor for a null text.
    press(0);
    frame(&root->c, 200, 100);
    clearRecord();
    guiPaint(&root->c);
    EXPECT_FALSE(tooltipBox().found);
    release(0);
    frame(&root->c, 200, 100);
    // An empty VsStr gives a null text, so no box is drawn.
    a->c.tooltip = VsStr{};
    clearRecord();
    guiPaint(&root->c);
    EXPECT_FALSE(tooltipBox().found);
}
