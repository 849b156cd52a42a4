/*
 * Push buttons built on Label, plus four variants that tie a button to a variable or an action. A
 * Button fires its click callback when mouse button 0 is released over it. It draws a border whose
 * look follows its isPressed callback, which by default asks whether the GUI has captured the
 * label. Each variant is reached from a Button pointer by a cast, relying on the Button being its
 * first part, and replaces click, isPressed and the face colour getter. variantColours makes text,
 * icon tints and face follow an enabled switch, and intButtonApply holds IntButton's arithmetic as
 * a function of its own.
 */
#include "src/gui/Button.h"

#include <algorithm>
#include <climits>

#include "Vorn/src/math/Color.h"
#include "src/gui/GUI.h"

static const char VORN_SRC[] = "src/gui/Button";

// ---------------------------------------------------------------- Button

bool buttonIsPressed(Button *b) { return guiState.captured == &b->label.c; }

void buttonInit(Button *b) {
    labelInit(&b->label);
    b->label.insets = Insets{4, 4, 4, 4};
    b->label.textColor = vsValue<uint32_t>(paletteColor(PALETTE_BUTTON_TEXT));
    b->faceColor = vsValue<uint32_t>(paletteColor(PALETTE_FACE));
    b->label.background = Background{1, 0, buttonBackground};
    // The label's update is replaced so that mouse releases become clicks.
    b->label.c.update = buttonUpdate;
    b->click = nullptr;
    b->clickData[0] = b->clickData[1] = 0;
    b->actionData[0] = b->actionData[1] = 0;
    // Variants replace this default with their own pressed test.
    b->isPressed = buttonIsPressed;
}

void buttonUpdate(Component *c, int32_t, int32_t) {
    auto *b = reinterpret_cast<Button *>(c);
    // Fires only when guiMouseButton reports button 0 released, guiPointerOn holds for this
    // component and a click callback is set.
    if (guiMouseButton(c, 0) == GUI_MOUSE_RELEASED && guiPointerOn(c, 0) && b->click) b->click(b);
}

void buttonBackground(Component *c, uintptr_t thickness, uintptr_t) {
    auto *b = reinterpret_cast<Button *>(c);
    // The face colour goes through vsGet, so a variant's face getter decides it; isPressed picks
    // the border's pressed look.
    paintBorder(c->w, c->h, vsGet(b->faceColor), int32_t(thickness), b->isPressed(b), true);
}

// The variants' colour sources: the stored colour, dimmed while the button is disabled.
template <class B> static uint32_t dimmedColour(VsColor *source) {
    auto *b = static_cast<B *>(source->pointer);
    // source->value is the colour stored before the getter was installed, such as the palette text
    // colour from buttonInit.
    return vsGet(b->enabled) ? source->value : argbModLA(source->value, 0.5f, 0.5f);
}

template <class B> static void variantColours(B *b, uint32_t (*faceGetter)(VsColor *)) {
    Label *l = &b->button.label;
    for (LabelIcon &icon : l->icons) {
        icon.tint.pointer = b;
        icon.tint.getter = dimmedColour<B>;
    }
    // Text colour and icon tints keep their stored colours and gain the dimming getter, all
    // pointing back at the variant b.
    l->textColor.pointer = b;
    l->textColor.getter = dimmedColour<B>;
    b->button.faceColor.pointer = b;
    b->button.faceColor.getter = faceGetter;
    // Starts as a plain true value; installing a getter lets enabling follow other state.
    b->enabled = vsValue<bool>(true);
}

template <class B> static void threeFaces(B *b) {
    b->selectedFace = paletteColor(PALETTE_SELECTED);
    b->normalFace = paletteColor(PALETTE_FACE);
    b->disabledFace = paletteColor(PALETTE_DISABLED);
}

// ---------------------------------------------------------------- BoolButton

static uint32_t boolButtonFace(VsColor *source) {
    auto *b = static_cast<BoolButton *>(source->pointer);
    if (!vsGet(b->enabled)) return b->disabledFace;
    // Selected when the variable holds this button's value, so buttons sharing one variable with
    // values 0, 1 and 2 show which one is set.
    return *b->variable == b->value ? b->selectedFace : b->normalFace;
}

