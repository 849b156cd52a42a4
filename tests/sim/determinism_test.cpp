// Determinism of the whole simulation: scenes built from one seed and fed the same stream of
// actions (station and power actions through the action layer, orders, go and stop, turning,
// sending home, building and demolishing track structures, new trains) agree on the state
// hash at every step, and every train takes part; a game saved part way and loaded into a fresh
// scene runs on with the same hash; and what only the local player sees (windows, the camera,
// display flags, the game screen itself: one scene is headless) leaves the hash alone.
#include <algorithm>
#include <string>
#include <vector>

#include "src/CGVIDMap.h"
#include "src/CGVNetMessage.h"
#include "src/EventLog.h"
#include "src/StateHash.h"
#include "src/Views.h"
#include "src/SceneScreen.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetTSDisconnect, KIV_STRUCT_NetTSReconnect, KIV_STRUCT_NetPowerLimit;

namespace {

constexpr uint16_t WORLD_SIZE = 128;  // two places a row, eight rows: the Train Core and the lines
constexpr uint32_t TRAINS = 24;
constexpr uint64_t SEED = 7;
constexpr uint32_t K = 1000, N = 3000;

// The IDs of the first world's structures; every scene built from the seed numbers its
// structures alike, and a loaded game keeps them.
struct LineIDs {
    uint32_t turntable, a, b, refinery, refineryIndustry;
    int32_t x0, y0;  // the loop's top-left corner
};
std::vector<LineIDs> lines;

using simkit::in;

// The world in s, with its game screen when screen is set, else headless.
void build(CGVScene *s, bool screen = false) {
    in(s, [&] {
        benchworld::newGame(WORLD_SIZE, SEED, screen);
        benchworld::World w = benchworld::build(TRAINS);
        std::vector<LineIDs> ids;
        for (const benchworld::Line &l : w.lines)
            ids.push_back({l.turntable->depot.s.id, l.a->s.id, l.b->s.id, l.refinery->s.id, l.refinery->s.industry->id,
                           l.turntable->depot.s.x - 6, l.turntable->depot.s.y + 1});
        if (lines.empty()) lines = ids;
        else EXPECT_EQ(ids.size(), lines.size());
    });
}

CGVStructure *structure(uint32_t id) { return static_cast<CGVStructure *>(cgvIDMapGet(&cgvScene->structureIDs, id)); }

Train *trainAt(uint32_t i) { return static_cast<Train *>(cgvScene->map.trains.data[i % cgvScene->map.trains.count].p); }

// The action stream, by step, on the running scene.
void act(uint32_t step) {
    CGVScene *s = cgvScene;
    if (step % 150 == 10) trainAt(step / 150)->go = 0;  // a train stopped for a while
    if (step % 150 == 90) trainAt(step / 150)->go = 1;
    if (step % 400 == 50) {  // an extra stop at the first station of its line
        Train *t = trainAt(step / 400 * 3);
        if (trainOrderCount(t)) trainInsertOrder(t, 1, trainGetOrder(t, 0)->target, 0);
    }
    if (step % 400 == 250) {
        Train *t = trainAt(step / 400 * 3);
        if (trainOrderCount(t) > 2) trainDeleteOrder(t, 1, false);
    }
    if (step % 500 == 420) trainAt(step / 500 * 5 + 1)->mode = 1;  // home to its depot
    if (step % 300 == 170) {  // a train that stands turned round
        Train *t = trainAt(step / 300 * 7 + 2);
        if (t->phase == TRAIN_PHASE_STOPPED) t->turn = 1;
    }
    switch (step) {
    case 300: {
        NetTSDisconnect off{lines[1].a};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTSDisconnect, &off);
        break;
    }
    case 500: {
        NetPowerLimit limit{lines[2].refineryIndustry, 100};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetPowerLimit, &limit);
        break;
    }
    case 700: {  // a second turntable on line 3 with a new train in it
        const LineIDs &l = lines[3];
        Turntable *tt = cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, l.x0 + 20, l.y0 - 1, 3);
        benchworld::lay(&s->map, l.x0 + 20, l.y0, benchworld::WE | benchworld::NW | benchworld::NE);
        Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, &tt->depot, false);
        trainAddVehicle(t, RVT_KOBOLD);
        trainAddVehicle(t, RVT_TANKER_SMALL);
        trainInsertOrder(t, 0, structure(l.b), 1);
        trainInsertOrder(t, 1, structure(l.a), 2);
        t->go = 1;
        break;
    }
    case 900: {
        CGVStructure *refinery = structure(lines[1].refinery);
        NetTSReconnect on{lines[1].a, lines[1].refinery, {refinery->x, refinery->y}};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTSReconnect, &on);
        break;
    }
    case 1100:  // a signal taken out of line 4's top row
        if (CGVSignal *signal = cgvSignalOn(cgvScene, lines[4].x0 + 12, lines[4].y0)) cgvSignalRemove(signal, true);
        break;
    case 1300: {  // line 5's second station demolished under its trains' orders
        CGVStructure *b = structure(lines[5].b);
        if (b && b->remove) b->remove(b, nullptr);
        break;
    }
    case 1500:  // a signal put back, the other way round
        if (!cgvSignalOn(cgvScene, lines[4].x0 + 12, lines[4].y0))
            cgvSignalNewL(__func__, "tests", __LINE__, cgvScene, lines[4].x0 + 12, lines[4].y0, cgvSignalBits(true, false, true));
        break;
    case 1700: {  // line 6's turntable demolished when it stands empty, and its track cut
        CGVStructure *tt = structure(lines[6].turntable);
        if (tt && tt->remove) tt->remove(tt, nullptr);
        cgvMapSetTile(&s->map, lines[6].x0 + benchworld::LOOP_W, lines[6].y0 + 7, 0);
        break;
    }
    case 2200: {  // the cut mended
        benchworld::lay(&s->map, lines[6].x0 + benchworld::LOOP_W, lines[6].y0 + 7, benchworld::NS);
        break;
    }
    default: break;
    }
}

