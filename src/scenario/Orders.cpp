// The tutorial that teaches train orders: four prepared trains at a Train Core in the middle
// of four industries, each given its orders one after the other (dragging from the target
// building, the resource of a load at the Train Core, the amount slider), the industry
// window's resource table, boosting and the power limiter on the way. It is won when 150
// Cement have arrived in the Train Core.
//
// The tutorial keeps the IDs of the trains and stations it leads the player to, never their
// addresses: each step looks them up again, so a train or station that goes (demolished, or
// a game loaded in its place) is simply not there any more.
#include "src/scenario/Orders.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/Struts.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/scenario/Scenario.h"
#include "src/structures/Mines.h"
#include "src/structures/Production.h"
#include "src/structures/Structure.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/scenario/Orders";

namespace {

enum : uint32_t { DRAG, MINERAL, GLASS, CEMENT, TRAINS };
enum : uint32_t { ORE_ST, MINERAL_ST, GLASS_ST, CEMENT_ST, STATIONS };

const char *const STATION_NAMES[STATIONS] = {"Ore Station", "Mineral Station", "Glass Station", "Cement Station"};
const char *const STATION_ERRORS[STATIONS] = {"Missing or invalid Ore Station", "Missing or invalid Mineral Station",
                                               "Missing or invalid Glass Station", "Missing or invalid Cement Station"};

// What the step leads the player to, by ID (0: none), and the scene they were found in.
uint32_t trainIDs[TRAINS];
uint32_t stationIDs[STATIONS];
const CGVScene *idsScene;

void ordersFind(bool strict, bool store);

// The objects of this step, looked up from the IDs (null where gone).
struct Refs {
    Train *train[TRAINS];
    CGVIndustry *industry[STATIONS];  // the industry each station serves
};

Refs lookUp() {
    // Two games may be alive at once (a load builds the new one beside the running one).
    if (idsScene != cgvScene) ordersFind(false, true);
    Refs r{};
    for (uint32_t i = 0; i < TRAINS; i++) r.train[i] = trainIDs[i] ? scnTrain(trainIDs[i]) : nullptr;
    for (uint32_t i = 0; i < STATIONS; i++) {
        CGVStructure *station = stationIDs[i] ? scnStructure(stationIDs[i]) : nullptr;
        r.industry[i] = station ? station->industry : nullptr;
    }
    return r;
}

Component *windowOf(Train *t) { return t ? reinterpret_cast<Component *>(t->window) : nullptr; }
Component *editorOf(Train *t) { return t ? reinterpret_cast<Component *>(t->orderBox) : nullptr; }
Component *industryWindow(CGVIndustry *ind) { return ind ? reinterpret_cast<Component *>(ind->window) : nullptr; }

// The structure the player clicks for an industry: the Train Core for the player's stock.
CGVStructure *structureOf(CGVIndustry *ind) {
    if (!ind) return nullptr;
    if (ind == cgvScene->coreIndustry) return reinterpret_cast<CGVStructure *>(cgvScene->coreStructure);
    return ind->owner;
}

constexpr uint32_t ANY = 0xFFFFFFFFu;
constexpr uint32_t LOAD = 1, UNLOAD = 2;

const char WARN_FOLLOW[] = "Reset and follow the instructions.";
const char WARN_AGAIN[] = "Reset and try again.";

}  // namespace

