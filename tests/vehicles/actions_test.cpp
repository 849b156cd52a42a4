// The train actions through the action layer, each run on two scenes built alike and fed
// the same records: what each changes, what each refuses (with its popup or error line and
// no change at all), and that the two scenes always agree.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/Refusal.h"
#include "src/vehicles/TrainActions.h"
#include "testkit/FailureKit.h"
#include "testkit/TrainTestKit.h"

// Tests the train actions by feeding each network record through cgvNetActionImpl in two scenes
// built by the same function, then comparing state hashes. Each test builds both scenes with
// build(), changes both alike with both(), and sends a record with act(), which runs scene b first
// and scene a last, so the results the test inspects come from scene a. The helpers refusedWith,
// refusedWithPopup and unchanged each take a state hash before the record and require it to be the
// same afterwards. The last tests step both scenes and check that loading, unloading and shunting
// keep the two in agreement, including across a save and load.
extern const KivDeclaration KIV_STRUCT_NetCloneTrain, KIV_STRUCT_NetDelVehicles, KIV_STRUCT_NetTrainBuild,
    KIV_STRUCT_NetTrainDepotShift, KIV_STRUCT_NetTrainRearrange, KIV_STRUCT_NetTrainGo, KIV_STRUCT_NetTrainTurn,
    KIV_STRUCT_NetReturnToCore, KIV_STRUCT_NetOrderSkip, KIV_STRUCT_NetOrderCreate, KIV_STRUCT_NetOrderModify,
    KIV_STRUCT_NetRetarget, KIV_STRUCT_NetDelOrder, KIV_STRUCT_NetOrderCopy, KIV_STRUCT_NetShunt,
    KIV_STRUCT_NetUnshunt;

namespace {


// Every refusal popup goes here through recordPopup once SetUp installs the hook, so a test can
// count the popups and read their text; act clears it between the two scenes.
std::vector<std::string> popups;
void recordPopup(const char *text) { popups.push_back(text); }

// The core with an empty first row and a well-filled stock, a loop and two stations.
trainkit::Line world() {
    trainkit::Line l = trainkit::line(2, 2);
    CGVIndustry *stock = l.depot->d.s.industry;
    for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) {
        stock->capacity[g] = 100000000;
        stock->stock[g] = 10000000;
    }
    // Pushes a null entry as row 0 of the depot, so the depot starts with an empty first row;
    // trains added later by trainIn land in rows 1, 2 and so on.
    aListAdd(&l.depot->d.rows, value64P(nullptr));
    return l;
}

// Returns the train in row i, or null both for an empty row and for an index at or past the row
// count.
Train *row(trainkit::TestDepot *depot, uint32_t i) {
    return i < depot->d.rows.count ? static_cast<Train *>(depot->d.rows.data[i].p) : nullptr;
}

// Lists the vehicle types from front to back, so a test can compare a whole train with one vector.
std::vector<uint32_t> typesOf(Train *t) {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < trainVehicleCount(t); i++) v.push_back(trainGetVehicle(t, i)->type);
    return v;
}

class TrainActionTest : public trainkit::TrainTest {
protected:
    // Scene a is the one the test reads and the one left current; scene b receives every record
    // first and exists only for hash comparison.
    CGVScene *a = nullptr, *b = nullptr;
    trainkit::Line la{}, lb{};  // the world in each scene

    // Resets the popup list and the action link and installs recordPopup before any test body, so
    // no popups or link state carry over between tests.
    void SetUp() override {
        trainkit::TrainTest::SetUp();
        popups.clear();
        cgvNetActionLink = CGVNetActionLink{};
        cgvRefusalHooks.popup = recordPopup;
    }
    // Ends scene b first, then makes scene a current before disposing it. The scene pointers are
    // null-checked, so a test that sets b to null itself (the save and load test does) is not
    // ended twice.
    void TearDown() override {
        cgvRefusalHooks.popup = nullptr;
        if (b) end(b);
        if (a) {
            cgvScene = a;
            dispose(&a->disposable);
        }
        trainkit::TrainTest::TearDown();
    }

    // Two scenes built by the same function; the test then runs in the first.
    template <class F> void build(F &&f) {
        // Scene a is the scene the base fixture made current, and scene b is a spare record. Each
        // is made current in turn while game() and the builder run, and the result goes into la or
        // lb.
        a = cgvScene;
        b = sceneSpareRecord();
        for (CGVScene *s : {a, b}) {
            cgvScene = s;
            game();
            (s == a ? la : lb) = f();
        }
        // Leaves scene a current so the test body and its checks act on the first scene.
        cgvScene = a;
    }
    // Runs the same change in both scenes, b first and a last, each with its own world line, so
    // the hashes stay equal and scene a ends current.
    template <class F> void both(F &&f) {
        cgvScene = b;
        f(lb);
        cgvScene = a;
        f(la);
    }

    // Runs the record in both scenes (the first last, so that what it shows and prints is
    // what the test sees) and returns what it printed; the scenes must agree after it.
    template <class R> std::string act(const KivDeclaration &d, R record) {
        // cgvTrainBuildRow is one global rather than a field of either scene. It is saved here and
        // restored after scene b runs, so scene a's run starts from the same build row. Without
        // this, a build in b that moves the row would make a behave differently.
        int32_t buildRow = cgvTrainBuildRow;
        cgvScene = b;
        // Scene b's stderr and popups are captured and then dropped, so the returned text and the
        // popup list describe scene a's run only.
        testing::internal::CaptureStderr();
        cgvNetActionImpl(cgvScene, &d, &record);
        testing::internal::GetCapturedStderr();
        cgvTrainBuildRow = buildRow;
        popups.clear();
        cgvScene = a;
        testing::internal::CaptureStderr();
        cgvNetActionImpl(cgvScene, &d, &record);
        std::string err = testing::internal::GetCapturedStderr();
        // The two scenes must hash alike after every record, whether it was applied or refused;
        // the record's declaration name marks which one failed.
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << d.name;
        return err;
    }
    // A record refused with the error line: nothing changes.
    template <class R> void refusedWith(const KivDeclaration &d, R record, const char *line) {
        // Takes the hash before the record and checks it after. With the error-line check and an
        // empty popup list, this shows a refused record changed nothing and told the player
        // nothing.
        uint64_t before = cgvStateHash(a);
        std::string err = act(d, record);
        EXPECT_NE(err.find(line), std::string::npos) << d.name << ": " << err;
        EXPECT_TRUE(popups.empty()) << d.name;
        EXPECT_EQ(cgvStateHash(a), before) << d.name;
    }
    // A refusal the player could cause: the popup, and nothing changes.
    template <class R> void refusedWithPopup(const KivDeclaration &d, R record, const char *text) {
        // Requires exactly one popup in scene a. ASSERT stops the test before popups[0] is read
        // when there is none.
        uint64_t before = cgvStateHash(a);
        act(d, record);
        ASSERT_EQ(popups.size(), 1u) << d.name;
        EXPECT_NE(popups[0].find(text), std::string::npos) << popups[0];
        EXPECT_EQ(cgvStateHash(a), before) << d.name;
    }
    // Requires a record with no error line, no popup and no change. This fits records that are
    // accepted but have nothing to act on, such as an index past the orders.
    template <class R> void unchanged(const KivDeclaration &d, R record) {
        uint64_t before = cgvStateHash(a);
        std::string err = act(d, record);
        EXPECT_EQ(err, "") << d.name;
        EXPECT_TRUE(popups.empty()) << d.name;
        EXPECT_EQ(cgvStateHash(a), before) << d.name;
    }
    // Gives the id of the depot structure in scene a; ids match across the scenes because both are
    // built alike, so the same record fits both.
    uint32_t coreID() { return la.depot->d.s.id; }
    CGVIndustry *stock() { return la.depot->d.s.industry; }
};

