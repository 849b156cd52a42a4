// Planning: keeps a train's path pointed at the target of its current order, searching from
// its head or its depot's gates, and retries failed searches every 60 steps.
#include <vector>

#include "Vorn/src/Exception.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/vehicles/TrainPlan";

namespace {

void clearRetry(Train *train) {
    train->retry = 0;
    train->retryCountdown = 0;
    train->retryCount = 0;
}

// Releases the bookings beyond the head's step; a moving train keeps those up to the step it
// stops on, since it brakes on along its path.
void releaseAhead(Train *train) {
    CGVPath *path = train->path;
    if (!path || !cgvPathCount(path)) return;
    uint32_t keep = cgvPathStepAt(path, train->head, 0) + 1;
    if (uint64_t run = trainRunToStop(train)) {
        uint32_t stop = cgvPathStepAt(path, train->head + run, 0) + 1;
        if (stop > keep) keep = stop;
    }
    cgvPathUnreserveForward(path, keep);
}

// No order to plan for: the train keeps its booking up to its next step and says why.
int noPlan(Train *train, uint32_t status, const char *message) {
    train->served = TrainOrder{};
    train->retry = 1;
    train->retryCountdown = 0;
    train->retryCount = 0;
    releaseAhead(train);
    train->status = status;
    if (train->messageCooldown == 0) {
        cgvEventLog(&train->scene->eventLog, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &train, "%s", message);
        train->messageCooldown = TRAIN_MESSAGE_COOLDOWN;
    }
    return 5;
}

const char *article(const CGVStructure *s) { return s && (s->flags & CGV_STRUCT_COMMON_NOUN) ? "the " : ""; }
const char *nameOf(const CGVStructure *s) { return s && s->d.name ? s->d.name : ""; }

// The path ends in the depot: the train makes for it.
int enterDepot(Train *train, CGVDepot *depot) {
    train->served = TrainOrder{};
    train->served.target = &depot->s;
    clearRetry(train);
    train->status = TRAIN_STATUS_ENTERING_GARAGE;
    return 4;
}

}  // namespace