void stepWith(CGVScene *s, uint32_t step) {
    in(s, [&] {
        act(step);
        sceneStep(s);
    });
}

// Opens every window there is, moves the camera and flips the display flags of the running
// scene: all of it the local player's alone.
void lookAround() {
    CGVScene *s = cgvScene;
    for (const LineIDs &l : lines)
        for (uint32_t id : {l.a, l.b, l.refinery, l.turntable})
            if (CGVStructure *st = structure(id); st && cgvViewServices.structureSelect)
                cgvViewServices.structureSelect(st, st->x, st->y);
    sceneLookAt(40.0f, 60.0f, 2.0f);
    s->screen->playerDisplayFlags ^= CGV_DISPLAY_SIGNAL_ARROWS | CGV_DISPLAY_DEPOSITS;
    s->screen->displayFlags = s->screen->playerDisplayFlags;
}

// The running scene's event log, causes by ID: what two scenes that agree must agree on.
std::vector<std::string> logOf(CGVScene *s) {
    std::vector<std::string> entries;
    in(s, [&] {
        for (uint32_t i = 0; i < s->eventLog.entries.count; i++) {
            const CGVEventLogEntry *e = cgvEventLogEntry(&s->eventLog, i);
            uint32_t cause = 0;
            if (e->cause.object && e->causeKind == CGV_CAUSE_TRAIN) cause = static_cast<Train *>(e->cause.object)->id;
            if (e->cause.object && e->causeKind == CGV_CAUSE_STRUCTURE)
                cause = static_cast<CGVStructure *>(e->cause.object)->id;
            entries.push_back(std::to_string(e->quality) + " " + std::to_string(e->causeKind) + " " +
                              std::to_string(cause) + " " + e->text);
        }
    });
    return entries;
}

class Determinism : public simkit::SimTest {
protected:
    static std::vector<uint8_t> saveOf(CGVScene *s) {
        std::vector<uint8_t> bytes;
        in(s, [&] { bytes = scenekit::saveBytes(); });
        return bytes;
    }
    static void end(CGVScene *s) {
        in(s, [&] { dispose(&s->disposable); });
    }
};

