#pragma once
// A software GL window for the screen tests that draw with the generated data: a fresh user
// directory, the application directory at the data tree, the window opened and the art
// loaded as start-up loads it (the models too when asked), and the fake clock. Needs
// CGV_APP_DIR (the data tests' definition) and a display.
//
// The tests of one suite that ask for a window of one size share the window, its GL context
// and the textures, fonts and models uploaded into it: opening a window, making its context
// and uploading the art was half of such a test's time. Each test still starts from what a
// new window gives it: its own user directory, game, GUI state and art pointers, the GL
// state as the art's loading left it (pushed before the test and popped after it), and no
// key or button held. The window is kept only when the test leaves it as a new one is (its
// size, no key or button held, the pointer in it, the art it found); otherwise, and at the
// end of each suite, it is closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Vorn/src/glfw/glfw2.h"
#include "src/GL/ARB_vertex_buffer_object.h"
#include "src/gui/GuiGL.h"
#include "testkit/SceneTestKit.h"

namespace scenekit {

// The window the last test left open, and the art loaded into it.
struct KeptWindow {
    bool open = false;
    int width = 0, height = 0;
    bool models = false;
    uint32_t textures = 0;  // textureGeneration when the art was loaded
    Disposable art{};       // textureOwner, fontOwner and modelOwner
};
inline KeptWindow keptWindow;

inline void closeKeptWindow() {
    KeptWindow &k = keptWindow;
    if (!k.open) return;
    dispose(&k.art);
    glVBOExtReset();
    glfwTerminate();
    k.open = false;
}

// The window as the test leaves it is the one a new window would be.
inline bool keptWindowAsNew() {
    const KeptWindow &k = keptWindow;
    int w = 0, h = 0;
    glfwGetWindowSize(&w, &h);
    if (!glfwGetWindowParam(GLFW_OPENED) || w != k.width || h != k.height) return false;
    if (textureGeneration != k.textures) return false;
    for (int key = 0; key <= GLFW_KEY_LAST; key++)
        if (glfwGetKey(key) == GLFW_PRESS) return false;
    for (int button = 0; button <= GLFW_MOUSE_BUTTON_LAST; button++)
        if (glfwGetMouseButton(button) == GLFW_PRESS) return false;
    int x = 0, y = 0;
    glfwGetMousePos(&x, &y);
    if (x == GLFW_POINTER_AWAY || y == GLFW_POINTER_AWAY) return false;
    return glGetError() == GL_NO_ERROR;
}

// Closes the kept window as each suite ends: the next suite's tests open their own.
struct KeptWindowCloser : testing::EmptyTestEventListener {
    void OnTestSuiteEnd(const testing::TestSuite &) override { closeKeptWindow(); }
};

// The kept window of that size (with the models when asked), opened with the art loaded from
// the application directory when there is none, then the GL state pushed for the test. Once
// the services are wired and mainDisp is begun; false when no window would open.
inline bool openKeptWindow(int width, int height, bool models) {
    static bool closerAdded = false;
    if (!closerAdded) {
        testing::UnitTest::GetInstance()->listeners().Append(new KeptWindowCloser);
        closerAdded = true;
    }
    KeptWindow &k = keptWindow;
    if (k.open && (k.width != width || k.height != height || k.models != models)) closeKeptWindow();
    if (!k.open) {
        // The X server refuses connections for a moment while it resets after its last client.
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        if (!glfwOpenWindow(width, height, 8, 8, 8, 0, 16, 0, GLFW_WINDOW)) return false;
        k.open = true;
        k.width = width;
        k.height = height;
        k.models = models;
        glDisable(GL_DITHER);
        glVBOExtInit();
        disposableInitL(__func__, "tests", __LINE__, &k.art, nullptr);
        loadArt(&k.art, models);
        k.textures = textureGeneration;
    }
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    return true;
}

// After the test has disposed of mainDisp: the GL state popped, and the window kept for the
// next test when the test left it as a new one is (closed otherwise).
inline void leaveKeptWindow() {
    glPopClientAttrib();
    glPopAttrib();
    if (!keptWindowAsNew()) closeKeptWindow();
}

struct GLWindow {
    std::filesystem::path saved;
    std::string dir;
    bool open = false;

    // Why the test cannot run here (no display, no data tree), or null. Skip with it.
    static const char *unavailable() {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display) return "no display (DISPLAY unset)";
        if (!std::filesystem::exists(std::filesystem::path(CGV_APP_DIR) / "textures")) return "no application data tree";
        return nullptr;
    }

    void openWindow(int width, int height, bool models) {
        saved = std::filesystem::current_path();
        char tmpl[] = "/tmp/cgvglXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        exceptionInit();
        appDir = strdup(CGV_APP_DIR);
        userDir = strdup(dir.c_str());
        // The test's own events are the only input: the display is shared with other tests,
        // whose windows coming and going over this one would move its pointer.
        glfwInjectedInputOnly = 1;
        cgvWireServices();
        disposableInitL(__func__, "tests", __LINE__, &mainDisp, nullptr);
        ASSERT_TRUE(openKeptWindow(width, height, models));
        open = true;
        guiGLReset();
        startUpWithArt();
        rateLimiterTime = fakeTime;
        rateLimiterSleep = fakeSleep;
        rateLimiterReset();
    }

    // Disposes everything bound to mainDisp, and keeps the window for the next test when the
    // test left it as a new one is (closes it otherwise).
    void close() {
        if (open) {
            dispose(&mainDisp);
            cgvCurrentScreen = CGVCurrentScreen{};
            leaveKeptWindow();
            open = false;
        }
        glfwInjectedInputOnly = 0;
        if (!saved.empty()) std::filesystem::current_path(saved);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
        cgvDirectoriesRelease();
    }
};

}  // namespace scenekit
