// Loading and unloading at a stop, one vehicle at a time against the stock of the industry
// behind the order's target, and the shunt transfer of vehicles between trains in a depot.
#include <cstring>

#include "Vorn/src/Exception.h"
#include "src/Achievements.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/structures/TrainStation.h"
#include "src/vehicles/Train.h"

// Source tag passed with __func__ and __LINE__ to the allocating constructors below, such as
// trainNewL in the shunt split.
static const char VORN_SRC[] = "src/vehicles/TrainLoad";

namespace {

// An order resource mask with every bit set means any good: loading then narrows the candidates to
// the industry's outputMask and unloading to its inputMask.
constexpr uint32_t ALL_GOODS = 0xFFFFFFFFu;
// Number of steps trainLoadingStepRun skips, by counting retryCountdown down to zero, before it
// tries again after a wait or a failed stop.
constexpr uint16_t RETRY_STEPS = 59;
// The delivery achievement is requested on each delivery once the train's delivered total is above
// this threshold.
constexpr uint64_t DELIVERY_AWARD = 74999999;

// True only for one set bit below CGV_RESOURCE_COUNT: 0b100 passes, 0b110 (two bits) and 0 fail,
// so a vehicle's cargo names exactly one good before it is used as a stock index.
bool validGood(uint32_t bit) { return bit != 0 && (bit & (bit - 1)) == 0 && bit < (1u << CGV_RESOURCE_COUNT); }
// Index of the lowest set bit, e.g. 0b100 gives 2; __builtin_ctz is undefined for 0, so callers
// pass only values that passed validGood.
uint32_t goodIndex(uint32_t bit) { return uint32_t(__builtin_ctz(bit)); }

// The type's capacity, clamped to 0xFFFF so it fits the 16-bit vehicle load; a vehicle whose type
// is unknown counts as capacity 0 and is therefore always full.
uint32_t capacityOf(const TrainVehicle *v) {
    const RailVehicleTypeInfo *r = railVehicleTypeInfo(v->type);
    uint32_t c = r ? r->capacity : 0;
    return c < 0xFFFFu ? c : 0xFFFFu;
}

// Clears all three wait counters, so the next wait starts with a fresh retry budget.
void clearRetry(Train *train) {
    train->retry = 0;
    train->retryCountdown = 0;
    train->retryCount = 0;
}

// Completes the current order and leaves the loading phase with no status shown.
void completeStop(Train *train) {
    trainOrderDone(train);
    clearRetry(train);
    train->phase = TRAIN_PHASE_STOPPED;
    train->status = 0;
}

// The industry the order trades with, reached through its target; null when there is no target or
// the target has no industry.
CGVIndustry *tradingIndustry(const TrainOrder *order) { return order->target ? order->target->industry : nullptr; }

// The station's length in tiles and whether it is high-speed; other structures have neither.
bool stationOf(const CGVStructure *s, uint32_t *tiles, bool *highSpeed) {
    // An equality test, not a bit test: only a structure whose flags are exactly the station trait
    // counts. The length is the longer side, so a 1x6 structure gives 6 tiles.
    if (s->flags != CGV_TRAITS_TRAIN_STATION) return false;
    *tiles = uint32_t(s->width > s->height ? s->width : s->height);
    *highSpeed = false;
    // The platform record belongs to the game's own stations only.
    if (s->reader && s->reader->name && std::strcmp(s->reader->name, "cgvTrainStationRead") == 0) {
        // The cast is made only after the reader name matched, so only structures read by that
        // reader are treated as TrainStation records.
        const auto *t = reinterpret_cast<const TrainStation *>(s);
        *tiles = t->length;
        *highSpeed = (t->platformFlags & CGV_PLATFORM_HIGH_SPEED) != 0;
    }
    return true;
}

}  // namespace

