#pragma once
// A busy railway world built headless from a seed, for the simulation benchmark and the
// determinism tests: a generated map, then on it a grid of lines, each one a loop of
// electrified track with a turntable on a spur and inside it a farm, a fuel refinery, a
// geothermal plant and a steam power plant, each served by a station on the loop's long
// sides, the loops of a row joined one to the next; the Train Core in the first place of the
// grid; and electric trains made in the turntables, each carrying Produce from its own line's
// farm to the next line's refinery and that refinery's Fuel back to its own line's steam
// power plant (every other train the other way round), sent out. The geothermal plants and
// the steam power plants, which burn the Fuel as the trains and the grid draw power, keep the
// trains running, and every good ends where it is used up (the farms' fields replant
// themselves, the Produce becomes Fuel, the Fuel is burnt), so the cargo keeps moving however
// long the world runs. Everything goes through the constructors and map writes the game's own
// building uses, so the world saves, loads and steps like a played one. A bridge and a tunnel
// on a join, as the rail builder builds them, come on request (buildJoinPortals).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/CGVIDMap.h"
#include "src/GameConf.h"
#include "src/Markov.h"
#include "src/MapGen.h"
#include "src/Resources.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/structures/Farm.h"
#include "src/structures/FuelRefinery.h"
#include "src/structures/Geothermal.h"
#include "src/structures/PowerPlant.h"
#include "src/structures/Production.h"
#include "src/structures/Signal.h"
#include "src/structures/Storage.h"
#include "src/structures/Structure.h"
#include "src/structures/TrainCore.h"
#include "src/structures/TrainStation.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/Train.h"
#include "src/CGVNetMessage.h"
#include "src/tool/Destruction.h"
#include "src/tool/RailConstruction.h"

extern const KivDeclaration KIV_STRUCT_NetDestroy, KIV_STRUCT_NetRBBridge, KIV_STRUCT_NetRBTunnel;

