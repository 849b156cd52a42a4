// The train step: once per simulation step each train turns, loads, runs, brakes or arrives.
// While running it books track ahead and releases it behind, takes its Fuel and power, and
// enters and leaves depots. Its speed comes from TrainSpeed (the gears) and TrainTrack (the
// track under it); departures, turning round and stops are TrainDepart's.
#include <cstddef>
#include <cstring>
#ifdef CGV_CHECK_TRACK_SEEN
#include <cstdio>
#include <cstdlib>
#endif

#include "Vorn/src/Exception.h"
#include "src/Achievements.h"
#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Signal.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainStepKit.h"

static const char VORN_SRC[] = "src/vehicles/TrainStep";

namespace {

// Unit vectors of the eight move codes, 1/1024 tile.
constexpr int32_t UNIT_X[8] = {1024, 724, 0, -724, -1024, -724, 0, 724};
constexpr int32_t UNIT_Y[8] = {0, -724, -1024, -724, 0, 724, 1024, 724};

// Takes the amount from the Train Core, then from the train's Fuel vehicles in order; a rest
// neither can pay is dropped.
void takeFuel(Train *train, uint32_t amount) {
    CGVIndustry *core = trainstep::coreStock(train);
    if (core) {
        int32_t &stock = core->stock[GOOD_FUEL];
        if (stock >= 0 && uint32_t(stock) >= amount) {
            stock -= int32_t(amount);
            return;
        }
        if (stock > 0) amount -= uint32_t(stock);
        stock = 0;
    }
    for (uint32_t i = 0; i < train->vehicles.count && amount; i++) {
        TrainVehicle *v = trainGetVehicle(train, i);
        if (v->cargo != RES_FUEL) continue;
        if (v->load > amount) {
            v->load = uint16_t(v->load - amount);
            v->loadMark = v->load;
            train->mass -= amount;
            return;
        }
        amount -= v->load;
        train->mass -= v->load;
        v->cargo = RES_NONE;
        v->load = 0;
        v->loadMark = 0;
    }
}

}  // namespace

// Awarded inside the step: the game's own set decides the event-log line, so that every peer
// logs the same; the player's profile is told as well.
void trainAward(CGVScene *s, int32_t achievement) {
    bool had = bitSetGet(&s->gameAchievements, uint32_t(achievement));
    bitSetSet(&s->gameAchievements, uint32_t(achievement), true);
    cgvAchievementAward(s->state.gameMode == 0, achievement, 1);
    if (!had)
        cgvEventLog(&s->eventLog, CGVEVQ_ACHIEVEMENT, CGV_CAUSE_NONE, nullptr, "Earned achievement: %s",
                    kivAttr_CGVAchievement(achievement)->title);
}

// Whether the path sets off from the depot: its first step lies on a tile the depot owns.
static bool setsOffFrom(const Train *train, CGVPath *path, const CGVDepot *depot) {
    const CGVMap *map = &train->scene->map;
    const CGVPathStep *s = cgvPathGetStep(path, 0);
    return trainstep::onMap(map, s->x, s->y) && map->owners[s->y][s->x] == &depot->s;
}

bool trainIntoDepot(Train *train, uint64_t *inside) {
    CGVPath *path = train->path;
    if (!path || !cgvPathCount(path)) return false;
    // The depot the train stands in counts unless its path sets off from there: a train that
    // has just left runs on a path elsewhere, however near its head is to that path's end.
    if (!trainDepotAtPathEnd(train->scene, path) && !(train->depot && !setsOffFrom(train, path, train->depot)))
        return false;
    *inside = cgvPathEnd(path) + train->length;
    return true;
}

