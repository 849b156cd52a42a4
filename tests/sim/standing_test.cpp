// Where a train stands and what it has booked, in saved games. Turning round and planning anew
// book the steps under a train again without asking whether another train holds them: the
// game keeps every train on the track on steps it has booked itself, from its tail's to its
// head's (or, stopped in its turntable without a booking, on its path's one step), and books
// no tile against another train's booking. Trains stopped in every kind of place the game
// stops them (by their player, at a station, at a signal, on a bridge, in a tunnel, turned
// round, coming out of their turntable, their path cut or the track demolished ahead of them
// or behind them) leave saves that load and run on alike, and so do the loaded games' own
// saves. A file whose standing train lies off its booking, or whose trains' bookings meet on
// a tile, is refused as bad data: it loaded, and the first train to turn round raised 0x20000
// "Incorrect reservation". A train turned before any of it has come out of its turntable stays
// in it and sets out again; games saved while such a train stood where that turn once put it
// (beyond the tile behind the turntable) load and run on.
#include <algorithm>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/tool/RailConstruction.h"
#include "src/vehicles/TrainActions.h"
#include "src/vehicles/TrainStepKit.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn, KIV_STRUCT_NetRBConvert;

namespace {

// The most steps to wait for a moment, and for a train to stand.
constexpr uint32_t MOMENT_WAIT = 20000, STAND_WAIT = 600;

Train *nthTrain(CGVScene *s, uint32_t i) { return static_cast<Train *>(s->map.trains.data[i].p); }

uint32_t headStep(const Train *t) { return cgvPathStepAt(t->path, t->head, 1); }

// Whether the train stands or runs on steps it has booked, from its tail's to its head's (a
// head inside the depot at its path's end on the last booked step).
bool onItsBooking(Train *t) {
    const CGVPath *p = t->path;
    if (!p || p->reservedStart >= p->reservedEnd) return false;
    uint32_t head = std::min(headStep(t), p->reservedEnd - 1), tail = trainTailStep(t);
    const uint64_t end = cgvPathEnd(p);
    if (t->head <= end) head = headStep(t);
    return tail >= p->reservedStart && head >= p->reservedStart && head < p->reservedEnd;
}

// Whether every step from the train's tail's to the one after its head's is plain track.
bool onPlainTrack(Train *t) {
    if (!t->path || t->depot || t->head <= t->length || headStep(t) + 2 >= cgvPathCount(t->path)) return false;
    for (uint32_t k = trainTailStep(t); k <= headStep(t) + 1; k++)
        if (cgvPathGetStep(t->path, k)->kind != 0) return false;
    return true;
}

// The moment a train sets off from its turntable: running, not yet moving, its head on the
// turntable's edge, plain track ahead.
bool settingOffFromItsTurntable(Train *c) {
    return c->phase == TRAIN_PHASE_RUNNING && c->speed == 0 && c->depot && c->path && c->head == 0 &&
           c->path->reservedEnd > 1 && !cgvPathGetStep(c->path, 1)->kind;
}

// The depot that owns the tile of the path's first step, or null.
const CGVStructure *depotAtStart(const Train *t) {
    const CGVPathStep *first = cgvPathGetStep(t->path, 0);
    const CGVStructure *owner = t->scene->map.owners[first->y][first->x];
    return owner && (owner->flags & CGV_STRUCT_DEPOT) ? owner : nullptr;
}

// Whether every train whose rear lies behind its path's start (its head nearer the start than
// its length) has it in the depot on whose tile the path starts, where a turn looks for it.
bool rearsInDepots(CGVScene *s) {
    for (uint32_t i = 0; i < s->map.trains.count; i++) {
        Train *t = nthTrain(s, i);
        if (t->path && t->head < t->length && !depotAtStart(t)) return false;
    }
    return true;
}

bool inPortalSpan(const CGVPathStep *p, const simkit::Span &s) {
    return p->kind != 0 && p->y == s.y && p->x >= s.x0 && p->x <= s.x1;
}

class Standing : public simkit::SimTest {
protected:
    CGVScene *s() { return cgvScene; }

