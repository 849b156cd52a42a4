#pragma once
// Buttons: a Label with a bevelled face that reacts to the left mouse button. It is drawn
// raised, sunken while held, and calls its click function when the left button is released
// over it. The bool, integer, toggle and action variants bind the button to state and have an
// enabled flag: a disabled button ignores clicks, shows its disabled face and draws its text
// and icons dimmed (argbModLA 0.5, 0.5).
#include <cstdint>

#include "src/gui/Label.h"

struct Button;

typedef void (*ButtonFn)(Button *button);
typedef bool (*ButtonPressedFn)(Button *button);

struct Button {
    Label label;
    VsColor faceColor;
    ButtonFn click;
    uintptr_t clickData[2];   // for the click function (a Window's close button: its Window)
    ButtonPressedFn isPressed;  // draw the face sunken
    uintptr_t actionData[2];  // for the click and action functions (a shared action's button number)
};

struct BoolButton {
    Button button;
    uint32_t selectedFace, normalFace, disabledFace;
    VsBool enabled;
    uint8_t *variable;
    int32_t mode;  // 0 radio (sets value), other: check box (flips the lowest bit)
    uint8_t value;
};

enum : uint32_t {
    INT_BUTTON_SET = 0,     // v = step
    INT_BUTTON_TOGGLE = 1,  // v = (v == step) ? 0 : step
    INT_BUTTON_ADD = 2,     // min(v + step, maximum)
    INT_BUTTON_SUB = 3,     // max(v - step, minimum)
    INT_BUTTON_CYCLE_UP = 4,    // minimum .. maximum - 1, wrapping
    INT_BUTTON_CYCLE_DOWN = 5,
};

struct IntButton {
    Button button;
    uint32_t selectedFace, normalFace, disabledFace;
    VsBool enabled;
    int32_t *variable;
    uint32_t mode;
    int32_t step;
    VsInt minimum;  // default INT32_MIN
    VsInt maximum;  // default INT32_MAX
};

struct ToggleButton {
    Button button;
    uint32_t selectedFace, normalFace, disabledFace;
    VsBool enabled;
    VsBool state;
    ButtonFn action;    // default toggleButtonFlip
    uint8_t showState;  // a disabled toggle button still draws its state
};

struct ActionButton {
    Button button;
    uint32_t normalFace, disabledFace;
    VsBool enabled;
    ButtonFn action;
};

void buttonInit(Button *button);
void boolButtonInit(BoolButton *button, uint8_t *variable, int32_t mode, uint8_t value);
void intButtonInit(IntButton *button, int32_t *variable, uint32_t mode, int32_t step);
void toggleButtonInit(ToggleButton *button);
void actionButtonInit(ActionButton *button, ButtonFn action);

void buttonUpdate(Component *c, int32_t x, int32_t y);
void buttonBackground(Component *c, uintptr_t thickness, uintptr_t second);
bool buttonIsPressed(Button *button);
void toggleButtonFlip(Button *button);
// The integer button's click rule: the new value of v, or false when the click is refused
// (a result outside 32 bits, or a wrapping range below 1 or beyond 32 bits).
bool intButtonApply(uint32_t mode, int32_t v, int32_t step, int32_t minimum, int32_t maximum, int32_t *result);

Button *buttonNewL(const char *func, const char *file, int32_t line);
BoolButton *boolButtonNewL(const char *func, const char *file, int32_t line, uint8_t *variable, int32_t mode,
                           uint8_t value);
IntButton *intButtonNewL(const char *func, const char *file, int32_t line, int32_t *variable, uint32_t mode,
                         int32_t step);
ToggleButton *toggleButtonNewL(const char *func, const char *file, int32_t line);
ActionButton *actionButtonNewL(const char *func, const char *file, int32_t line, ButtonFn action);
