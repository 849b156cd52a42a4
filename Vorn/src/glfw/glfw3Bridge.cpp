// The window layer's calls into GLFW 3. This file alone includes <GLFW/glfw3.h>.
#include "Vorn/src/glfw/glfw3Bridge.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>
#endif

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstring>
#include <exception>

static GLFWwindow *window = nullptr;

// ------------------------------------------------------------------ key codes

// The special keys in the order of their codes from 257 on (256 itself names no key).
// The print-screen key has no code and is not reported.
static const int specialKeys[] = {
    GLFW_KEY_ESCAPE,
    GLFW_KEY_F1, GLFW_KEY_F2, GLFW_KEY_F3, GLFW_KEY_F4, GLFW_KEY_F5, GLFW_KEY_F6, GLFW_KEY_F7,
    GLFW_KEY_F8, GLFW_KEY_F9, GLFW_KEY_F10, GLFW_KEY_F11, GLFW_KEY_F12, GLFW_KEY_F13, GLFW_KEY_F14,
    GLFW_KEY_F15, GLFW_KEY_F16, GLFW_KEY_F17, GLFW_KEY_F18, GLFW_KEY_F19, GLFW_KEY_F20, GLFW_KEY_F21,
    GLFW_KEY_F22, GLFW_KEY_F23, GLFW_KEY_F24, GLFW_KEY_F25,
    GLFW_KEY_UP, GLFW_KEY_DOWN, GLFW_KEY_LEFT, GLFW_KEY_RIGHT,
    GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL,
    GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT,
    GLFW_KEY_TAB, GLFW_KEY_ENTER, GLFW_KEY_BACKSPACE, GLFW_KEY_INSERT, GLFW_KEY_DELETE,
    GLFW_KEY_PAGE_UP, GLFW_KEY_PAGE_DOWN, GLFW_KEY_HOME, GLFW_KEY_END,
    GLFW_KEY_KP_0, GLFW_KEY_KP_1, GLFW_KEY_KP_2, GLFW_KEY_KP_3, GLFW_KEY_KP_4,
    GLFW_KEY_KP_5, GLFW_KEY_KP_6, GLFW_KEY_KP_7, GLFW_KEY_KP_8, GLFW_KEY_KP_9,
    GLFW_KEY_KP_DIVIDE, GLFW_KEY_KP_MULTIPLY, GLFW_KEY_KP_SUBTRACT, GLFW_KEY_KP_ADD,
    GLFW_KEY_KP_DECIMAL, GLFW_KEY_KP_EQUAL, GLFW_KEY_KP_ENTER,
    GLFW_KEY_NUM_LOCK, GLFW_KEY_CAPS_LOCK, GLFW_KEY_SCROLL_LOCK, GLFW_KEY_PAUSE,
    GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, GLFW_KEY_MENU,
};
static_assert(sizeof specialKeys / sizeof specialKeys[0] == 69, "special keys run from 257 to 325");

struct KeyTable {
    short code[GLFW_KEY_LAST + 1];
    KeyTable() {
        for (int k = 0; k <= GLFW_KEY_LAST; k++) code[k] = -1;
        // Printable keys: GLFW 3 numbers them by the character of a US layout.
        for (int k = GLFW_KEY_SPACE; k <= GLFW_KEY_WORLD_2 && k < 256; k++) code[k] = short(k);
        for (unsigned i = 0; i < sizeof specialKeys / sizeof specialKeys[0]; i++)
            code[specialKeys[i]] = short(257 + i);
    }
};

int g3TranslateKey(int key) {
    static const KeyTable table;
    if (key < 0 || key > GLFW_KEY_LAST) return -1;
    if (key < 256 && (key < GLFW_KEY_SPACE || key > GLFW_KEY_WORLD_2)) return -1;
    return table.code[key];
}

// The upper-case Latin-1 character of a one-character UTF-8 name, or -1.
static int latin1Upper(const char *name) {
    if (!name) return -1;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(name);
    int cp;
    if (s[0] >= 0x20 && s[0] < 0x80 && s[1] == 0) cp = s[0];
    else if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80 && s[2] == 0) cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
    else return -1;
    if (cp < 0x20 || cp > 0xFF || (cp >= 0x7F && cp < 0xA0)) return -1;
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;
    return cp;
}

int g3TranslateKeyInLayout(int key, int scancode) {
    int code = g3TranslateKey(key);
    if (code >= 0 && code < 256) {
        int layout = latin1Upper(glfwGetKeyName(key, scancode));
        if (layout >= 0) code = layout;
    }
    return code;
}

// ------------------------------------------------------------------ callbacks

// An exception must not unwind through GLFW's C frames: a callback that raises has its
// exception kept, the rest of the poll's events are dropped, and the exception goes on
// once GLFW has returned.
static std::exception_ptr pendingException;

template <class F>
static void guarded(F deliver) {
    if (pendingException) return;
    try {
        deliver();
    } catch (...) {
        pendingException = std::current_exception();
    }
}