// At most t, so far that the train stays on the steps it has booked: it stands nowhere else
// (trainRunToStop). Any t without a path or a booking. When the path takes the train into the
// depot at its end, it runs on past the booked steps into the depot, and stops short of the
// point where the whole train is inside: the step takes it in there (move), its tail leaving
// the booked steps (trainIntoDepot).
uint64_t trainWithinBooking(Train *train, uint64_t t) {
    CGVPath *path = train->path;
    if (!path || path->reservedStart >= path->reservedEnd) return t;
    uint64_t end;
    if (trainIntoDepot(train, &end)) {
        end = end ? end - 1 : 0;
    } else {
        uint32_t count = cgvPathCount(path), last = path->reservedEnd < count ? path->reservedEnd : count - 1;
        end = reinterpret_cast<const uint64_t *>(path->offsets.data)[last];
    }
    if (train->head + t <= end) return t;
    return end > train->head ? end - train->head : 0;
}

void trainBrakeRule(Train *train, uint64_t t) {
    // A stop asked beyond the booking (a tile's braking where the booking ends after a curve,
    // which is shorter) comes at its end, braking the harder.
    t = trainWithinBooking(train, t);
    uint32_t u = train->speed;
    if (u == 0) {
        trainAdvance(train, t);
        return;
    }
    uint64_t e = (uint64_t(u) + u / 2 + 2 * t) / u;
    if (e < 2) {
        trainAdvance(train, t);
        return;
    }
    train->brakeStep = uint32_t(u / e);
    train->speed = u - train->brakeStep;
    train->brakeDistance = uint32_t(t);
    if (train->speed >= t) {
        trainAdvance(train, t);
        return;
    }
    train->phase = !train->go || train->turn ? TRAIN_PHASE_BRAKING_STOP : TRAIN_PHASE_BRAKING;
}

namespace {

void brakeRule(Train *train, uint64_t t) { trainBrakeRule(train, t); }

uint64_t minU(uint64_t a, uint64_t b) { return a < b ? a : b; }

}  // namespace

// ---------------------------------------------------------------- queries

// The lookup out of line: the walk beside it is the common case.
[[gnu::noinline]] static uint32_t lookUpStep(const CGVPath *path, uint64_t distance) {
    return cgvPathStepAt(path, distance, 0);
}

// Walked to from where the speed step found the tail while the path's steps are those it saw
// (kept), else looked up.
[[gnu::noinline]] static uint32_t tailStepWalked(Train *train, uint64_t tail, bool kept) {
    CGVPath *path = train->path;
    return kept ? cgvPathStepFrom(path, train->trackSeen.tailStep, tail) : lookUpStep(path, tail);
}

// The tail's step, inline while the tail is still inside the kept tail step (the common case,
// answered without reading the offsets): a moving train asks every step.
[[gnu::always_inline]] static inline uint32_t tailStep(Train *train) {
    CGVPath *path = train->path;
    if (!path || train->length >= train->head) return 0;
    const auto &seen = train->trackSeen;
    uint64_t tail = train->head - train->length;
    bool kept = seen.located && seen.path == path && seen.stamp == path->stamp;
    uint32_t i = kept && seen.tailKnown && trainstep::inStep(tail, seen.tailBase, seen.tailSegment)
                     ? seen.tailStep
                     : tailStepWalked(train, tail, kept);
#ifdef CGV_CHECK_TRACK_SEEN
    if (i != cgvPathStepAt(path, tail, 0)) {
        fprintf(stderr, "TAIL WALK MISMATCH\n");
        abort();
    }
#endif
    return i;
}

uint32_t trainTailStep(Train *train) { return tailStep(train); }

CGVDepot *trainDepotAtPathEnd(CGVScene *scene, CGVPath *path) {
    if (!path) return nullptr;
    uint32_t n = cgvPathCount(path);
    if (path->reservedEnd == 0 || n == 0 || path->reservedEnd < n - 1) return nullptr;
    const CGVPathStep *s = cgvPathGetStep(path, path->reservedEnd - 1);
    CGVMap *map = &scene->map;
    if (!trainstep::onMap(map, s->x, s->y)) return nullptr;
    CGVStructure *owner = map->owners[s->y][s->x];
    // A depot being removed is none: a train that named it would keep a pointer past its end.
    if (!owner || !(owner->flags & CGV_STRUCT_DEPOT) || owner->d.disposing) return nullptr;
    int32_t bx = s->x + trainstep::BACK_X[s->direction & 3], by = s->y + trainstep::BACK_Y[s->direction & 3];
    if (trainstep::onMap(map, bx, by) && map->owners[by][bx] == owner) return nullptr;
    return reinterpret_cast<CGVDepot *>(owner);
}

