// Display tests share one X display, and another test's window may be mapped over this one's
// and taken away at any moment. The window system then tells the window that the real pointer
// left it and came back; a test moves its own pointer, so those events must not move it.
// The other window is made in other_window.cpp.
#include <gtest/gtest.h>

#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "src/Main.h"
#include "src/gui/GUI.h"
#include "src/menus/Menus.h"
#include "src/menus/TrainMenu.h"
#include "testkit/GLWindowKit.h"
#include "testkit/GuiTestKit.h"
#include "testkit/UnpaintedFrames.h"

struct OtherWindowX;
OtherWindowX *otherWindowOpen(int x, int y);
void otherWindowShow(OtherWindowX *w, bool shown);
void otherWindowClose(OtherWindowX *w);

namespace {

void frames(int n) {
    unpainted::Frames quiet;
    for (int i = 0; i < n; i++) {
        inputSwap();
        cgvCurrentScreen.run(cgvCurrentScreen.ctx);
    }
}

Component *find(const char *name) {
    Component *r = &static_cast<TrainMenu *>(cgvCurrentScreen.ctx)->root->c;
    return r->find(r, componentHasName, name);
}

TEST(SharedDisplay, AnotherWindowPassingOverTheTestsWindowLeavesItsPointerAlone) {
    if (const char *why = scenekit::GLWindow::unavailable()) GTEST_SKIP() << why;
    scenekit::GLWindow gl;
    gl.openWindow(1280, 800, false);
    inputRegister();
    gk::releaseAll();
    cgvUseUserDir();
    mainMenuInit(trainMenuInit(false));
    frames(3);
    // The real pointer inside the test's window, where the crossing events are sent.
    OtherWindowX *other = otherWindowOpen(40, 40);
    ASSERT_NE(other, nullptr);
    Component *options = find("Options");
    ASSERT_NE(options, nullptr);
    Point p = componentToRoot(options, options->w / 2, options->h / 2);
    gk::mouseTo(p.x * guiState.scale, p.y * guiState.scale);
    frames(1);
    // Between the pointer's move and the press the other window comes and goes.
    otherWindowShow(other, true);
    glfwSleep(0.05);
    frames(2);
    gk::press();
    frames(1);
    otherWindowShow(other, false);
    glfwSleep(0.05);
    frames(2);
    gk::release();
    frames(2);
    EXPECT_NE(find("OptionsMenu"), nullptr);
    otherWindowClose(other);
    gk::releaseAll();
    gl.close();
}

}  // namespace
