// The panels of the game screen over a test world: the industry window with its processes,
// resource panel and power limit slider; the power monitor against the grid; every structure
// kind's select slot opening its window; the limit and tree-size actions in two lockstep
// scenes and after save, load and continue; and what a wrong peer may send them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/CGVPaint.h"
#include "src/Power.h"
#include "src/gui/Bar.h"
#include "src/gui/Desktop.h"
#include "src/gui/Label.h"
#include "src/gui/ScrollPane.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Dam.h"
#include "src/structures/Farm.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/Geothermal.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/Port.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/PowerPlant.h"
#include "src/structures/Production.h"
#include "src/structures/Storage.h"
#include "src/structures/Town.h"
#include "src/structures/TrainCore.h"
#include "src/structures/Turntable.h"
#include "src/tool/CoreTools.h"
#include "src/tool/IndustryView.h"
#include "src/tool/PowerTools.h"
#include "testkit/FailureKit.h"
#include "testkit/PanelKit.h"
#include "testkit/StructureTestKit.h"
#include "src/SceneScreen.h"

extern const KivDeclaration KIV_STRUCT_NetPowerLimit, KIV_STRUCT_NetLCTreeSz;

namespace {

using panelkit::labelTexts;
using panelkit::named;
using Texts = std::vector<std::string>;

class PanelsTest : public structurekit::NamedKindTest {
protected:
    MarkovChain *storageNames = nullptr, *turntableNames = nullptr;
    void SetUp() override {
        NamedKindTest::SetUp();
        storageNames = cgvStorageNames;
        turntableNames = cgvTurntableNames;
        cgvStorageNames = &structurekit::names;
        cgvTurntableNames = &structurekit::names;
    }
    void TearDown() override {
        cgvStorageNames = storageNames;
        cgvTurntableNames = turntableNames;
        NamedKindTest::TearDown();
    }
};

CGVIndustry *newPanelIndustry() { return cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene); }

// The top-left corner of a w x h rectangle away from the map's border with nothing on it
// or around it (the kinds' constructors leave the terrain to their build checks).
Point freeSite(int32_t w, int32_t h) {
    const CGVMap *m = &cgvScene->map;
    for (int32_t y = 8; y + h + 8 < m->height; y += 4)
        for (int32_t x = 8; x + w + 8 < m->width; x += 4) {
            bool free = true;
            for (int32_t j = -1; j <= h && free; j++)
                for (int32_t i = -1; i <= w && free; i++)
                    free = !m->owners[y + j][x + i];
            if (free) return Point{x, y};
        }
    ADD_FAILURE() << "no free site of " << w << " x " << h;
    return Point{0, 0};
}

Window *windowOf(CGVIndustry *in) { return reinterpret_cast<Window *>(in->window); }

bool has(const Texts &texts, const std::string &t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); }

// The unit rule of the power labels for a watt figure.
std::string power(uint64_t w) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f%s", int(cgvPowerUnitDecimals(w)), double(w) / double(cgvPowerUnitDivisor(w)),
                  cgvPowerUnitName(w));
    return text;
}

CGVProduction *steelMill() {
    Point p = freeSite(4, 4);
    return steelMillNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
}

// ---------------------------------------------------------------- the industry window