using A = TrainActionTest;

}  // namespace

// Tests building: first into the empty row 0, then appending to that train, then a slot past the
// rows. Afterwards it checks the refusals for bad types, a full train and lacking Metal.
TEST_F(A, BuildFillsTheBuildRowOrMakesATrainAtTheFront) {
    build(world);
    const RailVehicleTypeInfo *kobold = railVehicleTypeInfo(RVT_KOBOLD);
    int32_t metal = stock()->stock[GOOD_METAL];
    // The record's second field is the row slot: 0 names the empty first row, which takes the new
    // Kobold, and the Kobold's Metal cost leaves the stock.
    act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{RVT_KOBOLD, 0});
    Train *first = row(la.depot, 0);
    ASSERT_NE(first, nullptr) << "the empty first row takes the new train";
    EXPECT_EQ(la.depot->d.rows.count, 1u);
    EXPECT_EQ(stock()->stock[GOOD_METAL], metal - kobold->cost[GOOD_METAL]);
    EXPECT_EQ(cgvTrainBuildRow, 0) << "the local player's build row names a row";
    // Building again into slot 0 adds the flatcar behind the Kobold instead of making a second
    // train.
    act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(RVT_FLATCAR), 0});
    EXPECT_EQ(typesOf(first), (std::vector<uint32_t>{RVT_KOBOLD, RVT_FLATCAR}));
    // A slot past the rows makes a new train at the front; the build row follows its train.
    act(KIV_STRUCT_NetTrainBuild, NetTrainBuild{RVT_KOBOLD, 9});
    EXPECT_EQ(la.depot->d.rows.count, 2u);
    EXPECT_EQ(row(la.depot, 1), first);
    EXPECT_EQ(cgvTrainBuildRow, 1);

    // An out-of-range type, positive or negative, is refused with an error line that prints the
    // value in decimal, with no popup and no change.
    refusedWith(KIV_STRUCT_NetTrainBuild, NetTrainBuild{0x1006, 0}, "Cannot build illegal rail vehicle type 4102\n");
    refusedWith(KIV_STRUCT_NetTrainBuild, NetTrainBuild{-1, 1}, "Cannot build illegal rail vehicle type -1\n");
    // Fills the first train, now in row 1, up to TRAIN_MAX_VEHICLES in both scenes, so one more
    // vehicle would pass the limit and the build must be refused with a popup.
    both([](trainkit::Line &l) {
        Train *t = row(l.depot, 1);
        while (trainVehicleCount(t) < TRAIN_MAX_VEHICLES) trainAddVehicle(t, RVT_FLATCAR_SMALL);
    });
    refusedWithPopup(KIV_STRUCT_NetTrainBuild, NetTrainBuild{int32_t(RVT_FLATCAR), 1}, "The train would become too long.");
    // Leaves only 1000 Metal in both scenes, which the next check needs to be too little for a
    // Kobold; the popup must start with the lack and name Metal.
    both([](trainkit::Line &l) { l.depot->d.s.industry->stock[GOOD_METAL] = 1000; });
    refusedWithPopup(KIV_STRUCT_NetTrainBuild, NetTrainBuild{RVT_KOBOLD, 0}, "You are lacking ");
    EXPECT_NE(popups[0].find("Metal to build this vehicle."), std::string::npos) << popups[0];
}

TEST_F(A, BuildAndCloneWithoutATrainCoreAreRefused) {
    // Builds a world with one Kobold train and then clears the scene's core structure, so any
    // action that needs the Train Core finds none.
    build([] {
        trainkit::Line l = world();
        Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD});
        (void)t;
        cgvScene->coreStructure = nullptr;
        return l;
    });
    uint32_t id = row(la.depot, 1)->id;
    refusedWith(KIV_STRUCT_NetTrainBuild, NetTrainBuild{RVT_KOBOLD, 0}, "without a Train Core\n");
    refusedWith(KIV_STRUCT_NetCloneTrain, NetCloneTrain{id}, "without a Train Core\n");
    // Puts the core structure back in both scenes after the refusals.
    both([](trainkit::Line &l) { cgvScene->coreStructure = &l.depot->d.s.d; });
}

TEST_F(A, CloneCopiesTypesAndOrdersDeleteRefundsLoadsAndMetal) {
    // Gives the train one order and an ore load of 30000 in its hopper, then recomputes it so the
    // derived values match the changed load.
    build([] {
        trainkit::Line l = world();
        Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_FLATCAR, RVT_HOPPER});
        trainInsertOrder(t, 0, &l.a->s, 1);
        TrainVehicle *v = trainGetVehicle(t, 2);
        v->cargo = RES_ORE;
        v->load = 30000;
        trainRecompute(t);
        return l;
    });
    Train *t = row(la.depot, 1);
    // The clone takes the empty row 0. It gets the same vehicle types and the one order, but no
    // cargo: the hopper copy's load is 0.
    act(KIV_STRUCT_NetCloneTrain, NetCloneTrain{t->id});
    Train *copy = row(la.depot, 0);
    ASSERT_NE(copy, t);
    EXPECT_EQ(typesOf(copy), typesOf(t));
    EXPECT_EQ(trainGetVehicle(copy, 2)->load, 0u);
    EXPECT_EQ(trainOrderCount(copy), 1u);

    // The ore goes back up to the capacity only; the hopper's Metal comes back.
    both([](trainkit::Line &l) { l.depot->d.s.industry->stock[GOOD_ORE] = l.depot->d.s.industry->capacity[GOOD_ORE] - 1000; });
    int32_t metal = stock()->stock[GOOD_METAL];
    // Removes vehicle 2 (the hopper) alone; the false flag keeps the vehicles after it, of which
    // there are none here.
    act(KIV_STRUCT_NetDelVehicles, NetDelVehicles{t->id, 2, false});
    EXPECT_EQ(stock()->stock[GOOD_ORE], stock()->capacity[GOOD_ORE]);
    EXPECT_EQ(stock()->stock[GOOD_METAL], metal + railVehicleTypeInfo(RVT_HOPPER)->cost[GOOD_METAL]);
    EXPECT_EQ(typesOf(t), (std::vector<uint32_t>{RVT_KOBOLD, RVT_FLATCAR}));
    // After that delete the train has two vehicles, so index 2 is past its end and the record
    // leaves everything as it is.
    unchanged(KIV_STRUCT_NetDelVehicles, NetDelVehicles{t->id, 2, true});
    uint32_t id = t->id;
    // Deleting from index 0 with the flag set takes every vehicle: the train leaves the id map and
    // its row goes, leaving only the clone's row.
    act(KIV_STRUCT_NetDelVehicles, NetDelVehicles{id, 0, true});
    EXPECT_EQ(cgvIDMapGet(&a->trainIDs, id), nullptr) << "a train without vehicles goes";
    EXPECT_EQ(la.depot->d.rows.count, 1u);
}

