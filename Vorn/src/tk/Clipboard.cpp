/*
 * Fetches the clipboard text as a new UTF-8 string, with one implementation per platform behind
 * the same entry point. On Windows the system clipboard is opened, the Unicode or plain-text block
 * is locked and handed to a reader that bounds the text by the block's size and copies it. Under
 * X11 a private display connection and an unmapped window request the CLIPBOARD selection, wait
 * for the owner's answer and copy the property the owner wrote. Each acquired resource is
 * registered with a finalizer right after it is acquired, and everything those finalizers touch is
 * declared before the try block.
 */
#include "Vorn/src/tk/Clipboard.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOGDI
#undef APIENTRY  // the build's own definition for the GL headers; windows.h gives the same
#include <windows.h>

#include <cwchar>
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#endif

#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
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

#ifdef _WIN32

int vornClipboardWideText(const wchar_t *data, size_t blockBytes, char **text, uint32_t maxLength) {
    // The block's own size bounds the text: a block without its terminating zero ends there.
    size_t units = wcsnlen(data, blockBytes / sizeof(wchar_t));
    // Keeps the unit count within the int that WideCharToMultiByte takes for its length.
    if (units > 0x7FFFFFFE) return CLIPBOARD_TOO_LONG;
    // The UTF-8 size including the terminating zero.
    int size = WideCharToMultiByte(CP_UTF8, 0, data, int(units), nullptr, 0, nullptr, nullptr);
    // With an explicit length the API counts no terminator, so one byte is added for it below; an
    // empty text skips this check because the API reports a size of 0 for it, which leaves a copy
    // holding just the zero.
    if (units > 0 && size < 1) return CLIPBOARD_CONVERT_FAILED;
    size += 1;
    // The zero counts against the limit: "hé" is 3 UTF-8 bytes, so size is 4 and maxLength 3
    // rejects it; maxLength 0 rejects every text.
    if (uint32_t(size) > maxLength) return CLIPBOARD_TOO_LONG;
    auto *copy = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, size_t(size)));
    if (!copy) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    // A write of anything but exactly size - 1 bytes frees the copy and leaves *text untouched.
    if (units > 0 && WideCharToMultiByte(CP_UTF8, 0, data, int(units), copy, size - 1, nullptr, nullptr) != size - 1) {
        ofree(__func__, VORN_SRC, __LINE__, copy);
        return CLIPBOARD_CONVERT_FAILED;
    }
    copy[size - 1] = 0;
    *text = copy;
    return CLIPBOARD_OK;
}

int vornClipboardPlainText(const char *data, size_t blockBytes, char **text, uint32_t maxLength) {
    size_t length = strnlen(data, blockBytes);
    // Exactly maxLength bytes of text pass, with one more byte allocated for the zero.
    if (length > maxLength) return CLIPBOARD_TOO_LONG;
    auto *copy = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, length + 1));
    if (!copy) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(copy, data, length);
    copy[length] = 0;
    *text = copy;
    return CLIPBOARD_OK;
}

static void closeClipboard(void *) { CloseClipboard(); }
static void unlockBlock(void *block) { GlobalUnlock(static_cast<HGLOBAL>(block)); }

// Reads one format of the open clipboard: locks its block, hands it to the reader.
template <class Char>
static int readFormat(UINT format, int (*reader)(const Char *, size_t, char **, uint32_t), char **text,
                      uint32_t maxLength) {
    HGLOBAL block = GetClipboardData(format);
    // A format reported as available may still yield no block; that counts as a lock failure.
    if (!block) return CLIPBOARD_LOCK_FAILED;
    auto *data = static_cast<const Char *>(GlobalLock(block));
    if (!data) return CLIPBOARD_LOCK_FAILED;
    int result = CLIPBOARD_NO_DATA;
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, block, unlockBlock);
        // GlobalSize gives the block's byte size, which the reader uses to end text that lacks its
        // zero.
        result = reader(data, GlobalSize(block), text, maxLength);
    END_TRY_NO_CATCH
    return result;
}

int vornClipboardTextGet(char **text, uint32_t maxLength) {
    if (!OpenClipboard(nullptr)) return CLIPBOARD_OPEN_FAILED;
    int result = CLIPBOARD_NO_DATA;
    TRY
        ExceptionFinalizer fin;
        // Registered only after OpenClipboard succeeded, since a failed open has nothing to close.
        TRY_FINALIZER(&fin, 0, nullptr, closeClipboard);
        // Unicode text is preferred and plain text is the fallback; with neither format present
        // the result stays CLIPBOARD_NO_DATA.
        if (IsClipboardFormatAvailable(CF_UNICODETEXT))
            result = readFormat<wchar_t>(CF_UNICODETEXT, vornClipboardWideText, text, maxLength);
        else if (IsClipboardFormatAvailable(CF_TEXT))
            result = readFormat<char>(CF_TEXT, vornClipboardPlainText, text, maxLength);
    END_TRY_NO_CATCH
    return result;
}

#else

// Holds both handles so that a single finalizer argument reaches the display and the window to
// destroy.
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
        // Truncated to whole milliseconds, so less than 1 ms left ends the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd = {ConnectionNumber(display), POLLIN, 0};
        // Waits in slices of at most 50 ms and checks the event queue again after each one; the
        // last slice is one millisecond longer so that it reaches the deadline.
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
        // A 1 x 1 window that is never mapped, serving only as the requestor whose property the
        // selection owner fills.
        cw.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 1, 1, 1, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
        ExceptionFinalizer finWindow;
        TRY_FINALIZER(&finWindow, 0, &cw, destroyWindow);

        // True asks only for an existing atom: a server without UTF8_STRING gives None, and the
        // request then falls back to XA_STRING.
        Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
        Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        Atom xselData = XInternAtom(display, "XSEL_DATA", False);
        Atom incr = XInternAtom(display, "INCR", False);
        XConvertSelection(display, clipboard, utf8 != None ? utf8 : XA_STRING, xselData, cw.window, CurrentTime);
        // Flushes the request to the server before waiting, since no answer can come while it sits
        // in the output buffer.
        XSync(display, False);

        XEvent event;
        if (!waitForSelection(display, cw.window, &event)) return CLIPBOARD_NO_DATA;
        // A property of None is the answer when the owner refuses the conversion or when nothing
        // owns the selection.
        if (event.xselection.selection != clipboard || event.xselection.property == None) return CLIPBOARD_NO_DATA;

        ExceptionFinalizer finData;
        TRY_FINALIZER(&finData, 0, &data, freeProperty);
        Atom type;
        int format;
        unsigned long items, bytesAfter;
        // The long length is counted in 32-bit units, so 0x1FFFFFFF asks for the whole property.
        if (XGetWindowProperty(display, cw.window, xselData, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format,
                               &items, &bytesAfter, &data) != Success)
            return CLIPBOARD_CONVERT_FAILED;
        if (type == incr) return CLIPBOARD_CONVERT_FAILED;  // incremental transfers are not performed
        // For 8-bit data, items is the byte count; it is checked before the format, so an
        // oversized reply of any format counts as too long.
        if (items > maxLength) return CLIPBOARD_TOO_LONG;
        // Text comes in 8-bit items; anything else is no text.
        if (items && (format != 8 || !data)) return CLIPBOARD_CONVERT_FAILED;
        *text = strClnLenL(__func__, VORN_SRC, __LINE__, data ? reinterpret_cast<const char *>(data) : "", items);
        result = CLIPBOARD_OK;
    END_TRY_NO_CATCH
    return result;
}

#endif
