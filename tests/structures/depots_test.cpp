// Turntables and the Train Core: tile words and exits, rows kept in order and removal while
// a train stands in them, the Train Core's stock, solar supply and the map's colours, the
// railway saved, loaded and stepped like the uninterrupted run and in lockstep, and bad
// records.
#include "src/Map.h"
#include "src/structures/Town.h"
#include "src/SceneScreen.h"
#include "tests/structures/RailTestKit.h"

using rtk::RailTest;

namespace {


// Places a turntable through the scene-bound constructor, which raises when the site is refused
// (an occupied tile, as the initialiser test shows) instead of returning a partial record.
Turntable *turntable(int32_t x, int32_t y, uint32_t orientation) {
    return cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, x, y, orientation);
}

// Hands the new core the scene's coreIndustry as its stock, so at most one core can exist per
// scene; a second placement raises "Second Train Core at x, y".
TrainCore *placeCore(int32_t x, int32_t y, uint32_t orientation) {
    return cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, x, y, orientation, cgvScene->coreIndustry);
}

// A small railway: a station by a mill, a bridge, a tunnel, a turntable and the Train Core.
void buildRailway() {
    // The mill supplies the station's industry; the station at 19, 24 is later found again through
    // map.owners[24][20] in both the original and the loaded scene.
    structurekit::TestMill *m = structurekit::testMillNew(20, 20);
    cgvTrainStationNewL(__func__, "tests", __LINE__, cgvScene, 19, 24, 3, 0, m->s.industry, nullptr);
    // The bridge runs along row 5 from column 30 to 36 and is listed in rowPortals[5]; the tunnel
    // runs along column 40 and is listed in colPortals[40], as the save test checks.
    cgvBridgeNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(30, 5, 36, 5), cgvPortalParams(14, 0, 1, 0));
    cgvTunnelNewL(__func__, "tests", __LINE__, cgvScene, cgvPortalEnds(40, 20, 40, 12), cgvPortalParams(1, 1, 0, 1));
    cgvTurntableNewL(__func__, "tests", __LINE__, cgvScene, 45, 30, 3);
    // The core goes last and takes cgvScene->coreIndustry, so buildRailway can run only once per
    // scene.
    placeCore(8, 40, 1);
}

}  // namespace