// The scene's peak loading speed, raised by half on a high-speed platform and scaled down when the
// platform is shorter than the train. The station is the owner of the tile at the last reserved
// path step. Example: rate 100 on a high-speed platform gives 150; a 4-tile platform against a
// train twice that length gives 150 * 4 / 8 = 75.
uint32_t trainLoadRate(Train *train) {
    uint32_t rate = train->scene->state.peakLoadingSpeed;
    CGVPath *path = train->path;
    // No path, no reservation, or a reservedEnd past the step count: the base rate is used
    // unchanged.
    if (!path || path->reservedEnd == 0 || path->reservedEnd > cgvPathCount(path)) return rate;
    const CGVPathStep *s = cgvPathGetStep(path, path->reservedEnd - 1);
    const CGVMap *map = &train->scene->map;
    // The step must lie on the map and the map must have an owner grid before it is indexed.
    if (!map->owners || s->x < 0 || s->y < 0 || s->x >= int32_t(map->width) || s->y >= int32_t(map->height))
        return rate;
    const CGVStructure *owner = map->owners[s->y][s->x];
    uint32_t tiles;
    bool highSpeed;
    if (!owner || !stationOf(owner, &tiles, &highSpeed)) return rate;
    if (highSpeed) rate = rate * 3 / 2;
    uint64_t length = uint64_t(tiles) * CGV_PATH_TILE;
    // Only a train longer than the platform is slowed; a scaled rate that rounds to 0 becomes 1,
    // so loading never stalls completely.
    if (length < train->fullLength) {
        uint64_t scaled = uint64_t(rate) * length / train->fullLength;
        rate = scaled > 0 ? uint32_t(scaled) : 1u;
    }
    return rate;
}

