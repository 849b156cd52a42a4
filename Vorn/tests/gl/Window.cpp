// The window layer on a real display: opening, parameters, swap interval, extensions, and
// events that arrive through the X server (sent by a second connection) into the input state.
#include "GLTestSupport.h"

#include <X11/keysym.h>

#include <chrono>
#include <string>

#include "Vorn/src/Exception.h"
#include "Vorn/src/tk/Input.h"

namespace {

class WindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        glfwSetWindowCloseCallback(nullptr);
        glfwTerminate();
    }
};

TEST_F(WindowTest, OpensWithTheRequestedSizeAndParameters) {
    if (!gltest::haveDisplay()) GTEST_SKIP() << "no display";
    ASSERT_TRUE(gltest::retryWhileServerResets([] { return glfwInit() == 1; }));
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
    // Asked for before the window exists: applied once it does.
    glfwSwapInterval(1);
    glfwOpenWindowHint(GLFW_FSAA_SAMPLES, 4);
    ASSERT_EQ(glfwOpenWindow(320, 200, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 1);
    EXPECT_EQ(glfwGetAppliedSwapInterval(), 1);
    glfwSwapInterval(0);
    EXPECT_EQ(glfwGetAppliedSwapInterval(), 0);
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_GE(glfwGetWindowParam(GLFW_RED_BITS), 8);
    EXPECT_GE(glfwGetWindowParam(GLFW_DEPTH_BITS), 16);
    // One window at a time.
    EXPECT_EQ(glfwOpenWindow(100, 100, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 0);

    // The desktop is the screen the test runs on, as the X server reports it to a connection
    // of its own: whatever size that screen is (the test command's is 1920 x 1080).
    GLFWvidmode desktop;
    glfwGetDesktopMode(&desktop);
    Display *x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    int screenWidth = DisplayWidth(x, DefaultScreen(x)), screenHeight = DisplayHeight(x, DefaultScreen(x));
    XCloseDisplay(x);
    EXPECT_EQ(desktop.Width, screenWidth);
    EXPECT_EQ(desktop.Height, screenHeight);
    EXPECT_EQ(desktop.RedBits, 8);

    EXPECT_EQ(glfwExtensionSupported("GL_ARB_vertex_buffer_object"), 1);
    EXPECT_EQ(glfwExtensionSupported("GL_VORN_no_such_extension"), 0);
    EXPECT_NE(glfwGetProcAddress("glBindBufferARB"), nullptr);
    EXPECT_NE(glfwGetProcAddress("glBufferDataARB"), nullptr);

    glfwSwapBuffers();
    glfwCloseWindow();
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
    glfwGetWindowSize(&w, &h);
    EXPECT_EQ(w, 0);
    // The remembered interval also reaches a window opened later.
    ASSERT_EQ(glfwOpenWindow(64, 64, 8, 8, 8, 0, 16, 0, GLFW_WINDOW), 1);
    EXPECT_EQ(glfwGetAppliedSwapInterval(), 0);
}

// Sends synthetic events to the window titled name through a connection of its own.
class XSender {
public:
    Display *d;
    Window w;
    explicit XSender(const char *name) : d(XOpenDisplay(nullptr)), w(d ? gltest::findByName(d, DefaultRootWindow(d), name) : 0) {}
    ~XSender() {
        if (d) XCloseDisplay(d);
    }
    void key(KeySym sym, bool press) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xkey.type = press ? KeyPress : KeyRelease;
        e.xkey.display = d;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.keycode = XKeysymToKeycode(d, sym);
        e.xkey.same_screen = True;
        XSendEvent(d, w, True, press ? KeyPressMask : KeyReleaseMask, &e);
    }
    void button(unsigned b, bool press) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xbutton.type = press ? ButtonPress : ButtonRelease;
        e.xbutton.display = d;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(d);
        e.xbutton.button = b;
        e.xbutton.same_screen = True;
        XSendEvent(d, w, True, press ? ButtonPressMask : ButtonReleaseMask, &e);
    }
    void motion(int x, int y) {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xmotion.type = MotionNotify;
        e.xmotion.display = d;
        e.xmotion.window = w;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.same_screen = True;
        XSendEvent(d, w, True, PointerMotionMask, &e);
    }
    void closeRequest() {
        XEvent e;
        std::memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    }
    void flush() { XSync(d, False); }
};

// Whether a time has passed since the start that only a hang takes: the X server, which
// every display test shares, delivers late on a busy machine.
bool hung(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(60);
}

// Runs input frames until the condition holds (or a hang).
template <class F>
bool framesUntil(F condition) {
    for (auto start = std::chrono::steady_clock::now(); !hung(start);) {
        inputSwap();
        if (condition()) return true;
        glfwSleep(0.01);
    }
    return false;
}

