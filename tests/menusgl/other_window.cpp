// A window of another program on the test's display, as big as the screen, mapped over
// everything and unmapped. On its own, with nothing of the game: the X library's headers
// define names (Window, None, True, Status) the game's headers use.
#include <X11/Xlib.h>

struct OtherWindowX {
    Display *display;
    ::Window window;
};

// Opens the display and makes the window; the real pointer goes to (x, y) of the screen.
// Null without a display.
OtherWindowX *otherWindowOpen(int x, int y) {
    Display *display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int screen = DefaultScreen(display);
    ::Window root = RootWindow(display, screen);
    ::Window window = XCreateSimpleWindow(display, root, 0, 0, unsigned(DisplayWidth(display, screen)),
                                          unsigned(DisplayHeight(display, screen)), 0, 0, 0);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
    XSync(display, False);
    return new OtherWindowX{display, window};
}

void otherWindowShow(OtherWindowX *w, bool shown) {
    if (shown) XMapRaised(w->display, w->window);
    else XUnmapWindow(w->display, w->window);
    XSync(w->display, False);
}

void otherWindowClose(OtherWindowX *w) {
    if (!w) return;
    XDestroyWindow(w->display, w->window);
    XCloseDisplay(w->display);
    delete w;
}
