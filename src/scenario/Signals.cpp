// The third tutorial: how signals work and what they do. A long train and a short train
// share a small electrified layout with two crossings: the short one is blocked by the long
// one's reserved path until the player signals the crossings the right way round; then
// back-traversable signals, and the tutorial ends when the Train Core has 150 Logs.
//
// The step function holds no pointers between steps: the two trains and the four stations
// are kept as their IDs and looked up in the running scene on every step, so that demolishing
// one, or loading a game, never leaves a dangling pointer; a missing one holds the tutorial.
#include <cstdint>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/gui/GUI.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/scenario/Stages.h"
#include "src/structures/LoggingCamp.h"
#include "src/structures/PowerFarms.h"
#include "src/structures/Signal.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/scenario/Signals";

namespace {

enum : uint32_t { NORTH, SOUTH, WEST, EAST, STATIONS };

const char *const STATION_NAMES[STATIONS] = {"North Station", "South Station", "West Station", "East Station"};

// What the step function reads, as IDs in the running scene (0: none).
struct SignalsObjects {
    uint32_t longTrain, shortTrain;
    uint32_t stations[STATIONS];
};
SignalsObjects objects;

void track(CGVScene *s, int32_t x, int32_t y, uint32_t word) { cgvMapSetTile(&s->map, x, y, word); }

TrainStation *station(CGVScene *s, int32_t x, int32_t y, uint16_t flags, CGVIndustry *industry, const char *name) {
    size_t n = std::strlen(name) + 1;
    char *owned = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, n));
    if (!owned) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(owned, name, n);
    return cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, s, x, y, 3, flags, industry, owned);
}

void build(CGVScene *s) {
    TrainCore *core = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, s, 29, 19, 1, s->coreIndustry);
    CGVLoggingCamp *camp =
        loggingCampNewL(__func__, VORN_SRC, __LINE__, s, 37, 28, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s));
    CGVIndustry *campIndustry = reinterpret_cast<CGVStructure *>(camp)->industry;
    track(s, 29, 23, 0x200082);
    track(s, 29, 24, 0x200086);
    for (int32_t y = 25; y <= 28; y++) track(s, 29, y, 0x200082);
    TrainStation *north = station(s, 31, 29, CGV_PLATFORM_ELECTRIFIED, nullptr, STATION_NAMES[NORTH]);
    track(s, 30, 29, 0x200081);
    TrainStation *south = station(s, 30, 33, CGV_PLATFORM_ELECTRIFIED, nullptr, STATION_NAMES[SOUTH]);
    track(s, 33, 33, 0x200081);
    track(s, 29, 30, 0x200082);
    track(s, 29, 31, 0x200083);
    track(s, 29, 32, 0x200082);
    track(s, 34, 30, 0x200082);
    track(s, 34, 31, 0x200083);
    track(s, 34, 32, 0x200082);
    track(s, 29, 29, 0x2000A2);
    track(s, 34, 29, 0x200090);
    track(s, 29, 33, 0x200088);
    track(s, 34, 33, 0x200084);
    for (int32_t x = 30; x <= 33; x++) track(s, x, 31, 0x200001);
    track(s, 28, 24, 0x200001);
    track(s, 27, 24, 0x200020);
    track(s, 27, 25, 0x200002);
    track(s, 27, 26, 0x200002);
    TrainStation *west = station(s, 27, 27, CGV_PLATFORM_VERTICAL, campIndustry, STATION_NAMES[WEST]);
    track(s, 27, 30, 0x200002);
    track(s, 27, 31, 0x200008);
    track(s, 28, 31, 0x200001);
    track(s, 35, 31, 0x200004);
    TrainStation *east = station(s, 35, 28, CGV_PLATFORM_VERTICAL, campIndustry, STATION_NAMES[EAST]);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 35, 27, 3);
    Train *longTrain = trainNewL(__func__, VORN_SRC, __LINE__, s, &core->depot, true);
    trainAddVehicle(longTrain, RVT_EMILIA);
    for (int i = 0; i < 9; i++) trainAddVehicle(longTrain, RVT_FLATCAR);
    trainInsertOrder(longTrain, 0, &south->s, 0);
    trainInsertOrder(longTrain, 1, &north->s, 0);
    Train *shortTrain = trainNewL(__func__, VORN_SRC, __LINE__, s, &core->depot, true);
    trainAddVehicle(shortTrain, RVT_DODO);
    trainAddVehicle(shortTrain, RVT_FLATCAR);
    trainAddVehicle(shortTrain, RVT_FLATCAR);
    trainInsertOrder(shortTrain, 0, &west->s, 0);
    trainInsertOrder(shortTrain, 1, &east->s, 1);
    trainInsertOrder(shortTrain, 2, &core->depot.s, 2);
    solarFarmNewL(__func__, VORN_SRC, __LINE__, s, 1, 1, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s), 49);
}