int scnOrderCheck(Train *train, uint32_t index, CGVIndustry *industry, uint32_t kind, uint32_t resource,
                  uint32_t flags) {
    int code;
    const TrainOrder *o = train ? trainGetOrder(train, index) : nullptr;
    if (!o) code = 1;
    else if (!o->target || !industry || o->target->industry != industry) code = 2;
    else if (o->loadingMode != kind) code = 3;
    else if (resource != 0 && o->resourceMask != resource) code = 4;
    else code = (flags & 1) ? 5 : 0;
    if (code == 0 || !train) return code;
    Component *window = windowOf(train);
    if (!window) {
        scnHighlightTrain(train);
        return code;
    }
    Component *editor = editorOf(train);
    switch (code) {
        case 1:
            if (!editor) scnHighlightChild(window, "OrdersButton");
            else if (!(flags & 2)) scnHighlightStructure(structureOf(industry));
            break;
        case 4:
            if (editor) scnHighlightChild(editor, resource == ANY ? "LoadAnyResource" : "LoadResource");
            else scnHighlightChild(window, "OrdersButton");
            break;
        default:
            if (editor) scnHighlightChild(editor, "ResetButton");
            else scnHighlightChild(window, "OrdersButton");
            break;
    }
    return code;
}

namespace {

// ---------------------------------------------------------------- stages

CGVScenarioState *st;

CGVScenarioMessage *say(const char *key, const char *text) { return scnMessage(scnKey(key), "%s", text); }

bool done(const CGVScenarioMessage *m) { return m->status == SCN_MSG_DONE; }

void info(CGVScenarioMessage *m, uint32_t status) { m->status = status; }

// An info stage that holds the tutorial for 240 steps while the window is open (or always,
// with always set), pointing at the named child of the window.
bool holds(CGVScenarioMessage *m, uint32_t status, Component *window, const char *child, bool always = false) {
    m->status = status;
    uint32_t before = m->counter;
    if (m->counter != 0xFFFFFFFFu) m->counter++;
    if (before >= 240) return false;
    if (always) return true;
    if (!window) return false;
    scnHighlightChild(window, child);
    return true;
}

void warn(CGVScenarioMessage *m, const char *text) {
    m->status = SCN_MSG_WARNING;
    scnWarn(text);
}

// Stages 7, 18, 28: the player ends the order tool.
bool noTool(const char *key) {
    CGVScenarioMessage *m =
        say(key, "Disable Go To mode (e.g. by pressing escape or closing the orders window).");
    if (done(m)) return false;
    if (cgvScene->currentTool) return true;
    m->status = SCN_MSG_DONE;
    return false;
}

// Stages 9, 19, 29: the player opens an industry's window.
bool clickIndustry(const char *key, const char *text, CGVIndustry *ind) {
    CGVScenarioMessage *m = say(key, text);
    if (done(m)) return false;
    if (!industryWindow(ind)) {
        scnHighlightStructure(structureOf(ind));
        return true;
    }
    m->status = SCN_MSG_DONE;
    return false;
}

// An order stage whose mistakes warn (stages 12 to 16, 38 to 40 and the like): 0 done, 1
// open (rewound when asked), anything else warned. True: stop.
bool warnedStage(CGVScenarioMessage *m, Train *t, uint32_t index, CGVIndustry *ind, uint32_t kind,
                 uint32_t resource, const char *text, bool rewindOpen, int *codeOut = nullptr) {
    int code = scnOrderCheck(t, index, ind, kind, resource, m->status == SCN_MSG_WARNING ? 1 : 0);
    if (codeOut) *codeOut = code;
    if (code == 0) {
        m->status = SCN_MSG_DONE;
        return false;
    }
    if (code == 1) {
        m->status = SCN_MSG_OPEN;
        if (rewindOpen) scnRewind(m);
        return true;
    }
    warn(m, text);
    return true;
}

// The glass and cement trains' plain stages (23, 25, 26, 31): 0 done; 1, 3 or 4 open; 2 or 5
// marked as a mistake; the later messages go in every case but done.
bool plainStage(CGVScenarioMessage *m, Train *t, uint32_t index, CGVIndustry *ind, uint32_t kind,
                uint32_t resource, bool rewind = true) {
    int code = scnOrderCheck(t, index, ind, kind, resource, 0);
    if (code == 0) {
        m->status = SCN_MSG_DONE;
        return false;
    }
    m->status = (code == 2 || code == 5) ? SCN_MSG_WARNING : SCN_MSG_OPEN;
    if (rewind) scnRewind(m);
    return true;
}

// The right-click stages (24, 32, 34, 36): a further load order at the Train Core.
bool rightClickStage(CGVScenarioMessage *m, Train *t, uint32_t index, uint32_t resource) {
    uint32_t flags = 2 | (m->status == SCN_MSG_WARNING ? 1 : 0);
    int code = scnOrderCheck(t, index, cgvScene->coreIndustry, LOAD, resource, flags);
    if (code == 0) {
        m->status = SCN_MSG_DONE;
        return false;
    }
    if (code == 1) {
        m->status = SCN_MSG_OPEN;
        if (Component *editor = editorOf(t)) scnHighlightChild(editor, "LoadResource");
    } else {
        warn(m, WARN_AGAIN);
    }
    scnRewind(m);
    return true;
}

// The amount stages (33, 35, 37): order index covers exactly n vehicles.
bool amountStage(CGVScenarioMessage *m, Train *t, uint32_t index, uint32_t n) {
    const TrainOrder *o = t ? trainGetOrder(t, index) : nullptr;
    if (o && trainOrderAmount(t, o->loadAmount) == n) {
        m->status = SCN_MSG_DONE;
        return false;
    }
    m->status = SCN_MSG_OPEN;
    scnRewind(m);
    return true;
}

void setGo(Train *t) {
    if (t) t->go = 1;
}

}  // namespace

