// What the map reader and the train reader take from a file is checked against what the
// step relies on: a tile word whose flags promise a depot, a signal, a portal or a station
// that its owner is not, and a train whose head, speed or length lie beyond its path and its
// vehicles, are refused as bad data; a world that loads steps, saves and loads again alike.
#include <algorithm>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/StateHash.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "tests/sim/SimTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetTrainTurn;

namespace {

constexpr uint16_t CHECK_SIZE = 64;  // the Train Core and three lines

size_t tileOffset(const std::vector<uint8_t> &bytes, int32_t x, int32_t y) {
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
        if (std::memcmp(&bytes[i], "TILE", 4) == 0) return i + 4 + 4 * (size_t(y) * CHECK_SIZE + size_t(x));
    return bytes.size();
}

class LoadCheck : public simkit::SimTest {};

}  // namespace

TEST_F(LoadCheck, TileFlagsMustMatchTheirOwners) {
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    for (int i = 0; i < 120; i++) sceneStep(cgvScene);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    ASSERT_FALSE(loadFailure(bytes).raised);
    // A plain track tile of the first loop's top row, owned by nothing.
    const benchworld::Line &l = w.lines[0];
    int32_t x = l.x0 + 1, y = l.y0;
    ASSERT_EQ(cgvScene->map.owners[y][x], nullptr);
    ASSERT_EQ(cgvScene->map.tiles[y][x] >> 16 & 0xFF, 0x20u);
    struct Case {
        uint32_t set, clear;
        const char *message;
    };
    const Case cases[] = {
        {0x00080000u, 0, "Depot gate without a depot at %d, %d"},
        {0x00611000u, 0x00FF0000u, "Signal without its signal at %d, %d"},
        {0x00610100u, 0x00FF0000u, "Signal without its signal at %d, %d"},
        {0x00610000u, 0x00FF0000u, "Signal ground without a signal at %d, %d"},
        {0x00620000u, 0x00FF0000u, "Portal mouth without its portal at %d, %d"},
        {0x00600000u, 0x00FF0000u, "Platform without a station at %d, %d"},
        {0x00D00000u, 0x00FF0000u, "Structure ground without a structure at %d, %d"},
    };
    size_t at = tileOffset(bytes, x, y);
    ASSERT_LT(at + 4, bytes.size());
    for (const Case &c : cases) {
        std::vector<uint8_t> changed = bytes;
        uint32_t word = uint32_t(changed[at]) | uint32_t(changed[at + 1]) << 8 | uint32_t(changed[at + 2]) << 16 |
                        uint32_t(changed[at + 3]) << 24;
        word = (word & ~c.clear) | c.set;
        for (int k = 0; k < 4; k++) changed[at + k] = uint8_t(word >> (8 * k));
        Failure f = loadFailure(changed);
        char message[96];
        std::snprintf(message, sizeof message, c.message, x, y);
        EXPECT_TRUE(f.raised) << message;
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << message;
        EXPECT_EQ(f.message, message);
    }
    dispose(&cgvScene->disposable);
}

// With more than one bad tile the one named is the first in reading order (row by row),
// wherever the two lie among the tiles whose owners are checked: the map's first tile, a
// track tile among the lines' structures, and the map's last tile.
TEST_F(LoadCheck, TheFirstBadTileInReadingOrderIsTheOneNamed) {
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    const benchworld::Line &l = w.lines[0];
    struct Tile {
        int32_t x, y;
    };
    const Tile first{0, 0}, track{l.x0 + 1, l.y0}, last{CHECK_SIZE - 1, CHECK_SIZE - 1};
    for (const Tile &t : {first, track, last}) ASSERT_EQ(cgvScene->map.owners[t.y][t.x], nullptr) << t.x << ", " << t.y;
    struct Case {
        std::vector<Tile> bad;
        Tile named;
    };
    const Case cases[] = {
        {{first}, first}, {{track}, track}, {{last}, last},
        {{track, first}, first}, {{last, track}, track}, {{last, first}, first},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> changed = bytes;
        for (const Tile &t : c.bad) {
            size_t at = tileOffset(changed, t.x, t.y);
            ASSERT_LT(at + 4, changed.size());
            changed[at + 2] = 0xD0;  // a structure's ground
        }
        Failure f = loadFailure(changed);
        char message[96];
        std::snprintf(message, sizeof message, "Structure ground without a structure at %d, %d", c.named.x, c.named.y);
        EXPECT_TRUE(f.raised) << message;
        EXPECT_EQ(f.message, message);
    }
    dispose(&cgvScene->disposable);
}

