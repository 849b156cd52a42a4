// The train step: speeds from the gears on flat track, slopes and limits, braking, traction
// from Fuel and the grid, planning with its retries, and whole runs over a loop of track.
#include <sstream>
#include <string>

#include "src/structures/Portals.h"
#include "src/SceneScreen.h"
#include "src/structures/Signal.h"
#include "src/structures/TrainCore.h"
#include "src/structures/Turntable.h"
#include "testkit/TrainTestKit.h"

using trainkit::TrainTest;

namespace {

// A train on a straight path along row y moving +x, its head `at` tiles from step 0; the
// step heights rise by `climb` a step (negative: falling) from 40.
Train *onPath(std::initializer_list<uint32_t> types, int32_t y, uint32_t at, int32_t climb, uint32_t bits,
              uint32_t steps = 12) {
    Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, nullptr, false);
    for (uint32_t type : types) trainAddVehicle(t, type);
    trainkit::row(1, int32_t(steps) + 2, y, bits);
    CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, steps);
    for (uint32_t i = 0; i < steps; i++)
        cgvPathAddStep(p, {int16_t(2 + i), int16_t(y), uint8_t(40 + climb * int32_t(i)), 0, 2, 0});
    t->path = p;
    t->head = uint64_t(at) * trainkit::TILE;
    return t;
}

// Track without and with the high-speed bit.
const uint32_t PLAIN = trainkit::TRACK & ~0x40u, FAST = trainkit::TRACK;

// A Train Core full of Fuel, so that combustion engines always have theirs.
void fuelledCore() {
    trainkit::TestDepot *core = trainkit::testDepotNew(60, 60);
    core->d.s.industry->stock[GOOD_FUEL] = 1000000;
}

uint32_t logCount() { return cgvScene->eventLog.entries.count; }
std::string lastLog() {
    uint32_t n = cgvScene->eventLog.entries.count;
    return n ? cgvEventLogEntry(&cgvScene->eventLog, n - 1)->text : "";
}

}  // namespace

// The body covers a step at one height only: the tiles it covers are those trainCoversTile
// reports, each at its own step's height, and nothing ahead of the head or behind the tail.
TEST_F(TrainTest, BodyCoversATileAtItsStepHeightOnly) {
    game();
    Train *t = onPath({RVT_MAMUT, RVT_FLATCAR}, 20, 6, 1, trainkit::TRACK);
    uint32_t covered = 0;
    for (uint32_t i = 0; i < 12; i++) {
        const CGVPathStep *s = cgvPathGetStep(t->path, i);
        bool body = trainCoversTile(t, s->x, s->y) != 0;
        EXPECT_EQ(trainCoversTileAt(t, s->x, s->y, s->height), body) << i;
        EXPECT_FALSE(trainCoversTileAt(t, s->x, s->y, uint8_t(s->height + 1))) << i;
        covered += body;
    }
    EXPECT_GT(covered, 0u);
    EXPECT_LT(covered, 7u);                                      // nothing ahead of the head
    EXPECT_TRUE(trainCoversTileAt(t, 7, 20, 45));                // the step just behind the head
    EXPECT_FALSE(trainCoversTileAt(t, 8, 20, 46));               // the head's own step lies ahead
    CGVPath *path = t->path;
    t->path = nullptr;
    EXPECT_FALSE(trainCoversTileAt(t, 7, 20, 45));
    t->path = path;
    dispose(&t->d);
}

TEST_F(TrainTest, SpeedStepTable) {
    game();
    fuelledCore();
    struct Case {
        const char *name;
        std::initializer_list<uint32_t> types;
        uint32_t bits;
        int32_t climb;
        uint32_t speed;
        uint8_t ratio;
        uint32_t next;
    };
    const Case cases[] = {
        // From rest the sixteenth gear's speed is reached in one step, then the quarter gear
        // takes over.
        {"Mamut from rest", {RVT_MAMUT}, PLAIN, 0, 0, 255, 2185},
        {"Mamut in its quarter gear", {RVT_MAMUT}, PLAIN, 0, 2185, 255, 3739},
        {"high-speed track lifts every gear by 5 m/s", {RVT_MAMUT}, FAST, 0, 0, 255, 2549},
        {"at top speed it stays there", {RVT_MAMUT}, PLAIN, 0, 34952, 255, 34952},
        {"above top speed it rolls out by 128 a step", {RVT_MAMUT}, PLAIN, 0, 40000, 255, 39872},
        {"uphill", {RVT_MAMUT}, PLAIN, 1, 10000, 255, 10104},
        {"flat", {RVT_MAMUT}, PLAIN, 0, 10000, 255, 10389},
        {"downhill", {RVT_MAMUT}, PLAIN, -1, 10000, 255, 10674},
        {"off high-speed track never above 40 m/s", {RVT_SPINGARU}, PLAIN, 0, 60000, 255, 46603},
        {"on high-speed track it speeds on past 40 m/s", {RVT_SPINGARU}, FAST, 0, 60000, 255, 60245},
        {"an electric engine without power rolls out", {RVT_HERMES}, PLAIN, 0, 1000, 0, 872},
        {"an electric engine at a third of the power", {RVT_HERMES}, PLAIN, 0, 0, 85, 2529},
        {"carriages only", {RVT_FLATCAR}, PLAIN, 0, 500, 255, 0},
    };
    for (const Case &c : cases) {
        cgvScene->power.ratio = c.ratio;
        Train *t = onPath(c.types, 20, 6, c.climb, c.bits);
        t->speed = c.speed;
        trainSpeedStep(t);
        EXPECT_EQ(t->nextSpeed, c.next) << c.name;
        dispose(&t->d);
    }
    // The Hermes without power has no traction and is not stalled.
    cgvScene->power.ratio = 0;
    Train *t = onPath({RVT_HERMES}, 20, 6, 0, PLAIN);
    trainSpeedStep(t);
    EXPECT_EQ(t->onElectric, 0);
    EXPECT_EQ(t->stalled, 0);
    EXPECT_EQ(t->powerDraw, 0u);
    cgvScene->power.ratio = 255;
    trainSpeedStep(t);
    EXPECT_EQ(t->onElectric, 1);
    EXPECT_EQ(t->powerDraw, 4000000u);
    dispose(&t->d);

    // A reversal under the train holds it to 15 m/s.
    t = onPath({RVT_SPINGARU}, 22, 3, 0, FAST, 6);
    CGVPathStep *s = cgvPathGetStep(t->path, 4);
    s->direction = 0;
    t->speed = 30000;
    trainSpeedStep(t);
    EXPECT_EQ(t->noReversal, 0);
    EXPECT_EQ(t->nextSpeed, uint32_t(TRAIN_SPEED_REVERSAL));
    dispose(&t->d);

    // A train held back to no visible length feels no slope and does not divide by it.
    t = onPath({RVT_MAMUT}, 20, 6, 3, PLAIN);
    t->length = 0;
    t->speed = 10000;
    trainSpeedStep(t);
    EXPECT_EQ(t->nextSpeed, 10389u);
    dispose(&t->d);
    dispose(&cgvScene->disposable);
}

