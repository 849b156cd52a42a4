// A braking train stops on track it has booked, so that the game's later saves load. On the
// benchmark world of the saved game players lost (128 x 128 tiles, seed 1, 24 trains): trains
// stopped by their player a tile before a signal on a curve where their booking ends (a tile's
// braking reaches past the curve, which is shorter), and a save whose braking train would stop
// past its booking (its head a little further on, as one byte of a damaged file put it).
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetRBPlaceSignal;

namespace {

// The end of the train's booked steps as a distance along its path.
uint64_t bookingEnd(const Train *t) {
    const CGVPath *p = t->path;
    uint32_t last = p->reservedEnd < cgvPathCount(p) ? p->reservedEnd : cgvPathCount(p) - 1;
    return reinterpret_cast<const uint64_t *>(p->offsets.data)[last];
}

// Whether the train stands or brakes on the steps it has booked: its head, and the place it
// brakes to.
bool keepsToItsBooking(const Train *t) {
    if (!t->path || t->path->reservedStart >= t->path->reservedEnd || t->depot) return true;
    uint64_t stop = t->head;
    if (t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP) stop += t->brakeDistance;
    return stop <= bookingEnd(t);
}

class Braking : public simkit::SimTest {
protected:
    CGVScene *s() { return cgvScene; }

    void world() {
        benchworld::newGame(128, 1);
        benchworld::World w = benchworld::build(24);
        ASSERT_FALSE(w.lines.empty());
    }
};

}  // namespace

// On each loop's north-east corner, where the trains turn south, a signal placed by the
// player's action: a train's booking ends on the curve before it books on. Stopped a tile
// before, it used to brake a whole tile, past the curve, and stand on track it had not booked.
TEST_F(Braking, ATrainStoppedBeforeASignalOnACurveStandsOnItsBooking) {
    world();
    if (HasFatalFailure()) return;
    CGVMap *map = &s()->map;
    uint32_t corners = 0;
    for (int32_t y = 0; y < int32_t(map->height); y++)
        for (int32_t x = 0; x < int32_t(map->width); x++) {
            // A curve from the west to the south, with track west of it and south of it.
            if ((map->tiles[y][x] & 0x3F) != benchworld::SW || map->owners[y][x] || x == 0 ||
                y + 1 >= int32_t(map->height))
                continue;
            if (!(map->tiles[y][x - 1] & benchworld::WE) || !(map->tiles[y + 1][x] & benchworld::NS)) continue;
            NetRBPlaceSignal place{CGVCursor{x, y, 32768, 32768}, false, false};
            cgvNetActionImpl(s(), &KIV_STRUCT_NetRBPlaceSignal, &place);
            corners += map->owners[y][x] != nullptr;
        }
    ASSERT_GT(corners, 0u);
    uint32_t stopped = 0;
    for (uint32_t step = 0; step < 5000 && stopped < 3; step++) {
        sceneStep(s());
        for (uint32_t i = 0; i < s()->map.trains.count; i++) {
            auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
            if (t->phase != TRAIN_PHASE_RUNNING || !t->path || t->depot) continue;
            // Its booking ends on the curve after the step its head is on, and a tile's braking
            // runs on past it.
            uint32_t head = cgvPathStepAt(t->path, t->head, 0);
            const CGVPathStep *last = cgvPathGetStep(t->path, t->path->reservedEnd - 1);
            if (head + 2 != t->path->reservedEnd || (map->tiles[last->y][last->x] & 0x3F) != benchworld::SW) continue;
            uint64_t run = trainBrakingDistance(t->speed);
            if (t->head + (run < CGV_PATH_TILE ? run : CGV_PATH_TILE) <= bookingEnd(t)) continue;
            SCOPED_TRACE("train " + std::to_string(t->id) + " at step " + std::to_string(s()->clock.steps));
            NetTrainGo stop{t->id, false};
            cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainGo, &stop);
            for (uint32_t k = 0; k < 300 && t->phase != TRAIN_PHASE_STOPPED; k++) {
                sceneStep(s());
                ASSERT_TRUE(keepsToItsBooking(t)) << "after " << k << " steps";
            }
            ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
            savesAndLoadsAlike("stopped before the curve");
            NetTrainGo go{t->id, true};
            cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainGo, &go);
            for (uint32_t k = 0; k < 100; k++) sceneStep(s());
            savesAndLoadsAlike("sent on");
            stopped++;
            break;
        }
    }
    EXPECT_EQ(stopped, 3u) << "trains stopped before a curve with a signal";
    dispose(&s()->disposable);
}

// A save whose braking train would stop past its booking: the train braking to the end of its
// booking, its head moved on as one damaged byte moved it (a little, its head's step still
// booked). It loads; the train stops at the end of its booking, and every save from the first
// step on loads and runs on alike.
TEST_F(Braking, ASavedTrainBrakingPastItsBookingStopsAtItsEnd) {
    world();
    if (HasFatalFailure()) return;
    // A train braking to the end of its booking, some way off.
    Train *t = nullptr;
    for (uint32_t step = 0; step < 5000 && !t; step++) {
        sceneStep(s());
        for (uint32_t i = 0; i < s()->map.trains.count && !t; i++) {
            auto *c = static_cast<Train *>(s()->map.trains.data[i].p);
            if ((c->phase == TRAIN_PHASE_BRAKING || c->phase == TRAIN_PHASE_BRAKING_STOP) && c->path && !c->depot &&
                c->path->reservedEnd + 1 < cgvPathCount(c->path) && c->brakeDistance > 20000 &&
                c->head + c->brakeDistance == bookingEnd(c))
                t = c;
        }
    }
    ASSERT_NE(t, nullptr);
    const uint32_t id = t->id;
    const uint64_t head = t->head;
    t->head += 243;
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    t->head = head;
    dispose(&s()->disposable);

    for (uint32_t steps : {0u, 10u, 15u, 20u, 40u, 100u}) {
        SCOPED_TRACE(std::to_string(steps) + " steps on");
        Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
        ASSERT_FALSE(f.raised) << f.message;
        Train *b = nullptr;
        for (uint32_t i = 0; i < s()->map.trains.count; i++) {
            auto *c = static_cast<Train *>(s()->map.trains.data[i].p);
            if (c->id == id) b = c;
        }
        ASSERT_NE(b, nullptr);
        for (uint32_t k = 0; k < steps; k++) {
            sceneStep(s());
            EXPECT_TRUE(keepsToItsBooking(b)) << "after " << k + 1 << " steps";
        }
        savesAndLoadsAlike("its save");
        dispose(&s()->disposable);
    }
}