// A structure whose saved position lies over a signal's tile (a steam power plant's or a
// geothermal plant's record changed) is refused as bad data, whether the signal comes after it
// in the file (no track left for it) or before it (its tile taken): the half-loaded game, whose
// grid gave the signal's tile away, then goes without a raise and the refusal stays current.
TEST_F(LoadCheck, AStructureOverASignalIsRefusedAndTheHalfLoadedGameGoesQuietly) {
    using structurekit::VORN_SRC;
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    // The first signal (row by row) of the first line and of the last.
    const CGVStructure *first = nullptr, *last = nullptr;
    for (uint32_t y = 1; y + 3 < cgvScene->map.height; y++)
        for (uint32_t x = 1; x + 3 < cgvScene->map.width; x++)
            if (const CGVStructure *o = cgvScene->map.owners[y][x]; o && o->flags == CGV_TRAITS_SIGNAL) {
                if (!first) first = o;
                if (y > uint32_t(w.lines.back().y0) && !last) last = o;
            }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    const std::vector<uint8_t> bytes = scenekit::saveBytes();
    struct Case {
        const char *reader;
        bool lastRecord;            // the kind's last record in the file, else its first
        const CGVStructure *signal;
        const char *message;        // its start
    };
    const Case cases[] = {
        {"powerPlantRead", false, last, "Signal at "},
        {"powerPlantRead", true, first, "Signal at "},
        {"geothermalRead", true, first, "Signal at "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.reader) + (c.lastRecord ? " last" : " first"));
        std::vector<uint8_t> changed = bytes;
        const char *name = c.reader;
        const size_t n = std::strlen(name);
        auto at = c.lastRecord ? std::find_end(changed.begin(), changed.end(), name, name + n)
                               : std::search(changed.begin(), changed.end(), name, name + n);
        ASSERT_NE(at, changed.end());
        // After the reader's name: the industry's index, the record's version, x and y.
        size_t x = size_t(at - changed.begin()) + n + 8;
        for (int k = 0; k < 4; k++) {
            changed[x + size_t(k)] = uint8_t(uint32_t(c.signal->x - 1) >> (8 * k));
            changed[x + 4 + size_t(k)] = uint8_t(uint32_t(c.signal->y - 1) >> (8 * k));
        }
        CGVScene *running = cgvScene;
        cgvScene = sceneSpareRecord();
        sceneWorldInit0(cgvScene);
        bool clean = false;
        Failure f = failureOf([&] {
            TRY
                InputStream in = memoryInputStream(changed.size(), changed.data());
                sceneLoad(cgvScene, &in);
            CATCH(EX_ANY)
                clean = sceneDisposeRefused(cgvScene);
                RETHROW();
            END_TRY
        });
        cgvScene = running;
        EXPECT_TRUE(f.raised);
        EXPECT_TRUE(clean) << "the half-loaded game went without a raise";
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
        EXPECT_EQ(f.message.rfind(c.message, 0), 0u) << f.message;
    }
    dispose(&cgvScene->disposable);
}

