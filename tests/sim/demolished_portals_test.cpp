// A bridge and a tunnel demolished under running trains: on the benchmark world of the saved
// game players lost (128 x 128 tiles, seed 1, 24 trains), a bridge and a tunnel on the joins
// of its second row of lines, built by the rail builder's actions, each demolished by the
// player's action at the first moment when the paths of trains hold its steps both ahead of
// a train's head and behind another's tail. Every game from then on saves, and its save loads
// into the same world and runs on alike. The trains planned across them run up to the gap,
// plan again, and find another way or stand with the "No path" state, the log naming them.
#include <string>
#include <vector>

#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

namespace {

// The most steps to wait for a moment to demolish, and for the trains to meet the gap.
constexpr uint32_t MOST_STEPS = 20000, GAP_STEPS = 3000;

class DemolishedPortals : public simkit::SimTest {
protected:
    // Steps the running scene until trains hold the span's steps ahead of a head and behind a
    // tail while no train is in the way of its demolition, then demolishes it. The trains
    // that had it ahead.
    std::vector<Train *> demolishUnderTrains(const simkit::Span &span) {
        CGVScene *s = cgvScene;
        for (uint32_t step = 0; step < MOST_STEPS; step++) {
            uint32_t seen = 0;
            std::vector<Train *> ahead;
            for (uint32_t i = 0; i < s->map.trains.count; i++) {
                auto *t = static_cast<Train *>(s->map.trains.data[i].p);
                uint32_t where = simkit::portalStepsOf(t, span);
                seen |= where;
                if (where & simkit::STEPS_AHEAD) ahead.push_back(t);
            }
            if (seen == (simkit::STEPS_AHEAD | simkit::STEPS_BEHIND) && simkit::demolishable(span)) {
                simkit::demolish(span);
                EXPECT_EQ(s->map.owners[span.y][span.x0], nullptr) << "demolished at step " << s->clock.steps;
                return ahead;
            }
            sceneStep(s);
        }
        ADD_FAILURE() << "no moment with the steps of " << span.x0 << " " << span.y << " ahead and behind";
        return {};
    }

    // Saved and loaded, the running game and the loaded one run on alike; the loaded one goes
    // on as the running game.
    static CGVScene *saveLoadAndRunOn(CGVScene *a) {
        scenekit::Failure f;
        CGVScene *b = nullptr;
        f = failureOf([&] { b = scenekit::loadedCopy(a); });
        EXPECT_FALSE(f.raised) << f.message;
        if (!b) return a;
        scenekit::stepAlike(a, b, 4, 50);
        cgvScene = a;
        dispose(&a->disposable);
        cgvScene = b;
        return b;
    }
};

bool namedNoPath(CGVScene *s, const Train *t) {
    for (uint32_t i = 0; i < s->eventLog.entries.count; i++) {
        const CGVEventLogEntry *e = cgvEventLogEntry(&s->eventLog, i);
        if (e->causeKind == CGV_CAUSE_TRAIN && e->cause.object == t &&
            std::string(e->text).rfind("Train cannot find a path to ", 0) == 0)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(DemolishedPortals, UnderRunningTrainsTheGameSavesLoadsAndRunsOn) {
    benchworld::newGame(128, 1);
    benchworld::World w = benchworld::build(24);
    ASSERT_GE(w.lines.size(), 2u);
    ASSERT_EQ(w.lines[0].partner, 1) << "the first row of lines is joined";
    const simkit::JoinPortals portals = simkit::buildJoinPortals(w.lines[0]);
    CGVMap *map = &cgvScene->map;
    ASSERT_NE(map->owners[portals.bridge.y][portals.bridge.x0], nullptr) << "the bridge is built";
    ASSERT_EQ(map->owners[portals.bridge.y][portals.bridge.x0]->flags, uint32_t(CGV_TRAITS_BRIDGE));
    ASSERT_NE(map->owners[portals.tunnel.y][portals.tunnel.x0], nullptr) << "the tunnel is built";
    ASSERT_EQ(map->owners[portals.tunnel.y][portals.tunnel.x0]->flags, uint32_t(CGV_TRAITS_TUNNEL));

    std::vector<uint32_t> planned;  // the ids of the trains that had a demolished span ahead
    for (const simkit::Span &span : {portals.bridge, portals.tunnel}) {
        for (Train *t : demolishUnderTrains(span)) planned.push_back(t->id);
        if (HasFailure()) return;
        cgvScene = saveLoadAndRunOn(cgvScene);
    }
    ASSERT_FALSE(planned.empty());

    // The trains that had them ahead meet the gaps and plan again; the game saves and loads
    // alike all the while.
    CGVScene *s = cgvScene;
    for (uint32_t step = 0; step < GAP_STEPS; step += 500) {
        for (uint32_t i = 0; i < 500; i++) sceneStep(s);
        s = cgvScene = saveLoadAndRunOn(s);
    }
    for (uint32_t i = 0; i < s->map.trains.count; i++) {
        auto *t = static_cast<Train *>(s->map.trains.data[i].p);
        bool wasPlanned = false;
        for (uint32_t id : planned) wasPlanned |= id == t->id;
        if (!wasPlanned) continue;
        const bool replanned = !((simkit::portalStepsOf(t, portals.bridge) | simkit::portalStepsOf(t, portals.tunnel)) &
                                 simkit::STEPS_AHEAD);
        const bool noPath = t->status == TRAIN_STATUS_NO_PATH && namedNoPath(s, t);
        EXPECT_TRUE(replanned || noPath) << "train " << t->id << ": phase " << t->phase << ", status " << t->status;
    }
    dispose(&s->disposable);
}
