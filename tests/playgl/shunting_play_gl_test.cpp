// The shunting tutorial played by a person's hands: started from the main menu's scenario page
// and followed message by message with the pointer alone, on a software GL screen of
// 1280 x 800, until it completes and counts as completed. The trains' windows are opened from
// the rows the tutorial blinks in the "Your Trains" list; the shunting panel's target train is
// picked from the same list, its garage on the map; carriages are marked by clicking them in
// the panel's row of vehicles; the dropped Flatcars are dragged out of the Train Core's list
// onto its delete area. Every haul here is a real one (the trains meet at the turntable, the
// Metal Train drops its Flatcars at the Train Core): nothing is put in place.
// TUTORIAL_STAGES=1 in the environment prints each stage reached with the process's time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "src/scenario/Scenario.h"
#include "src/structures/Structure.h"
#include "src/tool/CoreTools.h"
#include "src/tool/ScenarioTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainList.h"
#include "src/vehicles/TrainShuntWindow.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/TutorialHands.h"
#include "src/SceneScreen.h"

namespace {

using namespace tutorialhands;

Train *trainNo(uint32_t i) {
    const AList &trains = cgvScene->map.trains;
    return i < trains.count ? static_cast<Train *>(trains.data[i].p) : nullptr;
}

CGVStructure *turntable() {
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags & CGV_STRUCT_TURNTABLE) return s;
    }
    return nullptr;
}

// The tutorial's blinking row of a train in the "Your Trains" list (opened from the toolbar
// first), clicked: the train's window opens, or a tool that picks trains takes it.
void clickTrainRow(const char *what) {
    if (!cgvScenarioUIHooks.allTrainsList()) hands::clickNamed("AllTrainsToggleButton");
    clickLit(what);
}

Component *panelOf(Train *t) { return comp(t->shuntPanel); }

// Vehicles are drawn side by side in rows, each as wide as its length: the middle of vehicle
// i from the row's start, in GUI units.
int32_t vehicleMiddle(Train *t, uint32_t i) {
    uint64_t left = 0;
    for (uint32_t k = 0; k < i; k++) left += 2u * uint64_t(railVehicleTypeInfo(trainGetVehicle(t, k)->type)->halfLength);
    uint64_t span = 2u * uint64_t(railVehicleTypeInfo(trainGetVehicle(t, i)->type)->halfLength);
    return int32_t((left + span / 2) / 16384);
}

// The first stopped train in the Train Core that carries a Flatcar, and its row.
Train *flatcarTrain(int32_t *row) {
    const AList &rows = reinterpret_cast<CGVDepot *>(cgvScene->coreStructure)->rows;
    for (uint32_t r = 0; r < rows.count; r++) {
        auto *t = static_cast<Train *>(const_cast<void *>(rows.data[r].p));
        if (!t || t->go) continue;
        for (uint32_t v = 0; v < trainVehicleCount(t); v++)
            if (trainGetVehicle(t, v)->type == RVT_FLATCAR) {
                *row = int32_t(r);
                return t;
            }
    }
    return nullptr;
}

// ---------------------------------------------------------------- SHUNTING

// The tutorial's game with its three trains and its turntable.
class ShuntingByHand : public Tutorials {
protected:
    Train *ore = nullptr, *metal = nullptr, *shunt = nullptr;
    CGVStructure *tt = nullptr;

    // From the main menu to the Shunt Train's shunting panel, as the first messages lead:
    // the Ore Train's window from its blinking row, the Shunt Train's likewise, then its
    // Shunting button.
    void toTheShuntingPanel() {
        begin(CGV_SCENARIO_SHUNTING);
        ASSERT_EQ(cgvScene->map.trains.count, 3u);
        ore = trainNo(0), metal = trainNo(1), shunt = trainNo(2);
        tt = turntable();
        ASSERT_NE(tt, nullptr);
        untilShown("FIR0", 10);
        hands::wait(2);
        // The lessons lie at the map's south, the objectives window along its north: the
        // window taken to the right.
        moveToRight(comp(cgvScenarioToolsWindow()));

        clickTrainRow("the Ore Train's row");
        ASSERT_NE(ore->window, nullptr) << "a click on the Ore Train's row opens its window";
        untilDone("FIR0");
        closeWindow(comp(ore->window), "the Ore Train window's close button");

        untilShown("FIR2", 400);
        clickTrainRow("the Shunt Train's row");
        ASSERT_NE(shunt->window, nullptr) << "a click on the Shunt Train's row opens its window";
        untilDone("FIR2");
        untilShown("FIR3", 10);
        clickIn(comp(shunt->window), "ShuntButton");
        untilDone("FIR3");
        ASSERT_NE(shuntPanelOf(shunt), nullptr) << "the Shunting button opens the panel";
    }
};