TEST_F(LoadCheck, ATrainMustStandOnItsBookedPathWithinWhatItsVehiclesAllow) {
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    // A train under way whose booking lies inside its path on both sides.
    Train *t = nullptr;
    for (int i = 0; i < 2000 && !t; i++) {
        sceneStep(cgvScene);
        for (uint32_t k = 0; k < cgvScene->map.trains.count && !t; k++) {
            auto *c = static_cast<Train *>(cgvScene->map.trains.data[k].p);
            if (c->path && c->phase == TRAIN_PHASE_RUNNING && c->path->reservedStart > 0 &&
                c->path->reservedEnd + 2 < cgvPathCount(c->path) && c->speed > 0)
                t = c;
        }
    }
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(loadFailure(scenekit::saveBytes()).raised);
    const uint64_t *offsets = reinterpret_cast<const uint64_t *>(t->path->offsets.data);
    const uint64_t end = offsets[cgvPathCount(t->path) - 1];
    struct Case {
        const char *name;
        void (*change)(Train *t, uint64_t a, uint64_t b);
        uint64_t a, b;
        const char *message;  // its start
    };
    const Case cases[] = {
        {"head past the path", [](Train *t, uint64_t a, uint64_t) { t->head = a + 1; }, end, 0, "Train head "},
        {"head past the booking", [](Train *t, uint64_t a, uint64_t) { t->head = a; }, offsets[t->path->reservedEnd] + 1,
         0, "Train body on steps "},
        {"tail before the booking", [](Train *t, uint64_t a, uint64_t) { t->head = a; },
         offsets[t->path->reservedStart] + t->length / 2, 0, "Train body on steps "},
        {"speed past the limit", [](Train *t, uint64_t, uint64_t) { t->speed = t->speedLimit + 1; }, 0, 0,
         "Train speed "},
        {"longer than its vehicles", [](Train *t, uint64_t, uint64_t) { t->length = t->fullLength + 1; }, 0, 0,
         "Train length "},
        {"standing before its booking", [](Train *t, uint64_t a, uint64_t) {
             t->phase = TRAIN_PHASE_STOPPED;
             t->speed = 0;
             t->head = a;
         }, offsets[0] / 2 + offsets[1] / 2, 0, "Train head on step "},
        {"braking past the path", [](Train *t, uint64_t a, uint64_t) {
             t->phase = TRAIN_PHASE_BRAKING;
             t->brakeDistance = uint32_t(CGV_PATH_TILE);
             t->head = a - CGV_PATH_TILE / 2;
         }, end, 0, "Train braking past its path's end"},
    };
    for (const Case &c : cases) {
        Train saved = *t;
        c.change(t, c.a, c.b);
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        t->head = saved.head, t->speed = saved.speed, t->length = saved.length;
        t->phase = saved.phase, t->brakeDistance = saved.brakeDistance;
        Failure f = loadFailure(bytes);
        EXPECT_TRUE(f.raised) << c.name;
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.name;
        EXPECT_EQ(f.message.rfind(c.message, 0), 0u) << c.name << ": " << f.message;
    }
    // Unchanged, the world loads, steps, saves and loads again alike.
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    uint64_t hash = 0;
    std::vector<uint8_t> again;
    simkit::in(b, [&] {
        for (int i = 0; i < 300; i++) sceneStep(b);
        hash = cgvStateHash(b);
        again = scenekit::saveBytes();
        dispose(&b->disposable);
    });
    CGVScene *c = loadInto(sceneSpareRecord(), again);
    EXPECT_EQ(cgvStateHash(c), hash);
    simkit::in(c, [&] { dispose(&c->disposable); });
    dispose(&cgvScene->disposable);
}