uint32_t trainPointAt(Train *train, uint64_t d, TrainPoint *out) {
    CGVPath *path = train->path;
    if (!path || cgvPathCount(path) == 0) return 0xFFFFFFFFu;
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(path, &i, &L, &o, d);
    const CGVPathStep *a = cgvPathGetStep(path, i);
    if (a->kind != 0) return 0xFFFFFFFFu;
    const CGVPathStep *b = cgvPathGetStep(path, i + 1 < cgvPathCount(path) ? i + 1 : i);
    uint32_t di = a->direction & 3, dj = (b->direction + 2) & 3;
    int64_t x = (2 * int64_t(a->x) + 1 + trainstep::BACK_X[di]) * 512;
    int64_t y = (2 * int64_t(a->y) + 1 + trainstep::BACK_Y[di]) * 512;
    if (L == 0) {
        out->x = int32_t(x);
        out->y = int32_t(y);
        return 0xFFFFFFFFu;
    }
    int64_t dx = int64_t(o) * (trainstep::BACK_X[dj] - trainstep::BACK_X[di]) * 1024 / (2 * int64_t(L));
    int64_t dy = int64_t(o) * (trainstep::BACK_Y[dj] - trainstep::BACK_Y[di]) * 1024 / (2 * int64_t(L));
    out->x = int32_t(x + dx);
    out->y = int32_t(y + dy);
    int64_t sx = trainstep::BACK_X[dj] - trainstep::BACK_X[di], sy = trainstep::BACK_Y[dj] - trainstep::BACK_Y[di];
    if (sy < 0) return sx < 0 ? 3 : sx == 0 ? 2 : 1;
    if (sy == 0) return sx < 0 ? 4 : 0;
    return sx < 0 ? 5 : sx == 0 ? 6 : 7;
}

bool trainSelfCollision(Train *train, uint64_t d) {
    uint32_t n = train->vehicles.count;
    // Only the sixth vehicle on can meet the head: a shorter train never does.
    if (n <= 5 || d < 128 || train->fullLength == 0) return false;
    // The probe before the head, found when the first vehicle that could meet it is reached
    // (the vehicles before answer no more than false).
    TrainPoint probe;
    bool probed = false;
    uint64_t before = 0;
    for (uint32_t k = 0; k < n; k++) {
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(trainGetVehicle(train, k)->type);
        uint64_t half = r ? r->halfLength : 0;
        uint64_t c = (before + half) * train->length / train->fullLength;
        before += 2 * half + 0x10000;
        if (d < c) return false;
        if (k < 5) continue;
        if (!probed) {
            if (trainPointAt(train, d - 128, &probe) == 0xFFFFFFFFu) return false;
            probed = true;
        }
        TrainPoint p;
        uint32_t code = trainPointAt(train, d - c, &p);
        if (code == 0xFFFFFFFFu) continue;
        int64_t ux = UNIT_X[code], uy = UNIT_Y[code];
        int64_t div = (code & 1) ? 724 : 1024;
        int64_t q = (ux * (probe.x - p.x) + uy * (probe.y - p.y)) / div;
        int64_t bound = int64_t(half * 1024 >> 20);
        if (q > bound) q = bound;
        if (q < -bound) q = -bound;
        int64_t cx = p.x + ux * q / div, cy = p.y + uy * q / div;
        int64_t ex = probe.x - cx, ey = probe.y - cy;
        if (ex * ex + ey * ey < 0x10000) return true;
    }
    return false;
}

// ---------------------------------------------------------------- movement

