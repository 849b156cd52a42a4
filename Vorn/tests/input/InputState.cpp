// Key-code translation and the per-frame key, button and wheel state, driven through the
// window layer's event seam (no window, no display).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"

namespace {

// Key codes of the system library (GLFW 3) as it reports them.
enum SystemKey {
    SK_SPACE = 32, SK_A = 65, SK_D = 68, SK_S = 83, SK_W = 87, SK_Z = 90, SK_GRAVE = 96, SK_WORLD_1 = 161,
    SK_ESCAPE = 256, SK_ENTER = 257, SK_TAB = 258, SK_BACKSPACE = 259, SK_INSERT = 260, SK_DELETE = 261,
    SK_RIGHT = 262, SK_LEFT = 263, SK_DOWN = 264, SK_UP = 265, SK_PAGE_UP = 266, SK_PAGE_DOWN = 267,
    SK_HOME = 268, SK_END = 269, SK_CAPS_LOCK = 280, SK_SCROLL_LOCK = 281, SK_NUM_LOCK = 282,
    SK_PRINT_SCREEN = 283, SK_PAUSE = 284, SK_F1 = 290, SK_F12 = 301, SK_F25 = 314, SK_KP_0 = 320,
    SK_KP_9 = 329, SK_KP_DECIMAL = 330, SK_KP_DIVIDE = 331, SK_KP_MULTIPLY = 332, SK_KP_SUBTRACT = 333,
    SK_KP_ADD = 334, SK_KP_ENTER = 335, SK_KP_EQUAL = 336, SK_LEFT_SHIFT = 340, SK_LEFT_CONTROL = 341,
    SK_LEFT_ALT = 342, SK_LEFT_SUPER = 343, SK_RIGHT_SHIFT = 344, SK_RIGHT_CONTROL = 345, SK_RIGHT_ALT = 346,
    SK_RIGHT_SUPER = 347, SK_MENU = 348,
};

struct KeyCase {
    int system;
    int expected;
};

const KeyCase specialKeys[] = {
    {SK_ESCAPE, GLFW_KEY_ESC}, {SK_ENTER, GLFW_KEY_ENTER}, {SK_TAB, GLFW_KEY_TAB},
    {SK_BACKSPACE, GLFW_KEY_BACKSPACE}, {SK_INSERT, GLFW_KEY_INSERT}, {SK_DELETE, GLFW_KEY_DEL},
    {SK_RIGHT, GLFW_KEY_RIGHT}, {SK_LEFT, GLFW_KEY_LEFT}, {SK_DOWN, GLFW_KEY_DOWN}, {SK_UP, GLFW_KEY_UP},
    {SK_PAGE_UP, GLFW_KEY_PAGEUP}, {SK_PAGE_DOWN, GLFW_KEY_PAGEDOWN}, {SK_HOME, GLFW_KEY_HOME},
    {SK_END, GLFW_KEY_END}, {SK_CAPS_LOCK, GLFW_KEY_CAPS_LOCK}, {SK_SCROLL_LOCK, GLFW_KEY_SCROLL_LOCK},
    {SK_NUM_LOCK, GLFW_KEY_KP_NUM_LOCK}, {SK_PAUSE, GLFW_KEY_PAUSE},
    {SK_KP_DECIMAL, GLFW_KEY_KP_DECIMAL}, {SK_KP_DIVIDE, GLFW_KEY_KP_DIVIDE},
    {SK_KP_MULTIPLY, GLFW_KEY_KP_MULTIPLY}, {SK_KP_SUBTRACT, GLFW_KEY_KP_SUBTRACT},
    {SK_KP_ADD, GLFW_KEY_KP_ADD}, {SK_KP_ENTER, GLFW_KEY_KP_ENTER}, {SK_KP_EQUAL, GLFW_KEY_KP_EQUAL},
    {SK_LEFT_SHIFT, GLFW_KEY_LSHIFT}, {SK_LEFT_CONTROL, GLFW_KEY_LCTRL}, {SK_LEFT_ALT, GLFW_KEY_LALT},
    {SK_LEFT_SUPER, GLFW_KEY_LSUPER}, {SK_RIGHT_SHIFT, GLFW_KEY_RSHIFT}, {SK_RIGHT_CONTROL, GLFW_KEY_RCTRL},
    {SK_RIGHT_ALT, GLFW_KEY_RALT}, {SK_RIGHT_SUPER, GLFW_KEY_RSUPER}, {SK_MENU, GLFW_KEY_MENU},
};

TEST(KeyTranslation, SpecialKeysHaveTheirClassicCodes) {
    for (const KeyCase &c : specialKeys) EXPECT_EQ(glfwTranslateSystemKey(c.system), c.expected) << c.system;
    // The numbers other parts of the program rely on.
    EXPECT_EQ(GLFW_KEY_ESC, 257);
    EXPECT_EQ(GLFW_KEY_F1, 258);
    EXPECT_EQ(GLFW_KEY_F12, 269);
    EXPECT_EQ(GLFW_KEY_UP, 283);
    EXPECT_EQ(GLFW_KEY_RIGHT, 286);
    EXPECT_EQ(GLFW_KEY_LSHIFT, 287);
    EXPECT_EQ(GLFW_KEY_RCTRL, 290);
    EXPECT_EQ(GLFW_KEY_ENTER, 294);
    EXPECT_EQ(GLFW_KEY_BACKSPACE, 295);
    EXPECT_EQ(GLFW_KEY_DEL, 297);
    EXPECT_EQ(GLFW_KEY_LAST, 325);
    for (int i = 0; i < 25; i++) EXPECT_EQ(glfwTranslateSystemKey(SK_F1 + i), GLFW_KEY_F1 + i);
    for (int i = 0; i < 10; i++) EXPECT_EQ(glfwTranslateSystemKey(SK_KP_0 + i), GLFW_KEY_KP_0 + i);
}

TEST(KeyTranslation, EverySystemSpecialKeyButPrintScreenGetsADistinctCode) {
    std::set<int> seen;
    int mapped = 0;
    for (int k = 256; k <= 400; k++) {
        int code = glfwTranslateSystemKey(k);
        if (code < 0) continue;
        mapped++;
        EXPECT_GE(code, GLFW_KEY_SPECIAL + 1) << k;
        EXPECT_LE(code, GLFW_KEY_LAST) << k;
        EXPECT_TRUE(seen.insert(code).second) << "code " << code << " given twice";
    }
    // All 70 special keys of the system library except print screen, onto 257..325.
    EXPECT_EQ(mapped, 69);
    EXPECT_EQ(glfwTranslateSystemKey(SK_PRINT_SCREEN), GLFW_KEY_UNKNOWN);
    EXPECT_EQ(glfwTranslateSystemKey(-1), GLFW_KEY_UNKNOWN);
    EXPECT_EQ(glfwTranslateSystemKey(349), GLFW_KEY_UNKNOWN);
}

TEST(KeyTranslation, PrintableKeysAreTheirUpperCaseCharacter) {
    for (int k : {int(SK_SPACE), int(SK_A), int(SK_D), int(SK_S), int(SK_W), int(SK_Z), int(SK_GRAVE), int(SK_WORLD_1), int('0'), int('9'), int(','), int('/'), int(';')})
        EXPECT_EQ(glfwTranslateSystemKey(k), k);
    EXPECT_EQ(glfwTranslateSystemKey(10), GLFW_KEY_UNKNOWN);
}

class InputState : public ::testing::Test {
protected:
    void SetUp() override {
        inputRegister();
        glfwDisable(GLFW_KEY_REPEAT);
        glfwSetCharCallback(nullptr);
        inputSwap();
        std::memset(vkState, 0, sizeof vkState);
        std::memset(mbState, 0, sizeof mbState);
        mouseWheel = 0;
    }
    // One frame: swap, then what the frame reads.
    static uint8_t frameKey(int key) {
        inputSwap();
        return vkState[key];
    }
};

TEST_F(InputState, RegisterSwitchesAutomaticPollingOff) {
    // Events reach the state only in inputSwap, not at a buffer swap.
    glfwInjectKey(SK_A, GLFW_PRESS);
    glfwSwapBuffers();
    EXPECT_EQ(vkState['A'], 0);
    inputSwap();
    EXPECT_EQ(vkState['A'], INPUT_HELD | INPUT_PRESSED);
    glfwInjectKey(SK_A, GLFW_RELEASE);
    inputSwap();
}

TEST_F(InputState, BitSequencesAcrossFrames) {
    struct Step {
        std::vector<int> actions;  // events injected before the swap
        uint8_t expected;          // the byte the frame reads
    };
    // Press and release within one frame, then a key held over several frames.
    const Step steps[] = {
        {{GLFW_PRESS, GLFW_RELEASE}, 6}, {{}, 0},
        {{GLFW_PRESS}, 3}, {{}, 1}, {{}, 1}, {{GLFW_RELEASE}, 4}, {{}, 0},
        // Released and pressed again within one frame: held, pressed and released.
        {{GLFW_PRESS}, 3}, {{GLFW_RELEASE, GLFW_PRESS}, 7}, {{}, 1}, {{GLFW_RELEASE}, 4},
    };
    int frame = 0;
    for (const Step &s : steps) {
        for (int a : s.actions) glfwInjectKey(SK_W, a);
        EXPECT_EQ(frameKey('W'), s.expected) << "frame " << frame;
        frame++;
    }
}

TEST_F(InputState, SpecialKeysLandAtTheirCodes) {
    glfwInjectKey(SK_ESCAPE, GLFW_PRESS);
    glfwInjectKey(SK_RIGHT_SHIFT, GLFW_PRESS);
    glfwInjectKey(SK_F12, GLFW_PRESS);
    glfwInjectKey(SK_F12, GLFW_RELEASE);
    inputSwap();
    EXPECT_EQ(vkState[GLFW_KEY_ESC], 3);
    EXPECT_EQ(vkState[GLFW_KEY_RSHIFT], 3);
    EXPECT_EQ(vkState[GLFW_KEY_F12], 6);
    EXPECT_EQ(glfwGetKey(GLFW_KEY_RSHIFT), GLFW_PRESS);
    EXPECT_EQ(glfwGetKey(GLFW_KEY_F12), GLFW_RELEASE);
    glfwInjectKey(SK_ESCAPE, GLFW_RELEASE);
    glfwInjectKey(SK_RIGHT_SHIFT, GLFW_RELEASE);
    inputSwap();
    EXPECT_EQ(vkState[GLFW_KEY_ESC], 4);
    inputSwap();
    for (int k = 0; k < VK_STATE_COUNT; k++) EXPECT_EQ(vkState[k], 0) << k;
}

TEST_F(InputState, KeysWithoutACodeChangeNothing) {
    uint8_t before[VK_STATE_COUNT];
    inputSwap();
    std::memcpy(before, vkState, sizeof before);
    glfwInjectKey(SK_PRINT_SCREEN, GLFW_PRESS);
    glfwInjectKey(400, GLFW_PRESS);
    glfwInjectKey(-5, GLFW_PRESS);
    inputSwap();
    EXPECT_EQ(std::memcmp(before, vkState, sizeof before), 0);
}

TEST_F(InputState, RepeatedKeyEventsOnlyWithKeyRepeat) {
    glfwInjectKey(SK_BACKSPACE, GLFW_PRESS);
    EXPECT_EQ(frameKey(GLFW_KEY_BACKSPACE), 3);
    glfwInjectKey(SK_BACKSPACE, 2);
    EXPECT_EQ(frameKey(GLFW_KEY_BACKSPACE), 1);
    glfwEnable(GLFW_KEY_REPEAT);
    glfwInjectKey(SK_BACKSPACE, 2);
    EXPECT_EQ(frameKey(GLFW_KEY_BACKSPACE), 3);
    glfwDisable(GLFW_KEY_REPEAT);
    glfwInjectKey(SK_BACKSPACE, GLFW_RELEASE);
    EXPECT_EQ(frameKey(GLFW_KEY_BACKSPACE), 4);
}

std::vector<int> typed;
void charCallback(int c, int action) {
    if (action == GLFW_PRESS) typed.push_back(c);
}

TEST_F(InputState, CharactersFollowKeyRepeat) {
    typed.clear();
    glfwSetCharCallback(charCallback);
    glfwInjectKey(SK_A, GLFW_PRESS);
    glfwInjectChar('a');
    glfwInjectKey(SK_A, 2);
    glfwInjectChar('a');  // from the held key: dropped without key repeat
    glfwInjectKey(SK_A, GLFW_RELEASE);
    inputSwap();
    EXPECT_EQ(typed, (std::vector<int>{'a'}));
    glfwEnable(GLFW_KEY_REPEAT);
    glfwInjectKey(SK_A, GLFW_PRESS);
    glfwInjectChar(0xE9);
    glfwInjectKey(SK_A, 2);
    glfwInjectChar(0xE9);
    glfwInjectKey(SK_A, GLFW_RELEASE);
    inputSwap();
    EXPECT_EQ(typed, (std::vector<int>{'a', 0xE9, 0xE9}));
    glfwSetCharCallback(nullptr);
    glfwInjectChar('x');
    inputSwap();
    EXPECT_EQ(typed.size(), 3u);
}

TEST_F(InputState, MouseButtons) {
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    glfwInjectMouseButton(7, GLFW_PRESS);
    glfwInjectMouseButton(8, GLFW_PRESS);
    glfwInjectMouseButton(-1, GLFW_PRESS);
    inputSwap();
    EXPECT_EQ(mbState[0], 6);
    EXPECT_EQ(mbState[1], 3);
    EXPECT_EQ(mbState[2], 0);
    EXPECT_EQ(mbState[7], 3);
    EXPECT_EQ(glfwGetMouseButton(GLFW_MOUSE_BUTTON_RIGHT), GLFW_PRESS);
    inputSwap();
    EXPECT_EQ(mbState[0], 0);
    EXPECT_EQ(mbState[1], 1);
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    glfwInjectMouseButton(7, GLFW_RELEASE);
    inputSwap();
    EXPECT_EQ(mbState[1], 4);
    inputSwap();
    for (uint8_t b : mbState) EXPECT_EQ(b, 0);
}

TEST_F(InputState, WheelCountsWholeStepsPerFrame) {
    glfwInjectScroll(0, 1);
    glfwInjectScroll(0, 1);
    inputSwap();
    EXPECT_EQ(mouseWheel, 2);
    EXPECT_EQ(glfwGetMouseWheel(), 2);
    inputSwap();
    EXPECT_EQ(mouseWheel, 0);
    EXPECT_EQ(glfwGetMouseWheel(), 0);
    glfwInjectScroll(0, -1);
    inputSwap();
    EXPECT_EQ(mouseWheel, -1);
    // Fine-grained offsets add up; horizontal scrolling is no wheel movement.
    glfwInjectScroll(0, 0.4);
    glfwInjectScroll(3.0, 0);
    inputSwap();
    EXPECT_EQ(mouseWheel, 0);
    glfwInjectScroll(0, 0.4);
    glfwInjectScroll(0, 0.4);
    glfwInjectScroll(0, 0.4);
    inputSwap();
    EXPECT_EQ(mouseWheel, 1);
    // Setting the position rebases the following movement.
    glfwSetMouseWheel(10);
    glfwInjectScroll(0, 2);
    glfwPollEvents();
    EXPECT_EQ(glfwGetMouseWheel(), 12);
    EXPECT_EQ(mouseWheel, 12);
    inputSwap();
    EXPECT_EQ(mouseWheel, 0);
}

TEST_F(InputState, CursorPositionInWholePixels) {
    glfwInjectCursor(10.7, 20.2);
    inputSwap();
    int x = -1, y = -1;
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    glfwSetMousePos(3, 4);
    glfwGetMousePos(&x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
}

// A pointer that leaves the window stands far off it; one that leaves with a button down (a
// drag out of the window) is followed where it goes until the last button comes up; a hidden
// cursor stays. One that comes back stands where the system last reported it, also when the
// system reports no new place (it came back where it left).
TEST_F(InputState, APointerThatLeavesTheWindowStandsAwayFromIt) {
    auto at = [](int ex, int ey) {
        inputSwap();
        int x = 0, y = 0;
        glfwGetMousePos(&x, &y);
        return x == ex && y == ey;
    };
    glfwInjectCursor(50, 60);
    EXPECT_TRUE(at(50, 60));
    glfwInjectCursorEnter(0);
    EXPECT_TRUE(at(GLFW_POINTER_AWAY, GLFW_POINTER_AWAY));
    glfwInjectCursorEnter(1);
    EXPECT_TRUE(at(50, 60)) << "back where it left";
    glfwInjectCursor(50, 60);
    EXPECT_TRUE(at(50, 60));

    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
    glfwInjectCursorEnter(0);
    glfwInjectCursor(-30, 70);
    EXPECT_TRUE(at(-30, 70)) << "a held button keeps the pointer's place";
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    EXPECT_TRUE(at(-30, 70)) << "while another button is down";
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
    EXPECT_TRUE(at(GLFW_POINTER_AWAY, GLFW_POINTER_AWAY)) << "let go outside the window";
    glfwInjectCursorEnter(1);
    glfwInjectCursor(5, 6);
    EXPECT_TRUE(at(5, 6));
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    EXPECT_TRUE(at(5, 6)) << "a click inside the window leaves the pointer where it is";
    glfwDisable(GLFW_MOUSE_CURSOR);
    glfwInjectCursorEnter(0);
    EXPECT_TRUE(at(5, 6)) << "a hidden cursor (full screen) is the window's own";
    glfwInjectCursorEnter(1);
    glfwEnable(GLFW_MOUSE_CURSOR);
}

// The program puts a shown pointer somewhere: the window system reports no place for that
// and goes on comparing with the last place it reported. A pointer that then leaves the window
// and comes back to that place is reported back in, but not where: it stands where the system
// saw it last, under the real pointer, and a press lands there, not where the program put it.
// One that comes back where the program put it is reported there. A hidden cursor's place is
// the program's own: the system takes a place the program sets as the one it reported.
TEST_F(InputState, APointerThatComesBackStandsWhereTheSystemSawItNotWhereTheProgramPutIt) {
    int pressedX = 0, pressedY = 0;
    static int *px, *py;
    px = &pressedX;
    py = &pressedY;
    glfwSetMouseButtonCallback([](int, int action) {
        if (action == GLFW_PRESS) glfwGetMousePos(px, py);
    });
    auto at = [](int ex, int ey) {
        inputSwap();
        int x = 0, y = 0;
        glfwGetMousePos(&x, &y);
        return x == ex && y == ey;
    };
    glfwInjectCursor(50, 60);
    EXPECT_TRUE(at(50, 60));
    glfwSetMousePos(200, 100);
    EXPECT_TRUE(at(200, 100)) << "where the program put it";
    glfwInjectCursorEnter(0);
    EXPECT_TRUE(at(GLFW_POINTER_AWAY, GLFW_POINTER_AWAY));
    glfwInjectCursorEnter(1);
    glfwInjectCursor(50, 60);  // the place reported last: the system reports none
    EXPECT_TRUE(at(50, 60)) << "back where the system saw it last";
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    glfwInjectMouseButton(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    inputSwap();
    EXPECT_EQ(pressedX, 50);
    EXPECT_EQ(pressedY, 60);

    glfwSetMousePos(200, 100);
    glfwInjectCursorEnter(0);
    glfwInjectCursorEnter(1);
    glfwInjectCursor(200, 100);
    EXPECT_TRUE(at(200, 100)) << "back where the program put it";

    glfwDisable(GLFW_MOUSE_CURSOR);
    glfwSetMousePos(70, 80);
    glfwInjectCursor(200, 100);  // no longer the place reported last
    EXPECT_TRUE(at(200, 100)) << "a hidden cursor's set place counts as reported";
    glfwEnable(GLFW_MOUSE_CURSOR);
    inputRegister();
}

int closeAnswers = 0;
int closeCalls = 0;
int closeCallback() {
    closeCalls++;
    return closeAnswers;
}

TEST_F(InputState, CloseRequestAsksTheCallback) {
    closeCalls = 0;
    glfwSetWindowCloseCallback(closeCallback);
    glfwInjectCloseRequest();
    inputSwap();
    EXPECT_EQ(closeCalls, 1);
    glfwSetWindowCloseCallback(nullptr);
    // Without a window the window is never open.
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
}

}  // namespace
