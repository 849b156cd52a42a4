#pragma once
// A whole game played through the player's game actions, as the tools issue them, on a new
// standard game: the plan of a first network beside the Export Dock (found with the tools'
// own checks), then the opening moves: an export contract chosen, the Train Core placed, a
// loop of track laid through it with the rail builder, a station connected to the Export
// Dock, a card bought in the shop, and a train built in the core that loads a good of the
// core's stock and unloads it at the station. The headless whole-game test runs it until
// the contract completes; the panel display tests show the network it builds.
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "src/CGVNetMessage.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/contracts/Contract.h"
#include "src/contracts/ResourceContracts.h"
#include "src/structures/Port.h"
#include "src/structures/TrainStation.h"
#include "src/cards/Card.h"
#include "src/tool/CardShop.h"
#include "src/tool/CardTools.h"
#include "src/tool/ContractTools.h"
#include "src/tool/CoreTools.h"
#include "src/tool/RailConstruction.h"
#include "src/tool/StructureBuild.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainActions.h"

extern const KivDeclaration KIV_STRUCT_NetCorePlacement, KIV_STRUCT_NetRBDrawLine, KIV_STRUCT_NetRBTrainStation,
    KIV_STRUCT_NetTrainBuild, KIV_STRUCT_NetOrderCreate, KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetSetContractNext,
    KIV_STRUCT_NetBuyCard, KIV_STRUCT_NetSellCard;