// A train standing still reads the track under it again only when something changed: the
// track words under it, its path, its traction. Each change shows in the very next step.
TEST_F(TrainTest, SpeedStepSeesChangesUnderAStandingTrain) {
    game();
    cgvScene->power.ratio = 255;
    Train *t = onPath({RVT_HERMES}, 20, 6, 0, PLAIN);
    trainkit::row(1, 14, 22, trainkit::TRACK & ~0xC0u);  // a row without wires, for the new path
    auto setBits = [](uint32_t clear, uint32_t add) {
        for (int32_t x = 1; x < 15; x++)
            cgvMapSetTile(&cgvScene->map, x, 20, (cgvScene->map.tiles[20][x] & ~clear) | add);
    };
    enum { NOTHING, WIRES_DOWN, WIRES_UP, HIGH_SPEED, GRID_DOWN, GRID_UP, NEW_PATH };
    struct Case {
        const char *name;
        int change;
        uint8_t electric, highSpeed;
    };
    const Case cases[] = {
        {"as built", NOTHING, 1, 0},
        {"the same again", NOTHING, 1, 0},
        {"the wires taken down", WIRES_DOWN, 0, 0},
        {"the wires put up", WIRES_UP, 1, 0},
        {"high-speed track laid", HIGH_SPEED, 1, 1},
        {"the grid goes down", GRID_DOWN, 0, 1},
        {"the grid comes back", GRID_UP, 1, 1},
        {"the path laid again along the row without wires", NEW_PATH, 0, 0},
    };
    for (const Case &c : cases) {
        switch (c.change) {
        case WIRES_DOWN: setBits(0x80, 0); break;
        case WIRES_UP: setBits(0, 0x80); break;
        case HIGH_SPEED: setBits(0, 0x40); break;
        case GRID_DOWN: cgvScene->power.ratio = 0; break;
        case GRID_UP: cgvScene->power.ratio = 255; break;
        case NEW_PATH:
            cgvPathTruncate(t->path, 0);
            for (uint32_t i = 0; i < 12; i++) cgvPathAddStep(t->path, {int16_t(2 + i), 22, 40, 0, 2, 0});
            break;
        default: break;
        }
        trainSpeedStep(t);
        EXPECT_EQ(t->onElectric, c.electric) << c.name;
        EXPECT_EQ(t->onHighSpeed, c.highSpeed) << c.name;
    }
    dispose(&t->d);
    dispose(&cgvScene->disposable);
}

namespace {

// What the speed step answers, for comparing one answer with another.
struct SpeedAnswer {
    uint32_t next, fuelDraw, powerDraw;
    uint8_t electric, hasFuel, stalled, noReversal, highSpeed;
    bool operator==(const SpeedAnswer &) const = default;
};
SpeedAnswer answer(const Train *t) {
    return {t->nextSpeed,  t->fuelDraw, t->powerDraw,  t->onElectric,
            t->hasFuel,    t->stalled,  t->noReversal, t->onHighSpeed};
}
// The speed step as it runs, then again with nothing kept: the two answers.
std::pair<SpeedAnswer, SpeedAnswer> keptAndFresh(Train *t) {
    trainSpeedStep(t);
    SpeedAnswer kept = answer(t);
    t->speedSeen.valid = t->gearSeen.valid = 0;
    t->trackSeen.valid = t->trackSeen.located = 0;
    trainSpeedStep(t);
    return {kept, answer(t)};
}

}  // namespace

// The speed step keeps its answer while what it reads stays; each change of what it reads
// shows in the very next answer, the same as one worked out with nothing kept.
TEST_F(TrainTest, SpeedStepSeesEachChangeOfWhatItReads) {
    game();
    trainkit::TestDepot *core = trainkit::testDepotNew(60, 60);
    int32_t &stock = core->d.s.industry->stock[GOOD_FUEL];
    stock = 1000000;
    cgvScene->power.ratio = 255;
    // A combustion engine, an electric one and a tanker, standing on a slight climb.
    Train *t = onPath({RVT_MAMUT, RVT_HERMES, RVT_TANKER}, 20, 8, 1, trainkit::TRACK & ~0x40u);
    TrainVehicle *tanker = trainGetVehicle(t, 2);
    enum {
        NOTHING, CORE_EMPTY, TANKER_FILLED, TANKER_EMPTIED, CORE_FILLED, RATIO_THIRD, RATIO_ZERO,
        RATIO_FULL, HEAVIER, LIGHTER, MOVING, FASTER, HIGH_SPEED, ENGINE_ADDED, HEAD_ON
    };
    struct Case {
        const char *name;
        int change;
        bool changes;  // whether the answer differs from the one before
    };
    const Case cases[] = {
        {"as built", NOTHING, true},
        {"the same again", NOTHING, false},
        {"running", MOVING, true},
        {"the same again while running", NOTHING, false},
        {"the core's Fuel runs out", CORE_EMPTY, true},
        {"the same without Fuel", NOTHING, false},
        {"the tanker filled", TANKER_FILLED, true},
        {"the tanker emptied", TANKER_EMPTIED, true},
        {"the core refilled", CORE_FILLED, true},
        {"the grid at a third", RATIO_THIRD, true},
        {"the grid down", RATIO_ZERO, true},
        {"the grid back", RATIO_FULL, true},
        {"ten times the mass", HEAVIER, true},
        {"the mass back", LIGHTER, true},
        {"running faster", FASTER, true},
        {"high-speed track laid", HIGH_SPEED, true},
        {"an engine added, the mass held", ENGINE_ADDED, true},
        {"the head a tile on along the even climb", HEAD_ON, false},
    };
    SpeedAnswer before{};
    for (const Case &c : cases) {
        switch (c.change) {
        case CORE_EMPTY: stock = 0; break;
        case TANKER_FILLED:
            tanker->cargo = RES_FUEL;
            tanker->load = 50;
            break;
        case TANKER_EMPTIED:
            tanker->cargo = RES_NONE;
            tanker->load = 0;
            break;
        case CORE_FILLED: stock = 1000000; break;
        case RATIO_THIRD: cgvScene->power.ratio = 85; break;
        case RATIO_ZERO: cgvScene->power.ratio = 0; break;
        case RATIO_FULL: cgvScene->power.ratio = 255; break;
        case HEAVIER: t->mass *= 10; break;
        case LIGHTER: t->mass /= 10; break;
        case MOVING: t->speed = 10000; break;
        case FASTER: t->speed = 20000; break;
        case HIGH_SPEED:
            for (int32_t x = 1; x < 15; x++)
                cgvMapSetTile(&cgvScene->map, x, 20, cgvScene->map.tiles[20][x] | 0x40u);
            break;
        case ENGINE_ADDED: {
            // With the mass held as it was: the gears alone change.
            uint32_t mass = t->mass;
            trainAddVehicle(t, RVT_SPINGARU);
            tanker = trainGetVehicle(t, trainVehicleCount(t) - 1);
            t->mass = mass;
            break;
        }
        case HEAD_ON: t->head += trainkit::TILE; break;
        default: break;
        }
        auto [kept, fresh] = keptAndFresh(t);
        EXPECT_EQ(kept, fresh) << c.name;
        EXPECT_EQ(!(kept == before), c.changes) << c.name;
        before = kept;
    }
    dispose(&t->d);
    dispose(&cgvScene->disposable);
}

