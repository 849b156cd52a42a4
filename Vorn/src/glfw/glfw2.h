#pragma once
// The window layer of the framework: one window with an OpenGL context, polled input with
// integer key codes, time, sleep, threads, mutexes and conditions. Its interface is the
// classic single-window one (glfwOpenWindow, glfwGetWindowParam, glfwSetKeyCallback with
// (key, action), glfwCreateThread...); underneath it runs on the system's GLFW 3 library.
//
// Key codes: printable keys are their upper-case Latin-1 character (as laid out on the
// user's keyboard), special keys start at 256 (GLFW_KEY_SPECIAL). Every code lies in
// 0 .. GLFW_KEY_LAST, so a table of GLFW_KEY_LAST + 1 bytes can be indexed by it.
//
// Time, sleep, threads, mutexes and conditions work without glfwInit and without a
// window, so that headless programs (the relay server, tests, benchmarks) can use them.
//
// Never include this header and <GLFW/glfw3.h> in the same source file: the names of
// the two interfaces overlap.
#include <cstdint>

#include <GL/gl.h>
#include <GL/glu.h>

// ------------------------------------------------------------------ constants

#define GLFW_RELEASE 0
#define GLFW_PRESS 1

// Keys.
#define GLFW_KEY_UNKNOWN (-1)
#define GLFW_KEY_SPACE 32
#define GLFW_KEY_SPECIAL 256
#define GLFW_KEY_ESC (GLFW_KEY_SPECIAL + 1)
#define GLFW_KEY_F1 (GLFW_KEY_SPECIAL + 2)
#define GLFW_KEY_F2 (GLFW_KEY_SPECIAL + 3)
#define GLFW_KEY_F3 (GLFW_KEY_SPECIAL + 4)
#define GLFW_KEY_F4 (GLFW_KEY_SPECIAL + 5)
#define GLFW_KEY_F5 (GLFW_KEY_SPECIAL + 6)
#define GLFW_KEY_F6 (GLFW_KEY_SPECIAL + 7)
#define GLFW_KEY_F7 (GLFW_KEY_SPECIAL + 8)
#define GLFW_KEY_F8 (GLFW_KEY_SPECIAL + 9)
#define GLFW_KEY_F9 (GLFW_KEY_SPECIAL + 10)
#define GLFW_KEY_F10 (GLFW_KEY_SPECIAL + 11)
#define GLFW_KEY_F11 (GLFW_KEY_SPECIAL + 12)
#define GLFW_KEY_F12 (GLFW_KEY_SPECIAL + 13)
#define GLFW_KEY_F13 (GLFW_KEY_SPECIAL + 14)
#define GLFW_KEY_F14 (GLFW_KEY_SPECIAL + 15)
#define GLFW_KEY_F15 (GLFW_KEY_SPECIAL + 16)
#define GLFW_KEY_F16 (GLFW_KEY_SPECIAL + 17)
#define GLFW_KEY_F17 (GLFW_KEY_SPECIAL + 18)
#define GLFW_KEY_F18 (GLFW_KEY_SPECIAL + 19)
#define GLFW_KEY_F19 (GLFW_KEY_SPECIAL + 20)
#define GLFW_KEY_F20 (GLFW_KEY_SPECIAL + 21)
#define GLFW_KEY_F21 (GLFW_KEY_SPECIAL + 22)
#define GLFW_KEY_F22 (GLFW_KEY_SPECIAL + 23)
#define GLFW_KEY_F23 (GLFW_KEY_SPECIAL + 24)
#define GLFW_KEY_F24 (GLFW_KEY_SPECIAL + 25)
#define GLFW_KEY_F25 (GLFW_KEY_SPECIAL + 26)
#define GLFW_KEY_UP (GLFW_KEY_SPECIAL + 27)
#define GLFW_KEY_DOWN (GLFW_KEY_SPECIAL + 28)
#define GLFW_KEY_LEFT (GLFW_KEY_SPECIAL + 29)
#define GLFW_KEY_RIGHT (GLFW_KEY_SPECIAL + 30)
#define GLFW_KEY_LSHIFT (GLFW_KEY_SPECIAL + 31)
#define GLFW_KEY_RSHIFT (GLFW_KEY_SPECIAL + 32)
#define GLFW_KEY_LCTRL (GLFW_KEY_SPECIAL + 33)
#define GLFW_KEY_RCTRL (GLFW_KEY_SPECIAL + 34)
#define GLFW_KEY_LALT (GLFW_KEY_SPECIAL + 35)
#define GLFW_KEY_RALT (GLFW_KEY_SPECIAL + 36)
#define GLFW_KEY_TAB (GLFW_KEY_SPECIAL + 37)
#define GLFW_KEY_ENTER (GLFW_KEY_SPECIAL + 38)
#define GLFW_KEY_BACKSPACE (GLFW_KEY_SPECIAL + 39)
#define GLFW_KEY_INSERT (GLFW_KEY_SPECIAL + 40)
#define GLFW_KEY_DEL (GLFW_KEY_SPECIAL + 41)
#define GLFW_KEY_PAGEUP (GLFW_KEY_SPECIAL + 42)
#define GLFW_KEY_PAGEDOWN (GLFW_KEY_SPECIAL + 43)
#define GLFW_KEY_HOME (GLFW_KEY_SPECIAL + 44)
#define GLFW_KEY_END (GLFW_KEY_SPECIAL + 45)
#define GLFW_KEY_KP_0 (GLFW_KEY_SPECIAL + 46)
#define GLFW_KEY_KP_1 (GLFW_KEY_SPECIAL + 47)
#define GLFW_KEY_KP_2 (GLFW_KEY_SPECIAL + 48)
#define GLFW_KEY_KP_3 (GLFW_KEY_SPECIAL + 49)
#define GLFW_KEY_KP_4 (GLFW_KEY_SPECIAL + 50)
#define GLFW_KEY_KP_5 (GLFW_KEY_SPECIAL + 51)
#define GLFW_KEY_KP_6 (GLFW_KEY_SPECIAL + 52)
#define GLFW_KEY_KP_7 (GLFW_KEY_SPECIAL + 53)
#define GLFW_KEY_KP_8 (GLFW_KEY_SPECIAL + 54)
#define GLFW_KEY_KP_9 (GLFW_KEY_SPECIAL + 55)
#define GLFW_KEY_KP_DIVIDE (GLFW_KEY_SPECIAL + 56)
#define GLFW_KEY_KP_MULTIPLY (GLFW_KEY_SPECIAL + 57)
#define GLFW_KEY_KP_SUBTRACT (GLFW_KEY_SPECIAL + 58)
#define GLFW_KEY_KP_ADD (GLFW_KEY_SPECIAL + 59)
#define GLFW_KEY_KP_DECIMAL (GLFW_KEY_SPECIAL + 60)
#define GLFW_KEY_KP_EQUAL (GLFW_KEY_SPECIAL + 61)
#define GLFW_KEY_KP_ENTER (GLFW_KEY_SPECIAL + 62)
#define GLFW_KEY_KP_NUM_LOCK (GLFW_KEY_SPECIAL + 63)
#define GLFW_KEY_CAPS_LOCK (GLFW_KEY_SPECIAL + 64)
#define GLFW_KEY_SCROLL_LOCK (GLFW_KEY_SPECIAL + 65)
#define GLFW_KEY_PAUSE (GLFW_KEY_SPECIAL + 66)
#define GLFW_KEY_LSUPER (GLFW_KEY_SPECIAL + 67)
#define GLFW_KEY_RSUPER (GLFW_KEY_SPECIAL + 68)
#define GLFW_KEY_MENU (GLFW_KEY_SPECIAL + 69)
#define GLFW_KEY_LAST GLFW_KEY_MENU