static void raisePending() {
    if (!pendingException) return;
    std::exception_ptr e = pendingException;
    pendingException = nullptr;
    std::rethrow_exception(e);
}

// The code a key was pressed with, so that its release reports the same code even when
// the keyboard layout changed in between.
static short pressedAs[GLFW_KEY_LAST + 1];

static void cbKey(GLFWwindow *, int key, int scancode, int action, int) {
    if (glfwInjectedInputOnly) return;
    if (key < 0 || key > GLFW_KEY_LAST) return;
    if (action == GLFW_PRESS) pressedAs[key] = short(g3TranslateKeyInLayout(key, scancode));
    int code = pressedAs[key] ? pressedAs[key] : g3TranslateKey(key);
    if (action == GLFW_RELEASE) pressedAs[key] = 0;
    if (code < 0) return;
    guarded([&] { glfw2OnKey(code, action); });
}

static void cbChar(GLFWwindow *, unsigned int codePoint) {
    if (glfwInjectedInputOnly) return;
    guarded([&] { glfw2OnChar(codePoint); });
}

static void cbMouseButton(GLFWwindow *, int button, int action, int) {
    if (glfwInjectedInputOnly) return;
    guarded([&] { glfw2OnMouseButton(button, action); });
}

static void cbScroll(GLFWwindow *, double x, double y) {
    if (glfwInjectedInputOnly) return;
    guarded([&] { glfw2OnScroll(x, y); });
}

// Cursor positions come in screen coordinates; the layer speaks in pixels.
static void cursorScale(double *sx, double *sy) {
    int w = 0, h = 0, fw = 0, fh = 0;
    glfwGetWindowSize(window, &w, &h);
    glfwGetFramebufferSize(window, &fw, &fh);
    *sx = w > 0 && fw > 0 ? double(fw) / w : 1.0;
    *sy = h > 0 && fh > 0 ? double(fh) / h : 1.0;
}

static void cbCursor(GLFWwindow *, double x, double y) {
    if (glfwInjectedInputOnly) return;
    double sx, sy;
    cursorScale(&sx, &sy);
    guarded([&] { glfw2OnCursor(x * sx, y * sy); });
}

static void cbCursorEnter(GLFWwindow *, int entered) {
    if (glfwInjectedInputOnly) return;
    guarded([&] { glfw2OnCursorEnter(entered == GLFW_TRUE ? 1 : 0); });
}

static void cbClose(GLFWwindow *) {
    guarded([&] { glfw2OnClose(); });
}

static void cbFramebufferSize(GLFWwindow *, int w, int h) {
    guarded([&] { glfw2OnResize(w, h); });
}

static void cbError(int, const char *) {
    // Failures reach the caller as results (0 from glfwInit or glfwOpenWindow).
}

// ------------------------------------------------------------------ library and window

#ifdef _WIN32
// GLFW loads the first XInput DLL it finds when it starts (and asks it for controllers) and
// frees it when it ends. Wine's XInput answers from a thread of its own that it does not end
// with the DLL: that thread then runs on where the DLL's code was, and the program faults as
// it quits. The DLL stays loaded for the life of the process instead.
static void pinXInput() {
    static const wchar_t *const names[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll",
                                           L"xinput1_2.dll", L"xinput1_1.dll"};
    for (const wchar_t *name : names) {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);
    }
}
#endif

int g3Init() {
    glfwSetErrorCallback(cbError);
    if (glfwInit() != GLFW_TRUE) return 0;
#ifdef _WIN32
    pinXInput();
#endif
    return 1;
}

void g3Terminate() {
    window = nullptr;
    glfwTerminate();
}

static GLFWwindow *tryOpen(const G3WindowRequest *r, int samples) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_RED_BITS, r->redBits > 0 ? r->redBits : GLFW_DONT_CARE);
    glfwWindowHint(GLFW_GREEN_BITS, r->greenBits > 0 ? r->greenBits : GLFW_DONT_CARE);
    glfwWindowHint(GLFW_BLUE_BITS, r->blueBits > 0 ? r->blueBits : GLFW_DONT_CARE);
    glfwWindowHint(GLFW_ALPHA_BITS, r->alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, r->depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, r->stencilBits);
    glfwWindowHint(GLFW_SAMPLES, samples);
    glfwWindowHint(GLFW_STEREO, r->stereo ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_AUX_BUFFERS, r->auxBuffers);
    glfwWindowHint(GLFW_ACCUM_RED_BITS, r->accumBits[0]);
    glfwWindowHint(GLFW_ACCUM_GREEN_BITS, r->accumBits[1]);
    glfwWindowHint(GLFW_ACCUM_BLUE_BITS, r->accumBits[2]);
    glfwWindowHint(GLFW_ACCUM_ALPHA_BITS, r->accumBits[3]);
    glfwWindowHint(GLFW_RESIZABLE, r->noResize ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_REFRESH_RATE, r->refreshRate > 0 ? r->refreshRate : GLFW_DONT_CARE);
    GLFWmonitor *monitor = r->fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    int w = r->width, h = r->height;
    if (monitor && (w <= 0 || h <= 0)) {
        const GLFWvidmode *m = glfwGetVideoMode(monitor);
        if (m) {
            w = m->width;
            h = m->height;
        }
    }
    if (w <= 0 || h <= 0) {
        w = 640;
        h = 480;
    }
    return glfwCreateWindow(w, h, "", monitor, nullptr);
}

