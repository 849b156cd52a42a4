// Tutorial BASICS: the user interface. The objectives window, the Train Core and its stock,
// the camera, an industry, a station and track, a train with orders, and the first Ore home.
//
// The stages keep nothing between steps: they find the Iron Ore Mine, its station and the
// player's train again on every step, so demolition or a load never leaves them holding a
// dangling object. When the player demolishes the mine the tutorial says so and waits
// instead of failing the frame.
#include "src/scenario/Scenario.h"

#include <cstring>

#include "Vorn/src/Audio.h"
#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/cards/BuildCards.h"
#include "src/gui/Bar.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Stages.h"
#include "src/structures/Mines.h"
#include "src/structures/TrainCore.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/ScenarioTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainBuild.h"
#include "src/vehicles/TrainOrdersWindow.h"

static const char VORN_SRC[] = "src/scenario/Basic";

namespace {

// Used as the resume check of scnBasicsHooks: raises EX_ILLEGAL when the scene has no Train Core.
// Many stages read coreStructure through coreOf or routeFromCore.
void basicsResumeCheck(CGVScene *scene) {
    if (!scene->coreStructure) THROW(EX_ILLEGAL, "No Train Core");
}

// What the stages find on a step, each by the stage that first needs it.
struct Basics {
    // Filled by mineStands (the ORE! guard) on every step. mineWindowOpen, guideMine and
    // guideMinePanel use it without a null test, so they depend on the guard having passed earlier
    // in the same step.
    CGVIndustry *mine;
    // The mine's structure, which scnIndustryStructure finds for mine. It is what the tutorial
    // highlights and what wayBack compares the tile beyond the station against.
    CGVStructure *mineS;
    // station is the first train station whose industry is the mine. anyStation is the first train
    // station of any industry met during the same scan, so guideStation can tell a misplaced
    // station from no station.
    CGVStructure *station, *anyStation;
    // Set by trackFromCore. Kinds 0 and 2 mean the station was reached. x, y and the low two bits
    // of index give wayBack its arrival tile and direction.
    CGVPathResult route;
    // Why there is no way back from the station: 1 off the map, 2 the mine in the way, 3 no
    // track; and the tile beyond the station.
    uint32_t problem;
    // The first tile past the station's far end, as found by wayBack; guideWayBack highlights it
    // when the mine is in the way.
    int32_t beyondX, beyondY;
    // The train that playerTrain found in trainBuilt. Later stages dereference it without a null
    // test.
    Train *train;
    // Orders 0 and 1 of the train, set by twoOrders. Either is null when the train has fewer
    // orders; orderSet dereferences them.
    const TrainOrder *first, *second;
};

// The per-step Basics that basicsStep hands to scnRunStages as its data.
Basics *the(ScnStageRun *run) { return static_cast<Basics *>(run->data); }
// The same coreStructure is read as a CGVDepot by routeFromCore and trainInCore.
CGVStructure *coreOf(CGVScene *s) { return reinterpret_cast<CGVStructure *>(s->coreStructure); }

// Checks only that some tool is current and that the rail construction window is open, not which
// tool it is.
bool toolIsRailBuilder(CGVScene *s) { return s->screen->currentTool && rcwWindow(); }

// Leads to a mode of the rail builder: its toolbar button while the window is closed, else
// the mode's button while another mode is on, else the remove toggle when it is wrong.
void guideRail(CGVScene *s, uint32_t mode, const char *modeName, bool remove) {
    // With the window closed, only the toolbar button is highlighted and the mode is left alone.
    Window *w = rcwWindow();
    if (!w) {
        scnHighlightNamed(s, "RailConstructionToggleButton");
        return;
    }
    const RailConstructionSettings &rs = s->screen->railSettings;
    // Destroy mode ignores the remove toggle. For example, station mode wanted with remove false,
    // and the tool on in station mode with removeMode 1, highlights RemoveToggleButton. When
    // everything already matches, nothing is highlighted.
    if (!toolIsRailBuilder(s) || rs.mode != mode) scnHighlightChild(s, &w->c, modeName);
    else if (mode != RCM_DESTROY && (rs.removeMode != 0) != remove) scnHighlightChild(s, &w->c, "RemoveToggleButton");
}

// The first train station serving the industry.
CGVStructure *stationOf(CGVScene *s, const CGVIndustry *industry, CGVStructure **anyStation) {
    *anyStation = nullptr;
    // Scans every structure in the map order of structureIDs. The station returned is the first
    // one there that serves the industry.
    for (LHMapEntry *e = s->structureIDs.map.first; e; e = e->next) {
        auto *structure = static_cast<CGVStructure *>(e->value.p);
        // An exact comparison: a structure whose flags hold anything besides
        // CGV_TRAITS_TRAIN_STATION is skipped.
        if (structure->flags != CGV_TRAITS_TRAIN_STATION) continue;
        // Recorded before the industry test, so anyStation can also be the returned station
        // itself.
        if (!*anyStation) *anyStation = structure;
        if (structure->industry == industry) return structure;
    }
    return nullptr;
}

// A route over the track from the Train Core's entrances into the station: the tile and
// direction where it arrives, kind 3 when there is none.
CGVPathResult routeFromCore(CGVScene *s, CGVStructure *station) {
    // The failure result: kind 3 at tile 0,0. trackFromCore accepts only kinds 0 and 2.
    CGVPathResult none{0, 0, 3, 0, 0};
    auto *core = reinterpret_cast<CGVDepot *>(s->coreStructure);
    // A missing core, a missing station or a depot with no exits callback all give the failure
    // result.
    if (!core || !station || !core->exits) return none;
    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t n = core->exits(core, starts, CGV_DEPOT_MAX_EXITS);
    // Clamps the count the callback returns to the size of the starts buffer, so the search never
    // reads past it.
    if (n > CGV_DEPOT_MAX_EXITS) n = CGV_DEPOT_MAX_EXITS;
    if (!n) return none;
    // One search from all the core's entrances at once, aimed at the station itself through
    // cgvPathTargetSame.
    CGVPathResult r = cgvPathSearch(&s->map.paths, nullptr, uint8_t(n), starts, false, station->flags,
                                    cgvPathTargetSame, station, ~uint64_t(0), 2);
    // A kind-1 result is returned as the kind-3 failure; any other kind passes through unchanged.
    return r.kind == 1 ? none : r;
}

// From the tile beyond the station's far end, on in the same direction, back to the Train
// Core.
bool routeBackToCore(CGVScene *s, int32_t x, int32_t y, uint32_t direction) {
    // With no core there is nothing to route back to, which counts as failure (problem 3 in
    // wayBack).
    CGVStructure *core = coreOf(s);
    if (!core) return false;
    CGVPathStep start{};
    start.x = int16_t(x);
    start.y = int16_t(y);
    start.direction = uint8_t(direction);
    // The start's height comes from the map at that tile and direction, not from the station
    // track.
    start.height = cgvPathEntryHeight(&s->map, x, y, direction);
    CGVPathResult r = cgvPathSearch(&s->map.paths, nullptr, 1, &start, false, core->flags, cgvPathTargetSame, core,
                                    ~uint64_t(0), 2);
    // Counts as success on the same two kinds that trackFromCore accepts.
    return r.kind == 0 || r.kind == 2;
}

// Tile steps indexed by direction: 0 moves x by -1, 1 moves y by +1, 2 moves x by +1 and 3 moves y
// by -1. wayBack indexes them with route.index & 3.
const int32_t DX[4] = {-1, 0, 1, 0}, DY[4] = {0, 1, 0, -1};

// False for a type that railVehicleTypeInfo does not know.
bool isCombustionEngine(uint32_t type) {
    const RailVehicleTypeInfo *i = railVehicleTypeInfo(type);
    return i && i->motor == RAIL_MOTOR_COMBUSTION;
}
// Tests the Ore bit of the type's cargo mask; an unknown type gives false.
bool carriesOre(uint32_t type) {
    const RailVehicleTypeInfo *i = railVehicleTypeInfo(type);
    return i && (i->cargoMask & RES_ORE);
}

// A vehicle can count both as the engine and as an Ore wagon.
void countVehicles(const Train *t, bool *engine, uint32_t *oreWagons) {
    *engine = false;
    *oreWagons = 0;
    for (uint32_t i = 0; i < t->vehicles.count; i++) {
        // Vehicles are stored as raw bytes, so each one is found at i times the list's
        // elementSize.
        auto *v = reinterpret_cast<const TrainVehicle *>(t->vehicles.data + size_t(i) * t->vehicles.elementSize);
        if (isCombustionEngine(v->type)) *engine = true;
        if (carriesOre(v->type)) (*oreWagons)++;
    }
}

// The player's train: the first with a combustion engine and two vehicles for Ore.
Train *playerTrain(CGVScene *s) {
    // Scans in map.trains order, so the earliest match wins. A train with an engine but only one
    // Ore wagon is skipped.
    const AList &trains = s->map.trains;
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
Train *trainInCore(CGVScene *s) {
    // Matches by the train's depot pointer against the core; returns null when no train stands in
    // it.
    auto *core = reinterpret_cast<CGVDepot *>(s->coreStructure);
    const AList &trains = s->map.trains;
    for (uint32_t i = 0; i < trains.count; i++) {
        auto *t = static_cast<Train *>(trains.data[i].p);
        if (t->depot == core) return t;
    }
    return nullptr;
}

// Returns null past the last order. industryIs accepts that null.
const TrainOrder *orderAt(const Train *t, uint32_t i) {
    return i < t->orders.count ? reinterpret_cast<const TrainOrder *>(t->orders.data + size_t(i) * t->orders.elementSize)
                               : nullptr;
}

// False when the order, its target or the industry is null, so a missing order never matches.
bool industryIs(const TrainOrder *o, const CGVIndustry *industry) {
    return o && o->target && industry && o->target->industry == industry;
}

// The window and orderBox handles of trains and industries are used directly as Components.
Component *windowOf(Disposable *d) { return reinterpret_cast<Component *>(d); }

// The train window, then its Orders button: what opens the order editor.
void guideToOrders(CGVScene *s, Train *t) {
    // With both the train window and the order box open, nothing is highlighted.
    if (!t->window) scnHighlightTrain(s, t);
    else if (!t->orderBox) scnHighlightChild(s, windowOf(t->window), "OrdersButton");
}

void highlightAnyResource(CGVScene *s, Train *t) {
    Component *box = windowOf(t->orderBox);
    // Order boxes show either an AnyResource or a LoadAnyResource control, so the code tries the
    // first and falls back to the second.
    if (scnFindComponent(s, box, "AnyResource")) scnHighlightChild(s, box, "AnyResource");
    else scnHighlightChild(s, box, "LoadAnyResource");
}

void highlightOrderRow(CGVScene *s, Train *t, uint32_t index) {
    // Nothing is highlighted when the box has no OrderList or the row index is not below the bar's
    // count.
    Component *list = scnFindComponent(s, windowOf(t->orderBox), "OrderList");
    if (!list) return;
    auto *bar = reinterpret_cast<Bar *>(list);
    if (index < barCount(bar)) scnHighlightComponent(s, barGet(bar, index));
}

// ---------------------------------------------------------------- the window and the camera

// The objectives window, opened again (under the status bar) when the player closed it.
Window *objectives(CGVScene *s) {
    // Reopening anchors the window at the middle of the status bar, so objectivesMoved is false
    // again until the player drags it.
    Window *w = cgvScenarioToolsWindow();
    if (!w) {
        w = cgvScenarioToolsShowWindow();
        windowSetAnchor(w, &s->screen->statusBar.c, 0.5f);
    }
    return w;
}

// The window counts as moved once its anchor has been cleared.
bool objectivesMoved(ScnStageRun *) {
    Window *w = cgvScenarioToolsWindow();
    return w && !w->anchor;
}
void guideObjectivesTitle(ScnStageRun *run) {
    if (Window *w = objectives(run->scene)) scnHighlightComponent(run->scene, &w->titleRow.c);
}
void guideResizer(ScnStageRun *run) {
    if (Window *w = cgvScenarioToolsWindow()) scnHighlightChild(run->scene, &w->c, "WindowResizer");
}

// One second over the Scenario Objectives button, counted in the message.
bool victoryButtonHovered(ScnStageRun *run) {
    // The counter lives in the stage's message. Each hovered step adds 1 and any step off the
    // button resets it to 0.
    CGVScenarioMessage *m = run->message;
    m->counter = scnHovered(run->scene, "VictoryToggleButton") ? m->counter + 1 : 0;
    // Passes on the 61st hovered step in a row.
    return m->counter > 60;
}
void guideVictoryButton(ScnStageRun *run) { scnHighlightNamed(run->scene, "VictoryToggleButton"); }

bool coreWindowOpen(ScnStageRun *) { return ctWindow() != nullptr; }
void guideCore(ScnStageRun *run) {
    scnHighlightStructure(run->scene, coreOf(run->scene));
    scnHighlightNamed(run->scene, "TrainCoreToggleButton");
}
void guideCoreResources(ScnStageRun *run) {
    if (Window *ct = ctWindow()) scnHighlightChild(run->scene, &ct->c, "TrainCoreResources");
}

// Passes once the camera's zoom value, read through vsGet, is above 2.0.
bool zoomedOut(ScnStageRun *run) { return vsGet(run->scene->screen->camera.v.zoom) > 2.0; }
// Passes while the camera's rightMode is 1.
bool cameraMoved(ScnStageRun *run) { return run->scene->screen->camera.rightMode == 1; }

// ---------------------------------------------------------------- the mine, the station, the track

bool mineStands(ScnStageRun *run) {
    // Looks the mine and its structure up again on every call, so a demolished mine is seen on the
    // very next step.
    Basics *b = the(run);
    b->mine = scnIndustryOf(run->scene, &ironOreMineCard);
    b->mineS = scnIndustryStructure(run->scene, b->mine);
    // False when either lookup fails. This is the ORE! guard's condition, and it holds back every
    // stage after it.
    return b->mine && b->mineS;
}

bool mineWindowOpen(ScnStageRun *run) { return the(run)->mine->window != nullptr; }
void guideMine(ScnStageRun *run) { scnHighlightStructure(run->scene, the(run)->mineS); }
void guideMinePanel(ScnStageRun *run) {
    // Highlights the resource panel only while the mine's window is open.
    if (CGVIndustry *mine = the(run)->mine; mine->window)
        scnHighlightChild(run->scene, windowOf(mine->window), "ResourcePanel");
}

bool railWindowOpen(ScnStageRun *) { return rcwWindow() != nullptr; }
void guideRailButton(ScnStageRun *run) { scnHighlightNamed(run->scene, "RailConstructionToggleButton"); }

bool stationAtMine(ScnStageRun *run) {
    Basics *b = the(run);
    // Also refreshes anyStation, which guideStation reads right after a failed check.
    b->station = stationOf(run->scene, b->mine, &b->anyStation);
    return b->station != nullptr;
}
void guideStation(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Basics *b = the(run);
    // A station exists but none serves the mine: point to the destroy tool and that station.
    // Otherwise lead to station mode and highlight the mine.
    if (b->anyStation) {
        scnWarn(s, "Your station does not connect to the mine. Destroy it and build a new one.");
        guideRail(s, RCM_DESTROY, "RCM_DESTROY", false);
        scnHighlightStructure(s, b->anyStation);
    } else {
        guideRail(s, RCM_STATION, "RCM_STATION", false);
        scnHighlightStructure(s, b->mineS);
    }
}

void guideRemoveModes(ScnStageRun *run) {
    // With the rail window open, highlights both ways of removing things. Otherwise it leads to
    // the window's toolbar button.
    if (Window *rw = rcwWindow()) {
        scnHighlightChild(run->scene, &rw->c, "RemoveToggleButton");
        scnHighlightChild(run->scene, &rw->c, "RCM_DESTROY");
    } else {
        scnHighlightNamed(run->scene, "RailConstructionToggleButton");
    }
}

bool trackFromCore(ScnStageRun *run) {
    Basics *b = the(run);
    // Refreshes the route on every step, so track removed later sends the flow back to this check.
    b->route = routeFromCore(run->scene, b->station);
    return b->route.kind == 0 || b->route.kind == 2;
}
void guideTrack(ScnStageRun *run) {
    // Highlights both ends of the track the player must build, then leads to the multi-direction
    // mode.
    scnHighlightStructure(run->scene, coreOf(run->scene));
    scnHighlightStructure(run->scene, the(run)->station);
    guideRail(run->scene, RCM_MULTI, "RCM_MULTI", false);
}

// Along the station, away from the end the route arrives at, to the first tile beyond it:
// from there the track must lead back to the Train Core.
bool wayBack(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Basics *b = the(run);
    // The route's arrival direction. Walking on in that direction crosses the station to its far
    // end.
    uint32_t d = b->route.index & 3;
    int32_t x = b->route.x, y = b->route.y;
    // Steps over tiles owned by the station. The bound of 4096 keeps the walk finite.
    for (int guard = 0; guard < 4096; guard++) {
        if (x < 0 || y < 0 || x >= s->map.width || y >= s->map.height) break;
        // For example, arriving at 10,20 in direction 2 on a station that covers x 10 to 13 stops
        // the walk at 14,20.
        if (s->map.owners[y][x] != b->station) break;
        x += DX[d];
        y += DY[d];
    }
    b->beyondX = x, b->beyondY = y;
    // The problems are tested in order: off the map is 1, the mine's own structure on that tile is
    // 2, no route back to the core is 3.
    if (x < 0 || y < 0 || x >= s->map.width || y >= s->map.height) b->problem = 1;
    else if (CGVStructure *beyond = s->map.owners[y][x]; beyond && beyond->industry == b->mine) b->problem = 2;
    else if (!routeBackToCore(s, x, y, d)) b->problem = 3;
    else b->problem = 0;
    // Only problem 0, a tile on the map that is free of the mine and leads back to the core, lets
    // the flow go on.
    return b->problem == 0;
}
void guideWayBack(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Basics *b = the(run);
    // Problem 3, or anything not 1 or 2, leads to turntable mode with the station highlighted.
    if (b->problem == 1) {
        scnWarn(s, "Why would you even do this.");
        scnHighlightStructure(s, b->station);
    } else if (b->problem == 2) {
        scnWarn(s, "Your station is too close to the mine. Shorten it by removing the part closest to the mine, or "
                   "destroy the station and try again.");
        scnHighlightTiles(s, b->beyondX, b->beyondY, 1, 1);
    } else {
        scnHighlightStructure(s, b->station);
        guideRail(s, RCM_TURNTABLE, "RCM_TURNTABLE", false);
    }
}

// The fanfare, the first time the flow reaches the completed railroad.
void railroadFanfare(ScnStageRun *run) {
    // Plays only while the step is below 4, the step of the scnWait(4, 300) that follows CON5, and
    // only when the sound's impl is set.
    if (run->state->step < 4 && sounds.smallestFanfare.impl) soundPlay(&sounds.smallestFanfare);
}

// ---------------------------------------------------------------- the train and its orders

bool buildWindowOpen(ScnStageRun *) { return buildTrainsWindow != nullptr; }
void guideBuildWindow(ScnStageRun *run) {
    // With the core window open, highlights its build toggle. Otherwise it leads to the core and
    // its toolbar button.
    if (Window *ct = ctWindow()) {
        scnHighlightChild(run->scene, &ct->c, "CoreBuildToggleButton");
    } else {
        scnHighlightNamed(run->scene, "TrainCoreToggleButton");
        scnHighlightStructure(run->scene, coreOf(run->scene));
    }
}

bool trainBuilt(ScnStageRun *run) {
    // Refreshes the train on every step. Later stages dereference it without a null test.
    the(run)->train = playerTrain(run->scene);
    return the(run)->train != nullptr;
}
void guideTrainBuild(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Window *ct = ctWindow();
    // Leads window by window: the core window first, then its build window, then the vehicles.
    if (!ct) {
        scnHighlightNamed(s, "TrainCoreToggleButton");
        scnHighlightStructure(s, coreOf(s));
    } else if (!buildTrainsWindow) {
        scnHighlightChild(s, &ct->c, "CoreBuildToggleButton");
    } else {
        bool engine = false;
        uint32_t ore = 0;
        // With no train in the core, this counts as no engine and no Ore wagons.
        if (Train *t = trainInCore(s)) countVehicles(t, &engine, &ore);
        uint32_t type = tbSelectedType();
        Component *bw = &buildTrainsWindow->c;
        // Highlights BuildButton when the selected type already fits the missing part, and
        // otherwise the type to pick. For example, with an engine, one hopper and a hopper
        // selected, it highlights BuildButton. With both parts present, nothing is highlighted.
        if (!engine) scnHighlightChild(s, bw, isCombustionEngine(type) ? "BuildButton" : "RVT_MAMUT");
        else if (ore < 2) scnHighlightChild(s, bw, carriesOre(type) ? "BuildButton" : "RVT_HOPPER");
    }
}

// Depends on trainBuilt having set train earlier in the step.
bool ordersOpen(ScnStageRun *run) { return the(run)->train->orderBox != nullptr; }
void guideOrders(ScnStageRun *run) { guideToOrders(run->scene, the(run)->train); }

// Refreshes first and second, which later stages read, before checking.
bool twoOrders(ScnStageRun *run) {
    Basics *b = the(run);
    b->first = orderAt(b->train, 0);
    b->second = orderAt(b->train, 1);
    // Needs exactly two orders: the first aimed at the mine's industry and the second at the
    // core's industry.
    return b->train->orders.count == 2 && industryIs(b->first, b->mine) &&
           industryIs(b->second, run->scene->coreIndustry);
}
void guideTwoOrders(ScnStageRun *run) {
    CGVScene *s = run->scene;
    Basics *b = the(run);
    Train *train = b->train;
    uint32_t n = train->orders.count;
    Component *box = windowOf(train->orderBox);
    // Wrong targets and surplus orders are checked first, because only Reset can repair them.
    // After that come the window, the Go To tool and the next structure to click.
    if (n >= 1 && !industryIs(b->first, b->mine)) {
        scnWarn(s, "The first order should target the Iron Ore Mine. Click Reset and try again.");
        scnHighlightChild(s, box, "ResetButton");
    } else if (n >= 2 && !industryIs(b->second, s->coreIndustry)) {
        scnWarn(s, "The second order should target the Train Core. Click Reset and try again.");
        scnHighlightChild(s, box, "ResetButton");
    } else if (n > 2) {
        scnWarn(s, "You've made too many orders. Click Reset and try again.");
        scnHighlightChild(s, box, "ResetButton");
    } else if (!train->orderBox) {
        guideToOrders(s, train);
    } else if (trainOrderToolType(train) != 1) {
        scnHighlightChild(s, box, "GoToButton");
    } else {
        // With no orders the mine is next, and with one order the core. For example, n equal to 1
        // with the first at the mine highlights the core.
        scnHighlightStructure(s, n == 0 ? b->mineS : coreOf(s));
    }
}

// One order to set up: which row, which loading mode (1 load, 2 unload) and its button, and
// the warning when the mode is right but the order leaves Ore out.
struct OrderSetup {
    // The row index: 0 reads first and 1 reads second in orderOf.
    uint32_t row;
    uint32_t mode;
    const char *button;
    // Shown only once the row is selected and its mode is right but Ore is still missing.
    const char *warning;
};
const OrderSetup LOAD_AT_MINE{0, 1, "LoadButton",
                              "The load order must include Ore. Set the order to load Ore or any produced resource."};
const OrderSetup UNLOAD_AT_CORE{1, 2, "UnloadButton",
                                "The unload order must include Ore. Set the order to unload Ore or any consumed "
                                "resource."};

// Any row other than 0 reads second.
const TrainOrder *orderOf(ScnStageRun *run, const OrderSetup &o) { return o.row == 0 ? the(run)->first : the(run)->second; }

// The order has its mode and carries Ore.
bool orderSet(ScnStageRun *run, const OrderSetup &o) {
    const TrainOrder *order = orderOf(run, o);
    // Needs both the exact loading mode and the Ore bit in the resource mask. Dereferences the
    // order, so it depends on twoOrders having set it.
    return order->loadingMode == o.mode && (order->resourceMask & RES_ORE);
}
// The next thing to click for the order.
void guideOrder(ScnStageRun *run, const OrderSetup &o) {
    CGVScene *s = run->scene;
    Train *train = the(run)->train;
    // Leads in order: open the order box, select the row, press the mode button, and only then
    // warn about Ore.
    if (!train->orderBox) guideToOrders(s, train);
    else if (train->selectedOrder != o.row) highlightOrderRow(s, train, o.row);
    else if (orderOf(run, o)->loadingMode != o.mode) scnHighlightChild(s, windowOf(train->orderBox), o.button);
    else {
        scnWarn(s, o.warning);
        highlightAnyResource(s, train);
    }
}
bool loadSet(ScnStageRun *run) { return orderSet(run, LOAD_AT_MINE); }
void guideLoad(ScnStageRun *run) { guideOrder(run, LOAD_AT_MINE); }
bool unloadSet(ScnStageRun *run) { return orderSet(run, UNLOAD_AT_CORE); }
void guideUnload(ScnStageRun *run) { guideOrder(run, UNLOAD_AT_CORE); }

// Passes once no tool is current, whether the player pressed escape or closed the window.
bool noTool(ScnStageRun *run) { return !run->scene->screen->currentTool; }

bool trainGoes(ScnStageRun *run) { return the(run)->train->go; }
void guideGo(ScnStageRun *run) {
    Train *train = the(run)->train;
    // Without the train window open, the train itself is highlighted so the player opens it.
    if (train->window) scnHighlightChild(run->scene, windowOf(train->window), "GoButton");
    else scnHighlightTrain(run->scene, train);
}

bool oreCollected(ScnStageRun *run) {
    CGVIndustry *core = run->scene->coreIndustry;
    // False while the scene has no core industry. The threshold is compared in the stock's own
    // units.
    return core && core->stock[GOOD_ORE] >= 150000;
}
// The final stage passes this as its last argument; it ends the scenario through
// sceneScenarioCompleted.
void completed(ScnStageRun *run) { sceneScenarioCompleted(run->scene); }

// ---------------------------------------------------------------- the stages

// Up to the train sent out: only while the step is below 16.
const ScnStage EARLY[] = {
    scnWait(0, 60),
    scnLatch("OBJ0", "Drag the title of this window to move it.", objectivesMoved, guideObjectivesTitle),
    scnWait(1, 60),
    scnShow("OBJ1", "You can also make this window larger by dragging the resizer in its lower right corner.",
            SCN_MSG_INFO, 120, guideResizer),
    scnLatch("OBJ2",
             "If you close this window you can get it back by pressing the Scenario Objectives button on the toolbar. "
             "Hold the mouse cursor over the Scenario Objectives button for 1 second.",
             victoryButtonHovered, guideVictoryButton),
    scnLatch("COR0", "Click on the Train Core, or its button on the toolbar.", coreWindowOpen, guideCore),
    scnShow("COR1", "Your resources are stored in the Train Core, and are used to build infrastructure.", SCN_MSG_INFO,
            300, guideCoreResources),
    scnLatch("CAM0",
             "Zoom out by rolling the mouse wheel on the map, or by holding Shift and dragging down on the map with "
             "the right mouse button.",
             zoomedOut),
    scnLatch("CAM1", "Move the camera by dragging on the map with the right mouse button (without holding shift).",
             cameraMoved),
    scnNote("CAM2",
            "You can also temporarily rotate the camera up to 45 degrees by dragging left or right with the middle "
            "mouse button, or with the right mouse button while holding shift.",
            SCN_MSG_INFO2),
    // The player has demolished the mine: nothing later can be met. Say so and wait.
    scnGuard("ORE!",
             "The Iron Ore Mine has been demolished, so this tutorial cannot be completed. Start it again from the "
             "Scenarios menu.",
             SCN_MSG_WARNING, mineStands),
    scnLatch("ORE0", "Find and click on the Iron Ore Mine.", mineWindowOpen, guideMine),
    scnShow("ORE1",
            "Industries like the Iron Ore Mine consume and produce resources, and can store a limited amount of them. "
            "Trains are used to transport these resources.",
            SCN_MSG_INFO, 240, guideMinePanel),
    scnLatch("CON0", "Open the Railroad Construction menu on the toolbar.", railWindowOpen, guideRailButton),
    scnCheck("CON1", "Build a Train Station next to the Iron Ore Mine. Make sure the station connects to the mine.",
             stationAtMine, guideStation),
    scnWait(2, 60),
    scnShow("CON2",
            "If you need to adjust your work, hold Ctrl or enable Remove mode to remove things with precision, or use "
            "the Destroy tool for indiscriminate destruction.",
            SCN_MSG_INFO2, 300, guideRemoveModes),
    scnCheck("CON3",
             "Build a continuous railroad track from any of the Train Core's entrances to the Train Station. You can "
             "do this using the any-direction track building tool. Drag to make straight lines.",
             trackFromCore, guideTrack),
    // Counted on every step: held until the count reaches 180.
    scnTally("CONB",
             "If you change your mind while dragging, or just want to check if an operation is possible, you can hold "
             "Shift while dropping and the tool will do nothing.",
             SCN_MSG_INFO2, 179),
    scnCheck("CON4",
             "Build a Turntable connected to the end of the station, or continue the track so trains will be able "
             "return to the core. Your trains cannot reverse or turn around on their own.",
             wayBack, guideWayBack),
    scnNote("CON5", "The railroad is now complete.", SCN_MSG_REPUTATION, railroadFanfare),
    scnWait(4, 300),
    scnLatch("BLD0", "Open the Build Trains menu in the Train Core.", buildWindowOpen, guideBuildWindow),
    scnCheck("BLD1", "Build a train with:\n- Any combustion engine\n- 2 Hoppers", trainBuilt, guideTrainBuild),
    scnLatch("TRN0", "Click on the train you built, then click its Orders button.", ordersOpen, guideOrders),
    scnCheck("TRN1", "While Go To is selected, click on the Iron Ore Mine, then the Train Core. This will make 2 orders.",
             twoOrders, guideTwoOrders),
    scnCheck("TRN2", "Select the order at the mine and set it to Load.", loadSet, guideLoad),
    scnCheck("TRN3", "Select the order at the core and set it to Unload.", unloadSet, guideUnload),
    scnLatch("ESCM",
             "To leave Go To mode or disable any other tool, you can press escape or close its window (e.g. the "
             "Orders window).",
             noTool),
    scnCheck("TRN4", "In the train's main window, press the go button to send the train.", trainGoes, guideGo),
    scnEnd(),
};

// EARLY runs as one part bounded by step 16. After that come the 120-count wait at step 16 and the
// FIN latch, which carries completed.
const ScnStage STAGES[] = {
    scnPart(EARLY, 16),
    scnWait(16, 120),
    scnLatch("FIN", "Collect 150 Ore in the Train Core", oreCollected, nullptr, completed),
    scnEnd(),
};

void basicsStep(void *state) {
    // A new zeroed Basics on every step, so each stage sees only what the stages of this step have
    // found.
    Basics found{};
    scnRunStages(scnStageScene(state), STAGES, &found);
}

// Hands basicsStep to scnResume as the step function.
void basicsResume(CGVScene *scene) { scnResume(scene, basicsStep); }

}  // namespace

// The pair of hooks: the core check, then the resume.
const ScnTutorialHooks scnBasicsHooks = {basicsResumeCheck, basicsResume};

void cgvScenarioBeginBasics(uint32_t value, bool resume) {
    // Resuming builds nothing and resumes the existing cgvScene with basicsStep.
    if (resume) {
        basicsResume(cgvScene);
        return;
    }
    // A 64 by 64 world, with height 12 on every tile.
    CGVGameConf conf = scnConfig(64, 64);
    uint8_t heights[64 * 64];
    std::memset(heights, 12, sizeof heights);
    CGVScene *s = scnWorldInit(&conf, heights);
    // One Ore deposit at tile 32,48, added to the map before the mine is built at 29,46 with a new
    // industry.
    CGVDeposit ore{};
    ore.x = 32, ore.y = 48, ore.type = DEPOSIT_TYPE_ORE;
    pListAddV(&s->map.deposits, 1, &ore);
    ironOreMineNewL(__func__, VORN_SRC, __LINE__, s, 29, 46, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s));
    // The Train Core at 29,30, tied to the scene's core industry.
    cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, s, 29, 30, 1, s->coreIndustry);
    // Starts the scenario with the caller's value.
    scnStart(s, value);
}
