#pragma once
// A software GL window for the screen tests that draw with the generated data: a fresh user
// directory, the application directory at the data tree, the window opened and the art
// loaded as start-up loads it (the models too when asked), and the fake clock. Needs
// CGV_APP_DIR (the data tests' definition) and a display.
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
        for (int i = 0; i < 100 && glfwInit() != 1; i++) glfwSleep(0.02);
        // The test's own events are the only input: the display is shared with other tests,
        // whose windows coming and going over this one would move its pointer.
        glfwInjectedInputOnly = 1;
        ASSERT_TRUE(glfwOpenWindow(width, height, 8, 8, 8, 0, 16, 0, GLFW_WINDOW));
        open = true;
        glDisable(GL_DITHER);
        glVBOExtInit();
        guiGLReset();
        loadAsStartUp(models);
        rateLimiterTime = fakeTime;
        rateLimiterSleep = fakeSleep;
        rateLimiterReset();
    }

    // Disposes everything bound to mainDisp and closes the window.
    void close() {
        if (open) {
            dispose(&mainDisp);
            cgvCurrentScreen = CGVCurrentScreen{};
            glVBOExtReset();
            glfwTerminate();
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