int g3OpenWindow(const G3WindowRequest *request) {
    if (window) return 0;
    GLFWwindow *w = tryOpen(request, request->samples > 0 ? request->samples : 0);
    if (!w && request->samples > 0) w = tryOpen(request, 0);  // multisampling is only a wish
    glfwDefaultWindowHints();
    if (!w) return 0;
    window = w;
    std::memset(pressedAs, 0, sizeof pressedAs);
    glfwMakeContextCurrent(w);
    glfwSetKeyCallback(w, cbKey);
    glfwSetCharCallback(w, cbChar);
    glfwSetMouseButtonCallback(w, cbMouseButton);
    glfwSetScrollCallback(w, cbScroll);
    glfwSetCursorPosCallback(w, cbCursor);
    glfwSetCursorEnterCallback(w, cbCursorEnter);
    glfwSetWindowCloseCallback(w, cbClose);
    glfwSetFramebufferSizeCallback(w, cbFramebufferSize);
    return 1;
}

void g3CloseWindow() {
    if (!window) return;
    glfwDestroyWindow(window);
    window = nullptr;
}

void g3SetTitle(const char *title) {
    if (window) glfwSetWindowTitle(window, title ? title : "");
}

void g3GetFramebufferSize(int *width, int *height) {
    int w = 0, h = 0;
    if (window) glfwGetFramebufferSize(window, &w, &h);
    *width = w;
    *height = h;
}

void g3SetWindowSize(int width, int height) {
    if (!window) return;
    double sx, sy;
    cursorScale(&sx, &sy);
    glfwSetWindowSize(window, int(std::lround(width / sx)), int(std::lround(height / sy)));
}

int g3WindowAttrib(G3WindowAttrib attrib) {
    if (!window) return 0;
    switch (attrib) {
    case G3_ATTRIB_ACTIVE: return glfwGetWindowAttrib(window, GLFW_FOCUSED) ? 1 : 0;
    case G3_ATTRIB_ICONIFIED: return glfwGetWindowAttrib(window, GLFW_ICONIFIED) ? 1 : 0;
    case G3_ATTRIB_REFRESH_RATE: {
        GLFWmonitor *m = glfwGetWindowMonitor(window);
        if (!m) m = glfwGetPrimaryMonitor();
        const GLFWvidmode *mode = m ? glfwGetVideoMode(m) : nullptr;
        return mode ? mode->refreshRate : 0;
    }
    }
    return 0;
}

void g3GetDesktopMode(int *width, int *height, int *redBits, int *greenBits, int *blueBits) {
    GLFWmonitor *m = glfwGetPrimaryMonitor();
    const GLFWvidmode *mode = m ? glfwGetVideoMode(m) : nullptr;
    *width = mode ? mode->width : 0;
    *height = mode ? mode->height : 0;
    *redBits = mode ? mode->redBits : 0;
    *greenBits = mode ? mode->greenBits : 0;
    *blueBits = mode ? mode->blueBits : 0;
}

void g3SwapBuffers() {
    if (window) glfwSwapBuffers(window);
}

void g3SwapInterval(int interval) {
    if (window) glfwSwapInterval(interval);
}

void g3PollEvents() {
    if (window) glfwPollEvents();
    raisePending();
}

void g3WaitEvents() {
    if (window) glfwWaitEvents();
    raisePending();
}

void g3KeepOpen() {
    if (window) glfwSetWindowShouldClose(window, GLFW_FALSE);
}

void g3SetCursorPos(int x, int y) {
    if (!window) return;
    double sx, sy;
    cursorScale(&sx, &sy);
    glfwSetCursorPos(window, x / sx, y / sy);
}

void g3GetCursorPos(double *x, double *y) {
    double cx = 0, cy = 0;
    if (window) {
        double sx, sy;
        glfwGetCursorPos(window, &cx, &cy);
        cursorScale(&sx, &sy);
        cx *= sx;
        cy *= sy;
    }
    *x = cx;
    *y = cy;
}

void g3SetCursorMode(G3CursorMode mode) {
    if (window) glfwSetInputMode(window, GLFW_CURSOR, mode == G3_CURSOR_DISABLED ? GLFW_CURSOR_DISABLED : GLFW_CURSOR_NORMAL);
}

int g3ExtensionSupported(const char *extension) {
    return window && extension && glfwExtensionSupported(extension) == GLFW_TRUE;
}

void *g3GetProcAddress(const char *name) {
    if (!window || !name) return nullptr;
    return reinterpret_cast<void *>(glfwGetProcAddress(name));
}
