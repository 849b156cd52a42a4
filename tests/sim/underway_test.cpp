// Orders that replace or drop the path of a train under way: its orders copied from another
// train, sent home to the Train Core, a shunt at the Train Core, its order skipped back twice,
// and the track ahead of it converted with its order then skipped. A train that cannot stop
// inside the step its head is on must keep the booking it brakes over (or book its new path
// through to where it stops): every save written until it stands loads, the loaded copy fed
// the same action and steps stays equal to the game by state hash, and it stands on track it
// has booked. The cases are found by sweeping the benchmark's busy railway (128 x 48 tiles,
// seed 2, twelve trains): at every tenth step each train too fast to stop in its step is
// given each action in a copy of the world, and the cases in which the train's plan then
// fails or its new path ends at hand are followed step by step.
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

using structurekit::VORN_SRC;

extern const KivDeclaration KIV_STRUCT_NetOrderCopy, KIV_STRUCT_NetReturnToCore, KIV_STRUCT_NetShunt,
    KIV_STRUCT_NetOrderSkip, KIV_STRUCT_NetRBConvert;

namespace {

constexpr uint32_t RAILWAY_TRAINS = 12;
// The sweep: the steps at which the trains get their orders, and how long a followed train
// may take to stand.
constexpr uint32_t FIRST = 20, LAST = 820, EVERY = 10, MOST_STAND_STEPS = 80;
// Each action is followed in a few such cases, well apart.
constexpr uint32_t MOST_CASES = 3, APART = 150;

enum Action { COPY, HOME, SHUNT, BACK, CONVERT, ACTIONS };
const char *const NAMES[ACTIONS] = {"orders copied", "sent home", "shunted", "order skipped back twice",
                                    "track converted, order skipped"};

Train *trainOf(CGVScene *s, uint32_t id) {
    for (uint32_t i = 0; i < s->map.trains.count; i++) {
        auto *t = static_cast<Train *>(s->map.trains.data[i].p);
        if (t && t->id == id) return t;
    }
    return nullptr;
}

// A train running too fast to stop inside the step its head is on.
bool tooFastToStopInItsStep(const Train *t) {
    if (t->phase != TRAIN_PHASE_RUNNING || !t->path || t->depot || t->speed == 0) return false;
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(t->path, &i, &L, &o, t->head);
    return trainBrakingDistance(t->speed) > (L > o ? L - o : 0);
}

// The action on train id of the running scene, as the action layer runs a player's.
void give(Action a, uint32_t id, uint32_t core) {
    CGVScene *s = cgvScene;
    switch (a) {
    case COPY: {
        NetOrderCopy r{id, (id - 1 + 4) % RAILWAY_TRAINS + 1};
        cgvNetActionImpl(s, &KIV_STRUCT_NetOrderCopy, &r);
        break;
    }
    case HOME: {
        NetReturnToCore r{id, true};
        cgvNetActionImpl(s, &KIV_STRUCT_NetReturnToCore, &r);
        break;
    }
    case SHUNT: {
        NetShunt r{};
        r.depot = core;
        r.trainA = id;
        r.sendA[0] = 1;  // its first vehicle stays in the Train Core
        r.goA = true;
        cgvNetActionImpl(s, &KIV_STRUCT_NetShunt, &r);
        break;
    }
    case BACK: {
        NetOrderSkip r{id, true};
        cgvNetActionImpl(s, &KIV_STRUCT_NetOrderSkip, &r);
        cgvNetActionImpl(s, &KIV_STRUCT_NetOrderSkip, &r);
        break;
    }
    case CONVERT: {
        const Train *t = trainOf(s, id);
        uint32_t ahead = cgvPathStepAt(t->path, t->head, 1) + 1;
        if (ahead + 1 < cgvPathCount(t->path)) {
            const CGVPathStep *step = cgvPathGetStep(t->path, ahead);
            NetRBConvert r{};
            r.start = r.cur = Point{step->x, step->y};
            r.canDowngrade = true;
            r.electrified = true;  // electrified, no longer high-speed
            cgvNetActionImpl(s, &KIV_STRUCT_NetRBConvert, &r);
        }
        NetOrderSkip r{id, false};
        cgvNetActionImpl(s, &KIV_STRUCT_NetOrderSkip, &r);
        break;
    }
    default: break;
    }
}

// After the action's first step: the train brakes beyond the step its head is on (its plan
// failed, or the new one stops it), or its new path ends within two steps of its head while
// it still cannot stop in its step: it runs on over steps it must keep booked.
bool brakesBeyondItsStep(const Train *t) {
    if (!t || !t->path) return false;
    const CGVPath *p = t->path;
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(p, &i, &L, &o, t->head);
    if (t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP) return t->brakeDistance > L - o;
    return i + 3 >= cgvPathCount(p) && tooFastToStopInItsStep(t);
}

bool stands(const Train *t) {
    if (!t) return true;
    bool braking = t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP;
    return t->speed == 0 && t->phase != TRAIN_PHASE_RUNNING && !braking;
}

// Whether a train on the track stands on steps it has booked, from its tail to its head.
bool onBookedSteps(const Train *t) {
    const CGVPath *p = t->path;
    if (!p || t->depot || p->reservedStart >= p->reservedEnd) return true;
    uint32_t head = cgvPathStepAt(p, t->head, 1);
    uint32_t tail = t->head > t->length ? cgvPathStepAt(p, t->head - t->length, 0) : 0;
    return head < p->reservedEnd && tail >= p->reservedStart;
}

class UnderWay : public simkit::SimTest {
protected:
    // The bytes loaded into record, headless, which becomes the running scene; a refused load
    // leaves the record disposed.
    static void load(CGVScene *record, const std::vector<uint8_t> &bytes) {
        cgvScene = record;
        sceneWorldInit0(record);
        TRY
            InputStream in = memoryInputStream(bytes.size(), bytes.data());
            sceneLoad(record, &in);
        CATCH(EX_ANY)
            dispose(&record->disposable);
            RETHROW();
        END_TRY
    }
    static void end(CGVScene *s) {
        CGVScene *running = cgvScene;
        cgvScene = s;
        dispose(&s->disposable);
        cgvScene = running;
    }
};

}  // namespace