    template <class F>
    Train *stepUntil(F condition, uint32_t most = MOMENT_WAIT) {
        for (uint32_t step = 0; step < most; step++) {
            for (uint32_t i = 0; i < s()->map.trains.count; i++)
                if (condition(nthTrain(s(), i))) return nthTrain(s(), i);
            sceneStep(s());
        }
        return nullptr;
    }

    void go(Train *t, bool value) {
        NetTrainGo r{t->id, value};
        cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainGo, &r);
    }

    // Stops the train as its player does; whether it stands within the steps given.
    bool stop(Train *t) {
        go(t, false);
        for (uint32_t i = 0; i < STAND_WAIT && t->phase != TRAIN_PHASE_STOPPED; i++) sceneStep(s());
        return t->phase == TRAIN_PHASE_STOPPED;
    }

    // The running game saved and its save loaded: the load takes it, the loaded copy hashes
    // as the game and runs on alike with it for a few steps, and its own save then loads.
    // The game goes on.
    void savesAndLoadsAlike(const std::string &what) {
        SCOPED_TRACE(what);
        CGVScene *a = s(), *b = nullptr;
        Failure f = failureOf([&] { b = scenekit::loadedCopy(a); });
        cgvScene = a;
        ASSERT_FALSE(f.raised) << f.message;
        scenekit::stepAlike(a, b, 1, 20);
        std::vector<uint8_t> again = scenekit::saveBytes();
        dispose(&b->disposable);
        cgvScene = a;
        f = loadAndStep(again, 0);
        EXPECT_FALSE(f.raised) << "the loaded game's save: " << f.message;
    }

    // The train stands or runs on its booking at the moment, and the moment's save loads.
    void onItsBookingAndLoads(Train *t, const std::string &what) {
        ASSERT_NE(t, nullptr) << what;
        EXPECT_TRUE(onItsBooking(t)) << what << ": train " << t->id;
        savesAndLoadsAlike(what);
    }

    // The tile of the train's path step k demolished as its player demolishes it.
    void demolishStep(Train *t, uint32_t k) {
        const CGVPathStep *step = cgvPathGetStep(t->path, k);
        simkit::demolish(simkit::Span{step->x, step->x, step->y});
    }

    // The track of the train's path step k converted, which cuts the paths booked over it.
    void convertStep(Train *t, uint32_t k) {
        const CGVPathStep *step = cgvPathGetStep(t->path, k);
        NetRBConvert r{};
        r.start = r.cur = Point{step->x, step->y};
        r.canDowngrade = true;
        r.electrified = true;
        r.highSpeed = !(s()->map.tiles[step->y][step->x] & 0x40);
        cgvNetActionImpl(s(), &KIV_STRUCT_NetRBConvert, &r);
    }

    // Loads bytes into a spare scene and steps it; what the load or a step raised (the
    // running scene stays current).
    Failure loadAndStep(const std::vector<uint8_t> &bytes, uint32_t steps) {
        CGVScene *running = cgvScene;
        cgvScene = sceneSpareRecord();
        Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
        if (!f.raised) {
            CGVScene *loaded = cgvScene;
            f = failureOf([&] {
                for (uint32_t i = 0; i < steps; i++) sceneStep(loaded);
            });
            dispose(&loaded->disposable);
        }
        cgvScene = running;
        return f;
    }
};

// The steps trainTurn makes of a train's path (from the step after its head's down to its
// tail's, each reversed), and where the turned train's tail lies on them.
std::vector<CGVPathStep> turnedSteps(Train *t, uint64_t *tail) {
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(t->path, &i, &L, &o, t->head);
    *tail = 0;
    if (o > 0) {
        i++;
        *tail = L - o;
    }
    std::vector<CGVPathStep> steps;
    for (uint32_t k = i + 1; k-- > trainTailStep(t);) {
        CGVPathStep s = *cgvPathGetStep(t->path, k);
        s.x = int16_t(s.x + trainstep::BACK_X[s.direction]);
        s.y = int16_t(s.y + trainstep::BACK_Y[s.direction]);
        s.direction = uint8_t((s.direction + 2) & 3);
        steps.push_back(s);
    }
    return steps;
}

}  // namespace