// ---------------------------------------------------------------- what the steps read

bool signalTile(CGVScene *s, int32_t x, int32_t y, uint8_t *bits) {
    const CGVMap *map = &s->map;
    if (!map->tiles || x < 0 || y < 0 || x >= map->width || y >= map->height) return false;
    uint32_t word = map->tiles[y][x];
    if (((word >> 16) & 0xFF) != CGV_SIGNAL_GROUND) return false;
    *bits = uint8_t(word >> 8);
    return true;
}
// A signal on the tile whose upper signal points the way the layout is drawn (reversed
// bit clear), or the other way.
bool signalFacing(CGVScene *s, int32_t x, int32_t y, bool reversed) {
    uint8_t bits;
    return signalTile(s, x, y, &bits) && ((bits & 0x40) != 0) == reversed;
}

void highlightTile(CGVScene *s, int32_t x, int32_t y) { scnHighlightTiles(s, x, y, 1, 1); }

// Points the player at the rail builder's signal mode: the toolbar button while its window
// is closed, else the mode button while another mode is on; then, when asked, the remove
// toggle while it is in the state named. True when something was highlighted.
bool railGuidance(CGVScene *s, int removeToggleWhen) {
    const RailConstructionSettings &rs = s->screen->railSettings;
    if (!rcwWindow()) {
        scnHighlightNamed(s, "RailConstructionToggleButton");
        return true;
    }
    if (rs.mode != RCM_SIGNAL) {
        scnHighlightNamed(s, "RCM_SIGNAL");
        return true;
    }
    if (removeToggleWhen >= 0 && (rs.removeMode != 0) == (removeToggleWhen != 0)) {
        scnHighlightNamed(s, "RemoveToggleButton");
        return true;
    }
    return false;
}

// Whether the train's head lies on the tile, more than seven eighths of the way through it.
bool headDeepIn(Train *t, int32_t x, int32_t y) {
    if (!t || !t->path || cgvPathCount(t->path) == 0) return false;
    uint32_t index;
    uint64_t length, offset;
    cgvPathLocate(t->path, &index, &length, &offset, t->head);
    if (index >= cgvPathCount(t->path)) return false;
    const CGVPathStep *step = cgvPathGetStep(t->path, index);
    return step->x == x && step->y == y && length > 0 && offset * 8 > length * 7;
}

void fanfare() {
    if (sounds.smallestFanfare.impl) soundPlay(&sounds.smallestFanfare);
}

// What the stages read on a step: the two trains (null when gone) and why the short train
// is held.
struct Signals {
    Train *longT, *shortT;
    uint32_t problem;
};

Signals *the(ScnStageRun *run) { return static_cast<Signals *>(run->data); }
uint32_t &lockOf(ScnStageRun *run) { return run->scene->state.featureLock; }

// Every control is locked but what the stages reached free again.
bool lockControls(ScnStageRun *run) {
    lockOf(run) = CGV_LOCK_EVERYTHING;
    return false;
}

// The long train goes ahead alone until its head is past the first stretch, then stops.
bool longTrainAhead(ScnStageRun *run) {
    Train *longT = the(run)->longT;
    if (run->state->step != 0) return false;
    if (!longT) return true;
    longT->go = 1;
    if (longT->head <= 0x47FFFF) return true;
    longT->go = 0;
    run->state->step = 1;
    return false;
}

bool longTrainGoes(ScnStageRun *run) {
    Train *longT = the(run)->longT;
    if (longT && longT->go) return true;
    lockOf(run) &= ~CGV_LOCK_TRAIN_GO;
    return false;
}
void longTrainSent(ScnStageRun *run) { run->state->step = 2; }
void guideLongGo(ScnStageRun *run) {
    Train *longT = the(run)->longT;
    if (longT && longT->window) scnHighlightChild(run->scene, reinterpret_cast<Component *>(longT->window), "GoButton");
    else scnHighlightTrain(run->scene, longT);
}