void trainAdvance(Train *train, uint64_t d) {
    trainEnsureSpeedStep(train);
    train->phase = TRAIN_PHASE_STOPPED;
    if (train->path && trainSelfCollision(train, train->head + d)) {
        // The visible length never wraps below 0.
        train->length = d < train->length ? train->length - uint32_t(d) : 0;
    } else {
        train->head += d;
    }
    train->speed = 0;
    if (!train->path) return;
    cgvPathUnreserveBackward(train->path, trainTailStep(train));
    bool release = !train->go || (!train->onElectric && !train->hasFuel && !train->stalled);
    if (release) cgvPathUnreserveForward(train->path, trainstep::stepOfHead(train) + 1);
    if (!train->go) {
        trainstep::clearRetry(train);
        train->served = TrainOrder{};
    }
}

void trainBookAhead(Train *train) {
    CGVPath *path = train->path;
    cgvPathReserveNext(path);
    uint32_t h = cgvPathStepAt(path, train->head, 1);
    if (h + 1 >= path->reservedEnd) return;
    const CGVPathStep *s = cgvPathGetStep(path, h), *next = cgvPathGetStep(path, h + 1);
    CGVMap *map = &train->scene->map;
    if (!trainstep::onMap(map, s->x, s->y)) return;
    // The signal the head passes lights up.
    if (cgvSignalAt(map->tiles[s->y][s->x], (next->direction + 2) & 3) == 0) return;
    if (CGVSignal *signal = cgvSignalOn(train->scene, s->x, s->y)) cgvSignalLight(signal, CGV_SIGNAL_LIGHT_STEPS);
}

void trainBrakeTo(Train *train, uint64_t d) {
    train->served = TrainOrder{};
    trainstep::clearRetry(train);
    if (trainRepath(train) == 0) cgvPathReserveNext(train->path);
    if (!train->path) {
        brakeRule(train, d);
        return;
    }
    CGVPath *path = train->path;
    if (trainstep::stepOfHead(train) + 1 < path->reservedEnd) return;
    const TrainOrder *current = trainOrderGetCurrent(train);
    if (current && path->reservedEnd + 1 < cgvPathCount(path)) {
        if (trainOrderEqual(&train->served, current) && !train->retry) {
            uint32_t broken = cgvPathTrackBroken(path);
            if (broken == 0) {
                trainBookAhead(train);
                return;
            }
            if (broken == 3) train->status = TRAIN_STATUS_TRACK_CHANGED;
        }
    }
    brakeRule(train, d);
}

void trainCutPathAt(Train *train, int32_t x, int32_t y) {
    if (train->phase < TRAIN_PHASE_RUNNING || train->phase > TRAIN_PHASE_BRAKING_STOP || !train->path) return;
    uint32_t i;
    uint64_t L, o;
    trainstep::locateHead(train, &i, &L, &o);
    if (trainstep::lastStep(train, i)) return;
    const CGVPathStep *s = cgvPathGetStep(train->path, i);
    // A head on a step's boundary stands on the step before: the path may end at the head's
    // step when that step was cut or the train does not move. A head inside its step keeps
    // the step after it as its path's end, also when the train does not move yet (it has just
    // set off): cut to its own step, the path would end behind the head.
    if (o == 0 && ((s->x == x && s->y == y && s->kind == 0) || train->speed == 0)) {
        cgvPathTruncate(train->path, i + 1);
        trainBrakeTo(train, 0);
    } else {
        cgvPathTruncate(train->path, i + 2);
        trainBrakeTo(train, minU(L > o ? L - o : 0, trainBrakingDistance(train->speed)));
    }
}

// trainRepath's answer for a train on its way (in no depot, on a path, no retry due, its
// current order the one it serves) without the call: 7, nothing to do; else trainRepath's.
static int repath(Train *train) {
    if (!train->depot && train->path && !train->retry) {
        const TrainOrder *current = trainOrderGetCurrent(train);
        if (current && current->target && trainOrderEqual(current, &train->served)) return 7;
    }
    return trainRepath(train);
}