// Landscaping beside and under structures (the corners of the first tile of one structure of
// each kind, a step up and a step down) keeps every structure's ground in step with the map:
// the game and its reloaded copy hash alike after every change the rules allow.
TEST_F(LoadCheck, LandscapingKeepsAGameAndItsReloadedCopyAlike) {
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(4);
    ASSERT_FALSE(w.lines.empty());
    CGVMap *map = &cgvScene->map;
    std::vector<const CGVStructure *> kinds;
    std::vector<std::string> seen;
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) {
        auto *s = static_cast<const CGVStructure *>(e->value.p);
        std::string name = s->reader ? s->reader->name : "";
        if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name), kinds.push_back(s);
    }
    uint32_t applied = 0;
    for (const CGVStructure *s : kinds)
        for (int32_t cy = s->y; cy <= s->y + 1; cy++)
            for (int32_t cx = s->x; cx <= s->x + 1; cx++)
                for (int32_t d : {1, -1}) {
                    int32_t ox, oy;
                    int64_t cost;
                    int32_t target = int32_t(map->heights[cy][cx]) + d;
                    if (cgvMapLandscape(cgvScene, map, &ox, &oy, &cost, cx, cy, cx, cy, target, CGV_LANDSCAPE_FREE) !=
                        CGV_LANDSCAPE_OK)
                        continue;
                    applied++;
                    uint64_t hash = cgvStateHash(cgvScene);
                    CGVScene *c = loadInto(sceneSpareRecord(), scenekit::saveBytes());
                    EXPECT_EQ(cgvStateHash(c), hash) << s->reader->name << " corner " << cx << ", " << cy << " by " << d;
                    simkit::in(c, [&] { dispose(&c->disposable); });
                }
    EXPECT_GT(applied, 0u);
    dispose(&cgvScene->disposable);
}

// A train turned round on the benchmark's world (128 x 48, seed 2, twelve trains): every
// later save of the game loads and the loaded copy hashes alike. A turned train whose rear
// is still in the depot it left, and one that then runs back into that depot, has its
// front beyond its path's last step, inside the depot: the step carries it so, and the
// reader takes it. Each case: steps, the turn, then steps again, saved and loaded on the way.
TEST_F(LoadCheck, TurnedTrainsLeaveSavesThatLoad) {
    struct Case {
        const char *name;
        uint32_t before;   // steps before the action
        uint32_t train;    // the train turned
        uint32_t after;    // steps after it
    };
    const Case cases[] = {
        {"train 2 turned 11 steps in, its rear still in its turntable", 11, 2, 17},
        {"train 3 turned 60 steps in", 60, 3, 20},
        {"train 1 turned 60 steps in, then running into its depot", 60, 1, 200},
        {"train 4 turned 500 steps in, then running into its depot", 500, 4, 250},
    };
    for (const Case &c : cases) {
        benchworld::newGame(128, 2, false, 48);
        benchworld::World w = benchworld::build(12);
        ASSERT_FALSE(w.lines.empty());
        for (uint32_t i = 0; i < c.before; i++) sceneStep(cgvScene);
        NetTrainTurn turn{c.train, true};
        cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetTrainTurn, &turn);
        for (uint32_t i = 0; i <= c.after; i++) {
            if (i == c.after || i % 4 == 0) {
                uint64_t hash = cgvStateHash(cgvScene);
                CGVScene *running = cgvScene, *copy = nullptr;
                std::vector<uint8_t> bytes = scenekit::saveBytes();
                Failure f = failureOf([&] { copy = loadInto(sceneSpareRecord(), bytes); });
                cgvScene = running;  // a refused load leaves the record it disposed current
                EXPECT_FALSE(f.raised) << c.name << ", " << i << " steps after: " << f.message;
                if (copy) {
                    EXPECT_EQ(cgvStateHash(copy), hash) << c.name << ", " << i << " steps after";
                    simkit::in(copy, [&] { dispose(&copy->disposable); });
                }
            }
            sceneStep(cgvScene);
        }
        dispose(&cgvScene->disposable);
    }
}