// The gears' search answers from where it stopped last while g stays inside the range kept
// with it. Speeds swept up and down (each a new g, so the speed step's own kept answer never
// serves) on climbs and falls, light and heavy, with power, a little or none: every answer is
// the one worked out with nothing kept, and the kept place serves in every case.
TEST_F(TrainTest, GearSearchKeptOverSweptSpeeds) {
    game();
    fuelledCore();
    struct Case {
        const char *name;
        std::initializer_list<uint32_t> types;
        uint32_t bits;
        int32_t climb;
        uint8_t ratio;
        uint32_t massTimes;
    };
    const Case cases[] = {
        {"combustion on the flat", {RVT_MAMUT}, PLAIN, 0, 255, 1},
        {"combustion and electric climbing at a third", {RVT_MAMUT, RVT_HERMES}, PLAIN, 3, 85, 1},
        {"electric without power", {RVT_HERMES}, PLAIN, 0, 0, 1},
        {"high-speed falling", {RVT_SPINGARU}, FAST, -2, 255, 1},
        {"a heavy load up a steep climb", {RVT_MAMUT, RVT_TANKER, RVT_TANKER}, PLAIN, 6, 255, 200},
    };
    for (const Case &c : cases) {
        cgvScene->power.ratio = c.ratio;
        Train *t = onPath(c.types, 20, 8, c.climb, c.bits);
        t->mass *= c.massTimes;
        uint32_t served = 0;
        auto at = [&](uint32_t speed) {
            t->speed = speed;
            const auto &seen = t->gearSeen;
            int64_t g = t->trackSeen.slope + int64_t(speed);
            served += seen.valid && g > seen.low && g <= seen.high;
            auto [kept, fresh] = keptAndFresh(t);
            EXPECT_EQ(kept, fresh) << c.name << " at " << speed;
        };
        for (uint32_t speed = 0; speed < 70000; speed += 997) at(speed);
        for (uint32_t speed = 70000; speed > 1301; speed -= 1301) at(speed);
        EXPECT_GT(served, 0u) << c.name;
        dispose(&t->d);
    }
    dispose(&cgvScene->disposable);
}

// The head and the tail are walked to from where they were found a step before: wherever the
// head goes on the same steps (on, back, over many steps, to the end and past it), the walk
// finds what a lookup finds.
TEST_F(TrainTest, TheHeadAndTailWalkFindWhatALookupFinds) {
    game();
    cgvScene->power.ratio = 255;
    Train *t = onPath({RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR}, 20, 6, 1, trainkit::TRACK, 10);
    // Then a staircase climbing on: a curve at every step.
    for (uint32_t i = 0; i < 10; i++)
        cgvPathAddStep(t->path, {int16_t(12 + (i + 1) / 2), int16_t(20 + i / 2), uint8_t(50 + i), 0,
                                 uint8_t(i % 2 ? 1 : 2), 0});
    const uint64_t T = trainkit::TILE;
    const uint32_t FULL = ~0u;
    struct Case {
        const char *name;
        uint64_t head;
        uint32_t length;
    };
    const Case cases[] = {
        {"where it stands", 6 * T, FULL},
        {"a little on", 6 * T + 1000, FULL},
        {"to the last unit of the step", 7 * T - 1, FULL},
        {"onto the next step's start", 7 * T, FULL},
        {"just before the staircase", 10 * T - 1, FULL},
        {"over many steps up the staircase", 14 * T + 12345, FULL},
        {"on inside the same climbing curve", 14 * T + 400000, FULL},
        {"back over many steps", 4 * T + 5, FULL},
        {"back onto step 0", 100, FULL},
        {"the body longer than the way behind it", 2 * T, FULL},
        {"to the last step", 19 * T, FULL},
        {"a little on along the last step", 19 * T + 5000, FULL},
        {"far past the end", 400 * T, FULL},
        {"back from there", 8 * T + 7, FULL},
        {"held back to a short body", 9 * T, 1000},
        {"the tail on inside its step", 9 * T + 1000, 1500},
        {"held back to nothing", 9 * T + 3, 0},
        {"the whole body again, the head in the same step", 9 * T + 5, FULL},
    };
    for (const Case &c : cases) {
        t->head = c.head;
        t->length = c.length == FULL ? t->fullLength : c.length;
        trainSpeedStep(t);
        SpeedAnswer walked = answer(t);
        int64_t slope = t->trackSeen.slope;
        uint32_t headStep = t->trackSeen.headStep;
        uint32_t tail = trainTailStep(t);
        uint32_t expectTail = t->length >= t->head ? 0 : cgvPathStepAt(t->path, t->head - t->length, 0);
        EXPECT_EQ(tail, expectTail) << c.name;
        uint32_t i;
        uint64_t L, o;
        cgvPathLocate(t->path, &i, &L, &o, t->head);
        EXPECT_EQ(headStep, i) << c.name;
        EXPECT_EQ(t->trackSeen.headSegment, L) << c.name;
        EXPECT_EQ(t->trackSeen.headOffset, o) << c.name;
        auto [kept, fresh] = keptAndFresh(t);
        EXPECT_EQ(walked, fresh) << c.name;
        EXPECT_EQ(slope, t->trackSeen.slope) << c.name;
    }
    dispose(&t->d);
    dispose(&cgvScene->disposable);
}

// A train moving on in small moves over level stretches at two heights joined by one climbing
// step, with an unelectrified tile and a reversal on the way: wherever the head and the tail
// lie (both on level steps of different heights, one on the climb, crossing into the next
// step), the answer of the step as it runs is the one worked out with nothing kept.
TEST_F(TrainTest, MovingOnInSmallMovesAnswersAsAFreshLookup) {
    game();
    cgvScene->power.ratio = 255;
    const uint64_t T = trainkit::TILE;
    Train *t = onPath({RVT_HERMES, RVT_FLATCAR, RVT_FLATCAR}, 20, 3, 0, trainkit::TRACK, 14);
    // Heights 40 up to step 4, which climbs to 44; 44 from step 5 on. Step 11 faces back the
    // way step 10 came (a reversal).
    CGVPath *old = t->path;
    CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, 14);
    for (uint32_t i = 0; i < 14; i++)
        cgvPathAddStep(p, {int16_t(2 + i), 20, uint8_t(i < 5 ? 40 : 44), 0, uint8_t(i == 11 ? 0 : 2), 0});
    t->path = p;
    dispose(&old->d);
    // No wire over step 8's tile.
    cgvMapSetTile(&cgvScene->map, 10, 20, cgvScene->map.tiles[20][10] & ~0x80u);
    struct Case {
        const char *name;
        uint64_t from, to;  // the head's first and last place
        uint64_t move;      // what it moves each time
    };
    const Case cases[] = {
        {"along the low stretch", 3 * T, 5 * T, T / 7},
        {"over the climb", 5 * T, 8 * T, T / 5},
        {"along the high stretch, the tail low", 8 * T, 10 * T, T / 9},
        {"the unwired tile under the body", 10 * T, 11 * T, T / 3},
        {"onto the reversal", 11 * T, 12 * T + T / 2, T / 4},
    };
    uint32_t slopes = 0, unwired = 0, reversals = 0;
    for (const Case &c : cases) {
        for (uint64_t head = c.from; head <= c.to; head += c.move) {
            t->head = head;
            t->length = t->fullLength;
            trainSpeedStep(t);
            SpeedAnswer moved = answer(t);
            int64_t slope = t->trackSeen.slope;
            auto [kept, fresh] = keptAndFresh(t);
            EXPECT_EQ(moved, fresh) << c.name << " at " << head;
            EXPECT_EQ(slope, t->trackSeen.slope) << c.name << " at " << head;
            slopes += slope != 0;
            unwired += !fresh.electric;
            reversals += !fresh.noReversal;
        }
    }
    // The table reaches what it is about: a slope felt, the wire lost, a reversal under the body.
    EXPECT_GT(slopes, 0u);
    EXPECT_GT(unwired, 0u);
    EXPECT_GT(reversals, 0u);
    dispose(&t->d);
    dispose(&cgvScene->disposable);
}

