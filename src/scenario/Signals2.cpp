// The fourth tutorial: common ways to use signals. A prepared oil and fuel network served by
// fourteen trains: a badly placed signal jams the oil line, the player clears the jam, then
// places one-way signals at a terminal and at a meeting place, signals two one-way lanes by
// dragging, puts a back-traversable signal where a branch crosses the lanes and signals an
// interchange over a bridge, until 1440 Fuel have been exported.
//
// The stages hold no pointers between steps: the objects they need are kept as their IDs and
// looked up in the world on every step, so demolishing one of them, or loading a game, never
// leaves them a dangling pointer; a missing object holds the tutorial where it is.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/contracts/Contract.h"
#include "src/res/ResourceSets.h"
#include "src/scenario/Scenario.h"
#include "src/scenario/Stages.h"
#include "src/cards/BuildCards.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/OilDerricks.h"
#include "src/structures/Port.h"
#include "src/structures/Portals.h"
#include "src/structures/Signal.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/scenario/Signals2";

namespace {

enum : uint32_t {
    OIL_TRAINS = 3,
    FUEL_TRAINS = 7,
    EXPORT_TRAINS = 3,
    FIRST_FUEL = OIL_TRAINS,
    IMPORT_TRAIN = FIRST_FUEL + FUEL_TRAINS,
    FIRST_EXPORT = IMPORT_TRAIN + 1,
    TRAIN_COUNT = FIRST_EXPORT + EXPORT_TRAINS,  // 14
};

// What the stages read, as IDs in the world they were found in (0: none).
struct Signals2Objects {
    uint32_t trains[TRAIN_COUNT];
    uint32_t westTurntable;
    uint32_t crudeOilStation, importStation, exportStation;
    uint32_t derricks, refinery;  // industries
};
Signals2Objects objects;
const CGVScene *objectsScene;

void findObjects(CGVScene *s, bool check);

Train *train(CGVScene *s, uint32_t i) {
    // Two games may be alive at once (a load builds the new one beside the running one).
    if (objectsScene != s) findObjects(s, false);
    return scnTrain(s, objects.trains[i]);
}

TrainStation *station(CGVScene *s, int32_t x, int32_t y, uint16_t length, uint16_t flags, CGVIndustry *industry,
                      const char *name) {
    size_t n = std::strlen(name) + 1;
    char *owned = static_cast<char *>(omalloc(__func__, VORN_SRC, __LINE__, n));
    if (!owned) THROW(EX_OUT_OF_MEMORY, "Out of memory");
    std::memcpy(owned, name, n);
    return cgvTrainStationNewL(__func__, VORN_SRC, __LINE__, s, x, y, length, flags, industry, owned);
}

void build(CGVScene *s) {
    CGVMap *map = &s->map;
    auto track = [map](int32_t x, int32_t y, uint32_t word) { cgvMapSetTile(map, x, y, word); };
    // The port's Food import, for the fuel trains' reefers.
    contractActivate(contractNew(s, contractTypeByName("portImportFood"), 0, 0), 0);
    TrainCore *core = cgvTrainCoreNewL(__func__, VORN_SRC, __LINE__, s, 32, 7, 0, s->coreIndustry);
    CGVDeposit oil{};
    oil.x = 4;
    oil.y = 8;
    oil.type = DEPOSIT_TYPE_OIL;
    pListAddV(&map->deposits, 1, &oil);
    CGVOilDerricks *derricks =
        oilDerricksNewL(__func__, VORN_SRC, __LINE__, s, 4, 8, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s));
    CGVIndustry *derrickIndustry = reinterpret_cast<CGVStructure *>(derricks)->industry;
    TrainStation *crude = station(s, 6, 7, 6, 0, derrickIndustry, "Crude Oil Station");
    track(5, 7, 0x200008);
    track(5, 6, 0x200012);
    track(5, 5, 0x200020);
    Turntable *west = cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 4, 6, 0);
    for (int32_t x = 6; x <= 11; x++) track(x, 5, 0x200001);
    track(12, 5, 0x200010);
    track(12, 6, 0x200008);
    track(13, 6, 0x200010);
    track(12, 7, 0x200001);
    track(13, 7, 0x200009);
    for (int32_t x = 14; x <= 16; x++) track(x, 7, 0x200001);
    track(17, 7, 0x200005);
    track(17, 6, 0x200020);
    for (int32_t x = 18; x <= 26; x++) {
        track(x, 7, 0x200001);
        track(x, 6, 0x200001);
    }
    track(27, 7, 0x200009);
    track(27, 6, 0x200010);
    for (int32_t x = 28; x <= 31; x++) track(x, 7, 0x200001);
    // The bad signal of the first lesson.
    cgvSignalNewL(__func__, VORN_SRC, __LINE__, s, 12, 7, 112);
    CGVFuelRefinery *refinery =
        fuelRefineryNewL(__func__, VORN_SRC, __LINE__, s, 56, 56, cgvIndustryNewL(__func__, VORN_SRC, __LINE__, s));
    CGVStructure *refineryStructure = reinterpret_cast<CGVStructure *>(refinery);
    station(s, 51, 54, 5, 0, refineryStructure->industry, "Fuel Station A");
    station(s, 51, 55, 5, 0, refineryStructure->industry, "Fuel Station B");
    // The two lanes, the diagonal down to the refinery and the loop at its stations.
    for (int32_t y = 11; y <= 39; y++) {
        track(33, y, 0x200002);
        track(34, y, 0x200002);
    }
    for (int32_t c = 33; c <= 45; c++) {
        track(c, c + 7, 0x200008);
        track(c + 1, c + 7, 0x200018);
        track(c + 2, c + 7, 0x200010);
    }
    track(46, 53, 0x200008);
    track(47, 53, 0x200018);
    track(48, 53, 0x200001);
    track(47, 54, 0x200008);
    track(48, 54, 0x200001);
    track(49, 53, 0x200001);
    track(49, 54, 0x200001);
    track(50, 53, 0x200001);
    track(50, 54, 0x200011);
    track(50, 55, 0x200008);
    track(51, 53, 0x200004);
    track(51, 52, 0x200020);
    for (int32_t x = 52; x <= 55; x++) track(x, 52, 0x200001);
    track(56, 52, 0x200010);
    track(56, 53, 0x200002);
    track(56, 54, 0x200006);
    track(56, 55, 0x200004);
    // The branch line from the Import Dock, crossing both lanes.
    CGVStructure *importDock = reinterpret_cast<CGVStructure *>(s->importDock);
    TrainStation *imports = station(s, 9, 27, 5, 0, importDock ? importDock->industry : nullptr, "Import Station");
    cgvTurntableNewL(__func__, VORN_SRC, __LINE__, s, 8, 27, 0);
    for (int32_t x = 14; x <= 32; x++) track(x, 27, 0x200001);
    track(33, 27, 0x200007);
    track(34, 27, 0x200006);
    CGVStructure *exportDock = reinterpret_cast<CGVStructure *>(s->exportDock);
    TrainStation *exports = station(s, 49, 35, 5, 0, exportDock ? exportDock->industry : nullptr, "Export Station");
    // The interchange: a bridge over the lanes.
    cgvBridgeNewL(__func__, VORN_SRC, __LINE__, s, cgvPortalEnds(32, 35, 35, 35), cgvPortalParams(12, 0, 0, 0));
    track(31, 35, 0x200008);
    track(31, 34, 0x200002);
    track(31, 33, 0x200020);
    track(32, 33, 0x200004);
    track(32, 32, 0x200020);
    track(33, 32, 0x200006);
    track(34, 34, 0x20000A);
    track(35, 34, 0x200001);
    for (int32_t x = 36; x <= 48; x++) {
        track(x, 34, 0x200001);
        track(x, 35, 0x200001);
    }
    track(49, 34, 0x200004);
    track(49, 33, 0x200020);
    for (int32_t x = 50; x <= 53; x++) track(x, 33, 0x200001);
    track(54, 33, 0x200010);
    track(54, 34, 0x200002);
    track(54, 35, 0x200004);

    // The trains, in the order the resume relies on.
    auto make = [&](CGVDepot *depot, std::initializer_list<uint32_t> vehicles) {
        Train *t = trainNewL(__func__, VORN_SRC, __LINE__, s, depot, true);
        for (uint32_t type : vehicles) trainAddVehicle(t, type);
        return t;
    };
    auto order = [](Train *t, CGVStructure *target, uint32_t kind, uint32_t resources, bool noWait) {
        uint32_t i = trainOrderCount(t);
        trainInsertOrder(t, i, target, kind);
        TrainOrder *o = trainGetOrder(t, i);
        if (resources) o->resourceMask = resources;
        if (noWait) o->waiting = 0;
    };
    CGVStructure *coreStructure = &core->depot.s;
    auto oilTrain = [&](CGVDepot *depot) {
        Train *t = make(depot, {RVT_DODO, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE,
                                RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE,
                                RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE});
        order(t, &crude->s, 1, 0, false);
        order(t, coreStructure, 2, 0, false);
    };
    oilTrain(&west->depot);
    oilTrain(&core->depot);
    oilTrain(&core->depot);
    for (uint32_t i = 0; i < FUEL_TRAINS; i++) {
        Train *t = make(&core->depot, {RVT_KOBOLD, RVT_REEFER_TINY, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE,
                                       RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE, RVT_TANKER_SMALL});
        order(t, coreStructure, 1, RES_OIL, false);
        order(t, coreStructure, 1, RES_FOOD, true);
        order(t, refineryStructure, 2, 0, true);
        order(t, refineryStructure, 1, 0, true);
        order(t, coreStructure, 2, RES_FUEL, false);
    }
    {
        Train *t = make(&core->depot, {RVT_KOBOLD, RVT_REEFER_SMALL, RVT_REEFER_SMALL});
        order(t, &imports->s, 1, 0, false);
        order(t, coreStructure, 2, 0, false);
    }
    for (uint32_t i = 0; i < EXPORT_TRAINS; i++) {
        Train *t = make(&core->depot, {RVT_KOBOLD, RVT_DODO, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE,
                                       RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE,
                                       RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE, RVT_TANKER_COMPOSITE});
        order(t, coreStructure, 1, RES_FUEL, false);
        order(t, &exports->s, 2, 0, false);
    }
}