TEST_F(ShuntingByHand, FromTheTurntableToTheRecycledFlatcars) {
    toTheShuntingPanel();
    if (HasFatalFailure()) return;
    CGVScene *s = cgvScene;
    ShuntPanel *panel = shuntPanelOf(shunt);
    EXPECT_EQ(panel->toolType, 1u) << "the panel opens picking the target train";

    // The target train: the Ore Train's blinking row, taken by the pick tool.
    untilShown("FIR4", 10);
    clickLit("the Ore Train's row");
    EXPECT_EQ(panel->target, ore);
    untilDone("FIR4");

    // The garage: the blinking turntable, clicked on the map.
    untilShown("FIR5", 10);
    EXPECT_EQ(panel->toolType, 2u) << "the panel goes on to picking the garage";
    clearMiddle();
    hands::clickTile(tt->x, tt->y);
    EXPECT_EQ(panel->garage, tt);
    untilDone("FIR5");

    // Every carriage: already marked as the panel opens. Clear takes the marks away and the
    // tutorial points at Send, which marks them again.
    untilShown("FIR6", 10);
    EXPECT_EQ(status("FIR6"), SCN_MSG_DONE);
    clickIn(panelOf(shunt), "ClearButton");
    untilStatus("FIR6", SCN_MSG_OPEN, 4);
    clickLit("the Send button");
    untilDone("FIR6");

    // Both trains at once: they meet at the turntable, the Hoppers change trains and the
    // Shunt Train heads home.
    untilShown("FIR7", 10);
    clickIn(panelOf(shunt), "GoSimultaneousButton");
    untilDone("FIR7");
    EXPECT_EQ(s->scenarioState.step, 16u);
    EXPECT_EQ(shunt->shuntPanel, nullptr) << "the panel closes with the Go";
    untilDone("FIR8", 60000);
    EXPECT_EQ(trainVehicleCount(ore), 12u) << "the Ore Train took the nine Hoppers";
    EXPECT_EQ(trainVehicleCount(shunt), 1u);

    // The Metal Train's window, its Shunting button.
    untilShown("SEC0", 2000);
    if (shunt->window) closeWindow(comp(shunt->window), "the Shunt Train window's close button");
    clickTrainRow("the Metal Train's row");
    ASSERT_NE(metal->window, nullptr) << "a click on the Metal Train's row opens its window";
    untilDone("SEC0");
    untilShown("SEC1", 10);
    clickIn(comp(metal->window), "ShuntButton");
    untilDone("SEC1");
    panel = shuntPanelOf(metal);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->garage, reinterpret_cast<CGVStructure *>(s->coreStructure)) << "the Train Core by default";

    // Two Flatcars: Clear (it blinks while every carriage is marked), then two of them clicked
    // in the panel's row of vehicles (it blinks while fewer are marked).
    untilShown("SEC3", 10);
    clickLit("the Clear button");
    hands::frame();
    EXPECT_EQ(status("SEC3"), SCN_MSG_OPEN);
    Component *swapper = hands::namedIn(panelOf(metal), "TrainArranger");
    ASSERT_NE(swapper, nullptr);
    int32_t carriagesRow = swapper->h / 2 - 9;
    for (uint32_t v : {3u, 4u}) {
        ASSERT_EQ(trainGetVehicle(metal, v)->type, uint32_t(RVT_FLATCAR));
        hands::clickAt(swapper, vehicleMiddle(metal, v), carriagesRow, 0, "a Flatcar in the row of vehicles");
    }
    untilDone("SEC3");

    // This train first: the Metal Train drops them in the Train Core and goes back to work.
    untilShown("SEC4", 10);
    clickIn(panelOf(metal), "GoThisFirstButton");
    untilDone("SEC4");
    EXPECT_EQ(s->scenarioState.step, 48u);
    untilDone("SEC7", 60000);
    EXPECT_EQ(trainVehicleCount(metal), 12u);

    // The Flatcars recycled: the Train Core's window, then each Flatcar dragged from its
    // blinking row onto the blinking delete area.
    untilShown("SEC8", 10);
    if (metal->window) closeWindow(comp(metal->window), "the Metal Train window's close button");
    hands::clickNamed("TrainCoreToggleButton");
    Component *core = comp(ctWindow());
    ASSERT_NE(core, nullptr) << "the Train Core window opens";
    auto *list = reinterpret_cast<TrainList *>(hands::namedIn(core, "TrainList"));
    Component *deleteArea = hands::namedIn(core, "DeleteArea");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(deleteArea, nullptr);
    // The list's columns before the vehicles: go, move, and with a build row the build column.
    int32_t columns = 12 + (list->depot ? 12 : 0) + (list->buildRow ? 12 : 0);
    for (int drop = 0; drop < 2; drop++) {
        int32_t row = -1;
        Train *flatcars = flatcarTrain(&row);
        ASSERT_NE(flatcars, nullptr) << "a stopped train in the Train Core carries a Flatcar";
        ASSERT_EQ(trainGetVehicle(flatcars, 0)->type, uint32_t(RVT_FLATCAR));
        uint32_t id = flatcars->id, before = trainVehicleCount(flatcars);
        hands::frame();
        EXPECT_FALSE(litRects().empty()) << "the Flatcars' row and the delete area blink";
        hands::dragOnto(&list->c, columns + vehicleMiddle(flatcars, 0), row * 18 + 9, deleteArea, 0,
                        "a Flatcar dropped on the delete area");
        Train *after = scnTrain(s, id);
        ASSERT_TRUE(!after || trainVehicleCount(after) < before) << "the dropped Flatcar is recycled";
    }
    expectCompleted(CGV_SCENARIO_SHUNTING, 10);
    EXPECT_EQ(status("SEC8"), SCN_MSG_DONE);
}