TEST_F(RailTest, TurntablesHaveOneExitAndKeepTheirRows) {
    game();
    // Orientation 0 at 10, 10 and orientation 1 at 12, 10; the tile words placed for them are
    // compared with fixed values.
    Turntable *a = turntable(10, 10, 0), *b = turntable(12, 10, 1);
    EXPECT_EQ(cgvScene->map.tiles[10][10], 0x0D680081u);
    EXPECT_EQ(cgvScene->map.tiles[10][12], 0x0D680182u);
    // cgvTurntableTileWord gives an orientation's word without placing anything, which covers
    // orientations 2 and 3 too.
    EXPECT_EQ(cgvTurntableTileWord(2), 0x0D680181u);
    EXPECT_EQ(cgvTurntableTileWord(3), 0x0D680082u);
    EXPECT_EQ(a->depot.s.flags, 0x24C1u);
    // exits fills at most the given four steps and returns how many it wrote; a turntable writes
    // exactly one, at its own column and ground height, direction 2 for orientation 0 and 3 for
    // orientation 1.
    CGVPathStep exit{};
    EXPECT_EQ(a->depot.exits(&a->depot, &exit, 4), 1u);
    EXPECT_EQ(exit.direction, 2u);
    EXPECT_EQ(exit.x, 10);
    EXPECT_EQ(exit.height, a->depot.s.groundHeight);
    EXPECT_EQ(b->depot.exits(&b->depot, &exit, 4), 1u);
    EXPECT_EQ(exit.direction, 3u);
    // Rows in order; removal refused while any holds a train.
    aListAdd(&a->depot.rows, value64P(rtk::fakeTrain(0)));
    // Two rows, each holding a fake train, block removal.
    aListAdd(&a->depot.rows, value64P(rtk::fakeTrain(1)));
    // cost is the stash that a successful removal fills; it must stay all zero while removal is
    // refused.
    CGVStash cost{};
    // ttRemove returns 2 when refused, both with a stash and with nullptr as a dry check.
    EXPECT_EQ(ttRemove(&a->depot.s, cost), 2);
    EXPECT_EQ(ttRemove(&a->depot.s, nullptr), 2);
    EXPECT_EQ(rtk::stashSum(cost), 0);
    // Without an id function the hash cannot tell the fake trains apart; this one numbers them by
    // byte offset from fakeTrain(0) plus 1, so swapping the two rows must change the hash.
    cgvScene->map.paths.trains.id = [](const Train *t) {
        return uint32_t(reinterpret_cast<const char *>(t) - reinterpret_cast<const char *>(rtk::fakeTrain(0))) + 1;
    };
    uint64_t h = cgvStateHash(cgvScene);
    std::swap(a->depot.rows.data[0], a->depot.rows.data[1]);
    EXPECT_NE(cgvStateHash(cgvScene), h) << "the row order is state";
    // Reset so later hashing does not call into the fake trains.
    cgvScene->map.paths.trains.id = nullptr;
    // Removing one row still leaves a train in row 0, so removal stays refused.
    aListRemove(&a->depot.rows, 0);
    EXPECT_EQ(ttRemove(&a->depot.s, nullptr), 2);
    // With row 0's pointer null no row holds a train, so removal succeeds, returning 0 and setting
    // the stash's metal to -15000.
    a->depot.rows.data[0] = value64P(nullptr);
    EXPECT_EQ(ttRemove(&a->depot.s, cost), 0);
    EXPECT_EQ(cost[GOOD_METAL], -15000);
    // A further call with nullptr also returns 0; the turntable's tile word and owner are cleared.
    EXPECT_EQ(ttRemove(&a->depot.s, nullptr), 0);
    EXPECT_EQ(cgvScene->map.owners[10][10], nullptr);
    EXPECT_EQ(cgvScene->map.tiles[10][10], 0u);
    dispose(&cgvScene->disposable);
}

// The constructors' work is there to run on a record of the caller's.
TEST_F(RailTest, TheInitialisersBuildInARecordOfTheCallers) {
    game();
    CGVMap *map = &cgvScene->map;
    // disposableNewL allocates the record and runs the lambda on it, so cgvTurntableInit claims
    // tile 10, 10 with the caller's record as owner.
    auto *t = disposableNewL<Turntable>(__func__, "tests", __LINE__,
                                        [](Turntable *r) { cgvTurntableInit(r, cgvScene, 10, 10, 0); });
    EXPECT_EQ(map->tiles[10][10], 0x0D680081u);
    EXPECT_EQ(map->owners[10][10], &t->depot.s);
    // Initialising a Train Core in place also registers that record as the scene's coreStructure.
    auto *core = disposableNewL<TrainCore>(__func__, "tests", __LINE__, [](TrainCore *r) {
        cgvTrainCoreInit(r, cgvScene, 20, 20, 0, cgvScene->coreIndustry);
    });
    EXPECT_EQ(cgvScene->coreStructure, &core->depot.s.d);
    EXPECT_EQ(map->tiles[20][20], 0x0DE80181u);
    // The station at orientation 3 owns three tiles, columns 30 to 32 of row 30.
    auto *st = disposableNewL<TrainStation>(__func__, "tests", __LINE__, [](TrainStation *r) {
        cgvTrainStationInit(r, cgvScene, 30, 30, 3, 0, nullptr, nullptr);
    });
    for (int32_t x = 30; x < 33; x++) EXPECT_EQ(map->owners[30][x], &st->s);
    CGVIndustry *town = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    // houseInit ties the house to the given town industry; the tile gets the house word.
    auto *h = disposableNewL<CGVHouse>(__func__, "tests", __LINE__,
                                       [&](CGVHouse *r) { houseInit(r, cgvScene, 40, 40, 0, 0, 0, town); });
    EXPECT_EQ(map->tiles[40][40], uint32_t(CGV_HOUSE_WORD));
    EXPECT_EQ(map->owners[40][40], &h->s);
    // A refused site leaves nothing behind: the record is disposed and the raise passes on.
    Failure f = failureOf([] {
        // Orientation 1 on the already owned tile 10, 10 makes the initialiser raise;
        // disposableNewL disposes the half-built record and lets the raise through, so the first
        // turntable still owns the tile.
        disposableNewL<Turntable>(__func__, "tests", __LINE__, [](Turntable *r) { cgvTurntableInit(r, cgvScene, 10, 10, 1); });
    });
    EXPECT_TRUE(f.raised);
    EXPECT_EQ(map->owners[10][10], &t->depot.s);
    dispose(&cgvScene->disposable);
}