TEST_F(WindowTest, EventsFromTheServerReachTheInputState) {
    GL_TEST_REQUIRE_WINDOW(200, 150, "VornInputWindow");
    inputRegister();
    for (int i = 0; i < 3; i++) {
        glfwSwapBuffers();
        inputSwap();
    }
    XSender x("VornInputWindow");
    ASSERT_NE(x.w, 0u);
    x.key(XK_a, true);
    x.key(XK_Escape, true);
    x.key(XK_Escape, false);
    x.key(XK_Shift_R, true);
    x.button(1, true);
    x.button(4, true);  // wheel up
    x.button(4, false);
    x.motion(33, 44);
    x.flush();
    ASSERT_TRUE(framesUntil([] { return vkState['A'] != 0; }));
    EXPECT_EQ(vkState['A'], INPUT_HELD | INPUT_PRESSED);
    EXPECT_EQ(vkState[GLFW_KEY_ESC], INPUT_PRESSED | INPUT_RELEASED);
    EXPECT_EQ(vkState[GLFW_KEY_RSHIFT], INPUT_HELD | INPUT_PRESSED);
    EXPECT_EQ(mbState[GLFW_MOUSE_BUTTON_LEFT], INPUT_HELD | INPUT_PRESSED);
    EXPECT_EQ(mouseWheel, 1);
    int mx = 0, my = 0;
    glfwGetMousePos(&mx, &my);
    EXPECT_EQ(mx, 33);
    EXPECT_EQ(my, 44);

    inputSwap();  // the next frame: held keys only
    EXPECT_EQ(vkState['A'], INPUT_HELD);
    EXPECT_EQ(vkState[GLFW_KEY_ESC], 0);
    EXPECT_EQ(mouseWheel, 0);
    x.key(XK_a, false);
    x.button(1, false);
    x.flush();
    ASSERT_TRUE(framesUntil([] { return vkState['A'] == INPUT_RELEASED; }));
    EXPECT_EQ(mbState[GLFW_MOUSE_BUTTON_LEFT], INPUT_RELEASED);
}

int closeAnswer = 0;
int closeCalls = 0;
int onClose() {
    closeCalls++;
    return closeAnswer;
}

TEST_F(WindowTest, CloseRequestsAskTheCloseCallback) {
    GL_TEST_REQUIRE_WINDOW(120, 90, "VornCloseWindow");
    glfwSetWindowCloseCallback(onClose);
    XSender x("VornCloseWindow");
    ASSERT_NE(x.w, 0u);
    closeCalls = 0;
    closeAnswer = 0;  // keep the window
    x.closeRequest();
    x.flush();
    ASSERT_TRUE(framesUntil([] { return closeCalls == 1; }));
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 1);
    for (int i = 0; i < 5; i++) inputSwap();
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 1);  // the request was withdrawn

    closeAnswer = 1;  // let it close
    x.closeRequest();
    x.flush();
    ASSERT_TRUE(framesUntil([] { return closeCalls == 2; }));
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
    // The context stays usable until the window is closed for good.
    glClear(GL_COLOR_BUFFER_BIT);
    glfwSwapBuffers();
    glfwCloseWindow();
}

int raisingCalls = 0;
void raisingKeyCallback(int key, int action) {
    static const char VORN_SRC[] = "tests/gl/Window";
    raisingCalls++;
    THROWV(EX_ILLEGAL, key, "key %d refused", key);
}

TEST_F(WindowTest, ExceptionsFromCallbacksArriveAfterThePoll) {
    GL_TEST_REQUIRE_WINDOW(120, 90, "VornRaisingWindow");
    glfwSetKeyCallback(raisingKeyCallback);
    XSender x("VornRaisingWindow");
    ASSERT_NE(x.w, 0u);
    raisingCalls = 0;
    x.key(XK_b, true);
    x.key(XK_c, true);
    x.flush();
    bool caught = false;
    std::string message;
    for (auto start = std::chrono::steady_clock::now(); !caught && !hung(start);) {
        TRY
            glfwPollEvents();
        CATCH(EX_ILLEGAL)
            caught = true;
            message = exceptionCurrent()->message;
        END_TRY
        glfwSleep(0.01);
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(message, "key 66 refused");
    EXPECT_EQ(raisingCalls, 1);  // the rest of that poll's events were dropped
    glfwSetKeyCallback(nullptr);
    x.key(XK_b, false);
    x.flush();
    for (int i = 0; i < 20; i++) glfwPollEvents();
    EXPECT_EQ(raisingCalls, 1);
}

TEST_F(WindowTest, CloseWithoutCallbackCloses) {
    GL_TEST_REQUIRE_WINDOW(120, 90, "VornPlainClose");
    glfwInjectCloseRequest();
    glfwPollEvents();
    EXPECT_EQ(glfwGetWindowParam(GLFW_OPENED), 0);
}

}  // namespace
