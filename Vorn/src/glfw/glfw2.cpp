// The window layer: the single-window interface of glfw2.h over the system's GLFW 3
// (reached through glfw3Bridge), plus time, sleep, threads, mutexes and conditions over
// the standard library.
#include "Vorn/src/glfw/glfw2.h"

#include <GL/glext.h>  // GL_SAMPLES, beyond the GL 1.1 of some systems
#include <signal.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw3Bridge.h"

static const char VORN_SRC[] = "src/glfw";

// ------------------------------------------------------------------ state

static int initialised = 0;
static int windowOpen = 0;
static int closeRequested = 0;
static int windowNoResize = 0;

static G3WindowRequest hints;  // for the next glfwOpenWindow only

static int swapIntervalSet = 0;
static int swapInterval = 0;
static int appliedSwapInterval = -1;

static void applySwapInterval() {
    g3SwapInterval(swapInterval);
    appliedSwapInterval = swapInterval;
}

int glfwGetAppliedSwapInterval(void) { return windowOpen ? appliedSwapInterval : -1; }

static int keyRepeat = 0;
static int autoPoll = 1;
static int mouseCursor = 1;
// Accepted and remembered; they change nothing here.
[[maybe_unused]] static int stickyKeys = 0, stickyMouseButtons = 0, systemKeys = 1;

static GLFWwindowclosefun closeFn = nullptr;
static GLFWwindowsizefun sizeFn = nullptr;
static GLFWkeyfun keyFn = nullptr;
static GLFWcharfun charFn = nullptr;
static GLFWmousebuttonfun mouseButtonFn = nullptr;
static GLFWmouseposfun mousePosFn = nullptr;
static GLFWmousewheelfun mouseWheelFn = nullptr;

static uint8_t keyDown[GLFW_KEY_LAST + 1];
static uint8_t mouseDown[GLFW_MOUSE_BUTTON_LAST + 1];
static int mouseX = 0, mouseY = 0;
// Where the window system last reported the pointer. It reports a place only when it differs
// from the last one it reported: a pointer that comes back into the window where it left is
// reported back in, but not where. A place the program puts a shown pointer at is none it
// reported (it passes over the move the program made), so the last one reported stays the one
// it compares with; a hidden cursor's place is the program's own, and the system takes the
// place the program sets as the one it reported.
static int reportedX = 0, reportedY = 0;
static double wheelAccumulated = 0.0;
static int wheelPosition = 0;
static int lastKeyWasRepeat = 0;

// The pointer has left the window (and not come back). While a button is down the system
// goes on reporting where the pointer is, also outside; once no button is, the pointer stands
// at GLFW_POINTER_AWAY.
static int pointerOut = 0;

static void resetInputState() {
    std::memset(keyDown, 0, sizeof keyDown);
    std::memset(mouseDown, 0, sizeof mouseDown);
    lastKeyWasRepeat = 0;
    pointerOut = 0;
}

// ------------------------------------------------------------------ event delivery

void glfw2OnKey(int key, int action) {
    if (key < 0 || key > GLFW_KEY_LAST) return;
    if (action == 2) {
        lastKeyWasRepeat = 1;
        if (!keyRepeat) return;
        action = GLFW_PRESS;
    } else {
        lastKeyWasRepeat = 0;
    }
    if (action == GLFW_PRESS) keyDown[key] = 1;
    else if (action == GLFW_RELEASE) keyDown[key] = 0;
    else return;
    if (keyFn) keyFn(key, action);
}

void glfw2OnChar(uint32_t codePoint) {
    // The characters of a held key come with its repeated key events.
    if (lastKeyWasRepeat && !keyRepeat) return;
    if (codePoint > 0x10FFFF) return;
    if (charFn) charFn(int(codePoint), GLFW_PRESS);
}

static void pointerAwayUnlessHeld();

void glfw2OnMouseButton(int button, int action) {
    if (button < 0 || button > GLFW_MOUSE_BUTTON_LAST) return;
    if (action == GLFW_PRESS) mouseDown[button] = 1;
    else if (action == GLFW_RELEASE) mouseDown[button] = 0;
    else return;
    if (mouseButtonFn) mouseButtonFn(button, action);
    if (action == GLFW_RELEASE) pointerAwayUnlessHeld();
}