TEST_F(RailTest, TheTrainCoreTakesTheStockTheSunAndTheColours) {
    game();
    CGVScene *s = cgvScene;
    CGVMap *map = &s->map;
    // Before a core, entry 1 of shades differs from colors and deposits are shown; placing a core
    // makes them equal and clears the deposit flag.
    EXPECT_NE(map->shades[1], map->colors[1]) << "grey before the Train Core";
    EXPECT_TRUE(s->screen->displayFlags & CGV_DISPLAY_DEPOSITS);
    // Kept so the test can see the core add sun.min and sun.max times 2500 and see disposal take
    // exactly that back.
    uint64_t minOut = s->power.minimumOutput, maxOut = s->power.maximumOutput;
    CGVIndustry *stock = s->coreIndustry;
    // The core's stock grows by 10000000 in slot 0 and counts the core as its one station.
    int32_t capacity = stock->capacity[0];
    TrainCore *core = placeCore(10, 10, 1);
    EXPECT_EQ(s->coreStructure, &core->depot.s.d);
    EXPECT_EQ(stock->owner, &core->depot.s);
    EXPECT_EQ(stock->capacity[0], capacity + 10000000);
    EXPECT_EQ(stock->stationCount, 1u);
    EXPECT_EQ(map->shades[1], map->colors[1]) << "colour once placed";
    EXPECT_FALSE(s->screen->displayFlags & CGV_DISPLAY_DEPOSITS);
    EXPECT_EQ(s->power.minimumOutput, minOut + s->power.sun.min * 2500ull);
    EXPECT_EQ(s->power.maximumOutput, maxOut + s->power.sun.max * 2500ull);
    EXPECT_STREQ(core->depot.s.d.name, "Train Core");
    // A new core starts with a single empty row, a null pointer.
    EXPECT_EQ(core->depot.rows.count, 1u);
    EXPECT_EQ(core->depot.rows.data[0].p, nullptr);
    // Orientation 1: four exits on each of rows y and y + 3, two on each of the columns.
    CGVPathStep exits[16];
    // At 10, 10 with orientation 1 the 4 by 4 footprint yields 12 exits: 4 with direction 3 on row
    // 10, 4 with direction 1 on row 13, and 2 each on columns 10 and 13 (direction 0 and 2).
    ASSERT_EQ(coreExits(&core->depot, exits, 16), 12u);
    int top = 0, bottom = 0, left = 0, right = 0;
    for (const CGVPathStep &e : exits) {
        // Only the first 12 of the 16 slots were written; the rest are uninitialised.
        if (&e - exits >= 12) break;
        if (e.direction == 3) top += e.y == 10;
        if (e.direction == 1) bottom += e.y == 13;
        if (e.direction == 0) left += e.x == 10;
        if (e.direction == 2) right += e.x == 13;
    }
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 4);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(exits[10].x, 13);
    EXPECT_EQ(exits[10].y, 10);
    // Fixed words for footprint tiles of orientation 1, checked as placed on the map.
    EXPECT_EQ(map->tiles[10][11], 0x0DE80182u);
    EXPECT_EQ(map->tiles[11][10], 0x0DE80181u);
    EXPECT_EQ(map->tiles[11][13], 0x0DE80081u);
    EXPECT_EQ(map->tiles[13][12], 0x0DE80082u);
    EXPECT_EQ(map->tiles[12][12], 0x0DC00080u);
    // Orientation 0 the other way round.
    EXPECT_EQ(cgvTrainCoreTileWord(0, 0, 0), 0x0DE80181u);
    // For orientation 0 the same words appear at other offsets within the footprint than for
    // orientation 1.
    EXPECT_EQ(cgvTrainCoreTileWord(0, 3, 2), 0x0DE80081u);
    EXPECT_EQ(cgvTrainCoreTileWord(0, 1, 0), 0x0DE80182u);
    EXPECT_EQ(cgvTrainCoreTileWord(0, 2, 3), 0x0DE80082u);
    // Solar supply: nothing at sun 0, 2.5 MW at 1000.
    for (uint32_t sun : {0u, 1000u}) {
        // coreGenerate adds sun.current times 2500 to both supply and capacity: 0 at sun 0,
        // 2500000 at sun 1000.
        s->power.sun.current = sun;
        uint64_t supply = s->power.supply, cap = s->power.capacity;
        coreGenerate(core);
        EXPECT_EQ(s->power.supply - supply, sun * 2500ull);
        EXPECT_EQ(s->power.capacity - cap, sun * 2500ull);
    }
    // The selected vehicle type is the local player's: no part of the compared state.
    uint64_t h = cgvStateHash(s);
    // Changing the selected type must leave the hash as it was.
    core->selectedType = 7;
    EXPECT_EQ(cgvStateHash(s), h);
    // A second Train Core is refused.
    EXPECT_EQ(failureOf([&] { placeCore(30, 30, 0); }).message, "Second Train Core at 30, 30");
    // Disposing the core clears coreStructure, disposes the stock with it and removes the solar
    // output it added.
    dispose(&core->depot.s.d);
    EXPECT_EQ(s->coreStructure, nullptr);
    EXPECT_EQ(s->coreIndustry, nullptr) << "the stock went with the core";
    EXPECT_EQ(s->power.minimumOutput, minOut);
    EXPECT_EQ(s->power.maximumOutput, maxOut);
    dispose(&s->disposable);
}