// Chooses the next vehicle and good for transfer: on success it records the served structure, sets
// the vehicle's cargo to the single picked good and sets loadState to 1; otherwise it either arms
// a wait or completes the stop.
void trainLoadStep(Train *train, const TrainOrder *order) {
    // Reset first, so every path that chooses nothing leaves loadState at 0 and the next step
    // chooses again.
    train->loadState = 0;
    CGVIndustry *industry = tradingIndustry(order);
    uint32_t n = trainVehicleCount(train);
    uint32_t mask = order->resourceMask;
    int64_t chosen = -1;
    uint32_t good = 0;
    bool couldMove = false;
    // A train without vehicles has nothing to move and finishes the stop at once.
    if (n == 0) {
        completeStop(train);
        return;
    }
    // Every loading mode other than 2 loads; mode 2 unloads.
    if (order->loadingMode != 2) {
        // Counts vehicles already full of an ordered good; the count goes into emptied, the same
        // field that unloading uses to count emptied vehicles.
        uint32_t full = 0;
        for (uint32_t i = 0; i < n; i++) {
            const TrainVehicle *v = trainGetVehicle(train, i);
            if ((v->cargo & mask) && v->load >= capacityOf(v)) full++;
        }
        train->emptied = uint16_t(full);
        // Searches only while fewer vehicles than the order's amount are full and vehicleCursor is
        // not 0xFFFF; otherwise chosen stays -1.
        if (full < trainOrderAmount(train, order->loadAmount) && train->vehicleCursor != 0xFFFF) {
            // Loading always scans from the front vehicle.
            train->vehicleCursor = 0;
            for (uint32_t i = 0; i < n && chosen < 0; i++) {
                const TrainVehicle *v = trainGetVehicle(train, i);
                const RailVehicleTypeInfo *r = railVehicleTypeInfo(v->type);
                if (!r || v->load >= capacityOf(v)) continue;
                // An empty vehicle (cargo 0) offers every good its type can carry; a loaded one
                // offers only the good it already holds.
                uint32_t set = (v->cargo ? v->cargo : r->cargoMask) & mask;
                // For an any-good order the choice is limited to what the industry produces;
                // without an industry nothing is left.
                if (mask == ALL_GOODS) set &= industry ? industry->outputMask : 0;
                if (!set) continue;
                // Set when some vehicle could take a good, even if the industry gives none now; it
                // decides below between waiting and finishing.
                couldMove = true;
                // The industry is asked for one good out of the set (0 here, 1 when unloading);
                // the vehicle is chosen only for a nonzero answer.
                good = industry ? cgvIndustryPickResource(industry, set, 0) : 0;
                if (good) chosen = i;
            }
        }
    } else {
        // Unloading finishes once enough vehicles have been emptied at this stop.
        if (train->emptied >= trainOrderAmount(train, order->loadAmount)) {
            completeStop(train);
            return;
        }
        // Round-robin from the cursor: with 5 vehicles and cursor 3 the order tried is 3, 4, 0, 1,
        // 2.
        uint32_t start = train->vehicleCursor % n;
        for (uint32_t k = 0; k < n && chosen < 0; k++) {
            uint32_t i = (start + k) % n;
            const TrainVehicle *v = trainGetVehicle(train, i);
            // Only vehicles holding exactly one ordered good with some load take part.
            if (!validGood(v->cargo) || !(v->cargo & mask) || v->load == 0) continue;
            uint32_t set = v->cargo;
            if (mask == ALL_GOODS) set &= industry ? industry->inputMask : 0;
            if (!set) continue;
            couldMove = true;
            good = industry ? cgvIndustryPickResource(industry, set, 1) : 0;
            if (good) chosen = i;
        }
    }
    // The stop is now served by the industry's owner. On a new structure every vehicle's loadMark
    // is set to its current load, so deliveries are counted from this point.
    if (chosen >= 0) {
        CGVStructure *trading = industry->owner;
        trainSetServedStructure(train, trading);
        if (trading != train->lastStructure) {
            for (uint32_t i = 0; i < n; i++) trainGetVehicle(train, i)->loadMark = trainGetVehicle(train, i)->load;
            trainSetLastStructure(train, trading);
        }
        train->vehicleCursor = uint16_t(chosen);
        // The vehicle's cargo becomes the single good picked, which is what transfer reads as its
        // stock index.
        trainGetVehicle(train, uint32_t(chosen))->cargo = good;
        train->loadState = 1;
        return;
    }
    if (couldMove) {
        // With waitForAnyAmount the train keeps waiting until something has moved during this
        // stop; the retry count is not used.
        if (order->waitForAnyAmount && !train->moved) {
            train->status = TRAIN_STATUS_WAITING_CARGO;
            train->retryCountdown = RETRY_STEPS;
            return;
        }
        // A waiting value of 255 waits without limit; otherwise it is a retry budget. Example:
        // waiting 3 waits at retryCount 0, 1 and 2, and the fourth empty choice completes the
        // stop.
        if (order->waiting == 255 || train->retryCount < order->waiting) {
            train->retryCount++;
            train->status = TRAIN_STATUS_WAITING_CARGO;
            train->retryCountdown = RETRY_STEPS;
            return;
        }
    }
    // Nothing can be moved, or the waits are used up.
    completeStop(train);
}

