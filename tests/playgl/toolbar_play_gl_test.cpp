// The toolbar's windows of which one copy at most is open, played by pointer at 1280 x 800:
// each opens with its button, which is lit while it is open; a second click closes it, and so
// does the window's own close button, which also ends the tool the window started. The
// buttons of the tools that need the Train Core follow the feature lock: the landscaper's and
// storage's go dark with their bit, the rail builder's only with all four of its bits.
#include <gtest/gtest.h>

#include <string>

#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/Button.h"
#include "src/gui/Desktop.h"
#include "src/gui/Window.h"
#include "src/tool/AllTrains.h"
#include "src/tool/CardShop.h"
#include "src/tool/CoreTools.h"
#include "src/tool/EventLogTools.h"
#include "src/tool/Landscaping.h"
#include "src/tool/PowerTools.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StorageTools.h"
#include "testkit/PlayGameKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace {

using ToolbarByHand = playkit::ProgramTest<1280, 800>;

struct ToolbarWindow {
    const char *button;     // the toolbar button's name
    Window *(*open)();      // the open window, or null
    bool startsTool;        // opening it makes one of its tools the current one
};
const ToolbarWindow WINDOWS[] = {
    {"Landscaping", lsWindow, true},
    {"Storage", storageWindow, true},
    {"RailConstructionToggleButton", rcwWindow, true},
    {"TrainCoreToggleButton", ctWindow, false},
    {"EventLogToggleButton", eventLogWindow, false},
    {"PowerMonitorToggleButton", powerToolsWindow, false},
    {"AllTrainsToggleButton", allTrainsWindow, false},
    {"CardShopToggleButton", cardShopWindow, false},
};

ToggleButton *toggleNamed(const char *name) { return reinterpret_cast<ToggleButton *>(hands::named(name)); }
bool lit(const char *name) { return vsGet(&toggleNamed(name)->state); }
bool enabled(const char *name) { return vsGet(&toggleNamed(name)->enabled); }
Disposable *currentTool() { return cgvScene->screen->currentTool; }

// A click as a slow hand makes it: the pointer rests on the component a while, the button is
// held a third of a second.
void slowClick(const char *name) {
    std::string why;
    Point p = hands::visiblePoint(hands::named(name), 0, &why);
    ASSERT_NE(p.x, INT32_MIN) << "cannot click \"" << name << "\": " << why;
    hands::move(p);
    hands::wait(15);
    hands::press();
    hands::wait(20);
    hands::release();
    hands::settle();
}

// How many windows on the desktop are the given one.
uint32_t copiesOf(const Window *w) {
    const Desktop *d = &cgvScene->screen->desktop;
    uint32_t n = 0;
    for (uint32_t i = 0; i < desktopCount(d); i++) n += desktopGet(d, i) == w;
    return n;
}

TEST_F(ToolbarByHand, EachWindowOpensOnceAndClosesByItsButtonOrItsCloseBoxUnderTheFeatureLock) {
    wholegame::Plan p;
    ASSERT_NO_FATAL_FAILURE(playkit::startPlannedGame(&p));
    ASSERT_TRUE(playkit::openGame(p.contract, p.cx, p.cy)) << playkit::errors();
    CGVScene *s = cgvScene;
    for (uint32_t k = desktopCount(&s->screen->desktop); k > 0; k--)
        hands::closeWindow(&desktopGet(&s->screen->desktop, k - 1)->c);
    if (currentTool()) sceneSetTool(nullptr);

    for (const ToolbarWindow &t : WINDOWS) {
        SCOPED_TRACE(t.button);
        ASSERT_TRUE(enabled(t.button));
        EXPECT_FALSE(lit(t.button));
        hands::clickNamed(t.button);
        Window *w = t.open();
        ASSERT_NE(w, nullptr) << "the button opens its window";
        EXPECT_EQ(copiesOf(w), 1u);
        EXPECT_TRUE(lit(t.button));
        EXPECT_EQ(currentTool() != nullptr, t.startsTool);
        hands::clickNamed(t.button);
        EXPECT_EQ(t.open(), nullptr) << "a second click closes it";
        EXPECT_EQ(copiesOf(w), 0u);
        EXPECT_FALSE(lit(t.button));
        EXPECT_EQ(currentTool(), nullptr) << "its tool ends with it";

        hands::clickNamed(t.button);
        w = t.open();
        ASSERT_NE(w, nullptr) << "it opens again";
        hands::closeWindow(&w->c, "the window's close button");
        EXPECT_EQ(t.open(), nullptr);
        EXPECT_FALSE(lit(t.button)) << "the button goes out with the window";
        EXPECT_EQ(currentTool(), nullptr) << "the close button ends its tool";

        // A press is a press wherever the pointer was before it: taken out of the window
        // after each click, the pointer comes back and the next click still opens or closes
        // the window, quick (pressed and let go in the next frame) or slow.
        for (bool slow : {false, true}) {
            SCOPED_TRACE(slow ? "slow clicks" : "quick clicks");
            for (bool opens : {true, false, true, false}) {
                if (slow) slowClick(t.button);
                else hands::clickNamed(t.button);
                EXPECT_EQ(t.open() != nullptr, opens) << "a click after the pointer came back";
                EXPECT_EQ(lit(t.button), opens);
                hands::leaveWindow();
            }
        }
    }

    // The feature lock: a bit of its own darkens the landscaper's and storage's buttons, and a
    // click on them opens nothing; the rail builder's goes dark only with all four of its bits.
    struct Lock {
        uint32_t bits;
        bool landscaping, storage, rail;
    };
    const Lock LOCKS[] = {
        {CGV_LOCK_LANDSCAPING, false, true, true},
        {CGV_LOCK_STORAGE, true, false, true},
        {CGV_LOCK_RAIL_BUILDER & ~CGV_LOCK_DEMOLITION, true, true, true},
        {CGV_LOCK_RAIL_BUILDER, true, true, false},
        {CGV_LOCK_EVERYTHING & ~(CGV_LOCK_LANDSCAPING | CGV_LOCK_STORAGE | CGV_LOCK_TRACK), true, true, true},
    };
    for (const Lock &l : LOCKS) {
        s->state.featureLock = l.bits;
        hands::wait(1);
        const bool opens[3] = {l.landscaping, l.storage, l.rail};
        for (int k = 0; k < 3; k++) {
            const ToolbarWindow &t = WINDOWS[k];
            bool open = opens[k];
            SCOPED_TRACE(std::string(t.button) + " under the lock " + std::to_string(l.bits));
            EXPECT_EQ(enabled(t.button), open);
            hands::clickNamed(t.button);
            EXPECT_EQ(t.open() != nullptr, open);
            if (t.open()) hands::clickNamed(t.button);
            EXPECT_EQ(t.open(), nullptr);
        }
    }
    s->state.featureLock = 0;
}

}  // namespace