// ---------------------------------------------------------------- what the stages read

// The first train station of the name, or null.
CGVStructure *stationNamed(CGVScene *s, const char *name) {
    for (const LHMapEntry *e = s->structureIDs.map.first; e; e = e->next) {
        auto *structure = static_cast<CGVStructure *>(e->value.p);
        if (structure->flags == CGV_TRAITS_TRAIN_STATION && structure->d.name && std::strcmp(structure->d.name, name) == 0)
            return structure;
    }
    return nullptr;
}

uint8_t groundAt(const CGVScene *s, int32_t x, int32_t y) {
    const CGVMap *map = &s->map;
    if (!map->tiles || x < 0 || y < 0 || x >= map->width || y >= map->height) return 0;
    return uint8_t(map->tiles[y][x] >> 16);
}
bool hasSignal(const CGVScene *s, int32_t x, int32_t y) { return groundAt(s, x, y) == CGV_SIGNAL_GROUND; }
// The signal byte of a tile that carries signals; 0 for any other tile.
uint8_t signalBits(const CGVScene *s, int32_t x, int32_t y) {
    return hasSignal(s, x, y) ? uint8_t(s->map.tiles[y][x] >> 8) : 0;
}
void highlightTile(CGVScene *s, int32_t x, int32_t y) { scnHighlightTiles(s, x, y, 1, 1); }