// On the benchmark world of the saved game players lost (128 x 128 tiles, seed 1, 24 trains)
// with a bridge and a tunnel on the joins of its second row of lines: a train coming out of its
// turntable stopped with its rear inside, one stopped by its player on plain track and turned
// round, one stopped on the bridge and one in the tunnel, one loading at a station and one
// waiting at a signal. Each moment's save loads.
TEST_F(Standing, TrainsStoppedAnywhereLeaveSavesThatLoad) {
    benchworld::newGame(128, 1);
    benchworld::World w = benchworld::build(24);
    ASSERT_GE(w.lines.size(), 2u);
    const simkit::JoinPortals portals = simkit::buildJoinPortals(w.lines[0]);

    // The trains set off from their turntables as the world starts.
    Train *t = stepUntil([&](Train *c) {
        if (c->phase != TRAIN_PHASE_RUNNING || !c->path || c->head == 0 || c->head >= c->length) return false;
        const CGVPathStep *first = cgvPathGetStep(c->path, 0);
        const CGVStructure *owner = s()->map.owners[first->y][first->x];
        return owner && (owner->flags & CGV_STRUCT_TURNTABLE);
    });
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(stop(t));
    ASSERT_LT(t->head, t->length) << "its rear is in its turntable";
    onItsBookingAndLoads(t, "stopped coming out of its turntable");
    go(t, true);

    t = stepUntil([](Train *c) { return c->phase == TRAIN_PHASE_RUNNING && onPlainTrack(c); });
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(stop(t));
    onItsBookingAndLoads(t, "stopped by its player on plain track");
    NetTrainTurn turn{t->id, true};
    cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainTurn, &turn);
    sceneStep(s());
    ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_TURNING));
    onItsBookingAndLoads(t, "turning round");
    for (uint32_t i = 0; i < STAND_WAIT && t->phase == TRAIN_PHASE_TURNING; i++) sceneStep(s());
    onItsBookingAndLoads(t, "turned round");
    go(t, true);

    for (const simkit::Span &span : {portals.bridge, portals.tunnel}) {
        const bool bridge = span.y == portals.bridge.y && span.x0 == portals.bridge.x0;
        t = stepUntil([&](Train *c) {
            if (c->phase != TRAIN_PHASE_RUNNING || !c->path) return false;
            uint32_t h = headStep(c);
            return h > 0 && inPortalSpan(cgvPathGetStep(c->path, h), span) &&
                   !inPortalSpan(cgvPathGetStep(c->path, h - 1), span);
        });
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(stop(t));
        onItsBookingAndLoads(t, bridge ? "stopped on the bridge" : "stopped in the tunnel");
        go(t, true);
    }

    t = stepUntil([](Train *c) { return c->phase == TRAIN_PHASE_LOADING && c->path; });
    onItsBookingAndLoads(t, "loading at a station");
    t = stepUntil([](Train *c) {
        return c->phase == TRAIN_PHASE_STOPPED && c->go && c->status == TRAIN_STATUS_WAITING_SIGNAL && c->path;
    });
    onItsBookingAndLoads(t, "waiting at a signal");

    dispose(&s()->disposable);
}

