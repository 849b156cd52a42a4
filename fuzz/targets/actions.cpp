// Game actions played on a live world, then saved and loaded: what a game can reach by its
// own actions and steps, its own save must carry. The first byte chooses the world: odd, the
// signals tutorial begun (its feature lock in force); else with bit 2 set a busy railway with
// a bridge, a tunnel and a storage (below); else with bit 1 clear the benchmark's busy
// railway (128 x 48 tiles, seed 2, twelve trains setting off from their turntables, contracts
// active); with bit 1 set a crowded one (the same map with forty trains, one-way signals
// every three tiles round the loops, every other train calling at its turntable, run a
// while: trains wait before signals, brake near the ends of their paths and run into their
// turntables). The railway with a bridge and a tunnel has them on the join of its two joined
// lines, which the trains between those lines cross, and on its first line a storage of Fuel
// with a station of its own that the trains there load from, run until they have emptied it
// (one of them stands there waiting for more, another is on its way). Then records, each a
// byte of steps to run and either one message as a datagram carries it (its name's length,
// the name, the encoded record) or, after a name length of 0, an aimed action of three bytes,
// or after a name length of 1 (no message's name is so short) an aimed removal of three bytes
// (both below), run as the lockstep session runs a game action (offline). After each
// record's steps, after each of the first few steps that follow an action and after an
// action the input ends with, the game is saved and the save loaded into a fresh scene: a
// step that raises, a save the load refuses or a loaded game that hashes other than the one
// that saved it is a finding.
//
// An aimed action gives its order where a random one seldom lands: to a train near the end of
// its path, braking, or running into a depot, or it builds on a tile a running train has
// booked ahead of it. Its bytes are what, which and arg:
// - what even: an order to a train. Bits 1-2 of what choose the trains it picks from (0 every
//   train; 1 those moving within two tiles of their path's end; 2 those on their way into a
//   depot at their path's end; 3 those braking), which picks one of them (modulo their count,
//   the nearest the end of its path first), arg the order (modulo 6: stop, go, turn round,
//   skip to the next order, skip back, return to the Train Core).
// - what odd: a build on a booked tile. which picks one of the moving trains with track
//   booked ahead of its head, bits 4-7 of what one of those booked steps (modulo their
//   count), bits 1-3 of what the rail builder's action on its tile (modulo 6: a turntable
//   facing arg's bits 0-1, connected when bit 2 is set; a station of 1 + arg % 5 tiles across
//   or along the track by bit 3; a signal, one-way or back-traversable by bit 0, or removed
//   by bit 1; a conversion by arg's bits; the tile's demolition; a track line from it to a
//   tile arg's bits put within 3 tiles).
//
// An aimed removal takes away a structure next to a train, in the state bits 0-1 of what
// choose, with the structures it picks from: 0 trains arriving (braking, within two tiles of
// their path's end or running into a depot there), the structures from the head's step to the
// path's end and the building the station it makes for serves; 1 trains at rest and 2 moving
// ones, the depot they are in or setting off from, the buildings they trade or last traded
// with (a storage) and the structures under them (a train just out of a turntable or a
// station still on its tile); 3 moving trains with track booked ahead of the head, the
// structures on those booked steps (a bridge or tunnel by its portal). arg's bits 0-1 choose
// the removal and what it takes, of the structures whose removal would be done now (a
// turntable with no train in it, a station with none on the tiles that would go): 0 the rail
// builder's removal of a turntable, bridge or tunnel (its intense flag by bit 2); 1 the
// demolition of the rectangle from the structure's tile to a tile arg's bits 2-7 put within
// 3 tiles (any structure with a removal, no train on that tile); 2 the rail builder's
// truncation of that rectangle (stations; every station in it, as the tool sends it); 3 the
// rail builder's signal removal (signals: the half of the tile arg's bits 2-3 point at,
// back-traversable by bit 4). which picks one of the trains that have such a structure (the
// nearest the end of its path first), bits 2-7 of what one of its structures (modulo their
// count, in the order above, along the path). While no train has one, the game runs on a
// step at a time, up to 255 steps, until one has.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/Main.h"
#include "src/MapPortals.h"
#include "src/StateHash.h"
#include "src/scenario/Scenario.h"
#include "src/structures/TrainStation.h"
#include "src/tool/Destruction.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StorageTools.h"
#include "src/tool/StructureBuild.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"
#include "fuzz/FuzzKit.h"
#include "testkit/BenchWorld.h"
#include "testkit/WorldKit.h"

extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn, KIV_STRUCT_NetOrderSkip,
    KIV_STRUCT_NetReturnToCore, KIV_STRUCT_NetRBTurntable, KIV_STRUCT_NetRBTrainStation, KIV_STRUCT_NetRBPlaceSignal,
    KIV_STRUCT_NetRBConvert, KIV_STRUCT_NetDestroy, KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetSBDestroy,
    KIV_STRUCT_NetRBTrunc, KIV_STRUCT_NetStorageBuild;

namespace {

constexpr int MAX_RECORDS = 32;
constexpr uint32_t WATCHED_STEPS = 4;

std::vector<uint8_t> saveBytes() {
    return fuzzkit::written([](OutputStream *out) { sceneSave(cgvScene, out); });
}

std::vector<Train *> trains() {
    std::vector<Train *> all;
    const AList *list = &cgvScene->map.trains;
    for (uint32_t i = 0; i < list->count; i++) all.push_back(static_cast<Train *>(list->data[i].p));
    return all;
}

std::vector<uint8_t> railwaySave() {
    benchworld::newGame(128, 2, false, 48);
    benchworld::build(12);
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);
    return bytes;
}

// The crowded railway, run until its trains have spread out over the loops. Every other
// train calls at its line's turntable between its stations, running into it and out again.
std::vector<uint8_t> crowdedSave() {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(40);
    benchworld::signalsEvery(w, 3);
    const AList *trains = &cgvScene->map.trains;
    for (uint32_t i = 0; i < trains->count && !w.lines.empty(); i += 2) {
        Turntable *home = w.lines[i % w.lines.size()].turntable;
        trainInsertOrder(static_cast<Train *>(trains->data[i].p), 1, &home->depot.s, 0);
    }
    for (int i = 0; i < 1200; i++) sceneStep(cgvScene);
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);
    return bytes;
}

// West of the line's loop, by its left side below the signal there, a storage building with a
// unit of Fuel, built by the storage tool's actions, holding two and a half small tankers'
// loads, and a station of four tiles on that side serving it, built by the rail builder's;
// the trains that load Fuel at the line's refinery load Fuel there first (a storage gives
// only the good an order asks for).
void fuelStorage(const benchworld::Line &l) {
    CGVScene *s = cgvScene;
    const int32_t y = l.y0 + benchworld::LOOP_H / 2 + 2;
    const CGVCursor at{l.x0 - 1, y, 32768, 32768}, unit{l.x0 - 2, y, 32768, 32768};
    NetStorageBuild building{at, at, STORAGE_MODE_BUILDING, false}, fuel{unit, unit, int32_t(RES_FUEL), false};
    cgvNetActionImpl(s, &KIV_STRUCT_NetStorageBuild, &building);
    CGVStructure *storage = s->map.owners[at.y][at.x];
    if (!storage || !storage->industry) return;
    cgvNetActionImpl(s, &KIV_STRUCT_NetStorageBuild, &fuel);
    storage->industry->stock[GOOD_FUEL] = 40000;
    NetRBTrainStation platform{CGVCursor{l.x0, y + 1, 32768, 0}, storage->id, 4, true, true, true};
    cgvNetActionImpl(s, &KIV_STRUCT_NetRBTrainStation, &platform);
    CGVStructure *station = s->map.owners[y][l.x0];
    if (!station || station->flags != CGV_TRAITS_TRAIN_STATION) return;
    for (Train *t : trains())
        if (trainOrderCount(t) == 4 && trainGetOrder(t, 2)->target == &l.a->s) {
            trainInsertOrder(t, 0, station, 1);
            trainGetOrder(t, 0)->resourceMask = RES_FUEL;
            t->currentOrder = 0;
        }
}

// The busy railway with a bridge and a tunnel on every join of two lines, built by the rail
// builder's actions, and a storage of Fuel on the first line, all before the trains set off,
// run until the storage's trains have emptied it: the trains between the joined lines run
// over the bridge one way and through the tunnel the other.
std::vector<uint8_t> portalsAndStorageSave() {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(12);
    for (size_t i = 0; i < w.lines.size(); i++)
        if (w.lines[i].partner > int32_t(i)) benchworld::buildJoinPortals(w.lines[i]);
    if (!w.lines.empty()) fuelStorage(w.lines[0]);
    for (int i = 0; i < 3300; i++) sceneStep(cgvScene);
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);
    return bytes;
}

