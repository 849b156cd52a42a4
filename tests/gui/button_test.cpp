// Buttons: clicks through the mouse-button machine, every integer mode, faces, the pressed
// rule and dimming of disabled variants.
#include "testkit/GuiTestKit.h"

#include <climits>

#include "src/gui/Button.h"
#include "src/gui/ListContainer.h"

using namespace gk;

// Source tag passed, with __func__ and __LINE__, to each constructor in this file.
static const char BUTTON_SRC[] = "test/gui/button";

namespace {

// Counts clicks for the plain button's callback, which receives only the Button. SetUp resets it
// for each test.
int clicks = 0;
void countClick(Button *) { clicks++; }

// Each test gets a fresh ListContainer root to place buttons in, and TearDown disposes that root.
class Buttons : public GuiTest {
  protected:
    ListContainer *root = nullptr;

    void SetUp() override {
        GuiTest::SetUp();
        clicks = 0;
        root = listContainerNewL(__func__, BUTTON_SRC, __LINE__);
    }
    void TearDown() override {
        dispose(&root->c.d);
        GuiTest::TearDown();
    }
    // Gives every placed button the same rectangle from (10,10) to (70,30), so (20,20) lands on it
    // and (150,80) misses it. The cast to Component relies on Component being the first member of
    // each variant.
    template <class B> B *place(B *b) {
        Component *c = reinterpret_cast<Component *>(b);
        c->x = 10, c->y = 10, c->w = 60, c->h = 20;
        listContainerAdd(root, c);
        return b;
    }
    // Input takes effect only when a frame runs over the 200 by 100 root.
    void step() { frame(&root->c, 200, 100); }
    // Press and release fall in separate frames because the button acts on release while the
    // pointer is over it.
    void clickAt(double x, double y) {
        mouseTo(x, y);
        press();
        step();
        release();
        step();
    }
};

}  // namespace

TEST_F(Buttons, ClickOnReleaseOverTheButton) {
    Button *b = place(buttonNewL(__func__, BUTTON_SRC, __LINE__));
    b->click = countClick;
    EXPECT_EQ(b->label.insets.left, 4);
    // Palette colour 2 is the plain face and colour 5 the label text. Colour 3 marks a selected
    // face and colour 4 a disabled one in the tests below.
    EXPECT_EQ(vsGet(b->faceColor), paletteDefault.colors[2]);
    EXPECT_EQ(vsGet(b->label.textColor), paletteDefault.colors[5]);
    mouseTo(20, 20);
    press();
    step();
    // Pressed after the press frame, but the click comes only with the release.
    EXPECT_TRUE(b->isPressed(b));
    EXPECT_EQ(clicks, 0);
    release();
    step();
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(b->isPressed(b));
    // A further frame with no input adds no click.
    step();
    EXPECT_EQ(clicks, 1);

    // Pressed, dragged off and released elsewhere: sunken until the release, no click.
    press();
    step();
    mouseTo(150, 80);
    step();
    EXPECT_TRUE(b->isPressed(b));
    // Clearing the record before painting makes primitive 0 the button's face.
    clearRecord();
    b->label.c.paint(&b->label.c);
    const Primitive &face = rec.primitives.at(0);
    EXPECT_EQ(face.vertices[0].colour.argb, paletteDefault.colors[2]);  // the fill
    EXPECT_LT(face.vertices[4].colour.r, face.vertices[12].colour.r);   // sunken: dark top, light bottom
    release();
    step();
    EXPECT_EQ(clicks, 1);  // still only the first click
    EXPECT_FALSE(b->isPressed(b));
}

// The radio is bound with arguments 0, 1 and the check box with 1, 1. The radio's face turns
// selected when the bound byte is 1.
TEST_F(Buttons, BoolButtons) {
    uint8_t choice = 1, check = 2;
    BoolButton *radio = place(boolButtonNewL(__func__, BUTTON_SRC, __LINE__, &choice, 0, 1));
    EXPECT_EQ(vsGet(radio->button.faceColor), paletteDefault.colors[3]);  // selected
    EXPECT_TRUE(radio->button.isPressed(&radio->button));
    mouseTo(20, 20);
    press();
    step();
    // A selected radio shows as raised while the mouse holds it and turns pressed again after the
    // release.
    EXPECT_FALSE(radio->button.isPressed(&radio->button));  // pops out while held
    release();
    step();
    EXPECT_EQ(choice, 1);
    EXPECT_TRUE(radio->button.isPressed(&radio->button));
    // The face follows the bound byte as soon as it changes, with no frame in between, because
    // vsGet reads it on demand.
    choice = 0;
    EXPECT_EQ(vsGet(radio->button.faceColor), paletteDefault.colors[2]);
    clickAt(20, 20);
    EXPECT_EQ(choice, 1);

    // Disposing the radio's label component takes it out of the root, so the check box placed next
    // gets the clicks.
    dispose(&radio->button.label.c.d);
    BoolButton *box = place(boolButtonNewL(__func__, BUTTON_SRC, __LINE__, &check, 1, 1));
    clickAt(20, 20);
    // Each click flips the 1 bit of the byte and keeps the 2 bit: 2 becomes 3, then 2 again.
    EXPECT_EQ(check, 3);
    clickAt(20, 20);
    EXPECT_EQ(check, 2);
    // Once disabled, the box ignores the click, shows the disabled face and is never drawn
    // pressed.
    box->enabled.value = false;
    clickAt(20, 20);
    EXPECT_EQ(check, 2);
    EXPECT_EQ(vsGet(box->button.faceColor), paletteDefault.colors[4]);
    EXPECT_FALSE(box->button.isPressed(&box->button));
}

