// The rail builder's turntable aimed at plain track that a train's vehicles stand on, with the
// train in each state it meets there: running, braking for a signal, standing at one, braking
// to a stop its player asked for, leaving its turntable (the tail still in it) and coming
// into it. A turntable replaces its tile's track: one built between a train's vehicles left
// the vehicle on its closed side to drive through it. The action is refused with "There is a
// train in the way" for the player who issued it and alike, silently, on another peer: both
// worlds are as they were. A station on the same tile, which keeps the track, is built as
// before, and the world runs on and loads alike.
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetRBTurntable, KIV_STRUCT_NetRBTrainStation, KIV_STRUCT_NetTrainGo;

namespace {

enum State { RUNNING, BRAKING, STANDING, STOPPING, LEAVING, ARRIVING, STATES };
const char *const STATE_NAMES[STATES] = {"running",
                                         "braking for a signal",
                                         "standing at a signal",
                                         "braking to a stop its player asked for",
                                         "leaving its turntable",
                                         "coming into its turntable"};

bool isTurntable(int32_t x, int32_t y) {
    const CGVStructure *o = cgvScene->map.owners[y][x];
    return o && o->flags == CGV_TRAITS_TURNTABLE;
}

// The train's state, or STATES when it is in none of them (in a depot, loading).
State stateOf(Train *t) {
    if (!t->path) return STATES;
    float tail[3];
    trainGetPosition(t, t->head - t->length, tail);
    if (isTurntable(int32_t(tail[0]), int32_t(tail[1])) && t->phase == TRAIN_PHASE_RUNNING) return LEAVING;
    if (trainDepotAtPathEnd(cgvScene, t->path) && t->head + 2 * CGV_PATH_TILE >= cgvPathEnd(t->path)) return ARRIVING;
    switch (t->phase) {
        case TRAIN_PHASE_RUNNING: return RUNNING;
        case TRAIN_PHASE_BRAKING: return BRAKING;
        case TRAIN_PHASE_STOPPED: return STANDING;
        case TRAIN_PHASE_BRAKING_STOP: return STOPPING;
        default: return STATES;
    }
}

// A tile of plain straight track on level ground, no structure on it, that the train's
// vehicles stand on, or false.
bool coveredTile(Train *t, int32_t *x, int32_t *y) {
    const CGVMap *m = &cgvScene->map;
    const uint32_t head = cgvPathStepAt(t->path, t->head, 0);
    for (uint32_t i = trainTailStep(t); i <= head && i < cgvPathCount(t->path); i++) {
        const CGVPathStep *s = cgvPathGetStep(t->path, i);
        const uint32_t pieces = m->tiles[s->y][s->x] & 0x3F;
        const uint8_t h = m->heights[s->y][s->x];
        if (s->kind || m->owners[s->y][s->x] || (pieces != 0x01 && pieces != 0x02) ||
            m->heights[s->y][s->x + 1] != h || m->heights[s->y + 1][s->x] != h || m->heights[s->y + 1][s->x + 1] != h ||
            !trainCoversTile(t, s->x, s->y))
            continue;
        *x = s->x;
        *y = s->y;
        return true;
    }
    return false;
}

// A turntable on the tile facing along its track (either way), as the tool sends it.
NetRBTurntable turntableAt(int32_t x, int32_t y) {
    const uint8_t along = (cgvScene->map.tiles[y][x] & 0x3F) == 0x01 ? 0 : 1;
    return NetRBTurntable{Point{x, y}, uint8_t(along + 2 * ((x + y) & 1)), true};
}

class BuiltUnder : public simkit::SimTest {};

}  // namespace

