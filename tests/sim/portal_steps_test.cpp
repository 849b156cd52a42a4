// The steps in a tunnel or on a bridge that the trains' paths hold, in saved games. On the
// benchmark world of the saved game players lost (128 x 128 tiles, seed 1, 24 trains) with a
// bridge and a tunnel on the joins of its second row of lines, built by the rail builder's
// actions: what the game writes of them loads and runs on alike (trains booked over them,
// stopped and turned round on them, a tunnel demolished under running trains and the track
// laid again through its ridge at its level), and a save whose paths claim a tunnel or bridge
// that no search made (steps on plain track marked so) is refused as bad data.
#include <algorithm>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/MapPortals.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/Landscaping.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn, KIV_STRUCT_NetLandscape,
    KIV_STRUCT_NetRBDrawLine;

namespace {

// The most steps to wait for a moment, and for the trains to run on.
constexpr uint32_t MOST_PORTAL_WAIT = 20000, RUN_ON_STEPS = 3000;

CGVCursor middleOf(int32_t x, int32_t y) { return CGVCursor{x, y, 32768, 32768}; }

// Whether the step is one of the span's in a tunnel or on a bridge.
bool inSpan(const CGVPathStep *p, const simkit::Span &s) {
    return p->kind != 0 && p->y == s.y && p->x >= s.x0 && p->x <= s.x1;
}

// Whether the train's booking holds a step of the span's portal.
bool bookedOn(const Train *t, const simkit::Span &s) {
    if (!t->path) return false;
    for (uint32_t i = t->path->reservedStart; i < t->path->reservedEnd; i++)
        if (inSpan(cgvPathGetStep(t->path, i), s)) return true;
    return false;
}

// Whether the train stands or runs with a step of the span's portal under it.
bool onSpan(Train *t, const simkit::Span &s) {
    if (!t->path) return false;
    uint32_t head = cgvPathStepAt(t->path, t->head, 1), tail = trainTailStep(t);
    for (uint32_t i = tail; i <= head && i < cgvPathCount(t->path); i++)
        if (inSpan(cgvPathGetStep(t->path, i), s)) return true;
    return false;
}

class PortalSteps : public simkit::SimTest {
protected:
    simkit::JoinPortals portals{};

    CGVScene *s() { return cgvScene; }

    void world() {
        benchworld::newGame(128, 1);
        benchworld::World w = benchworld::build(24);
        ASSERT_GE(w.lines.size(), 2u);
        portals = simkit::buildJoinPortals(w.lines[0]);
        ASSERT_NE(s()->map.owners[portals.bridge.y][portals.bridge.x0], nullptr) << "the bridge is built";
        ASSERT_NE(s()->map.owners[portals.tunnel.y][portals.tunnel.x0], nullptr) << "the tunnel is built";
    }

    // Steps the running scene until a train meets the condition; that train, or null.
    template <class F>
    Train *stepUntil(F condition, uint32_t most = MOST_PORTAL_WAIT) {
        for (uint32_t step = 0; step < most; step++) {
            for (uint32_t i = 0; i < s()->map.trains.count; i++) {
                auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
                if (condition(t)) return t;
            }
            sceneStep(s());
        }
        return nullptr;
    }

    // The running game's save with the trains' paths changed by craft (its steps in memory
    // only: the game's bookings stay as they are, and so do its steps afterwards).
    template <class F>
    std::vector<uint8_t> crafted(F craft) {
        std::vector<std::vector<CGVPathStep>> kept;
        for (uint32_t i = 0; i < s()->map.trains.count; i++) {
            auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
            kept.emplace_back();
            if (!t->path) continue;
            kept.back().assign(cgvPathGetStep(t->path, 0), cgvPathGetStep(t->path, 0) + cgvPathCount(t->path));
            craft(t);
        }
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        for (uint32_t i = 0; i < s()->map.trains.count; i++) {
            auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
            if (t->path) std::copy(kept[i].begin(), kept[i].end(), cgvPathGetStep(t->path, 0));
        }
        return bytes;
    }
};

}  // namespace