// The short train is sent until it has left for its first order.
bool shortTrainSent(ScnStageRun *run) {
    Train *shortT = the(run)->shortT;
    if (run->state->step != 2) return false;
    if (!shortT) return true;
    shortT->go = 1;
    if (shortT->currentOrder == 0) return true;
    run->state->step = 3;
    return false;
}

// The short train's Go button, hovered for three seconds (counted in the message).
Component *shortGoButton(ScnStageRun *run) {
    Train *shortT = the(run)->shortT;
    return shortT && shortT->window ? scnFindComponent(run->scene, reinterpret_cast<Component *>(shortT->window), "GoButton")
                                    : nullptr;
}
bool shortGoHeld(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    Train *shortT = the(run)->shortT;
    Component *go = shortGoButton(run);
    if (!shortT || !shortT->window || !go || guiState.hover != go) m->counter = 0;
    else m->counter++;
    return m->counter >= 180;
}
void guideShortGo(ScnStageRun *run) {
    Train *shortT = the(run)->shortT;
    Component *go = shortGoButton(run);
    if (!shortT || !shortT->window) scnHighlightTrain(run->scene, shortT);
    else if (!go || guiState.hover != go) scnHighlightComponent(run->scene, go);
}

// A signal on the marked tile and the short train's head deep in that tile. Problem 1: no
// signal there yet; 2: the train has stood still too long, the path is blocked.
bool shortTrainAtSignal(ScnStageRun *run) {
    CGVScene *s = run->scene;
    CGVScenarioMessage *m = run->message;
    Train *shortT = the(run)->shortT;
    the(run)->problem = 0;
    if (!s->map.owners || !s->map.owners[31][28]) {
        m->counter = 0;
        the(run)->problem = 1;
        return false;
    }
    if (!headDeepIn(shortT, 28, 31)) {
        if (shortT && shortT->phase == TRAIN_PHASE_RUNNING) m->counter = 1;
        else if (m->counter++ > 60) the(run)->problem = 2;
        return false;
    }
    return true;
}
void guideSignalTile(ScnStageRun *run) {
    if (the(run)->problem == 1) {
        highlightTile(run->scene, 28, 31);
        railGuidance(run->scene, 1);
    } else if (the(run)->problem == 2) {
        scnWarn(run->scene, "You have blocked the path. Remove your signals and try again.");
        railGuidance(run->scene, 0);
    }
}

// Sets the short train's go flag (stages that never hold).
bool stopShortTrain(ScnStageRun *run) {
    if (Train *shortT = the(run)->shortT) shortT->go = 0;
    return false;
}
bool sendShortTrain(ScnStageRun *run) {
    if (Train *shortT = the(run)->shortT) shortT->go = 1;
    return false;
}

bool arrowsShown(ScnStageRun *run) { return run->scene->screen->playerDisplayFlags & CGV_DISPLAY_SIGNAL_ARROWS; }
void guideArrows(ScnStageRun *run) { scnHighlightNamed(run->scene, "ShowSignalArrowsToggleButton"); }

bool longTrainSignals(ScnStageRun *run) {
    return signalFacing(run->scene, 29, 30, false) && signalFacing(run->scene, 34, 32, true);
}
void guideLongTrainSignals(ScnStageRun *run) {
    highlightTile(run->scene, 29, 30);
    highlightTile(run->scene, 34, 32);
}
bool shortTrainSignal(ScnStageRun *run) { return signalFacing(run->scene, 33, 31, false); }
void guideShortTrainSignal(ScnStageRun *run) { highlightTile(run->scene, 33, 31); }