void glfw2OnScroll(double, double yOffset) {
    if (!std::isfinite(yOffset)) return;
    wheelAccumulated += yOffset;
    if (wheelAccumulated > 1e9) wheelAccumulated = 1e9;
    if (wheelAccumulated < -1e9) wheelAccumulated = -1e9;
    int position = int(std::lround(wheelAccumulated));
    if (position == wheelPosition) return;
    wheelPosition = position;
    if (mouseWheelFn) mouseWheelFn(position);
}

static int pixelOf(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (!(v < 1e9)) return 1000000000;
    return int(std::floor(v));
}

static int pointerInWindow(int x, int y) {
    int w = 0, h = 0;
    if (windowOpen) g3GetFramebufferSize(&w, &h);
    return x >= 0 && y >= 0 && x < w && y < h;
}

static void pointerAt(int x, int y) {
    if (x == mouseX && y == mouseY) return;
    mouseX = x;
    mouseY = y;
    if (mousePosFn) mousePosFn(x, y);
}

void glfw2OnCursor(double x, double y) {
    int ix = pixelOf(x), iy = pixelOf(y);
    reportedX = ix;
    reportedY = iy;
    // Reported inside the window, the pointer is in it, whatever left it before.
    if (pointerOut && pointerInWindow(ix, iy)) pointerOut = 0;
    pointerAt(ix, iy);
}

// A pointer out of the window that no button holds stands away from it, where nothing of the
// program lies under it (no event tells where it went). A hidden cursor (full screen) is the
// window's own and never leaves it.
static void pointerAwayUnlessHeld() {
    if (!pointerOut || !mouseCursor) return;
    for (uint8_t down : mouseDown)
        if (down) return;
    pointerAt(GLFW_POINTER_AWAY, GLFW_POINTER_AWAY);
}

void glfw2OnCursorEnter(int entered) {
    pointerOut = entered ? 0 : 1;
    // Back in the window, the pointer stands where the system last reported it until it
    // reports another place (it reports none when the pointer came back where it left).
    if (entered) pointerAt(reportedX, reportedY);
    else pointerAwayUnlessHeld();
}

void glfw2OnClose() {
    if (closeFn && closeFn() == 0) {
        g3KeepOpen();
        return;
    }
    closeRequested = 1;
}

void glfw2OnResize(int width, int height) {
    if (sizeFn) sizeFn(width, height);
}

// ------------------------------------------------------------------ injected events

enum InjectedKind : uint8_t { INJ_KEY, INJ_CHAR, INJ_BUTTON, INJ_SCROLL, INJ_CURSOR, INJ_CURSOR_ENTER, INJ_CLOSE };

struct InjectedEvent {
    InjectedKind kind;
    int a, b;
    double x, y;
};

enum { INJECTED_CAPACITY = 1024 };
static InjectedEvent injected[INJECTED_CAPACITY];
static uint32_t injectedCount = 0;

static void inject(InjectedEvent e) {
    if (injectedCount < INJECTED_CAPACITY) injected[injectedCount++] = e;
}

int glfwInjectedInputOnly = 0;

// The window system the injected pointer places stand for: the place it last reported, which
// it compares a place with (a place the program sets counts only for a hidden cursor, as
// above), and the hand's: where the pointer is (the last place injected, or the one the
// program put it at) and whether it is away, out of the window with no button held, where the
// system follows it no more.
static int systemX = 0, systemY = 0;
static int handX = 0, handY = 0;
static bool handAway = false;

// Out of the window with no button held, a shown pointer is followed no more.
static void handLeaves() {
    if (!pointerOut || !mouseCursor) return;
    for (uint8_t down : mouseDown)
        if (down) return;
    handAway = true;
}

static void systemPointerSet(int x, int y) {
    handX = x;
    handY = y;
    handAway = false;
    if (mouseCursor) return;
    systemX = x;
    systemY = y;
}

// A hand followed on its way reaches a new place over the places between, each reported in
// turn (the last one reported then lies beside it): the place is reported when the hand moved.
// A hand that comes back from away is first seen where it comes in: reported only when that
// place differs from the last one reported (the window system tells that it came back in,
// but not where).
static void systemPointerAt(double x, double y) {
    int ix = pixelOf(x), iy = pixelOf(y);
    bool seen = handAway ? ix != systemX || iy != systemY : ix != handX || iy != handY;
    handX = ix;
    handY = iy;
    handAway = false;
    if (!seen) return;
    systemX = ix;
    systemY = iy;
    glfw2OnCursor(x, y);
}