namespace benchworld {

// A place of the grid: 64 x 16 tiles holding one line.
inline constexpr int32_t PLACE_W = 64, PLACE_H = 16;
// The loop inside a place: its top-left corner and size.
inline constexpr int32_t LOOP_X = 2, LOOP_Y = 3, LOOP_W = 56, LOOP_H = 9;
// Track tile: electrified, high-speed, plain track ground (as the rail builder lays it);
// pieces in the low byte.
inline constexpr uint32_t TRACK = 0x002000C0u;
inline constexpr uint32_t WE = 0x01, NS = 0x02, NW = 0x04, NE = 0x08, SW = 0x10, SE = 0x20;
// The Produce each farm holds when the world is built (thousandths).
inline constexpr int32_t FIRST_HARVEST = 100000;

// The name chain the structures name themselves from (the game loads its chains from the
// data tree, which a headless world does without): a few syllables, built once and kept.
inline void useNames() {
    static MarkovChain chain;
    static bool ready = [] {
        const char *texts[5] = {"", "bel", "ka", "ro", ""};
        const uint32_t counts[5] = {3, 3, 3, 3, 0};
        const uint32_t pairs[] = {1, 1, 2, 1, 3, 1, 2, 1, 3, 1, 4, 2, 1, 1, 3, 1, 4, 2, 1, 1, 2, 1, 4, 2};
        OutputBuffer buffer{0, nullptr};
        OutputStream out = memoryOutputStream(&buffer);
        markovTableWrite(&out, 5, texts, counts, pairs, 0, nullptr);
        InputStream in = memoryInputStream(out.written, buffer.data);
        markovChainInit(&chain, &in);
        ofree(__func__, "bench", __LINE__, buffer.data);
        return true;
    }();
    (void)ready;
    cgvProductionNames = cgvStationNames = cgvTurntableNames = cgvStorageNames = &chain;
}

// The four chains useNames points elsewhere, as a test finds them before it builds the world
// and puts them back after.
struct Names {
    MarkovChain *production, *station, *turntable, *storage;
};
inline Names namesInUse() { return {cgvProductionNames, cgvStationNames, cgvTurntableNames, cgvStorageNames}; }
inline void restoreNames(const Names &n) {
    cgvProductionNames = n.production, cgvStationNames = n.station;
    cgvTurntableNames = n.turntable, cgvStorageNames = n.storage;
}

struct Line {
    Turntable *turntable;
    TrainStation *a, *b;     // the refinery's, on the top and the bottom row
    CGVFuelRefinery *refinery;
    CGVFarm *farm;
    TrainStation *m;         // the farm's, on the top row
    CGVPowerPlant *steam;
    TrainStation *w;         // the steam power plant's, on the bottom row
    CGVGeothermalPlant *plant;
    int32_t x0, y0;          // the loop's top-left corner
    int32_t partner;         // the line joined to it on the same row (its index), or -1
};

struct World {
    TrainCore *core = nullptr;
    std::vector<Line> lines;
    uint32_t refused = 0;  // places left empty
};

// The map of a new game of size x size tiles (size x rows with rows) from the seed: the
// standard configuration's terrain generator, then the world built in the running scene
// record, cgvScene: headless by sceneWorldInitExt0 (after worldkit::ready, or in a scene test),
// or with its game screen by sceneInitExt0 when screen is set (a scene test that opens windows).
inline void newGame(uint16_t size, uint64_t seed, bool screen = false, uint16_t rows = 0) {
    CGVGameConf conf = cgvGameConfNormal();
    conf.seed = seed;
    conf.width = uint16_t(size + 1);
    conf.height = uint16_t((rows ? rows : size) + 1);
    std::vector<uint8_t> bitmap(size_t(conf.width) * conf.height);
    mapGenBitmap(bitmap.data(), &conf);
    mapGenDistance(bitmap.data(), conf.width, conf.height);
    if (screen) sceneInitExt0(&conf, bitmap.data());
    else sceneWorldInitExt0(cgvScene, &conf, bitmap.data());
}

// Whether a corner is a corner of a tile that a structure stands on.
inline bool cornerOwned(const CGVMap *map, int32_t cx, int32_t cy) {
    for (int32_t ty = cy - 1; ty <= cy; ty++)
        for (int32_t tx = cx - 1; tx <= cx; tx++)
            if (tx >= 0 && ty >= 0 && tx < int32_t(map->width) && ty < int32_t(map->height) && map->owners[ty][tx])
                return true;
    return false;
}

// Levels the corners of a rectangle of tiles to height h (as a scenario's landscaping does).
// Corners of a structure's tiles stay as they are, as the landscaping rules keep them: a
// structure's ground height comes from its corners when it is built and again when it is
// loaded, and a corner shared with a neighbouring place may lie under one.
inline void level(CGVMap *map, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t height) {
    for (int32_t cy = y; cy <= y + h && cy <= int32_t(map->height); cy++)
        for (int32_t cx = x; cx <= x + w && cx <= int32_t(map->width); cx++)
            if (!cornerOwned(map, cx, cy)) map->heights[cy][cx] = height;
}

inline void lay(CGVMap *map, int32_t x, int32_t y, uint32_t pieces) { cgvMapSetTile(map, x, y, TRACK | pieces); }

// A loop: rows y0 and y1 between columns x0 and x1, curves at the corners.
inline void loop(CGVMap *map, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t x = x0 + 1; x < x1; x++) {
        lay(map, x, y0, WE);
        lay(map, x, y1, WE);
    }
    for (int32_t y = y0 + 1; y < y1; y++) {
        lay(map, x0, y, NS);
        lay(map, x1, y, NS);
    }
    lay(map, x0, y0, SE);
    lay(map, x1, y0, SW);
    lay(map, x0, y1, NE);
    lay(map, x1, y1, NW);
}

// One-way signals that make the loop run clockwise in blocks: on the top row (running east)
// and the right side (south) as placed, on the bottom row (west) and the left side (north)
// turned round.
inline void signals(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const uint8_t ahead = cgvSignalBits(true, false, false), back = cgvSignalBits(true, false, true);
    for (int32_t x : {x0 + 3, x0 + 12, x0 + LOOP_W / 2 - 4, x0 + LOOP_W / 2 + 3, x1 - 6}) {
        cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x, y0, ahead);
        cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x, y1, back);
    }
    cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x1, y0 + LOOP_H / 2, ahead);
    cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x0, y0 + LOOP_H / 2, back);
}

