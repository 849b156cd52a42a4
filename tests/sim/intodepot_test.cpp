// A train whose path runs into a depot runs and brakes on past the path's last step, into the
// depot, until the whole train is inside; the loaded game holds it to the same rule. Trains
// stopped or turned round by their player (or stopped and sent on again while they brake), or
// out of Fuel, at every distance from the end of a path into their turntable, short and long
// ones, leave saves that load: every save the game wrote while such a train braked a tile past
// its path's end used to be refused ("Train braking past its path's end"). An earlier build's
// brake rule let such a stop reach the point where the whole train is inside, and the saves it
// wrote load and run on as that game did.
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn;

namespace {

bool moving(const Train *t) {
    return t->path && t->phase >= TRAIN_PHASE_RUNNING && t->phase <= TRAIN_PHASE_BRAKING_STOP;
}

// What the player does once the train is on its way in, or what befalls it.
enum Order { STOP, TURN, STOP_THEN_GO, OUT_OF_FUEL };
const char *const ORDER_NAMES[] = {"stopped", "turned", "stopped and sent on while braking",
                                   "out of Fuel (the Train Core's stock used up)"};

class IntoDepot : public simkit::SimTest {
protected:
    // The benchmark's railway with a train of its own in the first line's turntable, a lone
    // engine (shorter than a tile) or one of three vehicles: to the farm's station, then back
    // into the turntable. The game saved at every step its head comes within a tile and a half
    // of the end of its path into the turntable, until it is inside; and its ID.
    std::vector<std::vector<uint8_t>> approach(bool lone, uint32_t *id, uint32_t engine = RVT_CORNELIUS) {
        benchworld::newGame(128, 2, false, 48);
        benchworld::World w = benchworld::build(12);
        std::vector<std::vector<uint8_t>> saves;
        if (w.lines.empty()) {
            ADD_FAILURE() << "no line";
            return saves;
        }
        const benchworld::Line &line = w.lines[0];
        CGVDepot *depot = &line.turntable->depot;
        Train *t = lone ? benchworld::shuttle(line, &line.m->s, {engine})
                        : benchworld::shuttle(line, &line.m->s, {engine, RVT_REEFER_SMALL, RVT_TANKER_SMALL});
        *id = t->id;
        for (uint32_t step = 0; step < 6000; step++) {
            sceneStep(cgvScene);
            const bool comingIn = moving(t) && trainDepotAtPathEnd(cgvScene, t->path) == depot;
            if (comingIn && t->head + 3 * CGV_PATH_TILE / 2 >= cgvPathEnd(t->path)) saves.push_back(scenekit::saveBytes());
            // In (and on its way again at once, its next order calling).
            if (!comingIn && !saves.empty()) break;
        }
        dispose(&cgvScene->disposable);
        return saves;
    }

    // From every third of those moments: the train stopped, turned, or stopped and sent on
    // again while it brakes. While it brakes it stops short of where the whole train is
    // inside (the step takes it in there); the saves as it begins to brake, now and then while
    // it brakes, as it stops and once it stands (or has turned) load, and the stopped train's
    // runs on alike.
    void everyDistance(bool lone, std::vector<Order> orders = {STOP, TURN, STOP_THEN_GO}, uint32_t engine = RVT_CORNELIUS) {
        uint32_t id = 0;
        std::vector<std::vector<uint8_t>> saves = approach(lone, &id, engine);
        if (HasFatalFailure()) return;
        ASSERT_GE(saves.size(), 10u) << "steps on the way in";
        uint32_t brakedPastEnd = 0;
        for (size_t k = 0; k < saves.size(); k += 3)
            for (Order order : orders) {
                SCOPED_TRACE(std::string(ORDER_NAMES[order]) + " " + std::to_string(saves.size() - k) +
                             " steps before it is in");
                scenekit::loadBytes(saves[k]);
                Train *t = benchworld::trainWithID(id);
                ASSERT_NE(t, nullptr);
                const uint64_t end = cgvPathEnd(t->path);
                if (order == TURN) {
                    NetTrainTurn turn{id, true};
                    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTrainTurn, &turn);
                } else if (order == OUT_OF_FUEL) {
                    cgvScene->coreIndustry->stock[GOOD_FUEL] = 0;
                } else {
                    NetTrainGo stop{id, false};
                    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTrainGo, &stop);
                }
                bool past = false;
                uint32_t still = 0;
                for (uint32_t step = 1; step <= 300 && still < 3; step++) {
                    sceneStep(cgvScene);
                    if (order == STOP_THEN_GO && step == 3) {
                        NetTrainGo go{id, true};
                        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTrainGo, &go);
                    }
                    if (t->path && (t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP) &&
                        cgvPathEnd(t->path) == end) {
                        past |= t->head + t->brakeDistance > end;
                        ASSERT_LT(t->head + t->brakeDistance, end + t->length) << "braking into its turntable";
                    }
                    still = !moving(t) && t->phase != TRAIN_PHASE_TURNING ? still + 1 : 0;
                    if (step > 3 && step % 6 && still == 0) continue;
                    Failure f = loadFailure(scenekit::saveBytes());
                    ASSERT_FALSE(f.raised) << "after " << step << " steps: " << f.message;
                }
                if (order == STOP || order == OUT_OF_FUEL) savesAndLoadsAlike("stopped");
                brakedPastEnd += past;
                dispose(&cgvScene->disposable);
            }
        // The moments whose saves were refused: braking on past the path's end.
        EXPECT_GT(brakedPastEnd, 0u);
    }
};

}  // namespace

