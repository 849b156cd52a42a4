// The train step: once per simulation step each train turns, loads, runs, brakes or arrives.
// While running it finds its speed from its gears, the slope under it, the grid and the
// Fuel it can reach, books track ahead and releases it behind, and enters and leaves depots.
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
#include "src/structures/Portals.h"
#include "src/structures/Signal.h"
#include "src/structures/Structure.h"
#include "src/vehicles/Train.h"

static const char VORN_SRC[] = "src/vehicles/TrainStep";

namespace {

// The back offset of each direction: the tile a step's tile was entered from.
constexpr int32_t BACK_X[4] = {1, 0, -1, 0};
constexpr int32_t BACK_Y[4] = {0, -1, 0, 1};
// Unit vectors of the eight move codes, 1/1024 tile.
constexpr int32_t UNIT_X[8] = {1024, 724, 0, -724, -1024, -724, 0, 724};
constexpr int32_t UNIT_Y[8] = {0, -724, -1024, -724, 0, 724, 1024, 724};

uint32_t stepOfHead(Train *train) { return cgvPathStepAt(train->path, train->head, 0); }

// The speed step keeps where it located the head: asked again for the same path (by its
// stamp) and head, the answer is that one.
[[gnu::always_inline]] inline void locateHead(Train *train, uint32_t *i, uint64_t *L, uint64_t *o) {
    const auto &seen = train->trackSeen;
    if (seen.located && seen.path == train->path && seen.stamp == train->path->stamp && seen.head == train->head) {
        *i = seen.headStep;
        *L = seen.headSegment;
        *o = seen.headOffset;
        return;
    }
    cgvPathLocate(train->path, i, L, o, train->head);
}

bool lastStep(Train *train, uint32_t i) { return i + 1 >= cgvPathCount(train->path); }

// The ceiling of ratio x amount / 255: the share of an electric figure the grid's supply ratio
// gives (at the full ratio, the figure itself, without the division).
uint64_t atRatio(uint64_t amount, uint32_t ratio) { return ratio == 255 ? amount : (amount * ratio + 254) / 255; }

CGVIndustry *coreStock(Train *t) { return trainCoreServices.stock(t->scene); }

// Whether the Train Core's Fuel, then the train's own Fuel loads, reach the amount.
bool fuelReaches(Train *train, uint32_t amount) {
    CGVIndustry *core = coreStock(train);
    uint64_t have = core && core->stock[GOOD_FUEL] > 0 ? uint64_t(core->stock[GOOD_FUEL]) : 0;
    if (have >= amount) return true;
    for (uint32_t i = 0; i < train->vehicles.count && have < amount; i++) {
        const TrainVehicle *v = trainGetVehicle(train, i);
        if (v->cargo == RES_FUEL) have += v->load;
    }
    return have >= amount;
}

// Takes the amount from the Train Core, then from the train's Fuel vehicles in order; a rest
// neither can pay is dropped.
void takeFuel(Train *train, uint32_t amount) {
    CGVIndustry *core = coreStock(train);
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

void logNoTraction(Train *train) {
    if (train->messageCooldown == 0) {
        const char *why = train->combustionTraction && train->electricTraction ? "has no fuel or electricity"
                          : train->combustionTraction                          ? "is out of fuel"
                          : train->electricTraction                            ? "has no electricity"
                                                                               : "has no engine";
        cgvEventLog(&train->scene->eventLog, CGVEVQ_STUCK, CGV_CAUSE_TRAIN, &train, "Train %s", why);
        train->messageCooldown = TRAIN_MESSAGE_COOLDOWN;
    }
    train->status = TRAIN_STATUS_NO_TRACTION;
}

void clearRetry(Train *train) {
    train->retry = 0;
    train->retryCountdown = 0;
    train->retryCount = 0;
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

void trainBrakeRule(Train *train, uint64_t t) {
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

#ifdef CGV_CHECK_TRACK_SEEN
// Height of the path at a located distance (step i, its segment's length L, the offset o
// into it) in quarter tiles, 20-bit fixed point: what heightKept answers from kept heights,
// read from the steps by a check build.
int64_t heightAtLocated(CGVPath *path, uint32_t i, uint64_t L, uint64_t o) {
    int64_t a = int64_t(cgvPathGetStep(path, i)->height) << 20;
    if (L == 0 || i + 1 >= cgvPathCount(path)) return a;
    int64_t b = int64_t(cgvPathGetStep(path, i + 1)->height) << 20;
    // Level track (most of it): the term below is 0 / L.
    if (b == a) return a;
    if (o > L) o = L;
    return a + (b - a) * int64_t(o) / int64_t(L);
}
#endif

// The kept form of a step (see Train::trackSeen): the entry heights of step i and of the
// next (the same again for the last step or a segment of 0), as heightAtLocated reads them.
void keepHeights(CGVPath *path, uint32_t i, uint64_t L, uint8_t heights[2]) {
    heights[0] = cgvPathGetStep(path, i)->height;
    heights[1] = L == 0 || i + 1 >= cgvPathCount(path) ? heights[0] : cgvPathGetStep(path, i + 1)->height;
}

// heightAtLocated's answer from a step's kept heights.
int64_t heightKept(const uint8_t heights[2], uint64_t L, uint64_t o) {
    int64_t a = int64_t(heights[0]) << 20;
    if (heights[1] == heights[0]) return a;
    int64_t b = int64_t(heights[1]) << 20;
    if (o > L) o = L;
    return a + (b - a) * int64_t(o) / int64_t(L);
}

// Whether a distance lies in the kept step starting at base with segment L: the step holds
// [base, base + L), the last step (L 0) everything from base on. The offsets grow strictly,
// so exactly that step holds such a distance.
bool inStep(uint64_t distance, uint64_t base, uint64_t L) {
    return distance >= base && (L == 0 || distance - base < L);
}

#ifdef CGV_CHECK_TRACK_SEEN
// A check build looks a kept answer up as well and stops at a difference.
void checkKept(const CGVPath *path, uint64_t distance, uint32_t i, uint64_t L, uint64_t o, const char *what) {
    uint32_t fi;
    uint64_t fL, fo;
    cgvPathLocate(path, &fi, &fL, &fo, distance);
    if (fi != i || fL != L || fo != o) {
        fprintf(stderr, "%s MISMATCH\n", what);
        abort();
    }
}
#endif

// Locates a distance on the path: near, walked to from step from, else looked up.
void locateNear(const CGVPath *path, bool near, uint32_t from, uint64_t distance, uint32_t *i, uint64_t *L,
                uint64_t *o) {
    if (near) cgvPathLocateFrom(path, from, i, L, o, distance);
    else cgvPathLocate(path, i, L, o, distance);
#ifdef CGV_CHECK_TRACK_SEEN
    checkKept(path, distance, *i, *L, *o, "PATH WALK");
#endif
}

bool onMap(const CGVMap *map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(map->width) && y < int32_t(map->height);
}

// The scan of the track under the train for the reversal, electrification and high-speed
// flags, from the head located at step i (segment length L, offset o). True when a portal's
// own track was read (the map's track edits do not count portal changes).
bool scanTrack(Train *train, uint32_t i, uint64_t L, uint64_t o) {
    CGVPath *path = train->path;
    CGVMap *map = &train->scene->map;
    uint32_t count = cgvPathCount(path);
    uint64_t r, seg;
    int64_t k;
    if (lastStep(train, i)) {
        k = int64_t(i) - 1;
        r = train->length;
        seg = 0;
    } else if (o == 0 && i > 0) {
        k = int64_t(i) - 1;
        r = train->length;
        seg = cgvPathStepLength(path, uint32_t(k));
    } else {
        k = i;
        r = uint64_t(train->length) + L - (o < L ? o : L);
        seg = L;
    }
    if (k < 0) k = 0;
    bool allPortal = true;
    for (uint32_t examined = 0;; examined++) {
        const CGVPathStep *s = cgvPathGetStep(path, uint32_t(k));
        uint64_t ahead = uint64_t(k) + (examined == 1 ? 1 : 2);
        if (ahead < count && s->direction == ((cgvPathGetStep(path, uint32_t(ahead))->direction + 2) & 3))
            train->noReversal = 0;
        if (s->kind == 0) allPortal = false;
        if (s->kind == 0 && onMap(map, s->x, s->y)) {
            uint32_t word = map->tiles[s->y][s->x];
            if ((word >> 16) & CGV_GROUND_TRACK) {
                if (!(word & 0x80)) train->onElectric = 0;
                if (!(word & 0x40)) train->onHighSpeed = 0;
            }
        }
        if (seg >= r) {
            // A train wholly inside a tunnel or on a bridge takes the portal's own track.
            if (allPortal && onMap(map, s->x, s->y)) {
                const AList *list = (s->direction & 1) ? &map->colPortals[s->x] : &map->rowPortals[s->y];
                if (Portal *portal = cgvPortalListFind(list, s->x, s->y, s->height, 1)) {
                    if (!portal->electrified) train->onElectric = 0;
                    if (!portal->highSpeed) train->onHighSpeed = 0;
                }
                return true;
            }
            return false;
        }
        r -= seg;
        if (k == 0 || (!train->onElectric && !train->noReversal && !train->onHighSpeed)) return false;
        k--;
        seg = cgvPathStepLength(path, uint32_t(k));
    }
}

// Whether a train whose path, stamp, traction and track edits are those of the last call has
// only moved on inside the steps its head and tail were found in: the same visible length,
// the head past its step's start and short of the last step, the tail inside its kept step
// and both steps level. The slope then depends on the two kept heights and the length alone
// and stays as it was found; the scan would visit the same steps (the head's down to the
// tail's) and stop there as before, so its flags stay too. Only the head's place changes.
bool cruising(Train *train, CGVPath *path) {
    const auto &seen = train->trackSeen;
    uint64_t head = train->head, length = train->length;
    if (!seen.located || !seen.tailKnown || !seen.reached || length != seen.length || length == 0 || head < length)
        return false;
    if (seen.headSegment == 0 || head <= seen.headBase || head - seen.headBase >= seen.headSegment) return false;
    uint64_t tail = head - length;
    if (seen.tailSegment == 0 || tail < seen.tailBase || tail - seen.tailBase >= seen.tailSegment) return false;
    if (seen.headHeights[0] != seen.headHeights[1] || seen.tailHeights[0] != seen.tailHeights[1]) return false;
    uint32_t hi = seen.headStep, last = seen.tailStep < hi ? seen.tailStep : hi;
    if (hi + 1 >= cgvPathCount(path) || seen.first != hi || seen.last != last) return false;
#ifdef CGV_CHECK_TRACK_SEEN
    // A check build looks both ends up and works the slope and the scan out again.
    {
        checkKept(path, head, hi, seen.headSegment, head - seen.headBase, "CRUISE HEAD");
        checkKept(path, tail, seen.tailStep, seen.tailSegment, tail - seen.tailBase, "CRUISE TAIL");
        int64_t delta = (heightAtLocated(path, seen.tailStep, seen.tailSegment, tail - seen.tailBase) -
                         heightAtLocated(path, hi, seen.headSegment, head - seen.headBase)) *
                        2571632;
        if ((delta != 0 ? delta / (int64_t(length) * 9000) : 0) != seen.slope) {
            fprintf(stderr, "CRUISE SLOPE MISMATCH\n");
            abort();
        }
        train->onElectric = seen.traction;
        train->noReversal = train->onHighSpeed = 1;
        scanTrack(train, hi, seen.headSegment, head - seen.headBase);
        if (train->onElectric != seen.electric || train->noReversal != seen.noReversal ||
            train->onHighSpeed != seen.highSpeed) {
            fprintf(stderr, "CRUISE TRACK MISMATCH\n");
            abort();
        }
    }
#endif
    return true;
}

// The slope's term of the speed and the scan's flags for a train on a path with steps, the
// electrified flag starting from traction.
//
// A train whose path stamp, head, length, traction and the map's track edits are those of the
// last call (a train standing still) takes the figures found then.
//
// A moving train keeps the scan's flags while the scan would visit the same steps: they depend
// on the path's steps, traction, the track words and which steps the scan visits alone. The
// scan runs down from its first step (the head's step, the one before when the head sits on a
// step's start or lies on the last step), and with r the distance left it stops at step k once
// the segment reaches r. Unrolled, r at step k is length + offset(k + 1) - x, x the head (the
// first step's offset when the head lies on the last step, where the scan starts with r =
// length and a segment of 0), so it stops at the first k down with offset(k) + length <= x:
// the step holding x - length when x >= length (the first step when that lies beyond it), else
// it runs down to step 0 without reaching the end.
void trackFigures(Train *train, bool traction) {
    auto &seen = train->trackSeen;
    CGVPath *path = train->path;
    uint32_t edits = train->scene->map.trackEdits;
    bool same = seen.valid && seen.path == path && seen.stamp == path->stamp && seen.traction == traction &&
                seen.trackEdits == edits;
    if (same && seen.head == train->head && seen.length == train->length) return;
    if (same && cruising(train, path)) {
        seen.head = train->head;
        seen.headOffset = train->head - seen.headBase;
        return;
    }
    // The head is located once for the slope and the scan of the track.
    // On the same steps the head and the tail are walked to from where they were found last.
    // A head or tail still inside the step it was found in is located from the kept step.
    bool near = seen.located && seen.path == path && seen.stamp == path->stamp;
    uint32_t hi = 0;
    uint64_t hL = 0, ho = 0;
    uint64_t head = train->head, length = train->length;
    if (near && inStep(head, seen.headBase, seen.headSegment)) {
        hi = seen.headStep;
        hL = seen.headSegment;
        ho = head - seen.headBase;
#ifdef CGV_CHECK_TRACK_SEEN
        checkKept(path, head, hi, hL, ho, "HEAD STEP KEPT");
#endif
    } else {
        locateNear(path, near, seen.headStep, head, &hi, &hL, &ho);
        seen.headBase = head - ho;
        keepHeights(path, hi, hL, seen.headHeights);
    }
    int64_t slope = 0;
    uint32_t tailStep = hi;  // the step holding head - length (length 0: the head's)
    // A train held back to no visible length has no slope to feel.
    if (length > 0) {
        uint64_t tail = head >= length ? head - length : 0;
        uint32_t ti;
        uint64_t tL, to;
        if (near && seen.tailKnown && inStep(tail, seen.tailBase, seen.tailSegment)) {
            ti = seen.tailStep;
            tL = seen.tailSegment;
            to = tail - seen.tailBase;
#ifdef CGV_CHECK_TRACK_SEEN
            checkKept(path, tail, ti, tL, to, "TAIL STEP KEPT");
#endif
        } else {
            locateNear(path, near, seen.tailStep, tail, &ti, &tL, &to);
            seen.tailBase = tail - to;
            seen.tailSegment = tL;
            keepHeights(path, ti, tL, seen.tailHeights);
        }
        seen.tailKnown = 1;
        int64_t delta = (heightKept(seen.tailHeights, tL, to) - heightKept(seen.headHeights, hL, ho)) * 2571632;
#ifdef CGV_CHECK_TRACK_SEEN
        if (delta != (heightAtLocated(path, ti, tL, to) - heightAtLocated(path, hi, hL, ho)) * 2571632) {
            fprintf(stderr, "HEIGHTS KEPT MISMATCH\n");
            abort();
        }
#endif
        if (delta != 0) slope = delta / (int64_t(length) * 9000);
        tailStep = ti;
    } else {
        // The tail's kept step is the head's from here on (tailStep below): not kept as a tail.
        seen.tailKnown = 0;
    }
    // The steps the scan visits: first down to last, and whether it stops there on its own.
    uint32_t first, last = 0;
    bool reached;
    if (lastStep(train, hi)) {
        first = hi > 0 ? hi - 1 : 0;
        uint64_t x = reinterpret_cast<const uint64_t *>(path->offsets.data)[first];
        reached = x >= length;
        if (reached) {
            uint64_t L, o;
            cgvPathLocate(path, &last, &L, &o, x - length);
        }
    } else {
        first = ho == 0 && hi > 0 ? hi - 1 : hi;
        reached = head >= length;
        if (reached) last = tailStep;
    }
    if (last > first) last = first;
    if (!same || seen.first != first || seen.last != last || seen.reached != reached) {
        train->onElectric = traction;
        train->noReversal = train->onHighSpeed = 1;
        bool portal = scanTrack(train, hi, hL, ho);
        seen.path = path;
        seen.stamp = path->stamp;
        seen.trackEdits = edits;
        seen.traction = traction;
        seen.first = first;
        seen.last = last;
        seen.reached = reached;
        seen.electric = train->onElectric;
        seen.noReversal = train->noReversal;
        seen.highSpeed = train->onHighSpeed;
        seen.valid = !portal;
    }
#ifdef CGV_CHECK_TRACK_SEEN
    // A check build (-DCGV_CHECK_TRACK_SEEN) scans anyway and stops at the first difference.
    else {
        train->onElectric = traction;
        train->noReversal = train->onHighSpeed = 1;
        scanTrack(train, hi, hL, ho);
        if (train->onElectric != seen.electric || train->noReversal != seen.noReversal ||
            train->onHighSpeed != seen.highSpeed) {
            fprintf(stderr, "TRACK SEEN MISMATCH\n");
            abort();
        }
    }
#endif
    // (The path and its stamp are those of the call now: the scan above took them, or they
    // were the same already.)
    seen.head = head;
    seen.headStep = hi;
    seen.headSegment = hL;
    seen.headOffset = ho;
    seen.tailStep = tailStep;
    seen.located = 1;
    seen.length = train->length;
    seen.slope = slope;
}

}  // namespace

// ---------------------------------------------------------------- speed

namespace {

// Which gears' Fuel needs the Train Core and the train's own Fuel loads reach (bit j for gear
// j; a gear without combustion consumption has none): as fuelReaches asks them, the train's
// loads summed once for all.
uint64_t fuelMask(Train *train) {
    CGVIndustry *core = coreStock(train);
    uint64_t have = core && core->stock[GOOD_FUEL] > 0 ? uint64_t(core->stock[GOOD_FUEL]) : 0;
    uint64_t total = have, mask = 0;
    bool summed = false;
    for (uint32_t j = 0; j < train->gears.count; j++) {
        uint32_t need = trainGetGear(train, j)->combustionConsumption;
        if (need == 0) continue;
        if (have < need && !summed) {
            for (uint32_t i = 0; i < train->vehicles.count; i++) {
                const TrainVehicle *v = trainGetVehicle(train, i);
                if (v->cargo == RES_FUEL) total += v->load;
            }
            summed = true;
        }
        if (total >= need) mask |= uint64_t(1) << j;
    }
    return mask;
}

using GearSeen = decltype(Train::gearSeen);

// The gears' search: from g (the slope's term plus the speed) the speed reached and the gear
// chosen (-1: none), and whether any gear had traction; train->hasFuel is left as the last
// gear asked found it. fuel holds the Fuel answers of fuelMask (read only with masked; without,
// fuelReaches is asked gear by gear). seen, when given, takes where the search stopped and the
// range of g it holds for (see Train::gearSeen).
struct GearAnswer {
    int64_t result, chosen;
    bool anyTraction;
};

GearAnswer gearSearch(Train *train, int64_t g, uint8_t ratio, uint64_t fuel, bool masked, GearSeen *seen) {
    int64_t h = g - 128;
    int64_t result = h;
    int64_t noted = -1, chosen = -1;
    bool anyTraction = false;
    uint64_t mass = train->mass ? train->mass : 1;
    uint32_t bonus = train->onHighSpeed ? uint32_t(TRAIN_SPEED_HIGH_BONUS) : 0u;
    // The least g at which a gear asked so far (with traction) would have stopped the search,
    // less one: the search reaches where it is for every g up to here.
    int64_t lowest = INT64_MAX;
    bool done = false;
    for (uint64_t k = 1, shift = 0; !done && k <= (1ull << 40); k *= 4, shift += 2) {
        bool roundTraction = false;
        for (uint32_t j = train->gears.count; j-- > 0;) {
            const TrainGear *gear = trainGetGear(train, j);
            uint64_t T = 0;
            if (gear->combustionConsumption != 0 &&
                (masked ? (fuel >> j) & 1 : fuelReaches(train, gear->combustionConsumption))) {
                T += gear->combustionTraction;
                train->hasFuel = 1;
            } else {
                train->hasFuel = 0;
            }
            if (train->onElectric) T += atRatio(gear->electricTraction, ratio);
            if (T == 0) continue;
            roundTraction = anyTraction = true;
            // k is 4 to the power shift / 2: the quotient by k is the shift.
            int64_t e = int64_t((k - 1 + gear->speed + bonus) >> shift);
            // 128 bits: a steep loaded slope can take the multiplier far up. Below 2^44 the
            // product shifted by 20 stays below 2^64, and a quotient and remainder of numbers
            // below 2^64 are the same in 64 bits: the common case divides there.
            uint64_t product = k * T, den = 9 * mass;
            uint64_t gain;
            if (product < (uint64_t(1) << 44)) {
                uint64_t num = product << 20;
                gain = num / den + (num % den != 0);
            } else {
                unsigned __int128 num = static_cast<unsigned __int128>(product) << 20;
                unsigned __int128 wide = num / den + (num % den != 0);
                gain = wide > (uint64_t(1) << 62) ? uint64_t(1) << 62 : uint64_t(wide);
            }
            if (gain > (uint64_t(1) << 62)) gain = uint64_t(1) << 62;
            int64_t v = g + int64_t(gain);
            // (e < v is e - gain < g: the gain is at most 2^62 and e below 2^33.)
            if (e < v) {
                if (seen) {
                    seen->kind = 0;
                    seen->low = e - int64_t(gain);
                    seen->high = lowest;
                    seen->e = e;
                    seen->rise = h - g;
                    seen->stop = int32_t(j);
                    seen->noted = int32_t(noted);
                    seen->hasFuel = train->hasFuel;
                    seen->valid = 1;
                }
                if (e >= h) {
                    result = e;
                    chosen = j;
                } else {
                    result = h;
                    chosen = noted;
                }
                done = true;
                break;
            }
            if (e - int64_t(gain) < lowest) lowest = e - int64_t(gain);
            // The first gear with traction is noted (v >= g > h); from there on v >= h is
            // gain >= h - g: which gear is noted, and h - g, do not depend on g.
            if (v >= h) noted = j;
            if (v > h) h = v;
        }
        if (!done && !roundTraction) {
            // (No gear has traction in any round: the tractions are the same every round.)
            if (seen && !anyTraction) {
                seen->kind = 2;
                seen->low = INT64_MIN;
                seen->high = INT64_MAX;
                seen->valid = 1;
            }
            result = h;
            chosen = noted;
            done = true;
        }
    }
    if (!done) {
        if (seen) {
            seen->kind = 1;
            seen->low = INT64_MIN;
            seen->high = lowest;
            seen->rise = h - g;
            seen->noted = int32_t(noted);
            seen->hasFuel = train->hasFuel;
            seen->valid = 1;
        }
        result = h;
        chosen = noted;
    }
    return {result, chosen, anyTraction};
}

// The search's answer from where it stopped last, for a g inside the range kept with it.
GearAnswer gearKept(Train *train, const GearSeen &seen, int64_t g) {
    if (seen.kind == 2) return {g - 128, -1, false};
    train->hasFuel = seen.hasFuel;
    int64_t h = g + seen.rise;
    if (seen.kind == 0 && seen.e >= h) return {seen.e, seen.stop, true};
    return {h, seen.noted, true};
}

// The gears' part of the speed step for a train with gears: from g (the slope's term plus the
// speed) the speed reached, and the traction, draws and stall it takes. fuel holds the Fuel
// answers of fuelMask (read only with at most 64 gears; more ask fuelReaches gear by gear).
// With at most 64 gears the search answers from where it stopped last while what it reads
// but g is the same and g lies in the range kept with it (Train::gearSeen).
int64_t gearStep(Train *train, int64_t g, uint8_t ratio, uint64_t fuel) {
    bool masked = train->gears.count <= 64;
    uint32_t bonus = train->onHighSpeed ? uint32_t(TRAIN_SPEED_HIGH_BONUS) : 0u;
    GearAnswer a;
    if (masked) {
        auto &seen = train->gearSeen;
        uint32_t flags = (train->onElectric ? ratio : 0u) | uint32_t(train->onElectric) << 8 |
                         uint32_t(train->onHighSpeed) << 9;
        if (seen.valid && seen.fuel == fuel && seen.mass == train->mass && seen.flags == flags && g > seen.low &&
            g <= seen.high) {
#ifdef CGV_CHECK_GEAR_SEEN
            // A check build searches anyway and stops at the first difference.
            uint8_t hasFuel = train->hasFuel;
            GearAnswer fresh = gearSearch(train, g, ratio, fuel, true, nullptr);
            uint8_t freshFuel = train->hasFuel;
            train->hasFuel = hasFuel;
            a = gearKept(train, seen, g);
            if (a.result != fresh.result || a.chosen != fresh.chosen || a.anyTraction != fresh.anyTraction ||
                (a.chosen >= 0 && train->hasFuel != freshFuel)) {
                fprintf(stderr, "GEAR SEEN MISMATCH\n");
                abort();
            }
#else
            a = gearKept(train, seen, g);
#endif
        } else {
            seen.valid = 0;
            seen.fuel = fuel;
            seen.mass = train->mass;
            seen.flags = flags;
            a = gearSearch(train, g, ratio, fuel, true, &seen);
        }
    } else {
        a = gearSearch(train, g, ratio, 0, false, nullptr);
    }
    int64_t chosen = a.chosen;
    if (chosen >= 0) {
        const TrainGear *gear = trainGetGear(train, uint32_t(chosen));
        if (gear->electricConsumption == 0) train->onElectric = 0;
        train->stalled = 0;
        train->fuelDraw = g < int64_t(train->combustionTopSpeed) + bonus ? gear->combustionConsumption
                                                                        : train->combustionConsumption / 2;
        train->powerDraw = g < int64_t(train->electricTopSpeed) + bonus ? gear->electricConsumption
                                                                       : train->electricConsumption / 2;
    } else {
        train->onElectric = train->hasFuel = 0;
        train->stalled = a.anyTraction;
        train->fuelDraw = train->powerDraw = 0;
    }
    return a.result;
}

uint32_t limitSpeed(const Train *train, int64_t result) {
    uint32_t limit = train->speedLimit;
    if (limit > TRAIN_SPEED_REVERSAL && !train->noReversal) limit = TRAIN_SPEED_REVERSAL;
    if (limit > TRAIN_SPEED_NORMAL && !train->onHighSpeed) limit = TRAIN_SPEED_NORMAL;
    if (result < 0) result = 0;
    return uint64_t(result) < limit ? uint32_t(result) : limit;
}

}  // namespace

// The gears' part is kept (Train::speedSeen) with what it reads from step to step: g, the
// gears' Fuel answers, the ratio where electric traction is on, the mass and the three track
// flags. The gears, the speed limit, the top speeds and the consumptions change only in
// trainRecompute, which lets the kept answer go. A standing train, and one running level at
// its limit, asks the same from step to step.
void trainSpeedStep(Train *train) {
    CGVScene *sc = train->scene;
    uint8_t ratio = sc->power.ratio;
    int64_t slope = 0;
    bool onPath = train->path && cgvPathCount(train->path);
    bool traction = ratio != 0 && train->electricTraction != 0;
    if (onPath) {
        trackFigures(train, traction);
        const auto &seen = train->trackSeen;
        slope = seen.slope;
        train->onElectric = seen.electric;
        train->noReversal = seen.noReversal;
        train->onHighSpeed = seen.highSpeed;
    } else {
        train->onElectric = traction;
        train->noReversal = 1;
        train->onHighSpeed = 0;
    }

    int64_t g = slope + int64_t(train->speed);
    if (train->gears.count == 0) {
        train->onElectric = train->hasFuel = train->stalled = 0;
        train->fuelDraw = train->powerDraw = 0;
        train->nextSpeed = limitSpeed(train, g - 128);
        return;
    }
    if (train->gears.count > 64) {
        train->nextSpeed = limitSpeed(train, gearStep(train, g, ratio, 0));
        return;
    }
    auto &kept = train->speedSeen;
    // With the Train Core's Fuel reaching every gear's need, every gear that burns Fuel has it.
    uint64_t fuel;
    CGVIndustry *core = coreStock(train);
    int32_t stock = core ? core->stock[GOOD_FUEL] : 0;
    if (kept.valid && stock > 0 && uint32_t(stock) >= kept.fuelMost) fuel = kept.fuelAll;
    else fuel = fuelMask(train);
    // The ratio (read only with electric traction on), the flags and the valid bit in one word.
    uint32_t flags = (train->onElectric ? ratio : 0u) | uint32_t(train->onElectric) << 8 |
                     uint32_t(train->onHighSpeed) << 9 | uint32_t(train->noReversal) << 10 | 1u << 11;
    if (kept.valid && kept.flags == flags && kept.g == g && kept.fuel == fuel && kept.mass == train->mass) {
#ifdef CGV_CHECK_TRACK_SEEN
        // A check build works the gears anyway and stops at the first difference.
        if (fuel != fuelMask(train)) {
            fprintf(stderr, "SPEED SEEN FUEL MISMATCH\n");
            abort();
        }
        train->nextSpeed = limitSpeed(train, gearStep(train, g, ratio, fuel));
        if (train->nextSpeed != kept.nextSpeed || train->fuelDraw != kept.fuelDraw ||
            train->powerDraw != kept.powerDraw || train->onElectric != kept.electric ||
            train->hasFuel != kept.hasFuel || train->stalled != kept.stalled) {
            fprintf(stderr, "SPEED SEEN MISMATCH\n");
            abort();
        }
#endif
        train->nextSpeed = kept.nextSpeed;
        train->fuelDraw = kept.fuelDraw;
        train->powerDraw = kept.powerDraw;
        train->onElectric = kept.electric;
        train->hasFuel = kept.hasFuel;
        train->stalled = kept.stalled;
        return;
    }
    if (!kept.valid) {
        kept.fuelMost = 0;
        kept.fuelAll = 0;
        for (uint32_t j = 0; j < train->gears.count; j++) {
            uint32_t need = trainGetGear(train, j)->combustionConsumption;
            if (need == 0) continue;
            kept.fuelAll |= uint64_t(1) << j;
            if (need > kept.fuelMost) kept.fuelMost = need;
        }
    }
    kept.flags = flags;
    kept.g = g;
    kept.fuel = fuel;
    kept.mass = train->mass;
    train->nextSpeed = limitSpeed(train, gearStep(train, g, ratio, fuel));
    kept.nextSpeed = train->nextSpeed;
    kept.fuelDraw = train->fuelDraw;
    kept.powerDraw = train->powerDraw;
    kept.electric = train->onElectric;
    kept.hasFuel = train->hasFuel;
    kept.stalled = train->stalled;
    kept.valid = 1;
}

void trainEnsureSpeedStep(Train *train) {
    if (train->speedDone) return;
    train->speedDone = 1;
    if (train->gears.count) {
        trainSpeedStep(train);
    } else {
        train->nextSpeed = train->fuelDraw = train->powerDraw = 0;
        train->onElectric = train->noReversal = train->onHighSpeed = train->hasFuel = train->stalled = 0;
    }
}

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
    uint32_t i = kept && seen.tailKnown && inStep(tail, seen.tailBase, seen.tailSegment) ? seen.tailStep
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
    if (!onMap(map, s->x, s->y)) return nullptr;
    CGVStructure *owner = map->owners[s->y][s->x];
    if (!owner || !(owner->flags & CGV_STRUCT_DEPOT)) return nullptr;
    int32_t bx = s->x + BACK_X[s->direction & 3], by = s->y + BACK_Y[s->direction & 3];
    if (onMap(map, bx, by) && map->owners[by][bx] == owner) return nullptr;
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
    int64_t x = (2 * int64_t(a->x) + 1 + BACK_X[di]) * 512;
    int64_t y = (2 * int64_t(a->y) + 1 + BACK_Y[di]) * 512;
    if (L == 0) {
        out->x = int32_t(x);
        out->y = int32_t(y);
        return 0xFFFFFFFFu;
    }
    int64_t dx = int64_t(o) * (BACK_X[dj] - BACK_X[di]) * 1024 / (2 * int64_t(L));
    int64_t dy = int64_t(o) * (BACK_Y[dj] - BACK_Y[di]) * 1024 / (2 * int64_t(L));
    out->x = int32_t(x + dx);
    out->y = int32_t(y + dy);
    int64_t sx = BACK_X[dj] - BACK_X[di], sy = BACK_Y[dj] - BACK_Y[di];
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
    if (release) cgvPathUnreserveForward(train->path, stepOfHead(train) + 1);
    if (!train->go) {
        clearRetry(train);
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
    if (!onMap(map, s->x, s->y)) return;
    // The signal the head passes lights up.
    if (cgvSignalAt(map->tiles[s->y][s->x], (next->direction + 2) & 3) == 0) return;
    if (CGVSignal *signal = cgvSignalOn(train->scene, s->x, s->y)) cgvSignalLight(signal, CGV_SIGNAL_LIGHT_STEPS);
}

void trainBrakeTo(Train *train, uint64_t d) {
    train->served = TrainOrder{};
    clearRetry(train);
    if (trainRepath(train) == 0) cgvPathReserveNext(train->path);
    if (!train->path) {
        brakeRule(train, d);
        return;
    }
    CGVPath *path = train->path;
    if (stepOfHead(train) + 1 < path->reservedEnd) return;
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
    locateHead(train, &i, &L, &o);
    if (lastStep(train, i)) return;
    const CGVPathStep *s = cgvPathGetStep(train->path, i);
    if ((o == 0 && s->x == x && s->y == y && s->kind == 0) || train->speed == 0) {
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
        locateHead(train, &i, &L, &o);
        train->head += s;
        if (train->length < train->fullLength) {
            uint64_t grown = uint64_t(train->length) + s;
            train->length = grown < train->fullLength ? uint32_t(grown) : train->fullLength;
        }
        if (!lastStep(train, i)) {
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
                clearRetry(train);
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
        train->energyUsed += atRatio(train->powerDraw, sc->power.ratio);
    }
    if (!train->path) {
        brakeRule(train, 0);
        return;
    }
    uint32_t i;
    uint64_t L, o;
    locateHead(train, &i, &L, &o);
    CGVPath *path = train->path;
    uint64_t bd = trainBrakingDistance(train->speed);
    if (i + 1 != path->reservedEnd || o + bd < L || trainDepotAtPathEnd(train->scene, path)) {
        if (!train->go || train->turn) {
            brakeRule(train, minU(bd, CGV_PATH_TILE));
            train->status = 0;
        } else if (train->onElectric || train->hasFuel || train->stalled) {
            if (repath(train) == 0) cgvPathReserveNext(train->path);
            if (train->retry) brakeRule(train, minU(trainBrakingDistance(train->speed), CGV_PATH_TILE));
        } else {
            brakeRule(train, minU(bd, CGV_PATH_TILE));
            logNoTraction(train);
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

// ---------------------------------------------------------------- departure and turning

bool trainHeadOnLastStep(Train *train) { return lastStep(train, stepOfHead(train)); }

static void startLoading(Train *train, const TrainOrder *order) {
    train->served = *order;
    train->servedStructure = nullptr;
    clearRetry(train);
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
        logNoTraction(train);
        return;
    }
    if (train->status == TRAIN_STATUS_NO_TRACTION) train->status = 0;
    if (r == 0 && train->path) cgvPathReserveNext(train->path);
    if (!train->served.target || !train->path || train->retry) return;
    CGVPath *path = train->path;
    uint32_t i;
    uint64_t L, o;
    locateHead(train, &i, &L, &o);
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
    train->phase = TRAIN_PHASE_RUNNING;
    if (train->onElectric) train->scene->state.electricTractionUsed = 1;
    if (train->hasFuel) train->scene->state.combustionTractionUsed = 1;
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
    locateHead(train, &i, &L, &o);
    int64_t b;
    if (lastStep(train, i)) b = -int64_t(o);
    else if (o > 0) {
        i++;
        b = int64_t(L - o);
    } else b = 0;
    uint32_t last;
    if (train->head < train->length) {
        const CGVPathStep *s0 = cgvPathGetStep(old, 0);
        CGVMap *map = &train->scene->map;
        CGVStructure *owner = onMap(map, s0->x, s0->y) ? map->owners[s0->y][s0->x] : nullptr;
        if (!owner) THROW(EX_GAME_STATE, "Expected depot at %u %u, got nothing", unsigned(s0->x), unsigned(s0->y));
        if (!(owner->flags & CGV_STRUCT_DEPOT))
            THROW(EX_GAME_STATE, "Expected depot at %u %u, got %s", unsigned(s0->x), unsigned(s0->y), owner->d.name);
        trainSetDepot(train, reinterpret_cast<CGVDepot *>(owner));
        last = 0;
    } else {
        last = trainTailStep(train);
        trainSetDepot(train, nullptr);
    }
    if (last > i) last = i;
    CGVPath *fresh = cgvPathNewL0(__func__, VORN_SRC, __LINE__, old->paths, train,
                                  i - last + 1);
    for (uint32_t k = i + 1; k-- > last;) {
        CGVPathStep s = *cgvPathGetStep(old, k);
        s.x = int16_t(s.x + BACK_X[s.direction & 3]);
        s.y = int16_t(s.y + BACK_Y[s.direction & 3]);
        s.direction = uint8_t((s.direction + 2) & 3);
        cgvPathAddStep(fresh, s);
    }
    train->path = fresh;
    dispose(&old->d);
    int64_t head = b + int64_t(train->length);
    train->head = head > 0 ? uint64_t(head) : 0;
    cgvPathReserve(fresh, 0, cgvPathCount(fresh) - 1);
    clearRetry(train);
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
    clearRetry(train);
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
        clearRetry(train);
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
    if (!train->onElectric && !train->hasFuel && !train->stalled) logNoTraction(train);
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
        if (train->brakeStep >= train->speed || (train->speed -= train->brakeStep) >= train->brakeDistance) {
            trainAdvance(train, train->brakeDistance);
        } else if (train->phase == TRAIN_PHASE_BRAKING_STOP && train->go && !train->turn) {
            trainDepart(train);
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