// A saved booked end of 0 books a train's whole path (as older files read). In a damaged file
// that booking can meet another train's: the file is refused as bad data, naming the train
// whose booking is read second, instead of the clash surfacing as a fault of the game.
TEST_F(LoadCheck, ABookingThatMeetsAnotherTrainsIsBadData) {
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    CGVMap *map = &cgvScene->map;
    // A train whose path runs on, beyond its booking, over a step another train has booked.
    uint32_t index = 0, otherIndex = 0;
    Train *t = nullptr, *other = nullptr;
    for (int i = 0; i < 2000 && !t; i++) {
        sceneStep(cgvScene);
        for (uint32_t k = 0; k < map->trains.count && !t; k++) {
            auto *c = static_cast<Train *>(map->trains.data[k].p);
            if (!c->path || c->depot) continue;
            for (uint32_t s = c->path->reservedEnd; s + 1 < cgvPathCount(c->path) && !t; s++) {
                const CGVPathStep *step = cgvPathGetStep(c->path, s);
                Train *owner = step->kind == 0 ? map->paths.grid[step->y][step->x].owners[step->direction] : nullptr;
                if (!owner || owner == c) continue;
                t = c, index = k, other = owner;
                for (uint32_t j = 0; j < map->trains.count; j++)
                    if (map->trains.data[j].p == owner) otherIndex = j;
            }
        }
    }
    ASSERT_NE(t, nullptr) << "no train's path runs over another's booking";
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    ASSERT_FALSE(loadFailure(bytes).raised);
    // The index-th train section: "LOCO", its version, then its header, the booked end at 20.
    size_t at = 0;
    for (uint32_t seen = 0; at + 4 <= bytes.size(); at++)
        if (std::memcmp(&bytes[at], "LOCO", 4) == 0 && seen++ == index) break;
    ASSERT_LT(at + 32, bytes.size());
    for (size_t k = at + 4 + 4 + 20; k < at + 4 + 4 + 24; k++) bytes[k] = 0;
    Failure f = loadFailure(bytes);
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
    uint32_t named = index > otherIndex ? t->id : other->id;
    EXPECT_EQ(f.message, "Train " + std::to_string(named) + " booked where another train is booked");
    EXPECT_EQ(f.cause.rfind("Incorrect reservation", 0), 0u) << f.cause;
    dispose(&cgvScene->disposable);
}

namespace {

// The first train of the running game, stepped at most `steps`, that the test holds.
template <class Holds>
Train *stepUntilATrain(uint32_t steps, Holds holds) {
    for (uint32_t i = 0; i < steps; i++) {
        for (uint32_t k = 0; k < cgvScene->map.trains.count; k++) {
            auto *t = static_cast<Train *>(cgvScene->map.trains.data[k].p);
            if (holds(t)) return t;
        }
        sceneStep(cgvScene);
    }
    return nullptr;
}

// The running game saved with the train changed, and the change taken back.
std::vector<uint8_t> savedWith(Train *t, void (*change)(Train *t)) {
    const Train kept = *t;
    const uint32_t start = t->path ? t->path->reservedStart : 0, end = t->path ? t->path->reservedEnd : 0;
    change(t);
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    t->head = kept.head, t->speed = kept.speed, t->phase = kept.phase, t->go = kept.go;
    t->brakeStep = kept.brakeStep, t->brakeDistance = kept.brakeDistance;
    if (t->path) t->path->reservedStart = start, t->path->reservedEnd = end;
    return bytes;
}

}  // namespace