// On the benchmark's busy railway (128 x 48 tiles, seed 2, twelve trains): the track ahead
// of trains converted (which cuts their paths) and demolished, as they run, as they set off
// from a stop on the line and as they set off from their turntable (that one stands in its
// turntable without a booking, and is turned there), and the track behind a standing
// train demolished. A train whose path was cut as it set off, its head inside its step, kept
// the track it had stopped on no longer: its head stood past its path's end, and every later
// save of the game was refused ("Train head ... beyond its path's end").
TEST_F(Standing, TrainsWhosePathIsCutOrWhoseTrackGoesLeaveSavesThatLoad) {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(12);
    ASSERT_FALSE(w.lines.empty());

    Train *t = stepUntil([](Train *c) { return c->phase == TRAIN_PHASE_RUNNING && c->speed && onPlainTrack(c); });
    ASSERT_NE(t, nullptr);
    convertStep(t, headStep(t) + 1);
    onItsBookingAndLoads(t, "its path cut ahead of it as it runs");
    for (uint32_t i = 0; i < STAND_WAIT && t->phase != TRAIN_PHASE_RUNNING; i++) sceneStep(s());

    // Set off from a stop on the line, its head inside its step: the track right ahead of it
    // converted, then demolished (no way on).
    for (bool demolished : {false, true}) {
        const char *what = demolished ? "the track ahead demolished as it sets off from the line"
                                      : "its path cut as it sets off from the line";
        t = stepUntil([](Train *c) { return c->phase == TRAIN_PHASE_RUNNING && c->speed && onPlainTrack(c); });
        ASSERT_NE(t, nullptr);
        ASSERT_TRUE(stop(t));
        uint32_t i;
        uint64_t L, o;
        cgvPathLocate(t->path, &i, &L, &o, t->head);
        ASSERT_GT(o, 0u);
        go(t, true);
        sceneStep(s());
        ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_RUNNING)) << what;
        ASSERT_EQ(t->speed, 0u) << what;
        ASSERT_LT(i + 1, t->path->reservedEnd) << what;
        if (demolished) demolishStep(t, i + 1);
        else convertStep(t, i + 1);
        sceneStep(s());
        const uint64_t end = cgvPathEnd(t->path);
        EXPECT_LE(t->head, end) << what << ": its head stays on its path";
        if (demolished) {
            EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED)) << what;
            EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_NO_PATH)) << what;
        }
        onItsBookingAndLoads(t, what);
        // The track behind it demolished while it stands.
        if (demolished) {
            const CGVPathStep *last = cgvPathGetStep(t->path, trainTailStep(t));
            const int32_t x = last->x + trainstep::BACK_X[last->direction];
            const int32_t y = last->y + trainstep::BACK_Y[last->direction];
            ASSERT_EQ(s()->map.owners[y][x], nullptr);
            ASSERT_NE(s()->map.tiles[y][x] & 0x3Fu, 0u) << "track lies behind it";
            simkit::demolish(simkit::Span{x, x, y});
            EXPECT_EQ(s()->map.tiles[y][x] & 0x3Fu, 0u) << "the track behind it is gone";
            onItsBookingAndLoads(t, "the track behind a standing train demolished");
        }
    }

    // Set off from its turntable, its head on the turntable's edge: the track ahead converted.
    // Its path cut back to the turntable's step, which it no longer books, it finds no way out
    // and stands in its turntable without a booking; then it is turned there, which gives up
    // its path (nothing of it has come out).
    t = stepUntil(settingOffFromItsTurntable);
    ASSERT_NE(t, nullptr);
    convertStep(t, 1);
    sceneStep(s());
    ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    ASSERT_NE(t->path, nullptr);
    EXPECT_EQ(cgvPathCount(t->path), 1u);
    EXPECT_EQ(t->path->reservedEnd, 0u) << "it books nothing";
    EXPECT_NE(t->depot, nullptr);
    savesAndLoadsAlike("stopped in its turntable without a booking, its path cut as it set off");
    NetTrainTurn turn{t->id, true};
    cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainTurn, &turn);
    sceneStep(s());
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    EXPECT_EQ(t->path, nullptr);
    savesAndLoadsAlike("turned in its turntable without a booking");
    dispose(&s()->disposable);
}