// Mouse buttons.
#define GLFW_MOUSE_BUTTON_1 0
#define GLFW_MOUSE_BUTTON_2 1
#define GLFW_MOUSE_BUTTON_3 2
#define GLFW_MOUSE_BUTTON_4 3
#define GLFW_MOUSE_BUTTON_5 4
#define GLFW_MOUSE_BUTTON_6 5
#define GLFW_MOUSE_BUTTON_7 6
#define GLFW_MOUSE_BUTTON_8 7
#define GLFW_MOUSE_BUTTON_LAST GLFW_MOUSE_BUTTON_8
#define GLFW_MOUSE_BUTTON_LEFT GLFW_MOUSE_BUTTON_1
#define GLFW_MOUSE_BUTTON_RIGHT GLFW_MOUSE_BUTTON_2
#define GLFW_MOUSE_BUTTON_MIDDLE GLFW_MOUSE_BUTTON_3

// Window modes of glfwOpenWindow.
#define GLFW_WINDOW 0x00010001
#define GLFW_FULLSCREEN 0x00010002

// glfwGetWindowParam; the hint targets of glfwOpenWindowHint share the range.
#define GLFW_OPENED 0x00020001
#define GLFW_ACTIVE 0x00020002
#define GLFW_ICONIFIED 0x00020003
#define GLFW_ACCELERATED 0x00020004
#define GLFW_RED_BITS 0x00020005
#define GLFW_GREEN_BITS 0x00020006
#define GLFW_BLUE_BITS 0x00020007
#define GLFW_ALPHA_BITS 0x00020008
#define GLFW_DEPTH_BITS 0x00020009
#define GLFW_STENCIL_BITS 0x0002000A
#define GLFW_REFRESH_RATE 0x0002000B
#define GLFW_ACCUM_RED_BITS 0x0002000C
#define GLFW_ACCUM_GREEN_BITS 0x0002000D
#define GLFW_ACCUM_BLUE_BITS 0x0002000E
#define GLFW_ACCUM_ALPHA_BITS 0x0002000F
#define GLFW_AUX_BUFFERS 0x00020010
#define GLFW_STEREO 0x00020011
#define GLFW_WINDOW_NO_RESIZE 0x00020012
#define GLFW_FSAA_SAMPLES 0x00020013

