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
#include "src/SceneScreen.h"
#include "src/scenario/Scenario.h"
#include "src/scenario/Stages.h"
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
// The industries by the station built for each, and the Train Core's.
enum : uint32_t { ORE_ST, MINERAL_ST, GLASS_ST, CEMENT_ST, STATIONS, AT_CORE = STATIONS };

const char *const STATION_NAMES[STATIONS] = {"Ore Station", "Mineral Station", "Glass Station", "Cement Station"};
const char *const STATION_ERRORS[STATIONS] = {"Missing or invalid Ore Station", "Missing or invalid Mineral Station",
                                               "Missing or invalid Glass Station", "Missing or invalid Cement Station"};

// What the step leads the player to, by ID (0: none), and the scene they were found in.
uint32_t trainIDs[TRAINS];
uint32_t stationIDs[STATIONS];
const CGVScene *idsScene;

void ordersFind(CGVScene *s, bool strict, bool store);

struct OrderRow;

// An order check of this step: the stage's row that asked (null: a check of an earlier
// order), what was asked and the answer.
struct OrderAsk {
    const OrderRow *row;
    Train *train;
    CGVIndustry *industry;
    uint32_t resource, flags;
    int code;
};

// The objects of this step, looked up from the IDs (null where gone), and the last order
// check a stage made (its guide shows what to do about it).
struct Refs {
    Train *train[TRAINS];
    CGVIndustry *industry[STATIONS + 1];  // the industry each station serves, then the Train Core's
    OrderAsk ask;
};

Refs lookUp(CGVScene *s) {
    // Two games may be alive at once (a load builds the new one beside the running one).
    if (idsScene != s) ordersFind(s, false, true);
    Refs r{};
    for (uint32_t i = 0; i < TRAINS; i++) r.train[i] = trainIDs[i] ? scnTrain(s, trainIDs[i]) : nullptr;
    for (uint32_t i = 0; i < STATIONS; i++) {
        CGVStructure *station = stationIDs[i] ? scnStructure(s, stationIDs[i]) : nullptr;
        r.industry[i] = station ? station->industry : nullptr;
    }
    r.industry[AT_CORE] = s->coreIndustry;
    return r;
}

Component *windowOf(Train *t) { return t ? reinterpret_cast<Component *>(t->window) : nullptr; }
Component *editorOf(Train *t) { return t ? reinterpret_cast<Component *>(t->orderBox) : nullptr; }
Component *industryWindow(CGVIndustry *ind) { return ind ? reinterpret_cast<Component *>(ind->window) : nullptr; }

// The structure the player clicks for an industry: the Train Core for the player's stock.
CGVStructure *structureOf(CGVScene *s, CGVIndustry *ind) {
    if (!ind) return nullptr;
    if (ind == s->coreIndustry) return reinterpret_cast<CGVStructure *>(s->coreStructure);
    return ind->owner;
}

constexpr uint32_t ANY = 0xFFFFFFFFu;
constexpr uint32_t LOAD = 1, UNLOAD = 2;

const char WARN_FOLLOW[] = "Reset and follow the instructions.";
const char WARN_AGAIN[] = "Reset and try again.";

}  // namespace

int scnOrderCheck(Train *train, uint32_t index, CGVIndustry *industry, uint32_t kind, uint32_t resource,
                  uint32_t flags) {
    const TrainOrder *o = train ? trainGetOrder(train, index) : nullptr;
    if (!o) return 1;
    if (!o->target || !industry || o->target->industry != industry) return 2;
    if (o->loadingMode != kind) return 3;
    if (resource != 0 && o->resourceMask != resource) return 4;
    return (flags & 1) ? 5 : 0;
}