TEST_F(RailTest, TheRailwaySavedLoadedAndSteppedEqualsTheUninterruptedRun) {
    game();
    CGVScene *a = cgvScene;
    buildRailway();
    // selectedType 5 is set before saving to check it survives the load.
    auto *core = reinterpret_cast<TrainCore *>(a->coreStructure);
    core->selectedType = 5;
    for (int i = 0; i < 5; i++) sceneStep(a);
    CGVScene *b = scenekit::loadedCopy(a);
    auto *back = reinterpret_cast<TrainCore *>(b->coreStructure);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->selectedType, 5u);
    // The core's lone empty row is written and read back.
    EXPECT_EQ(back->depot.rows.count, 1u) << "the empty first row was saved";
    auto *station = reinterpret_cast<TrainStation *>(b->map.owners[24][20]);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(std::string(station->s.d.name),
              std::string(reinterpret_cast<TrainStation *>(a->map.owners[24][20])->s.d.name));
    EXPECT_NE(station->s.industry, nullptr);
    EXPECT_EQ(b->map.rowPortals[5].count, 1u);
    EXPECT_EQ(b->map.colPortals[40].count, 1u);
    scenekit::stepAlike(a, b, 3, 9);
    // The kinds' own fields show in the hash.
    cgvScene = b;
    uint64_t before = cgvStateHash(b);
    // The bridge is the only portal in row 5; raising its level must change the hash.
    auto *bridgeBack = static_cast<Portal *>(b->map.rowPortals[5].data[0].p);
    bridgeBack->level++;
    EXPECT_NE(cgvStateHash(b), before);
    bridgeBack->level--;
    const char *name = station->s.d.name;
    // Only the name pointer is swapped; the hash follows the text, and restoring it brings the
    // hash back.
    station->s.d.name = "Another Name";
    EXPECT_NE(cgvStateHash(b), before) << "a station's name is state";
    station->s.d.name = name;
    EXPECT_EQ(cgvStateHash(b), before);
    // A Train Core whose first row holds a train is saved without the empty row.
    back->depot.rows.data[0] = value64P(rtk::fakeTrain());
    // With row 0 holding a train the record drops its empty-row marker: five words, the fourth
    // (byte 12) the orientation 1 alone, the fifth (byte 16) the selected type 5.
    std::vector<uint8_t> record = structurekit::bytesOf([](OutputStream *o, void *core) {
        cgvTrainCoreWrite(static_cast<CGVStructure *>(core), o);
    }, &back->depot.s);
    // Restored so ending the scene does not meet the fake train.
    back->depot.rows.data[0] = value64P(nullptr);
    ASSERT_EQ(record.size(), 20u);
    EXPECT_EQ(record[12], 1) << "orientation 1, no empty row";
    EXPECT_EQ(record[16], 5);
    rtk::RailTest::endScene(b);
    rtk::RailTest::endScene(a);
}