// Files whose standing train lies off its booking or whose trains' bookings meet, crafted from
// a save of the busy railway: a train stopped by its player on plain track, about to turn
// round, and a second train made its double the other way round (its path the steps the turn
// books, booked, and its body where the turned train's would be). With the first train's
// booking whole, its tail's steps left out, or none at all, each loaded, and the turn raised
// 0x20000 "Incorrect reservation" on the first step. Each is bad data.
TEST_F(Standing, TrainsOffTheirBookingOrAcrossAnothersAreRefused) {
    benchworld::newGame(128, 2, false, 48);
    benchworld::World w = benchworld::build(12);
    ASSERT_FALSE(w.lines.empty());
    Train *a = stepUntil([](Train *c) {
        return c->phase == TRAIN_PHASE_RUNNING && onPlainTrack(c) && headStep(c) >= trainTailStep(c) + 2;
    });
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(stop(a));
    ASSERT_TRUE(onItsBooking(a));
    ASSERT_FALSE(loadAndStep(scenekit::saveBytes(), 50).raised) << "the game's own save loads and runs on";
    Train *b = nthTrain(s(), nthTrain(s(), 0) == a ? 1 : 0);
    ASSERT_LT(a->id, b->id) << "the stopped train is read first";
    const uint32_t head = headStep(a), tail = trainTailStep(a);

    struct Case {
        const char *name;
        uint32_t start, end;  // the stopped train's booking
        std::string message;
    };
    const Case cases[] = {
        {"its booking whole", a->path->reservedStart, a->path->reservedEnd,
         "Train " + std::to_string(a->id) + " booked across the booking of train " + std::to_string(b->id)},
        {"its tail's steps left out", head, a->path->reservedEnd,
         "Train tail on step " + std::to_string(tail) + " outside its booking " + std::to_string(head) + ".." +
             std::to_string(a->path->reservedEnd)},
        {"no booking", head, head,
         "Train on steps " + std::to_string(tail) + ".." + std::to_string(head) + " of " +
             std::to_string(cgvPathCount(a->path)) + " without a booking"},
    };
    for (const Case &c : cases) {
        uint64_t bTail = 0;
        std::vector<CGVPathStep> steps = turnedSteps(a, &bTail);
        const Train kept = *b;
        const uint32_t start = a->path->reservedStart, end = a->path->reservedEnd;
        a->path->reservedStart = c.start, a->path->reservedEnd = c.end;
        a->turn = 1;
        CGVPath *twin = cgvPathNewL0(__func__, "tests/sim", __LINE__, &s()->map.paths, b, uint32_t(steps.size()));
        cgvPathAddSteps(twin, steps.data(), uint32_t(steps.size()));
        twin->reservedEnd = uint32_t(steps.size()) - 1;  // as the turn books them
        b->path = twin;
        b->length = std::min(a->length, b->fullLength);
        b->head = bTail + b->length;
        b->phase = TRAIN_PHASE_STOPPED;
        b->speed = 0;
        b->go = b->turn = 0;
        b->depot = nullptr;
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        a->path->reservedStart = start, a->path->reservedEnd = end;
        a->turn = 0;
        twin->reservedEnd = 0;
        b->path = kept.path, b->length = kept.length, b->head = kept.head, b->phase = kept.phase;
        b->speed = kept.speed, b->go = kept.go, b->turn = kept.turn, b->depot = kept.depot;
        dispose(&twin->d);
        Failure f = loadAndStep(bytes, 50);
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.name << ": " << f.message;
        EXPECT_EQ(f.message.rfind(c.message, 0), 0u) << c.name << ": " << f.message;
    }
    dispose(&s()->disposable);
}