void cgvScenarioStepOrders(void *context) {
    st = static_cast<CGVScenarioState *>(context);
    CGVScene *s = cgvScene;
    s->state.featureLock = 0xFFFFDFFFu;
    const Refs r = lookUp();
    Train *drag = r.train[DRAG], *mineral = r.train[MINERAL], *glass = r.train[GLASS], *cement = r.train[CEMENT];
    CGVIndustry *core = s->coreIndustry;
    CGVIndustry *oreMine = r.industry[ORE_ST], *mineralMine = r.industry[MINERAL_ST];
    CGVIndustry *glassworks = r.industry[GLASS_ST], *cementPlant = r.industry[CEMENT_ST];
    CGVScenarioMessage *m;

    if (scnDelay(0, 120)) return;
    // The drag train: one load and one unload order made by dragging.
    m = say("DND0", "Open the Orders for the indicated train.");
    if (!done(m)) {
        if (!windowOf(drag)) {
            scnHighlightTrain(drag);
            return;
        }
        if (!editorOf(drag)) {
            scnHighlightChild(windowOf(drag), "OrdersButton");
            return;
        }
        m->status = SCN_MSG_DONE;
    }
    info(say("DND1", "To make orders faster, you can drag and drop when setting the target building."), SCN_MSG_INFO);
    if (scnDelay(1, 60)) return;
    CGVScenarioMessage *dnd2 =
        say("DND2", "With Go To selected, make a load order by pressing the Iron Ore Mine and dragging UP.");
    if (!done(dnd2)) {
        int code = scnOrderCheck(drag, 0, oreMine, LOAD, ANY, dnd2->status == SCN_MSG_WARNING ? 1 : 0);
        if (code == 0) {
            dnd2->status = SCN_MSG_DONE;
        } else if (code == 1) {
            dnd2->status = SCN_MSG_OPEN;
            return;
        } else {
            warn(dnd2, "Reset and try again: You need to drag up from the Iron Ore Mine when making the order.");
            if (Component *editor = editorOf(drag)) scnHighlightChild(editor, "ResetButton");
            return;
        }
    }
    m = say("DND3", "With Go To selected, make an unload order by pressing the Train Core and dragging DOWN.");
    if (!done(m)) {
        if (scnOrderCheck(drag, 0, oreMine, LOAD, ANY, 0) != 0) {
            dnd2->status = SCN_MSG_OPEN;
            scnRewind(dnd2);
            return;
        }
        if (warnedStage(m, drag, 1, core, UNLOAD, ANY, WARN_FOLLOW, false)) return;
        setGo(drag);
    }
    info(say("DND4", "It is also possible to drag LEFT or RIGHT to make a stop order."), SCN_MSG_INFO2);
    if (noTool("DND5")) return;

    // The mineral train: the resource of a load at the Train Core; boosting.
    info(say("BST0", "When interfacing with productive industries, what is loaded or unloaded is decided from what "
                     "the industry produces and consumes. This information is given by the industry's resource "
                     "table."),
         SCN_MSG_INFO);
    if (clickIndustry("BST1", "Click on the Mineral Mine.", mineralMine)) return;
    if (holds(say("BST2", "The industry conumes the resources marked with a red down arrow, and produces the ones "
                          "marked with a green up arrow."),
              SCN_MSG_INFO, industryWindow(mineralMine), "ResourcePanel"))
        return;
    if (holds(say("BST3", "The production speeds of mines can be boosted by providing Fuel and/or Food."),
              SCN_MSG_INFO, industryWindow(mineralMine), "Description"))
        return;
    if (st->step <= 2) {
        m = say("BST4", "Give the indicated train a load order (drag up) at the Train Core.");
        if (!done(m) && warnedStage(m, mineral, 0, core, LOAD, 0, WARN_FOLLOW, true)) return;
        m = say("BST5", "Since the Train Core does not produce resources, you must specify which resource to load. "
                        "Click on the Fuel icon.");
        if (!done(m)) {
            int code = scnOrderCheck(mineral, 0, core, LOAD, RES_FUEL, m->status == SCN_MSG_WARNING ? 1 : 0);
            if (code == 4) {
                m->status = SCN_MSG_OPEN;
                scnRewind(m);
                return;
            }
            if (code != 0) {
                warn(m, WARN_FOLLOW);
                return;
            }
            m->status = SCN_MSG_DONE;
        }
        m = say("BST6", "Add an unload order (drag down) at the Mineral Mine.");
        if (!done(m) && warnedStage(m, mineral, 1, mineralMine, UNLOAD, ANY, WARN_FOLLOW, true)) return;
        m = say("BST7", "Add a load order (drag up) at the Mineral Mine.");
        if (!done(m) && warnedStage(m, mineral, 2, mineralMine, LOAD, ANY, WARN_FOLLOW, true)) return;
        m = say("BST8", "Add an unload order (drag down) at the Train Core.");
        if (!done(m)) {
            if (warnedStage(m, mineral, 3, core, UNLOAD, ANY, WARN_FOLLOW, false)) return;
            setGo(mineral);
            st->step = 3;
        }
    }
    info(say("BST9", "Boosting industries makes them significantly more productive."), SCN_MSG_INFO);
    if (noTool("BSTA")) return;

    // The glass train: the power limiter, right-clicking a resource.
    if (clickIndustry("GLS0", "Click on the Glassworks.", glassworks)) return;
    if (holds(say("GLS1", "The Glassworks supports an electrified glass production process and a fueled glass "
                          "production process."),
              SCN_MSG_INFO, industryWindow(glassworks), "ProductionProcesses"))
        return;
    if (holds(say("GLS2", "Like with most industries, production speed can also be boosted with Food."), SCN_MSG_INFO,
              industryWindow(glassworks), "Description"))
        return;
    m = say("GLS3", "We will not be using the electrified process. Disable it by turning the power limiter down to "
                    "zero. ");
    if (!done(m)) {
        Component *window = industryWindow(glassworks);
        if (!window) {
            scnHighlightStructure(structureOf(glassworks));
            return;
        }
        if (glassworks->powerLimit != 0) {
            scnHighlightChild(window, "PowerLimitSlider");
            return;
        }
        m->status = SCN_MSG_DONE;
    }
    if (st->step <= 3) {
        m = say("GLS4", "Give the indicated train a load order for Minerals at the Train Core.");
        if (!done(m) && plainStage(m, glass, 0, core, LOAD, RES_MINERALS)) return;
        m = say("GLS5", "Right-click on the Fuel icon to quickly add another load order.");
        if (!done(m) && rightClickStage(m, glass, 1, RES_FUEL)) return;
        m = say("GLS6", "Add an unload order at the Glassworks.");
        if (!done(m) && plainStage(m, glass, 2, glassworks, UNLOAD, ANY)) return;
        m = say("GLS7", "Add a load order at the Glassworks.");
        if (!done(m) && plainStage(m, glass, 3, glassworks, LOAD, ANY)) return;
        m = say("GLS8", "Add an unload order at the Train Core.");
        if (!done(m)) {
            if (plainStage(m, glass, 4, core, UNLOAD, ANY, false)) return;
            setGo(glass);
            st->step = 4;
        }
    }
    if (noTool("GLS9")) return;

    // The cement train: load amounts.
    if (clickIndustry("CEM0", "Click on the Cement Plant.", cementPlant)) return;
    if (holds(say("CEM1", "The production of Cement requires Fuel, and both of these resources are carried in "
                          "Tankers. Furthermore, both Minerals and Ore are carried in Hoppers. In this situation, you "
                          "must set the load amounts in the train orders."),
              SCN_MSG_INFO, industryWindow(cementPlant), "ProductionProcesses"))
        return;
    if (st->step <= 4) {
        m = say("CEM2", "Give the indicated train a load order for Food at the Train Core.");
        if (!done(m) && plainStage(m, cement, 0, core, LOAD, RES_FOOD)) return;
        m = say("CEM3", "Add another load order for Fuel (right-click the Fuel icon).");
        if (!done(m) && rightClickStage(m, cement, 1, RES_FUEL)) return;
        m = say("CEM4", "Set the amount slider for the second order to 1. No more than 1 Tanker should be loaded with "
                        "Fuel.");
        if (!done(m) && amountStage(m, cement, 1, 1)) return;
        m = say("CEM5", "Add another load order for Minerals (right-click the Minerals icon).");
        if (!done(m) && rightClickStage(m, cement, 2, RES_MINERALS)) return;
        m = say("CEM6", "Set the amount slider for the third order to 7. No more than 7 Hoppers should be loaded "
                        "with Minerals.");
        if (!done(m) && amountStage(m, cement, 2, 7)) return;
        m = say("CEM7", "Add another load order for Ore (right-click the Ore icon).");
        if (!done(m) && rightClickStage(m, cement, 3, RES_ORE)) return;
        m = say("CEM8", "Set the amount slider for the fourth order to 2. No more than 2 Hoppers should be loaded "
                        "with Ore.");
        if (!done(m) && amountStage(m, cement, 3, 2)) return;
        m = say("CEM9", "Add an unload order (drag down) at the Cement Plant.");
        if (!done(m) && warnedStage(m, cement, 4, cementPlant, UNLOAD, ANY, WARN_AGAIN, true)) return;
        m = say("CEMA", "Add a load order (drag up) at the Cement Plant.");
        if (!done(m) && warnedStage(m, cement, 5, cementPlant, LOAD, ANY, WARN_AGAIN, true)) return;
        m = say("CEMB", "Add an unload order (drag down) at the Train Core.");
        if (!done(m)) {
            if (warnedStage(m, cement, 6, core, UNLOAD, ANY, WARN_AGAIN, false)) return;
            setGo(cement);
            st->step = 5;
        }
    }
    if (holds(say("CEMC", "Carriages closer to the front of the train are loaded first. This matters when using the "
                          "amount slider with carriages of different sizes."),
              SCN_MSG_INFO2, nullptr, nullptr, true))
        return;
    if (holds(say("CEMD", "Take the ratios given by industry production processes into account when building trains "
                          "and setting orders, or your supply chains will become inefficient, or in the worst case "
                          "grind to a halt."),
              SCN_MSG_INFO, industryWindow(cementPlant), "ProductionProcesses"))
        return;
    s->state.featureLock = 0;
    m = say("CEME", "Collect 150 Cement in the Train Core.");
    if (!done(m) && core && core->stock[GOOD_CEMENT] > 149999) {
        m->status = SCN_MSG_DONE;
        sceneScenarioCompleted(cgvScene);
    }
}