// glfwEnable / glfwDisable.
#define GLFW_MOUSE_CURSOR 0x00030001
#define GLFW_STICKY_KEYS 0x00030002
#define GLFW_STICKY_MOUSE_BUTTONS 0x00030003
#define GLFW_SYSTEM_KEYS 0x00030004
#define GLFW_KEY_REPEAT 0x00030005
#define GLFW_AUTO_POLL_EVENTS 0x00030006

// glfwWaitThread modes and the endless time-out of glfwWaitCond.
#define GLFW_WAIT 0x00040001
#define GLFW_NOWAIT 0x00040002
#define GLFW_INFINITY 100000.0

// ------------------------------------------------------------------ types

struct GLFWvidmode {
    int Width, Height;
    int RedBits, GreenBits, BlueBits;
};

typedef int GLFWthread;    // negative: no thread
typedef void *GLFWmutex;   // null: no mutex
typedef void *GLFWcond;    // null: no condition
typedef void (*GLFWthreadfun)(void *arg);

typedef int (*GLFWwindowclosefun)(void);
typedef void (*GLFWwindowsizefun)(int width, int height);
typedef void (*GLFWkeyfun)(int key, int action);
typedef void (*GLFWcharfun)(int character, int action);
typedef void (*GLFWmousebuttonfun)(int button, int action);
typedef void (*GLFWmouseposfun)(int x, int y);
typedef void (*GLFWmousewheelfun)(int position);

// ------------------------------------------------------------------ library

// 1 on success. Calls vornIgnoreBrokenPipes first.
int glfwInit(void);
void glfwTerminate(void);  // closes the window; keeps threads, mutexes and conditions

// Sets SIGPIPE to be ignored unless the program handles it itself. The X connection is a
// socket the server may close at any time (it drops connections still being set up when
// it resets after its last client left); a write into it would otherwise end the program
// by SIGPIPE instead of failing and being reported as a lost display. Call it before
// opening a connection to the display of one's own.
void vornIgnoreBrokenPipes(void);

// ------------------------------------------------------------------ the window

// Opens the window and makes its context current. mode is GLFW_WINDOW or GLFW_FULLSCREEN;
// 0 for a width or height takes the desktop's (full screen) or 640 x 480. The sample hint
// is a wish: when no such configuration exists the window opens without multisampling.
// Returns 1 on success, 0 when a window is open already or none can be made.
int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                   int depthbits, int stencilbits, int mode);
// Hints for the next glfwOpenWindow only (GLFW_FSAA_SAMPLES, GLFW_REFRESH_RATE,
// GLFW_WINDOW_NO_RESIZE, GLFW_STEREO, GLFW_AUX_BUFFERS, the accumulation bits).
void glfwOpenWindowHint(int target, int hint);
void glfwCloseWindow(void);
void glfwSetWindowTitle(const char *title);
// The drawable size in pixels (the framebuffer size); 0 x 0 without a window.
void glfwGetWindowSize(int *width, int *height);
void glfwSetWindowSize(int width, int height);
int glfwGetWindowParam(int param);
void glfwSetWindowCloseCallback(GLFWwindowclosefun fn);
void glfwSetWindowSizeCallback(GLFWwindowsizefun fn);
void glfwGetDesktopMode(GLFWvidmode *mode);