// Returns false when the train no longer exists.
static bool move(Train *train, uint32_t s) {
    CGVPath *path = train->path;
    if (!path) return true;
    // (A train of five vehicles or fewer never meets itself.)
    if (train->vehicles.count > 5 && trainSelfCollision(train, train->head + s)) {
        train->length = s < train->length ? train->length - s : 0;
    } else {
        uint32_t i;
        uint64_t L, o;
        trainstep::locateHead(train, &i, &L, &o);
        train->head += s;
        if (train->length < train->fullLength) {
            uint64_t grown = uint64_t(train->length) + s;
            train->length = grown < train->fullLength ? uint32_t(grown) : train->fullLength;
        }
        if (!trainstep::lastStep(train, i)) {
            trainSetDepot(train, nullptr);
        } else {
            CGVDepot *depot = trainDepotAtPathEnd(train->scene, path);
            trainSetDepot(train, depot);
            if (L == 0 && depot && s + o >= train->length) {
                // The whole train has entered the depot.
                trainAdvance(train, train->length > o ? train->length - o : 0);
                train->path = nullptr;
                dispose(&path->d);
                if (train->go) return trainDoShuntTransfer(train) != 0 ? true : false;
                train->served = TrainOrder{};
                trainstep::clearRetry(train);
                train->status = 0;
                return true;
            }
        }
    }
    train->brakeDistance = s < train->brakeDistance ? train->brakeDistance - s : 0;
    cgvPathUnreserveBackward(path, tailStep(train));
    return true;
}

static void runningStep(Train *train) {
    CGVScene *sc = train->scene;
    train->speedDone = 1;
    if (train->gears.count) {
        trainSpeedStep(train);
        train->speed = train->nextSpeed;
        if (train->mass > 999999 && train->speed > 81554) trainAward(sc, CGV_ACHIEVEMENT_HEAVY_HIGH_SPEED);
    } else {
        train->nextSpeed = train->fuelDraw = train->powerDraw = 0;
        train->onElectric = train->noReversal = train->onHighSpeed = train->hasFuel = train->stalled = 0;
        train->speed = 0;
    }
    if (train->hasFuel) {
        train->fuelUsed += train->fuelDraw;
        takeFuel(train, train->fuelDraw);
    }
    if (train->onElectric) {
        sc->power.demand += train->powerDraw;
        train->energyUsed += trainstep::atRatio(train->powerDraw, sc->power.ratio);
    }
    if (!train->path) {
        brakeRule(train, 0);
        return;
    }
    uint32_t i;
    uint64_t L, o;
    trainstep::locateHead(train, &i, &L, &o);
    CGVPath *path = train->path;
    uint64_t bd = trainBrakingDistance(train->speed);
    // The train books on or brakes once its head is on its last booked step, short of the
    // path's last step (where a path ends the train stops, unless it runs into a depot there),
    // and beyond it: a head located on the step where its booking ends, or a booking that
    // takes in the path's last step, would otherwise run on past the path's end.
    const uint32_t count = cgvPathCount(path);
    const uint32_t lastBooked = path->reservedEnd < count ? path->reservedEnd : count - 1;
    if (i + 1 < lastBooked || (i + 1 == lastBooked && o + bd < L) || trainDepotAtPathEnd(train->scene, path)) {
        if (!train->go || train->turn) {
            brakeRule(train, minU(bd, CGV_PATH_TILE));
            train->status = 0;
        } else if (train->onElectric || train->hasFuel || train->stalled) {
            if (repath(train) == 0) cgvPathReserveNext(train->path);
            if (train->retry) brakeRule(train, minU(trainBrakingDistance(train->speed), CGV_PATH_TILE));
        } else {
            brakeRule(train, minU(bd, CGV_PATH_TILE));
            trainstep::logNoTraction(train);
        }
        return;
    }
    uint64_t left = L > o ? L - o : 0;
    if (path->reservedEnd + 1 < cgvPathCount(path)) {
        const TrainOrder *current = trainOrderGetCurrent(train);
        if (current && trainOrderEqual(current, &train->served) && !train->retry && cgvPathTrackBroken(path) == 0)
            trainBookAhead(train);
        else
            trainBrakeTo(train, minU(left, bd));
        return;
    }
    uint64_t t = minU(left, bd);
    const TrainOrder *current = train->mode == 0 ? trainOrderGetCurrent(train) : nullptr;
    if (current && current->target && current->target == train->served.target && current->loadingMode == 0 &&
        !(current->target->flags & CGV_STRUCT_DEPOT) && !current->autoStop) {
        trainOrderDone(train);
        trainBrakeTo(train, t);
        return;
    }
    train->status = TRAIN_STATUS_ARRIVING;
    brakeRule(train, t);
}