namespace {

// Moves goods for the vehicle being served; chooses again when the vehicle can take or give
// nothing more from this industry.
void transfer(Train *train, const TrainOrder *order) {
    // Moves goods for the chosen vehicle at trainLoadRate per step. When a vehicle is done it
    // advances the cursor and leaves loadState 0 for the next step; when the industry cannot serve
    // it further it calls trainLoadStep and continues in the same step.
    uint32_t n = trainVehicleCount(train);
    // Every round either ends or serves another vehicle: n + 1 rounds reach every case.
    for (uint32_t round = 0; round <= n + 1; round++) {
        if (train->phase != TRAIN_PHASE_LOADING) return;
        // A loadState of 2 spends this step without moving goods and returns to 1.
        if (train->loadState == 2) {
            train->loadState = 1;
            return;
        }
        if (train->loadState != 1) return;
        CGVIndustry *industry = tradingIndustry(order);
        // Without a served structure or an industry the transfer stops and the next step chooses
        // again.
        if (!train->servedStructure || !industry) {
            train->loadState = 0;
            return;
        }
        TrainVehicle *v = train->vehicleCursor < n ? trainGetVehicle(train, train->vehicleCursor) : nullptr;
        // A cursor past the end, or a vehicle whose cargo is no longer a single ordered good,
        // makes the code choose again in the same step.
        if (!v || !(v->cargo & order->resourceMask) || !validGood(v->cargo)) {
            trainLoadStep(train, order);
            continue;
        }
        uint32_t g = goodIndex(v->cargo);
        int64_t rate = trainLoadRate(train);
        int32_t &stock = industry->stock[g];
        // Unloading moves the least of the rate, the vehicle's load and the room left in stock,
        // never below 0. Example: rate 50, load 30, capacity 100 with stock 90 moves 10.
        if (order->loadingMode == 2) {
            int64_t room = int64_t(industry->capacity[g]) - stock;
            int64_t amount = rate;
            if (amount > v->load) amount = v->load;
            if (amount > room) amount = room;
            if (amount < 0) amount = 0;
            stock += int32_t(amount);
            v->load = uint16_t(v->load - amount);
            train->mass -= uint32_t(amount);
            train->status = 0;
            if (amount > 0) train->moved = 1;
            // Every drop of load below the mark counts once as delivered, because the mark then
            // follows the load down.
            if (v->load < v->loadMark) {
                train->delivered += uint64_t(v->loadMark - v->load);
                v->loadMark = v->load;
                uint64_t &best = train->scene->state.bestTrainDelivered;
                if (best < train->delivered) best = train->delivered;
                // The award is requested on each delivery while the total is above the threshold.
                if (train->delivered > DELIVERY_AWARD) trainAward(train->scene, CGV_ACHIEVEMENT_TRAIN_DELIVER_WEIGHT);
            }
            // A vehicle still loaded but facing a full stock makes the code choose another vehicle
            // or good now; otherwise it continues on the next step.
            if (v->load > 0) {
                if (stock >= industry->capacity[g]) {
                    trainLoadStep(train, order);
                    continue;
                }
                return;
            }
            // An emptied vehicle is counted, the cursor moves on round-robin, the cargo is
            // cleared, and loadState 0 makes the next step choose again.
            train->emptied++;
            train->vehicleCursor = uint16_t((train->vehicleCursor + 1) % n);
            v->cargo = RES_NONE;
            train->loadState = 0;
            return;
        }
        // Loading moves the least of the rate, the free room in the vehicle and the positive
        // stock; a negative stock counts as 0.
        int64_t have = stock > 0 ? stock : 0;
        int64_t amount = rate;
        uint32_t cap = capacityOf(v);
        if (amount > int64_t(cap) - v->load) amount = int64_t(cap) - v->load;
        if (amount > have) amount = have;
        if (amount < 0) amount = 0;
        stock -= int32_t(amount);
        v->load = uint16_t(v->load + amount);
        train->mass += uint32_t(amount);
        train->status = 0;
        if (amount > 0) train->moved = 1;
        if (v->load < cap) {
            // When the stock ran out (including a step that moved 0 from an empty stock), the code
            // chooses again in the same step; otherwise the vehicle keeps loading on the next
            // step.
            if (amount == have) {
                trainLoadStep(train, order);
                continue;
            }
            return;
        }
        // A full vehicle moves the cursor on and leaves the choice of the next one to the next
        // step.
        train->vehicleCursor = uint16_t((train->vehicleCursor + 1) % n);
        train->loadState = 0;
        return;
    }
}

// Leaves the stop without moving goods. In mode 0 it also completes the order at the given
// position, unless that order's target belongs to an industry; a missing order completes nothing.
void endStop(Train *train, uint32_t position) {
    trainSetServedStructure(train, nullptr);
    clearRetry(train);
    train->loadState = 0;
    train->phase = TRAIN_PHASE_STOPPED;
    train->status = 0;
    if (train->mode != 0) return;
    const TrainOrder *o = trainGetOrder(train, position);
    if (!o || (o->target && o->target->industry)) return;
    trainOrderDone(train);
}

}  // namespace