// The steps holding the head and the tail are kept with their span and heights while the
// path's steps stay. Each change of the steps shows in the next answer though the head stays
// inside the span it was found in: heights changed under a standing train, the path ended
// under the head and then extended beyond it, a new path in the old one's place.
TEST_F(TrainTest, KeptHeadAndTailStepsFollowEachChangeOfTheSteps) {
    game();
    cgvScene->power.ratio = 255;
    Train *t = onPath({RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR}, 20, 6, 0, trainkit::TRACK, 10);
    enum { NOTHING, ON, CLIMB, CUT, EXTEND, NEW_PATH };
    struct Case {
        const char *name;
        int change;
        bool slopeChanges;  // from the case before
    };
    const Case cases[] = {
        {"level, as built", NOTHING, false},
        {"a little on, level", ON, false},
        {"the steps rebuilt climbing", CLIMB, true},
        {"a little on along the climb", ON, false},
        {"cut behind the head: the head on the last step", CUT, true},
        {"a little on along the last step: the tail climbs on", ON, true},
        {"extended falling beyond the head", EXTEND, true},
        {"a little on again, over the crest", ON, true},
        {"a new level path in the old one's place", NEW_PATH, true},
        {"a little on along the new path", ON, false},
    };
    // Rebuilds the steps under the train as a straight row rising by climb a step (from 40).
    auto rebuild = [&](uint32_t count, int32_t climb) {
        CGVPath *old = t->path;
        CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, count);
        for (uint32_t i = 0; i < count; i++)
            cgvPathAddStep(p, {int16_t(2 + i), 20, uint8_t(40 + climb * int32_t(i)), 0, 2, 0});
        t->path = p;
        dispose(&old->d);
    };
    int64_t before = 0;
    for (const Case &c : cases) {
        switch (c.change) {
        case ON: t->head += 3000; break;
        case CLIMB: rebuild(10, 2); break;
        case CUT: cgvPathTruncate(t->path, 7); break;
        case EXTEND: {
            // Falling after the last step: the step under the head now has a next one.
            uint8_t h = cgvPathGetStep(t->path, 6)->height;
            for (uint32_t i = 7; i < 10; i++)
                cgvPathAddStep(t->path, {int16_t(2 + i), 20, uint8_t(h - 3 * (i - 6)), 0, 2, 0});
            break;
        }
        case NEW_PATH: rebuild(10, 0); break;
        default: break;
        }
        trainSpeedStep(t);
        int64_t slope = t->trackSeen.slope;
        uint32_t headStep = t->trackSeen.headStep, tail = trainTailStep(t);
        uint32_t i;
        uint64_t L, o;
        cgvPathLocate(t->path, &i, &L, &o, t->head);
        EXPECT_EQ(headStep, i) << c.name;
        EXPECT_EQ(t->trackSeen.headSegment, L) << c.name;
        EXPECT_EQ(t->trackSeen.headOffset, o) << c.name;
        EXPECT_EQ(tail, cgvPathStepAt(t->path, t->head - t->length, 0)) << c.name;
        auto [kept, fresh] = keptAndFresh(t);
        EXPECT_EQ(kept, fresh) << c.name;
        EXPECT_EQ(slope, t->trackSeen.slope) << c.name;
        EXPECT_EQ(slope != before, c.slopeChanges) << c.name;
        before = slope;
    }
    dispose(&t->d);
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTest, BrakingAndItsDistance) {
    game();
    EXPECT_EQ(trainBrakingDistance(0), 0u);
    EXPECT_EQ(trainBrakingDistance(2048), 5120u);
    EXPECT_EQ(trainBrakingDistance(46603), uint64_t((((46603 + 511) >> 9) + 1) * 46603) >> 1);
    Train *t = onPath({RVT_MAMUT}, 20, 3, 0, trainkit::TRACK);
    t->go = 1;
    t->speed = 2048;
    t->phase = TRAIN_PHASE_RUNNING;
    trainBrakeRule(t, 0x100000);
    EXPECT_EQ(t->brakeStep, 1u);
    EXPECT_EQ(t->speed, 2047u);
    EXPECT_EQ(t->brakeDistance, 0x100000u);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_BRAKING));
    t->go = 0;
    trainBrakeRule(t, 0x100000);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_BRAKING_STOP));
    // Too fast to brake within the distance: it arrives at once.
    uint64_t head = t->head;
    t->speed = 100000;
    trainBrakeRule(t, 1000);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    EXPECT_EQ(t->speed, 0u);
    EXPECT_EQ(t->head, head + 1000);
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTest, PlanningReportsAndRetries) {
    game();
    trainkit::TestDepot *core = trainkit::testDepotNew(10, 10);
    trainkit::row(4, 9, 10);
    trainkit::row(12, 30, 10);
    Train *t = trainkit::trainIn(core, {RVT_MAMUT});
    t->go = 1;
    uint32_t logs = logCount();
    EXPECT_EQ(trainRepath(t), 5);
    EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_NO_ORDERS));
    EXPECT_EQ(lastLog(), "Train has no orders");
    EXPECT_EQ(t->messageCooldown, 1800u);
    EXPECT_EQ(trainRepath(t), 5);
    EXPECT_EQ(logCount(), logs + 1) << "one warning per cooldown";

    trainInsertOrder(t, 0, &core->d.s, 0);
    EXPECT_EQ(trainRepath(t), 1);
    EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_ALREADY_THERE));

    // A station no track reaches: no path, retried every 60 steps, reported on the sixth try.
    trainkit::TestStation *far = trainkit::testStationNew(50, 30, 2);
    trainkit::row(48, 53, 30);
    trainClearOrders(t);
    trainInsertOrder(t, 0, &far->s, 0);
    t->messageCooldown = 0;
    std::vector<int> results;
    int reported = -1;
    for (int i = 0; i < 400; i++) {
        uint32_t before = logCount();
        results.push_back(trainRepath(t));
        if (reported < 0 && logCount() > before) reported = i;
    }
    EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_NO_PATH));
    EXPECT_EQ(results[0], 3);
    EXPECT_EQ(results[1], 6);
    EXPECT_EQ(results[59], 6);
    EXPECT_EQ(results[60], 3);
    EXPECT_EQ(reported, 5 * 60);
    EXPECT_EQ(lastLog(), "Train cannot find a path to Halt");

    // An order with its target gone is invalid.
    trainClearOrders(t);
    trainInsertOrder(t, 0, &far->s, 0);
    dispose(&far->s.d);
    t->messageCooldown = 0;
    EXPECT_EQ(trainRepath(t), 5);
    EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_INVALID_ORDER));
    EXPECT_EQ(lastLog(), "Train has an invalid order");

    // A station along the track: a path from the depot's east gate, booked up to the head.
    trainkit::TestStation *st = trainkit::testStationNew(20, 10, 3);
    trainClearOrders(t);
    trainInsertOrder(t, 0, &st->s, 0);
    EXPECT_EQ(trainRepath(t), 0);
    ASSERT_NE(t->path, nullptr);
    EXPECT_EQ(cgvPathGetStep(t->path, 0)->x, 11);
    EXPECT_EQ(t->status, 0u);
    EXPECT_EQ(trainRepath(t), 7) << "the plan still serves the order";
    EXPECT_EQ(cgvScene->map.paths.grid[10][11].owners[2], t);
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTest, ATrainRunsItsOrdersAndComesBack) {
    game();
    trainkit::Line l = trainkit::line(10, 10);
    l.depot->d.s.industry->stock[GOOD_FUEL] = 5000000;
    Train *t = trainkit::trainIn(l.depot, {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR});
    trainInsertOrder(t, 0, &l.a->s, 1);
    trainInsertOrder(t, 1, &l.b->s, 2);
    t->go = 1;
    int32_t fuel = l.depot->d.s.industry->stock[GOOD_FUEL];
    uint32_t seenA = 0, seenB = 0, maxSpeed = 0;
    bool left = false;
    for (int i = 0; i < 6000; i++) {
        sceneStep(cgvScene);
        if (!t->depot && t->path) left = true;
        if (t->phase == TRAIN_PHASE_LOADING) {
            if (t->served.target == &l.a->s) seenA++;
            if (t->served.target == &l.b->s) seenB++;
        }
        if (t->speed > maxSpeed) maxSpeed = t->speed;
        ASSERT_LE(t->speed, t->speedLimit);
    }
    EXPECT_TRUE(left);
    EXPECT_GT(seenA, 0u);
    EXPECT_GT(seenB, 0u);
    EXPECT_GT(maxSpeed, railSpeedUnits(20));
    EXPECT_GT(t->fuelUsed, 0u);
    EXPECT_EQ(l.depot->d.s.industry->stock[GOOD_FUEL], fuel - int32_t(t->fuelUsed));

    // Back to the Train Core: it stops there and clears its go switch.
    t->mode = 1;
    t->served = TrainOrder{};
    bool home = false;
    for (int i = 0; i < 4000 && !home; i++) {
        sceneStep(cgvScene);
        home = t->mode == 0 && !t->go;
    }
    EXPECT_TRUE(home);
    EXPECT_EQ(t->depot, &l.depot->d);
    EXPECT_EQ(t->path, nullptr);
    EXPECT_EQ(lastLog(), "Train has stopped at the Train Core");
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTest, FuelComesFromTheCoreThenTheTrainsTankers) {
    game();
    trainkit::Line l = trainkit::line(10, 10);
    // Three thousandths in the core and five in the tanker pay for one step at full force (8).
    l.depot->d.s.industry->stock[GOOD_FUEL] = 3;
    Train *t = trainkit::trainIn(l.depot, {RVT_MAMUT, RVT_TANKER});
    TrainVehicle *tanker = trainGetVehicle(t, 1);
    tanker->cargo = RES_FUEL;
    tanker->load = tanker->loadMark = 5;
    trainRecompute(t);
    trainInsertOrder(t, 0, &l.b->s, 0);
    t->go = 1;
    for (int i = 0; i < 100 && tanker->load; i++) sceneStep(cgvScene);
    EXPECT_EQ(t->fuelUsed, 8u);
    EXPECT_EQ(tanker->load, 0);
    EXPECT_EQ(tanker->cargo, uint32_t(RES_NONE));
    EXPECT_EQ(t->mass, t->tare) << "the Fuel carried counted in the mass";
    EXPECT_EQ(l.depot->d.s.industry->stock[GOOD_FUEL], 0);
    // Without Fuel it brakes to a halt and says why, once per cooldown.
    for (int i = 0; i < 600; i++) sceneStep(cgvScene);
    EXPECT_EQ(t->speed, 0u);
    EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_NO_TRACTION));
    EXPECT_EQ(lastLog(), "Train is out of fuel");
    dispose(&cgvScene->disposable);
}