namespace {

// The search and what follows it, out of line: most calls end before it (a train on its way
// or counting down to its next try).
[[gnu::noinline]] int repathSearch(Train *train, const TrainOrder *current) {
    CGVScene *sc = train->scene;
    TrainOrder order = *current;
    CGVStructure *target = order.target;
    CGVPathTargetFn goal;
    uint32_t mask;
    if (!(target->flags & CGV_STRUCT_HAS_INDUSTRY) || (order.loadingMode == 0 && (target->flags & CGV_STRUCT_RAILWAY))) {
        goal = cgvPathTargetSame;
        mask = target->flags;
    } else {
        goal = cgvPathTargetSameIndustry;
        mask = CGV_STRUCT_PLATFORMS | CGV_STRUCT_RAILWAY;
    }

    CGVPathStep starts[CGV_DEPOT_MAX_EXITS];
    uint32_t startCount = 0;
    uint32_t startIndex = 0;
    CGVPath *path = train->path;
    if (path && cgvPathCount(path)) {
        uint64_t L, o;
        cgvPathLocate(path, &startIndex, &L, &o, train->head);
        if (o > 0 && startIndex + 1 < cgvPathCount(path)) startIndex++;
        // A head that has reached the last step of a path running into a depot is inside the
        // depot already (as after turning round with the rear still on the gate's tile): a
        // search from there would only run on over the depot's floor, so the train goes in.
        if (startIndex + 1 >= cgvPathCount(path))
            if (CGVDepot *end = trainDepotAtPathEnd(sc, path)) return enterDepot(train, end);
        starts[0] = *cgvPathGetStep(path, startIndex);
        startCount = 1;
    } else if (train->depot && train->depot->exits) {
        startCount = train->depot->exits(train->depot, starts, CGV_DEPOT_MAX_EXITS);
        if (startCount > CGV_DEPOT_MAX_EXITS) startCount = CGV_DEPOT_MAX_EXITS;
    }
    CGVPaths *paths = &sc->map.paths;
    bool fromPath = path != nullptr;
    train->repathCostLimit = ~uint64_t(0);
    CGVPathResult result = {0, 0, 3, 0, 0};
    if (startCount)
        result = cgvPathSearchRetry(paths, train, uint8_t(startCount), starts, fromPath, mask, goal, target, ~uint64_t(0));
    bool firstFailed = result.kind == 3;
    if (result.kind == 2) {
        train->status = TRAIN_STATUS_WAITING_SIGNAL;
        train->repathCostLimit = result.cost + uint64_t(train->retryCount) * 5 * CGV_PATH_TILE + 10 * CGV_PATH_TILE;
        result = cgvPathSearch(paths, train, uint8_t(startCount), starts, fromPath, mask, goal, target,
                               train->repathCostLimit, 1);
    }
    if (firstFailed) train->status = TRAIN_STATUS_NO_PATH;
    train->served = order;
    if (result.kind == 0 || result.kind == 1) {
        // The steps of the old path that the new one keeps from its start (old index t on)
        // and that the old path held booked (up to its booking's end).
        uint32_t t = 0, held = 0;
        if (path) {
            held = path->reservedEnd;
            if (train->length < train->head) {
                t = cgvPathStepAt(path, train->head - train->length, 0);
                if (t > startIndex) t = startIndex;
                uint64_t tailAt = train->head - train->length;
                uint64_t offset = reinterpret_cast<const uint64_t *>(path->offsets.data)[t];
                train->head = tailAt - offset + train->length;
            }
            // With nothing to drive beyond the present steps the start step stays in the path.
            uint32_t end = result.kind == 1 ? startIndex + 1 : startIndex;
            std::vector<CGVPathStep> prefix(cgvPathGetStep(path, t), cgvPathGetStep(path, end));
            CGVPath *fresh = cgvPathNewL(__func__, VORN_SRC, __LINE__, paths, train, prefix.data(),
                                         uint32_t(prefix.size()), result);
            train->path = fresh;
            dispose(&path->d);
        } else {
            train->path = cgvPathNewL(__func__, VORN_SRC, __LINE__, paths, train, nullptr, 0, result);
            train->head = 0;
        }
        clearRetry(train);
        uint32_t s = cgvPathStepAt(train->path, train->head, 1);
        uint32_t end = s + 1;
        // A moving train already at its target stops at the start step, its path's last: it
        // keeps the old path's booking of the steps up to where it stops (no booking ahead
        // follows this answer; a route found is booked on by the caller).
        if (result.kind == 1 && path) {
            uint32_t last = startIndex - t;
            if (uint64_t run = trainRunToStop(train)) {
                uint32_t stop = cgvPathStepAt(train->path, train->head + run, 0);
                if (stop > last) stop = last;
                while (end <= stop && end + t < held) end++;
            }
        }
        cgvPathReserve(train->path, 0, end);
        train->status = 0;
        return int(result.kind);
    }
    releaseAhead(train);
    if (train->status == TRAIN_STATUS_WAITING_SIGNAL) {
        if (train->retryCount != 0 && train->retryCount % 60 == 0)
            cgvEventLog(&sc->eventLog, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &train, "Train is stuck trying to reach %s%s",
                        article(target), nameOf(target));
    } else if (train->status == TRAIN_STATUS_NO_PATH) {
        if (train->retryCount % 60 == 5)
            cgvEventLog(&sc->eventLog, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &train, "Train cannot find a path to %s%s",
                        article(target), nameOf(target));
    }
    train->retry = 1;
    train->retryCountdown = 59;
    train->retryCount++;
    return int(result.kind);
}

}  // namespace

int trainRepath(Train *train) {
    // The common call: a stopped train asks every step.
    if (trainCountsDownToRetry(train)) {
        train->retryCountdown--;
        return 6;
    }
    if (train->depot && train->path && trainDepotAtPathEnd(train->scene, train->path) == train->depot)
        return enterDepot(train, train->depot);
    const TrainOrder *current = trainOrderGetCurrent(train);
    if (!current) return noPlan(train, TRAIN_STATUS_NO_ORDERS, "Train has no orders");
    if (!current->target) return noPlan(train, TRAIN_STATUS_INVALID_ORDER, "Train has an invalid order");
    if (!train->path && train->depot && current->target == &train->depot->s) {
        train->status = train->mode == 2 ? TRAIN_STATUS_WAITING_PARTNER : TRAIN_STATUS_ALREADY_THERE;
        return 1;
    }
    if (trainOrderEqual(current, &train->served)) {
        if (!train->retry) return 7;
        if (train->retryCountdown) {
            train->retryCountdown--;
            return 6;
        }
    } else if (train->retry && train->retryCountdown) {
        train->retryCountdown--;
        return 6;
    }
    return repathSearch(train, current);
}