void scnOrderGuide(CGVScene *scene, Train *train, CGVIndustry *industry, uint32_t resource, uint32_t flags,
                   int code) {
    if (code == 0 || !train) return;
    Component *window = windowOf(train);
    if (!window) {
        scnHighlightTrain(scene, train);
        return;
    }
    Component *editor = editorOf(train);
    switch (code) {
        case 1:
            if (!editor) scnHighlightChild(scene, window, "OrdersButton");
            else if (!(flags & 2)) scnHighlightStructure(scene, structureOf(scene, industry));
            break;
        case 4:
            if (editor) scnHighlightChild(scene, editor, resource == ANY ? "LoadAnyResource" : "LoadResource");
            else scnHighlightChild(scene, window, "OrdersButton");
            break;
        default:
            if (editor) scnHighlightChild(scene, editor, "ResetButton");
            else scnHighlightChild(scene, window, "OrdersButton");
            break;
    }
}

namespace {

// ---------------------------------------------------------------- the order stages

// How an order stage answers a check that fails.
enum OrderStyle : uint8_t {
    WARNED,         // a mistake warns, and stays warned until the orders are reset
    WARNED_REWIND,  // the same, and while the order is missing the later messages go
    PLAIN,          // a wrong target is marked as a mistake; the later messages go
    PLAIN_KEEP,     // the same, the later messages kept
    RIGHT_CLICK,    // a further load order at the Train Core, made with a right-click
    AMOUNT,         // the amount slider of an order: exactly `amount` vehicles
    FUEL_LOAD,      // the resource of a load at the Train Core: another resource is not wrong yet
};

// One order stage: which order of which train, what it should be, how mistakes are met.
struct OrderRow {
    uint32_t key;
    uint8_t style;
    uint8_t train;     // DRAG .. CEMENT
    uint8_t index;     // the order
    uint8_t industry;  // ORE_ST .. CEMENT_ST, AT_CORE
    uint8_t kind;      // LOAD, UNLOAD
    uint32_t resource; // 0: not checked, ANY, RES_*
    const char *warning;
    uint32_t amount;
};

constexpr OrderRow warned(const char *key, bool rewind, uint8_t train, uint8_t index, uint8_t industry, uint8_t kind,
                          uint32_t resource, const char *warning) {
    return OrderRow{scnKey(key), rewind ? WARNED_REWIND : WARNED, train, index, industry, kind, resource, warning, 0};
}
constexpr OrderRow plain(const char *key, bool rewind, uint8_t train, uint8_t index, uint8_t industry, uint8_t kind,
                         uint32_t resource) {
    return OrderRow{scnKey(key), rewind ? PLAIN : PLAIN_KEEP, train, index, industry, kind, resource, nullptr, 0};
}
constexpr OrderRow rightClick(const char *key, uint8_t train, uint8_t index, uint32_t resource) {
    return OrderRow{scnKey(key), RIGHT_CLICK, train, index, AT_CORE, LOAD, resource, WARN_AGAIN, 0};
}
constexpr OrderRow amount(const char *key, uint8_t train, uint8_t index, uint32_t vehicles) {
    return OrderRow{scnKey(key), AMOUNT, train, index, AT_CORE, 0, 0, nullptr, vehicles};
}

const OrderRow ORDER_ROWS[] = {
    warned("DND2", false, DRAG, 0, ORE_ST, LOAD, ANY,
           "Reset and try again: You need to drag up from the Iron Ore Mine when making the order."),
    warned("DND3", false, DRAG, 1, AT_CORE, UNLOAD, ANY, WARN_FOLLOW),
    warned("BST4", true, MINERAL, 0, AT_CORE, LOAD, 0, WARN_FOLLOW),
    OrderRow{scnKey("BST5"), FUEL_LOAD, MINERAL, 0, AT_CORE, LOAD, RES_FUEL, WARN_FOLLOW, 0},
    warned("BST6", true, MINERAL, 1, MINERAL_ST, UNLOAD, ANY, WARN_FOLLOW),
    warned("BST7", true, MINERAL, 2, MINERAL_ST, LOAD, ANY, WARN_FOLLOW),
    warned("BST8", false, MINERAL, 3, AT_CORE, UNLOAD, ANY, WARN_FOLLOW),
    plain("GLS4", true, GLASS, 0, AT_CORE, LOAD, RES_MINERALS),
    rightClick("GLS5", GLASS, 1, RES_FUEL),
    plain("GLS6", true, GLASS, 2, GLASS_ST, UNLOAD, ANY),
    plain("GLS7", true, GLASS, 3, GLASS_ST, LOAD, ANY),
    plain("GLS8", false, GLASS, 4, AT_CORE, UNLOAD, ANY),
    plain("CEM2", true, CEMENT, 0, AT_CORE, LOAD, RES_FOOD),
    rightClick("CEM3", CEMENT, 1, RES_FUEL),
    amount("CEM4", CEMENT, 1, 1),
    rightClick("CEM5", CEMENT, 2, RES_MINERALS),
    amount("CEM6", CEMENT, 2, 7),
    rightClick("CEM7", CEMENT, 3, RES_ORE),
    amount("CEM8", CEMENT, 3, 2),
    warned("CEM9", true, CEMENT, 4, CEMENT_ST, UNLOAD, ANY, WARN_AGAIN),
    warned("CEMA", true, CEMENT, 5, CEMENT_ST, LOAD, ANY, WARN_AGAIN),
    warned("CEMB", false, CEMENT, 6, AT_CORE, UNLOAD, ANY, WARN_AGAIN),
};

const OrderRow *orderRow(const ScnStage *stage) {
    for (const OrderRow &row : ORDER_ROWS)
        if (row.key == stage->key) return &row;
    return nullptr;
}

Refs *the(ScnStageRun *run) { return static_cast<Refs *>(run->data); }

// Checks the row's order and keeps the question and the answer for the stage's guide.
int ask(ScnStageRun *run, const OrderRow *row, uint32_t resource, uint32_t flags) {
    Refs *r = the(run);
    OrderAsk &a = r->ask;
    a.row = row;
    a.train = r->train[row->train];
    a.industry = r->industry[row->industry];
    a.resource = resource;
    a.flags = flags;
    a.code = scnOrderCheck(a.train, row->index, a.industry, row->kind, resource, flags);
    return a.code;
}

bool warnedNow(const CGVScenarioMessage *m) { return m->status == SCN_MSG_WARNING; }

// The condition of an order stage (true: met). What a failed check means for the stage's
// message is set here; the guide shows it.
bool orderMet(ScnStageRun *run) {
    const OrderRow *row = orderRow(run->stage);
    CGVScenarioMessage *m = run->message;
    the(run)->ask = OrderAsk{};
    if (!row) return true;
    switch (row->style) {
        case WARNED:
        case WARNED_REWIND: {
            int code = ask(run, row, row->resource, warnedNow(m) ? 1 : 0);
            if (code == 0) return true;
            if (code == 1) {
                m->status = SCN_MSG_OPEN;
                if (row->style == WARNED_REWIND) scnRewind(run->scene, m);
            } else {
                m->status = SCN_MSG_WARNING;
            }
            return false;
        }
        case PLAIN:
        case PLAIN_KEEP: {
            int code = ask(run, row, row->resource, 0);
            if (code == 0) return true;
            m->status = (code == 2 || code == 5) ? SCN_MSG_WARNING : SCN_MSG_OPEN;
            if (row->style == PLAIN) scnRewind(run->scene, m);
            return false;
        }
        case RIGHT_CLICK: {
            int code = ask(run, row, row->resource, 2 | (warnedNow(m) ? 1 : 0));
            if (code == 0) return true;
            m->status = code == 1 ? SCN_MSG_OPEN : SCN_MSG_WARNING;
            scnRewind(run->scene, m);
            return false;
        }
        case AMOUNT: {
            Train *t = the(run)->train[row->train];
            const TrainOrder *o = t ? trainGetOrder(t, row->index) : nullptr;
            if (o && trainOrderAmount(t, o->loadAmount) == row->amount) return true;
            m->status = SCN_MSG_OPEN;
            scnRewind(run->scene, m);
            return false;
        }
        case FUEL_LOAD: {
            int code = ask(run, row, row->resource, warnedNow(m) ? 1 : 0);
            if (code == 0) return true;
            if (code == 4) {
                m->status = SCN_MSG_OPEN;
                scnRewind(run->scene, m);
            } else {
                m->status = SCN_MSG_WARNING;
            }
            return false;
        }
        default:
            return true;
    }
}

// The guide of an order stage that holds: what the check asks for, and the warning of a
// mistake.
void guideOrder(ScnStageRun *run) {
    const OrderAsk &a = the(run)->ask;
    scnOrderGuide(run->scene, a.train, a.industry, a.resource, a.flags, a.code);
    const OrderRow *row = a.row;
    if (!row || a.code == 0) return;
    switch (row->style) {
        case WARNED:
        case WARNED_REWIND:
            if (a.code == 1) break;
            scnWarn(run->scene, row->warning);
            // The first drag: the way out of a mistake is the editor's reset.
            if (row->key == scnKey("DND2"))
                if (Component *editor = editorOf(a.train)) scnHighlightChild(run->scene, editor, "ResetButton");
            break;
        case RIGHT_CLICK:
            if (a.code == 1) {
                if (Component *editor = editorOf(a.train)) scnHighlightChild(run->scene, editor, "LoadResource");
            } else {
                scnWarn(run->scene, row->warning);
            }
            break;
        case FUEL_LOAD:
            if (a.code != 4) scnWarn(run->scene, row->warning);
            break;
        default:
            break;
    }
}

// The unload order of the drag train: only over a right first order; a first order gone
// opens its stage again and drops the later messages.
bool dragUnload(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    if (m->status == SCN_MSG_DONE) return false;
    Refs *r = the(run);
    OrderAsk &a = r->ask;
    a = OrderAsk{nullptr, r->train[DRAG], r->industry[ORE_ST], ANY, 0, 0};
    a.code = scnOrderCheck(a.train, 0, a.industry, LOAD, ANY, 0);
    if (a.code != 0) {
        if (CGVScenarioMessage *first = scnFindMessage(run->scene, scnKey("DND2"))) {
            first->status = SCN_MSG_OPEN;
            scnRewind(run->scene, first);
        }
        return true;
    }
    if (!orderMet(run)) return true;
    m->status = SCN_MSG_DONE;
    if (Train *t = r->train[DRAG]) t->go = 1;
    return false;
}

// The orders of a train complete: it goes, and the state's step passes the phase.
template <uint32_t TRAIN, uint32_t PHASE>
void trainSent(ScnStageRun *run) {
    if (Train *t = the(run)->train[TRAIN]) t->go = 1;
    run->state->step = PHASE;
}

// ---------------------------------------------------------------- the other stages

bool dragEditorOpen(ScnStageRun *run) {
    Train *drag = the(run)->train[DRAG];
    return windowOf(drag) && editorOf(drag);
}
void guideDragEditor(ScnStageRun *run) {
    Train *drag = the(run)->train[DRAG];
    if (!windowOf(drag)) scnHighlightTrain(run->scene, drag);
    else scnHighlightChild(run->scene, windowOf(drag), "OrdersButton");
}

// The player ends the order tool.
bool toolEnded(ScnStageRun *run) { return !run->scene->screen->currentTool; }

// The player opens an industry's window.
template <uint32_t STATION>
bool industryWindowOpen(ScnStageRun *run) {
    return industryWindow(the(run)->industry[STATION]) != nullptr;
}
template <uint32_t STATION>
void guideIndustry(ScnStageRun *run) {
    scnHighlightStructure(run->scene, structureOf(run->scene, the(run)->industry[STATION]));
}

// An explanation that holds the tutorial for 240 steps while the industry's window is open
// (or always), pointing at a part of the window.
struct InfoRow {
    uint32_t key;
    uint8_t status;
    uint8_t window;     // the industry whose window, or STATIONS + 1: none, always holding
    const char *child;  // what the guide points at in the window
};
constexpr uint8_t ALWAYS = STATIONS + 1;

const InfoRow INFO_ROWS[] = {
    {scnKey("BST2"), SCN_MSG_INFO, MINERAL_ST, "ResourcePanel"},
    {scnKey("BST3"), SCN_MSG_INFO, MINERAL_ST, "Description"},
    {scnKey("GLS1"), SCN_MSG_INFO, GLASS_ST, "ProductionProcesses"},
    {scnKey("GLS2"), SCN_MSG_INFO, GLASS_ST, "Description"},
    {scnKey("CEM1"), SCN_MSG_INFO, CEMENT_ST, "ProductionProcesses"},
    {scnKey("CEMC"), SCN_MSG_INFO2, ALWAYS, nullptr},
    {scnKey("CEMD"), SCN_MSG_INFO, CEMENT_ST, "ProductionProcesses"},
};

const InfoRow *infoRow(const ScnStage *stage) {
    for (const InfoRow &row : INFO_ROWS)
        if (row.key == stage->key) return &row;
    return nullptr;
}

Component *infoWindow(ScnStageRun *run, const InfoRow *row) {
    return row->window < ALWAYS ? industryWindow(the(run)->industry[row->window]) : nullptr;
}

// The message counts the steps it is shown (up to the counter's end); it holds while fewer
// than 240 have passed and the window is open.
bool infoHolds(ScnStageRun *run) {
    const InfoRow *row = infoRow(run->stage);
    CGVScenarioMessage *m = run->message;
    if (!row) return false;
    m->status = row->status;
    uint32_t before = m->counter;
    if (m->counter != 0xFFFFFFFFu) m->counter++;
    if (before >= 240) return false;
    return row->window == ALWAYS || infoWindow(run, row);
}
void guideInfo(ScnStageRun *run) {
    const InfoRow *row = infoRow(run->stage);
    if (row && row->child) scnHighlightChild(run->scene, infoWindow(run, row), row->child);
}

// The electrified process off: the power limiter of the Glassworks at zero.
bool glassPowerOff(ScnStageRun *run) {
    CGVIndustry *glassworks = the(run)->industry[GLASS_ST];
    return industryWindow(glassworks) && glassworks->powerLimit == 0;
}
void guideGlassPower(ScnStageRun *run) {
    CGVIndustry *glassworks = the(run)->industry[GLASS_ST];
    if (Component *window = industryWindow(glassworks)) scnHighlightChild(run->scene, window, "PowerLimitSlider");
    else scnHighlightStructure(run->scene, structureOf(run->scene, glassworks));
}

bool cementCollected(ScnStageRun *run) {
    CGVIndustry *core = run->scene->coreIndustry;
    return core && core->stock[GOOD_CEMENT] > 149999;
}
void completed(ScnStageRun *run) { sceneScenarioCompleted(run->scene); }

// ---------------------------------------------------------------- the stages

const char NO_TOOL[] = "Disable Go To mode (e.g. by pressing escape or closing the orders window).";

constexpr ScnStage orderStage(const char *key, const char *text, ScnStageDo action = nullptr) {
    return scnLatch(key, text, orderMet, guideOrder, action);
}
constexpr ScnStage info(const char *key, const char *text) { return scnCustom(key, text, infoHolds, guideInfo); }

// The mineral train's orders: a load at the Train Core and its resource; boosting.
const ScnStage MINERAL_ORDERS[] = {
    orderStage("BST4", "Give the indicated train a load order (drag up) at the Train Core."),
    orderStage("BST5", "Since the Train Core does not produce resources, you must specify which resource to load. "
                       "Click on the Fuel icon."),
    orderStage("BST6", "Add an unload order (drag down) at the Mineral Mine."),
    orderStage("BST7", "Add a load order (drag up) at the Mineral Mine."),
    orderStage("BST8", "Add an unload order (drag down) at the Train Core.", trainSent<MINERAL, 3>),
    scnEnd(),
};

// The glass train's orders: right-clicking a resource.
const ScnStage GLASS_ORDERS[] = {
    orderStage("GLS4", "Give the indicated train a load order for Minerals at the Train Core."),
    orderStage("GLS5", "Right-click on the Fuel icon to quickly add another load order."),
    orderStage("GLS6", "Add an unload order at the Glassworks."),
    orderStage("GLS7", "Add a load order at the Glassworks."),
    orderStage("GLS8", "Add an unload order at the Train Core.", trainSent<GLASS, 4>),
    scnEnd(),
};

// The cement train's orders: load amounts.
const ScnStage CEMENT_ORDERS[] = {
    orderStage("CEM2", "Give the indicated train a load order for Food at the Train Core."),
    orderStage("CEM3", "Add another load order for Fuel (right-click the Fuel icon)."),
    orderStage("CEM4", "Set the amount slider for the second order to 1. No more than 1 Tanker should be loaded with "
                       "Fuel."),
    orderStage("CEM5", "Add another load order for Minerals (right-click the Minerals icon)."),
    orderStage("CEM6", "Set the amount slider for the third order to 7. No more than 7 Hoppers should be loaded with "
                       "Minerals."),
    orderStage("CEM7", "Add another load order for Ore (right-click the Ore icon)."),
    orderStage("CEM8", "Set the amount slider for the fourth order to 2. No more than 2 Hoppers should be loaded with "
                       "Ore."),
    orderStage("CEM9", "Add an unload order (drag down) at the Cement Plant."),
    orderStage("CEMA", "Add a load order (drag up) at the Cement Plant."),
    orderStage("CEMB", "Add an unload order (drag down) at the Train Core.", trainSent<CEMENT, 5>),
    scnEnd(),
};

const ScnStage STAGES[] = {
    scnWait(0, 120),
    // The drag train: one load and one unload order made by dragging.
    scnLatch("DND0", "Open the Orders for the indicated train.", dragEditorOpen, guideDragEditor),
    scnNote("DND1", "To make orders faster, you can drag and drop when setting the target building.", SCN_MSG_INFO),
    scnWait(1, 60),
    orderStage("DND2", "With Go To selected, make a load order by pressing the Iron Ore Mine and dragging UP."),
    scnCustom("DND3", "With Go To selected, make an unload order by pressing the Train Core and dragging DOWN.",
              dragUnload, guideOrder),
    scnNote("DND4", "It is also possible to drag LEFT or RIGHT to make a stop order.", SCN_MSG_INFO2),
    scnLatch("DND5", NO_TOOL, toolEnded),

    // The mineral train: the resource of a load at the Train Core; boosting.
    scnNote("BST0",
            "When interfacing with productive industries, what is loaded or unloaded is decided from what the "
            "industry produces and consumes. This information is given by the industry's resource table.",
            SCN_MSG_INFO),
    scnLatch("BST1", "Click on the Mineral Mine.", industryWindowOpen<MINERAL_ST>, guideIndustry<MINERAL_ST>),
    info("BST2", "The industry conumes the resources marked with a red down arrow, and produces the ones marked "
                 "with a green up arrow."),
    info("BST3", "The production speeds of mines can be boosted by providing Fuel and/or Food."),
    scnPart(MINERAL_ORDERS, 3),
    scnNote("BST9", "Boosting industries makes them significantly more productive.", SCN_MSG_INFO),
    scnLatch("BSTA", NO_TOOL, toolEnded),

    // The glass train: the power limiter, right-clicking a resource.
    scnLatch("GLS0", "Click on the Glassworks.", industryWindowOpen<GLASS_ST>, guideIndustry<GLASS_ST>),
    info("GLS1", "The Glassworks supports an electrified glass production process and a fueled glass production "
                 "process."),
    info("GLS2", "Like with most industries, production speed can also be boosted with Food."),
    scnLatch("GLS3", "We will not be using the electrified process. Disable it by turning the power limiter down to "
                     "zero. ",
             glassPowerOff, guideGlassPower),
    scnPart(GLASS_ORDERS, 4),
    scnLatch("GLS9", NO_TOOL, toolEnded),

    // The cement train: load amounts.
    scnLatch("CEM0", "Click on the Cement Plant.", industryWindowOpen<CEMENT_ST>, guideIndustry<CEMENT_ST>),
    info("CEM1", "The production of Cement requires Fuel, and both of these resources are carried in Tankers. "
                 "Furthermore, both Minerals and Ore are carried in Hoppers. In this situation, you must set the "
                 "load amounts in the train orders."),
    scnPart(CEMENT_ORDERS, 5),
    info("CEMC", "Carriages closer to the front of the train are loaded first. This matters when using the amount "
                 "slider with carriages of different sizes."),
    info("CEMD", "Take the ratios given by industry production processes into account when building trains and "
                 "setting orders, or your supply chains will become inefficient, or in the worst case grind to a "
                 "halt."),
    // Every feature open for the last objective.
    scnUnlocking(scnLatch("CEME", "Collect 150 Cement in the Train Core.", cementCollected, nullptr, completed),
                 0xFFFFFFFFu),
    scnEnd(),
};

}  // namespace