TEST_F(A, DepotShiftMovesRowsAndTheBuildRowFollows) {
    // Each case gives the rows before the shift and the expected rows and build row after. Letters
    // are looked up by position in the scene's train list, so they stay the same while rows move.
    struct Case {
        const char *rows;  // trains A, B, C by letter, '-' an empty row
        char train;
        bool down;
        int32_t buildRow;
        const char *after;
        int32_t buildAfter;
    };
    // Up moves the train to row 0: "ABC" with C up gives "CAB". Down moves it to the end and
    // leaves an empty row 0 when the top moved: "ABC" with A down gives "-BCA". An empty row 0
    // disappears when a train moves up into it: "-BC" with B up gives "BC". The build row follows
    // the row it named; for example, with row 0 named, C up gives 1 because A moved down. A shift
    // with nowhere to go, and a build row of -1, stay as they are.
    const Case cases[] = {
        {"ABC", 'C', false, 2, "CAB", 0},  {"ABC", 'C', false, 0, "CAB", 1}, {"ABC", 'B', false, 2, "BAC", 2},
        {"-BC", 'B', false, 2, "BC", 1},   {"-BC", 'C', false, 1, "CB", 1},  {"ABC", 'A', true, 0, "-BCA", 3},
        {"ABC", 'A', true, 1, "-BCA", 1},  {"ABC", 'B', true, 1, "ACB", 2},  {"ABC", 'B', true, 2, "ACB", 1},
        {"ABC", 'C', true, -1, "ABC", -1}, {"ABC", 'A', false, -1, "ABC", -1},
    };
    build([] {
        trainkit::Line l = world();
        for (int i = 0; i < 3; i++) trainkit::trainIn(l.depot, {RVT_KOBOLD});
        return l;
    });
    // Returns the trains in the scene's train list order; the Line is unused because the current
    // scene decides which list is read.
    auto trains = [](trainkit::Line &l) {
        std::vector<Train *> t;
        for (uint32_t i = 0; i < cgvScene->map.trains.count; i++)
            t.push_back(static_cast<Train *>(cgvScene->map.trains.data[i].p));
        return t;
    };
    // Writes scene a's rows as letters, where a train's letter is its index in the train list and
    // '-' stands for an empty row, to compare with the case's text.
    auto rowsText = [&] {
        std::string s;
        std::vector<Train *> t = trains(la);
        for (uint32_t i = 0; i < la.depot->d.rows.count; i++) {
            Train *r = row(la.depot, i);
            s += r ? char('A' + (std::find(t.begin(), t.end(), r) - t.begin())) : '-';
        }
        return s;
    };
    for (const Case &c : cases) {
        // Rebuilds the rows in both scenes from the case's text, using the same three trains, so
        // every case starts from its own layout.
        both([&](trainkit::Line &l) {
            std::vector<Train *> t = trains(l);
            aListClear(&l.depot->d.rows);
            for (const char *p = c.rows; *p; p++) aListAdd(&l.depot->d.rows, value64P(*p == '-' ? nullptr : t[*p - 'A']));
        });
        cgvTrainBuildRow = c.buildRow;
        act(KIV_STRUCT_NetTrainDepotShift, NetTrainDepotShift{coreID(), trains(la)[c.train - 'A']->id, c.down});
        EXPECT_EQ(rowsText(), c.after) << c.rows << " " << c.train << (c.down ? " down" : " up");
        EXPECT_EQ(cgvTrainBuildRow, c.buildAfter) << c.rows << " " << c.train << (c.down ? " down" : " up");
    }
    // Naming a halt instead of a depot as the structure is refused with an error line that names
    // the structure.
    refusedWith(KIV_STRUCT_NetTrainDepotShift, NetTrainDepotShift{la.a->s.id, trains(la)[0]->id, true},
                "Structure Halt (id=");
    // A train of no row of the depot: nothing.
    both([](trainkit::Line &l) { trainNewL(__func__, "tests", __LINE__, cgvScene, nullptr, false); });
    unchanged(KIV_STRUCT_NetTrainDepotShift, NetTrainDepotShift{coreID(), trains(la)[3]->id, true});
}