// ---------------------------------------------------------------- the world

namespace {

void ordersWorld() {
    CGVScene *s = cgvScene;
    CGVMap *map = &s->map;
    TrainCore *tc = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, cgvScene, 30, 30, 1, s->coreIndustry);
    CGVDepot *core = &tc->depot;

    CGVDeposit deposits[2]{};
    deposits[0].x = 22, deposits[0].y = 16, deposits[0].type = DEPOSIT_TYPE_ORE;
    deposits[1].x = 41, deposits[1].y = 17, deposits[1].type = DEPOSIT_TYPE_MINERAL;
    pListAddV(&map->deposits, 2, deposits);

    CGVIndustry *ind;
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene);
    CGVMine *oreMine = ironOreMineNewL(__func__, VORN_SRC, __LINE__, cgvScene, 20, 15, ind);
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene);
    CGVMine *stripMine = stripMineNewL(__func__, VORN_SRC, __LINE__, cgvScene, 39, 14, ind);
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene);
    CGVProduction *glassworks = glassworksNewL(__func__, VORN_SRC, __LINE__, cgvScene, 20, 45, ind);
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene);
    CGVProduction *cementPlant = cementPlantNewL(__func__, VORN_SRC, __LINE__, cgvScene, 40, 45, ind);

    struct {
        const char *name;
        int32_t x, y;
        CGVIndustry *industry;
    } stations[STATIONS] = {{STATION_NAMES[ORE_ST], 25, 15, oreMine->s.industry},
                            {STATION_NAMES[MINERAL_ST], 38, 15, stripMine->s.industry},
                            {STATION_NAMES[GLASS_ST], 25, 45, glassworks->s.industry},
                            {STATION_NAMES[CEMENT_ST], 38, 45, cementPlant->s.industry}};
    for (auto &st : stations) {
        char *name = strClnL(__func__, VORN_SRC, __LINE__, st.name);
        cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, cgvScene, st.x, st.y, 4, CGV_PLATFORM_VERTICAL, st.industry, name);
    }
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, cgvScene, 25, 14, 3);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, cgvScene, 38, 14, 3);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, cgvScene, 25, 49, 1);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, cgvScene, 38, 49, 1);

    // The four diagonals from the corners of the Train Core, then the straights.
    for (int32_t i = 0; i <= 4; i++) {
        cgvMapSetTile(map, 30 - i, 29 - i, 0x200010);
        cgvMapSetTile(map, 29 - i, 29 - i, 0x200008);
        cgvMapSetTile(map, 33 + i, 29 - i, 0x200020);
        cgvMapSetTile(map, 34 + i, 29 - i, 0x200004);
        cgvMapSetTile(map, 30 - i, 34 + i, 0x200004);
        cgvMapSetTile(map, 29 - i, 34 + i, 0x200020);
        cgvMapSetTile(map, 33 + i, 34 + i, 0x200008);
        cgvMapSetTile(map, 34 + i, 34 + i, 0x200010);
    }
    for (int32_t x : {25, 38}) {
        for (int32_t y = 19; y <= 24; y++) cgvMapSetTile(map, x, y, 0x200002);
        for (int32_t y = 39; y <= 44; y++) cgvMapSetTile(map, x, y, 0x200002);
    }

    // Four trains, none with orders; each new one goes to the head of the core's list.
    static const uint32_t dragTrain[] = {RVT_KOBOLD, RVT_HOPPER};
    static const uint32_t mineralTrain[] = {RVT_SKUGG, RVT_DODO, RVT_TANKER_SMALL, RVT_HOPPER, RVT_HOPPER,
                                            RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER, RVT_HOPPER};
    static const uint32_t glassTrain[] = {RVT_DODO, RVT_TANKER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
                                          RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
                                          RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
                                          RVT_BOXCAR_SMALL, RVT_BOXCAR_SMALL, RVT_BOXCAR_SMALL};
    static const uint32_t cementTrain[] = {RVT_DODO, RVT_REEFER_TINY, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
                                           RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL,
                                           RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_HOPPER_SMALL, RVT_TANKER_SMALL,
                                           RVT_TANKER_SMALL, RVT_TANKER_SMALL, RVT_TANKER_SMALL, RVT_TANKER_SMALL};
    struct {
        const uint32_t *types;
        size_t n;
    } trains[TRAINS] = {{dragTrain, std::size(dragTrain)},
                        {mineralTrain, std::size(mineralTrain)},
                        {glassTrain, std::size(glassTrain)},
                        {cementTrain, std::size(cementTrain)}};
    for (auto &t : trains) {
        Train *train = trainNewL(__func__, VORN_SRC, __LINE__, core, true);
        for (size_t i = 0; i < t.n; i++) trainAddVehicle(train, t.types[i]);
    }
}

}  // namespace

