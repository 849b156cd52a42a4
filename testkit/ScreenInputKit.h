#pragma once
// The screen input kit: the whole program run in this process as a person meets it, driven
// only by the pointer and the keys. The program starts as main() starts it (a software GL
// window, the data tree, the main menu) and every event the kit sends (a pointer move, a
// press or release of a button, the wheel, a key, typed text) is written through the window
// layer's injection seam into the same input state the window callbacks fill, followed by
// one iteration of the program's own main loop (input, network, step, tool, GUI update,
// paint). Real window events are shut out meanwhile, so nothing but the kit moves the pointer.
//
// What to click is found by what is drawn: a component by its name or its text, at a point
// where the GUI's own hit test gives the press to it; a map tile through the main camera, the
// camera first dragged with the right button until the tile lies on free map. A target that
// no visible point reaches (another window covers it, it is off screen) fails the test with a
// message that says so: that is itself a finding. Tests may read the world to check results;
// they never call a handler, an action or a game function to make progress.
//
//     hands::Program game;                 // in a test fixture: game.start(1280, 800)
//     hands::clickText("Start Game");
//     hands::clickTile(40, 32);
//     hands::key(hands::KEY_ESCAPE);
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/glfw/glfw2.h"
#include "Vorn/src/tk/Input.h"
#include "Vorn/src/tk/RateLimiter.h"
#include "src/Main.h"
#include "src/MainProgram.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Desktop.h"
#include "src/gui/GUI.h"
#include "src/gui/GuiGL.h"
#include "src/scenario/Scenario.h"
#include "src/gui/Label.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/menus/TrainMenu.h"
#include "testkit/ScreenKit.h"
#include "testkit/UnpaintedFrames.h"

namespace hands {

namespace fs = std::filesystem;

// Key codes of the window system (what a keyboard sends), for key().
enum : int {
    KEY_SPACE = 32,
    KEY_ESCAPE = 256,
    KEY_ENTER = 257,
    KEY_TAB = 258,
    KEY_BACKSPACE = 259,
    KEY_RIGHT = 262,
    KEY_LEFT = 263,
    KEY_DOWN = 264,
    KEY_UP = 265,
    KEY_F1 = 290,
    KEY_LEFT_SHIFT = 340,
    KEY_LEFT_CONTROL = 341,
};
inline int keyF(int n) { return KEY_F1 + n - 1; }

// ---------------------------------------------------------------- the clock

// The rate limiter's clock: each iteration lasts its sixtieth of a second and a tenth more, so
// the loop never sleeps and seems a little behind, and it draws only every eighth frame, as it
// does on a slow machine (nothing a frame reads of the input needs a drawn frame: the GUI lays
// itself out and the camera makes its matrices in the update). With quick false it keeps time
// and draws every frame. shoot() draws the picture it takes.
inline double clockNow = 0.0;
inline bool quick = true;
inline double kitTime() {
    // Read once per iteration by the rate limiter, before it moves its schedule on.
    if (std::isnan(rateLimiter.next)) return clockNow;
    clockNow = rateLimiter.next + 1.0 / 60.0 + (quick ? 0.1 : 0.0);
    return clockNow;
}
inline void kitSleep(double) {}

// ---------------------------------------------------------------- the program

inline int screenW = 1280, screenH = 800;
inline bool running = false;
inline uint64_t framesRun = 0;

// ---------------------------------------------------------------- painting

// The game screen's frames are not painted: what a frame reads of the input (the GUI's layout
// and hit tests, the camera's matrices and the tile under the pointer) is made in the update,
// and a software renderer spends most of a frame on the paint. A test that looks at the screen
// paints it itself (shoot(), grab()). HANDS_PAINT=1 in the environment paints the frames the
// program paints, to watch a test under a real display.
inline void (*programRender)(CGVScene *) = nullptr;  // the program's painter while the kit runs
inline bool paintFrames() {
    static const bool on = std::getenv("HANDS_PAINT") != nullptr;
    return on;
}

// HANDS_PROFILE=<file> in the environment appends a line per program to the file: the frames
// run, the game's frames painted, and the seconds spent in all frames, in the menu's frames and
// in the game's paint.
inline uint64_t framesPainted = 0;
inline double frameSeconds = 0, menuSeconds = 0, paintSeconds = 0, startSeconds = 0, endSeconds = 0, shotSeconds = 0;
inline double begunAt = 0;
inline double secondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
inline void kitRender(CGVScene *scene) {
    if (!paintFrames()) return;
    double t = secondsNow();
    programRender(scene);
    framesPainted++;
    paintSeconds += secondsNow() - t;
}
// The menus' frames run their GUI's paint for the layout it finishes, and nothing more
// (testkit/UnpaintedFrames.h), unless HANDS_PAINT paints them.
inline void kitMenuPaint(TrainMenu *menu) {
    if (paintFrames())
        trainMenuPaintGL(menu);
    else
        unpainted::menuPaint(menu);
}

// What else runs beside the program, once before each of its iterations (a lobby server and
// the peers of a network test, say); nothing when empty.
inline std::function<void()> besideEachFrame;

// One iteration of the program's main loop; false when the program has ended.
inline bool frame() {
    if (!running) return false;
    framesRun++;
    if (besideEachFrame) besideEachFrame();
    bool menu = cgvCurrentScreen.run == trainMenuRun;
    double t = secondsNow();
    bool more = cgvProgramFrame();
    double spent = secondsNow() - t;
    frameSeconds += spent;
    if (menu) menuSeconds += spent;
    if (!more) {
        running = false;
        return false;
    }
    return true;
}
// n iterations with no input (waiting for the world to move).
inline void wait(int n) {
    for (int i = 0; i < n && running; i++) frame();
}
// Iterations until the condition holds (checked before each): how many ran, or -1.
inline int waitUntil(const std::function<bool()> &condition, int max) {
    for (int i = 0; i <= max; i++) {
        if (condition()) return i;
        if (i < max && !frame()) break;
    }
    return -1;
}

inline bool inGame() { return running && cgvCurrentScreen.run == sceneRun; }
inline bool inMenu() { return running && cgvCurrentScreen.run == trainMenuRun; }

// The root of the current screen's GUI.
inline Component *root() {
    if (inGame()) return &cgvScene->screen->guiRoot.c;
    if (inMenu()) return &static_cast<TrainMenu *>(cgvCurrentScreen.ctx)->root->c;
    return nullptr;
}

// The program with a user directory of its own in a fresh application directory over the
// data tree of the build, started as main() starts it, at the main menu, its window set to
// the given size by the window system.
struct Program {
    fs::path saved, app;
    bool begun = false;  // cgvProgramStart succeeded and cgvProgramEnd has not run