TEST_F(A, RearrangeSplitsJoinsAndReordersAndChecksEveryIndex) {
    // Adds a second train, then takes it out of the depot, so rearranging it in the core depot
    // finds it in no row.
    build([] {
        trainkit::Line l = world();
        Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_FLATCAR, RVT_HOPPER, RVT_TANKER});
        trainInsertOrder(t, 0, &l.a->s, 1);
        // A train that stands in no depot.
        trainkit::trainIn(l.depot, {RVT_KOBOLD});
        Train *out = static_cast<Train *>(cgvScene->map.trains.data[1].p);
        trainSetDepot(out, nullptr);
        return l;
    });
    Train *t = row(la.depot, 1);
    Train *outside = static_cast<Train *>(a->map.trains.data[1].p);
    // Kept to show later that a refused rearrange to a new train uses no train id.
    uint32_t nextID = a->trainIDs.next;
    // The faults: an index past the vehicles, a train of no row of this depot.
    refusedWith(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, -1, 4, 0, false},
                "Invalid source vehicle 4 for NetTrainRearrange\n");
    refusedWith(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, -1, 0xFFFF, 0, true},
                "Invalid source vehicle 65535");
    refusedWith(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), outside->id, -1, 0, 0, false},
                " is not in depot ");
    refusedWith(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, -7, 0, 0, false},
                "Invalid target slot -7 for NetTrainRearrange\n");
    refusedWith(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{la.a->s.id, t->id, -1, 0, 0, false},
                "is not a depot\n");
    // A new train takes vehicles at its position 0 only: nothing else is made.
    unchanged(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, -1, 1, 1, true});
    EXPECT_EQ(a->trainIDs.next, nextID);

    // Within the train: the hopper to the second place.
    act(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, -2, 2, 1, false});
    EXPECT_EQ(typesOf(t), (std::vector<uint32_t>{RVT_KOBOLD, RVT_HOPPER, RVT_FLATCAR, RVT_TANKER}));
    // Split off at the back with its orders.
    act(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, -1, 2, 0, true});
    ASSERT_EQ(la.depot->d.rows.count, 3u);
    Train *tail = row(la.depot, 2);
    EXPECT_EQ(typesOf(tail), (std::vector<uint32_t>{RVT_FLATCAR, RVT_TANKER}));
    EXPECT_EQ(trainOrderCount(tail), 1u);
    // Into the empty first row: a new train at the front.
    act(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), tail->id, 0, 1, 0, false});
    EXPECT_EQ(typesOf(row(la.depot, 0)), std::vector<uint32_t>{RVT_TANKER});
    // Joining a train that would pass 255 vehicles is refused.
    both([](trainkit::Line &l) {
        Train *f = row(l.depot, 0);
        while (trainVehicleCount(f) < TRAIN_MAX_VEHICLES) trainAddVehicle(f, RVT_FLATCAR_SMALL);
    });
    refusedWithPopup(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), t->id, 0, 1, 0, false},
                     "Cannot move vehicle(s) because the target train would be too long");
    // The whole of a train moved into another leaves no empty train behind.
    uint32_t id = tail->id;
    // Moving the flatcar-only train from vehicle 0 with the flag set into row 1 at position 2
    // moves all of it. The empty train leaves the id map, and t ends as Kobold, hopper, flatcar.
    act(KIV_STRUCT_NetTrainRearrange, NetTrainRearrange{coreID(), id, 1, 0, 2, true});
    EXPECT_EQ(cgvIDMapGet(&a->trainIDs, id), nullptr);
    EXPECT_EQ(typesOf(t), (std::vector<uint32_t>{RVT_KOBOLD, RVT_HOPPER, RVT_FLATCAR}));
}

