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
#include "src/gui/GUI.h"
#include "src/gui/Window.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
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

void track(int32_t x, int32_t y, uint32_t word) { cgvMapSetTile(&cgvScene->map, x, y, word); }

TrainStation *station(int32_t x, int32_t y, uint16_t flags, CGVIndustry *industry, const char *name) {
    size_t n = std::strlen(name) + 1;
    char *owned = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, n));
    if (!owned) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(owned, name, n);
    return cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, cgvScene, x, y, 3, flags, industry, owned);
}

void build() {
    CGVScene *s = cgvScene;
    TrainCore *core = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, cgvScene, 29, 19, 1, s->coreIndustry);
    CGVLoggingCamp *camp =
        loggingCampNewL(__func__, VORN_SRC, __LINE__, cgvScene, 37, 28, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene));
    CGVIndustry *campIndustry = reinterpret_cast<CGVStructure *>(camp)->industry;
    track(29, 23, 0x200082);
    track(29, 24, 0x200086);
    for (int32_t y = 25; y <= 28; y++) track(29, y, 0x200082);
    TrainStation *north = station(31, 29, CGV_PLATFORM_ELECTRIFIED, nullptr, STATION_NAMES[NORTH]);
    track(30, 29, 0x200081);
    TrainStation *south = station(30, 33, CGV_PLATFORM_ELECTRIFIED, nullptr, STATION_NAMES[SOUTH]);
    track(33, 33, 0x200081);
    track(29, 30, 0x200082);
    track(29, 31, 0x200083);
    track(29, 32, 0x200082);
    track(34, 30, 0x200082);
    track(34, 31, 0x200083);
    track(34, 32, 0x200082);
    track(29, 29, 0x2000A2);
    track(34, 29, 0x200090);
    track(29, 33, 0x200088);
    track(34, 33, 0x200084);
    for (int32_t x = 30; x <= 33; x++) track(x, 31, 0x200001);
    track(28, 24, 0x200001);
    track(27, 24, 0x200020);
    track(27, 25, 0x200002);
    track(27, 26, 0x200002);
    TrainStation *west = station(27, 27, CGV_PLATFORM_VERTICAL, campIndustry, STATION_NAMES[WEST]);
    track(27, 30, 0x200002);
    track(27, 31, 0x200008);
    track(28, 31, 0x200001);
    track(35, 31, 0x200004);
    TrainStation *east = station(35, 28, CGV_PLATFORM_VERTICAL, campIndustry, STATION_NAMES[EAST]);
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, cgvScene, 35, 27, 3);
    Train *longTrain = trainNewL(__func__, VORN_SRC, __LINE__, &core->depot, true);
    trainAddVehicle(longTrain, RVT_EMILIA);
    for (int i = 0; i < 9; i++) trainAddVehicle(longTrain, RVT_FLATCAR);
    trainInsertOrder(longTrain, 0, &south->s, 0);
    trainInsertOrder(longTrain, 1, &north->s, 0);
    Train *shortTrain = trainNewL(__func__, VORN_SRC, __LINE__, &core->depot, true);
    trainAddVehicle(shortTrain, RVT_DODO);
    trainAddVehicle(shortTrain, RVT_FLATCAR);
    trainAddVehicle(shortTrain, RVT_FLATCAR);
    trainInsertOrder(shortTrain, 0, &west->s, 0);
    trainInsertOrder(shortTrain, 1, &east->s, 1);
    trainInsertOrder(shortTrain, 2, &core->depot.s, 2);
    solarFarmNewL(__func__, VORN_SRC, __LINE__, cgvScene, 1, 1, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, cgvScene), 49);
}

// ---------------------------------------------------------------- what the steps read

Train *longTrain() { return scnTrain(objects.longTrain); }
Train *shortTrain() { return scnTrain(objects.shortTrain); }

bool signalTile(int32_t x, int32_t y, uint8_t *bits) {
    const CGVMap *map = &cgvScene->map;
    if (!map->tiles || x < 0 || y < 0 || x >= map->width || y >= map->height) return false;
    uint32_t word = map->tiles[y][x];
    if (((word >> 16) & 0xFF) != CGV_SIGNAL_GROUND) return false;
    *bits = uint8_t(word >> 8);
    return true;
}
// A signal on the tile whose upper signal points the way the layout is drawn (reversed
// bit clear), or the other way.
bool signalFacing(int32_t x, int32_t y, bool reversed) {
    uint8_t bits;
    return signalTile(x, y, &bits) && ((bits & 0x40) != 0) == reversed;
}

void highlightTile(int32_t x, int32_t y) { scnHighlightTiles(x, y, 1, 1); }