namespace {

// Steps until the train runs on open track with its path booked some tiles ahead.
bool runUntilCruising(Train *t) {
    for (int i = 0; i < 3000; i++) {
        sceneStep(cgvScene);
        if (t->phase == TRAIN_PHASE_RUNNING && !t->depot && t->speed > 20000 && t->path &&
            t->path->reservedEnd > cgvPathStepAt(t->path, t->head, 0) + 3)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(TrainTest, TrackChangesGoSwitchAndTurning) {
    game();
    trainkit::Line l = trainkit::line(10, 10);
    l.depot->d.s.industry->stock[GOOD_FUEL] = 5000000;
    Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_FLATCAR});
    trainInsertOrder(t, 0, &l.b->s, 0);
    trainInsertOrder(t, 1, &l.a->s, 0);
    t->go = 1;
    ASSERT_TRUE(runUntilCruising(t));

    // Track taken away under the booking ahead: the path ends before it and the train brakes.
    uint32_t h = cgvPathStepAt(t->path, t->head, 0);
    const CGVPathStep cut = *cgvPathGetStep(t->path, h + 3);
    uint32_t word = cgvScene->map.tiles[cut.y][cut.x];
    cgvMapSetTile(&cgvScene->map, cut.x, cut.y, 0);
    EXPECT_LE(cgvPathCount(t->path), h + 2);
    EXPECT_TRUE(t->phase == TRAIN_PHASE_BRAKING || t->phase == TRAIN_PHASE_BRAKING_STOP ||
                t->phase == TRAIN_PHASE_STOPPED);
    for (int i = 0; i < 200 && t->speed; i++) sceneStep(cgvScene);
    EXPECT_EQ(t->speed, 0u);
    cgvMapSetTile(&cgvScene->map, cut.x, cut.y, word);

    // The go switch cleared while running: stopped within a tile, holding nothing beyond the
    // step after its head.
    ASSERT_TRUE(runUntilCruising(t));
    t->go = 0;
    uint64_t from = t->head;
    for (int i = 0; i < 300 && t->phase != TRAIN_PHASE_STOPPED; i++) sceneStep(cgvScene);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    EXPECT_LE(t->head - from, trainkit::TILE + trainBrakingDistance(t->speedLimit));
    EXPECT_LE(t->path->reservedEnd, cgvPathStepAt(t->path, t->head, 0) + 1);

    // Turning round: the path is reversed under the train, 30 steps a vehicle.
    // The new path begins at the step the head reaches next, turned round on its tile.
    uint32_t i;
    uint64_t L, o;
    cgvPathLocate(t->path, &i, &L, &o, t->head);
    if (o > 0 && i + 1 < cgvPathCount(t->path)) i++;
    CGVPathStep before = *cgvPathGetStep(t->path, i);
    t->turn = 1;
    sceneStep(cgvScene);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_TURNING));
    EXPECT_EQ(t->turn, 0);
    const CGVPathStep *first = cgvPathGetStep(t->path, 0);
    EXPECT_EQ(first->direction, (before.direction + 2) & 3);
    EXPECT_EQ(first->x, before.x + (before.direction == 0 ? 1 : before.direction == 2 ? -1 : 0));
    EXPECT_EQ(first->y, before.y + (before.direction == 1 ? -1 : before.direction == 3 ? 1 : 0));
    EXPECT_EQ(t->path->reservedEnd, cgvPathCount(t->path) - 1);
    for (int i = 0; i < 59; i++) sceneStep(cgvScene);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_TURNING));
    sceneStep(cgvScene);
    sceneStep(cgvScene);
    EXPECT_EQ(t->phase, uint32_t(TRAIN_PHASE_STOPPED));
    // And off it goes the other way.
    t->go = 1;
    t->served = TrainOrder{};
    bool runs = false;
    for (int i = 0; i < 600 && !runs; i++) {
        sceneStep(cgvScene);
        runs = t->phase == TRAIN_PHASE_RUNNING && t->speed > 0;
    }
    EXPECT_TRUE(runs);
    dispose(&cgvScene->disposable);
}