// A control of the train's window, or the train itself while its window is closed.
void highlightControl(CGVScene *s, Train *t, const char *name) {
    if (!t) return;
    if (t->window) scnHighlightChild(s, reinterpret_cast<Component *>(t->window), name);
    else scnHighlightTrain(s, t);
}

void setGo(CGVScene *s, uint32_t first, uint32_t count) {
    for (uint32_t i = first; i < first + count; i++)
        if (Train *t = train(s, i)) t->go = 1;
}

int64_t coreStock(const CGVScene *s, uint32_t good) {
    const CGVIndustry *core = s->coreIndustry;
    return core ? core->stock[good] : 0;
}

void fanfare() {
    if (sounds.smallestFanfare.impl) soundPlay(&sounds.smallestFanfare);
}

// Puts a signal of exactly these bits on a track tile (the player may have put one there, or
// taken the track away: then nothing).
void placeSignal(CGVScene *scene, int32_t x, int32_t y, uint8_t bits) {
    TRY
        if (CGVSignal *signal = cgvSignalOn(scene, x, y)) {
            bool upper = (bits & 0x10) != 0;
            uint8_t b = upper ? uint8_t(bits >> 4) : bits;
            cgvSignalSet(signal, upper, (b & 2) != 0, (b & 4) != 0);
        } else {
            cgvSignalNewL(__func__, VORN_SRC, __LINE__, scene, x, y, bits);
        }
    CATCH(EX_ANY)
        // No track there any more: the lanes keep the signals the player gave them.
    END_TRY
}

