#pragma once
// Internal to the window layer: the calls into the system's GLFW 3 library, kept in a
// source file of their own because the two interfaces use the same names. Plain ints and
// doubles only; key codes passed back are already those of glfw2.h.
#include <cstdint>

struct G3WindowRequest {
    int width, height;
    int redBits, greenBits, blueBits, alphaBits, depthBits, stencilBits;
    int fullscreen;
    int samples;
    int refreshRate;
    int noResize;
    int stereo;
    int auxBuffers;
    int accumBits[4];
};

enum G3CursorMode { G3_CURSOR_NORMAL, G3_CURSOR_DISABLED };

enum G3WindowAttrib {
    G3_ATTRIB_ACTIVE,
    G3_ATTRIB_ICONIFIED,
    G3_ATTRIB_REFRESH_RATE,
};

int g3Init();
void g3Terminate();
int g3OpenWindow(const G3WindowRequest *request);  // 1: open, context current
void g3CloseWindow();
void g3SetTitle(const char *title);
void g3GetFramebufferSize(int *width, int *height);
void g3SetWindowSize(int width, int height);  // pixels
int g3WindowAttrib(G3WindowAttrib attrib);
void g3GetDesktopMode(int *width, int *height, int *redBits, int *greenBits, int *blueBits);
void g3SwapBuffers();
void g3SwapInterval(int interval);
void g3PollEvents();
void g3WaitEvents();
void g3KeepOpen();  // withdraws a close request of the window manager
void g3SetCursorPos(int x, int y);  // pixels
void g3GetCursorPos(double *x, double *y);  // pixels
void g3SetCursorMode(G3CursorMode mode);
int g3ExtensionSupported(const char *extension);
void *g3GetProcAddress(const char *name);

// Key code translation: the layout-independent table, and the layout-aware form used for
// real events (printable keys become the upper-case character the user's layout gives).
int g3TranslateKey(int key);
int g3TranslateKeyInLayout(int key, int scancode);

// Called by the bridge while GLFW 3 delivers events (inside g3PollEvents/g3WaitEvents),
// defined by the window layer. Key codes are glfw2.h codes, actions 0 release, 1 press,
// 2 repeat; positions are pixels.
// Set by the test seam of glfw2.h: the system's own input events are dropped.
extern int glfwInjectedInputOnly;
void glfw2OnKey(int key, int action);
void glfw2OnChar(uint32_t codePoint);
void glfw2OnMouseButton(int button, int action);
void glfw2OnScroll(double xOffset, double yOffset);
void glfw2OnCursor(double x, double y);
void glfw2OnCursorEnter(int entered);  // 0: the pointer left the window, 1: it came in
void glfw2OnClose();
void glfw2OnResize(int width, int height);
