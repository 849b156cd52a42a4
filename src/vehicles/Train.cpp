// The train record: creation and disposal, depot rows, vehicles, orders, the computed
// figures and the position queries.
#include "src/vehicles/Train.h"
#include "src/Refusal.h"
#include "src/StepOrder.h"

#include <cstddef>
#include <cstring>

#include "Vorn/src/RecordPool.h"
#include "Vorn/src/Exception.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"

// Source tag passed with __func__ and __LINE__ when a train's disposable is set up.
static const char VORN_SRC[] = "src/vehicles/Train";

// Every Train record is allocated from this fixed-size pool by trainNewL.
RecordPool trainPool{sizeof(Train)};

// ---------------------------------------------------------------- the Train Core

static CGVIndustry *defaultCoreStock(CGVScene *scene) { return scene->coreIndustry; }

static const TrainOrder *defaultStandingOrder(CGVScene *scene) {
    // Rebuilt at every call, so that it always names the given world's Train Core: the
    // return order ends once reached (selfDestruct) and stops the train there (autoStop).
    static TrainOrder order;
    order = TrainOrder{};
    // The same static record is returned on every call, so its contents change with each call's
    // scene.
    order.target = reinterpret_cast<CGVStructure *>(scene->coreStructure);
    order.selfDestruct = 1;
    order.autoStop = 1;
    return &order;
}

// A depot counts as the Train Core only when its flags equal CGV_TRAITS_TRAIN_CORE exactly; any
// extra flag bit fails the test.
static bool defaultIsCore(const CGVDepot *depot) { return depot && depot->s.flags == CGV_TRAITS_TRAIN_CORE; }

// The rest of this file calls through this table, so replacing an entry changes the stock, the
// standing order and the Core test everywhere here.
TrainCoreServices trainCoreServices = {defaultCoreStock, defaultStandingOrder, defaultIsCore};
TrainUIHooks trainUIHooks;

// -1 means no build row. leaveList and enterDepot shift it when rows before it are removed or
// inserted, so it keeps naming the same train.
int32_t cgvTrainBuildRow = -1;

// ---------------------------------------------------------------- watches

// A train watches every structure it names (order targets, the served and traded
// structures, the shunt depot and its own depot) with one listener per structure, so that
// a disposed structure leaves no reference behind.
static void trainStructureGone(Listener *key, void *subject, int);

// A watch is identified by other, callback and data. Adding and removing both build the key here,
// so removal matches what was added.
static Listener structureKey(Train *train) {
    Listener key{};
    key.other = &train->d;
    key.callback = trainStructureGone;
    key.data = train;
    return key;
}

static void watchStructure(Train *train, CGVStructure *s) {
    // Null structures and structures already being disposed get no listener.
    if (s && !s->d.disposing) listenerAdd(&s->d.listeners, structureKey(train));
}

// This must cover every place the train can hold a structure, or unwatchIfUnused would drop a
// watch that is still needed.
static bool namesStructure(Train *train, const CGVStructure *s) {
    for (uint32_t i = 0; i < train->orders.count; i++)
        if (trainGetOrder(train, i)->target == s) return true;
    return train->served.target == s || train->servedStructure == s || train->lastStructure == s ||
           train->shunt.target == s || reinterpret_cast<CGVStructure *>(train->depot) == s;
}

static void unwatchIfUnused(Train *train, CGVStructure *s) {
    // Called after the reference has been cleared or changed, so the old reference no longer
    // counts as naming s.
    if (s && !namesStructure(train, s)) listenerRemove(&s->d.listeners, structureKey(train));
}

// Ends shunting: clears target, partner and selection and returns to mode 0, then lets the depot
// go and removes this train's listener from the partner.
static void trainShuntGone(Train *train) {
    CGVStructure *depot = train->shunt.target;
    Train *partner = train->shuntPartner;
    train->shunt.target = nullptr;
    train->shuntPartner = nullptr;
    bitSetClear(&train->shuntSelection);
    train->mode = 0;
    unwatchIfUnused(train, depot);
    if (partner) {
        Listener key{};
        key.other = &train->d;
        key.data = train;
        key.extra1 = 1;
        listenerRemove(&partner->d.listeners, key);
    }
}

static void trainPartnerGone(Listener *key, void *, int) {
    auto *train = static_cast<Train *>(key->data);
    train->shuntPartner = nullptr;  // the listener is already gone
    // shuntPartner is already null here, so trainShuntGone skips removing a listener that no
    // longer exists.
    trainShuntGone(train);
}

static Listener partnerKey(Train *train) {
    Listener key{};
    key.other = &train->d;
    key.callback = trainPartnerGone;
    key.data = train;
    return key;
}

// Runs when a watched structure is disposed: every reference to it, in orders and in fields, is
// nulled so the train keeps no dangling pointer.
static void trainStructureGone(Listener *key, void *subject, int) {
    auto *train = static_cast<Train *>(key->data);
    auto *s = static_cast<CGVStructure *>(subject);
    for (uint32_t i = 0; i < train->orders.count; i++) {
        TrainOrder *o = trainGetOrder(train, i);
        // The order stays in the list with a null target; only the reference is cleared.
        if (o->target == s) o->target = nullptr;
    }
    if (train->served.target == s) train->served.target = nullptr;
    if (train->servedStructure == s) train->servedStructure = nullptr;
    if (train->lastStructure == s) train->lastStructure = nullptr;
    if (reinterpret_cast<CGVStructure *>(train->depot) == s) train->depot = nullptr;
    if (train->shunt.target == s) {
        // The target is nulled first, so trainShuntGone finds no depot to unwatch and only clears
        // the partner, selection and mode.
        train->shunt.target = nullptr;
        trainShuntGone(train);
    }
}

