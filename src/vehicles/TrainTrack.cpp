// The track under a running train, for its speed step: the slope between its tail and its
// head, and the scan of the steps it covers for a reversal, electrified track and high-speed
// track, kept from one step to the next while they cannot have changed.
#ifdef CGV_CHECK_TRACK_SEEN
#include <cstdio>
#include <cstdlib>
#endif

#include "src/Map.h"
#include "src/Scene.h"
#include "src/structures/Portals.h"
#include "src/vehicles/Train.h"
#include "src/vehicles/TrainStepKit.h"

static const char VORN_SRC[] = "src/vehicles/TrainStep";

namespace {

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

// The scan of the track under the train for the reversal, electrification and high-speed
// flags, from the head located at step i (segment length L, offset o). True when a portal's
// own track was read (the map's track edits do not count portal changes).
bool scanTrack(Train *train, uint32_t i, uint64_t L, uint64_t o) {
    CGVPath *path = train->path;
    CGVMap *map = &train->scene->map;
    uint32_t count = cgvPathCount(path);
    uint64_t r, seg;
    int64_t k;
    if (trainstep::lastStep(train, i)) {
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
        if (s->kind == 0 && trainstep::onMap(map, s->x, s->y)) {
            uint32_t word = map->tiles[s->y][s->x];
            if ((word >> 16) & CGV_GROUND_TRACK) {
                if (!(word & 0x80)) train->onElectric = 0;
                if (!(word & 0x40)) train->onHighSpeed = 0;
            }
        }
        if (seg >= r) {
            // A train wholly inside a tunnel or on a bridge takes the portal's own track.
            if (allPortal && trainstep::onMap(map, s->x, s->y)) {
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

}  // namespace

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
void trainstep::trackFigures(Train *train, bool traction) {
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
    if (near && trainstep::inStep(head, seen.headBase, seen.headSegment)) {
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
        if (near && seen.tailKnown && trainstep::inStep(tail, seen.tailBase, seen.tailSegment)) {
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
    if (trainstep::lastStep(train, hi)) {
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