std::vector<uint8_t> tutorialSave() {
    scnHeadless = true;
    cgvScenarioInfo(CGV_SCENARIO_SIGNALS)->begin(CGV_SCENARIO_SIGNALS, false);
    scnHeadless = false;
    sceneStep(cgvScene);  // the tutorial's first step sets its feature lock
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);
    return bytes;
}

[[noreturn]] void finding(const char *what, const char *detail) { fuzzkit::finding("actions", what, detail); }

using fuzzkit::lastMessage;

void step() {
    TRY
        sceneStep(cgvScene);
    CATCH(EX_ANY)
        finding("a step raised", lastMessage());
    END_TRY
}

bool moving(const Train *t) {
    return t->path && t->phase >= TRAIN_PHASE_RUNNING && t->phase <= TRAIN_PHASE_BRAKING_STOP;
}

// Whether the train's path ends in a depot (one of its last two steps, the end and the step
// beyond, on a depot's tile), booked that far or not.
bool intoDepot(const Train *t) {
    if (!t->path || t->depot) return false;
    const CGVMap *map = &t->scene->map;
    const uint32_t n = cgvPathCount(t->path);
    for (uint32_t i = n >= 2 ? n - 2 : 0; i < n; i++) {
        const CGVPathStep *s = cgvPathGetStep(t->path, i);
        if (s->x < 0 || s->y < 0 || s->x >= int32_t(map->width) || s->y >= int32_t(map->height)) continue;
        const CGVStructure *owner = map->owners[s->y][s->x];
        if (owner && (owner->flags & CGV_STRUCT_DEPOT)) return true;
    }
    return false;
}

// The trains of one kind (see the top of the file).
bool ofKind(Train *t, uint32_t kind) {
    switch (kind) {
    case 1: return moving(t) && t->head + 2 * CGV_PATH_TILE >= cgvPathEnd(t->path);
    case 2: return intoDepot(t);
    case 3: return t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP;
    default: return true;
    }
}

// How far the train's head is from its path's end (the farthest for a train without a path).
uint64_t leftToRun(const Train *t) {
    if (!t->path) return ~uint64_t(0);
    uint64_t end = cgvPathEnd(t->path);
    return end > t->head ? end - t->head : 0;
}

void order(uint8_t what, uint8_t which, uint8_t arg) {
    std::vector<Train *> picked;
    for (Train *t : trains())
        if (ofKind(t, (what >> 1) & 3)) picked.push_back(t);
    if (picked.empty()) return;
    // Nearest the end of its path first.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Train *a, const Train *b) { return leftToRun(a) < leftToRun(b); });
    const uint32_t id = picked[which % picked.size()]->id;
    switch (arg % 6) {
    case 0:
    case 1: {
        NetTrainGo a{id, arg % 6 == 1};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTrainGo, &a);
        break;
    }
    case 2: {
        NetTrainTurn a{id, true};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTrainTurn, &a);
        break;
    }
    case 3:
    case 4: {
        NetOrderSkip a{id, arg % 6 == 4};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetOrderSkip, &a);
        break;
    }
    default: {
        NetReturnToCore a{id, true};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetReturnToCore, &a);
        break;
    }
    }
}

