// The SHUNTING tutorial played through on the game screen with synthetic input: the train
// windows, the shunting panel's buttons, the shunt tool's picks on the map, the vehicle
// marks, the trains really meeting at the turntable and dropping Flatcars at the Train Core,
// the Flatcars recycled; each message shown when the flow reaches it. A shunt that is not the
// one asked for is called off.
#include "src/CGVNetMessage.h"
#include "src/scenario/Shunting.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainShuntWindow.h"
#include "testkit/TrainTutorialKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetDelVehicles;

namespace {

using namespace traintut;
using scnkit::ScenarioTest;

CGVStructure *turntable() {
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags & CGV_STRUCT_TURNTABLE) return s;
    }
    return nullptr;
}

Component *panelOf(Train *t) { return comp(t->shuntPanel); }

void pressIn(Component *parent, const char *name) { scnkit::clickIn(parent, name); }

uint32_t marks(const BitSet &set, uint32_t n) {
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; i++) m |= (i < set.wordCount * 32u && bitSetGet(&set, i)) ? 1u << i : 0u;
    return m;
}

class Shunting : public ScenarioTest {};

TEST_F(Shunting, TheWorldIsBuiltAsTheTutorialTeachesIt) {
    scnkit::start(CGV_SCENARIO_SHUNTING);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 3u);
    Train *ore = trainAt(0), *metal = trainAt(1), *shunt = trainAt(2);
    EXPECT_EQ(trainVehicleCount(ore), 3u);
    EXPECT_EQ(trainVehicleCount(metal), 14u);
    EXPECT_EQ(trainVehicleCount(shunt), 10u);
    EXPECT_EQ(ore->go, 1);
    EXPECT_EQ(metal->go, 1);
    EXPECT_EQ(shunt->go, 0);
    ASSERT_EQ(trainOrderCount(metal), 6u);
    EXPECT_EQ(trainGetOrder(metal, 0)->resourceMask, uint32_t(RES_FOOD));
    EXPECT_EQ(trainGetOrder(metal, 2)->waiting, 0);
    EXPECT_EQ(trainGetOrder(metal, 3)->waiting, 3);
    EXPECT_EQ(trainGetOrder(metal, 5)->resourceMask, uint32_t(RES_METAL));
    auto *core = reinterpret_cast<CGVDepot *>(s->coreStructure);
    EXPECT_EQ(core->rows.data[0].p, shunt) << "the Shunt Train heads the Train Core's list";
    CGVStructure *tt = turntable();
    ASSERT_NE(tt, nullptr);
    EXPECT_EQ(tt->x, 30);
    EXPECT_EQ(tt->y, 54);
    EXPECT_EQ(ore->depot, reinterpret_cast<CGVDepot *>(tt));
    EXPECT_EQ(s->map.tiles[53][30], 0x20007Bu);
    EXPECT_EQ(s->map.tiles[53][29] >> 8, 0x6110u) << "the signal's tile";
    CGVStructure *mill = station("Steel Station A")->industry->owner;
    EXPECT_EQ(mill->industry->stock[GOOD_FOOD], mill->industry->capacity[GOOD_FOOD]);
    EXPECT_EQ(s->map.heights[0][0], 12);
}