void glfwInjectKey(int systemKey, int action) { inject({INJ_KEY, systemKey, action, 0, 0}); }
void glfwInjectChar(uint32_t codePoint) { inject({INJ_CHAR, int(codePoint & 0x7FFFFFFF), 0, 0, 0}); }
void glfwInjectMouseButton(int button, int action) { inject({INJ_BUTTON, button, action, 0, 0}); }
void glfwInjectScroll(double xOffset, double yOffset) { inject({INJ_SCROLL, 0, 0, xOffset, yOffset}); }
void glfwInjectCursor(double x, double y) { inject({INJ_CURSOR, 0, 0, x, y}); }
void glfwInjectCursorEnter(int entered) { inject({INJ_CURSOR_ENTER, entered ? 1 : 0, 0, 0, 0}); }
void glfwInjectCloseRequest(void) { inject({INJ_CLOSE, 0, 0, 0, 0}); }

int glfwTranslateSystemKey(int systemKey) { return g3TranslateKey(systemKey); }

// Delivers the events queued before the call; those a callback injects wait for the next.
static void deliverInjected() {
    uint32_t n = injectedCount;
    if (!n) return;
    InjectedEvent batch[INJECTED_CAPACITY];
    std::memcpy(batch, injected, n * sizeof(InjectedEvent));
    injectedCount = 0;
    for (uint32_t i = 0; i < n; i++) {
        const InjectedEvent &e = batch[i];
        switch (e.kind) {
        case INJ_KEY: {
            int code = g3TranslateKey(e.a);
            if (code >= 0) glfw2OnKey(code, e.b);
            break;
        }
        case INJ_CHAR: glfw2OnChar(uint32_t(e.a)); break;
        case INJ_BUTTON:
            glfw2OnMouseButton(e.a, e.b);
            handLeaves();  // let go out of the window
            break;
        case INJ_SCROLL: glfw2OnScroll(e.x, e.y); break;
        case INJ_CURSOR: systemPointerAt(e.x, e.y); break;
        case INJ_CURSOR_ENTER:
            glfw2OnCursorEnter(e.a);
            handLeaves();
            break;
        case INJ_CLOSE: glfw2OnClose(); break;
        }
    }
}

// ------------------------------------------------------------------ library

void vornIgnoreBrokenPipes(void) {
#ifndef _WIN32  // no SIGPIPE there: a lost connection is an error code
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
#endif
}

int glfwInit(void) {
    if (initialised) return 1;
    vornIgnoreBrokenPipes();
    if (!g3Init()) return 0;
    initialised = 1;
    std::memset(&hints, 0, sizeof hints);
    return 1;
}

void glfwTerminate(void) {
    if (!initialised) return;
    glfwCloseWindow();
    g3Terminate();
    initialised = 0;
}

// ------------------------------------------------------------------ window

int glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                   int depthbits, int stencilbits, int mode) {
    if (windowOpen && closeRequested) glfwCloseWindow();  // closed by the user: make way
    if (!initialised || windowOpen) return 0;
    if (mode != GLFW_WINDOW && mode != GLFW_FULLSCREEN) return 0;
    G3WindowRequest r = hints;
    std::memset(&hints, 0, sizeof hints);
    r.width = width;
    r.height = height;
    r.redBits = redbits;
    r.greenBits = greenbits;
    r.blueBits = bluebits;
    r.alphaBits = alphabits;
    r.depthBits = depthbits;
    r.stencilBits = stencilbits;
    r.fullscreen = mode == GLFW_FULLSCREEN;
    if (!g3OpenWindow(&r)) return 0;
    windowOpen = 1;
    closeRequested = 0;
    windowNoResize = r.noResize;
    resetInputState();
    // An interval asked for before the window existed applies now.
    appliedSwapInterval = -1;
    if (swapIntervalSet) applySwapInterval();
    // A full-screen window hides and captures the cursor; the program draws its own.
    if (r.fullscreen) mouseCursor = 0;
    g3SetCursorMode(mouseCursor ? G3_CURSOR_NORMAL : G3_CURSOR_DISABLED);
    double cx, cy;
    g3GetCursorPos(&cx, &cy);
    mouseX = reportedX = systemX = handX = pixelOf(cx);
    mouseY = reportedY = systemY = handY = pixelOf(cy);
    handAway = false;
    if (sizeFn) {
        int w, h;
        g3GetFramebufferSize(&w, &h);
        sizeFn(w, h);
    }
    return 1;
}