// The line of the place whose top-left tile is (px, py); its turntable faces south onto the
// loop's top row, which branches there both ways.
inline Line line(int32_t px, int32_t py) {
    CGVMap *map = &cgvScene->map;
    int32_t x0 = px + LOOP_X, y0 = py + LOOP_Y, x1 = x0 + LOOP_W, y1 = y0 + LOOP_H;
    loop(map, x0, y0, x1, y1);
    Line l{};
    l.turntable = cgvTurntableNewL(__func__, "bench", __LINE__, cgvScene, x0 + 6, y0 - 1, 3);
    lay(map, x0 + 6, y0, WE | NW | NE);
    const uint16_t flags = CGV_PLATFORM_HIGH_SPEED | CGV_PLATFORM_ELECTRIFIED;
    // The refinery in the middle, with a station on each row.
    int32_t mid = x0 + LOOP_W / 2 - 2;
    l.refinery = fuelRefineryNewL(__func__, "bench", __LINE__, cgvScene, mid, y0 + 3, cgvIndustryNewL(__func__, "bench", __LINE__, cgvScene));
    l.a = cgvTrainStationNewL(__func__, "bench", __LINE__, cgvScene, mid, y0, 4, flags, l.refinery->s.industry, nullptr);
    l.b = cgvTrainStationNewL(__func__, "bench", __LINE__, cgvScene, mid, y1, 4, flags, l.refinery->s.industry, nullptr);
    // The farm west of it, its fields laid out around it on the free ground of the place, its
    // station on the top row. A first harvest in store: its fields ripen only some thousand
    // steps after they are laid out, and the first trains find loads.
    l.farm = farmNewL(__func__, "bench", __LINE__, cgvScene, x0 + 14, y0 + 3, cgvIndustryNewL(__func__, "bench", __LINE__, cgvScene));
    l.m = cgvTrainStationNewL(__func__, "bench", __LINE__, cgvScene, x0 + 14, y0, 4, flags, l.farm->s.industry, nullptr);
    l.farm->s.industry->stock[GOOD_PRODUCE] = FIRST_HARVEST;
    // The power: a geothermal plant east of the refinery and a steam power plant on ground
    // lowered to the sea's level (where the game places one), its station on the bottom row.
    l.plant = geothermalNewL(__func__, "bench", __LINE__, cgvScene, x0 + 34, y0 + 3, cgvIndustryNewL(__func__, "bench", __LINE__, cgvScene));
    level(map, x0 + 42, y0 + 3, 4, 4, map->seaLevel);
    l.steam = powerPlantNewL(__func__, "bench", __LINE__, cgvScene, x0 + 42, y0 + 3, cgvIndustryNewL(__func__, "bench", __LINE__, cgvScene));
    l.w = cgvTrainStationNewL(__func__, "bench", __LINE__, cgvScene, x0 + 40, y1, 4, flags, l.steam->s.industry, nullptr);
    signals(x0, y0, x1, y1);
    l.x0 = x0;
    l.y0 = y0;
    l.partner = -1;
    return l;
}

// Joins a line to the next one east on its row: a track east from the first loop's right
// side into the second's left side, and one west a few rows lower, each with a one-way
// signal, so that trains pass from loop to loop in the loops' own running direction.
inline void join(const Line &west, const Line &east) {
    CGVMap *map = &cgvScene->map;
    int32_t x1 = west.x0 + LOOP_W, x2 = east.x0, ya = west.y0 + 2, yb = west.y0 + 6;
    lay(map, x1, ya, NS | NE);
    lay(map, x2, ya, NS | NW);
    lay(map, x2, yb, NS | SW);
    lay(map, x1, yb, NS | SE);
    for (int32_t x = x1 + 1; x < x2; x++) {
        lay(map, x, ya, WE);
        lay(map, x, yb, WE);
    }
    cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x1 + 3, ya, cgvSignalBits(true, false, false));
    cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x1 + 3, yb, cgvSignalBits(true, false, true));
}

inline constexpr uint32_t ENGINES[5] = {RVT_HERMES, RVT_CORNELIUS, RVT_ZLOTNIK, RVT_NAISERU, RVT_EMILIA};

// A train of an electric engine, a small reefer and a small tanker in the line's turntable:
// it loads Produce at the farm of one line (its own), unloads it at the bottom station of the
// refinery of the other (the line joined to it, or its own when none), loads Fuel at that
// refinery's top station and unloads it at the first line's steam power plant; every other
// train the other way round. Sent out.
inline Train *train(const Line &l, const Line &other, uint32_t i) {
    Train *t = trainNewL(__func__, "bench", __LINE__, cgvScene, &l.turntable->depot, false);
    trainAddVehicle(t, ENGINES[i % 5]);
    trainAddVehicle(t, RVT_REEFER_SMALL);
    trainAddVehicle(t, RVT_TANKER_SMALL);
    bool back = (i / 5) % 2;
    const Line &from = back ? other : l, &to = back ? l : other;
    trainInsertOrder(t, 0, &from.m->s, 1);
    trainInsertOrder(t, 1, &to.b->s, 2);
    trainInsertOrder(t, 2, &to.a->s, 1);
    trainInsertOrder(t, 3, &from.w->s, 2);
    t->go = 1;
    return t;
}

