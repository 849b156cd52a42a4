/*
 * Turns the window layer's key, button and wheel callbacks into per-frame state bytes, which
 * inputSwap clears and refills once per frame.
 */
#include "Vorn/src/tk/Input.h"

#include "Vorn/src/glfw/glfw2.h"

static_assert(VK_STATE_COUNT == GLFW_KEY_LAST + 1, "one state byte per key code");
static_assert(MB_STATE_COUNT == GLFW_MOUSE_BUTTON_LAST + 1, "one state byte per mouse button");

uint8_t vkState[VK_STATE_COUNT];
uint8_t mbState[MB_STATE_COUNT];
int32_t mouseWheel = 0;

static void record(uint8_t *state, int action) {
    // Repeats and other actions change nothing; a tap within one frame leaves PRESSED and RELEASED
    // both set and HELD clear.
    if (action == GLFW_RELEASE) *state = uint8_t((*state & ~INPUT_HELD) | INPUT_RELEASED);
    else if (action == GLFW_PRESS) *state |= INPUT_HELD | INPUT_PRESSED;
}

static void keyCallback(int key, int action) {
    if (key < 0 || key >= VK_STATE_COUNT) return;
    record(&vkState[key], action);
}

static void mouseButtonCallback(int button, int action) {
    if (button < 0 || button >= MB_STATE_COUNT) return;
    record(&mbState[button], action);
}

// Because inputSwap zeroes the window layer's wheel before polling, this position is the wheel
// movement of the frame.
static void mouseWheelCallback(int position) { mouseWheel = position; }

void inputRegister() {
    glfwSetKeyCallback(keyCallback);
    glfwSetMouseButtonCallback(mouseButtonCallback);
    glfwSetMouseWheelCallback(mouseWheelCallback);
    glfwDisable(GLFW_AUTO_POLL_EVENTS);
}

void inputSwap() {
    for (uint8_t &b : vkState) b &= INPUT_HELD;
    for (uint8_t &b : mbState) b &= INPUT_HELD;
    mouseWheel = 0;
    glfwSetMouseWheel(0);
    glfwPollEvents();
}