// The marker that walks down one lane and up the other, one tile every 4 steps: its walk is
// the sub-step (it starts again after 411 steps), its place a quarter of that.
void marchOn(CGVScenarioState *st) {
    uint32_t n = st->subStep + 1;
    st->subStep = n > 411 ? 0 : n;
}
void highlightMarch(CGVScene *s, uint32_t subStep) {
    int32_t q = int32_t(subStep / 4);
    if (q <= 28) highlightTile(s, 33, 11 + q);
    else if (q <= 41) highlightTile(s, q + 4, q + 11);
    else if (q <= 51) highlightTile(s, q + 4, 54);
    else if (q == 52) highlightTile(s, 56, 53);
    else if (q <= 58) highlightTile(s, 109 - q, 52);
    else if (q <= 60) highlightTile(s, 109 - q, 53);
    else if (q <= 73) highlightTile(s, 109 - q, 114 - q);
    else highlightTile(s, 34, 113 - q);
}

// The jam watch of the first phase: true once the second oil train is stuck behind the bad
// signal (both stopped, phase 1), else the two are sent on and the step ends.
bool jamWatch(CGVScene *s) {
    Train *a = train(s, 0), *b = train(s, 1);
    if (a && b && a->currentOrder == 1 && b->phase == TRAIN_PHASE_STOPPED) {
        a->go = 0;
        b->go = 0;
        s->scenarioState.step = 1;
        return true;
    }
    if (a) a->go = 1;
    if (b) b->go = 1;
    return false;
}

// ---------------------------------------------------------------- conditions, guides, actions

// A condition whose stage opens feature bits while it waits for the player (the lock shuts
// them again at the start of every step).
template <uint32_t BITS, ScnStageTest MET>
bool unlockedWhileOpen(ScnStageRun *run) {
    run->scene->state.featureLock &= ~BITS;
    return MET(run);
}

// The arrows on; while they are off the oil trains run on into the jam.
bool arrowsShown(ScnStageRun *run) {
    if (run->scene->screen->playerDisplayFlags & CGV_DISPLAY_SIGNAL_ARROWS) return true;
    if (run->state->step == 0) jamWatch(run->scene);
    return false;
}
void guideArrows(ScnStageRun *run) { scnHighlightNamed(run->scene, "ShowSignalArrowsToggleButton"); }

// Holds until the jam has formed.
bool untilJammed(ScnStageRun *run) { return run->state->step == 0 && !jamWatch(run->scene); }

bool badSignalRemoved(ScnStageRun *run) { return !hasSignal(run->scene, 12, 7); }
void guideStationSignal(ScnStageRun *run) { highlightTile(run->scene, 12, 7); }

bool secondTrainTurns(ScnStageRun *run) {
    Train *t = train(run->scene, 1);
    return t && t->phase == TRAIN_PHASE_TURNING;
}
void guideTurn(ScnStageRun *run) { highlightControl(run->scene, train(run->scene, 1), "TurnButton"); }