// ---------------------------------------------------------------- the step

namespace {

// The step list runs the trains one after the other, in the order they were made, and each
// train's step waits on memory it last touched a whole step before: its record, its path's
// record, its current order and its gears (the path's offsets and steps are read seldom: see
// Train::trackSeen). While one train steps, the memory of the trains after it is asked for in
// stages, each stage reading only what an earlier one brought in a few trains before: the
// record of the fifth train on, the path record of the third, the order and the gears of the
// next. Prefetches change no result; a train stepped outside the walk of the scene's step
// list (a test calling the step directly) asks for nothing.
enum : uint32_t { AHEAD_RECORD = 5, AHEAD_PATH = 3 };

[[gnu::always_inline]] inline void prefetchBytes(const void *p, size_t bytes) {
    const char *c = static_cast<const char *>(p);
    for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(c + at);
    __builtin_prefetch(c + bytes - 1);
}

[[gnu::always_inline]] inline const Train *follower(const InstanceListEntry *e, uint32_t index, uint32_t count) {
    return index < count && e[index].function == trainUpdate ? reinterpret_cast<const Train *>(e[index].instance)
                                                             : nullptr;
}

// Inline by force: out of line the compiler takes it for a function without effects (a
// prefetch is none to it) and drops the call.
[[gnu::always_inline]] inline void prefetchFollowers(const Train *train) {
    const InstanceList *list = &train->scene->stepList;
    uint32_t at = uint32_t(list->iterationIndex), count = list->entries.count;
    const auto *e = reinterpret_cast<const InstanceListEntry *>(list->entries.data);
    if (at >= count || e[at].instance != &train->d) return;
    // The part of the record the step reads (what follows it, the shunt order, the selection
    // and the train's open windows, is read seldom).
    if (const Train *fifth = follower(e, at + AHEAD_RECORD, count))
        prefetchBytes(&fifth->vehicles, offsetof(Train, servedStructure) - offsetof(Train, vehicles));
    if (const Train *third = follower(e, at + AHEAD_PATH, count))
        if (const CGVPath *path = third->path)
            prefetchBytes(&path->reservedStart, sizeof(CGVPath) - offsetof(CGVPath, reservedStart));
    if (const Train *next = follower(e, at + 1, count)) {
        if (next->currentOrder < next->orders.count)
            __builtin_prefetch(next->orders.data + size_t(next->currentOrder) * sizeof(TrainOrder));
        if (next->gears.count) __builtin_prefetch(next->gears.data);
    }
}

}  // namespace

// A stopped train told to go, counting down to its next try outside a depot with an order to
// plan for (about a quarter of the trains of a busy world, every step): the shunt transfer
// finds no depot to work in and no target reached (its retry answers first: outside a depot
// the train stands at a target only when not retrying), the departure's planner counts down
// and answers 6, the departure again finds no target, works the speed step, checks the
// traction and stops at the retry. The same here without the calls: the count, the speed
// step and the traction check, in that order. False leaves the train as it was.
static bool waitingStep(Train *train) {
    if (train->turn || !train->go || !trainCountsDownToRetry(train)) return false;
    train->retryCountdown--;
    trainEnsureSpeedStep(train);
    if (!train->onElectric && !train->hasFuel && !train->stalled) trainstep::logNoTraction(train);
    else if (train->status == TRAIN_STATUS_NO_TRACTION) train->status = 0;
    return true;
}

