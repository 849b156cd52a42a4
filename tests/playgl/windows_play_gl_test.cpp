// Windows that stay put and in view, played by hand at the windowed size (1024 x 680): a new
// game's first windows (the contracts and the bonus card) open clear of each other; with the
// Train Core placed, its window and the build-trains window are opened by pointer and the
// Train Core's window dragged by its title down past the status bar (it stops wholly on the
// screen), to where the bonus cards of the cycle's middle stand. The game then runs to the
// middle of its cycle: the bonus window arrives and moves none of the open windows, all of
// them wholly between the toolbar and the status bar; the same after the game is saved (the
// bonus window arriving in the next cycle) and in the saved game loaded again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Desktop.h"
#include "src/gui/Window.h"
#include "src/tool/CardTools.h"
#include "src/tool/CoreTools.h"
#include "src/vehicles/TrainBuild.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {

using WindowsByHand = playkit::ProgramTest<1024, 680>;

// Where each open window stands, in the desktop's coordinates.
struct Place {
    const Window *window;
    int32_t x, y, w, h;
};
std::vector<Place> places() {
    std::vector<Place> v;
    const Desktop *d = &cgvScene->screen->desktop;
    for (uint32_t i = 0; i < desktopCount(d); i++) {
        const Window *w = desktopGet(d, i);
        v.push_back(Place{w, w->c.x, w->c.y, w->c.w, w->c.h});
    }
    return v;
}
std::string nameOf(const Window *w) {
    const char *t = vsGet(&w->title.text);
    return t && *t ? t : hands::nameOf(&w->c);
}

// Every open window lies wholly between the toolbar and the status bar; with apart, none
// covers another.
void checkOnScreen(const std::string &when, bool apart = false) {
    const CGVSceneScreen *sc = cgvScene->screen;
    int32_t top = hands::rectOf(&sc->toolbar.c).y + sc->toolbar.c.h, bottom = hands::rectOf(&sc->statusBar.c).y;
    std::vector<Place> open = places();
    for (const Place &p : open) {
        hands::Rect r = hands::rectOf(&p.window->c);
        EXPECT_TRUE(r.x >= 0 && r.x + r.w <= guiState.width && r.y >= top && r.y + r.h <= bottom)
            << when << ": " << nameOf(p.window) << " at " << r.x << "," << r.y << " size " << r.w << " x " << r.h
            << " between " << top << " and " << bottom;
    }
    for (size_t i = 0; apart && i < open.size(); i++)
        for (size_t j = i + 1; j < open.size(); j++) {
            const Place &a = open[i], &b = open[j];
            EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                << when << ": " << nameOf(a.window) << " and " << nameOf(b.window) << " overlap";
        }
}

// The windows that were open stand where they stood.
void checkUnmoved(const std::vector<Place> &before, const std::string &when) {
    for (const Place &b : before) {
        bool found = false;
        for (const Place &p : places())
            if (p.window == b.window) {
                found = true;
                EXPECT_TRUE(p.x == b.x && p.y == b.y && p.w == b.w && p.h == b.h)
                    << when << ": " << nameOf(b.window) << " moved from " << b.x << "," << b.y << " (" << b.w << " x " << b.h
                    << ") to " << p.x << "," << p.y << " (" << p.w << " x " << p.h << ")";
            }
        EXPECT_TRUE(found) << when << ": " << nameOf(b.window) << " closed";
    }
}

// Time passes: the clock is set a few steps before the given step of the cycle (waiting for
// it frame by frame would take minutes), and the game runs on through the screen's frames
// until the condition holds.
bool runTo(uint32_t stepInCycle, const std::function<bool()> &until) {
    cgvScene->clock.stepInCycle = stepInCycle - 20;
    return hands::waitUntil(until, 200) >= 0;
}

// The Train Core's window and the build-trains window opened by pointer, and the Train Core's
// window dragged by its title far down, past the status bar: it stops with its bottom edge on
// the status bar, in the middle, where the bonus cards stand.
void openAndArrange(const std::string &when) {
    hands::clickNamed("TrainCoreToggleButton");
    ASSERT_NE(ctWindow(), nullptr) << when;
    hands::clickIn(&ctWindow()->c, "CoreBuildToggleButton");
    ASSERT_NE(buildTrainsWindow, nullptr) << when;
    checkOnScreen(when + ": the Train Core and Build Trains");
    hands::Rect t = hands::rectOf(&ctWindow()->title.c);
    Point from{t.x + 8, t.y + t.h / 2};
    hands::drag(from, Point{guiState.width / 2 - ctWindow()->c.w / 2 + 8, guiState.height - 4});
    EXPECT_EQ(ctWindow()->c.y + ctWindow()->c.h, cgvScene->screen->desktop.c.h) << when << ": the dragged window stops on the status bar";
    hands::wait(2);
    checkOnScreen(when + ": the Train Core dragged down");
}