// On the benchmark's railway crowded with one-way signals every three tiles and a long train
// of its own calling at its turntable, every 20 to 50 steps: each state's first trains on
// plain track, until each state has been met as often as wanted.
TEST_F(BuiltUnder, ATurntableOnTrackUnderATrainIsRefusedOnEveryPeerAndAStationIsBuilt) {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(12);
    ASSERT_FALSE(w.lines.empty());
    benchworld::signalsEvery(w, 3);
    const benchworld::Line &line = w.lines[0];
    benchworld::shuttle(line, &line.m->s,
                        {RVT_CORNELIUS, RVT_REEFER_SMALL, RVT_TANKER_SMALL, RVT_BOXCAR_SMALL, RVT_REEFER_SMALL,
                         RVT_TANKER_SMALL, RVT_BOXCAR_SMALL});
    benchworld::fillCoreStock();
    std::vector<uint8_t> game = scenekit::saveBytes();
    dispose(&cgvScene->disposable);

    // Two trains of each state; the long train's arrival, which comes once a round of its
    // line, once.
    const uint32_t wanted[STATES] = {2, 2, 2, 2, 2, 1};
    uint32_t met[STATES] = {};
    auto allMet = [&] {
        for (uint32_t s = 0; s < STATES; s++)
            if (met[s] < wanted[s]) return false;
        return true;
    };
    for (uint32_t moment = 0; moment < 400 && !allMet(); moment++) {
        // The trains leave their turntables in the first steps; the long train comes back
        // to its own after a round of its line: longer strides once they have left.
        scenekit::loadBytes(game);
        const uint32_t stride = met[LEAVING] < wanted[LEAVING] ? 20 : 50;
        for (uint32_t i = 0; i < stride; i++) sceneStep(cgvScene);
        game = scenekit::saveBytes();
        // The trains to aim at: the first of each state still wanted, and a running one to
        // stop (its player's stop brakes it at once).
        struct Aim {
            uint32_t train;
            State state;
        };
        std::vector<Aim> aims;
        bool stopping = met[STOPPING] < wanted[STOPPING];
        for (uint32_t n = 0; n < cgvScene->map.trains.count; n++) {
            Train *t = static_cast<Train *>(cgvScene->map.trains.data[n].p);
            const State s = stateOf(t);
            int32_t x, y;
            if (s == STATES || !coveredTile(t, &x, &y)) continue;
            bool aim = met[s] < wanted[s];
            for (const Aim &a : aims) aim = aim && a.state != s;
            if (aim) aims.push_back({t->id, s});
            if (s == RUNNING && stopping) aims.push_back({t->id, STOPPING}), stopping = false;
        }
        const uint64_t steps = cgvScene->clock.steps;
        dispose(&cgvScene->disposable);

        for (const Aim &aim : aims) {
            scenekit::loadBytes(game);
            CGVScene *a = cgvScene;
            Train *t = benchworld::trainWithID(aim.train);
            ASSERT_NE(t, nullptr);
            if (aim.state == STOPPING) {
                NetTrainGo stop{t->id, false};
                cgvNetActionImpl(a, &KIV_STRUCT_NetTrainGo, &stop);
                sceneStep(a);
            }
            int32_t x, y;
            if (stateOf(t) != aim.state || !coveredTile(t, &x, &y)) {
                dispose(&a->disposable);
                continue;
            }
            SCOPED_TRACE(std::string("train ") + std::to_string(t->id) + " " + STATE_NAMES[aim.state] + " over " +
                         std::to_string(x) + " " + std::to_string(y) + ", step " + std::to_string(steps));
            const uint64_t hash = cgvStateHash(a);
            const uint32_t word = a->map.tiles[y][x];
            // The player's turntable, and the same action on another peer's copy of the world.
            CGVScene *b = scenekit::loadedCopy(a);
            const uint32_t shown = a->screen->errorMessages.shown, shownB = b->screen->errorMessages.shown;
            NetRBTurntable table = turntableAt(x, y);
            Failure f = failureOf([&] {
                cgvNetActionImpl(a, &KIV_STRUCT_NetRBTurntable, &table);
                simkit::in(b, [&] {
                    cgvNetActionLocal = 0;
                    netRBTurntable(b, &table);
                    cgvNetActionLocal = 1;
                });
            });
            ASSERT_FALSE(f.raised) << f.message;
            EXPECT_EQ(a->map.owners[y][x], nullptr) << "no turntable";
            EXPECT_EQ(a->map.tiles[y][x], word) << "the track under the train is as it was";
            EXPECT_EQ(cgvStateHash(a), hash) << "the refused action changed the world";
            EXPECT_EQ(a->screen->errorMessages.shown, shown + 1);
            EXPECT_STREQ(a->screen->errorMessages.text, "There is a train in the way");
            EXPECT_EQ(cgvStateHash(b), hash) << "the other peer refused it alike";
            EXPECT_EQ(b->screen->errorMessages.shown, shownB) << "the other peer shows nothing";
            dispose(&b->disposable);
            cgvScene = a;

            // A station there is built, its track kept under the train, and the world runs on.
            const bool alongY = (a->map.tiles[y][x] & 0x3F) == 0x02;
            NetRBTrainStation station{CGVCursor{x, y, 32768, 32768}, 0, 1, alongY, true, true};
            f = failureOf([&] {
                cgvNetActionImpl(a, &KIV_STRUCT_NetRBTrainStation, &station);
                for (uint32_t i = 0; i < 30; i++) sceneStep(a);
            });
            ASSERT_FALSE(f.raised) << f.message;
            const CGVStructure *owner = a->map.owners[y][x];
            EXPECT_TRUE(owner && owner->flags == CGV_TRAITS_TRAIN_STATION) << "a station: " << a->screen->errorMessages.text;
            savesAndLoadsAlike("the station built");
            met[aim.state]++;
            dispose(&a->disposable);
            if (HasFailure()) return;
        }
    }
    for (uint32_t s = 0; s < STATES; s++) EXPECT_GE(met[s], wanted[s]) << STATE_NAMES[s];
}