TEST_F(A, SwitchesAndOrders) {
    // Gives t two orders, a first and b second, plus a second train that is used later as a copy
    // target and for a skip that should do nothing.
    build([] {
        trainkit::Line l = world();
        Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_HOPPER});
        trainInsertOrder(t, 0, &l.a->s, 1);
        trainInsertOrder(t, 1, &l.b->s, 2);
        trainkit::trainIn(l.depot, {RVT_KOBOLD});
        return l;
    });
    Train *t = row(la.depot, 1), *other = row(la.depot, 2);
    uint32_t id = t->id, sa = la.a->s.id, sb = la.b->s.id;
    // Sets go and turn. Return-to-core sets mode 1 and turns go back on after go was switched off;
    // clearing it sets mode 0.
    act(KIV_STRUCT_NetTrainGo, NetTrainGo{id, true});
    EXPECT_EQ(t->go, 1);
    act(KIV_STRUCT_NetTrainTurn, NetTrainTurn{id, true});
    EXPECT_EQ(t->turn, 1);
    act(KIV_STRUCT_NetTrainGo, NetTrainGo{id, false});
    act(KIV_STRUCT_NetReturnToCore, NetReturnToCore{id, true});
    EXPECT_EQ(t->mode, 1u);
    EXPECT_EQ(t->go, 1);
    act(KIV_STRUCT_NetReturnToCore, NetReturnToCore{id, false});
    EXPECT_EQ(t->mode, 0u);

    // Creation: after the order at index, first past the orders; bad fields refused.
    act(KIV_STRUCT_NetOrderCreate, NetOrderCreate{id, 0, sb, 0, 3, 5, 2, false, 1, true});
    ASSERT_EQ(trainOrderCount(t), 3u);
    const TrainOrder *o = trainGetOrder(t, 1);
    EXPECT_EQ(o->target, &la.b->s);
    EXPECT_EQ(o->resourceMask, 8u);
    EXPECT_EQ(o->waiting, 5);
    EXPECT_EQ(o->autoStop, 1);
    EXPECT_EQ(o->waitForAnyAmount, 1);
    // Index 7 is past the orders, so the order goes first. Resource -1 gives the full mask, and
    // the flag sets selfDestruct. The orders now target a, a, b, b.
    act(KIV_STRUCT_NetOrderCreate, NetOrderCreate{id, 7, sa, 1, -1, 0, 255, true, 0, false});
    EXPECT_EQ(trainGetOrder(t, 0)->resourceMask, 0xFFFFFFFFu);
    EXPECT_EQ(trainGetOrder(t, 0)->selfDestruct, 1);
    // A resource index of 16, a loading mode outside 0 to 2 (3 or -1) and an auto stop of 3 are
    // each refused with their own error line.
    refusedWith(KIV_STRUCT_NetOrderCreate, NetOrderCreate{id, 0, sa, 1, 16, 0, 0, false, 0, false},
                "Cannot create order with bad resource index 16\n");
    refusedWith(KIV_STRUCT_NetOrderCreate, NetOrderCreate{id, 0, sa, 3, 0, 0, 0, false, 0, false},
                "Cannot create order with bad loading mode 3\n");
    refusedWith(KIV_STRUCT_NetOrderCreate, NetOrderCreate{id, 0, sa, -1, 0, 0, 0, false, 0, false},
                "Cannot create order with bad loading mode -1\n");
    refusedWith(KIV_STRUCT_NetOrderCreate, NetOrderCreate{id, 0, sa, 1, 0, 0, 0, false, 3, false},
                "Cannot create order with bad auto stop 3\n");

    // Skipping: back from the first of four orders to the last.
    both([](trainkit::Line &l) { row(l.depot, 1)->currentOrder = 0; });
    act(KIV_STRUCT_NetOrderSkip, NetOrderSkip{id, true});
    EXPECT_EQ(t->currentOrder, 3u);
    act(KIV_STRUCT_NetOrderSkip, NetOrderSkip{id, false});
    EXPECT_EQ(t->currentOrder, 0u);
    act(KIV_STRUCT_NetOrderSkip, NetOrderSkip{other->id, false});

    // Modification, by property.
    struct Mod {
        int8_t property;
        uint8_t value;
        uint32_t TrainOrder::*field32;
        uint8_t TrainOrder::*field8;
        uint32_t expect;
    };
    // Worked values: property 0 with value 9 ends as loading mode 2. Property 1 with 200 gives the
    // full mask, while 4 gives 16 (1 << 4). Property 4 with 3 gives selfDestruct 1, and property 5
    // with 200 gives autoStop 2.
    const Mod mods[] = {
        {0, 9, &TrainOrder::loadingMode, nullptr, 2},        {1, 200, &TrainOrder::resourceMask, nullptr, 0xFFFFFFFFu},
        {1, 4, &TrainOrder::resourceMask, nullptr, 16},      {2, 7, nullptr, &TrainOrder::waiting, 7},
        {3, 9, nullptr, &TrainOrder::loadAmount, 9},         {4, 3, nullptr, &TrainOrder::selfDestruct, 1},
        {5, 200, nullptr, &TrainOrder::autoStop, 2},         {6, 0, nullptr, &TrainOrder::waitForAnyAmount, 0},
    };
    for (const Mod &m : mods) {
        act(KIV_STRUCT_NetOrderModify, NetOrderModify{id, 2, m.property, m.value});
        const TrainOrder *q = trainGetOrder(t, 2);
        // Each case names either a 32-bit or an 8-bit field through a member pointer, and the one
        // that is not null is read.
        EXPECT_EQ(m.field32 ? q->*m.field32 : q->*m.field8, m.expect) << int(m.property);
    }
    // Order index 0xFFFFFFFF names the current order, which is order 0 after the skips.
    act(KIV_STRUCT_NetOrderModify, NetOrderModify{id, 0xFFFFFFFFu, 2, 44});
    EXPECT_EQ(trainGetOrder(t, 0)->waiting, 44) << "the current order";
    // Index 4 is past the four orders, and properties 7 and -1 are outside the cases above; each
    // is accepted with nothing changed.
    unchanged(KIV_STRUCT_NetOrderModify, NetOrderModify{id, 4, 2, 1});
    unchanged(KIV_STRUCT_NetOrderModify, NetOrderModify{id, 0, 7, 1});
    unchanged(KIV_STRUCT_NetOrderModify, NetOrderModify{id, 0, -1, 1});

    // Retargeting every order of the same target; the new target is watched.
    ASSERT_EQ(trainGetOrder(t, 0)->target, &la.a->s);
    ASSERT_EQ(trainGetOrder(t, 1)->target, &la.a->s);
    // The true flag retargets every order that shares order 0's target, so orders 0 and 1 move
    // from a to the depot while order 2 keeps b.
    act(KIV_STRUCT_NetRetarget, NetRetarget{id, 0, coreID(), true});
    EXPECT_EQ(trainGetOrder(t, 0)->target, &la.depot->d.s);
    EXPECT_EQ(trainGetOrder(t, 1)->target, &la.depot->d.s);
    EXPECT_EQ(trainGetOrder(t, 2)->target, &la.b->s);
    act(KIV_STRUCT_NetRetarget, NetRetarget{id, 2, sa, false});
    EXPECT_EQ(trainGetOrder(t, 2)->target, &la.a->s);
    // Clears the station's tiles from the owner map and disposes it in both scenes. Order 2,
    // retargeted to it, must lose its target, and the scenes must still agree.
    both([](trainkit::Line &l) {
        CGVStructure *s = &l.a->s;
        for (int32_t x = s->x; x < s->x + s->width; x++) cgvScene->map.owners[s->y][x] = nullptr;
        dispose(&s->d);
    });
    EXPECT_EQ(trainGetOrder(t, 2)->target, nullptr) << "the new target's removal clears the order";
    EXPECT_EQ(cgvStateHash(a), cgvStateHash(b));
    // Order index 9 and the target id 0xDEAD name nothing in this scene, and the record changes
    // nothing.
    unchanged(KIV_STRUCT_NetRetarget, NetRetarget{id, 9, 0xDEAD, false});

    // Copying: a train's orders onto itself stay; onto another train they replace its own.
    uint32_t n = trainOrderCount(t);
    // Copying a train's orders onto itself is accepted and leaves the count as it was.
    unchanged(KIV_STRUCT_NetOrderCopy, NetOrderCopy{id, id});
    EXPECT_EQ(trainOrderCount(t), n);
    act(KIV_STRUCT_NetOrderCopy, NetOrderCopy{other->id, id});
    EXPECT_EQ(trainOrderCount(other), n);

    // Deleting one order, then all; past the orders nothing.
    act(KIV_STRUCT_NetDelOrder, NetDelOrder{id, 0});
    EXPECT_EQ(trainOrderCount(t), n - 1);
    unchanged(KIV_STRUCT_NetDelOrder, NetDelOrder{id, 17});
    act(KIV_STRUCT_NetDelOrder, NetDelOrder{id, 0xFFFFFFFFu});
    EXPECT_EQ(trainOrderCount(t), 0u);
    unchanged(KIV_STRUCT_NetOrderSkip, NetOrderSkip{id, true});
}

TEST_F(A, ShuntSetsBothTrainsUpAndRefusesTheSameTrainTwice) {
    build([] {
        trainkit::Line l = world();
        trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_HOPPER, RVT_TANKER});
        trainkit::trainIn(l.depot, {RVT_DODO, RVT_FLATCAR});
        return l;
    });
    Train *t = row(la.depot, 1), *u = row(la.depot, 2);
    // Starts from a zeroed record and changes one field at a time, so each refusal below has a
    // single cause.
    NetShunt r{};
    r.depot = coreID();
    r.trainA = t->id;
    r.trainB = t->id;
    r.sendA[0] = 2;
    // The same train as both A and B is refused with an error line.
    refusedWith(KIV_STRUCT_NetShunt, r, "Cannot shunt train");
    r.trainB = 0;
    // Marks vehicles 0 to 2, the whole three-vehicle train, with no partner.
    r.sendA[0] = 7;  // every vehicle of a train alone
    refusedWith(KIV_STRUCT_NetShunt, r, "without a partner");
    r.sendA[0] = 0;
    // sendA[7] bit 0 is bit 224 (7 times 32), past t's three vehicles, so no real vehicle is
    // marked.
    r.sendA[7] = 1;  // past its vehicles only
    refusedWith(KIV_STRUCT_NetShunt, r, "without a partner");
    r.depot = la.a->s.id;
    r.sendA[0] = 2;
    // A halt is refused as the shunting structure.
    refusedWith(KIV_STRUCT_NetShunt, r, "Cannot shunt at non-depot Halt");

    // Keeps bit 1 and bit 224 marked. The lone shunt is accepted, but bitSetGet shows that the
    // mark past the vehicles was dropped.
    r.depot = coreID();
    r.retA = true;
    r.goA = true;
    act(KIV_STRUCT_NetShunt, r);
    EXPECT_EQ(t->mode, 2u);
    EXPECT_EQ(t->go, 1);
    EXPECT_EQ(t->shunt.target, &la.depot->d.s);
    EXPECT_EQ(t->shunt.autoStop, 1);
    EXPECT_EQ(t->shuntPartner, nullptr);
    EXPECT_TRUE(bitSetGet(&t->shuntSelection, 1));
    EXPECT_FALSE(bitSetGet(&t->shuntSelection, 224)) << "marks past the vehicles are dropped";

    NetShunt p{};
    p.depot = coreID();
    p.trainA = t->id;
    p.trainB = u->id;
    p.sendB[0] = 2;
    p.retA = true;
    p.goB = true;
    // A partnered shunt with neither train marking a vehicle is refused.
    refusedWith(KIV_STRUCT_NetShunt, NetShunt{coreID(), t->id, u->id, {}, {}, false, false, true, true},
                "with no vehicle marked");
    // Only B marks a vehicle here, and goA is false, so t, with only its return flag set, goes to
    // mode 1 while u goes to mode 2; the two trains become each other's partner.
    act(KIV_STRUCT_NetShunt, p);
    EXPECT_EQ(t->shuntPartner, u);
    EXPECT_EQ(u->shuntPartner, t);
    EXPECT_EQ(t->mode, 1u) << "without go the shunting train returns home (its return flag)";
    EXPECT_EQ(u->mode, 2u);
    // Unshunting from u's side clears both partner links, u's shunt target and u's mode.
    act(KIV_STRUCT_NetUnshunt, NetUnshunt{u->id});
    EXPECT_EQ(t->shuntPartner, nullptr);
    EXPECT_EQ(u->shuntPartner, nullptr);
    EXPECT_EQ(u->shunt.target, nullptr);
    EXPECT_EQ(u->mode, 0u);
}