TEST_F(WindowsByHand, AWindowThatOpensMovesNoOpenWindowAndAllStayOnTheScreen) {
    wholegame::Plan p;
    ASSERT_NO_FATAL_FAILURE(playkit::startPlannedGame(&p));
    CGVScene *s = cgvScene;

    // The first screen: the contracts and the bonus card, each whole and clear of the other.
    ASSERT_NE(hands::window("ContractsWindow"), nullptr);
    ASSERT_NE(cardsBonusWindow(), nullptr);
    checkOnScreen("the first screen", true);
    hands::shoot(playkit::picture("windows", "windows_1_first").c_str());

    // A contract chosen, the bonus card played and the Train Core placed.
    ASSERT_TRUE(playkit::openGame(p.contract, p.cx, p.cy));
    ASSERT_GE(s->clock.cycle, 1u) << "the cycles run once the core stands";
    ASSERT_EQ(desktopCount(&s->screen->desktop), 0u);

    ASSERT_NO_FATAL_FAILURE(openAndArrange("a new game"));
    // A train of an engine and two wagons built with the pointer, for the core's list to show.
    playkit::buildTrainByHand(wholegame::engine(), wholegame::wagonFor(p.good), 2);
    EXPECT_EQ(s->map.trains.count, 1u);
    hands::wait(2);
    std::vector<Place> before = places();
    ASSERT_EQ(before.size(), 2u);
    hands::shoot(playkit::picture("windows", "windows_2_arranged").c_str());

    // The middle of the cycle: the bonus cards arrive.
    ASSERT_TRUE(runTo(s->clock.cycleLength / 2, [] { return cardsBonusWindow() != nullptr; }))
        << "the bonus window opens in the middle of the cycle";
    hands::wait(2);
    hands::shoot(playkit::picture("windows", "windows_3_bonus").c_str());
    checkUnmoved(before, "the bonus cards arrived");
    checkOnScreen("the bonus cards arrived");

    // Saved with the system toolbar's Save/Load page; back in the game nothing moved.
    hands::closeWindow(&cardsBonusWindow()->c, "the bonus window");
    before = places();
    hands::clickNamed("SaveLoadButton");
    std::string name = hands::textOf(hands::named("SaveName"));
    ASSERT_FALSE(name.empty());
    hands::clickNamed("Save");
    hands::clickNamed("Back");
    hands::wait(2);
    checkUnmoved(before, "after the save");
    // The next cycle's middle brings the bonus cards again.
    uint32_t cycle = s->clock.cycle;
    ASSERT_TRUE(runTo(s->clock.cycleLength, [&] { return s->clock.cycle > cycle; })) << "the cycle turns";
    ASSERT_TRUE(runTo(s->clock.cycleLength / 2, [] { return cardsBonusWindow() != nullptr; }));
    hands::wait(2);
    checkUnmoved(before, "the bonus cards arrived after the save");
    checkOnScreen("the bonus cards arrived after the save");
    hands::shoot(playkit::picture("windows", "windows_4_after_save").c_str());

    // The save loaded from the same page: the same windows opened and arranged again, and the
    // bonus cards of the loaded game's next cycle move none of them.
    hands::clickNamed("SaveLoadButton");
    hands::clickNamed(name.c_str());
    hands::clickNamed("Load");
    hands::wait(3);
    ASSERT_TRUE(hands::inGame());
    s = cgvScene;
    for (int k = 0; k < 8 && desktopCount(&s->screen->desktop); k++)
        hands::closeWindow(&desktopGet(&s->screen->desktop, desktopCount(&s->screen->desktop) - 1)->c);
    ASSERT_NO_FATAL_FAILURE(openAndArrange("the loaded game"));
    before = places();
    cycle = s->clock.cycle;
    ASSERT_TRUE(runTo(s->clock.cycleLength, [&] { return cgvScene->clock.cycle > cycle; })) << "the loaded game's cycle turns";
    ASSERT_TRUE(runTo(s->clock.cycleLength / 2, [] { return cardsBonusWindow() != nullptr; }));
    hands::wait(2);
    checkUnmoved(before, "the bonus cards arrived in the loaded game");
    checkOnScreen("the bonus cards arrived in the loaded game");
    hands::shoot(playkit::picture("windows", "windows_5_after_load").c_str());
}

}  // namespace
