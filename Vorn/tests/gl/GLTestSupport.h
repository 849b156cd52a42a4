#pragma once
// Shared by the tests that need a display: a window with a GL context, and a second X
// connection that plays the window manager and the user (synthetic events).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

#include "Vorn/src/glfw/glfw2.h"

namespace gltest {

inline bool haveDisplay() {
    const char *d = std::getenv("DISPLAY");
    return d && *d;
}

// Opens a window of the given size and makes its context current; the projection maps
// pixels one to one, origin at the bottom left.
// The X server resets itself when its last client leaves, and refuses connections while
// it does; with tests running side by side on one server that happens now and then.
template <class F>
bool retryWhileServerResets(F attempt) {
    // Up to a time that only a hang takes: a busy machine slows the server's reset too.
    for (int i = 0; i < 3000; i++) {
        if (attempt()) return true;
        glfwSleep(0.02);
    }
    return false;
}

inline bool openWindow(int width, int height, const char *title) {
    if (!retryWhileServerResets([] { return glfwInit() == 1; })) return false;
    if (!glfwOpenWindow(width, height, 8, 8, 8, 8, 16, 0, GLFW_WINDOW)) return false;
    glfwSetWindowTitle(title);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    return true;
}

#define GL_TEST_REQUIRE_WINDOW(w, h, title)                                      \
    do {                                                                         \
        if (!gltest::haveDisplay()) GTEST_SKIP() << "no display (DISPLAY unset)"; \
        ASSERT_TRUE(gltest::openWindow((w), (h), (title)));                      \
    } while (0)

// Windows of other tests come and go while the tree is walked: a window gone between the
// listing and the question is not an error worth ending the test for.
inline int ignoreXError(Display *, XErrorEvent *) { return 0; }

inline Window findByNameIn(Display *d, Window w, const char *name);

inline Window findByName(Display *d, Window w, const char *name) {
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    Window found = findByNameIn(d, w, name);
    XSync(d, False);
    XSetErrorHandler(previous);
    return found;
}

inline Window findByNameIn(Display *d, Window w, const char *name) {
    char *n = nullptr;
    if (XFetchName(d, w, &n) && n) {
        bool eq = std::strcmp(n, name) == 0;
        XFree(n);
        if (eq) return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; i++) found = findByNameIn(d, kids[i], name);
    if (kids) XFree(kids);
    return found;
}

// Pixel at (x, y) of the back buffer, as 0xRRGGBB.
inline uint32_t pixelAt(int x, int y) {
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

}  // namespace gltest