// A long train on a small ring of track runs into its own tail: the head waits while the
// visible length shrinks, and the length stops at 0 instead of wrapping round.
TEST_F(TrainTest, AHeadHeldByItsOwnBodyNeverWrapsTheLength) {
    game();
    Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, nullptr, false);
    trainAddVehicle(t, RVT_KOBOLD);
    for (int i = 0; i < 14; i++) trainAddVehicle(t, RVT_BOXCAR_TINY);
    CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, 64);
    // Round a two-by-two ring: east, south, west, north, again and again.
    const struct {
        int16_t x, y;
        uint8_t d;
    } ring[4] = {{6, 5, 2}, {6, 6, 1}, {5, 6, 0}, {5, 5, 3}};
    for (int i = 0; i < 64; i++) cgvPathAddStep(p, {ring[i % 4].x, ring[i % 4].y, 40, 0, ring[i % 4].d, 0});
    t->path = p;
    uint64_t held = 0;
    for (uint64_t head = t->fullLength; head < 40 * trainkit::TILE && !held; head += 0x4000)
        if (trainSelfCollision(t, head)) held = head;
    ASSERT_NE(held, 0u) << "the ring is shorter than the train";
    t->head = held - 0x4000;
    t->length = 0x3000;
    trainAdvance(t, 0x4000);
    EXPECT_EQ(t->head, held - 0x4000) << "the head waits";
    EXPECT_EQ(t->length, 0u);
    dispose(&cgvScene->disposable);
}

// A train wholly on a bridge takes the bridge's own electrification and high-speed bytes.
TEST_F(TrainTest, OnABridgeTheBridgesTrackCounts) {
    game();
    trainkit::TestDepot *core = trainkit::testDepotNew(60, 60);
    core->d.s.industry->stock[GOOD_FUEL] = 1000000;
    cgvScene->power.ratio = 255;
    for (uint32_t params : {cgvPortalParams(12, 0, 0, 1), cgvPortalParams(12, 0, 1, 0), cgvPortalParams(12, 0, 1, 1)}) {
        Portal *bridge = cgvBridgeNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(3, 30, 12, 30), params);
        Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, nullptr, false);
        trainAddVehicle(t, RVT_CORNELIUS);
        CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, 8);
        for (int16_t x = 4; x < 12; x++) cgvPathAddStep(p, {x, 30, 12, 0, 2, 2});
        t->path = p;
        t->head = 5 * trainkit::TILE + 0x8000;
        trainSpeedStep(t);
        EXPECT_EQ(t->onElectric, bridge->electrified) << params;
        EXPECT_EQ(t->onHighSpeed, bridge->highSpeed) << params;
        dispose(&t->d);
        dispose(&bridge->s.d);
    }
    dispose(&cgvScene->disposable);
}

// The real Train Core: a train built in it leaves by a gate, runs to a station and back.
TEST_F(TrainTest, ATrainLeavesTheTrainCoreAndComesBack) {
    game();
    CGVIndustry *stock = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    TrainCore *core = cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, 30, 30, 0, stock);
    stock->capacity[GOOD_FUEL] = stock->stock[GOOD_FUEL] = 1000000;
    CGVPathStep exits[CGV_CORE_EXITS];
    ASSERT_EQ(coreExits(&core->depot, exits, CGV_CORE_EXITS), uint32_t(CGV_CORE_EXITS));
    // Track straight out of the first gate that leaves along a row, a station at its end.
    const CGVPathStep *gate = nullptr;
    for (const CGVPathStep &e : exits)
        if (!gate && (e.direction & 1) == 0) gate = &e;
    ASSERT_NE(gate, nullptr);
    int32_t dx = gate->direction == 0 ? -1 : 1;
    for (int32_t i = 1; i <= 12; i++) trainkit::lay(gate->x + dx * i, gate->y, trainkit::WE);
    trainkit::TestStation *st = trainkit::testStationNew(dx > 0 ? gate->x + 8 : gate->x - 10, gate->y, 3);
    Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, &core->depot, true);
    trainAddVehicle(t, RVT_MAMUT);
    trainInsertOrder(t, 0, &st->s, 0);
    trainGetOrder(t, 0)->autoStop = 1;
    t->go = 1;
    bool left = false;
    int steps = 0;
    for (; steps < 3000 && t->go; steps++) {
        sceneStep(cgvScene);
        left |= t->depot == nullptr;
    }
    EXPECT_TRUE(left);
    EXPECT_GT(steps, 60) << "ten tiles take a while";
    EXPECT_EQ(t->go, 0) << "stopped at the station by its order";
    EXPECT_EQ(t->speed, 0u);
    ASSERT_NE(t->path, nullptr);
    const CGVPathStep *at = cgvPathGetStep(t->path, cgvPathStepAt(t->path, t->head, 1));
    EXPECT_EQ(cgvScene->map.owners[at->y][at->x], &st->s) << "the head stands in the station";
    EXPECT_EQ(cgvScene->eventLog.entries.count ? std::string(cgvEventLogEntry(&cgvScene->eventLog,
                  cgvScene->eventLog.entries.count - 1)->text) : "", "Train has stopped at Halt");
    // Home again: through the gate into the core's rows.
    t->turn = 1;
    for (int i = 0; i < 200 && (t->turn || t->phase == TRAIN_PHASE_TURNING); i++) sceneStep(cgvScene);
    t->mode = 1;
    t->go = 1;
    // The return order: to the core itself, removed once reached, and stop there.
    const TrainOrder *back = trainOrderGetCurrent(t);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->target, &core->depot.s);
    EXPECT_EQ(back->selfDestruct, 1);
    EXPECT_EQ(back->autoStop, 1);
    EXPECT_EQ(back->loadingMode | back->resourceMask | back->waiting | back->loadAmount | back->waitForAnyAmount, 0u);
    bool servedBack = false;
    for (int i = 0; i < 3000 && t->go; i++) {
        sceneStep(cgvScene);
        servedBack |= t->served.target == &core->depot.s && t->served.selfDestruct == 1 && t->served.autoStop == 1;
    }
    EXPECT_TRUE(servedBack) << "the train plans its way home by the return order";
    EXPECT_EQ(t->go, 0);
    EXPECT_EQ(t->mode, 0u);
    EXPECT_EQ(t->depot, &core->depot);
    EXPECT_EQ(t->path, nullptr);
    EXPECT_GE(aListIndexOfV(&core->depot.rows, t), 0);
    dispose(&cgvScene->disposable);
}

