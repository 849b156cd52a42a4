// A stopped train of the train step: departing, turning round, and the stops at a target or
// in a depot (loading starts there, a stop is done, a shunt runs, the trip home ends).
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainStepKit.h"

static const char VORN_SRC[] = "src/vehicles/TrainStep";

// ---------------------------------------------------------------- departure and turning

bool trainHeadOnLastStep(Train *train) { return trainstep::lastStep(train, trainstep::stepOfHead(train)); }

static void startLoading(Train *train, const TrainOrder *order) {
    train->served = *order;
    train->servedStructure = nullptr;
    trainstep::clearRetry(train);
    train->vehicleCursor = 0;
    train->loadState = 0;
    train->emptied = 0;
    train->moved = 0;
    train->status = 0;
    train->phase = TRAIN_PHASE_LOADING;
}

void trainDepart(Train *train) {
    int r = trainRepath(train);
    if (train->mode == 0) {
        const TrainOrder *order = trainOrderGetCurrent(train);
        if (order && order->target && trainAtTarget(train, order)) {
            if (order->loadingMode) {
                startLoading(train, order);
                return;
            }
            trainOrderDone(train);
        }
    }
    trainEnsureSpeedStep(train);
    if (!train->onElectric && !train->hasFuel && !train->stalled) {
        trainstep::logNoTraction(train);
        return;
    }
    if (train->status == TRAIN_STATUS_NO_TRACTION) train->status = 0;
    if (r == 0 && train->path) cgvPathReserveNext(train->path);
    if (!train->served.target || !train->path || train->retry) return;
    CGVPath *path = train->path;
    uint32_t i;
    uint64_t L, o;
    trainstep::locateHead(train, &i, &L, &o);
    bool start = i + 1 < path->reservedEnd;
    if (!start) {
        if (path->reservedEnd + 1 < cgvPathCount(path) && cgvPathTrackBroken(path) == 0) {
            trainBookAhead(train);
            start = true;
        } else {
            start = trainDepotAtPathEnd(train->scene, path) ||
                    (i + 1 == path->reservedEnd && (L > o ? L - o : 0) >= trainBrakingDistance(train->nextSpeed));
        }
    }
    if (!start) return;
    // A train already wholly inside the depot its path runs into (where a stop of an earlier
    // build could leave it) goes in, as one running in does there: set off from that point, a
    // stop would leave it standing on its path without a booking.
    uint64_t inside = 0;
    if (trainIntoDepot(train, &inside) && train->head >= inside) {
        CGVDepot *depot = trainDepotAtPathEnd(train->scene, path);
        trainSetDepot(train, depot ? depot : train->depot);
        train->phase = TRAIN_PHASE_STOPPED;
        train->speed = 0;
        train->path = nullptr;
        dispose(&path->d);
        train->served = TrainOrder{};
        trainstep::clearRetry(train);
        train->status = 0;
        return;
    }
    train->phase = TRAIN_PHASE_RUNNING;
    if (train->onElectric) train->scene->state.electricTractionUsed = 1;
    if (train->hasFuel) train->scene->state.combustionTractionUsed = 1;
}

// The depot that owns the tile of the path's first step, or none.
static CGVDepot *depotAtStart(Train *train, CGVPath *path) {
    const CGVPathStep *s0 = cgvPathGetStep(path, 0);
    CGVMap *map = &train->scene->map;
    CGVStructure *owner = trainstep::onMap(map, s0->x, s0->y) ? map->owners[s0->y][s0->x] : nullptr;
    return owner && (owner->flags & CGV_STRUCT_DEPOT) ? reinterpret_cast<CGVDepot *>(owner) : nullptr;
}