void build(uint8_t what, uint8_t which, uint8_t arg) {
    // The booked steps ahead of each moving train's head.
    std::vector<std::pair<Train *, uint32_t>> ahead;  // a train and its first booked step ahead
    for (Train *t : trains()) {
        if (!moving(t)) continue;
        uint32_t head = cgvPathStepAt(t->path, t->head, 0);
        if (head + 1 < t->path->reservedEnd) ahead.push_back({t, head + 1});
    }
    if (ahead.empty()) return;
    auto [t, first] = ahead[which % ahead.size()];
    const CGVPathStep *s = cgvPathGetStep(t->path, first + (what >> 4) % (t->path->reservedEnd - first));
    if (s->kind != 0) return;  // inside a tunnel or on a bridge: no tile of its own to build on
    const int32_t x = s->x, y = s->y;
    const CGVCursor at{x, y, 32768, 32768};
    switch (((what >> 1) & 7) % 6) {
    case 0: {
        NetRBTurntable a{Point{x, y}, uint8_t(arg & 3), (arg & 4) != 0};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTurntable, &a);
        break;
    }
    case 1: {
        NetRBTrainStation a{at, 0, uint8_t(1 + arg % 5), (arg & 8) != 0, true, true};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrainStation, &a);
        break;
    }
    case 2: {
        NetRBPlaceSignal a{at, (arg & 2) != 0, (arg & 1) != 0};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &a);
        break;
    }
    case 3: {
        NetRBConvert a{Point{x, y}, Point{x, y}, (arg & 1) != 0, (arg & 2) != 0, (arg & 4) != 0};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBConvert, &a);
        break;
    }
    case 4: {
        NetDestroy a{at, at};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &a);
        break;
    }
    default: {
        const CGVCursor to{x + int32_t(arg & 7) - 3, y + int32_t((arg >> 3) & 7) - 3, 32768, 32768};
        NetRBDrawLine a{};
        a.start = at;
        a.cur = to;
        a.mode = uint8_t(arg >> 6);
        a.highSpeed = a.electrified = true;
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBDrawLine, &a);
        break;
    }
    }
}

// A structure an aimed removal may take, and the tile it was found on.
struct Found {
    CGVStructure *s;
    int32_t x, y;
};

void add(std::vector<Found> &found, const Found &f) {
    for (const Found &g : found)
        if (g.s == f.s && g.x == f.x && g.y == f.y) return;
    found.push_back(f);
}

// A structure the train names, at its own tile.
void addNamed(std::vector<Found> &found, CGVStructure *s) {
    if (s) add(found, {s, s->x, s->y});
}

// The structure of a path step, if any: the owner of its tile, or the bridge or tunnel a
// step inside one lies in (found at its first end).
void addStep(std::vector<Found> &found, CGVPath *path, uint32_t i) {
    const CGVPathStep *s = cgvPathGetStep(path, i);
    const CGVMap *map = &cgvScene->map;
    Found f{nullptr, s->x, s->y};
    if (s->kind != 0) {
        if (Portal *p = cgvPathsPortalAt(&map->paths, s)) f = {&p->s, p->x1, p->y1};
    } else if (s->x >= 0 && s->y >= 0 && s->x < int32_t(map->width) && s->y < int32_t(map->height)) {
        f.s = map->owners[s->y][s->x];
    }
    if (!f.s) return;
    add(found, f);
}

// The structures next to the train in the state (see the top of the file); none when the
// train is not in that state.
std::vector<Found> nextTo(Train *t, uint32_t state) {
    std::vector<Found> found;
    CGVPath *path = t->path;
    const bool runs = moving(t);
    switch (state) {
    case 0:
        if (!runs || !(ofKind(t, 1) || ofKind(t, 3) || intoDepot(t))) break;
        for (uint32_t i = cgvPathStepAt(path, t->head, 0); i < cgvPathCount(path); i++) addStep(found, path, i);
        if (const CGVStructure *target = t->served.target)
            addNamed(found, target->industry ? target->industry->owner : nullptr);
        break;
    case 1:
    case 2:
        if (runs != (state == 2)) break;
        if (t->depot) addNamed(found, &t->depot->s);
        addNamed(found, t->servedStructure);
        addNamed(found, t->lastStructure);
        if (path && cgvPathCount(path)) {
            const uint32_t head = cgvPathStepAt(path, t->head, 0);
            for (uint32_t i = cgvPathStepAt(path, t->head > t->length ? t->head - t->length : 0, 0); i <= head; i++)
                addStep(found, path, i);
        }
        break;
    default:
        if (!runs) break;
        for (uint32_t i = cgvPathStepAt(path, t->head, 0) + 1; i < path->reservedEnd; i++) addStep(found, path, i);
        break;
    }
    return found;
}

// A removal's two corners (a single tile's cursor, the rectangle's far corner) and the cursor
// of a signal removal.
struct Corners {
    CGVCursor at, to, half;
};
Corners corners(const Found &f, uint8_t arg) {
    return {CGVCursor{f.x, f.y, 32768, 32768},
            CGVCursor{f.x + int32_t((arg >> 2) & 7) - 3, f.y + int32_t((arg >> 5) & 7) - 3, 32768, 32768},
            CGVCursor{f.x, f.y, uint16_t(arg & 4 ? 49152 : 16384), uint16_t(arg & 8 ? 49152 : 16384)}};
}