// A file whose path steps claim a tunnel or bridge where the map has plain track, or that no
// search made, loaded, booked one portal and released another, and some 300 steps on the world
// raised 0x20000 "Incorrect reservation for portal"; a step marked so where a booking ended
// left its train without a path for ever. Each is bad data.
TEST_F(PortalSteps, StepsNoSearchMadeAreRefusedAsBadData) {
    world();
    if (HasFatalFailure()) return;
    Train *over = stepUntil([&](Train *t) { return bookedOn(t, portals.bridge); });
    ASSERT_NE(over, nullptr) << "a train books its way over the bridge";
    ASSERT_FALSE(loadFailure(scenekit::saveBytes()).raised) << "the game's own save loads";
    const uint8_t level = reinterpret_cast<Portal *>(s()->map.owners[portals.bridge.y][portals.bridge.x0])->level;
    // The first step after the booking of a train that has track there.
    Train *ahead = nullptr;
    for (uint32_t i = 0; i < s()->map.trains.count && !ahead; i++) {
        auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
        if (t != over && t->path && t->path->reservedEnd > 0 && t->path->reservedEnd + 1 < cgvPathCount(t->path) &&
            cgvPathGetStep(t->path, t->path->reservedEnd)->kind == 0)
            ahead = t;
    }
    ASSERT_NE(ahead, nullptr);
    const CGVPathStep next = *cgvPathGetStep(ahead->path, ahead->path->reservedEnd);
    ASSERT_NE(s()->map.tiles[next.y][next.x] & 0x3Fu, 0u) << "track lies there";

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        std::string message;  // empty: any that names a tunnel or bridge
    };
    const Case cases[] = {
        {"every track step after the booking marked as a bridge step", crafted([](Train *t) {
             for (uint32_t i = t->path->reservedEnd; i < cgvPathCount(t->path); i++)
                 if (cgvPathGetStep(t->path, i)->kind == 0) cgvPathGetStep(t->path, i)->kind = 2;
         }),
         ""},
        {"every step marked as a tunnel step", crafted([](Train *t) {
             for (uint32_t i = 0; i < cgvPathCount(t->path); i++) cgvPathGetStep(t->path, i)->kind = 1;
         }),
         ""},
        {"the first step after a booking, on track, marked as a tunnel step", crafted([&](Train *t) {
             if (t == ahead) cgvPathGetStep(t->path, t->path->reservedEnd)->kind = 1;
         }),
         "Path step " + std::to_string(ahead->path->reservedEnd) + " at " + std::to_string(next.x) + " " +
             std::to_string(next.y) + " in no tunnel or bridge"},
        {"a booked bridge's steps on another level", crafted([&](Train *t) {
             for (uint32_t i = 0; t == over && i < cgvPathCount(t->path); i++)
                 if (inSpan(cgvPathGetStep(t->path, i), portals.bridge))
                     cgvPathGetStep(t->path, i)->height = uint8_t(level + 1);
         }),
         ""},
    };
    for (const Case &c : cases) {
        Failure f = loadFailure(c.bytes);
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.name << ": " << f.message;
        if (c.message.empty())
            EXPECT_NE(f.message.find(" tunnel or bridge"), std::string::npos) << c.name << ": " << f.message;
        else
            EXPECT_EQ(f.message, c.message) << c.name;
    }
    dispose(&s()->disposable);
}

// Trains booked over a standing bridge and tunnel, one stopped on it, turned round there (its
// path holds the portal's steps reversed) and sent on: each moment's save loads and runs on
// alike.
TEST_F(PortalSteps, TrainsOnStandingPortalsLeaveSavesThatLoad) {
    world();
    if (HasFatalFailure()) return;
    for (const simkit::Span &span : {portals.bridge, portals.tunnel}) {
        SCOPED_TRACE(span.x0 == portals.bridge.x0 && span.y == portals.bridge.y ? "the bridge" : "the tunnel");
        ASSERT_NE(stepUntil([&](Train *t) { return bookedOn(t, span); }), nullptr);
        savesAndLoadsAlike("a train booked over it");
        // A train whose head has just come onto it, stopped by its player.
        Train *t = stepUntil([&](Train *c) {
            if (c->phase != TRAIN_PHASE_RUNNING || !c->path) return false;
            uint32_t h = cgvPathStepAt(c->path, c->head, 1);
            return h > 0 && inSpan(cgvPathGetStep(c->path, h), span) && !inSpan(cgvPathGetStep(c->path, h - 1), span);
        });
        ASSERT_NE(t, nullptr);
        const uint32_t id = t->id;
        NetTrainGo stop{id, false};
        cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainGo, &stop);
        for (uint32_t i = 0; i < 300 && t->phase != TRAIN_PHASE_STOPPED; i++) sceneStep(s());
        ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
        EXPECT_TRUE(onSpan(t, span)) << "it stands on it";
        savesAndLoadsAlike("a train stopped on it");
        NetTrainTurn turn{id, true};
        cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainTurn, &turn);
        sceneStep(s());
        ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_TURNING));
        savesAndLoadsAlike("a train turning round on it");
        for (uint32_t i = 0; i < 600 && t->phase == TRAIN_PHASE_TURNING; i++) sceneStep(s());
        EXPECT_TRUE(onSpan(t, span)) << "it has turned round on it";
        savesAndLoadsAlike("a train turned round on it");
        NetTrainGo go{id, true};
        cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainGo, &go);
        for (uint32_t i = 0; i < 300; i++) sceneStep(s());
        savesAndLoadsAlike("the train sent on");
    }
    dispose(&s()->disposable);
}