// Booking on past a signal the head is passing lights it; passing it the other way does not.
TEST_F(TrainTest, ASignalPassedLightsUp) {
    game();
    trainkit::row(2, 24, 40);
    CGVSignal *signal = cgvSignalNewL(__func__, "tests", __LINE__, cgvScene, 12, 40, cgvSignalBits(true, false, false));
    uint32_t word = cgvScene->map.tiles[40][12];
    // The direction in which the signal is passed freely.
    uint8_t free = cgvSignalAt(word, 0) != 0 ? 2 : 0;
    for (uint8_t d : {uint8_t(free ^ 2), free}) {
        cgvSignalLight(signal, 0);
        Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, nullptr, false);
        trainAddVehicle(t, RVT_MAMUT);
        CGVPath *p = cgvPathNewL0(__func__, "tests", __LINE__, &cgvScene->map.paths, t, 16);
        for (int16_t i = 0; i < 16; i++) {
            int16_t x = d == 2 ? int16_t(5 + i) : int16_t(19 - i);
            cgvPathAddStep(p, {x, 40, cgvPathEntryHeight(&cgvScene->map, x, 40, d), 0, d, 0});
        }
        t->path = p;
        cgvPathReserve(p, 0, 8);  // up to and with the signal's tile (step 7)
        t->head = 7 * trainkit::TILE + 0x1000;
        trainBookAhead(t);
        EXPECT_GT(p->reservedEnd, 8u) << int(d);
        EXPECT_EQ(signal->timer, d == free ? uint32_t(CGV_SIGNAL_LIGHT_STEPS) : 0u) << int(d);
        dispose(&t->d);
    }
    dispose(&cgvScene->disposable);
}

namespace {

// The train's body on its path: the front may run past the path's end only into a depot
// there and the rear may hang before its start only inside a depot there, each by no more
// than the visible length, and every segment the body covers is booked by the path.
::testing::AssertionResult bodyOnItsPath(Train *t) {
    CGVPath *p = t->path;
    if (!p) return ::testing::AssertionSuccess();
    uint32_t n = cgvPathCount(p);
    if (n == 0) return ::testing::AssertionFailure() << "an empty path";
    const uint64_t *off = reinterpret_cast<const uint64_t *>(p->offsets.data);
    uint64_t end = cgvPathLength(p);
    CGVMap *map = &cgvScene->map;
    const CGVPathStep *first = cgvPathGetStep(p, 0);
    CGVStructure *firstOwner = map->owners[first->y][first->x];
    std::ostringstream where;
    where << "head " << t->head << " length " << t->length << "/" << t->fullLength << " path " << n << " steps, "
          << end << " long, booked [" << p->reservedStart << ", " << p->reservedEnd << ") phase " << t->phase;
    if (t->head > end + t->length) return ::testing::AssertionFailure() << "the head beyond the body: " << where.str();
    if (t->head > end && !trainDepotAtPathEnd(cgvScene, p))
        return ::testing::AssertionFailure() << "the head past the path's end and no depot there: " << where.str();
    if (t->head < t->length && !(firstOwner && (firstOwner->flags & CGV_STRUCT_DEPOT)))
        return ::testing::AssertionFailure() << "the rear before the path's start and no depot there: " << where.str();
    uint64_t front = t->head < end ? t->head : end;
    uint64_t rear = t->head > t->length ? t->head - t->length : 0;
    for (uint32_t i = 0; i + 1 < n; i++)
        if (off[i] < front && off[i + 1] > rear && (i < p->reservedStart || i >= p->reservedEnd))
            return ::testing::AssertionFailure() << "segment " << i << " under the body not booked: " << where.str();
    return ::testing::AssertionSuccess();
}

// Track straight out of a depot's gate along a row, with a station on it; false when the gate
// does not lead along a row or its way is taken.
bool lineOut(const CGVPathStep &gate, trainkit::TestStation **station) {
    if (gate.direction & 1) return false;
    int32_t dx = gate.direction == 0 ? -1 : 1;
    for (int32_t i = 1; i <= 14; i++)
        if (cgvScene->map.owners[gate.y][gate.x + dx * i] || cgvScene->map.tiles[gate.y][gate.x + dx * i])
            return false;
    for (int32_t i = 1; i <= 14; i++) trainkit::lay(gate.x + dx * i, gate.y, trainkit::WE);
    *station = trainkit::testStationNew(dx > 0 ? gate.x + 10 : gate.x - 12, gate.y, 3);
    return true;
}

}  // namespace