// ---------------------------------------------------------------- lists

struct ListRef {
    AList *list;
    CGVDepot *depot;  // null for the world's list
};

// Goes through trainCoreServices, so a replaced Core test applies here too.
static bool isCore(const CGVDepot *depot) { return trainCoreServices.isCore(depot); }

// Takes the train out of a list: the Train Core's slot 0 stays as an empty row, and the
// build row keeps naming the same train.
static void leaveList(AList *list, CGVDepot *depot, Train *train) {
    // The search is by pointer; a train missing from its own list means the game state is broken,
    // so this throws.
    int64_t i = aListIndexOfV(list, train);
    if (i < 0) THROW(EX_GAME_STATE, "Train missing from list");
    // The Core's slot 0 is nulled rather than removed, so later rows keep their indices and the
    // build row needs no change.
    if (depot && isCore(depot) && i == 0) {
        list->data[0].p = nullptr;
        return;
    }
    aListRemove(list, uint32_t(i));
    // A build row after the removed index moves down by one. For example, removing row 2 with
    // build row 5 makes it 4, which still names the same train.
    if (depot && isCore(depot) && cgvTrainBuildRow > i) cgvTrainBuildRow--;
}

static void trainRemover(Listener *key, void *subject, int) {
    // Runs from the train's own listeners when the train is disposed. extra1 marks a depot's rows,
    // in which case other is cast back to that depot for the Core checks.
    auto *train = static_cast<Train *>(subject);
    leaveList(static_cast<AList *>(key->data), key->extra1 ? reinterpret_cast<CGVDepot *>(key->other) : nullptr,
              train);
}

// trainChangeDepot rebuilds this same key to remove the row listener when the train leaves.
static Listener depotKey(CGVDepot *depot) {
    Listener key{};
    key.other = &depot->s.d;
    key.callback = trainRemover;
    key.data = &depot->rows;
    key.extra1 = 1;
    return key;
}

// With front, the train takes row 0: the Core's empty slot 0 if there is one, otherwise an insert
// that shifts every row down.
static void enterDepot(Train *train, CGVDepot *depot, bool front) {
    AList *rows = &depot->rows;
    if (!front) {
        aListAdd(rows, value64P(train));
    } else if (rows->count > 0 && rows->data[0].p == nullptr) {
        rows->data[0].p = train;
    } else {
        aListInsert(rows, 0, value64P(train));
        // Inserting at 0 moves every row, so the build row moves with its train.
        if (isCore(depot) && cgvTrainBuildRow >= 0) cgvTrainBuildRow++;
    }
    // The train listens to its own disposal to leave the rows, and it watches the depot so the
    // reference is cleared if the depot goes.
    listenerAdd(&train->d.listeners, depotKey(depot));
    train->depot = depot;
    watchStructure(train, &depot->s);
}

// ---------------------------------------------------------------- creation

// Where the event log looks when a line names a train: its head.
static void headPosition(float out[3], void *t) {
    auto *train = static_cast<Train *>(t);
    trainGetPosition(train, train->head, out);
}

void trainInit(Train *train, CGVScene *scene, CGVDepot *depot, bool front) {
    // Zeroing first leaves every field not set below at zero, for example mode 0, currentOrder 0
    // and go 0.
    std::memset(train, 0, sizeof *train);
    disposableInitL(__func__, VORN_SRC, __LINE__, &train->d, trainDispose);
    train->d.name = "Train";
    CGVScene *s = scene;
    train->scene = s;
    bindDisposal(&s->disposable, &train->d);
    train->id = cgvIDMapAdd(&s->trainIDs, &train->d, &s->disposable);
    pListInit(&train->vehicles, 32, sizeof(TrainVehicle));
    pListInit(&train->orders, 8, sizeof(TrainOrder));
    pListInit(&train->gears, 4, sizeof(TrainGear));
    bitSetInit(&train->shuntSelection, 8);
    CGVMap *map = &s->map;
    aListAdd(&map->trains, value64P(train));
    Listener key{};
    key.other = &map->d;
    key.callback = trainRemover;
    key.data = &map->trains;
    // As with depot rows, a trainRemover listener on the train takes it out of the world's list on
    // disposal. extra1 is 0 here, so leaveList sees no depot.
    listenerAdd(&train->d.listeners, key);
    if (depot) enterDepot(train, depot, front);
    // Starts at the largest 64-bit value, which puts no limit on the repathing cost.
    train->repathCostLimit = ~uint64_t(0);
    // 0xFFFFFFFF means no order is selected.
    train->selectedOrder = 0xFFFFFFFFu;
    instanceListAdd(&s->stepList, &train->d, trainUpdate, CGV_STEP_TRAINS, INSTANCE_LIST_AUTO_SEQUENCE);
    // The render callback is read from trainUIHooks at this moment, so the hooks must be set
    // before any train is created.
    instanceListAdd(&s->renderList, &train->d, trainUIHooks.render, CGV_RENDER_TRAINS, INSTANCE_LIST_AUTO_SEQUENCE);
}

Train *trainNewL(const char *func, const char *file, int32_t line, CGVScene *scene, CGVDepot *depot, bool front) {
    // The lambda initialises the pooled record in place.
    return disposablePoolNewL<Train>(&trainPool, func, file, line, [&](Train *t) { trainInit(t, scene, depot, front); });
}