void glfwOpenWindowHint(int target, int hint) {
    switch (target) {
    case GLFW_FSAA_SAMPLES: hints.samples = hint; break;
    case GLFW_REFRESH_RATE: hints.refreshRate = hint; break;
    case GLFW_WINDOW_NO_RESIZE: hints.noResize = hint; break;
    case GLFW_STEREO: hints.stereo = hint; break;
    case GLFW_AUX_BUFFERS: hints.auxBuffers = hint; break;
    case GLFW_ACCUM_RED_BITS: hints.accumBits[0] = hint; break;
    case GLFW_ACCUM_GREEN_BITS: hints.accumBits[1] = hint; break;
    case GLFW_ACCUM_BLUE_BITS: hints.accumBits[2] = hint; break;
    case GLFW_ACCUM_ALPHA_BITS: hints.accumBits[3] = hint; break;
    default: break;
    }
}

void glfwCloseWindow(void) {
    if (!windowOpen) return;
    g3CloseWindow();
    windowOpen = 0;
    closeRequested = 0;
    mouseCursor = 1;
    resetInputState();
}

void glfwSetWindowTitle(const char *title) {
    if (windowOpen) g3SetTitle(title);
}

void glfwGetWindowSize(int *width, int *height) {
    int w = 0, h = 0;
    if (windowOpen) g3GetFramebufferSize(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void glfwSetWindowSize(int width, int height) {
    if (windowOpen && width > 0 && height > 0) g3SetWindowSize(width, height);
}

static int glInteger(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

int glfwGetWindowParam(int param) {
    if (param == GLFW_OPENED) return windowOpen && !closeRequested;
    if (!windowOpen) return 0;
    switch (param) {
    case GLFW_ACTIVE: return g3WindowAttrib(G3_ATTRIB_ACTIVE);
    case GLFW_ICONIFIED: return g3WindowAttrib(G3_ATTRIB_ICONIFIED);
    case GLFW_ACCELERATED: return 1;
    case GLFW_RED_BITS: return glInteger(GL_RED_BITS);
    case GLFW_GREEN_BITS: return glInteger(GL_GREEN_BITS);
    case GLFW_BLUE_BITS: return glInteger(GL_BLUE_BITS);
    case GLFW_ALPHA_BITS: return glInteger(GL_ALPHA_BITS);
    case GLFW_DEPTH_BITS: return glInteger(GL_DEPTH_BITS);
    case GLFW_STENCIL_BITS: return glInteger(GL_STENCIL_BITS);
    case GLFW_REFRESH_RATE: return g3WindowAttrib(G3_ATTRIB_REFRESH_RATE);
    case GLFW_WINDOW_NO_RESIZE: return windowNoResize;
    case GLFW_FSAA_SAMPLES: return glInteger(GL_SAMPLES);
    default: return 0;
    }
}

void glfwSetWindowCloseCallback(GLFWwindowclosefun fn) { closeFn = fn; }

void glfwSetWindowSizeCallback(GLFWwindowsizefun fn) {
    sizeFn = fn;
    if (fn && windowOpen) {
        int w, h;
        g3GetFramebufferSize(&w, &h);
        fn(w, h);
    }
}

void glfwGetDesktopMode(GLFWvidmode *mode) {
    if (!mode) return;
    std::memset(mode, 0, sizeof *mode);
    if (initialised) g3GetDesktopMode(&mode->Width, &mode->Height, &mode->RedBits, &mode->GreenBits, &mode->BlueBits);
}

void glfwSwapBuffers(void) {
    if (windowOpen) g3SwapBuffers();
    if (autoPoll) glfwPollEvents();
}

void glfwSwapInterval(int interval) {
    swapInterval = interval;
    swapIntervalSet = 1;
    if (windowOpen) applySwapInterval();
}

// ------------------------------------------------------------------ input

void glfwPollEvents(void) {
    if (windowOpen) g3PollEvents();
    deliverInjected();
}

void glfwWaitEvents(void) {
    if (windowOpen && !injectedCount) g3WaitEvents();
    else if (windowOpen) g3PollEvents();
    deliverInjected();
}

int glfwGetKey(int key) {
    if (key < 0 || key > GLFW_KEY_LAST) return GLFW_RELEASE;
    return keyDown[key] ? GLFW_PRESS : GLFW_RELEASE;
}

int glfwGetMouseButton(int button) {
    if (button < 0 || button > GLFW_MOUSE_BUTTON_LAST) return GLFW_RELEASE;
    return mouseDown[button] ? GLFW_PRESS : GLFW_RELEASE;
}

void glfwGetMousePos(int *x, int *y) {
    if (x) *x = mouseX;
    if (y) *y = mouseY;
}

void glfwSetMousePos(int x, int y) {
    mouseX = x;
    mouseY = y;
    if (!mouseCursor) {
        reportedX = x;
        reportedY = y;
    }
    systemPointerSet(x, y);
    if (windowOpen) g3SetCursorPos(x, y);
}

int glfwGetMouseWheel(void) { return wheelPosition; }

void glfwSetMouseWheel(int position) {
    wheelPosition = position;
    wheelAccumulated = position;
}

void glfwSetKeyCallback(GLFWkeyfun fn) { keyFn = fn; }
void glfwSetCharCallback(GLFWcharfun fn) { charFn = fn; }
void glfwSetMouseButtonCallback(GLFWmousebuttonfun fn) { mouseButtonFn = fn; }
void glfwSetMousePosCallback(GLFWmouseposfun fn) { mousePosFn = fn; }
void glfwSetMouseWheelCallback(GLFWmousewheelfun fn) { mouseWheelFn = fn; }

static void setSwitch(int token, int on) {
    switch (token) {
    case GLFW_MOUSE_CURSOR:
        mouseCursor = on;
        if (windowOpen) g3SetCursorMode(on ? G3_CURSOR_NORMAL : G3_CURSOR_DISABLED);
        break;
    case GLFW_STICKY_KEYS: stickyKeys = on; break;
    case GLFW_STICKY_MOUSE_BUTTONS: stickyMouseButtons = on; break;
    case GLFW_SYSTEM_KEYS: systemKeys = on; break;
    case GLFW_KEY_REPEAT: keyRepeat = on; break;
    case GLFW_AUTO_POLL_EVENTS: autoPoll = on; break;
    default: break;
    }
}

void glfwEnable(int token) { setSwitch(token, 1); }
void glfwDisable(int token) { setSwitch(token, 0); }

// ------------------------------------------------------------------ OpenGL

int glfwExtensionSupported(const char *extension) { return windowOpen ? g3ExtensionSupported(extension) : 0; }

void *glfwGetProcAddress(const char *procname) { return windowOpen ? g3GetProcAddress(procname) : nullptr; }

// ------------------------------------------------------------------ time

using SteadyClock = std::chrono::steady_clock;
static const SteadyClock::time_point timeBase = SteadyClock::now();
static std::atomic<double> timeOffset{0.0};

static double steadySeconds() { return std::chrono::duration<double>(SteadyClock::now() - timeBase).count(); }

double glfwGetTime(void) { return steadySeconds() + timeOffset.load(std::memory_order_relaxed); }

void glfwSetTime(double time) {
    if (std::isfinite(time)) timeOffset.store(time - steadySeconds(), std::memory_order_relaxed);
}

void glfwSleep(double seconds) {
    if (!(seconds > 0)) return;
    if (seconds > 1e7) seconds = 1e7;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ------------------------------------------------------------------ threads

struct ThreadRecord {
    ThreadRecord *next;
    int id;
    bool done;
    bool detached;
    GLFWthreadfun fn;
    void *arg;
    std::thread thread;
};

static std::mutex threadTableMutex;
static ThreadRecord *threadTable = nullptr;
static int nextThreadId = 1;
static thread_local int currentThreadId = 0;

static void threadRecordDelete(ThreadRecord *r) {
    r->~ThreadRecord();
    OFREE(r);
}

static ThreadRecord *threadUnlink(int id) {
    for (ThreadRecord **p = &threadTable; *p; p = &(*p)->next) {
        if ((*p)->id == id) {
            ThreadRecord *r = *p;
            *p = r->next;
            return r;
        }
    }
    return nullptr;
}

static void threadEntry(ThreadRecord *r) {
    currentThreadId = r->id;
    r->fn(r->arg);
    std::lock_guard<std::mutex> lock(threadTableMutex);
    if (r->detached) threadRecordDelete(r);
    else r->done = true;
}

GLFWthread glfwCreateThread(GLFWthreadfun fn, void *arg) {
    if (!fn) return -1;
    void *block = omalloc(__func__, VORN_SRC, __LINE__, sizeof(ThreadRecord));
    if (!block) return -1;
    auto *r = new (block) ThreadRecord{};
    r->fn = fn;
    r->arg = arg;
    std::lock_guard<std::mutex> lock(threadTableMutex);
    r->id = nextThreadId;
    nextThreadId = nextThreadId == INT_MAX ? 1 : nextThreadId + 1;
    try {
        r->thread = std::thread(threadEntry, r);
    } catch (const std::system_error &) {
        threadRecordDelete(r);
        return -1;
    }
    r->next = threadTable;
    threadTable = r;
    return r->id;
}

void glfwDestroyThread(GLFWthread id) {
    std::lock_guard<std::mutex> lock(threadTableMutex);
    ThreadRecord *r = threadUnlink(id);
    if (!r) return;
    if (r->done) {
        r->thread.join();
        threadRecordDelete(r);
    } else {
        r->detached = true;
        r->thread.detach();
    }
}

int glfwWaitThread(GLFWthread id, int waitmode) {
    ThreadRecord *r;
    {
        std::lock_guard<std::mutex> lock(threadTableMutex);
        ThreadRecord *found = nullptr;
        for (ThreadRecord *t = threadTable; t; t = t->next)
            if (t->id == id) found = t;
        if (!found) return 1;
        if (waitmode == GLFW_NOWAIT && !found->done) return 0;
        if (found->thread.get_id() == std::this_thread::get_id()) return 0;
        r = threadUnlink(id);
    }
    r->thread.join();
    threadRecordDelete(r);
    return 1;
}

GLFWthread glfwGetThreadID(void) { return currentThreadId; }

int glfwGetNumberOfProcessors(void) {
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}

GLFWmutex glfwCreateMutex(void) {
    void *block = omalloc(__func__, VORN_SRC, __LINE__, sizeof(std::mutex));
    if (!block) return nullptr;
    return new (block) std::mutex();
}

void glfwDestroyMutex(GLFWmutex mutex) {
    if (!mutex) return;
    static_cast<std::mutex *>(mutex)->~mutex();
    OFREE(mutex);
}

void glfwLockMutex(GLFWmutex mutex) {
    if (mutex) static_cast<std::mutex *>(mutex)->lock();
}

void glfwUnlockMutex(GLFWmutex mutex) {
    if (mutex) static_cast<std::mutex *>(mutex)->unlock();
}

GLFWcond glfwCreateCond(void) {
    void *block = omalloc(__func__, VORN_SRC, __LINE__, sizeof(std::condition_variable));
    if (!block) return nullptr;
    return new (block) std::condition_variable();
}

void glfwDestroyCond(GLFWcond cond) {
    if (!cond) return;
    static_cast<std::condition_variable *>(cond)->~condition_variable();
    OFREE(cond);
}

void glfwWaitCond(GLFWcond cond, GLFWmutex mutex, double timeout) {
    if (!cond || !mutex) return;
    auto *cv = static_cast<std::condition_variable *>(cond);
    std::unique_lock<std::mutex> lock(*static_cast<std::mutex *>(mutex), std::adopt_lock);
    if (timeout >= GLFW_INFINITY) cv->wait(lock);
    else if (timeout > 0) cv->wait_for(lock, std::chrono::duration<double>(timeout));
    lock.release();
}

void glfwSignalCond(GLFWcond cond) {
    if (cond) static_cast<std::condition_variable *>(cond)->notify_one();
}

void glfwBroadcastCond(GLFWcond cond) {
    if (cond) static_cast<std::condition_variable *>(cond)->notify_all();
}