void glfwSwapBuffers(void);
// Remembered and applied to the window's context, also to one opened later.
void glfwSwapInterval(int interval);

// ------------------------------------------------------------------ input

void glfwPollEvents(void);
void glfwWaitEvents(void);
int glfwGetKey(int key);
int glfwGetMouseButton(int button);
void glfwGetMousePos(int *x, int *y);  // pixels from the window's top left
// Where glfwGetMousePos puts the pointer once it has left the window and no mouse button is
// held: far off the window, so that nothing the program shows lies under it.
#define GLFW_POINTER_AWAY (-10000)
void glfwSetMousePos(int x, int y);
int glfwGetMouseWheel(void);
void glfwSetMouseWheel(int position);
void glfwSetKeyCallback(GLFWkeyfun fn);
void glfwSetCharCallback(GLFWcharfun fn);
void glfwSetMouseButtonCallback(GLFWmousebuttonfun fn);
void glfwSetMousePosCallback(GLFWmouseposfun fn);
void glfwSetMouseWheelCallback(GLFWmousewheelfun fn);

void glfwEnable(int token);
void glfwDisable(int token);

// ------------------------------------------------------------------ OpenGL

int glfwExtensionSupported(const char *extension);  // needs the window's context
void *glfwGetProcAddress(const char *procname);

// ------------------------------------------------------------------ time

double glfwGetTime(void);  // monotonic seconds
void glfwSetTime(double time);
void glfwSleep(double seconds);

// ------------------------------------------------------------------ threads

GLFWthread glfwCreateThread(GLFWthreadfun fn, void *arg);
// Forgets the thread: it keeps running, detached (threads cannot be killed safely).
void glfwDestroyThread(GLFWthread id);
// GLFW_WAIT: waits for the thread to end and forgets it, 1; GLFW_NOWAIT: 1 and the thread
// is forgotten when it has ended, else 0. An unknown id gives 1.
int glfwWaitThread(GLFWthread id, int waitmode);
GLFWthread glfwGetThreadID(void);
int glfwGetNumberOfProcessors(void);

GLFWmutex glfwCreateMutex(void);
void glfwDestroyMutex(GLFWmutex mutex);
void glfwLockMutex(GLFWmutex mutex);
void glfwUnlockMutex(GLFWmutex mutex);

GLFWcond glfwCreateCond(void);
void glfwDestroyCond(GLFWcond cond);
// Waits at most timeout seconds (GLFW_INFINITY: without limit) with the mutex locked by
// the caller; the mutex is locked again on return.
void glfwWaitCond(GLFWcond cond, GLFWmutex mutex, double timeout);
void glfwSignalCond(GLFWcond cond);
void glfwBroadcastCond(GLFWcond cond);

// ------------------------------------------------------------------ test seam

// Events as the system library reports them (its key codes, 0 release, 1 press, 2 repeat),
// queued and delivered at the next event poll exactly as real window events are. They
// need neither glfwInit nor a window.
void glfwInjectKey(int systemKey, int action);
void glfwInjectChar(uint32_t codePoint);
void glfwInjectMouseButton(int button, int action);
void glfwInjectScroll(double xOffset, double yOffset);
void glfwInjectCursor(double x, double y);
// The pointer leaving (0) or entering (1) the window.
void glfwInjectCursorEnter(int entered);
// Asks to close the window as the window manager does (the close callback decides).
void glfwInjectCloseRequest(void);
// While set, the system's own keyboard, character, button, wheel and pointer events are
// dropped and only injected ones arrive: a test that drives the program by injection is
// then not moved by a real pointer that windows open and close under.
extern int glfwInjectedInputOnly;

// The swap interval last applied to the open window's context, -1 when none was.
int glfwGetAppliedSwapInterval(void);

// The key code of this interface for a key code of the system library (-1 for a key
// without one). Printable keys keep the system code here; a real event uses the user's
// keyboard layout.
int glfwTranslateSystemKey(int systemKey);