// Each row gives a mode, a value, a step and a range, and expects either a refusal or a result.
// Mode 0 sets the step. Mode 1 toggles between the step and 0. Modes 2 and 3 add and subtract,
// clamping at the range ends. Modes 4 and 5 cycle up and down within min to max - 1. An unknown
// mode such as 9 sets the step, as mode 0 does.
TEST(IntButtonRule, EveryMode) {
    struct Case {
        uint32_t mode;
        int32_t v, step, min, max;
        bool accepted;
        int32_t result;
    };
    const Case cases[] = {
        {0, 5, 3, INT_MIN, INT_MAX, true, 3},
        {1, 3, 3, INT_MIN, INT_MAX, true, 0},
        {1, 4, 3, INT_MIN, INT_MAX, true, 3},
        {2, 10, 5, INT_MIN, 12, true, 12},
        {2, 3, 5, INT_MIN, 12, true, 8},
        {2, INT_MAX - 1, 5, INT_MIN, INT_MAX, true, INT_MAX},  // no overflow at the top
        {3, INT_MIN + 1, 5, INT_MIN, INT_MAX, true, INT_MIN},  // nor at the bottom
        {3, INT_MAX, -5, INT_MIN, INT_MAX, false, 0},          // beyond 32 bits: refused
        {2, INT_MIN, -5, INT_MIN, INT_MAX, false, 0},
        {4, 0, 1, 0, 3, true, 1},
        {4, 1, 1, 0, 3, true, 2},
        {4, 2, 1, 0, 3, true, 0},  // the maximum itself is never reached
        {5, 0, 1, 0, 3, true, 2},
        {5, -7, 1, 0, 3, true, 1},
        {4, 0, 1, 5, 5, false, 0},              // an empty range
        {4, 0, 1, INT_MIN, INT_MAX, false, 0},  // the default range does not fit 32 bits
        {5, 0, 1, -(1 << 30), 1 << 30, false, 0},
        {4, INT_MAX - 2, 5, -1, INT_MAX - 1, true, 3},  // a range of INT_MAX, computed without overflow
        {5, INT_MIN, 1, INT_MIN, -1, true, -2},  // wraps from the bottom to maximum - 1
        {9, 4, 7, INT_MIN, INT_MAX, true, 7},
    };
    for (const Case &k : cases) {
        int32_t r = 0;
        bool ok = intButtonApply(k.mode, k.v, k.step, k.min, k.max, &r);
        EXPECT_EQ(ok, k.accepted) << "mode " << k.mode << " v " << k.v;
        // The result is compared only on acceptance, since r means nothing after a refusal.
        if (ok && k.accepted) {
            EXPECT_EQ(r, k.result) << "mode " << k.mode << " v " << k.v;
        }
    }
}

TEST_F(Buttons, IntButtonsClickFaceAndPressed) {
    int32_t v = 10;
    // 10 + 5 = 15 exceeds the maximum 12, so the click leaves 12. The minimum keeps its default of
    // INT_MIN.
    IntButton *plus = place(intButtonNewL(__func__, BUTTON_SRC, __LINE__, &v, INT_BUTTON_ADD, 5));
    plus->maximum.value = 12;
    EXPECT_EQ(plus->minimum.value, INT_MIN);
    EXPECT_EQ(vsGet(plus->button.faceColor), paletteDefault.colors[2]);  // never selected
    clickAt(20, 20);
    EXPECT_EQ(v, 12);
    dispose(&plus->button.label.c.d);

    // Cycling up with step 1 in the range 0 to 3 goes 1, 2, then wraps to 0, because 3 itself is
    // never reached.
    IntButton *cycle = place(intButtonNewL(__func__, BUTTON_SRC, __LINE__, &v, INT_BUTTON_CYCLE_UP, 1));
    cycle->maximum.value = 3;
    cycle->minimum.value = 0;
    v = 0;
    std::vector<int32_t> seen;
    for (int i = 0; i < 3; i++) {
        clickAt(20, 20);
        seen.push_back(v);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 0}));
    // With the default range the wrapping modes refuse the click.
    cycle->maximum.value = INT_MAX;
    cycle->minimum.value = INT_MIN;
    clickAt(20, 20);
    EXPECT_EQ(v, 0);
    dispose(&cycle->button.label.c.d);

    // A set button shows as selected and pressed exactly while the bound value equals its step.
    // Disabling it drops both looks even though v is still 4.
    IntButton *set = place(intButtonNewL(__func__, BUTTON_SRC, __LINE__, &v, INT_BUTTON_SET, 4));
    EXPECT_EQ(vsGet(set->button.faceColor), paletteDefault.colors[2]);
    EXPECT_FALSE(set->button.isPressed(&set->button));
    clickAt(20, 20);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(vsGet(set->button.faceColor), paletteDefault.colors[3]);
    EXPECT_TRUE(set->button.isPressed(&set->button));
    set->enabled.value = false;
    EXPECT_EQ(vsGet(set->button.faceColor), paletteDefault.colors[4]);
    EXPECT_FALSE(set->button.isPressed(&set->button));
    dispose(&set->button.label.c.d);

    // The toggle alternates the value between 0 and its step: 4 becomes 0, then 4 again.
    place(intButtonNewL(__func__, BUTTON_SRC, __LINE__, &v, INT_BUTTON_TOGGLE, 4));
    clickAt(20, 20);
    EXPECT_EQ(v, 0);
    clickAt(20, 20);
    EXPECT_EQ(v, 4);
}