// The truncation's rectangle and biases as the rail builder makes them from a drag.
NetRBTrunc truncation(const Corners &c) {
    const CGVRect r = rcTruncRect(cgvScene, c.at, c.to);
    return {0, Rectangle{r.x, r.y, r.width, r.height}, int64_t(c.at.x) > int64_t(r.x) + r.width / 2,
            int64_t(c.at.y) > int64_t(r.y) + r.height / 2};
}

// The stations the truncation meets, as the rail builder finds them.
std::vector<TrainStation *> stationsIn(const NetRBTrunc &a) {
    const CGVMap *map = &cgvScene->map;
    std::vector<TrainStation *> met;
    for (int32_t y = a.rem.y; y < a.rem.y + a.rem.h; y++)
        for (int32_t x = a.rem.x; x < a.rem.x + a.rem.w; x++) {
            CGVStructure *o = map->owners[y][x];
            auto *st = reinterpret_cast<TrainStation *>(o);
            if (o && o->flags == CGV_TRAITS_TRAIN_STATION && std::find(met.begin(), met.end(), st) == met.end())
                met.push_back(st);
        }
    return met;
}

// Whether the removal (arg's bits 0-1) takes the structure, and would be done now.
bool takes(const Found &f, uint8_t arg) {
    CGVStructure *s = f.s;
    CGVStash price{};
    switch (arg & 3) {
    case 0: return s->remove && (s->flags & (CGV_STRUCT_TURNTABLE | CGV_STRUCT_PORTAL)) && s->remove(s, price) == 0;
    case 1: {
        // The tool's preview of the structure's own tile (the rest of the rectangle may hold
        // what the demolition passes over).
        const CGVCursor at = corners(f, arg).at;
        uint8_t valid = 0;
        DestructionState st{&at, &at, 0, 0, 0, price, &valid, cgvScene};
        return s->remove && cgvDestructionScan(&st, false) == DS_OK;
    }
    case 2: {
        // The tool sends nothing when a train stands where one of the stations would go.
        if (s->flags != CGV_TRAITS_TRAIN_STATION) return false;
        const NetRBTrunc a = truncation(corners(f, arg));
        const CGVRect r{a.rem.x, a.rem.y, a.rem.w, a.rem.h};
        for (TrainStation *st : stationsIn(a))
            if (cgvTrainStationRemoveArea(st, &r, a.biasX, a.biasY, price) == CGV_TS_AREA_BLOCKED) return false;
        return true;
    }
    default: {
        if (s->flags != CGV_TRAITS_SIGNAL) return false;
        const NetRBPlaceSignal a{corners(f, arg).half, true, (arg & 16) != 0};
        return rcPlaceSignals(cgvScene, &a, false) == 0;
    }
    }
}

// The trains in the state with structures the removal takes, and those structures.
std::vector<std::pair<Train *, std::vector<Found>>> removable(uint32_t state, uint8_t arg) {
    std::vector<std::pair<Train *, std::vector<Found>>> picked;
    for (Train *t : trains()) {
        std::vector<Found> found = nextTo(t, state);
        std::erase_if(found, [&](const Found &f) { return !takes(f, arg); });
        if (!found.empty()) picked.push_back({t, std::move(found)});
    }
    // Nearest the end of its path first.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const auto &a, const auto &b) { return leftToRun(a.first) < leftToRun(b.first); });
    return picked;
}

void takeAway(uint8_t what, uint8_t which, uint8_t arg) {
    auto picked = removable(what & 3, arg);
    for (int wait = 0; picked.empty() && wait < 255; wait++) {
        step();
        picked = removable(what & 3, arg);
    }
    if (picked.empty()) return;
    const std::vector<Found> &found = picked[which % picked.size()].second;
    const Found f = found[(what >> 2) % found.size()];
    const Corners c = corners(f, arg);
    switch (arg & 3) {
    case 0: {
        NetSBDestroy a{f.s->id, (arg & 4) != 0};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetSBDestroy, &a);
        break;
    }
    case 1: {
        NetDestroy a{c.at, c.to};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &a);
        break;
    }
    case 2: {
        // Every station in the rectangle, as the tool sends them: their IDs first, since a
        // truncation may dispose its station.
        NetRBTrunc a = truncation(c);
        std::vector<uint32_t> ids;
        for (const TrainStation *st : stationsIn(a)) ids.push_back(st->s.id);
        for (uint32_t id : ids) {
            a.trainStationID = id;
            cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBTrunc, &a);
        }
        break;
    }
    default: {
        NetRBPlaceSignal a{c.half, true, (arg & 16) != 0};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetRBPlaceSignal, &a);
        break;
    }
    }
}