#ifdef CGV_CHECK_WAITING
// A check build (-DCGV_CHECK_WAITING) works the wait on a copy of the record, its warning held
// back, then the whole departure on the train, and stops at the first difference in the
// record or in whether a warning was logged.
static bool waitingChecked(Train *train) {
    alignas(Train) static unsigned char bytes[sizeof(Train)];
    std::memcpy(bytes, train, sizeof(Train));
    Train *copy = reinterpret_cast<Train *>(bytes);
    uint32_t cooldown = copy->messageCooldown;
    copy->messageCooldown = 1;  // keeps the copy's warning out of the log
    if (!waitingStep(copy)) return false;
    bool warns = cooldown == 0 && copy->status == TRAIN_STATUS_NO_TRACTION;
    copy->messageCooldown = warns ? uint32_t(TRAIN_MESSAGE_COOLDOWN) : cooldown;
    const AList *log = &train->scene->eventLog.entries;
    uint32_t count = log->count;
    uint64_t last = count ? log->data[count - 1].u : 0;
    if (!trainDoShuntTransfer(train)) {
        fprintf(stderr, "WAITING STEP GONE\n");
        abort();
    }
    bool logged = log->count != count || (count && log->data[count - 1].u != last);
    if (std::memcmp(copy, train, sizeof(Train)) != 0 || logged != warns) {
        fprintf(stderr, "WAITING STEP MISMATCH\n");
        abort();
    }
    return true;
}
#endif

void trainUpdate(void *instance) {
    auto *train = static_cast<Train *>(instance);
    prefetchFollowers(train);
    if (train->messageCooldown) train->messageCooldown--;
    if (train->mode == 1 && !train->go) train->mode = 0;
    train->speedDone = 0;
    switch (train->phase) {
    case TRAIN_PHASE_STOPPED:
#ifdef CGV_CHECK_WAITING
        if (waitingChecked(train)) break;
#else
        if (waitingStep(train)) break;
#endif
        if (train->turn) trainTurn(train);
        else if (train->go && !trainDoShuntTransfer(train)) return;
        break;
    case TRAIN_PHASE_LOADING:
        trainLoadingStep(train);
        break;
    case TRAIN_PHASE_RUNNING:
        runningStep(train);
        break;
    case TRAIN_PHASE_BRAKING:
    case TRAIN_PHASE_BRAKING_STOP:
        // The stop stays on the booked steps also when the booking has changed under the
        // braking train (a new plan, a path cut back) or came so from a file.
        train->brakeDistance = uint32_t(trainWithinBooking(train, train->brakeDistance));
        if (train->brakeStep >= train->speed || (train->speed -= train->brakeStep) >= train->brakeDistance) {
            trainAdvance(train, train->brakeDistance);
        } else if (train->phase == TRAIN_PHASE_BRAKING_STOP && train->go && !train->turn) {
            trainDepart(train);
            // A new plan that leaves the train braking may book less ahead of it.
            if ((train->phase == TRAIN_PHASE_BRAKING || train->phase == TRAIN_PHASE_BRAKING_STOP) &&
                train->speed >= (train->brakeDistance = uint32_t(trainWithinBooking(train, train->brakeDistance))))
                trainAdvance(train, train->brakeDistance);
        }
        break;
    case TRAIN_PHASE_TURNING:
        if (++train->loadState > 29) {
            train->vehicleCursor++;
            train->loadState = 0;
        }
        if (train->vehicleCursor >= train->vehicles.count) train->phase = TRAIN_PHASE_STOPPED;
        break;
    default:
        break;
    }
    if (train->phase >= TRAIN_PHASE_RUNNING && train->phase <= TRAIN_PHASE_BRAKING_STOP && train->speed != 0) {
        // A train that has entered its depot ends its step there, and may be gone.
        CGVPath *path = train->path;
        if (!move(train, train->speed) || (path && !train->path)) return;
    }
    trainSoundPass(train);
}