// Every action except build gets a record that names no object. Each must print the nonexistent-id
// line, show exactly one popup and leave scene a's hash as it was. This runs in scene a alone, not
// through act.
TEST_F(A, EveryActionNamingAVanishedObjectChangesNothing) {
    build(world);
    uint64_t before = cgvStateHash(a);
    const KivDeclaration *all[] = {
        &KIV_STRUCT_NetCloneTrain,    &KIV_STRUCT_NetDelVehicles,  &KIV_STRUCT_NetTrainDepotShift,
        &KIV_STRUCT_NetTrainRearrange, &KIV_STRUCT_NetTrainGo,      &KIV_STRUCT_NetTrainTurn,
        &KIV_STRUCT_NetReturnToCore,  &KIV_STRUCT_NetOrderSkip,    &KIV_STRUCT_NetOrderCreate,
        &KIV_STRUCT_NetOrderModify,   &KIV_STRUCT_NetRetarget,     &KIV_STRUCT_NetDelOrder,
        &KIV_STRUCT_NetOrderCopy,     &KIV_STRUCT_NetShunt,        &KIV_STRUCT_NetUnshunt,
    };
    for (const KivDeclaration *d : all) {
        // 0x01 in every byte: IDs no object has, and flags that hold a valid bool (the wire
        // decoder turns any other byte into 1 before an action sees it).
        uint8_t record[512];
        // Fills the record with 0x01 bytes; 512 bytes is the buffer each declaration reads from.
        std::memset(record, 0x01, sizeof record);
        popups.clear();
        testing::internal::CaptureStderr();
        cgvNetActionImpl(cgvScene, d, record);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Nonexistent object ID"), std::string::npos) << d->name << ": " << err;
        EXPECT_EQ(popups.size(), 1u) << d->name;
        EXPECT_EQ(cgvStateHash(a), before) << d->name;
    }
}

// ---------------------------------------------------------------- loading, unloading, shunting

namespace {


// One load or unload scene: carriages follow a Kobold, and the order sits at the depot with the
// given mode and mask. The values after the run are the expected load per carriage and the stock
// of the industry's one good.
struct LoadCase {
    const char *name;
    std::vector<uint32_t> types;      // after a Kobold
    std::vector<uint32_t> cargo;      // per carriage, CGVResource bit
    std::vector<uint16_t> load;       // per carriage
    uint32_t mode;                    // 1 load, 2 unload
    uint32_t mask;
    uint32_t good;                    // the industry's good (stock index)
    int32_t stock, capacity;
    std::vector<uint16_t> loadAfter;  // per carriage
    int32_t stockAfter;
};

// Worked numbers: "full" moves 50000 ore into the empty hopper, so 200000 becomes 150000.
// "partial" splits 70000 as 50000 and 20000, leaving 0. "mixed cargo" unloads both ore hoppers
// (30000 + 5000 = 35000) and keeps the logs. "wrong good" keeps logs the mask excludes. "industry
// full" unloads only up to the 10000 capacity, keeping 20000. "nothing to load" leaves both the
// flatcar and the minerals as they were.
const LoadCase LOAD_CASES[] = {
    {"full", {RVT_HOPPER}, {RES_NONE}, {0}, 1, 0xFFFFFFFFu, GOOD_ORE, 200000, 500000, {50000}, 150000},
    {"partial", {RVT_HOPPER, RVT_HOPPER}, {RES_NONE, RES_NONE}, {0, 0}, 1, 1u << GOOD_ORE, GOOD_ORE, 70000, 500000,
     {50000, 20000}, 0},
    {"mixed cargo", {RVT_HOPPER, RVT_FLATCAR, RVT_HOPPER}, {RES_ORE, RES_LOGS, RES_ORE}, {30000, 40000, 5000}, 2,
     0xFFFFFFFFu, GOOD_ORE, 0, 500000, {0, 40000, 0}, 35000},
    {"wrong good", {RVT_FLATCAR}, {RES_LOGS}, {40000}, 2, 1u << GOOD_ORE, GOOD_ORE, 0, 500000, {40000}, 0},
    {"industry full", {RVT_HOPPER}, {RES_ORE}, {30000}, 2, 0xFFFFFFFFu, GOOD_ORE, 0, 10000, {20000}, 10000},
    {"nothing to load", {RVT_FLATCAR}, {RES_NONE}, {0}, 1, 0xFFFFFFFFu, GOOD_MINERALS, 90000, 500000, {0}, 90000},
};

}  // namespace

