// The train section of the map file: round trips through a whole save, the older versions,
// and damaged sections refused with their messages.
#include <string>

#include "Vorn/src/ds/AList.h"
#include "Vorn/src/ds/LHMap.h"
#include "src/structures/TrainCore.h"
#include "src/SceneScreen.h"
#include "testkit/TrainTestKit.h"

using trainkit::TrainTest;

namespace {

// Holds one train's section as raw bytes. The two u32 helpers read and write a 32-bit word at any
// byte offset through memcpy, so offsets need no alignment and words keep the machine's byte
// order.
struct Section {
    std::vector<uint8_t> bytes;
    void u32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
};

// Offsets in a version 10 section (after its version word).
constexpr size_t HEADER = 4, BLOCK = 4 + 88, VEHICLES = BLOCK + 48 + 4;

// Builds the maps the writer uses to turn references into numbers. Structures are numbered from 1
// in structureIDs order, trains from 1 in the scene's train order, and null maps to 0. The section
// is the out.written bytes of the memory buffer, which is freed afterwards.
Section sectionOf(Train *t) {
    LHMap structures, trains;
    lhMapInit(&structures, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapInit(&trains, 15, &LH_MAP_KEY_REF, &LH_MAP_VAL_REF);
    lhMapPut(&structures, nullptr, value64I(0));
    int64_t n = 1;
    for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) lhMapPut(&structures, e->value.p, value64I(n++));
    lhMapPut(&trains, nullptr, value64I(0));
    for (uint32_t i = 0; i < cgvScene->map.trains.count; i++)
        lhMapPut(&trains, cgvScene->map.trains.data[i].p, value64I(int64_t(i) + 1));
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    trainWrite(t, &structures, &trains, &out);
    Section s;
    s.bytes.assign(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    ofree(__func__, "tests", __LINE__, buffer.data);
    lhMapUninit(&structures);
    lhMapUninit(&trains);
    return s;
}

// The reader's view: the type table, the structures and trains by index.
struct Reader {
    LHMap types;
    AList structures, trains;
    // The type table holds every real type plus 77 under RVT_BOGUS, a name with no type behind it.
    // Both lists put null at index 0, so they match the numbering sectionOf writes.
    Reader() {
        lhMapInit(&types, 63, &LH_MAP_KEY_REF, &LH_MAP_VAL_STR);
        for (const RailVehicleTypeInfo &r : railVehicleTypes)
            lhMapPut(&types, reinterpret_cast<const void *>(intptr_t(r.value)), value64P(r.id));
        lhMapPut(&types, reinterpret_cast<const void *>(intptr_t(77)), value64P("RVT_BOGUS"));
        aListInit(&structures, 8);
        aListAdd(&structures, value64P(nullptr));
        for (LHMapEntry *e = cgvScene->structureIDs.map.first; e; e = e->next) aListAdd(&structures, e->value);
        aListInit(&trains, 8);
        aListAdd(&trains, value64P(nullptr));
        for (uint32_t i = 0; i < cgvScene->map.trains.count; i++) aListAdd(&trains, cgvScene->map.trains.data[i]);
    }
    ~Reader() {
        lhMapUninit(&types);
        aListUninit(&structures);
        aListUninit(&trains);
    }
    // trains.count - 1 is the number of real trains, leaving out the null slot. Every byte must be
    // consumed, so a reader that stops early also fails here.
    Train *read(const std::vector<uint8_t> &bytes, TrainTypeMemo *memo = nullptr) {
        TrainReadLinks links;
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        Train *t = trainRead(cgvScene, &types, &structures, &trains, trains.count - 1, &links, &in, memo);
        EXPECT_EQ(in.remaining, 0u);
        return t;
    }
};

// A train with a bit of everything: vehicles with cargo, orders, a shunt order, a path.
Train *busyTrain(trainkit::Line &l) {
    // Vehicle 1 gets its cargo and load set by hand, so trainRecompute runs to bring the derived
    // figures in line before anything is saved.
    Train *t = trainkit::trainIn(l.depot, {RVT_HERMES, RVT_HOPPER, RVT_REEFER_SMALL});
    TrainVehicle *v = trainGetVehicle(t, 1);
    v->cargo = RES_MINERALS;
    v->load = 7000;
    v->loadMark = 5000;
    trainRecompute(t);
    trainInsertOrder(t, 0, &l.a->s, 1);
    trainInsertOrder(t, 1, &l.b->s, 2);
    // Order 1 gets a value away from the default in each field, so a field lost or swapped in the
    // round trip shows up.
    TrainOrder *o = trainGetOrder(t, 1);
    o->autoStop = 2;
    o->waiting = 9;
    o->loadAmount = 3;
    o->resourceMask = RES_MINERALS | RES_ORE;
    o->waitForAnyAmount = 1;
    BitSet sel;
    bitSetInit(&sel, 1);
    bitSetSet(&sel, 2, true);
    trainSetShuntOrder(t, nullptr, &l.depot->d, &sel, false);
    bitSetUninit(&sel);
    t->shunt.autoStop = 1;
    // energyUsed lies beyond 32 bits, so a narrowed write would not read back the same.
    t->delivered = 123456789;
    t->fuelUsed = 77;
    t->energyUsed = 999999999999ull;
    t->status = TRAIN_STATUS_WAITING_CARGO;
    t->retryCount = 4;
    t->emptied = 2;
    t->go = 1;
    return t;
}

}  // namespace

TEST_F(TrainTest, SectionRoundTripAndOlderVersions) {
    game();
    trainkit::Line l = trainkit::line(10, 10);
    Train *t = busyTrain(l);
    // The test needs trainRepath to answer 0. The next step is then booked and the head moved, so
    // the path and its window both have content to save.
    ASSERT_EQ(trainRepath(t), 0);
    cgvPathReserveNext(t->path);
    t->head = 3 * trainkit::TILE + 1234;
    t->status = TRAIN_STATUS_WAITING_CARGO;
    Section s = sectionOf(t);
    // The section begins with the version word, 10.
    EXPECT_EQ(s.u32(0), 10u);
    // The copy: same bytes again, the same figures, the same booking window.
    uint32_t start = t->path->reservedStart, end = t->path->reservedEnd;
    cgvPathUnreserveAll(t->path);
    Reader r;
    Train *c = r.read(s.bytes);
    EXPECT_EQ(sectionOf(c).bytes.size(), s.bytes.size());
    Section back = sectionOf(c);
    // The copy's section differs from t's only in the ID word at HEADER + 84 and the row byte at
    // BLOCK + 4, where t is the depot's row 1 and the copy its row 2. With both patched, every
    // other byte must match.
    back.u32(HEADER + 84, t->id);  // the ID map hands out the saved ID again
    EXPECT_EQ(s.bytes[BLOCK + 4], 1) << "t is the depot's first row";
    EXPECT_EQ(back.bytes[BLOCK + 4], 2) << "the copy its second";
    back.bytes[BLOCK + 4] = s.bytes[BLOCK + 4];
    EXPECT_EQ(back.bytes, s.bytes);
    EXPECT_EQ(c->mass, t->mass);
    EXPECT_EQ(c->path->reservedStart, start);
    EXPECT_EQ(c->path->reservedEnd, end);
    EXPECT_EQ(c->depot, &l.depot->d);
    EXPECT_EQ(c->shunt.target, &l.depot->d.s);
    EXPECT_TRUE(bitSetGet(&c->shuntSelection, 2));
    dispose(&c->d);

    // Older versions: a shorter block, no shunt part before 4, no return flag before 7, no
    // stop marker in the orders before 5.
    for (uint32_t version : {0u, 1u, 3u, 4u, 5u, 6u, 8u, 9u}) {
        // blockBytes[v] is how much of the 48-byte block version v wrote. Each old section is
        // rebuilt from the new one: the header with its version word rewritten, that much block,
        // the vehicles and orders, the shunt part from version 4 on (its 4-byte return flag only
        // from version 7), then the path.
        const uint32_t blockBytes[] = {0, 4, 8, 8, 8, 8, 16, 16, 32, 48};
        std::vector<uint8_t> old(s.bytes.begin(), s.bytes.begin() + BLOCK);
        std::memcpy(old.data(), &version, 4);
        old.insert(old.end(), s.bytes.begin() + BLOCK, s.bytes.begin() + BLOCK + blockBytes[version]);
        // The shunt part starts after VEHICLES, three 12-byte vehicle records, one 4-byte word and
        // two 16-byte orders. pathAt then skips the shunt part's 20 bytes plus the selection words
        // counted at shunt + 16.
        size_t shunt = VEHICLES + 3 * 12 + 4 + 2 * 16;
        old.insert(old.end(), s.bytes.begin() + BLOCK + 48, s.bytes.begin() + shunt);
        size_t pathAt = shunt + 4 + 4 + 4 + 4 + 4 + 4 * s.u32(shunt + 16);
        if (version >= 4) {
            old.insert(old.end(), s.bytes.begin() + shunt, s.bytes.begin() + shunt + 8);
            if (version >= 7) old.insert(old.end(), s.bytes.begin() + shunt + 8, s.bytes.begin() + shunt + 12);
            old.insert(old.end(), s.bytes.begin() + shunt + 12, s.bytes.begin() + pathAt);
        }
        old.insert(old.end(), s.bytes.begin() + pathAt, s.bytes.end());
        Train *o = nullptr;
        Failure f = failureOf([&] { o = r.read(old); });
        ASSERT_FALSE(f.raised) << version << ": " << f.message;
        // Each field reads back only from the version that wrote it and is 0 before that: status
        // from 1, emptied from 2, delivered from 8, fuelUsed from 9, the order stop marker from 5,
        // the shunt target from 4 and its stop marker from 7. The order's waiting value and all
        // three vehicles are present in every version.
        EXPECT_EQ(o->status, version >= 1 ? uint32_t(TRAIN_STATUS_WAITING_CARGO) : 0u) << version;
        EXPECT_EQ(o->emptied, version >= 2 ? 2u : 0u) << version;
        EXPECT_EQ(o->delivered, version >= 8 ? 123456789u : 0u) << version;
        EXPECT_EQ(o->fuelUsed, version >= 9 ? 77u : 0u) << version;
        EXPECT_EQ(trainGetOrder(o, 1)->autoStop, version >= 5 ? 2 : 0) << version;
        EXPECT_EQ(trainGetOrder(o, 1)->waiting, 9) << version;
        EXPECT_EQ(o->shunt.target, version >= 4 ? &l.depot->d.s : nullptr) << version;
        EXPECT_EQ(o->shunt.autoStop, version >= 7 ? 1 : 0) << version;
        EXPECT_EQ(trainVehicleCount(o), 3u);
        dispose(&o->d);
    }

    // No path: p = 0 and nothing after the tag; a saved window end of 0 books to the last step.
    Train *parked = trainkit::trainIn(l.depot, {RVT_MAMUT});
    // A train without a path writes 0 steps at HEADER + 12 and ends on the PATH tag, and it reads
    // back with no path.
    Section p = sectionOf(parked);
    EXPECT_EQ(p.u32(HEADER + 12), 0u);
    EXPECT_EQ(p.u32(uint32_t(p.bytes.size()) - 4), cgvTag("PATH"));
    Train *q = r.read(p.bytes);
    EXPECT_EQ(q->path, nullptr);
    dispose(&q->d);
    // Zeroing the window words at HEADER + 16 and HEADER + 20 reads as a booking that runs to the
    // last step, cgvPathCount - 1.
    s.u32(HEADER + 16, 0);
    s.u32(HEADER + 20, 0);
    cgvPathUnreserveAll(t->path);
    Train *w = r.read(s.bytes);
    EXPECT_EQ(w->path->reservedEnd, cgvPathCount(w->path) - 1);
    dispose(&cgvScene->disposable);
}

TEST_F(TrainTest, DamagedSectionsAreRefused) {
    game();
    trainkit::Line l = trainkit::line(10, 10);
    Train *t = busyTrain(l);
    ASSERT_EQ(trainRepath(t), 0);
    Section good = sectionOf(t);
    cgvPathUnreserveAll(t->path);
    // Every refused read must leave the scene's train count at this value.
    uint32_t trainsBefore = cgvScene->map.trains.count;
    Reader r;
    // Where things lie: the shunt part, the path, the station's index among the structures.
    struct Where {
        size_t shunt, path;
        uint32_t station, structures;
    } w;
    // These are the same offsets as in the round trip. The path steps begin after the shunt part's
    // 20 bytes, its selection words and one more 4-byte word.
    w.shunt = VEHICLES + 3 * 12 + 4 + 2 * 16;
    w.path = w.shunt + 20 + 4 * good.u32(w.shunt + 16) + 4;
    // The station's index is nonzero, so writing it reads as a real structure and not as null.
    w.station = uint32_t(aListIndexOfV(&r.structures, &l.a->s));
    w.structures = r.structures.count;
    ASSERT_GT(w.station, 0u);
    const std::string halt = "Halt";
    struct Case {
        const char *name;
        void (*spoil)(Section &s, const Where &w);
        std::string message;
    };
    // Each case spoils one word or byte and expects a message. A count of 256 is one past the 255
    // limit, and 200 gets the same message. 0x10000000 prints as 268435456. A station in the depot
    // word is reported by its type, Halt. 99 is missing from the type table, while 77 is there
    // under a name with no type. Cargo 3 sets two goods. Partner 9 is checked against the two list
    // entries, null slot included. A window end of 400 runs past the 19-step path.
    const Case cases[] = {
        {"version", [](Section &s, const Where &) { s.u32(0, 11); }, "Unsupported train version 11"},
        {"vehicle count", [](Section &s, const Where &) { s.u32(HEADER, 256); }, "Too many train vehicles: 256"},
        {"vehicles past the end", [](Section &s, const Where &) { s.u32(HEADER, 200); },
         "Too many train vehicles: 200"},
        {"order count", [](Section &s, const Where &) { s.u32(HEADER + 4, 0x10000000); },
         "Too many train orders: 268435456"},
        {"path steps", [](Section &s, const Where &) { s.u32(HEADER + 12, 0xFFFFFFFF); },
         "Too many train path steps: 4294967295"},
        {"mode", [](Section &s, const Where &) { s.bytes[HEADER + 34] = 3; }, "Unknown train mode 3"},
        {"phase", [](Section &s, const Where &) { s.bytes[HEADER + 35] = 6; }, "Unknown train phase 6"},
        {"depot that is a station", [](Section &s, const Where &w) { s.u32(HEADER + 36, w.station); },
         "Train depot is not a depot, got " + halt},
        {"structure index", [](Section &s, const Where &) { s.u32(HEADER + 36, 40); },
         "Structure ID out of bounds: 40/" + std::to_string(w.structures)},
        {"ID", [](Section &s, const Where &) { s.u32(HEADER + 84, 0); }, "Invalid train ID 0"},
        {"type missing from the table", [](Section &s, const Where &) { s.u32(VEHICLES, 99); },
         "Rail vehicle type 99 not in map"},
        {"type that no longer exists", [](Section &s, const Where &) { s.u32(VEHICLES, 77); },
         "Rail vehicle type RVT_BOGUS does not exist"},
        {"cargo of two goods", [](Section &s, const Where &) { s.u32(VEHICLES + 4, 3); }, "Bad train cargo 0x3"},
        {"vehicle tag", [](Section &s, const Where &) { s.u32(VEHICLES - 4, 0); },
         "Expected 0x4c434856 at train vehicles, got 0"},
        {"shunt partner", [](Section &s, const Where &w) { s.u32(w.shunt + 4, 9); },
         "Shunt order other train index out of bounds (9 / 2)"},
        {"shunt depot", [](Section &s, const Where &w) { s.u32(w.shunt + 12, w.station); },
         "Shunt order depot is not a depot: " + halt},
        {"shunt selection", [](Section &s, const Where &w) { s.u32(w.shunt + 16, 9); },
         "Shunt selection too long: 9 words"},
        {"path step off the map", [](Section &s, const Where &w) { s.u32(w.path, 0x7000); },
         "Invalid path step 0 at 28672 0"},
        {"path window", [](Section &s, const Where &) { s.u32(HEADER + 20, 400); },
         "Invalid path reservation 0..400 of 19 steps"},
    };
    // Each case starts from an unspoiled copy and must fail with EX_BAD_DATA, leaving no new train
    // in the scene and no extra row in the depot.
    for (const Case &c : cases) {
        Section s = good;
        c.spoil(s, w);
        Failure f = failureOf([&] { r.read(s.bytes); });
        EXPECT_EQ(f.type, uint32_t(EX_BAD_DATA)) << c.name;
        EXPECT_EQ(f.message, c.message) << c.name;
        EXPECT_EQ(cgvScene->map.trains.count, trainsBefore) << c.name << ": a refused train is gone";
        EXPECT_EQ(l.depot->d.rows.count, 1u) << c.name;
    }
    dispose(&cgvScene->disposable);
}

// Trains read one after another keep the vehicle types they found for the next: every type
// (numbers far apart, some in the same slot of the memo) comes back as itself, in any order
// and mixed in one train, and a number the table lacks or names a type that no longer
// exists is refused as without the memo, before and after the others were kept.
TEST_F(TrainTest, TrainsReadWithATypeMemoGetTheirOwnTypes) {
    game();
    trainkit::Line l = trainkit::line(10, 10);
    std::vector<uint32_t> all;
    for (const RailVehicleTypeInfo &r : railVehicleTypes) all.push_back(r.value);
    // More than 20 types are needed so the memo meets numbers that lie far apart.
    ASSERT_GT(all.size(), 20u);
    std::vector<uint32_t> reversed(all.rbegin(), all.rend()), mixed;
    // mixed takes every other position and maps it through (i * 7) mod the type count, giving a
    // scattered selection in shuffled order.
    for (size_t i = 0; i < all.size(); i += 2) mixed.push_back(all[(i * 7) % all.size()]);
    Reader r;
    TrainTypeMemo memo{};
    // The section of a train of those types, and the types in the order the train holds them
    // (engines go in front).
    auto section = [&](const std::vector<uint32_t> &types, std::vector<uint32_t> *held = nullptr) {
        // Each train is made with false, filled, saved and disposed, so only its section remains.
        // held records the types in the order the train stores them, engines first.
        Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, &l.depot->d, false);
        for (uint32_t type : types) trainAddVehicle(t, type);
        Section s = sectionOf(t);
        for (uint32_t i = 0; held && i < t->vehicles.count; i++) held->push_back(trainGetVehicle(t, i)->type);
        dispose(&t->d);
        return s;
    };
    auto spoiled = [&](uint32_t number) {
        // VEHICLES + 12 is the type word of the second vehicle record, 12 bytes after the first.
        Section s = section({all[0], all[1]});
        s.u32(VEHICLES + 12, number);
        Failure f = failureOf([&] { r.read(s.bytes, &memo); });
        return f.message;
    };
    // The bad numbers are tried before the memo holds anything and again after all four reads.
    // Each time the message must be the same one a read without the memo gives.
    EXPECT_EQ(spoiled(77), "Rail vehicle type RVT_BOGUS does not exist");
    // all appears twice, so the last read runs with a memo that is already filled.
    for (const std::vector<uint32_t> *types : {&all, &reversed, &mixed, &all}) {
        std::vector<uint32_t> held;
        Section s = section(*types, &held);
        ASSERT_EQ(held.size(), types->size());
        Train *c = r.read(s.bytes, &memo);
        ASSERT_EQ(c->vehicles.count, held.size());
        for (uint32_t i = 0; i < c->vehicles.count; i++) EXPECT_EQ(trainGetVehicle(c, i)->type, held[i]) << i;
        dispose(&c->d);
    }
    EXPECT_EQ(spoiled(77), "Rail vehicle type RVT_BOGUS does not exist");
    EXPECT_EQ(spoiled(99), "Rail vehicle type 99 not in map");
}