// A steel mill's window: its help text, a row per process (inputs and the energy a unit
// draws left, outputs right), its goods grouped inputs first (a stock of 0 as "0/"), the
// power demand and the limit with its slider; labels read the industry at every paint and
// the panel fills itself again when the goods the industry handles change.
TEST_F(PanelsTest, IndustryWindowShowsProcessesStockAndPower) {
    game();
    CGVProduction *mill = steelMill();
    CGVIndustry *in = mill->s.industry;
    mill->s.select(&mill->s);
    Window *w = windowOf(in);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vsGet(w->title.text), std::string(mill->s.d.name));
    EXPECT_EQ(panelkit::textOf(&w->c, "Description"), cgvProductionKinds[CGV_STEEL_MILL].description);

    Component *processes = named(&w->c, "ProductionProcesses");
    ASSERT_NE(processes, nullptr);
    Texts rows = labelTexts(processes);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Process Inputs");
    EXPECT_EQ(rows[1], "Process Outputs");
    // Each process: what it takes (with the energy of a powered one) and what it makes.
    Texts want = {"Process Inputs", "Process Outputs"};
    for (uint32_t p = 0; p < in->processes.count; p++) {
        auto *proc = static_cast<const CGVProcess *>(in->processes.data[p].p);
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
            if (proc->amounts[g] < 0) want.push_back(std::to_string(-proc->amounts[g]));
        if (proc->watts) want.push_back(power(cgvEnergyWattHours(uint64_t(proc->watts) * 1000)) + "h");
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++)
            if (proc->amounts[g] > 0) want.push_back(std::to_string(proc->amounts[g]));
    }
    EXPECT_EQ(rows, want);
    EXPECT_GE(in->processes.count, 1u);

    auto *panel = reinterpret_cast<ResourcePanel *>(named(&w->c, "ResourcePanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(labelTexts(&panel->grid.c), (Texts{"Ore", "0/", "1000", "Food", "0/", "16.00", "Metal", "0/", "500.0"}));
    in->stock[GOOD_ORE] = 12345;
    EXPECT_EQ(labelTexts(&panel->grid.c)[1], "12.34/") << "the stock is read at every paint";
    // A good the industry starts to give out: the panel fills itself again at its update.
    uint32_t before = panel->grid.children.count;
    in->outputMask |= RES_WASTE;
    panel->grid.c.update(&panel->grid.c, -1, -1);
    EXPECT_EQ(labelTexts(&panel->grid.c),
              (Texts{"Ore", "12.34/", "1000", "Food", "0/", "16.00", "Metal", "0/", "500.0", "Waste", "0/", "0.000"}));
    EXPECT_EQ(panel->grid.children.count, before + 6u);
    // A good both taken and given has one row, in the middle group, with the two-way arrow.
    in->inputMask |= RES_WASTE;
    panel->grid.c.update(&panel->grid.c, -1, -1);
    Texts both = labelTexts(&panel->grid.c);
    EXPECT_EQ(both[9], "Metal") << "Waste moved before the outputs";
    EXPECT_EQ(both[6], "Waste");
    bool twoWay = false;
    for (Component *c : panelkit::allComponents(&panel->grid.c))
        if (panelkit::isLabel(c) && vsGet(reinterpret_cast<Label *>(c)->text) &&
            std::string(vsGet(reinterpret_cast<Label *>(c)->text)) == "Waste")
            twoWay = vsGet(reinterpret_cast<Label *>(c)->icons[0].sprite) == &spr.icons.loadUnload[4];
    EXPECT_TRUE(twoWay);

    // Power: demand now and at most, and the limit's cap; a limit of 0 shows 0W with the
    // switched-off icon.
    Texts all = labelTexts(&w->c);
    EXPECT_TRUE(has(all, "Power Demand"));
    EXPECT_TRUE(has(all, "0W/"));
    EXPECT_TRUE(has(all, power(in->powerBudget)));
    in->powerDraw = 45000000;
    EXPECT_TRUE(has(labelTexts(&w->c), "45.0MW/"));
    EXPECT_EQ(ivLimitWatts(in), in->powerBudget);
    in->powerLimit = 128;
    EXPECT_EQ(ivLimitWatts(in), uint32_t(uint64_t(128) * in->powerBudget / 255));
    in->powerLimit = 0;
    Label *limitValue = nullptr;
    for (Component *c : panelkit::allComponents(&w->c))
        if (panelkit::isLabel(c) && vsGet(reinterpret_cast<Label *>(c)->text) &&
            std::string(vsGet(reinterpret_cast<Label *>(c)->text)) == "0W")
            limitValue = reinterpret_cast<Label *>(c);
    ASSERT_NE(limitValue, nullptr);
    EXPECT_EQ(vsGet(limitValue->icons[0].sprite), &spr.icons.electricity[1]);
    in->powerLimit = 255;
    EXPECT_EQ(vsGet(limitValue->icons[0].sprite), &spr.icons.electricity[0]);

    // Closing forgets the window; removing the industry closes it.
    dispose(&w->c.d);
    EXPECT_EQ(in->window, nullptr);
    mill->s.select(&mill->s);
    ASSERT_NE(in->window, nullptr);
    uint32_t open = cgvScene->screen->desktop.windows.count;
    dispose(&mill->s.d);
    EXPECT_EQ(cgvScene->screen->desktop.windows.count, open - 1);
}

// The slider sends the limit (offline the action runs at once) and, while the action is on its
// way to the peers, keeps showing the value the player chose; a drag that stays on one value
// sends nothing more.
TEST_F(PanelsTest, LimitSliderSendsTheActionAndHoldsItsValueUntilItRan) {
    game();
    CGVProduction *mill = steelMill();
    CGVIndustry *in = mill->s.industry;
    mill->s.select(&mill->s);
    auto *slider = reinterpret_cast<PowerLimitSlider *>(named(&windowOf(in)->c, "PowerLimitSlider"));
    ASSERT_NE(slider, nullptr);
    Scroller *s = &slider->scroller;
    EXPECT_EQ(vsGet(s->position.source), 255);
    EXPECT_EQ(vsGet(s->minimum), 0);
    EXPECT_EQ(vsGet(s->maximum), 255);
    EXPECT_EQ(vsGet(s->visible), 64);
    s->position.set(s, 100);
    EXPECT_EQ(in->powerLimit, 100);
    EXPECT_EQ(vsGet(s->position.source), 100);
    EXPECT_EQ(slider->pendingUntil, cgvScene->net.frame + cgvScene->net.latency + 2);
    s->position.set(s, -20);
    EXPECT_EQ(in->powerLimit, 0) << "kept to the range";
    s->position.set(s, 999);
    EXPECT_EQ(in->powerLimit, 255);
    // A network game: the action has not run yet; the knob stays where the player left it.
    slider->pendingValue = 40;
    slider->pendingUntil = cgvScene->net.frame + 3;
    EXPECT_EQ(vsGet(s->position.source), 40);
    cgvScene->net.frame += 3;
    EXPECT_EQ(vsGet(s->position.source), 255) << "then it follows the industry's limit";
}

// An industry without processes has no process grid, one without help text no description;
// the town shows its power demand but no limit.
TEST_F(PanelsTest, WindowsLeaveOutWhatAnIndustryLacks) {
    game();
    Point p = freeSite(3, 3);
    CGVStructure *store = cgvStorageNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
    store->industry->description = nullptr;
    store->select(store);
    Window *w = windowOf(store->industry);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(named(&w->c, "ProductionProcesses"), nullptr);
    EXPECT_EQ(named(&w->c, "Description"), nullptr);
    EXPECT_NE(named(&w->c, "ResourcePanel"), nullptr);

    auto *hall = reinterpret_cast<CGVTownHall *>(cgvScene->townHall);
    ASSERT_NE(hall, nullptr);
    hall->s.select(&hall->s);
    Window *town = windowOf(hall->s.industry);
    ASSERT_NE(town, nullptr);
    Texts t = labelTexts(&town->c);
    EXPECT_TRUE(has(t, "Power Demand"));
    EXPECT_EQ(panelkit::textOf(&town->c, "PowerDemand"), "None");
    EXPECT_EQ(named(&town->c, "PowerLimitSlider"), nullptr);
    // The town's goods: the building materials, then Goods, Food and Waste.
    Texts goods;
    for (const char *name : {"Glass", "Cement", "Metal", "Lumber", "Goods", "Food", "Waste"})
        goods.push_back(has(t, name) ? name : std::string("missing ") + name);
    EXPECT_EQ(goods, (Texts{"Glass", "Cement", "Metal", "Lumber", "Goods", "Food", "Waste"}));
    EXPECT_EQ(panelkit::textOf(&town->c, "Anger"), "Anger: 0%");
    EXPECT_EQ(panelkit::textOf(&town->c, "ReputationGain"), "+0 at end of cycle");
    hall->anger = CGV_TOWN_FULL_ANGER / 2;
    EXPECT_EQ(panelkit::textOf(&town->c, "Anger"), "Anger: 50%");
}

// ---------------------------------------------------------------- every kind's select slot

struct Opened {
    Disposable **field;    // where the kind keeps its open window
    std::string shows;     // a text the window shows
};

// Each kind: selecting it opens its window (one: a second select raises it), which shows the
// kind's own rows; closing clears the window field and the structure's removal closes it.
TEST_F(PanelsTest, EveryKindsSelectSlotOpensItsWindow) {
    game();
    struct Case {
        const char *kind;
        std::function<CGVStructure *()> build;
        std::function<Opened(CGVStructure *)> opened;
    };
    auto industryWindow = [](const char *text) {
        return [text](CGVStructure *s) { return Opened{&s->industry->window, text}; };
    };
    const Case cases[] = {
        {"steel mill", [] { return &steelMill()->s; }, industryWindow("Process Inputs")},
        {"farm", [] { Point p = freeSite(3, 3); return &farmNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry())->s; },
         industryWindow("Produce")},
        {"fuel refinery",
         [] { Point p = freeSite(4, 4); return &fuelRefineryNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry())->s; },
         industryWindow("Process Inputs")},
        {"logging camp",
         [] { Point p = freeSite(3, 3); return &loggingCampNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry())->s; },
         industryWindow("Dismantle")},
        {"storage", [] { Point p = freeSite(3, 3); return cgvStorageNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry()); },
         [](CGVStructure *s) { return Opened{&s->industry->window, s->d.name}; }},
        {"export dock", [] { return reinterpret_cast<CGVStructure *>(cgvScene->exportDock); },
         industryWindow("Deliver resources here to satisfy export contracts. Reputation can be gained from exporting "
                        "resources other than Waste without a contract, but it takes a larger amount.")},
        {"import dock", [] { return reinterpret_cast<CGVStructure *>(cgvScene->importDock); },
         industryWindow("Resources from import contracts will appear here. None are currently in effect.")},
        {"steam power plant",
         [] { Point p = freeSite(4, 4); return &powerPlantNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry())->s; },
         industryWindow("Out of fuel")},
        {"geothermal plant",
         [] { Point p = freeSite(4, 4); return &geothermalNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry())->s; },
         industryWindow("Output without food")},
        {"dam",
         [] {
             Point p = freeSite(7, 7);
             CGVMap *map = &cgvScene->map;
             for (int32_t k = 2; k <= 4; k++) {
                 map->heights[p.y + k][p.x] = uint8_t(map->seaLevel + 5);
                 map->heights[p.y + k][p.x + 6] = uint8_t(map->seaLevel - 1);
             }
             return &damNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry(), 1)->s;
         },
         industryWindow("Installed turbines")},
        {"wind farm",
         [] { Point p = freeSite(6, 6); return &windFarmNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry(), 3)->f.s; },
         industryWindow("3/30")},
        {"solar farm",
         [] { Point p = freeSite(7, 7); return &solarFarmNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry(), 49)->f.s; },
         industryWindow("Fully expanded")},
        {"town hall", [] { return reinterpret_cast<CGVStructure *>(cgvScene->townHall); }, industryWindow("Town")},
        {"house",
         [] {
             Point p = freeSite(1, 1);
             CGVIndustry *town = reinterpret_cast<CGVStructure *>(cgvScene->townHall)->industry;
             return &houseNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, 0, 0, 0, town)->s;
         },
         industryWindow("Town")},
        {"turntable", [] { Point p = freeSite(1, 1); return &cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, 0)->depot.s; },
         [](CGVStructure *s) { return Opened{&reinterpret_cast<Turntable *>(s)->window, s->d.name}; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        CGVStructure *s = k.build();
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->select, nullptr);
        Opened o = k.opened(s);
        uint32_t before = cgvScene->screen->desktop.windows.count;
        s->select(s);
        ASSERT_NE(*o.field, nullptr);
        Disposable *window = *o.field;
        EXPECT_EQ(cgvScene->screen->desktop.windows.count, before + 1);
        s->select(s);
        EXPECT_EQ(*o.field, window) << "raised, not opened twice";
        EXPECT_EQ(cgvScene->screen->desktop.windows.count, before + 1);
        EXPECT_TRUE(has(labelTexts(&reinterpret_cast<Window *>(window)->c), o.shows)) << o.shows << " in " << ::testing::PrintToString(labelTexts(&reinterpret_cast<Window *>(window)->c));
        dispose(window);
        EXPECT_EQ(*o.field, nullptr);
        EXPECT_EQ(cgvScene->screen->desktop.windows.count, before);
    }
    // Removing a structure closes its window.
    CGVStructure *turntable = cases[std::size(cases) - 1].build();
    turntable->select(turntable);
    uint32_t open = cgvScene->screen->desktop.windows.count;
    dispose(&turntable->d);
    EXPECT_EQ(cgvScene->screen->desktop.windows.count, open - 1);
    // The Train Core opens the Train Core window, which the tools keep.
    Point p = freeSite(4, 4);
    TrainCore *core = cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, 0, cgvScene->coreIndustry);
    ASSERT_NE(core->depot.s.select, nullptr);
    core->depot.s.select(&core->depot.s);
    ASSERT_NE(ctWindow(), nullptr);
    Window *coreWindow = ctWindow();
    core->depot.s.select(&core->depot.s);
    EXPECT_EQ(ctWindow(), coreWindow);
}