void trainTurn(Train *train) {
    CGVPath *old = train->path;
    if (!old) {
        train->turn = 0;
        train->status = 0;
        return;
    }
    uint32_t i;
    uint64_t L, o;
    trainstep::locateHead(train, &i, &L, &o);
    int64_t b;
    if (trainstep::lastStep(train, i)) b = -int64_t(o);
    else if (o > 0) {
        i++;
        b = int64_t(L - o);
    } else b = 0;
    // With its head nearer the path's start than its length, the rear of the train is still
    // inside the depot it set off from, on whose gate the path starts. Turned, its path runs
    // back into that depot, its head inside.
    CGVDepot *depot = nullptr;
    if (train->head < train->length) {
        depot = depotAtStart(train, old);
        if (!depot) {
            // No depot owns that tile: games saved after an earlier turn, which left a train
            // beyond the tile behind its depot's gate, off the track, hold such a rear. Turned,
            // the train's head would lie past the end of a path that runs into no depot. Like
            // a train without a path, it stands as it is.
            train->turn = 0;
            train->status = 0;
            return;
        }
        if (i == 0) {
            // Nothing of the train has come out of the depot: its head is on the gate's step,
            // or beyond it on a path of that step alone (inside the depot as well). Turned, its
            // path would be the gate's step alone, reversed, facing the depot's back: a path
            // into no depot with the whole train beyond its end, from which a plan starts off
            // the track. The train gives up its path instead and stands in the depot as one
            // that has entered it does; sent on, it plans from the depot's gates.
            train->path = nullptr;
            dispose(&old->d);
            trainSetDepot(train, depot);
            trainstep::clearRetry(train);
            train->turn = 0;
            train->status = 0;
            train->served = TrainOrder{};
            return;
        }
    }
    uint32_t last = depot ? 0 : trainTailStep(train);
    trainSetDepot(train, depot);
    if (last > i) last = i;
    CGVPath *fresh = cgvPathNewL0(__func__, VORN_SRC, __LINE__, old->paths, train,
                                  i - last + 1);
    for (uint32_t k = i + 1; k-- > last;) {
        CGVPathStep s = *cgvPathGetStep(old, k);
        s.x = int16_t(s.x + trainstep::BACK_X[s.direction & 3]);
        s.y = int16_t(s.y + trainstep::BACK_Y[s.direction & 3]);
        s.direction = uint8_t((s.direction + 2) & 3);
        cgvPathAddStep(fresh, s);
    }
    train->path = fresh;
    dispose(&old->d);
    int64_t head = b + int64_t(train->length);
    train->head = head > 0 ? uint64_t(head) : 0;
    cgvPathReserve(fresh, 0, cgvPathCount(fresh) - 1);
    trainstep::clearRetry(train);
    train->vehicleCursor = 0;
    train->loadState = 0;
    train->turn = 0;
    train->status = 0;
    train->served = TrainOrder{};
    train->phase = TRAIN_PHASE_TURNING;
}

// ---------------------------------------------------------------- stops

void trainLoadingStepComplete(Train *train) {
    if (train->retryCountdown) {
        train->retryCountdown--;
        return;
    }
    if (train->mode == 0 && trainOrderGetCurrent(train)) trainOrderDone(train);
    train->servedStructure = nullptr;
    trainstep::clearRetry(train);
    train->loadState = 0;
    train->phase = TRAIN_PHASE_STOPPED;
    train->status = 0;
}

void (*trainLoadingStep)(Train *train);

int trainDoShuntTransfer(Train *train) {
    if (train->mode == 2 && !train->path && train->depot && &train->depot->s == train->shunt.target)
        return trainShuntTransfer(train);
    if (train->mode == 0) {
        const TrainOrder *order = trainOrderGetCurrent(train);
        if (order && order->target && trainAtTarget(train, order)) {
            if (order->loadingMode) {
                startLoading(train, order);
                return 1;
            }
            trainOrderDone(train);
        }
    }
    if (train->mode == 1 && !train->path && train->depot && trainCoreServices.isCore(train->depot)) {
        cgvEventLog(&train->scene->eventLog, CGVEVQ_REMINDER, CGV_CAUSE_TRAIN, &train,
                    "Train has stopped at the Train Core");
        train->mode = 0;
        train->go = 0;
        train->turn = 0;
        trainstep::clearRetry(train);
        train->status = 0;
        train->served = TrainOrder{};
        return 1;
    }
    if (train->go) {
        trainDepart(train);
    } else {
        train->served = TrainOrder{};
        train->retryCountdown = train->retryCount = 0;
        train->status = 0;
    }
    return 1;
}