static void boolButtonClick(Button *button) {
    auto *b = reinterpret_cast<BoolButton *>(button);
    if (!vsGet(b->enabled)) return;
    // Mode 0 stores value; any other mode flips bit 0 of the variable, turning 0 into 1 and 2 into
    // 3.
    if (b->mode == 0) *b->variable = b->value;
    else *b->variable ^= 1;
}

static bool boolButtonPressed(Button *button) {
    auto *b = reinterpret_cast<BoolButton *>(button);
    if (!vsGet(b->enabled)) return false;
    // The inequality inverts the look of a selected button: selected and not held looks pressed,
    // selected and held looks raised.
    return (*b->variable == b->value) != buttonIsPressed(button);
}

void boolButtonInit(BoolButton *b, uint8_t *variable, int32_t mode, uint8_t value) {
    buttonInit(&b->button);
    threeFaces(b);
    variantColours(b, boolButtonFace);
    b->variable = variable;
    b->mode = mode;
    b->value = value;
    b->button.click = boolButtonClick;
    b->button.isPressed = boolButtonPressed;
}

// ---------------------------------------------------------------- IntButton

bool intButtonApply(uint32_t mode, int32_t v, int32_t step, int32_t minimum, int32_t maximum, int32_t *result) {
    int64_t r;
    switch (mode) {
    case INT_BUTTON_SET: r = step; break;
    case INT_BUTTON_TOGGLE: r = v == step ? 0 : step; break;
    // ADD stops at maximum and SUB at minimum, computed in 64 bits so the step itself cannot wrap.
    case INT_BUTTON_ADD: r = std::min<int64_t>(int64_t(v) + step, maximum); break;
    case INT_BUTTON_SUB: r = std::max<int64_t>(int64_t(v) - step, minimum); break;
    case INT_BUTTON_CYCLE_UP:
    case INT_BUTTON_CYCLE_DOWN: {
        int64_t range = int64_t(maximum) - minimum;
        // The range is maximum minus minimum, so cycling visits minimum .. maximum - 1; an empty
        // or wider-than-int32 range refuses.
        if (range < 1 || range > INT32_MAX) return false;
        int64_t d = mode == INT_BUTTON_CYCLE_UP ? int64_t(step) : -int64_t(step);
        // The second modulo turns a negative remainder into 0 .. range - 1. Example: minimum 0,
        // maximum 3, v 0 cycling down by 1: (0 - 1) % 3 = -1, plus 3 is 2, and 2 % 3 = 2.
        r = ((int64_t(v) + d - minimum) % range + range) % range + minimum;
        break;
    }
    default: r = step; break;
    }
    // A result outside int32, such as ADD with a large negative step, returns false and leaves
    // *result unwritten.
    if (r < INT32_MIN || r > INT32_MAX) return false;
    *result = int32_t(r);
    return true;
}

// Only SET and TOGGLE show the selected face and the inverted press look.
static bool intButtonSelectable(const IntButton *b) { return b->mode == INT_BUTTON_SET || b->mode == INT_BUTTON_TOGGLE; }

static uint32_t intButtonFace(VsColor *source) {
    auto *b = static_cast<IntButton *>(source->pointer);
    if (!vsGet(b->enabled)) return b->disabledFace;
    return intButtonSelectable(b) && *b->variable == b->step ? b->selectedFace : b->normalFace;
}

static void intButtonClick(Button *button) {
    auto *b = reinterpret_cast<IntButton *>(button);
    if (!vsGet(b->enabled)) return;
    int32_t r;
    // Bounds are read through vsGet on each click, and a refused result leaves the variable
    // unchanged.
    if (intButtonApply(b->mode, *b->variable, b->step, vsGet(b->minimum), vsGet(b->maximum), &r)) *b->variable = r;
}

static bool intButtonPressed(Button *button) {
    auto *b = reinterpret_cast<IntButton *>(button);
    if (!vsGet(b->enabled)) return false;
    bool held = buttonIsPressed(button);
    if (!intButtonSelectable(b)) return held;
    return (*b->variable == b->step) != held;
}