// A tunnel demolished while trains' paths hold its steps ahead of them, its ridge lowered and
// the track laid again through it: the paths claim a tunnel where the map has plain track at
// the tunnel's own level. The game writes that; its saves load, and the trains meet the track
// laid again, plan again and run on over it.
TEST_F(PortalSteps, ATunnelGoneAndTrackLaidThroughItsRidgeLeaveSavesThatLoad) {
    world();
    if (HasFatalFailure()) return;
    const simkit::Span span = portals.tunnel;
    CGVMap *map = &s()->map;
    const uint8_t level = reinterpret_cast<Portal *>(map->owners[span.y][span.x0])->level;
    const uint8_t ground = map->heights[span.y][span.x0];
    std::vector<uint32_t> planned;
    for (uint32_t step = 0; step < MOST_PORTAL_WAIT && planned.empty(); step++) {
        sceneStep(s());
        if (!simkit::demolishable(span)) continue;
        for (uint32_t i = 0; i < s()->map.trains.count; i++) {
            auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
            if (simkit::portalStepsOf(t, span) & simkit::STEPS_AHEAD) planned.push_back(t->id);
        }
    }
    ASSERT_FALSE(planned.empty()) << "trains have the tunnel ahead";
    simkit::demolish(span);
    ASSERT_EQ(map->owners[span.y][span.x0], nullptr) << "the tunnel is gone";
    NetLandscape lower{Point{span.x0 + 1, span.y}, Point{span.x1, span.y + 1}, ground, 0};
    simkit::issueAction(KIV_STRUCT_NetLandscape, &lower);
    NetRBDrawLine lay{middleOf(span.x0, span.y), middleOf(span.x1, span.y), RCM_MULTI, 0, false, true, true, false};
    simkit::issueAction(KIV_STRUCT_NetRBDrawLine, &lay);
    for (int32_t x = span.x0; x <= span.x1; x++) {
        EXPECT_NE(map->tiles[span.y][x] & 0x01u, 0u) << "track along the row at " << x;
        EXPECT_EQ(cgvPathEntryHeight(map, x, span.y, 2), level) << "at the tunnel's level at " << x;
    }
    bool claimed = false;
    for (uint32_t i = 0; i < s()->map.trains.count; i++)
        claimed |= (simkit::portalStepsOf(static_cast<Train *>(s()->map.trains.data[i].p), span) &
                    simkit::STEPS_AHEAD) != 0;
    EXPECT_TRUE(claimed) << "a path still holds the tunnel's steps ahead of its train";
    savesAndLoadsAlike("the track laid again");
    for (uint32_t step = 0; step < RUN_ON_STEPS; step += 500) {
        for (uint32_t i = 0; i < 500; i++) sceneStep(s());
        savesAndLoadsAlike("running on");
    }
    for (uint32_t i = 0; i < s()->map.trains.count; i++) {
        auto *t = static_cast<Train *>(s()->map.trains.data[i].p);
        for (uint32_t id : planned) {
            if (id != t->id) continue;
            EXPECT_FALSE(simkit::portalStepsOf(t, span) & simkit::STEPS_AHEAD)
                << "train " << id << " has planned again: phase " << t->phase << ", status " << t->status;
        }
    }
    dispose(&s()->disposable);
}
