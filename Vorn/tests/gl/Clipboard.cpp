// The clipboard against a selection owner that this test runs in a child process. All
// cases run in one test, one after another: they share the display's one CLIPBOARD.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Clipboard.h"

namespace {

enum OwnerMode { OWNER_TEXT, OWNER_INCR, OWNER_SILENT };

// Tries every 20 ms until `done` holds, or a time has passed that only a hang takes: the X
// server, which every display test shares, answers late on a busy machine. Whether it holds.
template <class F>
bool retry(F &&done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(20000);
    }
    return true;
}

// A connection to the display: the X server refuses connections while it resets (after its
// last client left).
Display *openDisplay() {
    Display *d = nullptr;
    retry([&] { return (d = XOpenDisplay(nullptr)) != nullptr; });
    return d;
}

// Serves CLIPBOARD requests until killed.
[[noreturn]] void ownerMain(OwnerMode mode, const std::string &text, int ready) {
    Display *d = openDisplay();
    if (!d) _exit(2);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom incr = XInternAtom(d, "INCR", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    XSync(d, False);
    char ok = XGetSelectionOwner(d, clipboard) == w ? 1 : 0;
    if (write(ready, &ok, 1) != 1) _exit(3);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest || mode == OWNER_SILENT) continue;
        const XSelectionRequestEvent &r = e.xselectionrequest;
        if (mode == OWNER_TEXT) {
            XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
        } else {
            long size = 100000;
            XChangeProperty(d, r.requestor, r.property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&size), 1);
        }
        XEvent reply;
        std::memset(&reply, 0, sizeof reply);
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.property = r.property;
        reply.xselection.time = r.time;
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
    }
}

struct Owner {
    pid_t pid = -1;
    Owner(OwnerMode mode, const std::string &text) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            ownerMain(mode, text, fds[1]);
        }
        close(fds[1]);
        char ok = 0;
        if (read(fds[0], &ok, 1) != 1 || !ok) pid = -pid;
        close(fds[0]);
    }
    bool running() const { return pid > 0; }
    ~Owner() {
        pid_t p = pid > 0 ? pid : -pid;
        if (p > 0) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        // Until the server has let go of the owner (it may refuse connections meanwhile).
        retry([] {
            Display *d = XOpenDisplay(nullptr);
            bool gone = false;
            if (d) {
                gone = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False)) == None;
                XCloseDisplay(d);
            }
            return gone;
        });
    }
};

int clipboardGet(std::string *out, uint32_t maxLength, bool displayExpected = true) {
    static const char VORN_SRC[] = "tests/gl/Clipboard";
    char *text = reinterpret_cast<char *>(uintptr_t(1));  // must stay untouched on failure
    int code = vornClipboardTextGet(&text, maxLength);
    // The X server refuses connections while it resets (after its last client left).
    if (displayExpected && code == CLIPBOARD_OPEN_FAILED)
        retry([&] { return (code = vornClipboardTextGet(&text, maxLength)) != CLIPBOARD_OPEN_FAILED; });
    if (code == CLIPBOARD_OK) {
        *out = text;
        OFREE(text);
    } else {
        EXPECT_EQ(text, reinterpret_cast<char *>(uintptr_t(1)));
    }
    return code;
}

TEST(Clipboard, AgainstOwnersThatAnswerOrNot) {
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    vornIgnoreBrokenPipes();  // for this test's own connections and its owners'
    std::string got;

    // Nobody owns the clipboard.
    {
        Display *d = openDisplay();
        ASSERT_NE(d, nullptr);
        XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), None, CurrentTime);
        XCloseDisplay(d);
    }
    EXPECT_EQ(clipboardGet(&got, 100), CLIPBOARD_NO_DATA);

    // An owner with text, in UTF-8; exactly maxLength bytes fit, one byte less does not.
    const std::string text = "Gleis 7: Ankunft \xC3\xBC" "ber Br\xC3\xBC" "cke\nzweite Zeile";
    {
        Owner owner(OWNER_TEXT, text);
        ASSERT_TRUE(owner.running());
        EXPECT_EQ(clipboardGet(&got, 1000), CLIPBOARD_OK);
        EXPECT_EQ(got, text);
        got.clear();
        EXPECT_EQ(clipboardGet(&got, uint32_t(text.size())), CLIPBOARD_OK);
        EXPECT_EQ(got, text);
        EXPECT_EQ(clipboardGet(&got, uint32_t(text.size() - 1)), CLIPBOARD_TOO_LONG);
    }
    {
        Owner owner(OWNER_TEXT, "");
        ASSERT_TRUE(owner.running());
        got = "x";
        EXPECT_EQ(clipboardGet(&got, 10), CLIPBOARD_OK);
        EXPECT_EQ(got, "");
    }
    // An owner that offers an incremental transfer.
    {
        Owner owner(OWNER_INCR, "");
        ASSERT_TRUE(owner.running());
        EXPECT_EQ(clipboardGet(&got, 1000000), CLIPBOARD_CONVERT_FAILED);
    }
    // An owner that never answers: given up after its time-out, not waited for without end.
    // The call's own requests to the shared X server come on top of the time-out, and on a
    // busy machine they may take long: the limit is a time that only a hang takes.
    {
        Owner owner(OWNER_SILENT, "");
        ASSERT_TRUE(owner.running());
        double start = glfwGetTime();
        EXPECT_EQ(clipboardGet(&got, 1000), CLIPBOARD_NO_DATA);
        double waited = glfwGetTime() - start;
        EXPECT_GE(waited, VORN_CLIPBOARD_TIMEOUT * 0.9);
        EXPECT_LT(waited, VORN_CLIPBOARD_TIMEOUT + 60.0);
    }
    // The owners are gone with their connections.
    EXPECT_EQ(clipboardGet(&got, 100), CLIPBOARD_NO_DATA);

    // No display at all.
    std::string saved = display;
    setenv("DISPLAY", ":4095", 1);
    EXPECT_EQ(clipboardGet(&got, 100, false), CLIPBOARD_OPEN_FAILED);
    setenv("DISPLAY", saved.c_str(), 1);
}

TEST(Clipboard, ErrorTexts) {
    EXPECT_STREQ(vornClipboardErrorString(0), "OK");
    EXPECT_STREQ(vornClipboardErrorString(1), "Error opening clipboard");
    EXPECT_STREQ(vornClipboardErrorString(2), "No clipboard data");
    EXPECT_STREQ(vornClipboardErrorString(3), "Failed to lock clipboard");
    EXPECT_STREQ(vornClipboardErrorString(4), "Clipboard content is too long");
    EXPECT_STREQ(vornClipboardErrorString(5), "Failed to convert clipboard data");
    EXPECT_STREQ(vornClipboardErrorString(6), "Unknown clipboard error");
    EXPECT_STREQ(vornClipboardErrorString(-1), "Unknown clipboard error");
}

}  // namespace