void trainDispose(Disposable *d) {
    auto *train = reinterpret_cast<Train *>(d);
    if (train->path) {
        CGVPath *path = train->path;
        // path is nulled before the path is disposed, so nothing reached during that disposal
        // finds the path still on the train.
        train->path = nullptr;
        dispose(&path->d);
    }
    pListUninit(&train->vehicles);
    pListUninit(&train->orders);
    pListUninit(&train->gears);
    bitSetUninit(&train->shuntSelection);
}

// Prices every vehicle, pays the total from the Core stock, and builds a copy at the front of
// depot with the same types and orders. Loads and other vehicle state start at zero.
Train *trainClone(Train *train, CGVDepot *depot, bool local) {
    if (!depot) THROW(EX_ILLEGAL, "Cannot clone train into null depot");
    CGVStash price{};
    for (uint32_t i = 0; i < train->vehicles.count; i++) {
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(trainGetVehicle(train, i)->type);
        // Unknown types add nothing to the price.
        if (!r) continue;
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) price[g] += r->cost[g];
    }
    CGVIndustry *stock = trainCoreServices.stock(train->scene);
    // Nothing is taken unless the whole price is in stock; for example, two Flatcars need 60000
    // Metal. A missing Core stock refuses as well.
    if (!stock || !cgvStashContains(stock->stock, price)) {
        if (local) cgvRefuseAction("Not enough resources to clone that train", nullptr);
        return nullptr;
    }
    cgvStashSub(stock->stock, price);
    Train *copy = trainNewL(__func__, VORN_SRC, __LINE__, train->scene, depot, true);
    for (uint32_t i = 0; i < train->vehicles.count; i++) {
        TrainVehicle v{};
        v.type = trainGetVehicle(train, i)->type;
        pListAddV(&copy->vehicles, 1, &v);
    }
    trainRecompute(copy);
    trainCopyOrders(copy, train);
    return copy;
}

// ---------------------------------------------------------------- vehicles

int trainAddVehicle(Train *train, uint32_t type) {
    // A full train returns 0 and changes nothing.
    if (train->vehicles.count >= TRAIN_MAX_VEHICLES) return 0;
    const RailVehicleTypeInfo *r = railVehicleTypeInfo(type);
    TrainVehicle v{};
    v.type = type;
    // Powered types go to the front; carriages and unknown types go to the back.
    if (r && r->motor != RAIL_MOTOR_NONE) pListInsertV(&train->vehicles, 0, 1, &v);
    else pListAddV(&train->vehicles, 1, &v);
    trainRecompute(train);
    return 1;
}

// Between two trains, the vehicle (or the whole tail, with all) is inserted into dst at dstIndex
// and removed from src. Within one train, a single vehicle moves to dstIndex, and all rotates the
// tail so that it starts at dstIndex.
int trainMoveVehicles(Train *dst, uint32_t dstIndex, Train *src, uint32_t srcIndex, bool all) {
    uint32_t n = src->vehicles.count;
    if (srcIndex >= n) return 0;
    if (dst != src) {
        uint32_t moving = all ? n - srcIndex : 1;
        // Refuses, moving nothing, when dst would exceed the maximum.
        if (dst->vehicles.count + moving > TRAIN_MAX_VEHICLES) return 0;
        // An index past the end appends.
        if (dstIndex > dst->vehicles.count) dstIndex = dst->vehicles.count;
        pListInsertV(&dst->vehicles, dstIndex, moving, trainGetVehicle(src, srcIndex));
        pListRemoveN(&src->vehicles, srcIndex, moving);
        trainRecompute(dst);
        trainRecompute(src);
        // A train left with no vehicles is disposed, so src must not be used after that.
        if (src->vehicles.count == 0) dispose(&src->d);
        return 1;
    }
    // Within one train the target is clamped to the last index.
    if (dstIndex >= n) dstIndex = n - 1;
    if (!all) {
        // Copied out first, because removing the vehicle shifts the storage.
        TrainVehicle v = *trainGetVehicle(src, srcIndex);
        pListRemove(&src->vehicles, srcIndex);
        pListInsertV(&src->vehicles, dstIndex, 1, &v);
    } else if (dstIndex < srcIndex) {
        // The vehicles from dstIndex up to srcIndex go to the end.
        uint32_t k = srcIndex - dstIndex;
        // Sized for the largest train; k is always below the vehicle count.
        TrainVehicle moved[TRAIN_MAX_VEHICLES];
        std::memcpy(moved, trainGetVehicle(src, dstIndex), k * sizeof(TrainVehicle));
        pListRemoveN(&src->vehicles, dstIndex, k);
        // For example, [A B C D E] with dstIndex 1 and srcIndex 3: B and C are copied, removed and
        // appended, giving [A D E B C], so the tail D E now starts at index 1.
        pListAddV(&src->vehicles, k, moved);
    }
    trainRecompute(src);
    return 1;
}

void trainRemoveVehicles(Train *train, uint32_t index, bool all) {
    if (index >= train->vehicles.count) return;
    // With all, everything from index to the end is removed. An index past the end returns earlier
    // with no change.
    pListRemoveN(&train->vehicles, index, all ? train->vehicles.count - index : 1);
    trainRecompute(train);
}

// Rounds up: ceilDiv(10, 4) is 3.
static uint32_t ceilDiv(uint32_t a, uint32_t b) { return a / b + (a % b != 0); }

// Keeps the gears sorted by ascending speed, with no duplicate speeds.
static void insertGear(Train *train, uint32_t speed) {
    uint32_t i = 0;
    while (i < train->gears.count && trainGetGear(train, i)->speed < speed) i++;
    if (i < train->gears.count && trainGetGear(train, i)->speed == speed) return;
    TrainGear g{};
    g.speed = speed;
    pListInsertV(&train->gears, i, 1, &g);
}