// A train whose path is cut as it sets off from its turntable (the track ahead converted)
// stands in it on the turntable's step alone, without a booking, and finds no way on from
// there. Turned, it stood beyond the tile behind the turntable, off the track; sent on, it
// planned from that tile and took itself for arrived; turned again, its rear lay behind its
// path's start where no depot is, and the next turn raised 0x20000 "Expected depot at 8 17,
// got nothing", which ends the game. Turned now, it gives up its path, stands in its
// turntable and sets out again from the gate; turned back on its way out and out again, it
// goes on. Two games built alike, and a game and its copy loaded from its save at the moment
// the train sets off, take the player's actions alike; every train with its rear behind its
// path's start has it in a depot; each moment's save loads and runs on.
TEST_F(Standing, TrainsTurnedInTheirTurntableAfterAPathCutSetOutAgain) {
    // Two games built alike; a game and its copy loaded as the train sets off; a game alone,
    // whose saves are loaded (into the spare scene record the others use) at each moment.
    enum Run { LOCKSTEP, LOADED, ALONE };
    for (Run run : {LOCKSTEP, LOADED, ALONE}) {
        SCOPED_TRACE(run == LOCKSTEP ? "two games built alike"
                     : run == LOADED ? "a game and its loaded copy"
                                     : "a game");
        CGVScene *a = cgvScene;
        std::vector<CGVScene *> games{a};
        if (run == LOCKSTEP) games.push_back(sceneSpareRecord());
        for (CGVScene *x : games)
            simkit::in(x, [] {
                benchworld::newGame(128, 2, false, 48);
                benchworld::build(12);
            });
        uint32_t index = ~0u;
        for (uint32_t step = 0; step < MOMENT_WAIT && index == ~0u; step++) {
            for (uint32_t i = 0; i < a->map.trains.count && index == ~0u; i++)
                if (settingOffFromItsTurntable(nthTrain(a, i))) index = i;
            if (index == ~0u)
                for (CGVScene *x : games) simkit::in(x, [&] { sceneStep(x); });
        }
        ASSERT_NE(index, ~0u);
        if (run == LOADED) games.push_back(scenekit::loadedCopy(a));
        Train *t = nthTrain(a, index);
        const CGVDepot *turntable = t->depot;

        // The player's action on each game's copy of the train.
        auto act = [&](auto f) {
            for (CGVScene *x : games) simkit::in(x, [&] { f(nthTrain(x, index)); });
        };
        auto turn = [&](Train *u) {
            NetTrainTurn r{u->id, true};
            cgvNetActionImpl(u->scene, &KIV_STRUCT_NetTrainTurn, &r);
        };
        bool alike = true, rears = true;
        std::string raised;  // what a step raised; the games step no more then
        auto step = [&] {
            for (CGVScene *x : games) {
                if (!raised.empty()) return;
                CGVScene *running = cgvScene;
                cgvScene = x;
                Failure f = failureOf([&] { sceneStep(x); });
                cgvScene = running;
                if (f.raised) raised = f.message;
                rears = rears && rearsInDepots(x);
                alike = alike && cgvStateHash(x) == cgvStateHash(a);
            }
        };
        // Steps until the first game's train is so; whether it came.
        auto until = [&](auto is) {
            for (uint32_t i = 0; i < MOMENT_WAIT && raised.empty(); i++) {
                if (is(t)) return true;
                step();
            }
            return false;
        };
        // The game's save at the moment loads and runs on; the game stays as it is.
        auto loads = [&](const char *what) {
            if (run != ALONE) return;
            Failure f = loadAndStep(scenekit::saveBytes(), 50);
            EXPECT_FALSE(f.raised) << what << ": " << f.message;
        };
        auto turned = [](Train *u) { return !u->turn && u->phase == TRAIN_PHASE_STOPPED; };

        act([&](Train *u) { convertStep(u, 1); });
        step();
        ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
        ASSERT_NE(t->path, nullptr);
        EXPECT_EQ(cgvPathCount(t->path), 1u);
        EXPECT_EQ(t->path->reservedEnd, 0u);
        EXPECT_EQ(t->depot, turntable);
        loads("its path cut as it set off");

        // Turned there, it stands in its turntable without a path.
        act(turn);
        step();
        EXPECT_EQ(t->path, nullptr);
        EXPECT_EQ(t->depot, turntable);
        EXPECT_TRUE(turned(t));
        loads("turned in its turntable");

        // Told to go all along, it sets out from the gate again.
        auto settingOut = [](Train *u) {
            return u->phase == TRAIN_PHASE_RUNNING && u->head > 0 && u->head < u->length;
        };
        EXPECT_TRUE(until(settingOut));
        ASSERT_NE(t->path, nullptr);
        EXPECT_EQ(depotAtStart(t), &turntable->s);
        loads("setting out again");

        // Turned round on its way out: its path runs back into the turntable, its head inside.
        act(turn);
        EXPECT_TRUE(until(turned));
        ASSERT_NE(t->path, nullptr);
        EXPECT_EQ(trainDepotAtPathEnd(a, t->path), turntable);
        loads("turned round on its way out");

        // Turned round again, its rear in the turntable, where its path starts.
        act(turn);
        EXPECT_TRUE(until(turned));
        ASSERT_NE(t->path, nullptr);
        EXPECT_LT(t->head, t->length);
        EXPECT_EQ(depotAtStart(t), &turntable->s);
        loads("turned round again");

        // Out it goes.
        EXPECT_TRUE(until([](Train *u) { return u->path && !u->depot && u->head > u->length; }));
        EXPECT_EQ(raised, "");
        EXPECT_TRUE(alike) << "the games run alike";
        EXPECT_TRUE(rears) << "every rear behind its path's start is in a depot";
        for (CGVScene *x : games)
            if (x != a) simkit::in(x, [&] { dispose(&x->disposable); });
        dispose(&a->disposable);
    }
}

