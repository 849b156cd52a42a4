// Rail vehicle types and the train record: lookups, computed figures and gears, orders,
// depot rows and the Train Core's fixed first row.
#include "Vorn/src/format/OVO.h"
#include "src/res/Model.h"
#include "src/SceneScreen.h"
#include "testkit/TrainTestKit.h"

using trainkit::TrainTest;

// Three lookups are checked against each other: railVehicleTypeInfo by value,
// kivIndex_RailVehicleType from value to table index, and kivOrd/kivStr between value and name. No
// type has the value 0, 11 or 0x1006, so each of them answers null.
TEST(RailVehicleTypes, LookupsByValueIndexAndName) {
    EXPECT_EQ(railVehicleTypeInfo(0), nullptr);
    EXPECT_EQ(railVehicleTypeInfo(11), nullptr);
    EXPECT_EQ(railVehicleTypeInfo(0x1006), nullptr);
    // Every number the lookup by place answers is a type of the enumeration, and the other way round.
    for (uint32_t v : {0x1000u, 0x2000u, 0x200Du, 0x3001u, 0x7FFFFFFFu, 0x80000001u, 0xFFFFFFFFu})
        EXPECT_EQ(railVehicleTypeInfo(v), nullptr) << v;
    // Every value from 0 to 0x3FFF is tried. The info lookup must return the table entry at the
    // index the enumeration gives, and null exactly where that index is negative, so the two
    // lookups cannot drift apart anywhere in that range.
    for (uint32_t v = 0; v < 0x4000; v++) {
        const RailVehicleTypeInfo *r = railVehicleTypeInfo(v);
        int32_t i = kivIndex_RailVehicleType(int32_t(v));
        ASSERT_EQ(r, i < 0 ? nullptr : &railVehicleTypes[i]) << v;
    }
    // Indices follow value order inside a block: 0x2001 is index 15, and 0x200C, eleven values on,
    // is index 26.
    EXPECT_EQ(kivIndex_RailVehicleType(0x2001), 15);
    EXPECT_EQ(kivIndex_RailVehicleType(0x200C), 26);
    EXPECT_EQ(kivIndex_RailVehicleType(7), 6);
    // Names match case-sensitively. A miss answers 0, which the first checks show is no type.
    EXPECT_EQ(kivOrd_RailVehicleType("RVT_FLATCAR"), 0x1001);
    EXPECT_EQ(kivOrd_RailVehicleType("rvt_flatcar"), 0);
    EXPECT_STREQ(kivStr_RailVehicleType(0x1006), "Invalid RailVehicleType");
    // Each table row must round-trip: its value finds that same row, and the name for that value
    // is the row's id.
    for (uint32_t i = 0; i < RAIL_VEHICLE_TYPE_COUNT; i++) {
        const RailVehicleTypeInfo &r = railVehicleTypes[i];
        EXPECT_EQ(railVehicleTypeInfo(r.value), &r) << r.id;
        EXPECT_STREQ(kivStr_RailVehicleType(int32_t(r.value)), r.id);
        // An engine exactly when it has a motor; carriages have no limit and no top speed.
        bool engine = r.value <= 10;
        // Here an engine is any value of at most 10. Each carriage must also report
        // RAIL_NO_SPEED_LIMIT, and each engine other than the Mamut and the Zlotnik must have a
        // capacity of 0.
        EXPECT_EQ(r.motor != RAIL_MOTOR_NONE, engine) << r.id;
        if (!engine) {
            EXPECT_EQ(r.safeSpeed, RAIL_NO_SPEED_LIMIT) << r.id;
        } else if (r.value != RVT_MAMUT && r.value != RVT_ZLOTNIK) {
            EXPECT_EQ(r.capacity, 0u) << r.id;
        }
        EXPECT_NE(r.model, nullptr);
    }
    // Spot checks of single figures, so a shifted or swapped table row shows up.
    const RailVehicleTypeInfo *hermes = railVehicleTypeInfo(RVT_HERMES);
    EXPECT_STREQ(hermes->name, "Hermes");
    EXPECT_EQ(hermes->consumption, 4000000u);
    EXPECT_EQ(hermes->cost[10], 300);
    EXPECT_EQ(railVehicleTypeInfo(RVT_HOPPER)->cargoMask, 0xC005u);
    EXPECT_EQ(railVehicleTypeInfo(RVT_REEFER_TINY)->halfLength, 0x13333u);
    EXPECT_STREQ(railVehicleTypeInfo(RVT_SPINGARU)->name, "Spingaroo");
    EXPECT_STREQ(railMotorName(2), "Electric");
    // railSpeedUnits scales by about 1165 per unit: 40 gives 46603, 15 gives 17476 and 5 gives
    // 5825, which also pins the rounding at each point.
    EXPECT_EQ(railSpeedUnits(40), 46603u);
    EXPECT_EQ(railSpeedUnits(15), 17476u);
    EXPECT_EQ(railSpeedUnits(5), 5825u);
}