TEST_F(A, LoadingAndUnloadingOneVehicleAtATime) {
    const uint32_t N = sizeof LOAD_CASES / sizeof LOAD_CASES[0];
    // Each scene keeps its own list of lines, chosen by comparing the current scene with a, so
    // lines[0] is always scene a's.
    std::vector<trainkit::Line> lines[2];
    build([&] {
        CGVScene *s = cgvScene;
        auto &mine = lines[s == a ? 0 : 1];
        for (uint32_t k = 0; k < N; k++) {
            const LoadCase &c = LOAD_CASES[k];
            // Every case gets its own line and depot, built with a different second argument (10
            // apart per case), and one industry that both takes and makes only the case's good.
            trainkit::Line l = trainkit::line(2, 2 + int32_t(k) * 10);
            CGVIndustry *in = l.depot->d.s.industry;
            in->stock[c.good] = c.stock;
            in->capacity[c.good] = c.capacity;
            in->inputMask = in->outputMask = 1u << c.good;
            Train *t = trainkit::trainIn(l.depot, {RVT_KOBOLD});
            for (uint32_t i = 0; i < c.types.size(); i++) {
                trainAddVehicle(t, c.types[i]);
                TrainVehicle *v = trainGetVehicle(t, i + 1);
                v->cargo = c.cargo[i];
                // loadMark is set to the same value as load for every carriage.
                v->load = v->loadMark = c.load[i];
            }
            trainRecompute(t);
            TrainOrder o{};
            o.target = &l.depot->d.s;
            o.loadingMode = c.mode;
            o.resourceMask = c.mask;
            // The order at the depot uses load amount 255, and the train is set going so the steps
            // below run the order.
            o.loadAmount = 255;
            trainInsertOrderRecord(t, 0, &o);
            t->go = 1;
            mine.push_back(l);
        }
        // build() needs one line to keep in la and lb, so it gets case 0's; the other cases are
        // reached through lines.
        return mine[0];
    });
    // Steps b then a, one step at a time for 300 steps, and stops at the first step where the
    // hashes differ.
    for (uint32_t step = 0; step < 300; step++) {
        steps(b, 1);
        steps(a, 1);
        ASSERT_EQ(cgvStateHash(a), cgvStateHash(b)) << step;
    }
    for (uint32_t k = 0; k < N; k++) {
        const LoadCase &c = LOAD_CASES[k];
        Train *t = row(lines[0][k].depot, 0);
        ASSERT_NE(t, nullptr) << c.name;
        // A null path means the train has not left for another order, so the loads checked below
        // are those of its one depot stop.
        EXPECT_EQ(t->path, nullptr) << c.name << ": it stays at its loading order";
        for (uint32_t i = 0; i < c.loadAfter.size(); i++)
            EXPECT_EQ(trainGetVehicle(t, i + 1)->load, c.loadAfter[i]) << c.name << " vehicle " << i + 1;
        EXPECT_EQ(lines[0][k].depot->d.s.industry->stock[c.good], c.stockAfter) << c.name;
        // The train's mass must equal the sum of each vehicle's tare and load, so every load
        // change must also update t->mass.
        uint32_t mass = 0;
        for (uint32_t i = 0; i < trainVehicleCount(t); i++)
            mass += railVehicleTypeInfo(trainGetVehicle(t, i)->type)->tare + trainGetVehicle(t, i)->load;
        EXPECT_EQ(t->mass, mass) << c.name;
    }
    // Unloaded where it was never loaded: all of it counts as delivered.
    EXPECT_EQ(row(lines[0][2].depot, 0)->delivered, 35000u);
    EXPECT_EQ(row(lines[0][4].depot, 0)->delivered, 10000u);
    // The scene keeps the most that any one train has delivered (the score screen's best train).
    uint64_t best = 0;
    for (uint32_t k = 0; k < N; k++) best = std::max(best, row(lines[0][k].depot, 0)->delivered);
    EXPECT_EQ(best, 35000u);
    EXPECT_EQ(a->state.bestTrainDelivered, best);
    EXPECT_EQ(b->state.bestTrainDelivered, best);
    // A save taken now and loaded runs on like the original.
    std::vector<uint8_t> bytes = saveOf(a);
    end(b);
    b = nullptr;
    CGVScene *c = loadInto(sceneSpareRecord(), bytes);
    // The goods an industry takes and makes and its capacities come from its kind, not the save.
    for (uint32_t k = 0; k < N; k++) {
        const CGVStructure *s = &lines[0][k].depot->d.s;
        auto *loaded = static_cast<CGVStructure *>(cgvIDMapGet(&c->structureIDs, s->id));
        loaded->industry->inputMask = loaded->industry->outputMask = s->industry->inputMask;
        std::memcpy(loaded->industry->capacity, s->industry->capacity, sizeof(CGVStash));
    }
    ASSERT_EQ(cgvStateHash(c), cgvStateHash(a));
    EXPECT_EQ(c->state.bestTrainDelivered, best);
    // Steps both scenes 100 more times and requires equal hashes at the end.
    for (uint32_t step = 0; step < 100; step++) {
        steps(a, 1);
        steps(c, 1);
    }
    EXPECT_EQ(cgvStateHash(c), cgvStateHash(a));
    // Scene c is ended here because TearDown only knows a and b.
    end(c);
}

TEST_F(A, LoadRateFollowsTheSceneRateAndTheStationLength) {
    build(world);
    Train *t = nullptr;
    // Both scenes get the train, but t ends as scene a's because a runs last in both().
    both([&](trainkit::Line &l) { t = trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_HOPPER, RVT_HOPPER}); });
    EXPECT_EQ(trainLoadRate(t), 1000u) << "in a depot the rate is the scene's";
    // A path booked up to the three-tile station on the top row (x 22 to 24).
    int32_t y = la.a->s.y;
    // The path is made in scene a only and removed before the test ends, so the two scenes are
    // never compared while it exists.
    t->path = cgvPathNewL0("tests", "tests", __LINE__, &a->map.paths, t, 8);
    // Books eight steps, x from 16 to 23, along the station's row; step indexes 7 and onwards
    // reach the station, which starts at x 22.
    for (int16_t x = 16; x < 24; x++)
        cgvPathAddStep(t->path, {x, int16_t(y), cgvPathEntryHeight(&a->map, x, y, 2), 0, 2, 0});
    struct Case {
        uint32_t reserved;  // the last booked step
        uint32_t fullLength;
        uint32_t rate;
    };
    const uint32_t tile = uint32_t(trainkit::TILE);
    // Worked rates: with the last booked step 3, short of the station, the rate is the scene's
    // 1000. A train 2 tiles long fits the 3-tile station and also gets 1000. At 6 tiles the train
    // is twice the station, and 1000 halves to 500. At 3000 tiles the rate would fall under 1, and
    // 1 is the least it can be.
    const Case cases[] = {
        {3, 5 * tile, 1000},        // short of the station: the scene's rate
        {7, 2 * tile, 1000},        // a train shorter than the station
        {7, 6 * tile, 500},         // twice the station's length: half the rate
        {7, 3000 * tile, 1},        // never below 1
    };
    for (const Case &c : cases) {
        // reservedEnd is one past the last booked step, so case values 3 and 7 are stored as 4 and
        // 8.
        t->path->reservedEnd = c.reserved + 1;
        t->fullLength = c.fullLength;
        EXPECT_EQ(trainLoadRate(t), c.rate) << c.reserved << " " << c.fullLength;
    }
    // Unbooks the path, detaches it and disposes it, then recomputes the train so scene a is left
    // consistent for teardown.
    t->path->reservedEnd = 0;
    CGVPath *path = t->path;
    t->path = nullptr;
    dispose(&path->d);
    trainRecompute(t);
}