TEST_F(Shunting, ScriptedRunFromStartToCompletion) {
    scnkit::start(CGV_SCENARIO_SHUNTING);
    CGVScene *s = cgvScene;
    Train *ore = trainAt(0), *metal = trainAt(1), *shunt = trainAt(2);
    CGVStructure *tt = turntable();
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);

    // The first exercise: both trains at once.
    untilShown("FIR0", 2);
    scnkit::frame();
    EXPECT_EQ(s->state.featureLock, 0xFFFFFFFFu);
    EXPECT_NE(cgvScene->scenarioState.tileHighlights.count + cgvScene->scenarioState.guiHighlights.count, 0u)
        << "the Ore Train is pointed at";
    showTrain(ore);
    untilDone("FIR0");
    EXPECT_EQ(scnkit::status("FIR1"), SCN_MSG_OPEN) << "shown without an icon";
    int held = scnkit::framesUntilMessage("FIR2", 400);
    EXPECT_GE(held, 235);
    EXPECT_LE(held, 240);
    EXPECT_EQ(s->state.featureLock, 0xFFFF7FFFu) << "the Shunt button";
    showTrain(shunt);
    untilDone("FIR2");
    scnkit::frame();
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(comp(shunt->window), "ShuntButton")));
    scnkit::clickIn(comp(shunt->window), "ShuntButton");
    untilDone("FIR3");
    ShuntPanel *panel = shuntPanelOf(shunt);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toolType, 1u);

    // Closing the train window reopens the second objective and drops the later ones.
    dispose(shunt->window);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("FIR2"), SCN_MSG_OPEN);
    EXPECT_FALSE(scnkit::shown("FIR3"));
    showTrain(shunt);
    scnkit::clickIn(comp(shunt->window), "ShuntButton");
    untilDone("FIR3");
    panel = shuntPanelOf(shunt);
    ASSERT_NE(panel, nullptr);
    untilShown("FIR4");

    // The Ore Train picked as the target (as a click on it hands it to the shunt tool), then
    // the turntable clicked on the map.
    ASSERT_NE(s->screen->toolTrainPick, nullptr);
    s->screen->toolTrainPick(s->screen->currentTool, ore->id);
    untilDone("FIR4");
    EXPECT_EQ(panel->toolType, 2u);
    scnkit::frame();
    EXPECT_TRUE(tileHighlighted(tt->x, tt->y));
    lookAt(tt->x, tt->y);
    scnkit::mouseTo(scnkit::tileOnScreen(tt->x, tt->y));
    scnkit::clickTile(tt->x, tt->y);
    ASSERT_EQ(panel->garage, tt);
    untilDone("FIR5");

    // Sending the engine too is not what is asked.
    bitSetSet(&panel->sendA, 0, true);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("FIR6"), SCN_MSG_OPEN);
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(panelOf(shunt), "SendButton")));
    pressIn(panelOf(shunt), "SendButton");
    EXPECT_EQ(marks(panel->sendA, 10), 0x3FEu);
    untilDone("FIR6");
    untilShown("FIR7");
    scnkit::frame();
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(panelOf(shunt), "GoSimultaneousButton")));
    pressIn(panelOf(shunt), "GoSimultaneousButton");
    untilDone("FIR7", 4);
    EXPECT_EQ(s->scenarioState.step, 16u);
    EXPECT_EQ(s->state.featureLock, 0xFFFFFFFFu);

    // The trains meet at the turntable; the Hoppers change trains.
    untilShown("FIR8");
    ASSERT_GE(scnkit::framesUntilStatus("FIR8", SCN_MSG_DONE, 30000), 0) << "the shunt never completed";
    EXPECT_EQ(s->scenarioState.step, 32u);
    EXPECT_EQ(trainVehicleCount(ore), 12u) << "the Ore Train has the nine Hoppers";
    EXPECT_EQ(trainVehicleCount(shunt), 1u);
    EXPECT_EQ(shunt->mode, 1u) << "heading home";
    untilShown("FIRA", 200);
    untilShown("SEC0", 200);

    // The second exercise: the Metal Train leaves two Flatcars at the Train Core.
    showTrain(metal);
    untilDone("SEC0");
    scnkit::clickIn(comp(metal->window), "ShuntButton");
    untilDone("SEC1");
    panel = shuntPanelOf(metal);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->garage, core) << "the Train Core by default";
    untilShown("SEC3");
    scnkit::frame();
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(panelOf(metal), "ClearButton"))) << "every carriage marked";
    pressIn(panelOf(metal), "ClearButton");
    bitSetSet(&panel->sendA, 3, true);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("SEC3"), SCN_MSG_OPEN);
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(panelOf(metal), "TrainArrangerScrollPane"))) << "one Flatcar";
    bitSetSet(&panel->sendA, 4, true);
    bitSetSet(&panel->sendA, 1, true);
    scnkit::frame();
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(panelOf(metal), "ClearButton"))) << "and a Reefer";
    bitSetSet(&panel->sendA, 1, false);
    untilDone("SEC3");
    pressIn(panelOf(metal), "GoThisFirstButton");
    untilDone("SEC4", 4);
    EXPECT_EQ(s->scenarioState.step, 48u);
    ASSERT_GE(scnkit::framesUntilStatus("SEC7", SCN_MSG_DONE, 40000), 0) << "the drop never completed";
    EXPECT_EQ(s->scenarioState.step, 64u);
    EXPECT_EQ(trainVehicleCount(metal), 12u);
    EXPECT_EQ(s->state.featureLock, 0xFFFFFCFFu);

    // The Flatcars stand in a row of the Train Core: recycling them wins.
    untilShown("SEC8");
    scnkit::frame();
    EXPECT_TRUE(tileHighlighted(core->x, core->y)) << "the Train Core window is closed";
    scnkit::clickNamed("TrainCoreToggleButton");
    Component *deleteArea = scnkit::named("DeleteArea");
    ASSERT_NE(deleteArea, nullptr) << "the Train Core window";
    scnkit::frame();
    EXPECT_TRUE(componentHighlighted(deleteArea));
    Train *flatcars = nullptr;
    const AList &rows = reinterpret_cast<CGVDepot *>(core)->rows;
    for (uint32_t i = 0; i < rows.count; i++) {
        auto *t = static_cast<Train *>(const_cast<void *>(rows.data[i].p));
        if (t && t != shunt && t != metal && trainVehicleCount(t) == 2) flatcars = t;
    }
    ASSERT_NE(flatcars, nullptr);
    EXPECT_EQ(trainGetVehicle(flatcars, 0)->type, uint32_t(RVT_FLATCAR));
    EXPECT_EQ(s->state.gameEnd, 0);
    // What the delete area sends for the train dropped on it.
    NetDelVehicles del{flatcars->id, 0, true};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDelVehicles, &del);
    untilDone("SEC8", 4);
    EXPECT_EQ(s->state.gameEnd, 2) << "scenario completed";
}