// Trains put where the step cannot run them are refused as bad data, and nothing raises later:
// a train that has just set off from its turntable (its depot still set, its path running
// elsewhere) with its head between that path's end and the point where the whole train would
// be inside a depot there (as it stood, or stopped and sent on again: the step raised a
// clash of bookings, or ran it off its path and refused its own saves), and one running into
// its turntable put on that point (the step takes a train in there). Put where the step can
// run them, trains load and run on: running at speed on the path's last boundary, and with a
// booking that takes in the path's last step (the step brakes them at its end).
TEST_F(LoadCheck, TrainsPutWhereTheStepCannotRunThemAreRefused) {
    benchworld::newGame(CHECK_SIZE, 11);
    benchworld::World w = benchworld::build(6);
    ASSERT_FALSE(w.lines.empty());
    // Every train calls at its turntable between its stations.
    for (uint32_t k = 0; k < cgvScene->map.trains.count; k++) {
        auto *t = static_cast<Train *>(cgvScene->map.trains.data[k].p);
        if (t->depot) trainInsertOrder(t, 1, &t->depot->s, 0);
    }
    struct Case {
        const char *name;
        void (*change)(Train *t);
        const char *message;  // its start; null: the game loads and runs on
    };
    auto settingOff = [](Train *t) {
        return t->depot && t->path && t->phase == TRAIN_PHASE_RUNNING && cgvPathCount(t->path) > 4;
    };
    auto comingIn = [](Train *t) {
        return t->path && t->phase == TRAIN_PHASE_RUNNING && t->speed > 0 && trainDepotAtPathEnd(cgvScene, t->path);
    };
    // (Its path's last step on a tile no train has booked.)
    auto bookedToItsEnd = [](Train *t) {
        if (!t->path || t->phase != TRAIN_PHASE_RUNNING || t->speed == 0 || t->depot ||
            trainDepotAtPathEnd(cgvScene, t->path) || t->path->reservedEnd + 1 != cgvPathCount(t->path) ||
            cgvPathStepAt(t->path, t->head, 0) + 1 >= t->path->reservedEnd)
            return false;
        const CGVPathStep *last = cgvPathGetStep(t->path, cgvPathCount(t->path) - 1);
        return !cgvPathsBooked(&cgvScene->map.paths, last->x, last->y);
    };
    struct Moment {
        bool (*holds)(Train *t);
        std::vector<Case> cases;
    };
    const Moment moments[] = {
        {settingOff,
         {{"set off, its head past its path's end", [](Train *t) { t->head = cgvPathEnd(t->path) + 1; }, "Train head "},
          {"set off, its head where it would be wholly inside",
           [](Train *t) { t->head = cgvPathEnd(t->path) + t->length; }, "Train head "},
          {"set off, stopped a unit short of where it would be wholly inside and sent on",
           [](Train *t) {
               t->head = cgvPathEnd(t->path) + t->length - 1;
               t->phase = TRAIN_PHASE_BRAKING_STOP;
               t->go = 1;
               t->speed = 1, t->brakeStep = 1, t->brakeDistance = 0;
           },
           "Train head "}}},
        {comingIn,
         {{"running into its turntable, where it is wholly inside",
           [](Train *t) { t->head = cgvPathEnd(t->path) + t->length; }, "Train moving on at "}}},
        {bookedToItsEnd,
         {{"running on its path's last boundary", [](Train *t) { t->head = cgvPathEnd(t->path); }, nullptr},
          {"running with a booking that takes in its path's last step",
           [](Train *t) { t->path->reservedEnd = cgvPathCount(t->path); }, nullptr}}},
    };
    // Refused at once; those that load are run on once the game is put away.
    std::vector<std::pair<const char *, std::vector<uint8_t>>> runOn;
    for (const Moment &m : moments) {
        Train *t = stepUntilATrain(3000, m.holds);
        ASSERT_NE(t, nullptr);
        ASSERT_FALSE(loadFailure(scenekit::saveBytes()).raised);
        for (const Case &c : m.cases) {
            SCOPED_TRACE(c.name);
            std::vector<uint8_t> bytes = savedWith(t, c.change);
            if (!c.message) {
                runOn.push_back({c.name, std::move(bytes)});
                continue;
            }
            Failure f = loadFailure(bytes);
            EXPECT_TRUE(f.raised);
            EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA));
            EXPECT_EQ(f.message.rfind(c.message, 0), 0u) << f.message;
        }
    }
    dispose(&cgvScene->disposable);
    for (const auto &[name, bytes] : runOn) {
        SCOPED_TRACE(name);
        Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
        ASSERT_FALSE(f.raised) << f.message;
        for (uint32_t i = 1; i <= 200; i++) {
            Failure s = failureOf([&] { sceneStep(cgvScene); });
            ASSERT_FALSE(s.raised) << i << " steps on: " << s.message;
            if (i % 10 == 0) {
                Failure g = loadFailure(scenekit::saveBytes());
                ASSERT_FALSE(g.raised) << "the save " << i << " steps on: " << g.message;
            }
        }
        dispose(&cgvScene->disposable);
    }
}