// A shunt that is not the one asked for (the Shunt Train alone to the turntable, no target
// train) is called off: the Shunt Train heads home, the other two keep to their orders, the
// objectives show the warning for a while, and the tutorial leads back to the Shunting button.
TEST_F(ShuntingByHand, AWrongShuntIsCalledOffAndTheTutorialLeadsBack) {
    toTheShuntingPanel();
    if (HasFatalFailure()) return;
    CGVScene *s = cgvScene;
    ShuntPanel *panel = shuntPanelOf(shunt);

    // The garage picked straight away, no target train, then Go (this first).
    clickIn(panelOf(shunt), "TargetDepotButton");
    EXPECT_EQ(panel->toolType, 2u);
    clearMiddle();
    hands::clickTile(tt->x, tt->y);
    EXPECT_EQ(panel->garage, tt);
    EXPECT_EQ(panel->target, nullptr);
    clickIn(panelOf(shunt), "GoThisFirstButton");
    EXPECT_EQ(shunt->shuntPanel, nullptr) << "the panel closes with the Go";

    // Called off at once: every train released, the exercise not begun.
    hands::wait(2);
    EXPECT_NE(shunt->mode, 2u) << "the Shunt Train no longer shunts";
    EXPECT_EQ(metal->mode, 0u);
    EXPECT_EQ(metal->go, 1);
    EXPECT_EQ(ore->mode, 0u);
    EXPECT_EQ(ore->go, 1);
    EXPECT_EQ(s->scenarioState.step, 0u);
    Component *warning = hands::withText("You're doing it wrong, try again");
    ASSERT_NE(warning, nullptr) << "the objectives show the warning: " << messageList();
    std::string why;
    EXPECT_NE(hands::visiblePoint(warning, 0, &why).x, INT32_MIN) << "the warning shows: " << why;
    untilStatus("FIR3", SCN_MSG_OPEN, 4);
    EXPECT_EQ(message("FIR4"), nullptr) << "the later instructions are taken back";
    ASSERT_GE(hands::waitUntil([&] { return shunt->mode == 0 && shunt->depot == reinterpret_cast<CGVDepot *>(s->coreStructure); },
                               200), 0)
        << "the Shunt Train is back in the Train Core";
    EXPECT_EQ(trainVehicleCount(shunt), 10u) << "with all its Hoppers";

    // The warning goes after its while; the blinking Shunting button opens the panel again.
    ASSERT_GE(hands::waitUntil([] { return cgvScene->scenarioState.warning == nullptr; }, 400), 0);
    EXPECT_EQ(hands::withText("You're doing it wrong, try again"), nullptr);
    clickLit("the Shunting button");
    EXPECT_NE(shuntPanelOf(shunt), nullptr);
    untilDone("FIR3");
}

}  // namespace