// One loading step for a stopped train: counts down a pending wait, checks that the train still
// stands at its order's target with go set, no turn and an industry behind it, then lets
// trainLoadStep choose when nothing is chosen and transfer move the goods.
void trainLoadingStepRun(Train *train) {
    if (train->retryCountdown) {
        train->retryCountdown--;
        return;
    }
    const TrainOrder *current = trainOrderGetCurrent(train);
    uint32_t position = train->currentOrder;
    // In mode 0 with no current order the train simply leaves the loading phase.
    if (train->mode == 0 && !current) {
        trainSetServedStructure(train, nullptr);
        train->phase = TRAIN_PHASE_STOPPED;
        train->loadState = 0;
        clearRetry(train);
        return;
    }
    // A train in another mode, or one not standing at a valid target, ends the stop.
    if (train->mode != 0 || !current->target || !trainAtTarget(train, current)) {
        endStop(train, position);
        return;
    }
    // A copy: completing the order may delete it.
    TrainOrder order = *current;
    // An order without loading is a plain visit: it completes and the stop ends.
    if (!order.loadingMode) {
        trainOrderDone(train);
        endStop(train, position);
        return;
    }
    // A train that has been switched off or is turning ends the stop.
    if (!train->go || train->turn) {
        endStop(train, position);
        return;
    }
    CGVIndustry *industry = order.target->industry;
    // A target without an industry cannot trade, so its order completes and the train stops.
    if (!industry) {
        trainSetServedStructure(train, nullptr);
        train->phase = TRAIN_PHASE_STOPPED;
        train->loadState = 0;
        clearRetry(train);
        trainOrderDone(train);
        return;
    }
    if (train->servedStructure && train->servedStructure != industry->owner) {
        // The station serves another industry since this stop began.
        trainSetServedStructure(train, nullptr);
        train->loadState = 0;
        // The failure shows as a status and the stop is retried after RETRY_STEPS steps.
        train->status = TRAIN_STATUS_LOADING_FAILED;
        train->retryCountdown = RETRY_STEPS;
        return;
    }
    // A new choice is made only when none is active; transfer then moves goods for it.
    if (train->loadState == 0) trainLoadStep(train, &order);
    transfer(train, &order);
}

// ---------------------------------------------------------------- shunting

namespace {

// An engine is a vehicle of a known type with a motor; vehicles of unknown type count as
// carriages.
bool isEngine(const TrainVehicle *v) {
    const RailVehicleTypeInfo *r = railVehicleTypeInfo(v->type);
    return r && r->motor != RAIL_MOTOR_NONE;
}

// Moves vehicle i of src to dst: an engine to its front, a carriage to its end. True for an
// engine.
bool moveOne(Train *dst, Train *src, uint32_t i) {
    // The vehicle is copied before removal, because pListRemove changes the source list's storage.
    TrainVehicle v = *trainGetVehicle(src, i);
    pListRemove(&src->vehicles, i);
    bool engine = isEngine(&v);
    if (engine) pListInsertV(&dst->vehicles, 0, 1, &v);
    else pListAddV(&dst->vehicles, 1, &v);
    return engine;
}

// Ends a train's shunt: clears the shunt order and wait counters, the status and the served order.
void clearShunt(Train *train) {
    trainSetShuntOrder(train, nullptr, nullptr, nullptr, false);
    clearRetry(train);
    train->status = 0;
    train->served = TrainOrder{};
}

}  // namespace