void intButtonInit(IntButton *b, int32_t *variable, uint32_t mode, int32_t step) {
    buttonInit(&b->button);
    threeFaces(b);
    variantColours(b, intButtonFace);
    b->variable = variable;
    b->mode = mode;
    b->step = step;
    // Bounds default to the whole int32 range, so ADD and SUB stop only at the int32 limits until
    // they are set.
    b->minimum = vsValue<int32_t>(INT32_MIN);
    b->maximum = vsValue<int32_t>(INT32_MAX);
    b->button.click = intButtonClick;
    b->button.isPressed = intButtonPressed;
}

// ---------------------------------------------------------------- ToggleButton

void toggleButtonFlip(Button *button) {
    auto *b = reinterpret_cast<ToggleButton *>(button);
    // The default action just flips the stored value of state.
    b->state.value = !b->state.value;
}

static uint32_t toggleButtonFace(VsColor *source) {
    auto *b = static_cast<ToggleButton *>(source->pointer);
    if (!vsGet(b->enabled)) return b->disabledFace;
    return vsGet(b->state) ? b->selectedFace : b->normalFace;
}

static void toggleButtonClick(Button *button) {
    auto *b = reinterpret_cast<ToggleButton *>(button);
    if (vsGet(b->enabled) && b->action) b->action(button);
}

static bool toggleButtonPressed(Button *button) {
    auto *b = reinterpret_cast<ToggleButton *>(button);
    // A disabled toggle looks pressed only when showState is set and state is true.
    if (!vsGet(b->enabled)) return b->showState && vsGet(b->state);
    return vsGet(b->state) != buttonIsPressed(button);
}

void toggleButtonInit(ToggleButton *b) {
    buttonInit(&b->button);
    threeFaces(b);
    variantColours(b, toggleButtonFace);
    b->state = vsValue<bool>(false);
    // Replacing action lets a click do something else while the face still shows state.
    b->action = toggleButtonFlip;
    b->showState = 0;
    b->button.click = toggleButtonClick;
    b->button.isPressed = toggleButtonPressed;
}

// ---------------------------------------------------------------- ActionButton

static uint32_t actionButtonFace(VsColor *source) {
    auto *b = static_cast<ActionButton *>(source->pointer);
    return vsGet(b->enabled) ? b->normalFace : b->disabledFace;
}

static void actionButtonClick(Button *button) {
    auto *b = reinterpret_cast<ActionButton *>(button);
    if (vsGet(b->enabled) && b->action) b->action(button);
}

static bool actionButtonPressed(Button *button) {
    auto *b = reinterpret_cast<ActionButton *>(button);
    // Shows pressed only while enabled.
    return vsGet(b->enabled) && buttonIsPressed(button);
}

void actionButtonInit(ActionButton *b, ButtonFn action) {
    buttonInit(&b->button);
    // Only two faces: action buttons have no selected look, so selectedFace is never set.
    b->normalFace = paletteColor(PALETTE_FACE);
    b->disabledFace = paletteColor(PALETTE_DISABLED);
    variantColours(b, actionButtonFace);
    b->action = action;
    b->button.click = actionButtonClick;
    b->button.isPressed = actionButtonPressed;
}

// ---------------------------------------------------------------- constructors

Button *buttonNewL(const char *func, const char *file, int32_t line) {
    // Each constructor has componentNewL allocate the component and run the matching init in a
    // lambda that captures the arguments by value.
    return componentNewL<Button>(func, file, line, [](Button *b) { buttonInit(b); });
}

BoolButton *boolButtonNewL(const char *func, const char *file, int32_t line, uint8_t *variable, int32_t mode,
                           uint8_t value) {
    return componentNewL<BoolButton>(func, file, line, [=](BoolButton *b) { boolButtonInit(b, variable, mode, value); });
}

IntButton *intButtonNewL(const char *func, const char *file, int32_t line, int32_t *variable, uint32_t mode,
                         int32_t step) {
    return componentNewL<IntButton>(func, file, line, [=](IntButton *b) { intButtonInit(b, variable, mode, step); });
}

ToggleButton *toggleButtonNewL(const char *func, const char *file, int32_t line) {
    return componentNewL<ToggleButton>(func, file, line, [](ToggleButton *b) { toggleButtonInit(b); });
}

ActionButton *actionButtonNewL(const char *func, const char *file, int32_t line, ButtonFn action) {
    return componentNewL<ActionButton>(func, file, line, [=](ActionButton *b) { actionButtonInit(b, action); });
}