TEST_F(A, ShuntBetweenTwoTrainsAndAloneInADepot) {
    build([] {
        trainkit::Line l = world();
        trainkit::trainIn(l.depot, {RVT_KOBOLD, RVT_HOPPER, RVT_TANKER, RVT_FLATCAR});
        trainkit::trainIn(l.depot, {RVT_DODO, RVT_BOXCAR});
        trainkit::trainIn(l.depot, {RVT_SKUGG, RVT_REEFER, RVT_HOPPER});
        return l;
    });
    Train *t = row(la.depot, 1), *u = row(la.depot, 2), *w = row(la.depot, 3);
    // t gives its hopper and flatcar, u its engine and boxcar (all it has): u goes.
    NetShunt r{};
    r.depot = coreID();
    r.trainA = t->id;
    r.trainB = u->id;
    // 0b1010 marks t's vehicles 1 and 3 (hopper and flatcar); 0b11 marks u's vehicles 0 and 1, all
    // it has.
    r.sendA[0] = 0b1010;
    r.sendB[0] = 0b11;
    r.goA = r.goB = true;
    act(KIV_STRUCT_NetShunt, r);
    // Three steps, each checked for agreement, are given for the transfer to complete.
    for (int i = 0; i < 3; i++) {
        steps(b, 1);
        steps(a, 1);
        ASSERT_EQ(cgvStateHash(a), cgvStateHash(b));
    }
    // Engines to the front, carriages to the end, each train's marked vehicles last to first.
    EXPECT_EQ(typesOf(t), (std::vector<uint32_t>{RVT_DODO, RVT_KOBOLD, RVT_TANKER, RVT_BOXCAR}));
    EXPECT_EQ(typesOf(u), (std::vector<uint32_t>{RVT_FLATCAR, RVT_HOPPER}));
    EXPECT_EQ(u->shuntPartner, nullptr);
    EXPECT_EQ(u->mode, 0u);
    EXPECT_EQ(t->mode, 0u);
    EXPECT_EQ(t->shunt.target, nullptr);

    // Alone: w leaves its reefer behind as a new train that heads home.
    NetShunt s{};
    s.depot = coreID();
    s.trainA = w->id;
    // 0b010 marks only w's vehicle 1, the reefer.
    s.sendA[0] = 0b010;
    s.goA = true;
    act(KIV_STRUCT_NetShunt, s);
    // The split-off train is expected to be appended to the scene's train list, so its index is
    // the count before the step.
    uint32_t before = a->map.trains.count;
    steps(b, 1);
    steps(a, 1);
    ASSERT_EQ(cgvStateHash(a), cgvStateHash(b));
    ASSERT_EQ(a->map.trains.count, before + 1);
    Train *split = static_cast<Train *>(a->map.trains.data[before].p);
    EXPECT_EQ(typesOf(split), std::vector<uint32_t>{RVT_REEFER});
    EXPECT_EQ(typesOf(w), (std::vector<uint32_t>{RVT_SKUGG, RVT_HOPPER}));
    // The new train belongs to the same depot that w shunted in.
    EXPECT_EQ(split->depot, &la.depot->d);
}

TEST_F(A, ShuntThatEmptiesATrainOrWouldMakeOneTooLong) {
    // The big train has 250 vehicles, so it can take only five more before reaching 255. The small
    // train has a Dodo and nine small hoppers, and the third train has an engine and a tanker.
    build([] {
        trainkit::Line l = world();
        Train *big = trainkit::trainIn(l.depot, {RVT_KOBOLD});
        while (trainVehicleCount(big) < 250) trainAddVehicle(big, RVT_FLATCAR_SMALL);
        Train *small = trainkit::trainIn(l.depot, {RVT_DODO});
        for (int i = 0; i < 9; i++) trainAddVehicle(small, RVT_HOPPER_SMALL);
        trainkit::trainIn(l.depot, {RVT_SKUGG, RVT_TANKER});
        return l;
    });
    Train *big = row(la.depot, 1), *small = row(la.depot, 2), *lone = row(la.depot, 3);
    // The small train hands over its nine hoppers: the big one takes five and stops at 255.
    NetShunt r{};
    r.depot = coreID();
    r.trainA = small->id;
    r.trainB = big->id;
    // 0x3FE sets bits 1 to 9, marking all nine hoppers but not the Dodo.
    r.sendA[0] = 0x3FE;
    r.goA = r.goB = true;
    act(KIV_STRUCT_NetShunt, r);
    // Counts log entries from here, so only this shunt's messages are checked.
    uint32_t entries = a->eventLog.entries.count;
    steps(b, 1);
    steps(a, 1);
    ASSERT_EQ(cgvStateHash(a), cgvStateHash(b));
    // Five hoppers move, reaching 255; the small train keeps the other four plus its Dodo, and
    // each train logs the same message once.
    EXPECT_EQ(trainVehicleCount(big), 255u);
    EXPECT_EQ(trainVehicleCount(small), 5u) << "both trains keep what they have";
    uint32_t told = 0;
    for (uint32_t i = entries; i < a->eventLog.entries.count; i++)
        told += std::string(cgvEventLogEntry(&a->eventLog, i)->text) ==
                "Shunt transfer was not completed due to making a train too long";
    EXPECT_EQ(told, 2u) << "once for each train";
    EXPECT_EQ(small->shuntPartner, nullptr);

    // A train that hands every vehicle to its partner goes, and the partner takes them.
    NetShunt all{};
    all.depot = coreID();
    all.trainA = lone->id;
    all.trainB = small->id;
    // 3 marks both of the lone train's vehicles, so all of it moves to the small train.
    all.sendA[0] = 3;
    all.goA = true;
    uint32_t id = lone->id;
    act(KIV_STRUCT_NetShunt, all);
    steps(b, 1);
    steps(a, 1);
    ASSERT_EQ(cgvStateHash(a), cgvStateHash(b));
    // The emptied train leaves the id map. Its engine, the Skugg, goes to the front of the small
    // train, which now has 5 + 2 = 7 vehicles.
    EXPECT_EQ(cgvIDMapGet(&a->trainIDs, id), nullptr);
    EXPECT_EQ(typesOf(small)[0], uint32_t(RVT_SKUGG));
    EXPECT_EQ(trainVehicleCount(small), 7u);
}