    static const char *unavailable() {
        const char *display = std::getenv("DISPLAY");
        if (!display || !*display) return "no display (DISPLAY unset)";
        if (!fs::exists(fs::path(CGV_APP_DIR) / "textures")) return "no application data tree";
        return nullptr;
    }

    // options: lines added to the options file the program starts with ("hostPort = 7000\n").
    void start(int width, int height, const std::string &extraOptions = "") {
        saved = fs::current_path();
        char tmpl[] = "/tmp/cgvhandsXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        app = tmpl;
        fs::path data = fs::path(CGV_APP_DIR);
        for (const char *d : {"armatures", "fonts", "models", "music", "nameGen", "sounds", "textures", "conf"})
            if (fs::exists(data / d)) fs::create_directory_symlink(fs::canonical(data / d), app / d);
        // A window, not the whole screen: the window system then sizes it as asked.
        fs::create_directories(app / "user" / "hands");
        {
            FILE *options = std::fopen((app / "user" / "hands" / "options.txt").c_str(), "w");
            ASSERT_NE(options, nullptr);
            std::fputs("#Cargovane Options\nfullscreen = false\nvsync = false\n", options);
            std::fputs(extraOptions.c_str(), options);
            std::fclose(options);
        }
        fs::current_path(app);
        screenW = width;
        screenH = height;
        static char arg0[] = "cargovane", arg1[] = "user", arg2[] = "hands";
        static char *argv[] = {arg0, arg1, arg2, nullptr};
        glfwInjectedInputOnly = 1;
        begunAt = secondsNow();
        ASSERT_EQ(cgvProgramStart(3, argv), 0);
        startSeconds = secondsNow() - begunAt;
        begun = true;
        running = true;
        framesRun = framesPainted = 0;
        frameSeconds = menuSeconds = paintSeconds = endSeconds = shotSeconds = 0;
        programRender = sceneRender;
        sceneRender = kitRender;
        trainMenuPaint = kitMenuPaint;
        if (!paintFrames()) trainMenuPresent = unpainted::present;
        rateLimiterTime = kitTime;
        rateLimiterSleep = kitSleep;
        rateLimiterReset();
        glfwSetWindowSize(width, height);
        // The pointer starts outside the window, as it does before a person moves it in.
        glfwInjectCursor(-100.0, -100.0);
        // The window system resizes the window in its own time.
        int w = 0, h = 0;
        for (int i = 0; i < 600 && (w != width || h != height); i++) {
            glfwSleep(0.005);
            frame();
            glfwGetWindowSize(&w, &h);
        }
        ASSERT_EQ(w, width) << "the window system did not resize the window";
        ASSERT_EQ(h, height);
        // The GL drawable takes the window's new size at a swap, which unpainted frames never
        // make: without it a picture taken later shows the old size's corner of the screen.
        glfwSwapBuffers();
        for (int i = 0; i < 3; i++) frame();
    }

