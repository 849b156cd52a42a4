// Tutorial BASICS: the user interface. The objectives window, the Train Core and its stock,
// the camera, an industry, a station and track, a train with orders, and the first Ore home.
//
// The step keeps nothing between calls: it finds the Iron Ore Mine, its station and the
// player's train again on every step, so demolition or a load never leaves it holding a
// dangling object. When the player demolishes the mine the tutorial says so and waits
// instead of failing the frame.
#include "src/scenario/Scenario.h"

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Scene.h"
#include "src/cards/BuildCards.h"
#include "src/gui/Bar.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/structures/Mines.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/ScenarioTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrders.h"

static const char VORN_SRC[] = "src/scenario/Basic";

namespace {

constexpr uint32_t K(const char *s) { return scnKey(s); }

void freeHeights(void *block) { OFREE(block); }

void basicsResumeCheck() {
    if (!cgvScene->coreStructure) THROW(EX_ILLEGAL, "No Train Core");
}

CGVScene *sc() { return cgvScene; }

// The objectives window, opened again (under the status bar) when the player closed it.
Window *objectives(bool reopen) {
    Window *w = cgvScenarioToolsWindow();
    if (!w && reopen && sc()->hasScreen) {
        w = cgvScenarioToolsShowWindow();
        windowSetAnchor(w, &sc()->statusBar.c, 0.5f);
    }
    return w;
}

bool toolIsRailBuilder() { return sc()->currentTool && rcwWindow(); }

// Leads to a mode of the rail builder: its toolbar button while the window is closed, else
// the mode's button while another mode is on, else the remove toggle when it is wrong.
void guideRail(uint32_t mode, const char *modeName, bool remove) {
    Window *w = rcwWindow();
    if (!w) {
        scnHighlightNamed("RailConstructionToggleButton");
        return;
    }
    const RailConstructionSettings &rs = sc()->railSettings;
    if (!toolIsRailBuilder() || rs.mode != mode) scnHighlightChild(&w->c, modeName);
    else if (mode != RCM_DESTROY && (rs.removeMode != 0) != remove) scnHighlightChild(&w->c, "RemoveToggleButton");
}

// The first train station serving the industry.
CGVStructure *stationOf(const CGVIndustry *industry, CGVStructure **anyStation) {
    *anyStation = nullptr;
    for (LHMapEntry *e = sc()->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<CGVStructure *>(e->value.p);
        if (s->flags != CGV_TRAITS_TRAIN_STATION) continue;
        if (!*anyStation) *anyStation = s;
        if (s->industry == industry) return s;
    }
    return nullptr;
}

// A route over the track from the Train Core's entrances into the station: the tile and
// direction where it arrives, kind 3 when there is none.
CGVPathResult routeFromCore(CGVStructure *station) {
    CGVPathResult none{0, 0, 3, 0, 0};
    auto *core = reinterpret_cast<CGVDepot *>(sc()->coreStructure);
    if (!core || !station || !core->exits) return none;
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t n = core->exits(core, starts, CGV_DEPOT_MAX_EXITS);
    if (n > CGV_DEPOT_MAX_EXITS) n = CGV_DEPOT_MAX_EXITS;
    if (!n) return none;
    CGVPathResult r = cgvPathSearch(&sc()->map.paths, nullptr, uint8_t(n), starts, false, station->flags,
                                    cgvPathTargetSame, station, ~uint64_t(0), 2);
    return r.kind == 1 ? none : r;
}

// From the tile beyond the station's far end, on in the same direction, back to the Train
// Core.
bool routeBackToCore(int32_t x, int32_t y, uint32_t direction) {
    CGVScene *s = sc();
    auto *core = reinterpret_cast<CGVStructure *>(s->coreStructure);
    if (!core) return false;
    CGVPathStep start{};
    start.x = int16_t(x);
    start.y = int16_t(y);
    start.direction = uint8_t(direction);
    start.height = cgvPathEntryHeight(&s->map, x, y, direction);
    CGVPathResult r = cgvPathSearch(&s->map.paths, nullptr, 1, &start, false, core->flags, cgvPathTargetSame, core,
                                    ~uint64_t(0), 2);
    return r.kind == 0 || r.kind == 2;
}

const int32_t DX[4] = {-1, 0, 1, 0}, DY[4] = {0, 1, 0, -1};

bool isCombustionEngine(uint32_t type) {
    const RailVehicleTypeInfo *i = railVehicleTypeInfo(type);
    return i && i->motor == RAIL_MOTOR_COMBUSTION;
}
bool carriesOre(uint32_t type) {
    const RailVehicleTypeInfo *i = railVehicleTypeInfo(type);
    return i && (i->cargoMask & RES_ORE);
}

void countVehicles(const Train *t, bool *engine, uint32_t *oreWagons) {
    *engine = false;
    *oreWagons = 0;
    for (uint32_t i = 0; i < t->vehicles.count; i++) {
        auto *v = reinterpret_cast<const TrainVehicle *>(t->vehicles.data + size_t(i) * t->vehicles.elementSize);
        if (isCombustionEngine(v->type)) *engine = true;
        if (carriesOre(v->type)) (*oreWagons)++;
    }
}

// The player's train: the first with a combustion engine and two vehicles for Ore.
Train *playerTrain() {
    const AList &trains = sc()->map.trains;
    for (uint32_t i = 0; i < trains.count; i++) {
        auto *t = static_cast<Train *>(trains.data[i].p);
        bool engine;
        uint32_t ore;
        countVehicles(t, &engine, &ore);
        if (engine && ore >= 2) return t;
    }
    return nullptr;
}

// The train standing in the Train Core that the build window builds onto.
Train *trainInCore() {
    auto *core = reinterpret_cast<CGVDepot *>(sc()->coreStructure);
    const AList &trains = sc()->map.trains;
    for (uint32_t i = 0; i < trains.count; i++) {
        auto *t = static_cast<Train *>(trains.data[i].p);
        if (t->depot == core) return t;
    }
    return nullptr;
}

const TrainOrder *orderAt(const Train *t, uint32_t i) {
    return i < t->orders.count ? reinterpret_cast<const TrainOrder *>(t->orders.data + size_t(i) * t->orders.elementSize)
                               : nullptr;
}

Component *windowOf(Disposable *d) { return reinterpret_cast<Component *>(d); }

// The train window, then its Orders button: what opens the order editor.
void guideToOrders(Train *t) {
    if (!t->window) scnHighlightTrain(t);
    else if (!t->orderBox) scnHighlightChild(windowOf(t->window), "OrdersButton");
}

void highlightAnyResource(Train *t) {
    Component *box = windowOf(t->orderBox);
    if (scnFindComponent(box, "AnyResource")) scnHighlightChild(box, "AnyResource");
    else scnHighlightChild(box, "LoadAnyResource");
}

void highlightOrderRow(Train *t, uint32_t index) {
    Component *list = scnFindComponent(windowOf(t->orderBox), "OrderList");
    if (!list) return;
    auto *bar = reinterpret_cast<Bar *>(list);
    if (index < barCount(bar)) scnHighlightComponent(barGet(bar, index));
}

// One order to set up: which row, which loading mode (1 load, 2 unload) and its button, and
// the warning when the mode is right but the order leaves Ore out.
struct OrderStage {
    uint32_t key;
    const char *text;
    uint32_t row;
    uint32_t mode;
    const char *button;
    const char *warning;
};

// The stage's message, done once the order has its mode and carries Ore; else open, with the
// next thing to click highlighted. True when done.
bool orderStage(Train *train, const TrainOrder *order, const OrderStage &stage) {
    CGVScenarioMessage *m = scnMessage(stage.key, "%s", stage.text);
    if (order->loadingMode == stage.mode && (order->resourceMask & RES_ORE)) {
        m->status = SCN_MSG_DONE;
        return true;
    }
    m->status = SCN_MSG_OPEN;
    scnRewind(m);
    if (!train->orderBox) {
        guideToOrders(train);
    } else if (train->selectedOrder != stage.row) {
        highlightOrderRow(train, stage.row);
    } else if (order->loadingMode != stage.mode) {
        scnHighlightChild(windowOf(train->orderBox), stage.button);
    } else {
        scnWarn(stage.warning);
        highlightAnyResource(train);
    }
    return false;
}

bool industryIs(const TrainOrder *o, const CGVIndustry *industry) {
    return o && o->target && industry && o->target->industry == industry;
}

// Stages 1 to 30; true when the step ends in them.
bool earlyStages(CGVScenarioState *st) {
    CGVScene *s = sc();
    if (scnDelay(0, 60)) return true;

    CGVScenarioMessage *m = scnMessage(K("OBJ0"), "Drag the title of this window to move it.");
    Window *w = objectives(m->status != SCN_MSG_DONE);
    if (m->status != SCN_MSG_DONE) {
        if (w && !w->anchor) {
            m->status = SCN_MSG_DONE;
        } else {
            if (w) scnHighlightComponent(&w->titleRow.c);
            return true;
        }
    }
    if (scnDelay(1, 60)) return true;

    m = scnMessage(K("OBJ1"), "You can also make this window larger by dragging the resizer in its lower right corner.");
    m->status = SCN_MSG_INFO;
    if (m->counter < 120) {
        if (w) scnHighlightChild(&w->c, "WindowResizer");
        m->counter++;
        return true;
    }

    m = scnMessage(K("OBJ2"),
                   "If you close this window you can get it back by pressing the Scenario Objectives button on the toolbar. "
                   "Hold the mouse cursor over the Scenario Objectives button for 1 second.");
    if (m->status != SCN_MSG_DONE) {
        m->counter = scnHovered("VictoryToggleButton") ? m->counter + 1 : 0;
        if (m->counter > 60) {
            m->status = SCN_MSG_DONE;
        } else {
            scnHighlightNamed("VictoryToggleButton");
            return true;
        }
    }

    auto *coreS = reinterpret_cast<CGVStructure *>(s->coreStructure);
    m = scnMessage(K("COR0"), "Click on the Train Core, or its button on the toolbar.");
    if (m->status != SCN_MSG_DONE) {
        if (ctWindow()) {
            m->status = SCN_MSG_DONE;
        } else {
            scnHighlightStructure(coreS);
            scnHighlightNamed("TrainCoreToggleButton");
            return true;
        }
    }

    m = scnMessage(K("COR1"), "Your resources are stored in the Train Core, and are used to build infrastructure.");
    m->status = SCN_MSG_INFO;
    if (m->counter <= 299) {
        if (Window *ct = ctWindow()) scnHighlightChild(&ct->c, "TrainCoreResources");
        m->counter++;
        return true;
    }

    m = scnMessage(K("CAM0"),
                   "Zoom out by rolling the mouse wheel on the map, or by holding Shift and dragging down on the map with "
                   "the right mouse button.");
    if (m->status != SCN_MSG_DONE) {
        if (vsGet(s->camera.v.zoom) > 2.0) m->status = SCN_MSG_DONE;
        else return true;
    }
    m = scnMessage(K("CAM1"), "Move the camera by dragging on the map with the right mouse button (without holding shift).");
    if (m->status != SCN_MSG_DONE) {
        if (s->camera.rightMode == 1) m->status = SCN_MSG_DONE;
        else return true;
    }
    m = scnMessage(K("CAM2"),
                   "You can also temporarily rotate the camera up to 45 degrees by dragging left or right with the middle "
                   "mouse button, or with the right mouse button while holding shift.");
    m->status = SCN_MSG_INFO2;

    CGVIndustry *mine = scnIndustryOf(&ironOreMineCard);
    CGVStructure *mineS = scnIndustryStructure(mine);
    if (!mine || !mineS) {
        // The player has demolished the mine: nothing later can be met. Say so and wait.
        m = scnMessage(K("ORE!"),
                       "The Iron Ore Mine has been demolished, so this tutorial cannot be completed. Start it again "
                       "from the Scenarios menu.");
        m->status = SCN_MSG_WARNING;
        return true;
    }
    scnUnmessage(K("ORE!"));

    m = scnMessage(K("ORE0"), "Find and click on the Iron Ore Mine.");
    if (m->status != SCN_MSG_DONE) {
        if (mine->window) {
            m->status = SCN_MSG_DONE;
        } else {
            scnHighlightStructure(mineS);
            return true;
        }
    }
    m = scnMessage(K("ORE1"),
                   "Industries like the Iron Ore Mine consume and produce resources, and can store a limited amount of "
                   "them. Trains are used to transport these resources.");
    m->status = SCN_MSG_INFO;
    if (m->counter < 240) {
        if (mine->window) scnHighlightChild(windowOf(mine->window), "ResourcePanel");
        m->counter++;
        return true;
    }

    m = scnMessage(K("CON0"), "Open the Railroad Construction menu on the toolbar.");
    if (m->status != SCN_MSG_DONE) {
        if (rcwWindow()) {
            m->status = SCN_MSG_DONE;
        } else {
            scnHighlightNamed("RailConstructionToggleButton");
            return true;
        }
    }

    m = scnMessage(K("CON1"),
                   "Build a Train Station next to the Iron Ore Mine. Make sure the station connects to the mine.");
    m->status = SCN_MSG_OPEN;
    CGVStructure *anyStation;
    CGVStructure *station = stationOf(mine, &anyStation);
    if (station) {
        m->status = SCN_MSG_DONE;
    } else {
        if (anyStation) {
            scnWarn("Your station does not connect to the mine. Destroy it and build a new one.");
            guideRail(RCM_DESTROY, "RCM_DESTROY", false);
            scnHighlightStructure(anyStation);
        } else {
            guideRail(RCM_STATION, "RCM_STATION", false);
            scnHighlightStructure(mineS);
        }
        scnRewind(m);
        return true;
    }
    if (scnDelay(2, 60)) return true;

    m = scnMessage(K("CON2"),
                   "If you need to adjust your work, hold Ctrl or enable Remove mode to remove things with precision, or "
                   "use the Destroy tool for indiscriminate destruction.");
    m->status = SCN_MSG_INFO2;
    if (m->counter <= 299) {
        if (Window *rw = rcwWindow()) {
            scnHighlightChild(&rw->c, "RemoveToggleButton");
            scnHighlightChild(&rw->c, "RCM_DESTROY");
        } else {
            scnHighlightNamed("RailConstructionToggleButton");
        }
        m->counter++;
        return true;
    }

    m = scnMessage(K("CON3"),
                   "Build a continuous railroad track from any of the Train Core's entrances to the Train Station. You "
                   "can do this using the any-direction track building tool. Drag to make straight lines.");
    CGVPathResult route = routeFromCore(station);
    if (route.kind == 0 || route.kind == 2) {
        m->status = SCN_MSG_DONE;
    } else {
        m->status = SCN_MSG_OPEN;
        scnRewind(m);
        scnHighlightStructure(coreS);
        scnHighlightStructure(station);
        guideRail(RCM_MULTI, "RCM_MULTI", false);
        return true;
    }

    m = scnMessage(K("CONB"),
                   "If you change your mind while dragging, or just want to check if an operation is possible, you can "
                   "hold Shift while dropping and the tool will do nothing.");
    m->status = SCN_MSG_INFO2;
    m->counter++;
    if (m->counter < 180) return true;

    m = scnMessage(K("CON4"),
                   "Build a Turntable connected to the end of the station, or continue the track so trains will be able "
                   "return to the core. Your trains cannot reverse or turn around on their own.");
    m->status = SCN_MSG_OPEN;
    {
        uint32_t d = route.index & 3;
        int32_t x = route.x, y = route.y;
        // Along the station, away from the end the route arrives at, to the first tile beyond it.
        for (int guard = 0; guard < 4096; guard++) {
            if (x < 0 || y < 0 || x >= s->map.width || y >= s->map.height) break;
            if (s->map.owners[y][x] != station) break;
            x += DX[d];
            y += DY[d];
        }
        if (x < 0 || y < 0 || x >= s->map.width || y >= s->map.height) {
            scnWarn("Why would you even do this.");
            scnHighlightStructure(station);
            scnRewind(m);
            return true;
        }
        CGVStructure *beyond = s->map.owners[y][x];
        if (beyond && beyond->industry == mine) {
            scnWarn("Your station is too close to the mine. Shorten it by removing the part closest to the mine, or "
                    "destroy the station and try again.");
            scnHighlightTiles(x, y, 1, 1);
            scnRewind(m);
            return true;
        }
        if (!routeBackToCore(x, y, d)) {
            scnHighlightStructure(station);
            guideRail(RCM_TURNTABLE, "RCM_TURNTABLE", false);
            scnRewind(m);
            return true;
        }
        m->status = SCN_MSG_DONE;
    }

    m = scnMessage(K("CON5"), "The railroad is now complete.");
    m->status = SCN_MSG_REPUTATION;
    if (st->step < 4 && sounds.smallestFanfare.impl) soundPlay(&sounds.smallestFanfare);
    if (scnDelay(4, 300)) return true;

    m = scnMessage(K("BLD0"), "Open the Build Trains menu in the Train Core.");
    if (m->status != SCN_MSG_DONE) {
        if (buildTrainsWindow) {
            m->status = SCN_MSG_DONE;
        } else {
            if (Window *ct = ctWindow()) {
                scnHighlightChild(&ct->c, "CoreBuildToggleButton");
            } else {
                scnHighlightNamed("TrainCoreToggleButton");
                scnHighlightStructure(coreS);
            }
            return true;
        }
    }

    m = scnMessage(K("BLD1"), "Build a train with:\n- Any combustion engine\n- 2 Hoppers");
    Train *train = playerTrain();
    if (train) {
        m->status = SCN_MSG_DONE;
    } else {
        m->status = SCN_MSG_OPEN;
        scnRewind(m);
        Window *ct = ctWindow();
        if (!ct) {
            scnHighlightNamed("TrainCoreToggleButton");
            scnHighlightStructure(coreS);
        } else if (!buildTrainsWindow) {
            scnHighlightChild(&ct->c, "CoreBuildToggleButton");
        } else {
            bool engine = false;
            uint32_t ore = 0;
            if (Train *t = trainInCore()) countVehicles(t, &engine, &ore);
            uint32_t type = tbSelectedType();
            Component *bw = &buildTrainsWindow->c;
            if (!engine) scnHighlightChild(bw, isCombustionEngine(type) ? "BuildButton" : "RVT_MAMUT");
            else if (ore < 2) scnHighlightChild(bw, carriesOre(type) ? "BuildButton" : "RVT_HOPPER");
        }
        return true;
    }

    m = scnMessage(K("TRN0"), "Click on the train you built, then click its Orders button.");
    if (m->status != SCN_MSG_DONE) {
        if (train->orderBox) {
            m->status = SCN_MSG_DONE;
        } else {
            guideToOrders(train);
            return true;
        }
    }

    CGVIndustry *coreIndustry = s->coreIndustry;
    m = scnMessage(K("TRN1"), "While Go To is selected, click on the Iron Ore Mine, then the Train Core. This will make 2 orders.");
    uint32_t n = train->orders.count;
    const TrainOrder *first = orderAt(train, 0), *second = orderAt(train, 1);
    if (n == 2 && industryIs(first, mine) && industryIs(second, coreIndustry)) {
        m->status = SCN_MSG_DONE;
    } else {
        m->status = SCN_MSG_OPEN;
        scnRewind(m);
        Component *box = windowOf(train->orderBox);
        if (n >= 1 && !industryIs(first, mine)) {
            scnWarn("The first order should target the Iron Ore Mine. Click Reset and try again.");
            scnHighlightChild(box, "ResetButton");
        } else if (n >= 2 && !industryIs(second, coreIndustry)) {
            scnWarn("The second order should target the Train Core. Click Reset and try again.");
            scnHighlightChild(box, "ResetButton");
        } else if (n > 2) {
            scnWarn("You've made too many orders. Click Reset and try again.");
            scnHighlightChild(box, "ResetButton");
        } else if (!train->orderBox) {
            guideToOrders(train);
        } else if (trainOrderToolType(train) != 1) {
            scnHighlightChild(box, "GoToButton");
        } else {
            scnHighlightStructure(n == 0 ? mineS : coreS);
        }
        return true;
    }

    if (!orderStage(train, first, {K("TRN2"), "Select the order at the mine and set it to Load.", 0, 1, "LoadButton",
                                   "The load order must include Ore. Set the order to load Ore or any produced resource."}))
        return true;
    if (!orderStage(train, second, {K("TRN3"), "Select the order at the core and set it to Unload.", 1, 2, "UnloadButton",
                                    "The unload order must include Ore. Set the order to unload Ore or any consumed "
                                    "resource."}))
        return true;

    m = scnMessage(K("ESCM"),
                   "To leave Go To mode or disable any other tool, you can press escape or close its window (e.g. the "
                   "Orders window).");
    if (m->status != SCN_MSG_DONE) {
        if (!s->currentTool) m->status = SCN_MSG_DONE;
        else return true;
    }

    m = scnMessage(K("TRN4"), "In the train's main window, press the go button to send the train.");
    if (train->go) {
        m->status = SCN_MSG_DONE;
    } else {
        if (train->window) scnHighlightChild(windowOf(train->window), "GoButton");
        else scnHighlightTrain(train);
        m->status = SCN_MSG_OPEN;
        scnRewind(m);
        return true;
    }
    return false;
}

void basicsStepImpl(CGVScenarioState *st) {
    if (st->step < 16 && earlyStages(st)) return;
    if (scnDelay(16, 120)) return;
    CGVScenarioMessage *m = scnMessage(K("FIN"), "Collect 150 Ore in the Train Core");
    if (m->status != SCN_MSG_DONE) {
        CGVIndustry *core = sc()->coreIndustry;
        if (core && core->stock[GOOD_ORE] >= 150000) {
            m->status = SCN_MSG_DONE;
            sceneScenarioCompleted(cgvScene);
        }
    }
}

}  // namespace

void basicsStep(void *state) { basicsStepImpl(static_cast<CGVScenarioState *>(state)); }

const ScnTutorialHooks scnBasicsHooks = {basicsResumeCheck};

void cgvScenarioBeginBasics(uint32_t value, bool resume) {
    if (resume) {
        scnResume(basicsStep);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    TRY
        auto *heights = static_cast<uint8_t *>(OMALLOC(64 * 64));
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, heights, freeHeights);
        for (int i = 0; i < 64 * 64; i++) heights[i] = 12;
        scnWorldInit(&conf, heights);
    END_TRY_NO_CATCH
    CGVScene *s = cgvScene;
    CGVDeposit ore{};
    ore.x = 32, ore.y = 48, ore.type = DEPOSIT_TYPE_ORE;
    pListAddV(&s->map.deposits, 1, &ore);
    ironOreMineNewL(__func__, VORN_SRC, __LINE__, cgvScene, 29, 46, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene));
    cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, cgvScene, 29, 30, 1, s->coreIndustry);
    scnStart(value);
}