// A shunting operation of the Shunt Train alone is called off: it heads home, the other two
// go back to their orders, and the warning shows for 240 steps.
TEST_F(Shunting, AWrongShuntIsCalledOff) {
    scnkit::start(CGV_SCENARIO_SHUNTING);
    CGVScene *s = cgvScene;
    Train *ore = trainAt(0), *metal = trainAt(1), *shunt = trainAt(2);
    showTrain(ore);
    untilShown("FIR2", 400);
    showTrain(shunt);
    scnkit::clickIn(comp(shunt->window), "ShuntButton");
    ShuntPanel *panel = shuntPanelOf(shunt);
    ASSERT_NE(panel, nullptr);
    // Alone to the turntable, to leave a Hopper there.
    CGVStructure *tt = turntable();
    pressIn(panelOf(shunt), "TargetDepotButton");
    EXPECT_EQ(panel->toolType, 2u);
    lookAt(tt->x, tt->y);
    scnkit::clickTile(tt->x, tt->y);
    ASSERT_EQ(panel->garage, tt);
    shuntQuickSelect(panel, 0);
    bitSetSet(&panel->sendA, 9, true);
    pressIn(panelOf(shunt), "GoThisFirstButton");
    EXPECT_EQ(shunt->mode, 2u);
    scnkit::frame();
    EXPECT_EQ(shunt->mode, 1u);
    EXPECT_EQ(shunt->go, 1);
    EXPECT_EQ(metal->mode, 0u);
    EXPECT_EQ(ore->mode, 0u);
    EXPECT_EQ(metal->go, 1);
    EXPECT_EQ(ore->go, 1);
    EXPECT_EQ(s->scenarioState.step, 0u);
    int shown = 0;
    for (int i = 0; i < 300; i++) {
        scnkit::frame();
        shown += std::strcmp(warning(), "You're doing it wrong, try again") == 0;
    }
    EXPECT_EQ(shown, 240);
}

}  // namespace