TEST_F(TrainTest, ASavedGameWithTrainsLoadsAsItWas) {
    game();
    CGVScene *a = cgvScene;
    trainkit::Line l = trainkit::line(10, 10);
    l.depot->d.s.industry->stock[GOOD_FUEL] = 3000000;
    cgvScene->power.ratio = 255;
    // t1 reuses busyTrain but replaces its orders and shunt order with two plain orders.
    Train *t1 = busyTrain(l);
    trainClearOrders(t1);
    trainSetShuntOrder(t1, nullptr, nullptr, nullptr, false);
    trainInsertOrder(t1, 0, &l.a->s, 0);
    trainInsertOrder(t1, 1, &l.b->s, 0);
    Train *t2 = trainkit::trainIn(l.depot, {RVT_MAMUT, RVT_FLATCAR});
    Train *t3 = trainkit::trainIn(l.depot, {RVT_KOBOLD});
    // A partner that comes later in the list than its train.
    trainSetShuntOrder(t2, t3, &l.depot->d, nullptr, false);
    trainInsertOrder(t2, 0, &l.b->s, 0);
    t2->go = 1;
    steps(a, 700);
    EXPECT_NE(t1->path, nullptr);
    std::vector<uint8_t> bytes = saveOf(a);
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    // The loaded scene must hash like the saved one, resolve t2's partner to the loaded third
    // train, and save back to identical bytes.
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a));
    ASSERT_EQ(b->map.trains.count, 3u);
    auto *b2 = static_cast<Train *>(b->map.trains.data[1].p);
    EXPECT_EQ(b2->shuntPartner, b->map.trains.data[2].p);
    EXPECT_EQ(saveOf(b), bytes);
    // Five rounds of 300 steps each must keep the two scenes' hashes equal.
    for (int round = 0; round < 5; round++) {
        steps(a, 300);
        steps(b, 300);
        EXPECT_EQ(cgvStateHash(a), cgvStateHash(b)) << round;
    }
    end(b);
    cgvScene = a;
    dispose(&a->disposable);
}