// Rebuilds everything derived from the vehicles: the gear table, per-gear traction and
// consumption, lengths, masses, speeds and per-motor totals. It must run after any change to the
// vehicles or their loads, since mass reads each vehicle's load.
void trainRecompute(Train *train) {
    uint32_t n = train->vehicles.count;
    uint32_t lowest = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < n; i++) {
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(trainGetVehicle(train, i)->type);
        // lowest becomes the slowest engine's top speed, which sets the floor for the reduced
        // gears below.
        if (r && r->motor != RAIL_MOTOR_NONE && r->topSpeed < lowest) lowest = r->topSpeed;
    }
    uint32_t s0 = railSpeedUnits(lowest);
    train->speedSeen.valid = 0;
    // The gears are rebuilt, so any cached speed or gear reading is marked stale.
    train->gearSeen.valid = 0;
    pListClear(&train->gears);
    for (uint32_t i = 0; i < n; i++) {
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(trainGetVehicle(train, i)->type);
        if (!r || r->motor == RAIL_MOTOR_NONE) continue;
        uint32_t s = railSpeedUnits(r->topSpeed);
        insertGear(train, s);
        // Each engine adds its own speed, then a quarter of it, a sixteenth, and so on (rounded
        // up), stopping below the slowest engine's speed. For example, with speeds 40 and 10, s0
        // is 10: the 40 engine adds 40 and 10, and the 10 engine adds 10 again, so the gears are
        // 10 and 40. m is 64-bit so that m *= 4 cannot wrap.
        for (uint64_t m = 4; m <= s; m *= 4) {
            uint32_t v = ceilDiv(s, uint32_t(m));
            if (v < s0) break;
            insertGear(train, v);
        }
    }
    train->fullLength = train->tare = train->maxMass = train->mass = 0;
    train->combustionTraction = train->combustionConsumption = 0;
    train->electricTraction = train->electricConsumption = 0;
    train->topSpeed = 0;
    train->combustionTopSpeed = train->electricTopSpeed = 0;
    train->safeSpeed = 0xFFFFFFFFu;
    uint32_t combustionTop = 0, electricTop = 0;
    for (uint32_t i = 0; i < n; i++) {
        const TrainVehicle *v = trainGetVehicle(train, i);
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(v->type);
        if (!r) continue;
        if (r->motor != RAIL_MOTOR_NONE) {
            uint32_t s = railSpeedUnits(r->topSpeed);
            for (uint32_t j = 0; j < train->gears.count; j++) {
                TrainGear *g = trainGetGear(train, j);
                uint32_t k = 1;
                while (uint64_t(k) * 4 <= s && ceilDiv(s, k * 4) >= g->speed) k *= 4;
                bool electric = r->motor == RAIL_MOTOR_ELECTRIC;
                uint32_t &traction = electric ? g->electricTraction : g->combustionTraction;
                uint32_t &consumption = electric ? g->electricConsumption : g->combustionConsumption;
                // An engine slower than the gear gives no traction there but still draws half its
                // consumption; otherwise it gives k times its traction, trading speed for force.
                if (s < g->speed) {
                    consumption += r->consumption / 2;
                } else {
                    traction += k * r->traction;
                    consumption += r->consumption;
                }
            }
        }
        if (r->safeSpeed < train->safeSpeed) train->safeSpeed = r->safeSpeed;
        if (r->topSpeed > train->topSpeed) train->topSpeed = r->topSpeed;
        // One fixed gap is added between each pair of neighbouring vehicles, with none before the
        // first.
        if (i > 0) train->fullLength += 0x10000;
        train->fullLength += 2 * r->halfLength;
        if (r->motor == RAIL_MOTOR_COMBUSTION) {
            train->combustionTraction += r->traction;
            train->combustionConsumption += r->consumption;
            if (r->topSpeed > combustionTop) combustionTop = r->topSpeed;
        } else if (r->motor == RAIL_MOTOR_ELECTRIC) {
            train->electricTraction += r->traction;
            train->electricConsumption += r->consumption;
            if (r->topSpeed > electricTop) electricTop = r->topSpeed;
        }
        train->tare += r->tare;
        train->mass += r->tare + v->load;
        // mass counts the current loads, maxMass counts full capacity.
        train->maxMass += r->tare + r->capacity;
    }
    train->length = train->fullLength;
    if (n == 0) train->safeSpeed = 0;
    // With no vehicles, or only carriages (whose safe speed is no limit), every speed and the
    // limit are zero.
    if (train->safeSpeed == 0xFFFFFFFFu || n == 0) {
        train->safeSpeed = 0;
        train->speedLimit = 0;
        train->combustionTopSpeed = train->electricTopSpeed = 0;
        train->topSpeed = 0;
    } else {
        // The lowest safe speed, in path units per step, caps both per-motor top speeds; topSpeed,
        // in m/s, is capped by the safe speed itself.
        train->speedLimit = railSpeedUnits(train->safeSpeed);
        uint32_t c = railSpeedUnits(combustionTop), e = railSpeedUnits(electricTop);
        train->combustionTopSpeed = c < train->speedLimit ? c : train->speedLimit;
        train->electricTopSpeed = e < train->speedLimit ? e : train->speedLimit;
        if (train->safeSpeed < train->topSpeed) train->topSpeed = train->safeSpeed;
    }
}

