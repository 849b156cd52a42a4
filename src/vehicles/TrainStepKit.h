#pragma once
// What the files of the train step share (TrainStep, TrainTrack, TrainSpeed, TrainDepart): the
// back offsets of the directions, where the head stands, the map's bounds, the kept step test,
// the Train Core's stock, the grid's share of an electric figure, the retry counters and the
// no-traction warning, and the track figures the speed step takes.
#include <cstdint>

#include "src/Map.h"
#include "src/Scene.h"
#include "src/vehicles/Train.h"

namespace trainstep {

// The back offset of each direction: the tile a step's tile was entered from.
inline constexpr int32_t BACK_X[4] = {1, 0, -1, 0};
inline constexpr int32_t BACK_Y[4] = {0, -1, 0, 1};

inline uint32_t stepOfHead(Train *train) { return cgvPathStepAt(train->path, train->head, 0); }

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

inline bool lastStep(Train *train, uint32_t i) { return i + 1 >= cgvPathCount(train->path); }

// The ceiling of ratio x amount / 255: the share of an electric figure the grid's supply ratio
// gives (at the full ratio, the figure itself, without the division).
inline uint64_t atRatio(uint64_t amount, uint32_t ratio) {
    return ratio == 255 ? amount : (amount * ratio + 254) / 255;
}

inline CGVIndustry *coreStock(Train *t) { return trainCoreServices.stock(t->scene); }

// Whether a distance lies in the kept step starting at base with segment L: the step holds
// [base, base + L), the last step (L 0) everything from base on. The offsets grow strictly,
// so exactly that step holds such a distance.
inline bool inStep(uint64_t distance, uint64_t base, uint64_t L) {
    return distance >= base && (L == 0 || distance - base < L);
}

inline bool onMap(const CGVMap *map, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < int32_t(map->width) && y < int32_t(map->height);
}

inline void logNoTraction(Train *train) {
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

inline void clearRetry(Train *train) {
    train->retry = 0;
    train->retryCountdown = 0;
    train->retryCount = 0;
}

// The slope's term of the speed and the scan's flags for a train on a path with steps, the
// electrified flag starting from traction, into the train's kept track figures
// (Train::trackSeen): TrainTrack.
void trackFigures(Train *train, bool traction);

}  // namespace trainstep
