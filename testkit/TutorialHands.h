#pragma once
// What the tutorials' play tests share: the tutorial's messages read from the world, the
// moves a person makes over its windows (a control clicked, a window closed or dragged out of
// the way, the blinking frame clicked, the pointer held still), and the fixture that starts
// the program at 1280 x 800, opens a tutorial from the main menu's scenario page and checks
// that it completes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "src/SceneScreen.h"
#include "src/scenario/Scenario.h"
#include "testkit/ScreenInputKit.h"

namespace tutorialhands {

// ---------------------------------------------------------------- the tutorial's messages

inline CGVScenarioMessage *message(const char *key) { return scnFindMessage(cgvScene, scnKey(key)); }
inline uint32_t status(const char *key) {
    CGVScenarioMessage *m = message(key);
    return m ? m->status : 0xFFFFFFFFu;
}
// Every message as KEY(status), oldest first: what a failure shows.
inline std::string messageList() {
    std::string out;
    for (LHMapEntry *e = cgvScene->scenarioState.messages.first; e; e = e->next) {
        auto *m = static_cast<CGVScenarioMessage *>(e->value.p);
        char k[5] = {char(m->key >> 24), char(m->key >> 16), char(m->key >> 8), char(m->key), 0};
        const char *name = k;
        while (!*name && name < k + 3) name++;
        out += std::string(name) + "(" + std::to_string(m->status) + ") ";
    }
    if (const char *w = cgvScene->scenarioState.warning) out += std::string("warning: ") + w;
    return out;
}
// Waits (quick frames) until the message is shown / has the status; fails the test when not.
inline void untilShown(const char *key, int max) {
    if (std::getenv("TUTORIAL_STAGES"))
        std::fprintf(stderr, "stage %s at %.1f s, frame %llu\n", key, double(std::clock()) / CLOCKS_PER_SEC,
                     static_cast<unsigned long long>(hands::framesRun));
    ASSERT_GE(hands::waitUntil([key] { return message(key) != nullptr; }, max), 0)
        << key << " not shown: " << messageList();
}
inline void untilStatus(const char *key, uint32_t wanted, int max) {
    ASSERT_GE(hands::waitUntil([key, wanted] { return status(key) == wanted; }, max), 0)
        << key << " not " << wanted << ": " << messageList();
}
inline void untilDone(const char *key, int max = 10) { untilStatus(key, SCN_MSG_DONE, max); }

inline Component *comp(Disposable *d) { return reinterpret_cast<Component *>(d); }
inline Component *comp(Window *w) { return w ? &w->c : nullptr; }

// A control inside a window, clicked.
inline void clickIn(Component *window, const char *name) {
    ASSERT_NE(window, nullptr) << "no window holds " << name;
    hands::click(hands::namedIn(window, name), 0, name);
}

// A window closed with its title row's close button (brought to the front first when another
// window covers the button).
inline void closeWindow(Component *window, const char *what) {
    if (!window) return;
    hands::closeWindow(window, what);
}

// A window dragged by its title until its top left corner stands at (x, y), out of the way of
// the map's middle (windows open where the pointer is).
inline void moveWindow(Component *window, int32_t x, int32_t y) {
    ASSERT_NE(window, nullptr);
    std::string why;
    Point title = hands::visiblePoint(&reinterpret_cast<Window *>(window)->titleRow.c, 0, &why);
    ASSERT_NE(title.x, INT32_MIN) << "cannot take the window \"" << hands::nameOf(window) << "\" by its title: " << why;
    hands::Rect r = hands::rectOf(window);
    hands::drag(title, Point{title.x + x - r.x, title.y + y - r.y});
}
inline void moveToLeft(Component *window) { moveWindow(window, 0, guiState.height / 5); }
inline void moveToRight(Component *window) {
    if (window) moveWindow(window, guiState.width - window->w, guiState.height / 5);
}

// Clears the middle third of the screen for long drags over the map: the Contracts window is
// closed, every other open window that reaches into the middle (but the rail builder's, whose
// buttons come next) dragged by its title to the right edge.
inline void clearMiddle() {
    if (Component *contracts = hands::window("ContractsWindow")) hands::closeWindow(contracts, "the Contracts window");
    std::vector<Component *> open;
    for (uint32_t i = 0; i < cgvScene->screen->desktop.windows.count; i++)
        open.push_back(static_cast<Component *>(cgvScene->screen->desktop.windows.data[i].p));
    for (Component *w : open) {
        hands::Rect r = hands::rectOf(w);
        int32_t third = guiState.width / 3;
        if (r.x + r.w <= third || r.x >= 2 * third || std::strcmp(hands::nameOf(w), "railConstructionWindow") == 0) continue;
        std::string why;
        if (hands::visiblePoint(&reinterpret_cast<Window *>(w)->titleRow.c, 0, &why).x == INT32_MIN) continue;
        moveWindow(w, guiState.width - w->w, r.y);
    }
}

// The rectangles the tutorial blinks over the GUI this frame.
inline std::vector<ScnRect> litRects() {
    const PList &l = cgvScene->scenarioState.guiHighlights;
    auto *r = reinterpret_cast<const ScnRect *>(l.data);
    return std::vector<ScnRect>(r, r + l.count);
}
// A click in the middle of the blinking frame the tutorial draws over the GUI (a row of a
// list it points at), refused when another window covers it.
inline void clickLit(const char *what) {
    hands::frame();
    std::vector<ScnRect> lit = litRects();
    ASSERT_FALSE(lit.empty()) << "nothing blinks for " << what << ": " << messageList();
    Point p{lit[0].x + lit[0].w / 2, lit[0].y + lit[0].h / 2};
    Component *r = hands::root();
    Component *hit = r->componentAt(r, p.x, p.y);
    ASSERT_NE(hit, nullptr) << what << " lies off screen";
    ASSERT_FALSE(hit->flags & COMPONENT_WINDOW) << what << " is covered by the window \"" << hands::nameOf(hit) << "\"";
    hands::clickAtPoint(p);
}

// The pointer held still over a component for n frames.
inline void hover(Component *c, int n) {
    ASSERT_NE(c, nullptr);
    std::string why;
    Point p = hands::visiblePoint(c, 0, &why);
    ASSERT_NE(p.x, INT32_MIN) << "cannot point at \"" << hands::nameOf(c) << "\": " << why;
    hands::move(p);
    hands::wait(n);
}

// ---------------------------------------------------------------- the fixture

class Tutorials : public ::testing::Test {
protected:
    hands::Program game;
    void SetUp() override {
        if (const char *why = hands::Program::unavailable()) GTEST_SKIP() << why;
        game.start(1280, 800);
    }
    void TearDown() override { game.stop(); }

    // From the main menu: the scenario page, then the tutorial's row.
    void begin(uint32_t value) {
        hands::clickText("Scenarios");
        ASSERT_NE(hands::named("ScenarioMenu"), nullptr) << "the scenario page is shown";
        hands::clickNamed(cgvScenarioInfo(value)->head.name);
        ASSERT_TRUE(hands::inGame()) << "the tutorial's game is current";
        ASSERT_EQ(cgvScene->scenarioState.scenario, value);
        ASSERT_FALSE(cgvScenarioIsCompleted(value));
    }
    // Completed: the game ended with the tutorial's cause and the progress keeps it.
    void expectCompleted(uint32_t value, int max) {
        ASSERT_GE(hands::waitUntil([] { return cgvScene->state.gameEnd != 0; }, max), 0) << messageList();
        EXPECT_EQ(cgvScene->state.gameEnd, 2);
        EXPECT_EQ(cgvScene->state.gameEndCause, value);
        EXPECT_TRUE(cgvScenarioIsCompleted(value));
    }
};

}  // namespace tutorialhands