// A train made in the line's turntable of the vehicles given (its engine first), with orders
// to the station and back into the turntable, sent out.
inline Train *shuttle(const Line &l, CGVStructure *station, std::initializer_list<uint32_t> vehicles) {
    CGVDepot *depot = &l.turntable->depot;
    Train *t = trainNewL(__func__, "bench", __LINE__, cgvScene, depot, false);
    for (uint32_t v : vehicles) trainAddVehicle(t, v);
    trainInsertOrder(t, 0, station, 0);
    trainInsertOrder(t, 1, &depot->s, 0);
    t->go = 1;
    return t;
}

// The running scene's Train Core's stock filled to its capacity, so that the player's actions
// a test plays never lack goods.
inline void fillCoreStock() {
    CGVIndustry *core = cgvScene->coreIndustry;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) core->stock[g] = core->capacity[g];
}

// The train of the ID in the scene (the running one unless given), or null.
inline Train *trainWithID(uint32_t id, const CGVScene *scene = cgvScene) {
    return static_cast<Train *>(cgvIDMapGet(&scene->trainIDs, id));
}

// The first structure a train names (an order's target, the served and traded structures, the
// shunt target, its depot) that the running scene no longer holds, as "train <ID>'s <what>";
// "" when every one is held.
inline std::string namedButGone() {
    std::set<const void *> held;
    for (const LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) held.insert(e->value.p);
    const AList &trains = cgvScene->map.trains;
    for (uint32_t n = 0; n < trains.count; n++) {
        auto *t = static_cast<Train *>(trains.data[n].p);
        std::string gone;
        auto named = [&](const void *s, const char *what) {
            if (s && !held.count(s) && gone.empty()) gone = "train " + std::to_string(t->id) + "'s " + what;
        };
        for (uint32_t i = 0; i < t->orders.count; i++) named(trainGetOrder(t, i)->target, "order");
        named(t->served.target, "served order");
        named(t->servedStructure, "served structure");
        named(t->lastStructure, "last structure");
        named(t->shunt.target, "shunt target");
        named(t->depot, "depot");
        if (!gone.empty()) return gone;
    }
    return "";
}

// A crowded railway: one-way signals every `spacing` tiles round each loop, in the loop's
// running direction, on every tile of plain straight track the loop has there (a station, a
// signal, the turntable's branch or a join stays as it is). With many trains on the loops
// they run in short blocks and wait before the signals, near the ends of their paths.
inline void signalsEvery(const World &w, int32_t spacing) {
    CGVMap *map = &cgvScene->map;
    const uint8_t ahead = cgvSignalBits(true, false, false), back = cgvSignalBits(true, false, true);
    auto place = [&](int32_t x, int32_t y, uint32_t piece, uint8_t bits) {
        if (map->owners[y][x] || (map->tiles[y][x] & 0x3F) != piece) return;
        cgvSignalNewL(__func__, "bench", __LINE__, cgvScene, x, y, bits);
    };
    for (const Line &l : w.lines) {
        const int32_t x0 = l.x0, y0 = l.y0, x1 = x0 + LOOP_W, y1 = y0 + LOOP_H;
        for (int32_t x = x0 + spacing; x < x1; x += spacing) {
            place(x, y0, WE, ahead);
            place(x, y1, WE, back);
        }
        for (int32_t y = y0 + spacing; y < y1; y += spacing) {
            place(x1, y, NS, ahead);
            place(x0, y, NS, back);
        }
    }
}