TEST_F(RailTest, TwoRailwaysInLockstepAgree) {
    // The second scene is a spare record; each is built by pointing cgvScene at it before game()
    // and buildRailway().
    CGVScene *a = cgvScene, *b = sceneSpareRecord();
    for (CGVScene *s : {a, b}) {
        cgvScene = s;
        game();
        buildRailway();
    }
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    for (int round = 0; round < 3; round++) {
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            for (int i = 0; i < 7; i++) sceneStep(s);
            auto *t = reinterpret_cast<TrainStation *>(s->map.owners[24][20]);
            NetTSDisconnect off{t->s.id};
            // In round 1 both scenes disconnect their station after stepping; the hashes must
            // still agree afterwards.
            if (round == 1) netTSDisconnect(cgvScene, &off);
        }
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    endScene(b);
    endScene(a);
}

TEST_F(RailTest, BadDepotRecordsAreRefused) {
    game();
    placeCore(10, 10, 0);
    // Each refused record must leave the scene's hash unchanged, so a failed read may not leave
    // tiles or owners behind.
    uint64_t before = cgvStateHash(cgvScene);
    struct Case {
        bool core;
        std::vector<uint32_t> words;
        const char *message;
    };
    // Turntable records are version, x, y and orientation; core records add a fifth word, the
    // vehicle type, and take version 2. 0xFFFFFFFF is read as column -1, and 11, 11 lies inside
    // the core placed at 10, 10.
    const Case cases[] = {
        {false, {1, 5, 5, 0}, "Unsupported version 1"},
        {false, {0, 5, 5, 4}, "Turntable orientation 4"},
        {false, {0, 0xFFFFFFFFu, 5, 0}, "Turntable outside the map at -1, 5"},
        {false, {0, 5, 900000, 0}, "Turntable outside the map at 5, 900000"},
        {false, {0, 11, 11, 0}, "Turntable on an occupied tile at 11, 11"},
        {true, {3, 30, 30, 0, 1}, "Unsupported version 3"},
        {true, {2, 30, 30, 4, 1}, "Train Core flags 0x4"},
        {true, {2, 30, 30, 0, 1}, "Second Train Core at 30, 30"},
    };
    for (const Case &c : cases) {
        Failure f = failureOf([&] {
            InputStream in = memoryInputStream(c.words.size() * 4, c.words.data());
            if (c.core)
                cgvTrainCoreRead(cgvScene, &in, cgvScene->coreIndustry);
            else
                cgvTurntableRead(cgvScene, &in, nullptr);
        });
        EXPECT_EQ(f.type, EX_BAD_DATA) << c.message;
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(cgvStateHash(cgvScene), before) << c.message;
    }
    // With the core gone, core records pass the second-core check and reach the map checks.
    dispose(&cgvScene->coreStructure[0]);
    // Without a Train Core: off the map and occupied tiles; an unknown vehicle type falls
    // back to 1.
    TrainStation *t = station(31, 33, 2);
    // 0xFFFFFFFE is read as -2; the station at 31, 33 sits inside the footprint of a core at 30,
    // 30.
    const Case more[] = {
        {true, {2, 0xFFFFFFFEu, 30, 0, 1}, "Train Core outside the map at -2, 30"},
        {true, {2, 30, 30, 0, 1}, "Train Core on an occupied tile at 31, 33"},
    };
    for (const Case &c : more) {
        Failure f = failureOf([&] {
            InputStream in = memoryInputStream(c.words.size() * 4, c.words.data());
            cgvTrainCoreRead(cgvScene, &in, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene));
        });
        EXPECT_EQ(f.message, c.message);
    }
    dispose(&t->s.d);
    // Word 3 is 1: orientation 1 without the empty-row marker; vehicle type 4000 is unknown and
    // becomes 1.
    uint32_t words[5] = {2, 30, 30, 1, 4000};
    InputStream in = memoryInputStream(sizeof words, words);
    auto *core = reinterpret_cast<TrainCore *>(cgvTrainCoreRead(cgvScene, &in, cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene)));
    EXPECT_EQ(core->selectedType, 1u);
    EXPECT_EQ(core->depot.rows.count, 0u) << "no empty row saved";
    EXPECT_EQ(core->depot.orientation, 1);
    dispose(&cgvScene->disposable);
}