// Climbing the steepest slope takes 2.4525 m/s² of the gear's force per kilogram: k x T x
// 1000 / maxMass >= 2.4525, compared in integers.
static bool climbs(uint64_t k, uint64_t traction, uint64_t maxMass) {
    // Everything is in 64 bits, with both sides scaled by 10000 so that 2.4525 becomes 24525. For
    // example, traction 400 and maxMass 100000 give 4·10^9 against 2.4525·10^9, so the train
    // climbs.
    return k * traction * 1000 * 10000 >= 24525 * maxMass;
}

double trainUphillSpeed(Train *train) {
    if (train->gears.count == 0) return 0;
    // Tries multipliers 1, 4, 16 and so on, and for each one the gears from fastest to slowest.
    // The first gear whose combined traction times k climbs gives its speed divided by k (rounded
    // up), converted back to m/s by 900 / 2^20. If even the largest k fails, the result is 0.
    for (uint64_t k = 1; k <= (1ull << 32); k *= 4) {
        for (uint32_t j = train->gears.count; j-- > 0;) {
            const TrainGear *g = trainGetGear(train, j);
            if (climbs(k, uint64_t(g->combustionTraction) + g->electricTraction, train->maxMass))
                return double((g->speed + k - 1) / k) * 900.0 / 1048576.0;
        }
    }
    return 0;
}

// Positive: the train at full load is heavier than its engines can pull up the steepest
// slope in their first gear (an overload); negative: the headroom left.
int64_t trainUphillHeadroom(Train *train) {
    if (train->gears.count == 0) return 0;
    const TrainGear *g = trainGetGear(train, 0);
    // The most mass the first (slowest) gear's combined traction can lift, traction × 10^7 /
    // 24525. For example, traction 400 gives 163098, so a maxMass of 120000 yields -43098.
    int64_t climbable = int64_t((uint64_t(g->combustionTraction) + g->electricTraction) * 10000000ull / 24525);
    return int64_t(train->maxMass) - climbable;
}

// ---------------------------------------------------------------- orders

const TrainOrder *trainOrderGetCurrentOtherMode(Train *train) {
    // Mode 0 follows the train's own orders, mode 1 the Train Core return order, and mode 2 the
    // shunt order.
    switch (train->mode) {
    case 0:
        return trainGetOrder(train, train->currentOrder);
    case 1:
        return trainCoreServices.standingOrder(train->scene);
    case 2:
        return &train->shunt;
    default:
        THROW(EX_GAME_STATE, "Unknown train mode %i", int(train->mode));
    }
}

void trainInsertOrderRecord(Train *train, uint32_t index, const TrainOrder *order) {
    // An index past the end appends.
    if (index > train->orders.count) index = train->orders.count;
    pListInsertV(&train->orders, index, 1, order);
    watchStructure(train, order->target);
    // Keeps currentOrder on the same order when the insert lands at or before it. For example,
    // with [A B C] and current 1 (B), inserting at 0 makes current 2, which is still B. For a list
    // that was empty, current stays 0.
    if (train->currentOrder >= index && train->orders.count > 1 && train->currentOrder + 1 < train->orders.count)
        train->currentOrder++;
}

void trainInsertOrder(Train *train, uint32_t index, CGVStructure *target, uint32_t loadingMode) {
    TrainOrder o{};
    o.target = target;
    o.loadingMode = loadingMode;
    o.resourceMask = 0xFFFFFFFFu;
    o.waiting = 3;
    // loadAmount 255 means every vehicle for any train of up to 256 vehicles (see
    // trainOrderAmount); resourceMask accepts every good.
    o.loadAmount = 255;
    trainInsertOrderRecord(train, index, &o);
}

void trainDeleteOrder(Train *train, uint32_t index, bool completing) {
    if (index >= train->orders.count) return;
    CGVStructure *target = trainGetOrder(train, index)->target;
    pListRemove(&train->orders, index);
    uint32_t n = train->orders.count;
    // When not completing, later orders keep their current index after the shift. When completing
    // with current equal to index, current stays put and now names the next order; trainOrderDone
    // wraps it if it ran past the end.
    if (n == 0) {
        train->currentOrder = 0;
    } else if (!completing) {
        if (train->currentOrder > index) train->currentOrder--;
        if (train->currentOrder >= n) train->currentOrder = n - 1;
    } else if (train->currentOrder > index) {
        train->currentOrder = 0;
    }
    // Runs after the removal, so the deleted order no longer counts as naming its target.
    unwatchIfUnused(train, target);
}

void trainClearOrders(Train *train) {
    while (train->orders.count) trainDeleteOrder(train, train->orders.count - 1, false);
    train->currentOrder = 0;
}

// Points one of the train's structure references at s, watching it; the old structure is
// let go when nothing else of the train names it.
static void refer(Train *train, CGVStructure *&slot, CGVStructure *s) {
    CGVStructure *old = slot;
    slot = s;
    watchStructure(train, s);
    // unwatchIfUnused runs after the slot holds s, so the old structure is let go only when no
    // other reference remains.
    if (old != s) unwatchIfUnused(train, old);
}

void trainSetServedStructure(Train *train, CGVStructure *s) { refer(train, train->servedStructure, s); }
void trainSetLastStructure(Train *train, CGVStructure *s) { refer(train, train->lastStructure, s); }

void trainSetOrderTarget(Train *train, uint32_t index, CGVStructure *target) {
    if (TrainOrder *o = trainGetOrder(train, index)) refer(train, o->target, target);
}

void trainCopyOrders(Train *train, Train *from) {
    trainClearOrders(train);
    for (uint32_t i = 0; i < from->orders.count; i++) {
        // Orders are copied as whole records, and each target is watched for this train; the copy
        // restarts at order 0.
        pListAddV(&train->orders, 1, trainGetOrder(from, i));
        watchStructure(train, trainGetOrder(from, i)->target);
    }
    train->currentOrder = 0;
}