// A train told to turn round as it leaves its depot, at once or a little later (with its rear
// still in the depot, on the gate's tile, or out), short and long, out of every gate of the
// Train Core along a row and out of a turntable: its body stays on its path and booked
// throughout, and it backs into the depot, then, sent home, stays there, or, kept on its
// order, sets out again and reaches its station.
TEST_F(TrainTest, TurningRoundRightAfterLeavingKeepsTheBodyOnItsPath) {
    game();
    CGVIndustry *stock = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    TrainCore *core = cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, 30, 30, 0, stock);
    stock->capacity[GOOD_FUEL] = stock->stock[GOOD_FUEL] = 100000000;
    MarkovChain *tableNames = cgvTurntableNames;
    cgvTurntableNames = &structurekit::names;
    Turntable *table = cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, 80, 60, 0);
    cgvTurntableNames = tableNames;
    struct Out {
        CGVDepot *depot;
        trainkit::TestStation *station;
    };
    std::vector<Out> outs;
    CGVPathStep exits[CGV_CORE_EXITS];
    ASSERT_EQ(coreExits(&core->depot, exits, CGV_CORE_EXITS), uint32_t(CGV_CORE_EXITS));
    for (const CGVPathStep &e : exits) {
        trainkit::TestStation *st;
        if (lineOut(e, &st)) outs.push_back({&core->depot, st});
    }
    ASSERT_GE(outs.size(), 2u);
    CGVPathStep gate;
    ASSERT_EQ(ttExits(&table->depot, &gate, 1), 1u);
    trainkit::TestStation *st;
    ASSERT_TRUE(lineOut(gate, &st));
    outs.push_back({&table->depot, st});
    const std::vector<std::vector<uint32_t>> consists = {
        {RVT_MAMUT}, {RVT_MAMUT, RVT_FLATCAR, RVT_FLATCAR}, {RVT_SPINGARU, RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR,
                                                             RVT_FLATCAR, RVT_FLATCAR, RVT_FLATCAR}};
    for (size_t g = 0; g < outs.size(); g++)
        for (const std::vector<uint32_t> &types : consists)
            for (uint32_t delay : {0u, 1u, 3u, 8u, 20u, 45u})
                for (bool sendHome : {true, false}) {
                    std::string name = "gate " + std::to_string(g) + ", " + std::to_string(types.size()) +
                                       " vehicles, turned " + std::to_string(delay) + " steps out" +
                                       (sendHome ? ", sent home" : "");
                    CGVDepot *depot = outs[g].depot;
                    if (sendHome && depot != &core->depot) continue;  // home is the Train Core
                    Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, depot, false);
                    for (uint32_t type : types) trainAddVehicle(t, type);
                    trainInsertOrder(t, 0, &outs[g].station->s, 0);
                    t->go = 1;
                    int out = -1;
                    bool turned = false, back = false, done = false;
                    for (int i = 0; i < 2500 && !done; i++) {
                        sceneStep(cgvScene);
                        ASSERT_TRUE(bodyOnItsPath(t)) << name << ", step " << i;
                        if (out < 0 && t->path) out = i;
                        if (out >= 0 && !turned && i - out >= int(delay)) {
                            t->turn = 1;
                            turned = true;
                        }
                        if (turned && sendHome && !t->turn && t->phase != TRAIN_PHASE_TURNING) t->mode = 1;
                        // Back in (or through) the depot: parked there, or set out from its gate again.
                        back |= turned && !t->turn && t->phase != TRAIN_PHASE_TURNING &&
                                (!t->path ? t->depot == depot : t->head < t->length);
                        if (sendHome) {
                            done = back && !t->go && !t->path && t->depot == depot;
                        } else if (back && t->path) {
                            const CGVPathStep *at = cgvPathGetStep(t->path, cgvPathStepAt(t->path, t->head, 1));
                            done = cgvScene->map.owners[at->y][at->x] == &outs[g].station->s;
                        }
                    }
                    EXPECT_TRUE(back) << name << ": back in the depot";
                    EXPECT_TRUE(done) << name << (sendHome ? ": stays home" : ": reaches its station") << "; status "
                                      << t->status;
                    dispose(&t->d);
                }
    dispose(&cgvScene->disposable);
}

namespace {

// Whether the train's body stands on booked steps, and, braking, the step it stops on too
// (at most the path's last).
bool bodyAndStopBooked(const Train *t) {
    const CGVPath *p = t->path;
    if (!p || t->depot) return true;
    uint32_t head = cgvPathStepAt(p, t->head, 1);
    uint32_t tail = t->head > t->length ? cgvPathStepAt(p, t->head - t->length, 0) : 0;
    if (tail < p->reservedStart || head >= p->reservedEnd) return false;
    if (t->phase != TRAIN_PHASE_BRAKING && t->phase != TRAIN_PHASE_BRAKING_STOP) return true;
    uint64_t end = cgvPathEnd(p);
    uint64_t stop = t->head + t->brakeDistance;
    return cgvPathStepAt(p, stop < end ? stop : end, 1) < p->reservedEnd;
}

// Steps until the train runs too fast to stop inside the step its head is on and test holds
// for it (the head's step, that step's segment and the head's offset in it); false when no
// such step comes.
template <class F> bool runUntilFast(Train *t, F &&test) {
    for (int i = 0; i < 4000; i++) {
        sceneStep(cgvScene);
        if (t->phase != TRAIN_PHASE_RUNNING || t->depot || !t->path || t->speed < 20000) continue;
        uint32_t s;
        uint64_t L, o;
        cgvPathLocate(t->path, &s, &L, &o, t->head);
        if (trainBrakingDistance(t->speed) > L - o && test(t, s, L, o)) return true;
    }
    return false;
}

}  // namespace

// A running train whose plan changes under way (its order skipped to another target): when
// the new plan fails it brakes along its path over the steps it had booked, and when the
// step it is about to enter is its new target's last tile (where it stands at its target),
// the path that ends there keeps that step booked. It never stands, nor runs, on a step it
// has not booked.
TEST_F(TrainTest, APlanChangedUnderWayKeepsTheStepsTheTrainBrakesOver) {
    struct Case {
        const char *name;
        bool atHand;  // the new target is a station it runs through, else one no track reaches
    };
    for (const Case &c :
         {Case{"a target no track reaches", false}, Case{"the station whose last tile it enters next", true}}) {
        game();
        trainkit::Line l = trainkit::line(10, 10);
        l.depot->d.s.industry->stock[GOOD_FUEL] = 5000000;
        // The new target: a station on the bottom row, which the train passes on its way to
        // station b, or one on track of its own.
        trainkit::TestStation *target =
            c.atHand ? trainkit::testStationNew(20, 16, 2) : trainkit::testStationNew(60, 40, 2);
        if (!c.atHand) trainkit::row(58, 63, 40);
        Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_FLATCAR});
        trainInsertOrder(t, 0, &l.b->s, 0);
        trainInsertOrder(t, 1, &l.a->s, 0);
        trainInsertOrder(t, 2, &target->s, 1);  // to load there: it stops
        t->go = 1;
        // On the way to station b; for the case at hand, before the step in which the head
        // enters the new target's last tile (from there the train stands at its target).
        bool found = runUntilFast(t, [&](Train *t, uint32_t s, uint64_t L, uint64_t o) {
            if (t->currentOrder != 0 || s + 2 >= cgvPathCount(t->path)) return false;
            const CGVPathStep *next = cgvPathGetStep(t->path, s + 1), *after = cgvPathGetStep(t->path, s + 2);
            CGVMap *map = &cgvScene->map;
            bool last = map->owners[next->y][next->x] == &target->s && map->owners[after->y][after->x] != &target->s;
            return c.atHand ? last && o + t->speed >= L : true;
        });
        ASSERT_TRUE(found) << c.name;
        t->currentOrder = 2;  // as a skip back to the third order does
        bool stood = false;
        for (int i = 0; i < 200 && !stood; i++) {
            sceneStep(cgvScene);
            ASSERT_TRUE(bodyAndStopBooked(t)) << c.name << ", " << i + 1 << " steps on";
            stood = t->speed == 0 && t->phase != TRAIN_PHASE_BRAKING && t->phase != TRAIN_PHASE_BRAKING_STOP;
        }
        EXPECT_TRUE(stood) << c.name;
        EXPECT_TRUE(bodyAndStopBooked(t)) << c.name;
        if (c.atHand) {
            EXPECT_TRUE(trainHeadOnLastStep(t)) << c.name << ": it stands at the station";
        } else {
            EXPECT_EQ(t->status, uint32_t(TRAIN_STATUS_NO_PATH)) << c.name;
        }
        // And its save loads.
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        CGVScene *copy = loadInto(sceneSpareRecord(), bytes);
        EXPECT_EQ(cgvStateHash(copy), cgvStateHash(cgvScene)) << c.name;
        end(copy);
        dispose(&cgvScene->disposable);
    }
}