// The port's and the town's toolbar buttons: lit while their window is open, each opening
// and closing it.
TEST_F(PanelsTest, PortAndTownButtonsToggleTheirWindows) {
    game();
    Bar *bar = barNewLH(__func__, "tests", __LINE__);
    bindDisposal(&cgvScene->disposable, &bar->c.d);
    cgvPortBuildToolbar(bar);
    cgvTownBuildToolbar(bar);
    cgvPowerBuildToolbar(bar);
    ASSERT_EQ(barCount(bar), 4u);
    struct Case {
        const char *name;
        std::function<Disposable *()> window;
    } cases[] = {
        {"ExportDockToggleButton", [] { return reinterpret_cast<CGVStructure *>(cgvScene->exportDock)->industry->window; }},
        {"ImportDockToggleButton", [] { return reinterpret_cast<CGVStructure *>(cgvScene->importDock)->industry->window; }},
        {"TownToggleButton", [] { return reinterpret_cast<CGVStructure *>(cgvScene->townHall)->industry->window; }},
        {"PowerMonitorToggleButton", [] { return powerToolsWindow() ? &powerToolsWindow()->c.d : nullptr; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto *b = reinterpret_cast<ToggleButton *>(named(&bar->c, k.name));
        ASSERT_NE(b, nullptr);
        EXPECT_FALSE(vsGet(b->state));
        b->action(&b->button);
        EXPECT_NE(k.window(), nullptr);
        EXPECT_TRUE(vsGet(b->state));
        b->action(&b->button);
        EXPECT_EQ(k.window(), nullptr);
        EXPECT_FALSE(vsGet(b->state));
    }
}

// ---------------------------------------------------------------- the power monitor

// The monitor shows the grid as its last step closed it: capacity, best and worst case,
// generated, demand, the balance and the share of the demand met.
TEST_F(PanelsTest, PowerMonitorFiguresEqualTheGrids) {
    game();
    Point p = freeSite(4, 4);
    geothermalNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
    CGVProduction *mill = steelMill();
    for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) mill->s.industry->stock[i] = mill->s.industry->capacity[i];
    for (int i = 0; i < 5; i++) sceneStep(cgvScene);
    powerToolsToggleAction();
    Window *w = powerToolsWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(vsGet(w->title.text), std::string("Power Monitor"));
    const CGVPower &g = cgvScene->power;
    EXPECT_GT(g.lastSupply, 0u);
    Texts t = labelTexts(&w->c);
    auto after = [&](const char *name) {
        auto it = std::find(t.begin(), t.end(), name);
        return it == t.end() || it + 1 == t.end() ? std::string("<none>") : *(it + 1);
    };
    EXPECT_EQ(after("Capacity"), power(g.lastCapacity));
    EXPECT_EQ(after("Best case"), power(g.maximumOutput));
    EXPECT_EQ(after("Worst case"), power(g.minimumOutput));
    EXPECT_EQ(after("Generated"), power(g.lastSupply));
    EXPECT_EQ(after("Demand"), power(g.lastDemand));
    EXPECT_EQ(panelkit::textOf(&w->c, "Performance"),
              "Performance: " + std::to_string(int(g.ratio) * 100 / 255) + "%");

    // The balance row and the performance, from set figures.
    CGVPower &grid = cgvScene->power;
    struct Case {
        uint64_t supply, demand;
        uint8_t ratio;
        const char *name, *value, *performance;
        bool red, icon;
    } cases[] = {
        {0, 0, 255, "Balanced", "-", "Performance: 100%", false, false},
        {500000, 2000000, 0, "Shortage", "1.50MW", "Performance: 0%", true, true},
        {3000000, 1000000, 254, "Excess", "2.00MW", "Performance: 99%", false, true},
        {7, 7, 128, "Balanced", "-", "Performance: 50%", false, false},
        {0, 999, 255, "Shortage", "999W", "Performance: 100%", true, true},
    };
    auto *name = reinterpret_cast<Label *>(named(&w->c, "BalanceName"));
    auto *value = reinterpret_cast<Label *>(named(&w->c, "BalanceValue"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(value, nullptr);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        grid.lastSupply = k.supply;
        grid.lastDemand = k.demand;
        grid.ratio = k.ratio;
        EXPECT_STREQ(vsGet(name->text), k.name);
        EXPECT_STREQ(vsGet(value->text), k.value);
        EXPECT_EQ(vsGet(name->textColor) == 0xFFFF0000u, k.red);
        EXPECT_EQ(vsGet(value->textColor) == 0xFFFF0000u, k.red);
        EXPECT_EQ(vsGet(value->icons[0].sprite) != nullptr, k.icon);
        EXPECT_EQ(panelkit::textOf(&w->c, "Performance"), k.performance);
    }
    EXPECT_STREQ(powerToolsBalanceName(1, 2), "Shortage");
    // The toolbar's action closes it; closing it any other way clears the module's pointer.
    powerToolsToggleAction();
    EXPECT_EQ(powerToolsWindow(), nullptr);
    powerToolsToggleAction();
    ASSERT_NE(powerToolsWindow(), nullptr);
    dispose(&powerToolsWindow()->c.d);
    EXPECT_EQ(powerToolsWindow(), nullptr);
}

// ---------------------------------------------------------------- lockstep and wrong peers

// Two scenes fed the same slider moves stay equal, and so does a saved, loaded and continued
// game.
TEST_F(PanelsTest, LimitAndTreeSizeActionsAgreeInLockstepAndAfterLoading) {
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        game();
        Point p = freeSite(4, 4);
        CGVProduction *mill = steelMillNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
        for (uint32_t i = 0; i < CGV_RESOURCE_COUNT; i++) mill->s.industry->stock[i] = mill->s.industry->capacity[i];
        p = freeSite(3, 3);
        loggingCampNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
        p = freeSite(4, 4);
        geothermalNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    int round = 0;
    auto act = [&](CGVScene *s) {
        // The mill and the camp are the last two industries with windows of their own.
        CGVStructure *mill = nullptr, *camp = nullptr;
        for (int32_t y = 0; y < s->map.height && (!mill || !camp); y++)
            for (int32_t x = 0; x < s->map.width; x++) {
                CGVStructure *o = s->map.owners[y][x];
                if (!o) continue;
                if (o->select == cgvIndustrySelect && o->industry && o->industry->limitAdjustable) mill = o;
                if (o->select == lcSelect) camp = o;
            }
        ASSERT_NE(mill, nullptr);
        ASSERT_NE(camp, nullptr);
        if (!mill->industry->window) mill->select(mill);
        if (!camp->industry->window) camp->select(camp);
        auto *slider = reinterpret_cast<Scroller *>(named(&windowOf(mill->industry)->c, "PowerLimitSlider"));
        auto *trees = reinterpret_cast<Scroller *>(named(&windowOf(camp->industry)->c, "TreeSizeSlider"));
        slider->position.set(slider, 40 + 50 * (round % 4));
        trees->position.set(trees, 40 + 30 * (round % 5));
        EXPECT_EQ(mill->industry->powerLimit, 40 + 50 * (round % 4));
        EXPECT_EQ(reinterpret_cast<CGVLoggingCamp *>(camp)->minimumTreeSize, 40 + 30 * (round % 5));
        if (s == b) round++;
    };
    scenekit::stepAlike(a, b, 4, 9, act);
    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    CGVScene *c = scenekit::loadedCopy(a);
    round = 0;
    scenekit::stepAlike(a, c, 3, 9, act);
    scenekit::expectSameSavesAndDispose(a, c);
}

// What only a wrong peer sends: a limit for an industry that is gone, a tree size outside the
// slider's range or for a structure that is no logging camp. The world is left as it was.
TEST_F(PanelsTest, ActionsFromAWrongPeerChangeNothing) {
    game();
    CGVProduction *mill = steelMill();
    Point p = freeSite(3, 3);
    CGVLoggingCamp *camp = loggingCampNewL(__func__, "tests", __LINE__, cgvScene, p.x, p.y, newPanelIndustry());
    uint32_t millIndustry = mill->s.industry->id;
    struct Case {
        const char *what;
        std::function<void()> send;
        uint32_t raised;  // exception type, 0 for none
    } cases[] = {
        {"limit for an unknown industry", [&] { NetPowerLimit r{millIndustry + 1000, 3}; netPowerLimit(cgvScene, &r); }, EX_NOT_FOUND},
        {"tree size 0", [&] { NetLCTreeSz r{camp->s.id, 0}; netLCTreeSz(cgvScene, &r); }, 0},
        {"tree size 31", [&] { NetLCTreeSz r{camp->s.id, 31}; netLCTreeSz(cgvScene, &r); }, 0},
        {"tree size 251", [&] { NetLCTreeSz r{camp->s.id, 251}; netLCTreeSz(cgvScene, &r); }, 0},
        {"tree size 255", [&] { NetLCTreeSz r{camp->s.id, 255}; netLCTreeSz(cgvScene, &r); }, 0},
        {"tree size for a steel mill", [&] { NetLCTreeSz r{mill->s.id, 60}; netLCTreeSz(cgvScene, &r); }, 0},
        {"tree size for an unknown structure", [&] { NetLCTreeSz r{camp->s.id + 1000, 60}; netLCTreeSz(cgvScene, &r); },
         EX_NOT_FOUND},
    };
    uint64_t hash = cgvStateHash(cgvScene);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Failure f = failureOf(k.send);
        EXPECT_EQ(f.raised ? f.type : 0u, k.raised) << f.message;
        EXPECT_EQ(cgvStateHash(cgvScene), hash);
    }
    EXPECT_EQ(camp->minimumTreeSize, 100);
    EXPECT_EQ(mill->s.industry->powerLimit, 255);
    // The bounds themselves are a player's choice.
    NetLCTreeSz low{camp->s.id, 32}, high{camp->s.id, 250};
    netLCTreeSz(cgvScene, &low);
    EXPECT_EQ(camp->minimumTreeSize, 32);
    netLCTreeSz(cgvScene, &high);
    EXPECT_EQ(camp->minimumTreeSize, 250);
    // Through the action layer, a limit for an industry removed meanwhile is reported to the
    // player that sent it; nothing else happens.
    NetPowerLimit gone{millIndustry, 7};
    dispose(&mill->s.d);
    hash = cgvStateHash(cgvScene);
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetPowerLimit, &gone);
    EXPECT_EQ(cgvStateHash(cgvScene), hash);
    EXPECT_NE(std::string(cgvScene->screen->errorMessages.text).find("The industry no longer exists."), std::string::npos);
}

}  // namespace