// The Train Core lists its trains in the order of its rows, which need not be the world's
// order: a loaded game lists them as the saved one did.
TEST_F(TrainTest, ALoadedTrainCoreKeepsItsRowOrder) {
    game();
    CGVScene *a = cgvScene;
    CGVIndustry *stock = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    TrainCore *core = cgvTrainCoreNewL(__func__, "tests", __LINE__, cgvScene, 20, 20, 0, stock);
    // A train made with true goes into row 0 and pushes the others down. That leaves the rows as
    // third, second, first, which is not the creation order.
    Train *first = trainNewL(__func__, "tests", __LINE__, cgvScene, &core->depot, false);
    Train *second = trainNewL(__func__, "tests", __LINE__, cgvScene, &core->depot, true);
    Train *third = trainNewL(__func__, "tests", __LINE__, cgvScene, &core->depot, true);
    trainAddVehicle(first, RVT_MAMUT);
    trainAddVehicle(second, RVT_HERMES);
    trainAddVehicle(third, RVT_KOBOLD);
    ASSERT_EQ(core->depot.rows.count, 3u);
    EXPECT_EQ(core->depot.rows.data[0].p, third);
    EXPECT_EQ(core->depot.rows.data[1].p, second);
    EXPECT_EQ(core->depot.rows.data[2].p, first);
    std::vector<uint8_t> bytes = saveOf(a);
    CGVScene *b = loadInto(sceneSpareRecord(), bytes);
    auto *loaded = reinterpret_cast<TrainCore *>(b->coreStructure);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->depot.rows.count, 3u);
    // Rows are compared by train ID because the loaded trains are different objects.
    for (uint32_t r = 0; r < 3; r++)
        EXPECT_EQ(static_cast<Train *>(loaded->depot.rows.data[r].p)->id,
                  static_cast<Train *>(core->depot.rows.data[r].p)->id)
            << r;
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a));
    EXPECT_EQ(saveOf(b), bytes);
    end(b);
    cgvScene = a;
    dispose(&a->disposable);
}
