// The ORDERS tutorial played through on the game screen with synthetic input: the orders of
// four trains made with the order tool's drags on the map, the resource icons and the order
// actions the editor sends, the industry windows opened by clicks on the industries, each
// message shown when the flow reaches it; then the Cement collected ends the game. Mistakes
// warn and rewind.
#include <cstring>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/scenario/Orders.h"
#include "src/structures/Structure.h"
#include "src/structures/TrainStation.h"
#include "src/gui/Label.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainOrdersWindow.h"
#include "src/vehicles/TrainUI.h"
#include "testkit/TrainTutorialKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetOrderModify;
extern const KivDeclaration KIV_STRUCT_NetPowerLimit;

namespace {

using namespace traintut;
using scnkit::ScenarioTest;

// An order made with the order tool: a press on the building and a drag of 40 units up
// (load), down (unload) or none (go to).
void orderDrag(const CGVStructure *target, int dy) {
    lookAt(target->x + target->width / 2, target->y + target->height / 2);
    Point from = middleOf(target);
    scnkit::drag(from, Point{from.x, from.y + dy});
}

// A click on a good of the editor's resource icons (right-click: a new order of that good).
void clickGood(Train *t, uint32_t good, int32_t button) {
    auto *icons = reinterpret_cast<ResourceIcons *>(scnkit::namedIn(comp(t->orderBox), "LoadResource"));
    ASSERT_NE(icons, nullptr);
    icons->onClick(icons, button, int32_t(good));
    scnkit::frame();
}

// What the editor's amount slider sends for the order: the number of vehicles to fill.
void setAmount(Train *t, uint32_t index, uint32_t vehicles) {
    NetOrderModify r{t->id, index, 3, uint8_t(vehicles - 1)};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetOrderModify, &r);
    scnkit::frame();
}

class Orders : public ScenarioTest {};

TEST_F(Orders, TheWorldIsBuiltAsTheTutorialTeachesIt) {
    scnkit::start(CGV_SCENARIO_ORDERS);
    CGVScene *s = cgvScene;
    ASSERT_EQ(s->map.trains.count, 4u);
    const uint32_t vehicles[4] = {2, 10, 15, 16};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(trainVehicleCount(trainAt(i)), vehicles[i]) << i;
        EXPECT_EQ(trainOrderCount(trainAt(i)), 0u);
        EXPECT_EQ(trainAt(i)->go, 0);
    }
    auto *core = reinterpret_cast<CGVDepot *>(s->coreStructure);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->s.x, 30);
    EXPECT_EQ(core->rows.data[0].p, trainAt(3)) << "the train made last comes first";
    for (const char *name : {"Ore Station", "Mineral Station", "Glass Station", "Cement Station"}) {
        CGVStructure *st = station(name);
        ASSERT_NE(st, nullptr) << name;
        ASSERT_NE(st->industry, nullptr) << name;
        EXPECT_NE(st->industry->owner, nullptr) << name;
    }
    EXPECT_EQ(s->map.tiles[29][30], 0x200010u);
    EXPECT_EQ(s->map.tiles[20][25], 0x200002u);
    EXPECT_EQ(s->map.heights[10][10], 11);
}