bool secondTrainReturns(ScnStageRun *run) {
    Train *t = train(run->scene, 1);
    return t && t->mode == 1;
}
void guideReturn(ScnStageRun *run) { highlightControl(run->scene, train(run->scene, 1), "ReturnToCoreButton"); }

bool stationSignalOneWay(ScnStageRun *run) { return signalBits(run->scene, 12, 7) == 16; }

bool sidingSignalOneWay(ScnStageRun *run) { return signalBits(run->scene, 5, 7) == 16; }
void guideSidingSignal(ScnStageRun *run) { highlightTile(run->scene, 5, 7); }

bool westMeetingSignal(const CGVScene *s) { return signalBits(s, 17, 6) == 5; }
bool eastMeetingSignal(const CGVScene *s) { return signalBits(s, 26, 7) == 16; }
bool meetingPlaceSignalled(ScnStageRun *run) { return westMeetingSignal(run->scene) && eastMeetingSignal(run->scene); }
void guideMeetingPlace(ScnStageRun *run) {
    if (!westMeetingSignal(run->scene)) highlightTile(run->scene, 17, 6);
    if (!eastMeetingSignal(run->scene)) highlightTile(run->scene, 26, 7);
}

// Rows that only send trains on, on every step they are reached.
bool sendOilTrains(ScnStageRun *run) {
    setGo(run->scene, 0, OIL_TRAINS);
    return false;
}
bool sendFuelTrains(ScnStageRun *run) {
    setGo(run->scene, FIRST_FUEL, FUEL_TRAINS);
    return false;
}
bool sendImportTrain(ScnStageRun *run) {
    setGo(run->scene, IMPORT_TRAIN, 1);
    return false;
}
bool sendExportTrains(ScnStageRun *run) {
    setGo(run->scene, FIRST_EXPORT, EXPORT_TRAINS);
    return false;
}

bool oilCollected(ScnStageRun *run) { return coreStock(run->scene, GOOD_OIL) > 899999; }
void oilFanfare(ScnStageRun *run) {
    fanfare();
    // One-way signals of opposite directions at the north ends of the two lanes.
    placeSignal(run->scene, 33, 11, 16);
    placeSignal(run->scene, 34, 11, 80);
}

// Six fuel trains on their way at once; until then the marker walks the lanes.
bool sixTrainsRunning(ScnStageRun *run) {
    uint32_t running = 0;
    for (uint32_t i = FIRST_FUEL; i < FIRST_FUEL + FUEL_TRAINS; i++)
        if (Train *t = train(run->scene, i); t && t->path) running++;
    if (running >= 6) return true;
    marchOn(run->state);
    return false;
}
void guideLanes(ScnStageRun *run) { highlightMarch(run->scene, run->state->subStep); }
void marchEnds(ScnStageRun *run) { run->state->subStep = 0; }

bool branchSignalBackTraversable(ScnStageRun *run) { return signalBits(run->scene, 32, 27) == 48; }
void guideBranchSignal(ScnStageRun *run) { highlightTile(run->scene, 32, 27); }

bool fuelCollected(ScnStageRun *run) { return coreStock(run->scene, GOOD_FUEL) > 5999999; }
void fuelFanfare(ScnStageRun *) { fanfare(); }

bool interchangeSignalled(ScnStageRun *run) { return hasSignal(run->scene, 32, 32) && hasSignal(run->scene, 35, 34); }
void guideInterchange(ScnStageRun *run) {
    highlightTile(run->scene, 32, 32);
    highlightTile(run->scene, 35, 34);
}

// The last objective: met once, the game is won on every step after.
bool fuelExported(ScnStageRun *run) {
    CGVScenarioMessage *m = run->message;
    auto *dock = reinterpret_cast<CGVPort *>(run->scene->exportDock);
    if (m->status == SCN_MSG_DONE || (dock && dock->exported[GOOD_FUEL] > 1439999)) {
        m->status = SCN_MSG_DONE;
        sceneScenarioCompleted(run->scene);
    }
    return false;
}

// ---------------------------------------------------------------- the stages

