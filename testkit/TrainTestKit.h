#pragma once
// Fixtures of the train tests: a new game with loops of track, a two-gate depot of the tests'
// own that stands in for the Train Core (it holds the player's stock), plain stations, and
// readers for both so that the scene saves and loads them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Kiv.h"
#include "src/CGVIO.h"
#include "src/SceneScreen.h"
#include "src/MapIO.h"
#include "src/StateHash.h"
#include "src/structures/Structure.h"
#include "src/structures/Turntable.h"
#include "src/vehicles/Train.h"
#include "testkit/StructureTestKit.h"

namespace trainkit {

inline constexpr char VORN_SRC[] = "tests/vehicles";
inline constexpr uint64_t TILE = CGV_PATH_TILE;
// Plain track ground (as the rail builder lays it) with the electrified and high-speed bits;
// pieces in the low byte.
inline constexpr uint32_t TRACK = 0x002000C0u;
inline constexpr uint32_t WE = 0x01, NS = 0x02, NW = 0x04, NE = 0x08, SW = 0x10, SE = 0x20;

struct TestDepot {
    CGVDepot d;
};

struct TestStation {
    CGVStructure s;
};

CGVStructure *testDepotRead(CGVScene *scene, InputStream *in, CGVIndustry *industry);
CGVStructure *testStationRead(CGVScene *scene, InputStream *in, CGVIndustry *industry);

inline const KivDeclaration TEST_DEPOT_READ = {
    KIV_DECL_FUNCTION, 1, structurekit::STRUCTURE_ATTRIBUTE, "testDepotRead",
    {.function = {nullptr, reinterpret_cast<void (*)()>(testDepotRead)}}};
inline const KivDeclaration TEST_STATION_READ = {
    KIV_DECL_FUNCTION, 1, structurekit::STRUCTURE_ATTRIBUTE, "testStationRead",
    {.function = {nullptr, reinterpret_cast<void (*)()>(testStationRead)}}};

inline const KivDeclaration *findDeclaration(const char *name) {
    for (const KivDeclaration *d : {&TEST_DEPOT_READ, &TEST_STATION_READ})
        if (std::strcmp(d->name, name) == 0) return d;
    return structurekit::findDeclaration(name);
}

inline uint8_t groundAt(int32_t x, int32_t y) { return cgvMapCornerHeight(&cgvScene->map, x, y); }

// The depot is two tiles on a row, (x, y) and (x + 1, y), a gate at each end.
inline uint32_t testDepotExits(CGVDepot *depot, CGVPathStep *exits, uint32_t max) {
    if (max < 2) return 0;
    int16_t x = int16_t(depot->s.x), y = int16_t(depot->s.y);
    uint8_t h = cgvPathEntryHeight(&cgvScene->map, x, y, 0);
    exits[0] = {x, y, h, 0, 0, 0};
    exits[1] = {int16_t(x + 1), y, h, 0, 2, 0};
    return 2;
}

inline void testDepotDispose(Disposable *d) {
    auto *depot = reinterpret_cast<TestDepot *>(d);
    aListUninit(&depot->d.rows);
    if (cgvScene->coreStructure == d) {
        cgvScene->coreStructure = nullptr;
        cgvScene->coreIndustry = nullptr;
    }
    cgvStructureDispose(d);
}

// x, y, and whether the first row is an empty row (the Train Core keeps one).
inline void testDepotWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    const AList *rows = &reinterpret_cast<CGVDepot *>(s)->rows;
    cgvIOWriteU(out, rows->count > 0 && !rows->data[0].p ? 1u : 0u);
}

inline TestDepot *testDepotNew(int32_t x, int32_t y, CGVIndustry *industry = nullptr) {
    if (!industry) industry = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    return disposableNewL<TestDepot>(__func__, "tests", __LINE__, [&](TestDepot *t) {
        CGVScene *sc = cgvScene;
        cgvStructureInit(&t->d.s, cgvScene, x, y, 2, 1, groundAt(x, y), &TEST_DEPOT_READ, testDepotWrite);
        t->d.s.d.dispose = testDepotDispose;
        t->d.s.d.name = "Core";
        t->d.s.flags = CGV_TRAITS_TRAIN_CORE;
        aListInit(&t->d.rows, 4);
        t->d.exits = testDepotExits;
        // Its rows are world state, hashed as the real depots hash theirs.
        t->d.s.state = [](const CGVStructure *s, uint32_t *words, uint32_t max) {
            return cgvDepotState(reinterpret_cast<const CGVDepot *>(s), words, max);
        };
        cgvStructureSetIndustry(&t->d.s, industry, true);
        // Room for every good, so that a stock read back from a save is kept whole.
        for (uint32_t g = 0; g < CGV_RESOURCE_COUNT; g++) industry->capacity[g] = 100000000;
        sc->coreStructure = &t->d.s.d;
        sc->coreIndustry = industry;
        cgvMapSetTile(&sc->map, x, y, 0x00680101u | 0xC0);
        cgvMapSetTile(&sc->map, x + 1, y, 0x00680001u | 0xC0);
        sc->map.owners[y][x] = sc->map.owners[y][x + 1] = &t->d.s;
    });
}