// Trains leave a depot through its exits: a search from the Train Core's twelve exits and
// from a turntable's one finds the track that leads away to a station.
TEST_F(RailTest, PathsLeaveThroughTheDepotExits) {
    game();
    CGVMap *map = &cgvScene->map;
    TrainCore *core = placeCore(10, 10, 0);
    Turntable *tt = turntable(10, 20, 0);
    // Track tiles along row 11 from column 14 to 20 and along row 20 from column 11 to 20 lead to
    // the two stations.
    for (int32_t x = 14; x <= 20; x++) cgvMapSetTile(map, x, 11, 0x00610001u);
    for (int32_t x = 11; x <= 20; x++) cgvMapSetTile(map, x, 20, 0x00610001u);
    TrainStation *east = station(18, 11, 2), *south = station(18, 20, 2);
    struct Case {
        CGVDepot *depot;
        TrainStation *target;
        int32_t firstX, firstY;
    };
    // From the core the first step is at 13, 11, on its east side; from the turntable it is its
    // own tile 10, 20; both head in direction 2.
    for (const Case &c : {Case{&core->depot, east, 13, 11}, Case{&tt->depot, south, 10, 20}}) {
        CGVPathStep exits[16];
        uint32_t n = c.depot->exits(c.depot, exits, 16);
        // The search starts from all n exits, accepts the target station's own structure and has
        // no cost limit (~0ull); kind 0 is the found result asserted next.
        CGVPathResult r = cgvPathSearch(&map->paths, nullptr, uint8_t(n), exits, false, c.target->s.flags,
                                        cgvPathTargetSame, &c.target->s, ~0ull, 0);
        ASSERT_EQ(r.kind, 0u);
        CGVPath path;
        cgvPathInit(&path, &map->paths, nullptr, nullptr, 0, r);
        ASSERT_GT(cgvPathCount(&path), 2u);
        const CGVPathStep *first = cgvPathGetStep(&path, 0);
        EXPECT_EQ(first->x, c.firstX);
        EXPECT_EQ(first->y, c.firstY);
        EXPECT_EQ(first->direction, 2u);
        dispose(&path.d);
    }
    dispose(&cgvScene->disposable);
}