// Points the player at the rail builder's signal mode: the toolbar button while its window
// is closed, else the mode button while another mode is on; then, when asked, the remove
// toggle while it is in the state named. True when something was highlighted.
bool railGuidance(int removeToggleWhen) {
    const RailConstructionSettings &rs = cgvScene->railSettings;
    if (!rcwWindow()) {
        scnHighlightNamed("RailConstructionToggleButton");
        return true;
    }
    if (rs.mode != RCM_SIGNAL) {
        scnHighlightNamed("RCM_SIGNAL");
        return true;
    }
    if (removeToggleWhen >= 0 && (rs.removeMode != 0) == (removeToggleWhen != 0)) {
        scnHighlightNamed("RemoveToggleButton");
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

enum : uint32_t {
    LOCK_ONE_WAY = 1u << 1,
    LOCK_SIGNAL_TYPE = 1u << 2,
    LOCK_GO = 1u << 12,
};

void signalsStep(void *context) {
    auto *st = static_cast<CGVScenarioState *>(context);
    CGVScene *s = cgvScene;
    uint32_t &lock = s->state.featureLock;
    lock = 0xFFFFFFFFu;
    Train *longT = longTrain(), *shortT = shortTrain();

    {
        scnMessage(scnKey("GO00"),
                   "Trains will find the shortest path to their target and reserve it. Reserved paths are displayed "
                   "using stippled light blue lines on the tracks.")
            ->status = SCN_MSG_INFO;
        if (st->step == 0) {
            if (!longT) return;
            longT->go = 1;
            if (longT->head <= 0x47FFFF) return;
            longT->go = 0;
            st->step = 1;
        }
        CGVScenarioMessage *m = scnMessage(scnKey("GO01"), "Make the train go and observe the stippled line.");
        if (m->status != SCN_MSG_DONE) {
            if (longT && longT->go) {
                m->status = SCN_MSG_DONE;
                st->step = 2;
            } else {
                lock &= ~LOCK_GO;
                if (longT && longT->window) scnHighlightChild(reinterpret_cast<Component *>(longT->window), "GoButton");
                else scnHighlightTrain(longT);
                return;
            }
        }
        scnMessage(scnKey("GO02"), "A train cannot reserve the same track as another train; Trains cannot collide.")
            ->status = SCN_MSG_INFO2;
        if (st->step == 2) {
            if (!shortT) return;
            shortT->go = 1;
            if (shortT->currentOrder == 0) return;
            st->step = 3;
        }
        scnMessage(scnKey("BLK0"), "The short train is blocked by the reserved path of the long train.")->status =
            SCN_MSG_INFO;
        if (scnDelay(3, 30)) return;
        m = scnMessage(scnKey("BLK1"),
                       "When a train cannot proceed, you can touch its Go button to see what it is thinking on the "
                       "map. Hold the mouse cursor over the Go button of the short train for 3 seconds.");
        if (m->status != SCN_MSG_DONE) {
            Component *go = shortT && shortT->window
                                ? scnFindComponent(reinterpret_cast<Component *>(shortT->window), "GoButton")
                                : nullptr;
            if (!shortT || !shortT->window) {
                m->counter = 0;
                scnHighlightTrain(shortT);
            } else if (!go || guiState.hover != go) {
                m->counter = 0;
                scnHighlightComponent(go);
            } else {
                m->counter++;
            }
            if (m->counter < 180) return;
            m->status = SCN_MSG_DONE;
        }
        scnMessage(scnKey("BLK2"),
                   "If a train sees a Signal while trying to reserve a path, then it will stop reserving after that "
                   "tile, and can to that tile even if the path beyond is blocked.")
            ->status = SCN_MSG_INFO2;
        if (scnDelay(4, 30)) return;
        lock &= ~LOCK_ONE_WAY;
        m = scnMessage(scnKey("BLK3"), "Place a signal on the marked tile and let the short train go to it.");
        if (m->status != SCN_MSG_DONE) {
            if (!s->map.owners || !s->map.owners[31][28]) {
                m->counter = 0;
                highlightTile(28, 31);
                railGuidance(1);
                return;
            }
            if (!headDeepIn(shortT, 28, 31)) {
                if (shortT && shortT->phase == TRAIN_PHASE_RUNNING) {
                    m->counter = 1;
                } else if (m->counter++ > 60) {
                    scnWarn("You have blocked the path. Remove your signals and try again.");
                    railGuidance(0);
                }
                return;
            }
            m->status = SCN_MSG_DONE;
        }
        if (st->step < 8) {
            if (shortT) shortT->go = 0;
            scnMessage(scnKey("ARR0"), "Signals only work for trains that approach them from the front, that is the "
                                       "side with the lights.")
                ->status = SCN_MSG_INFO3;
            if (scnDelay(5, 30)) return;
            m = scnMessage(scnKey("ARR1"),
                           "Turn on Signal Arrows to show the intended direction of travel for signals on the map.");
            if (s->playerDisplayFlags & CGV_DISPLAY_SIGNAL_ARROWS) {
                m->status = SCN_MSG_DONE;
            } else {
                m->status = SCN_MSG_OPEN;
                scnHighlightNamed("ShowSignalArrowsToggleButton");
                scnRewind(m);
                return;
            }
            m = scnMessage(scnKey("FIX0"),
                           "Place signals on the marked tiles so the signal arrows match the direction of travel for "
                           "the long train. Click a signal after placing it to change its direction.");
            if (signalFacing(29, 30, false) && signalFacing(34, 32, true)) {
                m->status = SCN_MSG_DONE;
            } else {
                m->status = SCN_MSG_OPEN;
                highlightTile(29, 30);
                highlightTile(34, 32);
                scnRewind(m);
                return;
            }
            m = scnMessage(scnKey("FIX1"), "Place a signal on the marked tile, in the direction of travel for the "
                                           "short train.");
            if (signalFacing(33, 31, false)) {
                m->status = SCN_MSG_DONE;
            } else {
                m->status = SCN_MSG_OPEN;
                highlightTile(33, 31);
                scnRewind(m);
                return;
            }
            if (shortT) shortT->go = 1;
            m = scnMessage(scnKey("FIX2"),
                           "These signals prevent the trains from reserving the crossings until they get there. The "
                           "short train should now be able to reach East Station for loading.");
            uint32_t phase = shortT ? shortT->phase : TRAIN_PHASE_STOPPED;
            if (phase == TRAIN_PHASE_LOADING) {
                fanfare();
                st->step = 8;
                m->status = SCN_MSG_DONE;
                lock &= ~LOCK_SIGNAL_TYPE;
            } else if (phase == TRAIN_PHASE_RUNNING) {
                m->counter = 0;
                return;
            } else {
                if (m->counter++ <= 600) return;
                railGuidance(0);
                scnWarn("You have made a mistake. Remove your signals and try again.");
                return;
            }
        }
        lock &= ~LOCK_SIGNAL_TYPE;
        if (st->step <= 11) {
            scnMessage(scnKey("BAK0"), "There are two types of signals:\n- One-way signals CANNOT be passed "
                                       "backwards.\n- Back-traversable signals CAN (but trains prefer not to).")
                ->status = SCN_MSG_INFO;
            if (scnDelay(9, 30)) return;
            m = scnMessage(scnKey("BAK1"), "Select the back-traversable signal type.");
            if (m->status != SCN_MSG_DONE) {
                if (railGuidance(-1)) return;
                if (!s->railSettings.signal2) {
                    if (Window *options = rbOptionWindow())
                        scnHighlightChild(reinterpret_cast<Component *>(options), "Signal2ToggleButton");
                    else scnHighlightNamed("Signal2ToggleButton");
                    return;
                }
                m->status = SCN_MSG_DONE;
            }
            if (scnDelay(10, 30)) return;
            scnMessage(scnKey("BAK2"),
                       "Be warned: Back-traversable signals increase the risk of traffic jams as they allow trains to "
                       "the same track in both directions. However, they can be useful for tracks that are not used "
                       "by multiple trains at the same time.")
                ->status = SCN_MSG_INFO3;
            st->step = 12;
        }
    }
    lock &= ~(LOCK_ONE_WAY | LOCK_SIGNAL_TYPE);
    CGVScenarioMessage *fin =
        scnMessage(scnKey("FIN"),
                   "Add, remove, or modify signals to allow the short train to reach the Train Core: Convert the "
                   "existing signals to back-traversable, and add opposing signals on the other sides of the "
                   "crossings.\nCollect 150 Logs in the Train Core.");
    CGVIndustry *core = s->coreIndustry;
    if (fin->status == SCN_MSG_DONE || (core && core->stock[GOOD_LOGS] >= 150000)) {
        fin->status = SCN_MSG_DONE;
        sceneScenarioCompleted(cgvScene);
    }
}

// Finds the trains and stations in the scene record being started (cgvScene) and keeps their
// IDs. With check set it only checks: a missing one raises the load's bad-data exception, so
// that a saved game that cannot resume is refused as it loads.
void findObjects(bool check) {
    CGVScene *s = cgvScene;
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

void signalsResumeCheck() { findObjects(true); }

}  // namespace

const ScnTutorialHooks scnSignalsHooks = {signalsResumeCheck};

void cgvScenarioBeginSignals(uint32_t value, bool resume) {
    if (resume) {
        scnResume(signalsStep);
        findObjects(false);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    conf.townHallX = 30;
    conf.townHallY = 50;
    uint8_t heights[64 * 64];
    std::memset(heights, 12, sizeof heights);
    scnWorldInit(&conf, heights);
    build();
    scnStart(value);
}