TEST_F(Orders, ScriptedRunFromStartToCompletion) {
    scnkit::start(CGV_SCENARIO_ORDERS);
    CGVScene *s = cgvScene;
    Train *drag = trainAt(0), *mineral = trainAt(1), *glass = trainAt(2), *cement = trainAt(3);
    CGVStructure *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    CGVStructure *ore = station("Ore Station")->industry->owner;
    CGVStructure *mineralMine = station("Mineral Station")->industry->owner;
    CGVStructure *glassworks = station("Glass Station")->industry->owner;
    CGVStructure *cementPlant = station("Cement Station")->industry->owner;

    // Nothing for two seconds, then the first objective with the train highlighted.
    int waited = scnkit::framesUntilMessage("DND0", 400);
    EXPECT_GE(waited, 110);
    EXPECT_EQ(s->state.featureLock, 0xFFFFDFFFu) << "only the order controls";
    scnkit::frame();
    EXPECT_TRUE(tileHighlighted(core->x, core->y)) << "the train stands in the Train Core";
    showTrain(drag);
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(comp(drag->window), "OrdersButton")));
    scnkit::clickIn(comp(drag->window), "OrdersButton");
    untilDone("DND0");
    untilShown("DND1");
    EXPECT_EQ(scnkit::status("DND1"), SCN_MSG_INFO);
    untilShown("DND2", 120);

    EXPECT_EQ(trainOrderToolType(drag), 1u) << "no orders: the Go To tool at once";
    // A mistake: dragging down at the mine makes an unload order; reset and do it right.
    orderDrag(ore, 40);
    ASSERT_EQ(trainOrderCount(drag), 1u);
    untilShown("DND2");
    scnkit::frame();
    EXPECT_EQ(scnkit::status("DND2"), SCN_MSG_WARNING);
    EXPECT_STREQ(warning(), "Reset and try again: You need to drag up from the Iron Ore Mine when making the order.");
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(comp(drag->orderBox), "ResetButton")));
    scnkit::clickIn(comp(drag->orderBox), "ResetButton");
    EXPECT_EQ(trainOrderCount(drag), 0u);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("DND2"), SCN_MSG_OPEN) << "open again, without the warning";
    EXPECT_STREQ(warning(), "");
    if (!cgvScene->screen->currentTool) scnkit::clickIn(comp(drag->orderBox), "GoToButton");
    orderDrag(ore, -40);
    untilDone("DND2");
    untilShown("DND3");
    // Removing the first order again reopens it and drops the later message.
    drag->selectedOrder = 0;
    scnkit::clickIn(comp(drag->orderBox), "DeleteButton");
    ASSERT_EQ(trainOrderCount(drag), 0u);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("DND2"), SCN_MSG_OPEN);
    EXPECT_FALSE(scnkit::shown("DND3"));
    if (!cgvScene->screen->currentTool) scnkit::clickIn(comp(drag->orderBox), "GoToButton");
    orderDrag(ore, -40);
    untilDone("DND2");
    orderDrag(core, 40);
    untilDone("DND3");
    EXPECT_EQ(drag->go, 1) << "the drag train runs its orders";
    EXPECT_EQ(scnkit::status("DND4"), SCN_MSG_INFO2);
    scnkit::escape();
    untilDone("DND5");

    // The mineral train.
    untilShown("BST1");
    scnkit::frame();
    EXPECT_TRUE(tileHighlighted(mineralMine->x, mineralMine->y));
    lookAt(mineralMine->x + 1, mineralMine->y + 1);
    scnkit::clickTile(mineralMine->x + 1, mineralMine->y + 1);
    untilDone("BST1");
    untilShown("BST2");
    EXPECT_EQ(scnkit::framesUntilMessage("BST3", 400), 240) << "held while the mine's window is open";
    untilShown("BST4", 400);
    // The player closes the windows done with, which stand where the map is clicked next.
    dispose(mineralMine->industry->window);
    dispose(drag->window);
    showTrain(mineral);
    scnkit::clickIn(comp(mineral->window), "OrdersButton");
    orderDrag(core, -40);
    untilDone("BST4");
    scnkit::frame();
    EXPECT_TRUE(componentHighlighted(scnkit::namedIn(comp(mineral->orderBox), "LoadResource")));
    clickGood(mineral, RES_MINERALS, 0);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("BST5"), SCN_MSG_OPEN) << "Minerals in place of Fuel";
    clickGood(mineral, RES_FUEL, 0);
    untilDone("BST5");
    orderDrag(mineralMine, 40);
    untilDone("BST6");
    orderDrag(mineralMine, -40);
    untilDone("BST7");
    orderDrag(core, 40);
    untilDone("BST8");
    EXPECT_EQ(s->scenarioState.step, 3u);
    EXPECT_EQ(mineral->go, 1);
    scnkit::escape();
    untilDone("BSTA");

    // The glass train.
    lookAt(glassworks->x + 1, glassworks->y + 1);
    scnkit::clickTile(glassworks->x + 1, glassworks->y + 1);
    untilDone("GLS0");
    untilShown("GLS3", 600);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("GLS3"), SCN_MSG_OPEN);
    NetPowerLimit limit{glassworks->industry->id, 0};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetPowerLimit, &limit);
    untilDone("GLS3");
    dispose(glassworks->industry->window);
    dispose(mineral->window);
    showTrain(glass);
    scnkit::clickIn(comp(glass->window), "OrdersButton");
    orderDrag(core, -40);
    clickGood(glass, RES_MINERALS, 0);
    untilDone("GLS4");
    clickGood(glass, RES_FUEL, 1);
    untilDone("GLS5");
    glass->selectedOrder = 1;
    orderDrag(glassworks, 40);
    untilDone("GLS6");
    orderDrag(glassworks, -40);
    untilDone("GLS7");
    orderDrag(core, 40);
    untilDone("GLS8");
    EXPECT_EQ(s->scenarioState.step, 4u);
    scnkit::escape();
    untilDone("GLS9");

    // The cement train, with load amounts.
    dispose(glass->window);
    lookAt(cementPlant->x + 1, cementPlant->y + 1);
    scnkit::clickTile(cementPlant->x + 1, cementPlant->y + 1);
    untilDone("CEM0");
    untilShown("CEM2", 400);
    dispose(cementPlant->industry->window);
    showTrain(cement);
    scnkit::clickIn(comp(cement->window), "OrdersButton");
    orderDrag(core, -40);
    clickGood(cement, RES_FOOD, 0);
    untilDone("CEM2");
    clickGood(cement, RES_FUEL, 1);
    untilDone("CEM3");
    setAmount(cement, 1, 2);
    scnkit::frame();
    EXPECT_EQ(scnkit::status("CEM4"), SCN_MSG_OPEN) << "two Tankers are one too many";
    EXPECT_FALSE(scnkit::shown("CEM5"));
    setAmount(cement, 1, 1);
    untilDone("CEM4");
    cement->selectedOrder = 1;
    clickGood(cement, RES_MINERALS, 1);
    untilDone("CEM5");
    setAmount(cement, 2, 7);
    untilDone("CEM6");
    cement->selectedOrder = 2;
    clickGood(cement, RES_ORE, 1);
    untilDone("CEM7");
    setAmount(cement, 3, 2);
    untilDone("CEM8");
    cement->selectedOrder = 3;
    orderDrag(cementPlant, 40);
    untilDone("CEM9");
    orderDrag(cementPlant, -40);
    untilDone("CEMA");
    orderDrag(core, 40);
    untilDone("CEMB");
    EXPECT_EQ(s->scenarioState.step, 5u);
    EXPECT_EQ(cement->go, 1);
    untilShown("CEME", 800);
    EXPECT_EQ(s->state.featureLock, 0u) << "everything unlocked";

    // The four trains now carry Ore, Minerals and Fuel round to the Cement Plant and its Cement
    // home; the tutorial ends in the step in which the Train Core holds 150 Cement.
    int frames = 0;
    while (frames < 40000 && s->coreIndustry->stock[GOOD_CEMENT] < 150000) {
        EXPECT_EQ(s->state.gameEnd, 0);
        EXPECT_EQ(scnkit::status("CEME"), SCN_MSG_OPEN);
        scnkit::frame();
        frames++;
    }
    ASSERT_GE(s->coreIndustry->stock[GOOD_CEMENT], 150000) << "after " << frames << " frames";
    EXPECT_EQ(scnkit::status("CEME"), SCN_MSG_DONE);
    EXPECT_EQ(s->state.gameEnd, 2) << "scenario completed";
}