const ScnStage STAGES[] = {
    scnNote("OIL+", "To make an efficient railroad network, strategic use of signals is essential.", SCN_MSG_INFO),
    scnLatch("OIL1", "Turn on signal arrows.", arrowsShown, guideArrows),
    scnNote("OILB", "Bad signal use can cause traffic jams.", SCN_MSG_INFO),
    scnCustom(nullptr, nullptr, untilJammed),
    scnLatch("OIL2", "Remove the indicated signal. (Select the signal tool and ctrl-click or use the remove mode.)",
             unlockedWhileOpen<CGV_LOCK_ONE_WAY_SIGNALS, badSignalRemoved>, guideStationSignal),
    scnLatch("OIL3",
             "Occasionally it will not be possible to resolve the problem without moving the trains out of the way "
             "first. Turn this train around.",
             unlockedWhileOpen<CGV_LOCK_TRAIN_TURN, secondTrainTurns>, guideTurn),
    scnLatch("OIL4", "Instruct the train to return to the Train Core for now.",
             unlockedWhileOpen<CGV_LOCK_TRAIN_RETURN, secondTrainReturns>, guideReturn),
    scnUnlocking(scnLatch("OIL5",
                          "On the indicated tile, place a one-way signal matching the direction of travel for the "
                          "train on the station. This prevents trains from trying to enter the station from the this "
                          "end.",
                          stationSignalOneWay, guideStationSignal),
                 CGV_LOCK_ONE_WAY_SIGNALS),
    scnLatch("OIL6",
             "On the indicated tile, place a one-way signal with a similar direction. This will allow another train "
             "to come and wait on the side track until the station becomes free.",
             sidingSignalOneWay, guideSidingSignal),
    scnLatch("OIL7",
             "On a line with moderate traffic, you can deploy meeting places where the line splits into two one-way "
             "lanes, then merges back together. Signals should only be used on the separate lanes. Place signals on "
             "the indicated tiles, so that the signal arrows point toward the junctions.",
             meetingPlaceSignalled, guideMeetingPlace),
    scnCustom(nullptr, nullptr, sendOilTrains),
    scnNote("OIL8",
            "Always make sure your meeting places are longer than your trains, so their tails do not spill out onto "
            "the shared track and create a deadlock.",
            SCN_MSG_INFO3),
    scnWait(2, 120),
    scnUnlocking(scnLatch("OIL9", "Collect 900 Crude Oil in the Train Core. Help your trains if they get stuck.",
                          oilCollected, nullptr, oilFanfare),
                 CGV_LOCK_TRAIN_TURN | CGV_LOCK_TRAIN_RETURN),
    scnCustom(nullptr, nullptr, sendFuelTrains),
    scnNote("LAN0",
            "On a line with high traffic, use separate lanes with opposing directions all the way. For multiple "
            "trains to use a lane simultaneously, many signals are needed.",
            SCN_MSG_INFO),
    scnWait(3, 120),
    scnLatch("LAN1",
             "With the signal tool selected, drag and drop along the indicated lanes to quickly place many signals. "
             "Add enough correctly oriented signals that 6 trains are able to use the railroad at the same time.",
             sixTrainsRunning, guideLanes, marchEnds),
    scnCustom(nullptr, nullptr, sendImportTrain),
    scnNote("SID0",
            "Often, you want to branch off from a main line to allow a train to reach a side station. The cheapest "
            "solution is to just cut across the tracks. The problem is traffic is disrupted when trains reserve the "
            "crossing. You can reduce the disruption by placing signals wherever trains will enter the crossing.",
            SCN_MSG_INFO),
    scnWait(4, 120),
    scnUnlocking(scnLatch("SID1",
                          "Since this branch line has one lane only, it needs a back-traversable signal. Place a "
                          "back-traversable signal at the entrance from the branch line, oriented so the signal arrow "
                          "points to the crossing.",
                          branchSignalBackTraversable, guideBranchSignal),
                 CGV_LOCK_BACK_SIGNALS),
    scnLatch("FUEL", "Collect 6000 Fuel in the Train Core. Use the techniques you've learned if problems arise.",
             fuelCollected, nullptr, fuelFanfare),
    scnCustom(nullptr, nullptr, sendExportTrains),
    scnLatch("INT0",
             "A better, but more costly solution is to build an interchange using a tunnel or a bridge. Add signals "
             "in the indicated locations, preserving your lane directions.",
             interchangeSignalled, guideInterchange),
    scnNote("INT1", "You can add more signals to the path to the export dock to improve throughput.", SCN_MSG_INFO),
    scnWait(5, 120),
    scnCustom("EXP0", "Export 1440 Fuel. Fix your signals if the trains have trouble reaching the export dock.",
              fuelExported),
    scnEnd(),
};