TEST_F(UnderWay, OrdersGivenToATrainTooFastToStopLeaveSavesThatLoadUntilItStands) {
    CGVScene *x = cgvScene, *y = sceneSpareRecord();
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(RAILWAY_TRAINS);
    ASSERT_EQ(x->map.trains.count, RAILWAY_TRAINS);
    const uint32_t core = w.core->depot.s.id;
    uint32_t followed[ACTIONS] = {}, lastFollowed[ACTIONS] = {};
    for (uint32_t step = 0; step <= LAST; step++) {
        if (step >= FIRST && step % EVERY == 0) {
            std::vector<uint8_t> now = scenekit::saveBytes();
            std::vector<uint32_t> fast;
            for (uint32_t id = 1; id <= RAILWAY_TRAINS; id++)
                if (const Train *t = trainOf(x, id); t && tooFastToStopInItsStep(t)) fast.push_back(id);
            for (int a = 0; a < ACTIONS; a++)
                for (uint32_t id : fast) {
                    if (followed[a] >= MOST_CASES || (followed[a] && step < lastFollowed[a] + APART)) break;
                    std::string name = std::string(NAMES[a]) + ", train " + std::to_string(id) + " at step " +
                                       std::to_string(step);
                    // A probe in a copy of the world: the action and one step.
                    end(x);
                    load(x, now);
                    give(Action(a), id, core);
                    sceneStep(x);
                    if (!brakesBeyondItsStep(trainOf(x, id))) continue;
                    followed[a]++;
                    lastFollowed[a] = step;
                    // The case again in a lockstep pair: the game and a copy loaded from the same
                    // save, fed the same action and steps; after every step the game is saved and
                    // the copy loaded from that save.
                    end(x);
                    load(y, now);
                    load(x, now);
                    simkit::in(y, [&] { give(Action(a), id, core); });
                    give(Action(a), id, core);
                    bool stood = false, refused = false;
                    for (uint32_t k = 1; k <= MOST_STAND_STEPS && !stood && !refused; k++) {
                        simkit::in(y, [&] { sceneStep(y); });
                        sceneStep(x);
                        EXPECT_EQ(cgvStateHash(y), cgvStateHash(x)) << name << ", " << k << " steps on";
                        end(y);
                        std::vector<uint8_t> bytes = scenekit::saveBytes();
                        Failure f = failureOf([&] { load(y, bytes); });
                        cgvScene = x;
                        refused = f.raised;
                        EXPECT_FALSE(refused) << name << ", " << k << " steps on: " << f.message;
                        if (!refused) {
                            EXPECT_EQ(cgvStateHash(y), cgvStateHash(x)) << name << ", loaded " << k << " steps on";
                        }
                        stood = stands(trainOf(x, id));
                    }
                    if (refused) continue;
                    end(y);
                    EXPECT_TRUE(stood) << name;
                    if (const Train *t = trainOf(x, id)) {
                        EXPECT_TRUE(onBookedSteps(t)) << name << ": it stands on track it has not booked";
                    }
                }
            end(x);
            load(x, now);
        }
        sceneStep(x);
    }
    // The sweep met every action in a case that makes the train brake beyond its step.
    for (int a = 0; a < ACTIONS; a++) EXPECT_GT(followed[a], 0u) << NAMES[a];
    end(x);
}