// The tooltip the mouse shows over a component (null: none), after a frame with it there.
const char *tooltipOver(Component *c) {
    scnkit::frame();
    scnkit::mouseTo(scnkit::centre(c));
    EXPECT_EQ(guiState.hover, c);
    return guiState.hover ? vsGet(guiState.hover->tooltip) : nullptr;
}

// Held over the station window's lines and the order editor's wait-for-amount toggle, the
// mouse shows what they mean: the peak rate's meaning, and the toggle's state once the
// selected order loads or unloads (nothing while it only goes somewhere).
TEST_F(Orders, TheStationWindowAndTheOrderEditorExplainTheirControls) {
    scnkit::start(CGV_SCENARIO_ORDERS);
    ASSERT_GE(scnkit::framesUntilMessage("DND0", 400), 0) << "the order controls open";
    CGVStructure *oreStation = station("Ore Station");
    lookAt(oreStation->x, oreStation->y);
    scnkit::clickTile(oreStation->x, oreStation->y);
    auto *t = reinterpret_cast<TrainStation *>(oreStation);
    ASSERT_NE(t->window, nullptr);
    scnkit::frame();
    // Down the window's middle: the line after the platform's is the peak rate's.
    Component *w = comp(t->window);
    const Point top = componentToRoot(w, w->w / 2, 0);
    Component *platform = nullptr, *rate = nullptr;
    for (int32_t y = top.y; y < top.y + w->h && !rate; y += 2) {
        scnkit::mouseTo(Point{top.x, y});
        Component *h = guiState.hover;
        const char *tip = h ? vsGet(h->tooltip) : nullptr;
        if (!platform && tip && std::strncmp(tip, "The length of the station in tiles.", 35) == 0) platform = h;
        else if (platform && h && h != platform && componentIsAncestor(w, h)) rate = h;
    }
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(std::strncmp(vsGet(reinterpret_cast<Label *>(rate)->text), "Peak load/unload rate: ", 23), 0);
    EXPECT_STREQ(tooltipOver(rate),
                 "Amount of resources that can be loaded per second for a train that does not exceed the station's "
                 "length.");
    dispose(t->window);

    Train *drag = trainAt(0);
    CGVStructure *ore = oreStation->industry->owner;
    showTrain(drag);
    scnkit::clickIn(comp(drag->window), "OrdersButton");
    if (!cgvScene->screen->currentTool) scnkit::clickIn(comp(drag->orderBox), "GoToButton");
    orderDrag(ore, 0);    // go to
    orderDrag(ore, -40);  // load
    ASSERT_EQ(trainOrderCount(drag), 2u);
    scnkit::escape();
    Component *forAny = scnkit::namedIn(comp(drag->orderBox), "WaitForAmount");
    ASSERT_NE(forAny, nullptr);
    drag->selectedOrder = 0;
    EXPECT_STREQ(tooltipOver(forAny), "Select an order that loads or unloads first") << "a go-to order";
    drag->selectedOrder = 1;
    EXPECT_STREQ(tooltipOver(forAny), "Start the wait timer on arrival");
    scnkit::click(forAny);
    ASSERT_EQ(trainGetOrder(drag, 1)->waitForAnyAmount, 1);
    EXPECT_STREQ(tooltipOver(forAny), "Wait for a nonzero amount of resources before starting the wait timer");
}

}  // namespace