void signals2Step(void *state) {
    CGVScene *s = scnStageScene(state);
    // Every feature is locked but what the stage reached on this step opens.
    s->state.featureLock = CGV_LOCK_EVERYTHING;
    scnRunStages(s, STAGES, nullptr);
}

// Finds what the stages need in the world and keeps their IDs. With check set it only
// checks: a missing object raises the load's bad-data exception (a saved game that cannot
// resume is refused as it loads).
void findObjects(CGVScene *s, bool check) {
    Signals2Objects found{};
    const char *missing = nullptr;
    char what[96] = "";
    CGVIndustry *derricks = scnIndustryOf(s, &oilDerricksCard), *refinery = scnIndustryOf(s, &fuelRefineryCard);
    if (!derricks) std::snprintf(what, sizeof what, "No such industry: %s", oilDerricksCard.name);
    else if (!refinery) std::snprintf(what, sizeof what, "No such industry: %s", fuelRefineryCard.name);
    found.derricks = scnIndustryID(derricks);
    found.refinery = scnIndustryID(refinery);
    const char *names[5] = {"Crude Oil Station", "Fuel Station A", "Fuel Station B", "Import Station",
                            "Export Station"};
    uint32_t ids[5] = {};
    for (int i = 0; i < 5; i++) {
        ids[i] = scnStructureID(stationNamed(s, names[i]));
        if (!ids[i] && !what[0]) std::snprintf(what, sizeof what, "No such train station: %s", names[i]);
    }
    found.crudeOilStation = ids[0];
    found.importStation = ids[3];
    found.exportStation = ids[4];
    CGVStructure *west = nullptr;
    if (s->map.owners && s->map.width > 4 && s->map.height > 6) west = s->map.owners[6][4];
    if (west && (west->flags & CGV_STRUCT_TURNTABLE)) found.westTurntable = west->id;
    else missing = "Missing west turntable";
    if (s->map.trains.count < TRAIN_COUNT) {
        if (!missing) missing = "Missing trains";
    } else {
        for (uint32_t i = 0; i < TRAIN_COUNT; i++) found.trains[i] = scnTrainID(static_cast<Train *>(s->map.trains.data[i].p));
    }
    if (check && (what[0] || missing)) THROW(EX_BAD_DATA, "%s", what[0] ? what : missing);
    // The check runs while the game being loaded is not the running one yet: it keeps what
    // the running tutorial holds.
    if (!check) {
        objects = found;
        objectsScene = s;
    }
}

void signals2ResumeCheck(CGVScene *scene) { findObjects(scene, true); }

void signals2Resume(CGVScene *scene) {
    scnResume(scene, signals2Step);
    findObjects(scene, false);
    if (CGVStructure *crude = scnStructure(scene, objects.crudeOilStation))
        sceneLookAt(float(crude->x + 3), float(crude->y + 1), 2.75f);
}

}  // namespace

const ScnTutorialHooks scnSignals2Hooks = {signals2ResumeCheck, signals2Resume};

void cgvScenarioBeginSignals2(uint32_t value, bool resume) {
    if (resume) {
        signals2Resume(cgvScene);
        return;
    }
    CGVGameConf conf = scnConfig(64, 64);
    conf.contractlessExports = 1;
    conf.townHallX = 30;
    conf.townHallY = 50;
    uint8_t heights[64 * 64];
    std::memset(heights, 11, sizeof heights);
    CGVScene *s = scnWorldInit(&conf, heights);
    build(s);
    scnStart(s, value);
}
