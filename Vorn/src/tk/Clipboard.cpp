#include "Vorn/src/tk/Clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Struts.h"
#include "Vorn/src/glfw/glfw2.h"

static const char VORN_SRC[] = "src/tk/Clipboard";

const double VORN_CLIPBOARD_TIMEOUT = 1.0;

const char *vornClipboardErrorString(int code) {
    switch (code) {
    case CLIPBOARD_OK: return "OK";
    case CLIPBOARD_OPEN_FAILED: return "Error opening clipboard";
    case CLIPBOARD_NO_DATA: return "No clipboard data";
    case CLIPBOARD_LOCK_FAILED: return "Failed to lock clipboard";
    case CLIPBOARD_TOO_LONG: return "Clipboard content is too long";
    case CLIPBOARD_CONVERT_FAILED: return "Failed to convert clipboard data";
    default: return "Unknown clipboard error";
    }
}

struct ClipboardWindow {
    Display *display;
    Window window;
};

static void closeDisplay(void *display) { XCloseDisplay(static_cast<Display *>(display)); }

static void destroyWindow(void *p) {
    auto *w = static_cast<ClipboardWindow *>(p);
    XDestroyWindow(w->display, w->window);
}

static void freeProperty(void *p) {
    auto **data = static_cast<unsigned char **>(p);
    if (*data) XFree(*data);
}

// Waits for the owner's answer to our request, at most VORN_CLIPBOARD_TIMEOUT seconds.
static bool waitForSelection(Display *display, Window window, XEvent *event) {
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(VORN_CLIPBOARD_TIMEOUT));
    for (;;) {
        if (XCheckTypedWindowEvent(display, window, SelectionNotify, event)) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
        poll(&pfd, 1, int(left > 50 ? 50 : left + 1));
    }
}

int vornClipboardTextGet(char **text, uint32_t maxLength) {
    vornIgnoreBrokenPipes();  // a connection of its own, which the server may drop
    Display *display = XOpenDisplay(nullptr);
    if (!display) return CLIPBOARD_OPEN_FAILED;
    int result = CLIPBOARD_NO_DATA;
    // Everything the finalizers touch lives outside the try block.
    ClipboardWindow cw = {display, 0};
    unsigned char *data = nullptr;
    TRY
        ExceptionFinalizer finDisplay;
        TRY_FINALIZER(&finDisplay, 0, display, closeDisplay);
        int screen = DefaultScreen(display);
        cw.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 1, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
        ExceptionFinalizer finWindow;
        TRY_FINALIZER(&finWindow, 0, &cw, destroyWindow);

        Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
        Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        Atom xselData = XInternAtom(display, "XSEL_DATA", False);
        Atom incr = XInternAtom(display, "INCR", False);
        XConvertSelection(display, clipboard, utf8 != None ? utf8 : XA_STRING, xselData, cw.window, CurrentTime);
        XSync(display, False);

        XEvent event;
        if (!waitForSelection(display, cw.window, &event)) return CLIPBOARD_NO_DATA;
        if (event.xselection.selection != clipboard || event.xselection.property == None) return CLIPBOARD_NO_DATA;

        ExceptionFinalizer finData;
        TRY_FINALIZER(&finData, 0, &data, freeProperty);
        Atom type;
        int format;
        unsigned long items, bytesAfter;
        if (XGetWindowProperty(display, cw.window, xselData, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format,
                               &items, &bytesAfter, &data) != Success)
            return CLIPBOARD_CONVERT_FAILED;
        if (type == incr) return CLIPBOARD_CONVERT_FAILED;  // incremental transfers are not performed
        if (items > maxLength) return CLIPBOARD_TOO_LONG;
        // Text comes in 8-bit items; anything else is no text.
        if (items && (format != 8 || !data)) return CLIPBOARD_CONVERT_FAILED;
        *text = strClnLenL(__func__, VORN_SRC, __LINE__, data ? reinterpret_cast<const char *>(data) : "", items);
        result = CLIPBOARD_OK;
    END_TRY_NO_CATCH
    return result;
}