namespace wholegame {

// The network: the core at (cx, cy) facing x, and a rectangular loop of track between
// columns x0 and x1 and rows top and bottom: one of the rows runs through the core's second
// or third row, the other holds the station.
struct Plan {
    bool found = false;
    int32_t cx = 0, cy = 0;
    int32_t x0 = 0, x1 = 0, top = 0, bottom = 0;
    int32_t coreRow = 0, stationRow = 0;
    int32_t stationX = 0;  // the station's first tile
    uint32_t good = 0;     // the good index the chosen contract exports
    uint32_t contract = 0; // the chosen offer's ID
};

inline constexpr int32_t STATION_LENGTH = 4, LOOP_DEPTH = 4;

// A tile that takes track: no structure, track or locked ground (trees and plain ground
// are fine).
inline bool freeTile(const CGVMap *m, int32_t x, int32_t y) {
    if (x < 1 || y < 1 || x + 1 >= int32_t(m->width) || y + 1 >= int32_t(m->height)) return false;
    uint32_t w = m->tiles[y][x];
    return !m->owners[y][x] && !((w >> 16) & 0x30) && !((w >> 24) & 0x22);
}
// Level ground above the sea.
inline bool flatFreeTile(const CGVMap *m, int32_t x, int32_t y) {
    if (!freeTile(m, x, y)) return false;
    uint8_t h = m->heights[y][x];
    return h >= m->seaLevel && m->heights[y][x + 1] == h && m->heights[y + 1][x] == h && m->heights[y + 1][x + 1] == h;
}
// Flat, or a ramp of one step along x (alongX) or y, above the sea.
inline bool trackTile(const CGVMap *m, int32_t x, int32_t y, bool alongX) {
    if (!freeTile(m, x, y)) return false;
    if (std::min({m->heights[y][x], m->heights[y][x + 1], m->heights[y + 1][x], m->heights[y + 1][x + 1]}) < m->seaLevel)
        return false;
    int32_t nw = m->heights[y][x], ne = m->heights[y][x + 1], sw = m->heights[y + 1][x], se = m->heights[y + 1][x + 1];
    if (alongX) return nw == sw && ne == se && std::abs(nw - ne) <= 1;
    return nw == ne && sw == se && std::abs(nw - sw) <= 1;
}

inline CGVStructure *exportDock() { return reinterpret_cast<CGVStructure *>(cgvScene->exportDock); }

// An offer of the next cycle that exports a good the Train Core holds at least twice over.
inline bool chooseContract(Plan *p) {
    const ContractsState &cs = cgvScene->contracts;
    const int32_t *stock = cgvScene->coreIndustry->stock;
    for (uint32_t i = 0; i < cs.next.count; i++) {
        auto *c = static_cast<ContractInstance *>(cs.next.data[i].p);
        if (c->type->create != resourceContractInit) continue;
        auto *params = static_cast<const ExportParams *>(c->type->parameters);
        uint32_t g = uint32_t(__builtin_ctz(params->good));
        if (stock[g] >= 2 * int64_t(params->amount)) {
            p->good = g;
            p->contract = c->id;
            return true;
        }
    }
    return false;
}

// Whether the loop of p takes track everywhere (flat corners and station, rows flat or
// ramps along x, sides along y) and the core's scan passes.
inline bool fits(const Plan &p) {
    const CGVMap *m = &cgvScene->map;
    if (p.x0 < 1 || p.top < 1 || p.cy < 1 || p.x1 + 2 >= int32_t(m->width) || p.bottom + 2 >= int32_t(m->height) ||
        p.cy + 5 >= int32_t(m->height))
        return false;
    for (int32_t x : {p.x0, p.x1})
        for (int32_t y : {p.top, p.bottom})
            if (!flatFreeTile(m, x, y)) return false;
    for (int32_t x = p.x0 + 1; x < p.x1; x++)
        for (int32_t y : {p.top, p.bottom}) {
            if (y == p.coreRow && x >= p.cx && x <= p.cx + 3) continue;
            bool stationTile = y == p.stationRow && x >= p.stationX && x < p.stationX + STATION_LENGTH;
            if (stationTile ? !flatFreeTile(m, x, y) : !trackTile(m, x, y, true)) return false;
        }
    for (int32_t y = p.top + 1; y < p.bottom; y++)
        if (!trackTile(m, p.x0, y, false) || !trackTile(m, p.x1, y, false)) return false;
    return structureBuildScan(cgvScene, p.cx, p.cy, 4, 4, 0, SBT_TRAIN_CORE, nullptr, false) == SB_OK;
}

// The loop's reach from its station: at most so many rows deep, its core at most so many
// columns either side of the station.
struct LoopReach {
    int32_t depth, side;
};
// Finds a loop for the plan's good whose station row passes the Export Dock near enough for a
// station to connect to it, with the Train Core on the loop's other row; whether one fits. A
// small loop first (at most 5 rows deep, the core within 8 columns of the station); else, as
// on most maps, where the core must keep its distance from the dock, a larger one.
inline bool placeLoopWithin(Plan *plan, LoopReach reach);
inline bool placeLoop(Plan *plan) { return placeLoopWithin(plan, {5, 8}) || placeLoopWithin(plan, {12, 18}); }
inline bool placeLoopWithin(Plan *plan, LoopReach reach) {
    Plan &p = *plan;
    CGVStructure *dock = exportDock();
    if (!dock) return false;
    for (int32_t sy = dock->y - 3; sy <= dock->y + dock->height + 2; sy++)
        for (int32_t sx = dock->x - 6; sx <= dock->x + dock->width + 2; sx++) {
            CGVRect r{sx, sy, STATION_LENGTH, 1};
            if (sy < 1 || sx < 1 || tsConnectCheck(&r, dock) != 0) continue;
            for (int32_t depth = 2; depth <= reach.depth; depth++)
                for (bool coreAbove : {false, true})
                    for (int32_t cx = sx - reach.side; cx <= sx + reach.side; cx++)
                        for (int32_t e0 = 0; e0 <= 3; e0++)
                            for (int32_t e1 = 0; e1 <= 3; e1++) {
                                p.stationX = sx, p.stationRow = sy, p.cx = cx;
                                if (coreAbove) {
                                    p.bottom = sy, p.top = p.coreRow = sy - depth, p.cy = p.coreRow - 2;
                                } else {
                                    p.top = sy, p.bottom = p.coreRow = sy + depth, p.cy = p.coreRow - 1;
                                }
                                if (p.cy < 1) continue;
                                p.x0 = std::min(cx, sx) - 2 - e0;
                                p.x1 = std::max(cx, sx) + 5 + e1;
                                if (fits(p)) {
                                    p.found = true;
                                    return true;
                                }
                            }
        }
    p.found = false;
    return false;
}

// An export offer of a good the core holds (chooseContract) and a loop for it (placeLoop).
inline Plan plan() {
    Plan p;
    if (exportDock() && chooseContract(&p)) placeLoop(&p);
    return p;
}

template <class T>
void act(const KivDeclaration &type, T record) {
    cgvNetActionImpl(cgvScene, &type, &record);
}

inline CGVCursor tile(int32_t x, int32_t y, uint16_t fx = 32768, uint16_t fy = 32768) { return CGVCursor{x, y, fx, fy}; }

// The rail builder's drag from a to b.
inline void drawLine(CGVCursor a, CGVCursor b) {
    NetRBDrawLine l{};
    l.start = a;
    l.cur = b;
    l.mode = RCM_MULTI;
    l.signalSpacing = 4;
    act(KIV_STRUCT_NetRBDrawLine, l);
}

// The fractions of a click in a tile that the rail builder takes for each corner piece.
inline constexpr uint16_t LO = 8000, HI = 57000;

// A straight piece of the row y from column a to column b, the core's columns left out.
inline void drawRow(const Plan &p, int32_t y, int32_t a, int32_t b) {
    // Clicks a quarter into the tile along the row: a one-tile piece is a straight one too.
    auto row = [y](int32_t from, int32_t to) { drawLine(tile(from, y, 16384), tile(to, y, 16384)); };
    if (y == p.coreRow) {
        if (a < p.cx) row(a, std::min(b, p.cx - 1));
        if (b > p.cx + 3) row(std::max(a, p.cx + 4), b);
    } else {
        if (a < p.stationX) row(a, std::min(b, p.stationX - 1));
        if (b >= p.stationX + STATION_LENGTH) row(std::max(a, p.stationX + STATION_LENGTH), b);
    }
}

// The network of the plan: the contract chosen, the core, the station and the loop.
inline void buildNetwork(const Plan &p) {
    act(KIV_STRUCT_NetSetContractNext, NetSetContractNext{p.contract, true});
    act(KIV_STRUCT_NetCorePlacement, NetCorePlacement{Rectangle{p.cx, p.cy, 4, 4}, false});
    // The station's centre: its rectangle starts half its length left of the click.
    NetRBTrainStation st{tile(p.stationX + STATION_LENGTH / 2, p.stationRow, 0, 32768), exportDock()->id,
                         STATION_LENGTH, false, false, false};
    act(KIV_STRUCT_NetRBTrainStation, st);
    int32_t t = p.top, b = p.bottom;
    drawRow(p, t, p.x0 + 1, p.x1 - 1);
    drawRow(p, b, p.x0 + 1, p.x1 - 1);
    drawLine(tile(p.x1, t + 1, 32768, 16384), tile(p.x1, b - 1, 32768, 16384));
    drawLine(tile(p.x0, t + 1, 32768, 16384), tile(p.x0, b - 1, 32768, 16384));
    drawLine(tile(p.x0, t, HI, HI), tile(p.x0, t, HI, HI));  // south-east corner
    drawLine(tile(p.x1, t, LO, HI), tile(p.x1, t, LO, HI));  // south-west corner
    drawLine(tile(p.x1, b, LO, LO), tile(p.x1, b, LO, LO));  // north-west corner
    drawLine(tile(p.x0, b, HI, LO), tile(p.x0, b, HI, LO));  // north-east corner
}

inline CGVStructure *station(const Plan &p) { return cgvScene->map.owners[p.stationRow][p.stationX]; }

// A card of the shop's deals that the reputation pays for, bought (the hand's first card sold
// when the hand is full); its card, null when none could be bought.
inline const Card *buyCard() {
    const AList &hand = cgvScene->cards.hand;
    if (hand.count && cardHandFull(cgvScene)) act(KIV_STRUCT_NetSellCard, NetSellCard{static_cast<CardInstance *>(hand.data[0].p)->id});
    const AList &deals = cgvScene->cardShop.deals;
    for (uint32_t i = 0; i < deals.count; i++) {
        auto *c = static_cast<CardInstance *>(deals.data[i].p);
        if (int64_t(c->price) <= cgvScene->state.reputation) {
            const Card *card = c->card;
            act(KIV_STRUCT_NetBuyCard, NetBuyCard{c->id});
            return card;
        }
    }
    return nullptr;
}

inline bool affordable(const RailVehicleTypeInfo &r) {
    const int32_t *stock = cgvScene->coreIndustry->stock;
    for (uint32_t i = 0; i < 16; i++)
        if (int64_t(r.cost[i]) * 3 > stock[i]) return false;
    return true;
}
// The first wagon type that carries the good and that the core's stock pays for.
inline uint32_t wagonFor(uint32_t good) {
    for (const RailVehicleTypeInfo &r : railVehicleTypes)
        if (r.topSpeed == 0 && (r.cargoMask & (1u << good)) && r.capacity > 0 && affordable(r)) return r.value;
    return 0;
}
// The first engine that burns fuel and that the core's stock pays for.
inline uint32_t engine() {
    for (const RailVehicleTypeInfo &r : railVehicleTypes)
        if (r.topSpeed > 0 && r.motor == RAIL_MOTOR_COMBUSTION && affordable(r)) return r.value;
    return 0;
}

// An engine and two wagons built in the core's first row; orders: load the good at the
// core, unload it at the station; sent off. The train, or null.
inline Train *buildTrain(const Plan &p) {
    act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(engine()), 0});
    uint32_t wagon = wagonFor(p.good);
    act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(wagon), 0});
    act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(wagon), 0});
    const AList &trains = cgvScene->map.trains;
    if (trains.count == 0) return nullptr;
    auto *train = static_cast<Train *>(trains.data[trains.count - 1].p);
    CGVStructure *core = reinterpret_cast<CGVStructure *>(cgvScene->coreStructure);
    CGVStructure *st = station(p);
    if (!core || !st) return nullptr;
    act(KIV_STRUCT_NetOrderCreate, NetOrderCreate{train->id, 0xFFFFFFFFu, core->id, 1, int8_t(p.good), 3, 255, false, 0, false});
    act(KIV_STRUCT_NetOrderCreate, NetOrderCreate{train->id, 0, st->id, 2, int8_t(p.good), 3, 255, false, 0, false});
    act(KIV_STRUCT_NetTrainGo, NetTrainGo{train->id, true});
    return train;
}

}  // namespace wholegame