void trainOrderDone(Train *train) {
    TrainOrder *o = trainGetOrder(train, train->currentOrder);
    if (!o) return;
    if (o->autoStop) {
        train->go = 0;
        // autoStop 1 fires once and clears itself; any other nonzero value stops the train every
        // time the order is reached.
        if (o->autoStop == 1) o->autoStop = 0;
        CGVStructure *s = o->target;
        const char *name = s ? s->d.name : "";
        cgvEventLog(&train->scene->eventLog, CGVEVQ_REMINDER, CGV_CAUSE_TRAIN, &train, "Train has stopped at %s%s",
                    s && (s->flags & CGV_STRUCT_COMMON_NOUN) ? "the " : "", name ? name : "");
    }
    if (o->selfDestruct) {
        trainDeleteOrder(train, train->currentOrder, true);
        // The last order may have removed itself: an empty list keeps index 0.
        uint32_t n = train->orders.count;
        // For example, with [A B] and current 1 self-destructing, B is removed, n becomes 1, and
        // current becomes 1 % 1 = 0.
        train->currentOrder = n ? train->currentOrder % n : 0;
    } else {
        // Advances cyclically; with 3 orders, current 2 becomes 0. The order found above
        // guarantees at least one order.
        train->currentOrder = (train->currentOrder + 1) % train->orders.count;
    }
}

uint32_t trainOrderAmount(Train *train, uint8_t loadAmount) {
    uint32_t n = train->vehicles.count;
    // loadAmount counts vehicles from 0 and is capped at the vehicle count. For example, on a
    // 5-vehicle train, 2 gives 3 and 255 gives 5.
    return loadAmount < n ? uint32_t(loadAmount) + 1 : n;
}

int trainCanGo(Train *train) {
    // Returns 2 when there is no engine traction at all, 1 in mode 0 with no orders, and 0
    // otherwise.
    if (train->combustionTraction == 0 && train->electricTraction == 0) return 2;
    if (train->mode != 0) return 0;
    return train->orders.count == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- depots and listeners

void trainChangeDepot(Train *train, CGVDepot *depot) {
    CGVDepot *old = train->depot;
    if (depot == old) return;
    if (old) {
        // Leaving removes the row, then the train's row listener, then the depot watch. depot is
        // nulled first so the old depot no longer counts as named.
        leaveList(&old->rows, old, train);
        listenerRemove(&train->d.listeners, depotKey(old));
        train->depot = nullptr;
        unwatchIfUnused(train, &old->s);
    }
    if (depot) {
        // Entering appends the train at the back and marks it as entering the garage.
        enterDepot(train, depot, false);
        train->status = TRAIN_STATUS_ENTERING_GARAGE;
    }
}

void trainSetShuntOrder(Train *train, Train *partner, CGVDepot *depot, const BitSet *selection, bool start) {
    // The old partner's listener is removed with the same key that was used to add it.
    if (train->shuntPartner) listenerRemove(&train->shuntPartner->d.listeners, partnerKey(train));
    CGVStructure *oldDepot = train->shunt.target;
    train->shuntPartner = partner;
    train->shunt.target = depot ? &depot->s : nullptr;
    // The old depot is let go only after shunt.target has moved on.
    unwatchIfUnused(train, oldDepot);
    if (partner) listenerAdd(&partner->d.listeners, partnerKey(train));
    watchStructure(train, train->shunt.target);
    bitSetClear(&train->shuntSelection);
    if (selection) {
        // Resized to the source's word count, then copied as 4-byte words.
        bitSetResize(&train->shuntSelection, selection->wordCount);
        std::memcpy(train->shuntSelection.words, selection->words, size_t(selection->wordCount) * 4);
    }
    if (start) {
        train->mode = 2;
        train->go = 1;
    } else if (train->mode == 2) {
        // A train that was shunting, when not starting a new shunt, drops to mode 1 (the Core
        // return order) if the shunt order has autoStop, and to mode 0 otherwise.
        train->mode = train->shunt.autoStop ? 1 : 0;
    }
}

// The structures a loaded train watches, each as often as the train names it (null where it
// names none): its orders' targets, the served and traded structures, the shunt depot.
template <class Fn> static inline void eachNamed(const Train *t, Fn fn) {
    // Reads the order records straight from the list storage, since the train is const here.
    const auto *o = reinterpret_cast<const TrainOrder *>(t->orders.data);
    for (uint32_t i = 0; i < t->orders.count; i++) fn(o[i].target);
    fn(t->served.target);
    fn(t->servedStructure);
    fn(t->lastStructure);
    fn(t->shunt.target);
}

void trainAttachListeners(Train *train) {
    // For a train whose references are already set, re-adds the structure watches and the listener
    // on the shunt partner.
    eachNamed(train, [train](CGVStructure *s) { watchStructure(train, s); });
    if (train->shuntPartner) listenerAdd(&train->shuntPartner->d.listeners, partnerKey(train));
}

// A loaded world's trains attach their listeners one after another, and nearly everything an
// attach reads is cold: the train's fields, its orders, the headers of the structures it
// names, the last slots of their lists and the nodes those slots point at. Each of those
// addresses is read from the one before it, so a train waits for one miss after another.
// The loop asks for them a few trains ahead, each link of the chain a little closer than the
// one before, so that each request's address is already at hand when it is made: the train
// record, then its orders and its own list's end, then the named structures' headers, then
// their lists' ends, then the nodes at those ends. The requests are hints only; the adds
// themselves are made exactly as trainAttachListeners makes them, train by train.
namespace {
// The empty statement that takes the address keeps the request: a loop that does nothing
// else but ask is otherwise dropped by the compiler as a loop without effect.
inline void warm(const void *p) {
    __builtin_prefetch(p, 0, 3);
    asm volatile("" ::"r"(p));
}

inline void warmListEnd(const Listeners *l) {
    if (l->count) warm(l->entries + l->count - 1);
    warm(l->newest);
}

inline void warmLastNode(const Listeners *l) {
    if (l->count) warm(l->entries[l->count - 1]);
}

void warmRecord(const Train *t) {
    const char *b = reinterpret_cast<const char *>(t);
    warm(b);
    warm(b + offsetof(Train, orders));
    warm(b + offsetof(Train, served));
    warm(b + offsetof(Train, servedStructure));
    warm(b + offsetof(Train, lastStructure));
    warm(b + offsetof(Train, shunt));
    warm(b + offsetof(Train, shuntPartner));
}

void warmOrders(const Train *t) {
    const char *o = reinterpret_cast<const char *>(t->orders.data);
    size_t bytes = size_t(t->orders.count) * sizeof(TrainOrder);
    // One request per 64 bytes covers the order storage, plus the last byte for a tail that begins
    // after the last stride.
    for (size_t at = 0; at < bytes; at += 64) warm(o + at);
    if (bytes) warm(o + bytes - 1);
    warmListEnd(&t->d.listeners);
}

void warmHeaders(const Train *t) {
    eachNamed(t, [](const CGVStructure *s) {
        if (!s) return;
        warm(&s->d.listeners);
        warm(&s->d.disposing);
    });
    warmLastNode(&t->d.listeners);
}

void warmEnds(const Train *t) {
    eachNamed(t, [](const CGVStructure *s) {
        if (s) warmListEnd(&s->d.listeners);
    });
}

void warmNodes(const Train *t) {
    eachNamed(t, [](const CGVStructure *s) {
        if (s) warmLastNode(&s->d.listeners);
    });
}

// How many trains ahead each link is asked for: two trains' time between one link and the next.
enum : uint32_t { AHEAD_RECORD = 10, AHEAD_ORDERS = 8, AHEAD_HEADERS = 6, AHEAD_ENDS = 4, AHEAD_NODES = 2 };
}  // namespace

void trainAttachListenersAll(Train *const *trains, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        // Each stage runs only while the train that far ahead exists, so the last trains get fewer
        // hints, but every train is still attached.
        if (i + AHEAD_RECORD < count) warmRecord(trains[i + AHEAD_RECORD]);
        if (i + AHEAD_ORDERS < count) warmOrders(trains[i + AHEAD_ORDERS]);
        if (i + AHEAD_HEADERS < count) warmHeaders(trains[i + AHEAD_HEADERS]);
        if (i + AHEAD_ENDS < count) warmEnds(trains[i + AHEAD_ENDS]);
        if (i + AHEAD_NODES < count) warmNodes(trains[i + AHEAD_NODES]);
        trainAttachListeners(trains[i]);
    }
}