inline CGVStructure *testDepotRead(CGVScene *scene, InputStream *in, CGVIndustry *industry) {
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint32_t emptyFirst = cgvIOReadU(in);
    TestDepot *depot = testDepotNew(x, y, industry);
    if (emptyFirst) aListAdd(&depot->d.rows, value64P(nullptr));
    return &depot->d.s;
}

inline void testStationWrite(CGVStructure *s, OutputStream *out) {
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, uint32_t(s->width));
}

// A station over w tiles of track on a row.
inline TestStation *testStationNew(int32_t x, int32_t y, int32_t w) {
    return disposableNewL<TestStation>(__func__, "tests", __LINE__, [&](TestStation *t) {
        CGVScene *sc = cgvScene;
        cgvStructureInit(&t->s, cgvScene, x, y, w, 1, groundAt(x, y), &TEST_STATION_READ, testStationWrite);
        t->s.d.name = "Halt";
        t->s.flags = CGV_TRAITS_TRAIN_STATION;
        for (int32_t i = x; i < x + w; i++) sc->map.owners[y][i] = &t->s;
    });
}

inline CGVStructure *testStationRead(CGVScene *scene, InputStream *in, CGVIndustry *) {
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in), w = cgvIOReadI(in);
    return &testStationNew(x, y, w)->s;
}

inline void lay(int32_t x, int32_t y, uint32_t pieces, uint32_t bits = TRACK) {
    cgvMapSetTile(&cgvScene->map, x, y, bits | pieces);
}

inline void row(int32_t x0, int32_t x1, int32_t y, uint32_t bits = TRACK) {
    for (int32_t x = x0; x <= x1; x++) lay(x, y, WE, bits);
}

// A clockwise-or-anticlockwise loop: rows y0 and y1 between columns x0 and x1.
inline void loop(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t bits = TRACK) {
    row(x0 + 1, x1 - 1, y0, bits);
    row(x0 + 1, x1 - 1, y1, bits);
    for (int32_t y = y0 + 1; y < y1; y++) {
        lay(x0, y, NS, bits);
        lay(x1, y, NS, bits);
    }
    lay(x0, y0, SE, bits);
    lay(x1, y0, SW, bits);
    lay(x0, y1, NE, bits);
    lay(x1, y1, NW, bits);
}

// One loop with its depot (on the top row) and two stations (top and bottom rows); the
// loop's top-left corner is (x0, y0).
struct Line {
    TestDepot *depot;
    TestStation *a, *b;
};
inline Line line(int32_t x0, int32_t y0, CGVIndustry *stock = nullptr, int32_t width = 40, int32_t height = 6) {
    loop(x0, y0, x0 + width, y0 + height);
    Line l;
    l.depot = testDepotNew(x0 + 4, y0, stock);
    l.a = testStationNew(x0 + width / 2, y0, 3);
    l.b = testStationNew(x0 + width / 2, y0 + height, 3);
    return l;
}

inline Train *trainIn(TestDepot *depot, std::initializer_list<uint32_t> types) {
    Train *t = trainNewL(__func__, "tests", __LINE__, cgvScene, &depot->d, false);
    for (uint32_t type : types) trainAddVehicle(t, type);
    return t;
}

class TrainTest : public structurekit::StructureTest {
protected:
    void SetUp() override {
        structurekit::StructureTest::SetUp();
        cgvStructureFindDeclaration = findDeclaration;
        cgvTrainBuildRow = -1;
    }
    void TearDown() override {
        cgvStructureFindDeclaration = cgvGetDeclaration;
        structurekit::StructureTest::TearDown();
    }
    static void steps(CGVScene *s, uint32_t n) {
        CGVScene *running = cgvScene;
        cgvScene = s;
        for (uint32_t i = 0; i < n; i++) sceneStep(s);
        cgvScene = running;
    }
    static std::vector<uint8_t> saveOf(CGVScene *s) {
        CGVScene *running = cgvScene;
        cgvScene = s;
        std::vector<uint8_t> bytes = scenekit::saveBytes();
        cgvScene = running;
        return bytes;
    }
    static void end(CGVScene *s) {
        CGVScene *running = cgvScene;
        cgvScene = s;
        dispose(&s->disposable);
        cgvScene = running == s ? s : running;
    }
};

}  // namespace trainkit