TEST_F(IntoDepot, ALoneEngineStoppedOrTurnedAtEveryDistanceFromItsTurntable) { everyDistance(true); }

TEST_F(IntoDepot, ATrainStoppedOrTurnedAtEveryDistanceFromItsTurntable) { everyDistance(false); }

// Out of traction, a train brakes by the same rule: a combustion engine whose Fuel runs out as
// it comes in.
TEST_F(IntoDepot, ATrainOutOfFuelAtEveryDistanceFromItsTurntable) { everyDistance(false, {OUT_OF_FUEL}, RVT_KOBOLD); }

// The saves an earlier build wrote while a train stopped by its player braked into its
// turntable, its stop at or past the point where the whole train is inside (as far as a tile
// ahead, that build's bound): such a game loads, its stop short of that point, and runs on as
// the game that wrote it runs on (from its next step, whose brake rule bounds the stop so).
TEST_F(IntoDepot, SavesOfAnEarlierBuildBrakingToWhereTheTrainIsWhollyInsideLoadAndRunOn) {
    uint32_t id = 0;
    std::vector<std::vector<uint8_t>> saves = approach(false, &id);
    if (HasFatalFailure()) return;
    uint32_t written = 0;
    for (size_t k = 0; k < saves.size(); k += 2)
        for (bool farthest : {false, true}) {
            scenekit::loadBytes(saves[k]);
            CGVScene *a = cgvScene;
            Train *t = benchworld::trainWithID(id, a);
            ASSERT_NE(t, nullptr);
            NetTrainGo stop{id, false};
            cgvNetActionImpl(a, &KIV_STRUCT_NetTrainGo, &stop);
            sceneStep(a);
            uint64_t inside = 0;
            const bool braking = t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP;
            if (!braking || !trainIntoDepot(t, &inside) || inside <= t->head || inside - t->head > CGV_PATH_TILE) {
                dispose(&a->disposable);
                continue;
            }
            const uint64_t stopAt = farthest ? t->head + CGV_PATH_TILE : inside;
            SCOPED_TRACE("braking to " + std::to_string(stopAt - inside) + " past where it is wholly inside, " +
                         std::to_string(saves.size() - k) + " steps before it would be in");
            t->brakeDistance = uint32_t(stopAt - t->head);
            const std::vector<uint8_t> bytes = scenekit::saveBytes();
            CGVScene *b = sceneSpareRecord();
            cgvScene = b;
            Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
            ASSERT_FALSE(f.raised) << f.message;
            Train *loaded = benchworld::trainWithID(id, b);
            ASSERT_NE(loaded, nullptr);
            EXPECT_LT(loaded->head + loaded->brakeDistance, inside) << "the loaded stop comes short of it";
            // The game that wrote it (a) and the loaded one (b), a step on and after.
            for (CGVScene *s : {a, b}) {
                cgvScene = s;
                sceneStep(s);
            }
            EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
            scenekit::stepAlike(a, b, 4, 15);
            dispose(&b->disposable);
            cgvScene = a;
            dispose(&a->disposable);
            written++;
            if (HasFailure()) return;
        }
    EXPECT_GT(written, 0u);
}
