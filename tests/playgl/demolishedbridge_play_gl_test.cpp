// A train that ran up to a demolished bridge, as a player meets it: the game's own save of the
// benchmark world right after a bridge on train 2's route was demolished (a seed of the
// load-and-step fuzz target), loaded from the Load Game page. Train 2 runs up to the gap and
// finds no way on; the event log names it, its entry opens its window, whose Go button says
// it has no electrified path to its target; the pointer rests on the button, whose search starts from the
// step after the train's head, on the bridge that is gone, and the game runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/EventLog.h"
#include "src/gui/Button.h"
#include "src/vehicles/Train.h"
#include "testkit/PlayGameKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/ScreenInputKit.h"

namespace {

using DemolishedBridge = playkit::ProgramTest<1024, 768>;

const char STUCK[] = "Train cannot find a path to Belro Boiler Alpha";

Train *trainOf(uint32_t id) {
    for (uint32_t i = 0; i < cgvScene->map.trains.count; i++) {
        auto *t = static_cast<Train *>(cgvScene->map.trains.data[i].p);
        if (t->id == id) return t;
    }
    return nullptr;
}

bool logged(const char *text) {
    const CGVEventLog *log = &cgvScene->eventLog;
    for (uint32_t i = 0; i < log->entries.count; i++)
        if (std::string(cgvEventLogEntry(log, i)->text) == text) return true;
    return false;
}

}  // namespace

TEST_F(DemolishedBridge, TheTrainAtTheGapSaysNoPathAndItsGoButtonShowsItsSearch) {
    std::vector<uint8_t> save = scenekit::readFile(std::string(CGV_SOURCE_DIR) +
                                                   "/fuzz/seeds/loadstep/regression-bridge-demolished-under-a-train");
    ASSERT_FALSE(save.empty());
    std::filesystem::create_directories("saves");
    scenekit::writeFile("saves/bridge.sav", save);
    hands::clickText("Load Game");
    hands::clickNamed("bridge");
    hands::clickNamed("Load");
    ASSERT_TRUE(hands::inGame()) << playkit::errors();

    // Train 2 runs up to the gap, plans again, finds no path and the log says so.
    Train *train = trainOf(2);
    ASSERT_NE(train, nullptr);
    ASSERT_GE(hands::waitUntil([&] { return train->status == TRAIN_STATUS_NO_PATH && logged(STUCK); }, 1500), 0)
        << "status " << train->status << ", phase " << train->phase;
    EXPECT_EQ(train->phase, uint32_t(TRAIN_PHASE_STOPPED));

    // Its window from its entry in the event log.
    hands::clickNamed("EventLogToggleButton");
    Component *entry = hands::withText(STUCK);
    ASSERT_NE(entry, nullptr);
    Component *open = nullptr;
    for (Component *c : hands::all()) {
        const char *tip = vsGet(c->tooltip);
        if (c->parent == entry->parent && tip && std::string(tip) == "Open the window for the train that caused this event")
            open = c;
    }
    hands::click(open, 0, "the entry's train button");
    ASSERT_NE(train->window, nullptr) << "the train's window opens";
    Component *go = hands::namedIn(reinterpret_cast<Component *>(train->window), "GoButton");
    ASSERT_NE(go, nullptr);
    hands::wait(1);
    // An electric train's words, a window of them at a time while they scroll.
    const std::string shown = hands::textOf(go), status = "No electrified path to Belro Boiler Alpha";
    EXPECT_FALSE(shown.empty());
    EXPECT_NE(status.find(shown), std::string::npos) << shown;

    // The pointer on Go: the failed search shows, and the game runs on.
    std::string why;
    Point onGo = hands::visiblePoint(go, 0, &why);
    ASSERT_NE(onGo.x, INT32_MIN) << why;
    hands::move(onGo);
    const uint64_t steps = cgvScene->clock.steps;
    hands::wait(5);
    ASSERT_TRUE(hands::inGame()) << "the game runs on";
    EXPECT_NE(reinterpret_cast<Button *>(go)->clickData[1], 0u) << "the search's marker shows";
    EXPECT_GT(cgvScene->clock.steps, steps);
}