// Holds until the short train loads at East Station (then the fanfare, step 8 and the signal
// types free); a train standing still for over 600 steps means a mistake (problem 1).
bool shortTrainLoads(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    Train *shortT = the(run)->shortT;
    uint32_t phase = shortT ? shortT->phase : TRAIN_PHASE_STOPPED;
    the(run)->problem = 0;
    if (phase == TRAIN_PHASE_LOADING) {
        fanfare();
        run->state->step = 8;
        m->status = SCN_MSG_DONE;
        lockOf(run) &= ~CGV_LOCK_BACK_SIGNALS;
        return false;
    }
    if (phase == TRAIN_PHASE_RUNNING) {
        m->counter = 0;
        return true;
    }
    if (m->counter++ <= 600) return true;
    the(run)->problem = 1;
    return true;
}
void guideMistake(ScnStageRun *run) {
    if (the(run)->problem != 1) return;
    railGuidance(run->scene, 0);
    scnWarn(run->scene, "You have made a mistake. Remove your signals and try again.");
}

// The signal mode of the rail builder with the back-traversable type selected.
bool backTraversableChosen(ScnStageRun *run) {
    const RailConstructionSettings &rs = run->scene->screen->railSettings;
    return rcwWindow() && rs.mode == RCM_SIGNAL && rs.signal2;
}
void guideBackTraversable(ScnStageRun *run) {
    if (railGuidance(run->scene, -1)) return;
    if (Window *options = rbOptionWindow())
        scnHighlightChild(run->scene, reinterpret_cast<Component *>(options), "Signal2ToggleButton");
    else scnHighlightNamed(run->scene, "Signal2ToggleButton");
}
void backTraversableShown(ScnStageRun *run) { run->state->step = 12; }

// Done once 150 Logs are in the Train Core, and the tutorial completed on every step after.
bool logsCollected(ScnStageRun *run) {
    CGVIndustry *core = run->scene->coreIndustry;
    CGVScenarioMessage *fin = run->message;
    if (fin->status == SCN_MSG_DONE || (core && core->stock[GOOD_LOGS] >= 150000)) {
        fin->status = SCN_MSG_DONE;
        sceneScenarioCompleted(run->scene);
    }
    return false;
}

// While the step is below 8: the arrows and the signals that let the short train load.
const ScnStage CROSSINGS[] = {
    scnCustom(nullptr, nullptr, stopShortTrain),
    scnNote("ARR0", "Signals only work for trains that approach them from the front, that is the side with the lights.",
            SCN_MSG_INFO3),
    scnWait(5, 30),
    scnCheck("ARR1", "Turn on Signal Arrows to show the intended direction of travel for signals on the map.",
             arrowsShown, guideArrows),
    scnCheck("FIX0",
             "Place signals on the marked tiles so the signal arrows match the direction of travel for the long "
             "train. Click a signal after placing it to change its direction.",
             longTrainSignals, guideLongTrainSignals),
    scnCheck("FIX1", "Place a signal on the marked tile, in the direction of travel for the short train.",
             shortTrainSignal, guideShortTrainSignal),
    scnCustom(nullptr, nullptr, sendShortTrain),
    scnCustom("FIX2",
              "These signals prevent the trains from reserving the crossings until they get there. The short train "
              "should now be able to reach East Station for loading.",
              shortTrainLoads, guideMistake),
    scnEnd(),
};

// While the step is below 12: the back-traversable signal type.
const ScnStage SIGNAL_TYPES[] = {
    scnNote("BAK0",
            "There are two types of signals:\n- One-way signals CANNOT be passed backwards.\n- Back-traversable signals "
            "CAN (but trains prefer not to).",
            SCN_MSG_INFO),
    scnWait(9, 30),
    scnLatch("BAK1", "Select the back-traversable signal type.", backTraversableChosen, guideBackTraversable),
    scnWait(10, 30),
    scnNote("BAK2",
            "Be warned: Back-traversable signals increase the risk of traffic jams as they allow trains to the same "
            "track in both directions. However, they can be useful for tracks that are not used by multiple trains at "
            "the same time.",
            SCN_MSG_INFO3, nullptr, backTraversableShown),
    scnEnd(),
};