// ---------------------------------------------------------------- begin and resume

namespace {

// Finds the four trains (the first four of the train list, in creation order) and the four
// stations by name, each serving an industry that stands on the map. With store set the
// step keeps their IDs. Strict, a missing one raises while the tutorial still needs it: once
// every train has its orders (the state's step is past the order phases) it no longer does,
// and what is missing then is left out.
void ordersFind(bool strict, bool store) {
    CGVScene *s = cgvScene;
    bool needed = strict && s->scenarioState.step < 5;
    const AList &trains = s->map.trains;
    if (needed && trains.count < TRAINS) THROW(EX_ILLEGAL, "Missing Cement Train");
    uint32_t stations[STATIONS]{};
    for (uint32_t i = 0; i < STATIONS; i++) {
        for (const LHMapEntry *e = s->structureIDs.map.first; e && !stations[i]; e = e->next) {
            auto *st = static_cast<const CGVStructure *>(e->value.p);
            if (st->flags != CGV_TRAITS_TRAIN_STATION || !st->d.name || std::strcmp(st->d.name, STATION_NAMES[i]))
                continue;
            if (st->industry && st->industry->owner) stations[i] = st->id;
            break;
        }
        if (needed && !stations[i]) THROW(EX_ILLEGAL, "%s", STATION_ERRORS[i]);
    }
    if (!store) return;
    for (uint32_t i = 0; i < TRAINS; i++)
        trainIDs[i] = i < trains.count ? static_cast<const Train *>(trains.data[i].p)->id : 0;
    std::memcpy(stationIDs, stations, sizeof stationIDs);
    idsScene = s;
}

void ordersResumeCheck() { ordersFind(true, false); }

void freeHeights(void *block) { OFREE(block); }

}  // namespace

const ScnTutorialHooks scnOrdersHooks = {ordersResumeCheck};

void cgvScenarioBeginOrders(uint32_t value, bool resume) {
    if (resume) {
        ordersFind(true, true);
        scnResume(cgvScenarioStepOrders);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    conf.townHallX = 30;
    conf.townHallY = 50;
    TRY
        auto *heights = static_cast<uint8_t *>(OMALLOC(64 * 64));
        if (!heights) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, heights, freeHeights);
        std::memset(heights, 11, 64 * 64);
        scnWorldInit(&conf, heights);
    END_TRY_NO_CATCH
    // A world that cannot be built leaves no game behind.
    TRY
        ordersWorld();
    CATCH(EX_ANY)
        dispose(&cgvScene->disposable);
        RETHROW();
    END_TRY
    scnStart(value);
}