TEST_F(Determinism, LockstepScenesAgreeEveryStepAndASavedGameRunsOnAlike) {
    lines.clear();
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    build(a, true);  // the scene whose windows open
    build(b);
    ASSERT_GE(lines.size(), 8u) << "the stream below works on the first seven lines";
    ASSERT_EQ(a->map.trains.count, TRAINS);
    ASSERT_EQ(cgvStateHash(a), cgvStateHash(b));

    uint32_t firstDiff = ~0u;
    std::vector<uint8_t> saved;
    uint64_t atK = 0;
    // Which trains of the built world ran at some step (the trains keep their order: the
    // world's only new train comes last).
    std::vector<bool> moved(TRAINS);
    auto watch = [&](CGVScene *s) {
        for (uint32_t i = 0; i < TRAINS; i++)
            if (static_cast<Train *>(s->map.trains.data[i].p)->speed) moved[i] = true;
    };
    for (uint32_t step = 0; step < K; step++) {
        stepWith(a, step);
        stepWith(b, step);
        watch(a);
        if (firstDiff == ~0u && cgvStateHash(a) != cgvStateHash(b)) firstDiff = step;
        if (step == 600) {
            in(a, lookAround);
            in(a, [&] { EXPECT_NE(reinterpret_cast<TrainStation *>(structure(lines[0].a))->window, nullptr); });
        }
    }
    saved = saveOf(a);
    atK = cgvStateHash(a);
    EXPECT_EQ(logOf(a), logOf(b));
    // The second scene gives way to the loaded game; the first runs on with its windows open.
    end(b);
    CGVScene *c = loadInto(sceneSpareRecord(), saved);
    ASSERT_EQ(cgvStateHash(c), atK);
    for (uint32_t step = K; step < N; step++) {
        stepWith(a, step);
        stepWith(c, step);
        watch(a);
        if (firstDiff == ~0u && cgvStateHash(a) != cgvStateHash(c)) firstDiff = step;
    }
    EXPECT_EQ(firstDiff, ~0u) << "first step where the scenes differ";
    // Every train took part: it ran, or it stands asking the grid for its way (a turntable's
    // train behind a busy block).
    EXPECT_GT(std::count(moved.begin(), moved.end(), true), TRAINS * 3 / 4);
    for (uint32_t i = 0; i < TRAINS; i++)
        if (!moved[i]) {
            EXPECT_EQ(static_cast<Train *>(a->map.trains.data[i].p)->status, TRAIN_STATUS_WAITING_SIGNAL) << i;
        }
    // The event log, bounded alike on every peer: the same entries in the game that ran on
    // and in the one loaded from its save.
    EXPECT_FALSE(logOf(a).empty());
    EXPECT_EQ(logOf(a), logOf(c));
    EXPECT_LE(a->eventLog.entries.count, uint32_t(CGV_EVENT_LOG_LIMIT));
    // The world did what the stream asked of it.
    in(a, [&] {
        EXPECT_EQ(structure(lines[5].b), nullptr) << "the station went";
        EXPECT_NE(cgvSignalOn(cgvScene, lines[4].x0 + 12, lines[4].y0), nullptr);
        EXPECT_EQ(static_cast<CGVIndustry *>(cgvIndustryByID(cgvScene, lines[2].refineryIndustry))->powerLimit, 100);
        EXPECT_EQ(a->map.trains.count, TRAINS + 1);
        uint32_t running = 0;
        for (uint32_t i = 0; i < a->map.trains.count; i++) running += trainAt(i)->speed > 0;
        EXPECT_GT(running, TRAINS / 3);
    });
    end(c);
    cgvScene = a;
    dispose(&a->disposable);
}

// A world and its reloaded copy hash alike, also where a place of the grid borders the town
// hall (the builder leaves the corners of a structure's tiles as they are).
TEST_F(Determinism, AWorldAndItsReloadedCopyHashAlike) {
    for (uint64_t seed : {1, 10, 11, 12}) {
        CGVScene *a = cgvScene;
        benchworld::newGame(WORLD_SIZE, seed, false, 48);
        benchworld::build(8);
        std::vector<uint8_t> bytes = saveOf(a);
        CGVScene *c = loadInto(sceneSpareRecord(), bytes);
        EXPECT_EQ(cgvStateHash(c), cgvStateHash(a)) << "seed " << seed;
        end(c);
        cgvScene = a;
        dispose(&a->disposable);
    }
}

// Built twice from the same seed, the whole world hashes alike; another seed gives another
// world.
TEST_F(Determinism, TheSeedDecidesTheWorld) {
    lines.clear();
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    build(a);
    build(b);
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    end(b);
    in(b, [&] {
        benchworld::newGame(WORLD_SIZE, SEED + 1);
        benchworld::build(TRAINS);
    });
    EXPECT_NE(cgvStateHash(a), cgvStateHash(b));
    end(b);
    cgvScene = a;
    dispose(&a->disposable);
}

}  // namespace