// ---------------------------------------------------------------- the grid's view

static void hookCut(Train *t, int32_t x, int32_t y) { trainCutPathAt(t, x, y); }
static uint32_t hookCovers(Train *t, int32_t x, int32_t y) { return trainCoversTile(t, x, y); }
static uint32_t hookID(const Train *t) { return t->id; }
static CGVPath *hookPath(Train *t) { return t->path; }
static uint32_t hookTraction(const Train *t) {
    // Bit 0 is set when the train has any combustion traction, bit 1 when it has any electric
    // traction.
    return (t->combustionTraction ? 1u : 0u) | (t->electricTraction ? 2u : 0u);
}
// topSpeed is in m/s, so more than 40 counts as fast.
static bool hookFast(const Train *t) { return t->topSpeed > 40; }
static bool hookGoing(const Train *t) { return t->go != 0; }

// Must run before the path code or the event log calls through these hooks.
void trainInstallHooks() {
    CGVPathTrainHooks &hooks = cgvPathTrainHooks;
    hooks.cutPathAt = hookCut;
    hooks.coversTile = hookCovers;
    hooks.id = hookID;
    hooks.pathOf = hookPath;
    hooks.traction = hookTraction;
    hooks.fast = hookFast;
    hooks.going = hookGoing;
    cgvEventLogServices.trainPosition = headPosition;
}

// ---------------------------------------------------------------- positions

// The midpoint of the edge through which a step's tile is entered, per direction.
static const float EDGE_X[4] = {1.0f, 0.5f, 0.0f, 0.5f};
static const float EDGE_Y[4] = {0.5f, 0.0f, 0.5f, 1.0f};

static void edgePoint(const CGVPathStep *s, float out[3]) {
    // direction & 3 keeps the lookup inside the table. For example, direction 1 gives the point (x
    // + 0.5, y).
    out[0] = float(s->x) + EDGE_X[s->direction & 3];
    out[1] = float(s->y) + EDGE_Y[s->direction & 3];
    // Height is stored in quarters, so a height of 4 reads as 1.0.
    out[2] = float(s->height) / 4.0f;
}