    // The program's own shutdown after its loop has ended (the options written, "END"): its
    // exit status.
    int finish() {
        running = false;
        if (!begun) return -1;
        begun = false;
        double t = secondsNow();
        int status = cgvProgramEnd();
        endSeconds = secondsNow() - t;
        return status;
    }

    // Ends the program if the test did not, then removes the application directory.
    void stop() {
        besideEachFrame = nullptr;
        finish();
        if (programRender) {
            sceneRender = programRender;
            programRender = nullptr;
        }
        trainMenuPaint = trainMenuPaintGL;
        trainMenuPresent = cgvPresentFrame;
        if (const char *file = std::getenv("HANDS_PROFILE"); file && *file) {
            if (FILE *f = std::fopen(file, "a")) {
                const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
                std::fprintf(f,
                             "%s.%s all_s %.2f start_s %.2f end_s %.2f frames %llu painted %llu frame_s %.2f menu_s %.2f "
                             "paint_s %.2f shot_s %.2f\n",
                             test ? test->test_suite_name() : "?", test ? test->name() : "?", secondsNow() - begunAt,
                             startSeconds, endSeconds, static_cast<unsigned long long>(framesRun),
                             static_cast<unsigned long long>(framesPainted), frameSeconds, menuSeconds, paintSeconds,
                             shotSeconds);
                std::fclose(f);
            }
        }
        glfwInjectedInputOnly = 0;
        rateLimiterTime = glfwGetTime;
        rateLimiterSleep = glfwSleep;
        if (!saved.empty()) fs::current_path(saved);
        std::error_code ec;
        if (!app.empty()) fs::remove_all(app, ec);
        app.clear();
    }
};

// ---------------------------------------------------------------- events

inline Point pointer{-100, -100};

// GUI units to window pixels and back (the GUI scale of the options).
inline int toPixel(int32_t v) { return int(std::lround(double(v) * guiState.scale)); }

// HANDS_TRACE=1 in the environment prints every event with what the pointer is over.
inline bool tracing() {
    static const bool on = std::getenv("HANDS_TRACE") != nullptr;
    return on;
}
inline void trace(const char *what, int a = 0) {
    if (!tracing()) return;
    std::fprintf(stderr, "hands: %s %d at (%d, %d) over \"%s\"\n", what, a, pointer.x, pointer.y,
                 guiState.hover && guiState.hover->d.name ? guiState.hover->d.name : "-");
}

// Whether the pointer is out of the (windowed) program's window, since leaveWindow.
inline bool pointerOutside = false;

inline void move(Point p) {
    if (pointerOutside) glfwInjectCursorEnter(1);  // back into the window first
    pointerOutside = false;
    pointer = p;
    glfwInjectCursor(toPixel(p.x), toPixel(p.y));
    frame();
    trace("move");
}
// The pointer taken out of the window, as a person moves it to another program: the system
// reports only that it left, not where it went.
inline void leaveWindow() {
    glfwInjectCursorEnter(0);
    pointerOutside = true;
    frame();
    trace("leave");
}
inline void press(int button = 0) {
    glfwInjectMouseButton(button, GLFW_PRESS);
    frame();
    trace("press", button);
}
inline void release(int button = 0) {
    glfwInjectMouseButton(button, GLFW_RELEASE);
    frame();
}
inline void wheel(double notches) {
    glfwInjectScroll(0.0, notches);
    frame();
    frame();
}
inline void keyDown(int systemKey) {
    glfwInjectKey(systemKey, GLFW_PRESS);
    frame();
}
inline void keyUp(int systemKey) {
    glfwInjectKey(systemKey, GLFW_RELEASE);
    frame();
}
// The main loop reads the events a frame's end collected in the next frame: a gesture ends
// with that frame, so what it did is done when the call returns.
inline void settle() { frame(); }
inline void key(int systemKey) {
    keyDown(systemKey);
    keyUp(systemKey);
    settle();
}
inline void type(const char *text) {
    for (const char *p = text; *p; p++) {
        glfwInjectChar(uint8_t(*p));
        frame();
    }
    settle();
}
inline void clickAtPoint(Point p, int button = 0) {
    move(p);
    press(button);
    release(button);
    settle();
}
inline void drag(Point from, Point to, int button = 0, int steps = 6) {
    move(from);
    press(button);
    for (int i = 1; i <= steps; i++)
        move(Point{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    release(button);
    settle();
}

// ---------------------------------------------------------------- what is drawn

inline const char *nameOf(const Component *c) { return c && c->d.name ? c->d.name : ""; }

inline bool isLabel(const Component *c) { return c->d.dispose == labelDispose || c->paint == labelPaint; }
inline std::string textOf(Component *c) {
    if (!c || !isLabel(c)) return "";
    const char *t = vsGet(&reinterpret_cast<Label *>(c)->text);
    return t ? t : "";
}

// Every component of the current screen (depth first, in each container's find order).
inline std::vector<Component *> all() {
    std::vector<Component *> found;
    Component *r = root();
    if (!r) return found;
    r->find(r, [](Component *c, const void *argument) {
        static_cast<std::vector<Component *> *>(const_cast<void *>(argument))->push_back(c);
        return false;
    }, &found);
    return found;
}

// The root rectangle of a component.
struct Rect {
    int32_t x, y, w, h;
};
inline Rect rectOf(const Component *c) {
    Point p = componentToRoot(c, 0, 0);
    return Rect{p.x, p.y, c->w, c->h};
}

// Whether a press of the button at p would belong to c: the GUI's own hit test at p gives c,
// or a part of c that leaves the press to it.
inline bool pressReaches(Component *c, Point p, int button) {
    Component *r = root();
    if (!r || p.x < 0 || p.y < 0 || p.x >= guiState.width || p.y >= guiState.height) return false;
    Component *hit = r->componentAt(r, p.x, p.y);
    if (!hit) return false;
    Component *was = guiState.hover;
    guiState.hover = hit;
    bool mine = hit == c || (componentIsAncestor(c, hit) && guiPointerOn(c, button));
    // A component that has never asked for the button (a label read by a test) is reached
    // when the hit lands inside it.
    if (!mine && componentIsAncestor(c, hit) && !(c->flags & (COMPONENT_ASKS_BUTTON0 << button))) mine = true;
    guiState.hover = was;
    return mine;
}

// A point of c where a press reaches it: the middle when it can, else the first point of a
// grid over it; {INT32_MIN, ...} with the reason when there is none.
inline Point visiblePoint(Component *c, int button, std::string *why) {
    Rect r = rectOf(c);
    if (r.w < 1 || r.h < 1) {
        *why = "it has no size";
        return Point{INT32_MIN, INT32_MIN};
    }
    if (r.x >= guiState.width || r.y >= guiState.height || r.x + r.w <= 0 || r.y + r.h <= 0) {
        *why = "it lies off screen at (" + std::to_string(r.x) + ", " + std::to_string(r.y) + ")";
        return Point{INT32_MIN, INT32_MIN};
    }
    Point mid{r.x + r.w / 2, r.y + r.h / 2};
    if (pressReaches(c, mid, button)) return mid;
    for (int gy = 1; gy < 8; gy++)
        for (int gx = 1; gx < 8; gx++) {
            Point p{r.x + r.w * gx / 8, r.y + r.h * gy / 8};
            if (pressReaches(c, p, button)) return p;
        }
    Component *rt = root();
    Component *over = rt->componentAt(rt, mid.x, mid.y);
    Component *w = over ? componentWindow(over) : nullptr;
    *why = std::string("it is covered at its middle by \"") + nameOf(over) + "\"" +
           (w ? std::string(" of the window \"") + nameOf(w) + "\"" : std::string());
    return Point{INT32_MIN, INT32_MIN};
}

inline Component *findBy(const std::function<bool(Component *)> &match) {
    // Visible ones first: a window's copy over a hidden page's.
    Component *first = nullptr;
    for (Component *c : all()) {
        if (!match(c)) continue;
        std::string why;
        if (visiblePoint(c, 0, &why).x != INT32_MIN) return c;
        if (!first) first = c;
    }
    return first;
}
inline Component *named(const char *name) {
    return findBy([name](Component *c) { return std::strcmp(nameOf(c), name) == 0; });
}
inline Component *withText(const char *text) {
    return findBy([text](Component *c) { return textOf(c) == text; });
}
// A component by the tooltip it shows (icon buttons carry no text).
inline Component *withTooltip(const char *text) {
    return findBy([text](Component *c) {
        const char *t = vsGet(c->tooltip);
        return t && std::strcmp(t, text) == 0;
    });
}
inline Component *namedIn(Component *parent, const char *name) {
    return parent ? parent->find(parent, componentHasName, name) : nullptr;
}
// The window (by name) that holds a component.
inline Component *window(const char *name) {
    return findBy([name](Component *c) { return (c->flags & COMPONENT_WINDOW) && std::strcmp(nameOf(c), name) == 0; });
}

inline void shoot(const char *name);

// The scroll view that holds c, or null.
inline Component *scrollViewOf(Component *c) {
    for (Component *p = c ? c->parent : nullptr; p; p = p->parent)
        if (p->componentAt == scrollViewComponentAt) return p;
    return nullptr;
}

// Turns the wheel over the scroll view that holds c until some point of c can be pressed, as
// a person scrolls a list to what they look for; whether it could.
inline bool scrollTo(Component *c, int button) {
    Component *view = scrollViewOf(c);
    if (!view) return false;
    std::string why;
    for (int turn = 0; turn < 60; turn++) {
        if (visiblePoint(c, button, &why).x != INT32_MIN) return true;
        Rect v = rectOf(view), t = rectOf(c);
        Point over{v.x + v.w / 2, v.y + v.h / 2};
        Component *r = root();
        Component *hit = r->componentAt(r, over.x, over.y);
        if (!hit || !(hit == view || componentIsAncestor(view, hit))) return false;
        move(over);
        wheel(t.y + t.h / 2 > v.y + v.h / 2 ? -1 : 1);
    }
    return visiblePoint(c, button, &why).x != INT32_MIN;
}

// A click on what is drawn: the pointer moved to a visible point of it, pressed, released.
inline void click(Component *c, int button = 0, const char *what = nullptr) {
    ASSERT_NE(c, nullptr) << "nothing to click: " << (what ? what : "(null)");
    // A window opened by the last event is laid out by the next frame.
    frame();
    std::string why;
    Point p = visiblePoint(c, button, &why);
    if (p.x == INT32_MIN && scrollTo(c, button)) p = visiblePoint(c, button, &why);
    if (p.x == INT32_MIN) shoot("hands_refused.png");
    ASSERT_NE(p.x, INT32_MIN) << "cannot click \"" << (what ? what : nameOf(c)) << "\": " << why
                              << " (the screen: hands_refused.png beside the test program)";
    clickAtPoint(p, button);
}
inline void clickNamed(const char *name, int button = 0) { click(named(name), button, name); }
// Closes a window with the close button of its title bar; when another window covers the
// button, a click on the window's title brings it to the front first, as a person does.
inline void closeWindow(Component *w, const char *what = nullptr) {
    ASSERT_NE(w, nullptr) << "no window to close: " << (what ? what : "(null)");
    ASSERT_TRUE(w->flags & COMPONENT_WINDOW) << (what ? what : nameOf(w)) << " is no window";
    auto *window = reinterpret_cast<Window *>(w);
    frame();
    std::string why;
    if (visiblePoint(&window->closeButton.label.c, 0, &why).x == INT32_MIN) {
        Point title = visiblePoint(&window->title.c, 0, &why);
        if (title.x != INT32_MIN) clickAtPoint(title);
    }
    click(&window->closeButton.label.c, 0, what ? what : nameOf(w));
}
inline void clickText(const char *text, int button = 0) { click(withText(text), button, text); }
inline void clickIn(Component *parent, const char *name, int button = 0) { click(namedIn(parent, name), button, name); }

// ---------------------------------------------------------------- the map

inline CGVView *camera() { return &cgvScene->screen->camera.v; }

// Where the main camera shows a map position (tiles; .5 the middle of a tile), on its ground.
inline Point onScreen(float x, float y) {
    CGVView *view = camera();
    const CGVMap *map = &cgvScene->map;
    float h = 0.0f;
    int32_t tx = int32_t(x), ty = int32_t(y);
    if (map->heights && tx >= 0 && ty >= 0 && tx < int32_t(map->width) && ty < int32_t(map->height))
        h = float(map->heights[ty][tx]) * 0.25f;
    V3 p = cgvViewProjectPoint(view, x, y, h);
    return componentToRoot(&view->c, int32_t(std::lround(p.x)), int32_t(std::lround(p.y)));
}
inline bool onFreeMap(Point p) {
    Component *r = root();
    return p.x >= 0 && p.y >= 0 && p.x < guiState.width && p.y < guiState.height && r &&
           r->componentAt(r, p.x, p.y) == &camera()->c;
}
// The point nearest the screen's middle where the map itself is under the pointer.
inline Point freeMapPoint() {
    Point mid{guiState.width / 2, guiState.height / 2};
    for (int radius = 0; radius < guiState.width; radius += 24)
        for (int k = 0; k < 16; k++) {
            double a = k * M_PI / 8;
            Point p{mid.x + int32_t(radius * std::cos(a)), mid.y + int32_t(radius * std::sin(a) * 0.6)};
            if (onFreeMap(p)) return p;
            if (radius == 0) break;
        }
    return Point{INT32_MIN, INT32_MIN};
}

// Drags the map with the right button until the map position shows on free map near the
// middle of the screen (a person's pan); the point where it shows.
inline Point bringIntoView(float x, float y) {
    for (int attempt = 0; attempt < 40; attempt++) {
        Point at = onScreen(x, y);
        // The aim: the free map nearest the middle of the screen (windows stay where they are).
        Point aim = freeMapPoint();
        if (aim.x == INT32_MIN) break;
        bool nearAim = std::abs(at.x - aim.x) < guiState.width / 4 && std::abs(at.y - aim.y) < guiState.height / 4;
        if (onFreeMap(at) && (attempt > 0 || nearAim)) return at;
        if (tracing()) std::fprintf(stderr, "hands: pan, (%g, %g) shows at (%d, %d)\n", x, y, at.x, at.y);
        // A drag of at most two fifths of the screen, begun on free map, that ends inside the
        // window.
        int32_t dx = std::clamp(aim.x - at.x, -guiState.width * 2 / 5, guiState.width * 2 / 5);
        int32_t dy = std::clamp(aim.y - at.y, -guiState.height * 2 / 5, guiState.height * 2 / 5);
        Point from{INT32_MIN, INT32_MIN};
        for (Point s : {Point{aim.x - dx, aim.y - dy}, Point{aim.x - dx / 2, aim.y - dy / 2}, aim})
            if (onFreeMap(s) && s.x + dx >= 0 && s.x + dx < guiState.width && s.y + dy >= 0 && s.y + dy < guiState.height) {
                from = s;
                break;
            }
        if (from.x == INT32_MIN) from = aim;
        drag(from, Point{from.x + dx, from.y + dy}, 1, 4);
    }
    Point at = onScreen(x, y);
    if (onFreeMap(at)) return at;
    shoot("hands_refused.png");
    ADD_FAILURE() << "the map position (" << x << ", " << y << ") cannot be brought onto free map: it shows at ("
                  << at.x << ", " << at.y << ") (the screen: hands_refused.png beside the test program)";
    return Point{INT32_MIN, INT32_MIN};
}
inline Point tile(int32_t x, int32_t y) { return bringIntoView(float(x) + 0.5f, float(y) + 0.5f); }

inline void clickMap(float x, float y, int button = 0) {
    Point p = bringIntoView(x, y);
    if (p.x == INT32_MIN) return;
    clickAtPoint(p, button);
}
inline void clickTile(int32_t x, int32_t y, int button = 0) { clickMap(float(x) + 0.5f, float(y) + 0.5f, button); }

// A left drag over the map from one tile's middle to another's, both brought into view first
// (the pan centres their middle).
inline void dragTiles(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int steps = 8) {
    bringIntoView((float(x0) + float(x1)) * 0.5f + 0.5f, (float(y0) + float(y1)) * 0.5f + 0.5f);
    Point a = onScreen(float(x0) + 0.5f, float(y0) + 0.5f), b = onScreen(float(x1) + 0.5f, float(y1) + 0.5f);
    ASSERT_TRUE(onFreeMap(a)) << "tile " << x0 << ", " << y0 << " is not on free map";
    ASSERT_TRUE(onFreeMap(b)) << "tile " << x1 << ", " << y1 << " is not on free map";
    drag(a, b, 0, steps);
}

// A left drag over the map between two map positions (fractions of tiles choose the rail
// builder's pieces), their middle brought into view and the map zoomed out with the wheel
// until both show on free map.
inline void dragMap(float x0, float y0, float x1, float y1, int steps = 8) {
    for (int zoomOut = 0; zoomOut <= 4; zoomOut++) {
        bringIntoView((x0 + x1) * 0.5f, (y0 + y1) * 0.5f);
        Point a = onScreen(x0, y0), b = onScreen(x1, y1);
        if (onFreeMap(a) && onFreeMap(b)) {
            drag(a, b, 0, steps);
            return;
        }
        if (zoomOut == 4) break;
        Point m = freeMapPoint();
        if (m.x == INT32_MIN) break;
        move(m);
        wheel(-1);
    }
    shoot("hands_refused.png");
    ADD_FAILURE() << "no view shows both (" << x0 << ", " << y0 << ") and (" << x1 << ", " << y1
                  << ") on free map (the screen: hands_refused.png beside the test program)";
}

// ---------------------------------------------------------------- pictures

// The last drawn frame, read back (rows from the bottom), and written beside the test program.
inline scenekit::Screen grab() {
    int w = guiState.pixelWidth, h = guiState.pixelHeight;
    // What a presented frame leaves in either buffer is undefined: the screen is drawn once
    // more into the back buffer, as the frame draws it, and read from there.
    if (inGame()) return scenekit::grabGameScreen(w, h, [] { cgvScenarioStateOverlay(cgvScene); });
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    if (Component *r = root()) {
        guiGL.viewport(0, 0, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
        guiPaint(r);
    }
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return scenekit::Screen{w, h, rgba};
}
inline void shoot(const char *name) {
    double t = secondsNow();
    scenekit::writeScreenPNG(grab(), name);
    shotSeconds += secondsNow() - t;
}


// ---------------------------------------------------------------- points inside a component

// The root point of a component's own point (x, y) where a press of the button reaches the
// component, the wheel turned over its scroll view first when the point lies outside the
// view; {INT32_MIN, ...} with the reason when no press reaches it there. For what a component
// draws without children of its own: a carriage in a row of vehicles, a row of a list.
inline Point pointIn(Component *c, int32_t x, int32_t y, int button, std::string *why) {
    if (!c) {
        *why = "there is no such component";
        return Point{INT32_MIN, INT32_MIN};
    }
    frame();
    for (int turn = 0; turn <= 60; turn++) {
        Point p = componentToRoot(c, x, y);
        if (pressReaches(c, p, button)) return p;
        Component *view = scrollViewOf(c);
        if (!view || turn == 60) break;
        Rect v = rectOf(view);
        bool past = p.y >= v.y + v.h || p.x >= v.x + v.w, before = p.y < v.y || p.x < v.x;
        if (!past && !before) break;
        Point over{v.x + v.w / 2, v.y + v.h / 2};
        Component *r = root();
        Component *hit = r->componentAt(r, over.x, over.y);
        if (!hit || !(hit == view || componentIsAncestor(view, hit))) break;
        move(over);
        wheel(past ? -1 : 1);
    }
    Point p = componentToRoot(c, x, y);
    Component *r = root();
    Component *over = p.x >= 0 && p.y >= 0 && p.x < guiState.width && p.y < guiState.height ? r->componentAt(r, p.x, p.y) : nullptr;
    Component *w = over ? componentWindow(over) : nullptr;
    *why = "the point (" + std::to_string(x) + ", " + std::to_string(y) + ") of \"" + nameOf(c) + "\" shows at (" +
           std::to_string(p.x) + ", " + std::to_string(p.y) + ") under \"" + nameOf(over) + "\"" +
           (w ? std::string(" of the window \"") + nameOf(w) + "\"" : std::string());
    return Point{INT32_MIN, INT32_MIN};
}

// A click at a component's own point, refused when no press reaches the component there.
inline void clickAt(Component *c, int32_t x, int32_t y, int button = 0, const char *what = nullptr) {
    std::string why;
    Point p = pointIn(c, x, y, button, &why);
    if (p.x == INT32_MIN) shoot("hands_refused.png");
    ASSERT_NE(p.x, INT32_MIN) << "cannot click " << (what ? what : nameOf(c)) << ": " << why
                              << " (the screen: hands_refused.png beside the test program)";
    clickAtPoint(p, button);
}

// A drag that takes hold at a component's own point and lets go over a visible point of
// another component (a vehicle out of a train list onto the delete area), refused when the
// press would not reach the first or no point of the second shows.
inline void dragOnto(Component *from, int32_t x, int32_t y, Component *to, int button = 0, const char *what = nullptr) {
    ASSERT_NE(to, nullptr) << "nowhere to drop " << (what ? what : nameOf(from));
    std::string why;
    Point a = pointIn(from, x, y, button, &why);
    if (a.x == INT32_MIN) shoot("hands_refused.png");
    ASSERT_NE(a.x, INT32_MIN) << "cannot take hold for " << (what ? what : nameOf(from)) << ": " << why
                              << " (the screen: hands_refused.png beside the test program)";
    Point b = visiblePoint(to, button, &why);
    if (b.x == INT32_MIN) shoot("hands_refused.png");
    ASSERT_NE(b.x, INT32_MIN) << "cannot drop " << (what ? what : nameOf(from)) << " on \"" << nameOf(to) << "\": " << why
                              << " (the screen: hands_refused.png beside the test program)";
    drag(a, b, button);
}

// ---------------------------------------------------------------- strips of icons and sliders

// A point of c whose tooltip names the text: the pointer run along c's middle row, a few units
// at a time, as a person runs it over a strip of icons until the tip says what they look for;
// {INT32_MIN, ...} when no point of c does.
inline Point pointWithTooltip(Component *c, const char *part) {
    if (!c) return Point{INT32_MIN, INT32_MIN};
    Rect r = rectOf(c);
    for (int32_t x = r.x + 1; x < r.x + r.w; x += 3) {
        move(Point{x, r.y + r.h / 2});
        const char *tip = vsGet(c->tooltip);
        if (tip && std::strstr(tip, part)) return Point{x, r.y + r.h / 2};
    }
    return Point{INT32_MIN, INT32_MIN};
}

// A click (or a right-click) on the icon of a strip whose tooltip names the text, such as a
// good in a goods strip.
inline void clickWithTooltip(Component *c, const char *part, int button = 0) {
    ASSERT_NE(c, nullptr) << "no strip to find \"" << part << "\" in";
    frame();
    Point p = pointWithTooltip(c, part);
    if (p.x == INT32_MIN) shoot("hands_refused.png");
    ASSERT_NE(p.x, INT32_MIN) << "no point of \"" << nameOf(c) << "\" shows the tip \"" << part
                              << "\" (the screen: hands_refused.png beside the test program)";
    ASSERT_TRUE(pressReaches(c, p, button)) << "\"" << part << "\" in \"" << nameOf(c) << "\" is covered";
    clickAtPoint(p, button);
}

// A slider (a Scroller) set to a value as a person sets it: its knob taken by the middle,
// dragged along the track to where the value lies and let go; once more when the track's
// rounding left it beside the value. The ends are reached by dragging past them. Whether the
// slider shows the value afterwards.
inline bool slide(Component *c, int32_t value) {
    auto *s = reinterpret_cast<Scroller *>(c);
    for (int attempt = 0; attempt < 3; attempt++) {
        frame();
        int64_t pos = vsGet(s->position.source), min = vsGet(s->minimum), max = vsGet(s->maximum);
        int64_t vis = vsGet(s->visible), total = max - min + vis;
        if (pos == value) return true;
        if (max <= min || total < 1) return false;
        Rect r = rectOf(c);
        int64_t length = s->vertical ? r.h : r.w;
        int64_t a = length * (pos - min) / total, b = length * (pos - min + vis) / total;
        int32_t knob = int32_t((a + b) / 2);
        Point from = s->vertical ? Point{r.x + r.w / 2, r.y + knob} : Point{r.x + knob, r.y + r.h / 2};
        if (!pressReaches(c, from, 0)) return false;
        int64_t shift = (int64_t(value) - pos) * length;
        shift = shift >= 0 ? (shift + total / 2) / total : -((-shift + total / 2) / total);
        if (value <= min) shift = -length - 8;
        if (value >= max) shift = length + 8;
        Point to = s->vertical ? Point{from.x, from.y + int32_t(shift)} : Point{from.x + int32_t(shift), from.y};
        to.x = std::clamp(to.x, 0, guiState.width - 1);
        to.y = std::clamp(to.y, 0, guiState.height - 1);
        drag(from, to, 0, 8);
    }
    frame();
    return vsGet(s->position.source) == value;
}

}  // namespace hands