// Builds the world in the running scene (after newGame): as many places as the map holds,
// the first one the Train Core's, one step of the scene, and trains spread over the lines
// in turn. A place that
// holds a structure already, or that a constructor refuses, is left out.
inline World build(uint32_t trains) {
    CGVScene *s = cgvScene;
    CGVMap *map = &s->map;
    World w;
    useNames();
    const uint8_t ground = uint8_t(map->seaLevel + 4);
    const int32_t columns = map->width / PLACE_W, rows = map->height / PLACE_H;
    for (int32_t r = 0; r < rows; r++)
        for (int32_t c = 0, previous = -1; c < columns; c++) {
            int32_t px = c * PLACE_W, py = r * PLACE_H;
            // A place where the new game put something already (a dock) stays as it is.
            bool taken = false;
            for (int32_t y = py; y < py + PLACE_H && !taken; y++)
                for (int32_t x = px; x < px + PLACE_W && !taken; x++) taken = map->owners[y][x] != nullptr;
            if (taken) {
                w.refused++;
                previous = -1;
                continue;
            }
            level(map, px, py, PLACE_W, PLACE_H, ground);
            TRY
                if (!w.core) {
                    w.core = cgvTrainCoreNewL(__func__, "bench", __LINE__, cgvScene, px + 4, py + 4, 0, s->coreIndustry);
                } else {
                    w.lines.push_back(line(px, py));
                    int32_t index = int32_t(w.lines.size()) - 1;
                    if (previous >= 0) {
                        join(w.lines[size_t(previous)], w.lines[size_t(index)]);
                        w.lines[size_t(previous)].partner = index;
                        if (w.lines[size_t(index)].partner < 0) w.lines[size_t(index)].partner = previous;
                    }
                    previous = index;
                }
            CATCH(EX_ANY)
                w.refused++;
                previous = -1;
            END_TRY
        }
    cgvMapMarkAllDirty(map, CGV_CHUNK_DIRTY_GROUND | CGV_CHUNK_DIRTY_LAYERS);
    // One step before the trains come, as in a played game the grid runs before the first
    // train is bought: the electric trains then find the grid's supply ratio set.
    sceneStep(s);
    if (!w.lines.empty())
        for (uint32_t i = 0; i < trains; i++) {
            const Line &l = w.lines[i % w.lines.size()];
            train(l, l.partner >= 0 ? w.lines[size_t(l.partner)] : l, i);
        }
    return w;
}

// A straight run of tiles on a row, from x0 to x1: where a bridge or a tunnel stands, with its
// two ends.
struct Span {
    int32_t x0, x1, y;
};

// On the joins east of a line to the next one on its row, built by the rail builder's actions
// as a player builds them in the running scene: the track where they go demolished, a bridge
// over the eastbound join (four tiles from its fifth), and a tunnel of three tiles (from the
// fifth) through a ridge one height step high raised across the westbound join (as a
// scenario's landscaping raises it). The Train Core's stock, filled to its capacity first,
// pays for them. Each action goes to issue (kind, record), by default the action layer as it
// runs a player's.
struct JoinPortals {
    Span bridge, tunnel;
};
inline void issueAction(const KivDeclaration &kind, const void *record) { cgvNetActionImpl(cgvScene, &kind, record); }
template <class Issue = decltype(&issueAction)>
inline JoinPortals buildJoinPortals(const Line &west, Issue issue = issueAction) {
    CGVScene *s = cgvScene;
    fillCoreStock();
    const int32_t x = west.x0 + LOOP_W + 4;
    JoinPortals p{{x, x + 3, west.y0 + 2}, {x, x + 2, west.y0 + 6}};
    auto demolish = [&](const Span &span) {
        NetDestroy a{CGVCursor{span.x0, span.y, 0, 0}, CGVCursor{span.x1, span.y, 0, 0}};
        issue(KIV_STRUCT_NetDestroy, &a);
    };
    demolish(p.bridge);
    NetRBBridge bridge{CGVCursor{p.bridge.x0, p.bridge.y, 32768, 32768}, CGVCursor{p.bridge.x1, p.bridge.y, 32768, 32768},
                       true, true};
    issue(KIV_STRUCT_NetRBBridge, &bridge);
    demolish(p.tunnel);
    CGVMap *map = &s->map;
    const uint8_t ground = map->heights[p.tunnel.y][p.tunnel.x0];
    for (int32_t cx = p.tunnel.x0 + 1; cx <= p.tunnel.x1; cx++)
        for (int32_t cy = p.tunnel.y; cy <= p.tunnel.y + 1; cy++) map->heights[cy][cx] = uint8_t(ground + 1);
    NetRBTunnel tunnel{Point{p.tunnel.x0, p.tunnel.y}, true, true};
    issue(KIV_STRUCT_NetRBTunnel, &tunnel);
    return p;
}

}  // namespace benchworld