void cgvScenarioStepOrders(void *state) {
    CGVScene *s = scnStageScene(state);
    // Everything is locked but the order controls.
    s->state.featureLock = CGV_LOCK_EVERYTHING & ~CGV_LOCK_TRAIN_ORDERS;
    Refs r = lookUp(s);
    scnRunStages(s, STAGES, &r);
}

// ---------------------------------------------------------------- the world

namespace {

void ordersWorld(CGVScene *s) {
    CGVMap *map = &s->map;
    TrainCore *tc = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, s, 30, 30, 1, s->coreIndustry);
    CGVDepot *core = &tc->depot;

    CGVDeposit deposits[2]{};
    deposits[0].x = 22, deposits[0].y = 16, deposits[0].type = DEPOSIT_TYPE_ORE;
    deposits[1].x = 41, deposits[1].y = 17, deposits[1].type = DEPOSIT_TYPE_MINERAL;
    pListAddV(&map->deposits, 2, deposits);

    CGVIndustry *ind;
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    CGVMine *oreMine = ironOreMineNewL(__func__, VORN_SRC, __LINE__, s, 20, 15, ind);
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    CGVMine *stripMine = stripMineNewL(__func__, VORN_SRC, __LINE__, s, 39, 14, ind);
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    CGVProduction *glassworks = glassworksNewL(__func__, VORN_SRC, __LINE__, s, 20, 45, ind);
    ind = cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s);
    CGVProduction *cementPlant = cementPlantNewL(__func__, VORN_SRC, __LINE__, s, 40, 45, ind);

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
        cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, s, st.x, st.y, 4, CGV_PLATFORM_VERTICAL, st.industry, name);
    }
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 25, 14, 3);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 38, 14, 3);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 25, 49, 1);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 38, 49, 1);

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
        Train *train = trainNewL(__func__, VORN_SRC, __LINE__, s, core, true);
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
void ordersFind(CGVScene *s, bool strict, bool store) {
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

void ordersResumeCheck(CGVScene *scene) { ordersFind(scene, true, false); }

void ordersResume(CGVScene *scene) {
    ordersFind(scene, true, true);
    scnResume(scene, cgvScenarioStepOrders);
}

void freeHeights(void *block) { OFREE(block); }

}  // namespace

const ScnTutorialHooks scnOrdersHooks = {ordersResumeCheck, ordersResume};

void cgvScenarioBeginOrders(uint32_t value, bool resume) {
    if (resume) {
        ordersResume(cgvScene);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    CGVScene *s = nullptr;
    conf.townHallX = 30;
    conf.townHallY = 50;
    TRY
        auto *heights = static_cast<uint8_t *>(OMALLOC(64 * 64));
        if (!heights) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, 0, heights, freeHeights);
        std::memset(heights, 11, 64 * 64);
        s = scnWorldInit(&conf, heights);
    END_TRY_NO_CATCH
    // A world that cannot be built leaves no game behind.
    TRY
        ordersWorld(s);
    CATCH(EX_ANY)
        dispose(&s->disposable);
        RETHROW();
    END_TRY
    scnStart(s, value);
}