namespace {
// Counts calls of the action button's callback, kept apart from the plain button's clicks.
int actions = 0;
void countAction(Button *) { actions++; }
}  // namespace

TEST_F(Buttons, ToggleAndActionButtons) {
    ToggleButton *t = place(toggleButtonNewL(__func__, BUTTON_SRC, __LINE__));
    EXPECT_FALSE(vsGet(t->state));
    clickAt(20, 20);
    EXPECT_TRUE(vsGet(t->state));
    EXPECT_EQ(vsGet(t->button.faceColor), paletteDefault.colors[3]);
    EXPECT_TRUE(t->button.isPressed(&t->button));
    // A disabled toggle hides its state unless showState is set, which brings the pressed look
    // back.
    t->enabled.value = false;
    EXPECT_FALSE(t->button.isPressed(&t->button));  // disabled, state not shown
    t->showState = 1;
    EXPECT_TRUE(t->button.isPressed(&t->button));
    clickAt(20, 20);
    EXPECT_TRUE(vsGet(t->state));  // a disabled button ignores the click
    dispose(&t->button.label.c.d);

    actions = 0;
    ActionButton *a = place(actionButtonNewL(__func__, BUTTON_SRC, __LINE__, countAction));
    clickAt(20, 20);
    EXPECT_EQ(actions, 1);
    mouseTo(20, 20);
    press();
    step();
    EXPECT_TRUE(a->button.isPressed(&a->button));
    // Disabling during the hold cancels the action, so the release that follows does nothing.
    a->enabled.value = false;
    EXPECT_FALSE(a->button.isPressed(&a->button));
    release();
    step();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(vsGet(a->button.faceColor), paletteDefault.colors[4]);
}

// These buttons are never placed in the root, so the test disposes each label itself at the end.
TEST_F(Buttons, DisabledVariantsDrawDimmed) {
    uint8_t flag = 0;
    int32_t n = 0;
    BoolButton *b = boolButtonNewL(__func__, BUTTON_SRC, __LINE__, &flag, 0, 1);
    IntButton *i = intButtonNewL(__func__, BUTTON_SRC, __LINE__, &n, 0, 1);
    ToggleButton *t = toggleButtonNewL(__func__, BUTTON_SRC, __LINE__);
    ActionButton *a = actionButtonNewL(__func__, BUTTON_SRC, __LINE__, countAction);
    Button *plain = buttonNewL(__func__, BUTTON_SRC, __LINE__);
    Label *labels[] = {&b->button.label, &i->button.label, &t->button.label, &a->button.label};
    // Dimming halves the alpha of the text colour: 0xFF000000 is read back as 0x80000000.
    b->enabled.value = i->enabled.value = t->enabled.value = a->enabled.value = false;
    for (Label *l : labels) {
        EXPECT_EQ(vsGet(l->textColor), 0x80000000u);
        EXPECT_EQ(vsGet(l->icons[0].tint), 0x80808080u);  // FFFFFFFF dimmed, each half rounded up
        EXPECT_EQ(l->textColor.value, 0xFF000000u);      // the stored colour stays
    }
    // The dimmed colour reaches the text's draw call.
    a->button.label.text = vsValue<const char *>("Go");
    // The label needs a size before paint records its text.
    a->button.label.c.w = 40, a->button.label.c.h = 20;
    clearRecord();
    a->button.label.c.paint(&a->button.label.c);
    ASSERT_EQ(rec.texts.size(), 1u);
    EXPECT_EQ(rec.texts[0].colour.argb, 0x80000000u);
    b->enabled.value = true;
    // Enabling again restores the full colour, because dimming is applied on read and never
    // stored.
    EXPECT_EQ(vsGet(b->button.label.textColor), 0xFF000000u);
    EXPECT_EQ(vsGet(plain->label.textColor), 0xFF000000u);  // a plain button never dims
    for (Label *l : labels) dispose(&l->c.d);
    dispose(&plain->label.c.d);
}