static void pathPoint(CGVPath *path, uint64_t d, float out[3], uint32_t *index) {
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(path, &i, &L, &o, d);
    // Interpolates from the entry point of the step holding d towards the next step, by how far d
    // has gone into it (o of L). The last step interpolates with itself, and t never passes 1.
    uint32_t j = i + 1 < cgvPathCount(path) ? i + 1 : i;
    float a[3], b[3];
    edgePoint(cgvPathGetStep(path, i), a);
    edgePoint(cgvPathGetStep(path, j), b);
    float t = L ? float(double(o) / double(L)) : 0.0f;
    if (t > 1.0f) t = 1.0f;
    for (int k = 0; k < 3; k++) out[k] = a[k] + (b[k] - a[k]) * t;
    if (index) *index = i;
}

void trainGetPosition(Train *train, uint64_t d, float out[3]) {
    if (train->depot) {
        const CGVStructure *s = &train->depot->s;
        // A train in a depot is placed at the depot's centre, on its ground height.
        out[0] = float(s->x) + float(s->width) / 2.0f;
        out[1] = float(s->y) + float(s->height) / 2.0f;
        out[2] = float(s->groundHeight) / 4.0f;
        return;
    }
    if (!train->path || cgvPathCount(train->path) == 0) {
        // A train with no path and no depot reads as the origin.
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    pathPoint(train->path, d, out, nullptr);
}

void trainGetPosition4(Train *train, uint64_t d, float out[4]) {
    trainGetPosition(train, d, out);
    out[3] = 1.0f;
}

static uint32_t directionCode(int64_t dx, int64_t dy) {
    // Eight codes running round the compass: 0 is +x, 1 is +x−y, 2 is −y, 3 is −x−y, 4 is −x, 5 is
    // −x+y, 6 is +y, 7 is +x+y. No movement gives 0.
    if (dy < 0) return dx < 0 ? 3 : dx == 0 ? 2 : 1;
    if (dy == 0) return dx < 0 ? 4 : 0;
    return dx < 0 ? 5 : dx == 0 ? 6 : 7;
}

uint32_t trainPointAndDirection(Train *train, uint64_t d, float out[3], uint8_t *inPortal) {
    if (!train->path || cgvPathCount(train->path) == 0) return 0xFFFFFFFFu;
    uint32_t i;
    pathPoint(train->path, d, out, &i);
    CGVPath *path = train->path;
    // At the last step there is no next step to give a direction, so out is that step's edge point
    // and the result is 0xFFFFFFFF.
    if (i + 1 >= cgvPathCount(path)) {
        edgePoint(cgvPathGetStep(path, i), out);
        return 0xFFFFFFFFu;
    }
    const CGVPathStep *a = cgvPathGetStep(path, i), *b = cgvPathGetStep(path, i + 1);
    // inPortal is only ever cleared here, when either step is of kind 1; the caller sets it
    // beforehand.
    if (inPortal && (a->kind == 1 || b->kind == 1)) *inPortal = 0;
    float pa[3], pb[3];
    edgePoint(a, pa);
    edgePoint(b, pb);
    int64_t dx = pb[0] > pa[0] ? 1 : pb[0] < pa[0] ? -1 : 0;
    int64_t dy = pb[1] > pa[1] ? 1 : pb[1] < pa[1] ? -1 : 0;
    return directionCode(dx, dy);
}

bool trainHeightAt(Train *train, uint64_t d, float *out) {
    if (!train->path || cgvPathCount(train->path) == 0) {
        *out = train->depot ? float(train->depot->s.groundHeight) / 4.0f : 0.0f;
        return false;
    }
    float p[3];
    uint32_t i;
    pathPoint(train->path, d, p, &i);
    *out = p[2];
    uint32_t last = cgvPathCount(train->path) - 1;
    uint64_t lastOffset = reinterpret_cast<const uint64_t *>(train->path->offsets.data)[last];
    // True while d does not pass the offset of the path's last step; the height is written in
    // either case.
    return d <= lastOffset;
}

// The steps whose segments the body overlaps, from the head backwards: f(step) true ends.
template <class F> static bool forBodySteps(Train *train, F &&f) {
    CGVPath *path = train->path;
    // Walks back from the head's step, taking each step's length off the train's length, until the
    // body is used up or step 0 is reached.
    if (!path || cgvPathCount(path) == 0) return false;
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(path, &i, &L, &o, train->head);
    uint64_t reach = train->length;
    // A head exactly at a step's start puts none of the body in that step, so the walk starts at
    // the step before.
    if (o == 0 && i > 0) {
        i--;
    } else {
        if (f(i)) return true;
        // If the body fits within the head's own step, no earlier step is visited.
        if (reach <= o) return false;
        reach -= o;
        if (i == 0) return false;
        i--;
    }
    for (;;) {
        if (f(i)) return true;
        uint64_t seg = cgvPathStepLength(path, i);
        if (reach <= seg || i == 0) return false;
        reach -= seg;
        i--;
    }
}

uint32_t trainCoversTile(Train *train, int32_t x, int32_t y) {
    CGVPath *path = train->path;
    return forBodySteps(train, [&](uint32_t i) {
        const CGVPathStep *s = cgvPathGetStep(path, i);
        if (s->x != x || s->y != y) return false;
        // A kind-1 step counts only when a next step exists and is not kind 1.
        if (s->kind != 1) return true;
        return i + 1 < cgvPathCount(path) && cgvPathGetStep(path, i + 1)->kind != 1;
    }) ? 1u : 0u;
}

bool trainCoversTileAt(Train *train, int32_t x, int32_t y, uint8_t height) {
    CGVPath *path = train->path;
    return forBodySteps(train, [&](uint32_t i) {
        const CGVPathStep *s = cgvPathGetStep(path, i);
        // Unlike trainCoversTile, this also requires the step's height to match, and it treats
        // every kind of step alike.
        return s->x == x && s->y == y && s->height == height;
    });
}