const ScnStage STAGES[] = {
    scnCustom(nullptr, nullptr, lockControls),
    scnNote("GO00",
            "Trains will find the shortest path to their target and reserve it. Reserved paths are displayed using "
            "stippled light blue lines on the tracks.",
            SCN_MSG_INFO),
    scnCustom(nullptr, nullptr, longTrainAhead),
    scnLatch("GO01", "Make the train go and observe the stippled line.", longTrainGoes, guideLongGo, longTrainSent),
    scnNote("GO02", "A train cannot reserve the same track as another train; Trains cannot collide.", SCN_MSG_INFO2),
    scnCustom(nullptr, nullptr, shortTrainSent),
    scnNote("BLK0", "The short train is blocked by the reserved path of the long train.", SCN_MSG_INFO),
    scnWait(3, 30),
    scnLatch("BLK1",
             "When a train cannot proceed, you can touch its Go button to see what it is thinking on the map. Hold "
             "the mouse cursor over the Go button of the short train for 3 seconds.",
             shortGoHeld, guideShortGo),
    scnNote("BLK2",
            "If a train sees a Signal while trying to reserve a path, then it will stop reserving after that tile, and "
            "can to that tile even if the path beyond is blocked.",
            SCN_MSG_INFO2),
    scnWait(4, 30),
    scnUnlocking(scnLatch("BLK3", "Place a signal on the marked tile and let the short train go to it.",
                          shortTrainAtSignal, guideSignalTile),
                 CGV_LOCK_ONE_WAY_SIGNALS),
    scnPart(CROSSINGS, 8),
    scnUnlocking(scnPart(SIGNAL_TYPES, 12), CGV_LOCK_BACK_SIGNALS),
    scnUnlocking(scnCustom("FIN",
                           "Add, remove, or modify signals to allow the short train to reach the Train Core: Convert "
                           "the existing signals to back-traversable, and add opposing signals on the other sides of "
                           "the crossings.\nCollect 150 Logs in the Train Core.",
                           logsCollected),
                 CGV_LOCK_ONE_WAY_SIGNALS | CGV_LOCK_BACK_SIGNALS),
    scnEnd(),
};

void signalsStep(void *state) {
    CGVScene *scene = scnStageScene(state);
    Signals found{scnTrain(scene, objects.longTrain), scnTrain(scene, objects.shortTrain), 0};
    scnRunStages(scene, STAGES, &found);
}

// Finds the trains and stations in the scene and keeps their IDs. With check set it only
// checks: a missing one raises the load's bad-data exception, so that a saved game that
// cannot resume is refused as it loads.
void findObjects(CGVScene *s, bool check) {
    SignalsObjects found{};
    const char *missing = nullptr;
    if (s->map.trains.count < 1) missing = "Missing Long Train";
    else if (s->map.trains.count < 2) missing = "Missing Short Train";
    if (s->map.trains.count >= 1) found.longTrain = scnTrainID(static_cast<Train *>(s->map.trains.data[0].p));
    if (s->map.trains.count >= 2) found.shortTrain = scnTrainID(static_cast<Train *>(s->map.trains.data[1].p));
    static const char *const MISSING[STATIONS] = {"Missing North Station", "Missing South Station",
                                                  "Missing West Station", "Missing East Station"};
    for (uint32_t i = 0; i < STATIONS; i++) {
        for (const LHMapEntry *e = s->structureIDs.map.first; e; e = e->next) {
            auto *structure = static_cast<CGVStructure *>(e->value.p);
            if (structure->flags == CGV_TRAITS_TRAIN_STATION && structure->d.name &&
                std::strcmp(structure->d.name, STATION_NAMES[i]) == 0) {
                found.stations[i] = structure->id;
                break;
            }
        }
        if (!found.stations[i] && !missing) missing = MISSING[i];
    }
    if (check && missing) THROW(EX_BAD_DATA, "%s", missing);
    // The check runs while the game being loaded is not the running one yet: it keeps what
    // the running tutorial holds.
    if (!check) objects = found;
}

void signalsResumeCheck(CGVScene *scene) { findObjects(scene, true); }

void signalsResume(CGVScene *scene) {
    scnResume(scene, signalsStep);
    findObjects(scene, false);
}

}  // namespace

const ScnTutorialHooks scnSignalsHooks = {signalsResumeCheck, signalsResume};

void cgvScenarioBeginSignals(uint32_t value, bool resume) {
    if (resume) {
        signalsResume(cgvScene);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    conf.townHallX = 30;
    conf.townHallY = 50;
    uint8_t heights[64 * 64];
    std::memset(heights, 12, sizeof heights);
    CGVScene *scene = scnWorldInit(&conf, heights);
    build(scene);
    scnStart(scene, value);
}