// Carries out a shunt. Without a partner the selected vehicles are split into a new train in the
// same depot; with a partner in the depot, the selections are swapped between the two trains.
// Returns 0 only when this train was disposed because it ended up empty, 1 otherwise.
int trainShuntTransfer(Train *train) {
    Train *partner = train->shuntPartner;
    CGVDepot *depot = train->depot;
    if (!partner) {
        uint32_t n = trainVehicleCount(train), a = 0;
        for (uint32_t i = 0; i < n; i++) a += bitSetGet(&train->shuntSelection, i);
        // Selecting none or all of the vehicles leaves the train as it is; only a proper subset is
        // split off.
        if (a > 0 && a < n) {
            Train *fresh = trainNewL(__func__, VORN_SRC, __LINE__, train->scene, depot, false);
            // Vehicles are removed from the back so indices not yet visited stay valid.
            for (uint32_t i = n; i-- > 0;)
                if (bitSetGet(&train->shuntSelection, i)) moveOne(fresh, train, i);
            trainRecompute(fresh);
            fresh->mode = 1;
        }
        trainRecompute(train);
        clearShunt(train);
        return 1;
    }
    // A partner that is elsewhere or still on a path is sent toward the depot, and this train
    // waits for it.
    if (partner->depot != depot || partner->path) {
        // The partner is called to the depot; it sets off when it stands still.
        partner->mode = 2;
        partner->go = 1;
        train->status = TRAIN_STATUS_WAITING_PARTNER;
        return 1;
    }
    uint32_t pn = trainVehicleCount(partner), a = 0;
    // The partner's selected indices are recorded before any vehicle moves in, at most
    // TRAIN_MAX_VEHICLES of them.
    uint32_t marked[TRAIN_MAX_VEHICLES], m = 0;
    for (uint32_t i = 0; i < pn; i++)
        if (bitSetGet(&partner->shuntSelection, i)) {
            a++;
            if (m < TRAIN_MAX_VEHICLES) marked[m++] = i;
        }
    bool incomplete = false;
    uint32_t enginesIn = 0;
    for (uint32_t i = trainVehicleCount(train); i-- > 0;) {
        if (!bitSetGet(&train->shuntSelection, i)) continue;
        // Moving stops once the partner's vehicles, not counting the ones it will give away, would
        // pass 254.
        if (trainVehicleCount(partner) - a > 254) {
            incomplete = true;
            break;
        }
        // Engines moved in go to the partner's front, so they shift its recorded indices by
        // enginesIn.
        if (moveOne(partner, train, i)) enginesIn++;
    }
    // Marked indices are taken from the highest down so removals do not shift those still to be
    // taken; example: a marked index 2 with two engines inserted in front is now at 4.
    for (uint32_t k = m; k-- > 0;) {
        if (trainVehicleCount(train) >= TRAIN_MAX_VEHICLES) {
            incomplete = true;
            break;
        }
        moveOne(train, partner, marked[k] + enginesIn);
    }
    // A partial transfer is logged for both trains, as stuck for the partner and silent for this
    // one.
    if (incomplete) {
        const char *text = "Shunt transfer was not completed due to making a train too long";
        cgvEventLog(&train->scene->eventLog, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &partner, "%s", text);
        cgvEventLog(&train->scene->eventLog, CGVEVQ_SILENT, CGV_CAUSE_TRAIN, &train, "%s", text);
    }
    // This train's shunt ends first, so that its return flag decides where it goes even when
    // the partner is gone.
    bool left = trainVehicleCount(train) > 0;
    // A train left with vehicles is recomputed and its shunt ends; an empty one is disposed below.
    if (left) {
        trainRecompute(train);
        clearShunt(train);
    }
    if (trainVehicleCount(partner) > 0) {
        trainRecompute(partner);
        clearShunt(partner);
    } else {
        // A partner emptied by the transfer is disposed.
        dispose(&partner->d);
    }
    if (!left) {
        dispose(&train->d);
        return 0;
    }
    return 1;
}