TEST(RailVehicleTypes, OnlyTheCarriedGoodsPartShows) {
    exceptionInit();
    // The model text has three primitive groups (body, RES_WASTE and RES_ORE) and four triangle
    // lists. The first three lists sit in groups 0, 1 and 2, and the last is in no group.
    char text[] =
        "PRIMITIVE_GROUPS 3\nbody\nRES_WASTE\nRES_ORE\nVERTICES [v:3] 3\n0 0 0\n1 0 0\n0 1 0\n"
        "PRIMITIVE_LISTS 4\nTRIANGLES [0] 3\n0 1 2\nTRIANGLES [1] 3\n0 1 2\nTRIANGLES [2] 3\n0 1 2\n"
        "TRIANGLES [] 3\n0 1 2\n";
    OVO *ovo = ovoNewL(__func__, "tests", __LINE__, text);
    Model model{};
    model.ovo = ovo;
    // A part's name is the name of its list's group. List 3 has no group and list 4 is past the
    // end, so both give null.
    EXPECT_STREQ(railVehicleModelPartName(&model, 0), "body");
    EXPECT_STREQ(railVehicleModelPartName(&model, 1), "RES_WASTE");
    EXPECT_EQ(railVehicleModelPartName(&model, 3), nullptr);
    EXPECT_EQ(railVehicleModelPartName(&model, 4), nullptr);
    bool waste[4], none[4];
    // The rule traced over the four parts: a null name, or one not starting with RES_, always
    // shows; a RES_ name shows only when it names the carried good. Carrying RES_WASTE gives true,
    // true, false, true. Carrying RES_NONE also hides RES_WASTE, giving true, false, false, true.
    for (uint32_t i = 0; i < 4; i++) {
        waste[i] = railVehicleModelPartShown(railVehicleModelPartName(&model, i), RES_WASTE);
        none[i] = railVehicleModelPartShown(railVehicleModelPartName(&model, i), RES_NONE);
    }
    EXPECT_EQ(std::vector<bool>(waste, waste + 4), (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(std::vector<bool>(none, none + 4), (std::vector<bool>{true, false, false, true}));
    dispose(&ovo->d);
    EXPECT_TRUE(railVehicleModelPartShown("RES_WASTE", RES_WASTE));
    EXPECT_FALSE(railVehicleModelPartShown("RES_ORE", RES_WASTE));
    EXPECT_FALSE(railVehicleModelPartShown("RES_LOGS", RES_NONE));
    // RES_NONE is itself a good name, so it shows when nothing is carried. RESIN lacks the
    // underscore, so it is a plain part that shows whatever the train carries.
    EXPECT_TRUE(railVehicleModelPartShown("RES_NONE", RES_NONE));
    EXPECT_TRUE(railVehicleModelPartShown("body", RES_NONE));
    EXPECT_TRUE(railVehicleModelPartShown("RESIN", RES_LOGS));
}

TEST_F(TrainTest, FiguresAndGears) {
    game();
    trainkit::TestDepot *depot = trainkit::testDepotNew(10, 10);
    // Carriages only: no limit, no gears, no traction.
    Train *cars = trainkit::trainIn(depot, {RVT_FLATCAR, RVT_HOPPER});
    // Without an engine, the safe speed and the limit are both 0 rather than RAIL_NO_SPEED_LIMIT,
    // there are no gears, and trainCanGo answers 2.
    EXPECT_EQ(cars->safeSpeed, 0u);
    EXPECT_EQ(cars->speedLimit, 0u);
    EXPECT_EQ(cars->gears.count, 0u);
    EXPECT_EQ(trainCanGo(cars), 2);
    EXPECT_EQ(cars->fullLength, 4 * 0x40000u + 0x10000u);
    EXPECT_EQ(cars->maxMass, 160000u);

    // A Kobold (50 m/s) and a Dodo (35 m/s): two gears, the Dodo idling at the faster one.
    Train *t = trainkit::trainIn(depot, {RVT_KOBOLD, RVT_DODO});
    // There is one gear per distinct engine top speed, slowest first: gear 0 at the Dodo's 35 m/s
    // and gear 1 at the Kobold's 50.
    ASSERT_EQ(t->gears.count, 2u);
    EXPECT_EQ(trainGetGear(t, 0)->speed, railSpeedUnits(35));
    EXPECT_EQ(trainGetGear(t, 1)->speed, railSpeedUnits(50));
    // In gear 1 only the Kobold pulls (43). The idling Dodo adds half its consumption, 5/2 = 2 in
    // whole numbers, for 2 + 2 = 4. In gear 0 both engines pull, 43 + 120 = 163, and both burn,
    // for 7.
    EXPECT_EQ(trainGetGear(t, 1)->combustionTraction, 43u);
    EXPECT_EQ(trainGetGear(t, 1)->combustionConsumption, 2u + 5u / 2);
    EXPECT_EQ(trainGetGear(t, 0)->combustionTraction, 43u + 120u);
    EXPECT_EQ(trainGetGear(t, 0)->combustionConsumption, 7u);
    // The safe speed of 45 is below the Kobold's 50, so the top speed, the limit and the
    // combustion top speed all drop to 45. With no electric motor the electric top speed is 0, and
    // the train's traction is the gear-0 sum.
    EXPECT_EQ(t->safeSpeed, 45u);
    EXPECT_EQ(t->topSpeed, 45u) << "lowered to the safe speed";
    EXPECT_EQ(t->speedLimit, railSpeedUnits(45));
    EXPECT_EQ(t->combustionTopSpeed, railSpeedUnits(45));
    EXPECT_EQ(t->electricTopSpeed, 0u);
    EXPECT_EQ(t->combustionTraction, 163u);
    // Engines go to the front.
    EXPECT_EQ(trainGetVehicle(t, 0)->type, uint32_t(RVT_DODO));

    // A Skugg's slow gears: 14 m/s and a quarter of it while that stays above the slowest engine.
    Train *s = trainkit::trainIn(depot, {RVT_SKUGG, RVT_HERMES});
    // A Skugg with a Hermes still gets two gears, and the Hermes's 650 electric traction counts in
    // the low gear as well as the high one.
    EXPECT_EQ(s->gears.count, 2u);
    EXPECT_EQ(trainGetGear(s, 1)->electricTraction, 650u);
    EXPECT_EQ(trainGetGear(s, 0)->electricTraction, 650u) << "the Hermes geared down to 14 m/s: ceil(s/4) < 14 m/s";
    // Uphill: a positive margin is an overload.
    Train *heavy = trainkit::trainIn(depot, {RVT_KOBOLD});
    for (int i = 0; i < 10; i++) trainAddVehicle(heavy, RVT_FLATCAR);
    EXPECT_GT(trainUphillHeadroom(heavy), 0);
    Train *light = trainkit::trainIn(depot, {RVT_EMILIA});
    EXPECT_LT(trainUphillHeadroom(light), 0);
    EXPECT_NEAR(trainUphillSpeed(light), 35.0, 0.01);

    // Starting from no vehicles, 255 adds succeed. The 256th returns 0 and leaves the count at
    // 255.
    Train *full = trainkit::trainIn(depot, {});
    for (int i = 0; i < 255; i++) ASSERT_EQ(trainAddVehicle(full, RVT_BOXCAR_TINY), 1);
    EXPECT_EQ(trainAddVehicle(full, RVT_BOXCAR_TINY), 0);
    EXPECT_EQ(trainVehicleCount(full), 255u);
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTest, OrdersKeepTheCurrentOne) {
    game();
    trainkit::TestDepot *depot = trainkit::testDepotNew(10, 10);
    trainkit::TestStation *a = trainkit::testStationNew(20, 10, 2), *b = trainkit::testStationNew(30, 10, 2);
    Train *t = trainkit::trainIn(depot, {RVT_MAMUT});
    trainInsertOrder(t, 0, &a->s, 1);
    trainInsertOrder(t, 1, &b->s, 2);
    trainInsertOrder(t, 2, &a->s, 0);
    // New orders start with every resource bit set, waiting 3 and a load amount of 255.
    const TrainOrder *o = trainGetOrder(t, 0);
    EXPECT_EQ(o->resourceMask, 0xFFFFFFFFu);
    EXPECT_EQ(o->waiting, 3);
    EXPECT_EQ(o->loadAmount, 255);
    // The current order is 1, the one to b. Deleting index 2, which comes after it, leaves it at
    // 1. Deleting index 0, which comes before it, moves it to 0, and that slot now names b.
    t->currentOrder = 1;
    trainDeleteOrder(t, 2, false);
    EXPECT_EQ(t->currentOrder, 1u) << "an order after the current one";
    trainDeleteOrder(t, 0, false);
    EXPECT_EQ(t->currentOrder, 0u);
    EXPECT_EQ(trainGetOrder(t, 0)->target, &b->s);

    // The last order removes itself once completed: the empty list keeps index 0.
    trainGetOrder(t, 0)->selfDestruct = 1;
    // The only order is marked to self-destruct, so completing it empties the list. The current
    // index stays 0 instead of running past the end.
    trainOrderDone(t);
    EXPECT_EQ(trainOrderCount(t), 0u);
    EXPECT_EQ(t->currentOrder, 0u);
    trainOrderDone(t);  // nothing happens without orders
    EXPECT_EQ(trainOrderGetCurrent(t), nullptr);

    // Disposing a target that two orders name leaves both invalid.
    trainInsertOrder(t, 0, &a->s, 0);
    trainInsertOrder(t, 1, &b->s, 0);
    trainInsertOrder(t, 2, &a->s, 2);
    trainGetOrder(t, 0)->autoStop = 1;
    trainOrderDone(t);
    EXPECT_EQ(t->go, 0);
    EXPECT_EQ(trainGetOrder(t, 0)->autoStop, 0) << "a marker of 1 clears itself";
    EXPECT_EQ(t->currentOrder, 1u);
    // Station a is the target of orders 0 and 2. Disposing it nulls both targets and leaves order
    // 1 on b.
    dispose(&a->s.d);
    EXPECT_EQ(trainGetOrder(t, 0)->target, nullptr);
    EXPECT_EQ(trainGetOrder(t, 2)->target, nullptr);
    EXPECT_EQ(trainGetOrder(t, 1)->target, &b->s);
    // An unknown mode makes reading the current order raise EX_GAME_STATE. The mode is set back to
    // 0 so the rest of the test reads normally.
    t->mode = 7;
    Failure f = failureOf([&] { trainOrderGetCurrent(t); });
    EXPECT_EQ(f.type, uint32_t(EX_GAME_STATE));
    EXPECT_EQ(f.message, "Unknown train mode 7");
    t->mode = 0;

    Train *copy = trainkit::trainIn(depot, {RVT_MAMUT});
    // Copied orders are registered with their targets too, so disposing b nulls the copy's order
    // 1.
    trainCopyOrders(copy, t);
    EXPECT_EQ(trainOrderCount(copy), 3u);
    dispose(&b->s.d);
    EXPECT_EQ(trainGetOrder(copy, 1)->target, nullptr) << "copies are watched too";
    dispose(&cgvScene->disposable);
}

// Two orders are equal exactly when every field is: a difference in any one field tells,
// whatever the bytes after the last field hold.
TEST(TrainOrders, EqualFieldByField) {
    // a and b serve only as two distinct target addresses.
    CGVStructure a{}, b{};
    // Every order starts as the same bytes, 0xA5 everywhere and then the same field values, so x
    // and y agree even in padding until a case changes something.
    auto base = [&] {
        TrainOrder o;
        std::memset(&o, 0xA5, sizeof o);  // the padding holds something
        o.target = &a;
        o.loadingMode = 1;
        o.resourceMask = 0xFFFFFFFFu;
        o.waiting = 3;
        o.loadAmount = 255;
        o.selfDestruct = 0;
        o.autoStop = 1;
        o.waitForAnyAmount = 0;
        return o;
    };
    struct Case {
        const char *name;
        void (*change)(TrainOrder *, CGVStructure *other);
        bool equal;
    };
    // The "other padding" case zeroes the three bytes right after waitForAnyAmount and must still
    // compare equal, so the comparison has to go field by field. Every other case changes exactly
    // one field and must compare unequal.
    const Case cases[] = {
        {"the same", [](TrainOrder *, CGVStructure *) {}, true},
        {"other padding", [](TrainOrder *o, CGVStructure *) { std::memset(&o->waitForAnyAmount + 1, 0, 3); }, true},
        {"target", [](TrainOrder *o, CGVStructure *other) { o->target = other; }, false},
        {"loading mode", [](TrainOrder *o, CGVStructure *) { o->loadingMode = 2; }, false},
        {"resource mask", [](TrainOrder *o, CGVStructure *) { o->resourceMask = 0x7FFFFFFFu; }, false},
        {"waiting", [](TrainOrder *o, CGVStructure *) { o->waiting = 4; }, false},
        {"load amount", [](TrainOrder *o, CGVStructure *) { o->loadAmount = 254; }, false},
        {"self-destruct", [](TrainOrder *o, CGVStructure *) { o->selfDestruct = 1; }, false},
        {"auto stop", [](TrainOrder *o, CGVStructure *) { o->autoStop = 2; }, false},
        {"wait for any amount", [](TrainOrder *o, CGVStructure *) { o->waitForAnyAmount = 1; }, false},
    };
    for (const Case &c : cases) {
        TrainOrder x = base(), y = base();
        c.change(&y, &b);
        EXPECT_EQ(trainOrderEqual(&x, &y), c.equal) << c.name;
        // Both argument orders are checked, so a one-sided comparison also fails.
        EXPECT_EQ(trainOrderEqual(&y, &x), c.equal) << c.name;
    }
}

TEST_F(TrainTest, TheCoresFirstRowStaysWhenItsTrainLeaves) {
    game();
    trainkit::TestDepot *depot = trainkit::testDepotNew(10, 10);
    Train *a = trainNewL(__func__, "tests", __LINE__, cgvScene, &depot->d, true);
    Train *b = trainNewL(__func__, "tests", __LINE__, cgvScene, &depot->d, false);
    cgvTrainBuildRow = 1;
    // With the build row set to 1, c (made with true) takes row 0 and the build row follows the
    // train it named to 2. The rows are then c, a, b.
    Train *c = trainNewL(__func__, "tests", __LINE__, cgvScene, &depot->d, true);
    EXPECT_EQ(depot->d.rows.data[0].p, c);
    EXPECT_EQ(cgvTrainBuildRow, 2) << "still names b";
    EXPECT_EQ(cgvScene->map.trains.count, 3u);
    // Disposing c leaves row 0 as an empty slot instead of closing the gap, and the next train
    // made with true fills it.
    dispose(&c->d);
    ASSERT_EQ(depot->d.rows.count, 3u);
    EXPECT_EQ(depot->d.rows.data[0].p, nullptr) << "slot 0 stays an empty row";
    Train *d = trainNewL(__func__, "tests", __LINE__, cgvScene, &depot->d, true);
    EXPECT_EQ(depot->d.rows.data[0].p, d) << "a new train fills it";
    EXPECT_EQ(depot->d.rows.count, 3u);
    // Taking a out of the depot removes its row and leaves d and b, so the build row drops back to
    // 1 along with b. Putting a back appends it as row 2, marked as entering the garage.
    trainSetDepot(a, nullptr);
    EXPECT_EQ(depot->d.rows.count, 2u);
    EXPECT_EQ(cgvTrainBuildRow, 1);
    trainSetDepot(a, &depot->d);
    EXPECT_EQ(a->status, uint32_t(TRAIN_STATUS_ENTERING_GARAGE));
    EXPECT_EQ(depot->d.rows.data[2].p, a);
    EXPECT_EQ(cgvScene->map.trains.count, 3u);
    (void)b;

    // Cloning takes the price from the core's stock, or does nothing.
    trainAddVehicle(a, RVT_MAMUT);
    trainAddVehicle(a, RVT_FLATCAR);
    EXPECT_EQ(trainClone(a, &depot->d, false), nullptr);
    depot->d.s.industry->capacity[1] = depot->d.s.industry->stock[1] = 150000;
    depot->d.s.industry->capacity[3] = depot->d.s.industry->stock[3] = 250;
    Train *clone = trainClone(a, &depot->d, false);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(trainVehicleCount(clone), 2u);
    EXPECT_EQ(depot->d.s.industry->stock[1], 0);
    // A null depot raises EX_ILLEGAL instead of returning null.
    Failure f = failureOf([&] { trainClone(a, nullptr, false); });
    EXPECT_EQ(f.message, "Cannot clone train into null depot");
    EXPECT_EQ(f.type, uint32_t(EX_ILLEGAL));
    dispose(&cgvScene->disposable);
}