// Games saved while a train turned in its turntable stood where that turn put it: on a path
// of one step, the turntable's step reversed onto the tile behind the turntable, the whole
// train beyond its end (made here as that turn made it, from a train whose path is cut as it
// sets off). Such a save loads; the train finishes turning, plans from there and takes itself
// for arrived; turned then, its rear lies behind its path's start where no depot is, and
// turned there it stands as it is, as a train without a path does (that turn raised 0x20000
// "Expected depot at 8 17, got nothing"; turned as on plain track, its head would lie past
// its path's end, and the game's saves would not load). The loaded game runs on, and its
// saves load.
TEST_F(Standing, GamesSavedWithATrainTurnedInItsTurntableRunOn) {
    benchworld::newGame(128, 2, false, 48);
    benchworld::build(12);
    Train *t = stepUntil(settingOffFromItsTurntable);
    ASSERT_NE(t, nullptr);
    const uint32_t index = uint32_t(aListIndexOfV(&s()->map.trains, t));
    convertStep(t, 1);
    sceneStep(s());
    ASSERT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    ASSERT_EQ(cgvPathCount(t->path), 1u);
    uint64_t tail = 0;
    std::vector<CGVPathStep> steps = turnedSteps(t, &tail);
    ASSERT_EQ(steps.size(), 1u);
    CGVPath *cut = t->path;
    CGVPath *behind = cgvPathNewL0(__func__, "tests/sim", __LINE__, cut->paths, t, 1);
    cgvPathAddSteps(behind, steps.data(), 1);
    t->path = behind;
    dispose(&cut->d);
    t->head = t->length;
    t->phase = TRAIN_PHASE_TURNING;
    t->vehicleCursor = t->loadState = 0;
    t->retry = 0, t->retryCountdown = t->retryCount = 0;
    t->status = 0;
    t->served = TrainOrder{};
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    dispose(&s()->disposable);

    Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
    ASSERT_FALSE(f.raised) << f.message;
    t = nthTrain(s(), index);
    auto turn = [&] {
        NetTrainTurn r{t->id, true};
        cgvNetActionImpl(s(), &KIV_STRUCT_NetTrainTurn, &r);
    };
    // Steps until the train stands after a turn (and, when asked, a plan that leaves it
    // standing), or what the steps raised.
    auto stands = [&](bool planned) {
        return failureOf([&] {
            bool asked = false;
            for (uint32_t i = 0; i < MOMENT_WAIT; i++) {
                sceneStep(s());
                asked = asked || !planned || t->phase == TRAIN_PHASE_LOADING;
                if (asked && !t->turn && t->phase == TRAIN_PHASE_STOPPED) return;
            }
        });
    };
    f = stands(true);
    ASSERT_FALSE(f.raised) << f.message;
    ASSERT_NE(t->path, nullptr);
    EXPECT_EQ(depotAtStart(t), nullptr) << "it planned from beyond the tile behind its turntable";
    turn();
    f = stands(false);
    ASSERT_FALSE(f.raised) << f.message;
    ASSERT_NE(t->path, nullptr);
    ASSERT_LT(t->head, t->length);
    ASSERT_EQ(depotAtStart(t), nullptr) << "its rear lies behind its path's start where no depot is";
    savesAndLoadsAlike("its rear behind its path's start outside a depot");
    const CGVPathStep first = *cgvPathGetStep(t->path, 0);
    const uint64_t head = t->head;
    turn();
    f = stands(false);
    ASSERT_FALSE(f.raised) << f.message;
    ASSERT_NE(t->path, nullptr);
    EXPECT_EQ(t->head, head) << "it stands as it stood";
    EXPECT_EQ(cgvPathGetStep(t->path, 0)->x, first.x);
    EXPECT_EQ(cgvPathGetStep(t->path, 0)->y, first.y);
    EXPECT_EQ(cgvPathGetStep(t->path, 0)->direction, first.direction);
    savesAndLoadsAlike("turned there");
    f = failureOf([&] {
        for (uint32_t i = 0; i < STAND_WAIT; i++) sceneStep(s());
    });
    EXPECT_FALSE(f.raised) << f.message;
    savesAndLoadsAlike("run on");
    dispose(&s()->disposable);
}