// An aimed action or removal (see the top of the file), run as the action layer runs a
// player's.
void aimed(InputStream *in, bool removal) {
    uint8_t b[3];
    inputStreamReadFullyL(in, "actions", VORN_SRC, __LINE__, 3, b);
    if (removal) takeAway(b[0], b[1], b[2]);
    else if (b[0] & 1) build(b[0], b[1], b[2]);
    else order(b[0], b[1], b[2]);
}

// The running game saved, loaded into a fresh headless scene and hashed; the running scene
// stays.
void saveAndLoad() {
    CGVScene *running = cgvScene;
    const uint64_t hash = cgvStateHash(running);
    std::vector<uint8_t> bytes;
    TRY
        bytes = saveBytes();
    CATCH(EX_ANY)
        finding("the game failed to save", lastMessage());
    END_TRY
    cgvScene = sceneSpareRecord();
    sceneWorldInit0(cgvScene);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    TRY
        sceneLoad(cgvScene, &in);
    CATCH(EX_ANY)
        finding("the game's own save failed to load", lastMessage());
    END_TRY
    if (cgvStateHash(cgvScene) != hash) finding("the reloaded game hashes differently", nullptr);
    dispose(&cgvScene->disposable);
    cgvScene = running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = [] {
        worldkit::ready();
        cgvNetMessageTablesInit(&mainDisp);
        return true;
    }();
    (void)tables;
    static const std::vector<uint8_t> worlds[4] = {railwaySave(), tutorialSave(), crowdedSave(),
                                                   portalsAndStorageSave()};
    if (size < 1) return 0;
    const std::vector<uint8_t> &world = worlds[data[0] & 1 ? 1 : data[0] & 4 ? 3 : data[0] & 2 ? 2 : 0];
    data++, size--;
    sceneWorldInit0(cgvScene);
    InputStream saved = memoryInputStream(world.size(), world.data());
    sceneLoad(cgvScene, &saved);
    // A loaded tutorial goes on as the game starts it: its step registered (no window here).
    if (cgvScene->scenarioState.scenario) cgvScenarioStateResume(&cgvScene->scenarioState);
    InputStream in = memoryInputStream(size, data);
    // The first steps after an action are each saved and loaded: what an order starts (a
    // train braking, turning, planning anew) may last only a few steps.
    uint32_t watched = 0;
    for (int record = 0; record < MAX_RECORDS && in.remaining > 0; record++) {
        uint8_t steps = 0;
        inputStreamReadFullyL(&in, "actions", VORN_SRC, __LINE__, 1, &steps);
        for (uint32_t i = 0; i < steps; i++) {
            step();
            if (watched) {
                watched--;
                if (i + 1 < steps) saveAndLoad();  // (the record's last step is saved below)
            }
        }
        watched = 0;
        saveAndLoad();
        if (in.remaining == 0) break;
        bool bad = false;
        fuzzkit::answer(fuzzkit::ANSWERS, [&] {
            uint8_t length = 0;
            inputStreamReadFullyL(&in, "actions", VORN_SRC, __LINE__, 1, &length);
            if (length <= 1) {
                aimed(&in, length == 1);
                return;
            }
            char name[256];
            inputStreamReadFullyL(&in, "actions", VORN_SRC, __LINE__, length, name);
            name[length] = 0;
            bad = true;
            CGVNetMessage *m = cgvNetMessageRead(&in, name);
            bad = false;
            TRY
                if (kivGetAttribute(m->type, "netAction")) cgvNetActionRun(cgvScene, m);
            CATCH(EX_ANY)
                OFREE(m);
                RETHROW();
            END_TRY
            OFREE(m);
        });
        if (bad) break;  // the rest of the input is no message
        watched = WATCHED_STEPS;
    }
    if (watched) saveAndLoad();  // an action the input ends with, as the game stands after it
    dispose(&cgvScene->disposable);
    return 0;
}
