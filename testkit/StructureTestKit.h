/*
 * Test fixtures for two structure kinds, a mill and a generator, each built the same way. A
 * constructor initialises the structure, places it on the map and adds it to the scene's step
 * list. A writer emits a version-1 record, and a reader parses that record and rebuilds the
 * structure through the constructor. StructureTest's SetUp builds the shared name chain in memory,
 * installs findDeclaration as the declaration hook and clears stepLog; TearDown undoes these in
 * reverse order.
 */
#pragma once
// Fixtures of the structure tests: two small structure kinds of the tests' own (a mill at
// step key 2 that turns Metal and power into Goods, and a generator at key 9 that feeds the
// grid), their readers reflected as structure readers through the map reader's lookup, a
// tiny name generator, and a log of step calls that pins the step order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Kiv.h"
#include "src/CGVIO.h"
#include "src/SceneScreen.h"
#include "src/CGVId.h"
#include "src/Markov.h"
#include "src/MapIO.h"
#include "src/StepOrder.h"
#include "src/res/NameGen.h"
#include "src/StateHash.h"
#include "src/structures/Production.h"
#include "src/structures/Structure.h"
#include "testkit/SceneTestKit.h"

namespace structurekit {

inline constexpr char VORN_SRC[] = "tests/structures";

// SetUp fills this chain and TearDown disposes it, so it is valid only while a test runs.
inline MarkovChain names;  // built by the fixture
// Each step call appends "mill <id>" or "gen <id>", so a test can check the order and number of
// calls.
inline std::vector<std::string> stepLog;

// Passed to each process call; the mill's power budget is four times this, 80000.
inline constexpr uint32_t MILL_WATTS = 20000;

// ---------------------------------------------------------------- the mill

struct TestMill {
    // Must stay the first member: testMillWrite casts a CGVStructure pointer to TestMill.
    CGVStructure s;
    // Counts step calls and survives a save and load through the record.
    uint32_t steps;
};

// Declared ahead because the declarations below take their addresses.
CGVStructure *testMillRead(CGVScene *scene, InputStream *in, CGVIndustry *industry);
CGVStructure *testGenRead(CGVScene *scene, InputStream *in, CGVIndustry *industry);
inline CGVStructure *testPlainRead(CGVScene *scene, InputStream *, CGVIndustry *) { return nullptr; }

// The mill and generator declarations carry this single attribute; TEST_PLAIN carries none.
inline const KivAttribute STRUCTURE_ATTRIBUTE[1] = {{"structure", 0, 0, nullptr}};
inline const KivDeclaration TEST_MILL_READ = {
    KIV_DECL_FUNCTION, 1, STRUCTURE_ATTRIBUTE, "testMillRead",
    {.function = {nullptr, reinterpret_cast<void (*)()>(testMillRead)}}};
inline const KivDeclaration TEST_GEN_READ = {
    KIV_DECL_FUNCTION, 1, STRUCTURE_ATTRIBUTE, "testGenRead",
    {.function = {nullptr, reinterpret_cast<void (*)()>(testGenRead)}}};
// A function the registry could hold that is not reflected as a structure reader.
inline const KivDeclaration TEST_PLAIN = {
    KIV_DECL_FUNCTION, 0, nullptr, "testPlainRead", {.function = {nullptr, reinterpret_cast<void (*)()>(testPlainRead)}}};

// Test names are matched first, so they shadow a registry declaration of the same name; any other
// name falls through to cgvGetDeclaration.
inline const KivDeclaration *findDeclaration(const char *name) {
    for (const KivDeclaration *d : {&TEST_MILL_READ, &TEST_GEN_READ, &TEST_PLAIN})
        if (std::strcmp(d->name, name) == 0) return d;
    return cgvGetDeclaration(name);
}

inline const char *const SUFFIXES[2] = {"Works", "Mill"};

inline void testMillStep(void *instance) {
    auto *m = static_cast<TestMill *>(instance);
    CGVIndustry *in = m->s.industry;
    stepLog.push_back("mill " + std::to_string(m->s.id));
    // With a boost the value passed as most goes from 2 to 4.
    int32_t most = cgvIndustryBoost(in) ? 4 : 2;
    cgvIndustryProcess(2, in, MILL_WATTS, most, RES_METAL, -1000, RES_GOODS, 500);
    // Incremented on every call, whatever the process call did.
    m->steps++;
}

inline void testMillWrite(CGVStructure *s, OutputStream *out) {
    auto *m = reinterpret_cast<TestMill *>(s);
    // Record layout is version, x, y, steps, all unsigned; the reader reads x and y back as
    // signed.
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, m->steps);
}

// A new mill at (x, y), with the given industry or a new one.
inline TestMill *testMillNew(int32_t x, int32_t y, CGVIndustry *industry = nullptr) {
    // With no industry given, a new one is made; the reader passes one in so the mill is attached
    // to it.
    if (!industry) industry = cgvIndustryNewL(__func__, "tests", __LINE__, cgvScene);
    return disposableNewL<TestMill>(__func__, "tests", __LINE__, [&](TestMill *m) {
        CGVScene *sc = cgvScene;
        cgvStructureInit(&m->s, cgvScene, x, y, 4, 4, cgvMapCornerHeight(&sc->map, x, y), &TEST_MILL_READ, testMillWrite);
        // If anything after init throws, the half-built mill is disposed before the exception
        // moves on.
        TRY
            m->s.flags = CGV_TRAITS_INDUSTRY;
            cgvStructureSetIndustry(&m->s, industry, true);
            // Capacities and masks are added to, not set, so mills sharing one industry add up:
            // two mills give 200000 Metal capacity.
            industry->capacity[GOOD_METAL] += 100000;
            industry->capacity[GOOD_GOODS] += 50000;
            industry->inputMask |= RES_METAL;
            industry->outputMask |= RES_GOODS;
            industry->usesPower = 1;
            industry->powerBudget = MILL_WATTS * 4;
            cgvStructureNameGenN(&m->s, &names, 2, SUFFIXES);
            cgvMapSetArea(&sc->map, x, y, 4, 4, 0x00C00000u, &m->s);
            // Runs testMillStep in the structures phase of each step.
            instanceListAdd(&sc->stepList, &m->s.d, testMillStep, CGV_STEP_STRUCTURES, INSTANCE_LIST_AUTO_SEQUENCE);
        CATCH(EX_ANY)
            dispose(&m->s.d);
            RETHROW();
        END_TRY
    });
}

// The scene argument is unused; testMillNew builds into cgvScene and re-registers the mill on the
// map and step list.
inline CGVStructure *testMillRead(CGVScene *scene, InputStream *in, CGVIndustry *industry) {
    uint32_t version = cgvIOReadU(in);
    if (version != 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint32_t steps = cgvIOReadU(in);
    if (!industry) THROW(EX_BAD_DATA, "Mill without an industry");
    TestMill *m = testMillNew(x, y, industry);
    // Set after construction because testMillNew leaves steps as the allocator gave it.
    m->steps = steps;
    return &m->s;
}

// ---------------------------------------------------------------- the generator

struct TestGen {
    CGVStructure s;
    uint64_t watts;
};

// Every call adds watts to both supply and capacity, so two 500-watt generators add 1000 to each
// per step.
inline void testGenStep(void *instance) {
    auto *g = static_cast<TestGen *>(instance);
    stepLog.push_back("gen " + std::to_string(g->s.id));
    cgvScene->power.supply += g->watts;
    cgvScene->power.capacity += g->watts;
}

inline void testGenWrite(CGVStructure *s, OutputStream *out) {
    auto *g = reinterpret_cast<TestGen *>(s);
    cgvIOWriteU(out, 1);
    cgvIOWriteU(out, uint32_t(s->x));
    cgvIOWriteU(out, uint32_t(s->y));
    cgvIOWriteU(out, uint32_t(g->watts));
}

// A 2x2 named structure with no industry, run in the generation phase.
inline TestGen *testGenNew(int32_t x, int32_t y, uint64_t watts) {
    return disposableNewL<TestGen>(__func__, "tests", __LINE__, [&](TestGen *g) {
        CGVScene *sc = cgvScene;
        cgvStructureInit(&g->s, cgvScene, x, y, 2, 2, cgvMapCornerHeight(&sc->map, x, y), &TEST_GEN_READ, testGenWrite);
        g->s.flags = CGV_STRUCT_NAMED;
        g->watts = watts;
        cgvMapSetArea(&sc->map, x, y, 2, 2, 0x00C00000u, &g->s);
        instanceListAdd(&sc->stepList, &g->s.d, testGenStep, CGV_STEP_GENERATION, INSTANCE_LIST_AUTO_SEQUENCE);
    });
}

// Ignores the industry argument; generators never take one.
inline CGVStructure *testGenRead(CGVScene *scene, InputStream *in, CGVIndustry *) {
    uint32_t version = cgvIOReadU(in);
    if (version != 1) THROW(EX_BAD_DATA, "Unsupported version %u", version);
    int32_t x = cgvIOReadI(in), y = cgvIOReadI(in);
    uint32_t watts = cgvIOReadU(in);
    return &testGenNew(x, y, watts)->s;
}

// ---------------------------------------------------------------- fixture

inline std::vector<uint8_t> bytesOf(void (*write)(OutputStream *, void *), void *what) {
    // Starts empty; the memory stream grows it, and out.written gives the used length.
    OutputBuffer buffer{0, nullptr};
    OutputStream out = memoryOutputStream(&buffer);
    write(&out, what);
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(buffer.data), static_cast<uint8_t *>(buffer.data) + out.written);
    // The vector holds a copy, so the buffer is freed here.
    ofree(__func__, "tests", __LINE__, buffer.data);
    return bytes;
}

class StructureTest : public scenekit::SceneTest {
protected:
    void SetUp() override {
        scenekit::SceneTest::SetUp();
        // Syllables: start, "ka", "ro", end; every name is one to a few syllables.
        std::vector<uint8_t> table = bytesOf(
            [](OutputStream *o, void *) {
                const char *t[4] = {"", "ka", "ro", ""};
                const uint32_t c[4] = {2, 2, 2, 0};
                const uint32_t p[] = {1, 1, 2, 1, 2, 1, 3, 1, 1, 1, 3, 1};
                // Serialised and then read back by markovChainInit below, so the chain is built
                // from bytes.
                markovTableWrite(o, 4, t, c, p, 0, nullptr);
            },
            nullptr);
        InputStream in = memoryInputStream(table.size(), table.data());
        markovChainInit(&names, &in);
        // Saved structures now resolve through findDeclaration to the test readers.
        cgvStructureFindDeclaration = findDeclaration;
        stepLog.clear();
    }
    void TearDown() override {
        // Restored before names is disposed, the reverse of SetUp.
        cgvStructureFindDeclaration = cgvGetDeclaration;
        dispose(&names.d);
        scenekit::SceneTest::TearDown();
    }

    // A new game on a flat generated map of the normal configuration.
    void game() { newGame(); }

    // sceneInit0 and sceneLoad work on the global cgvScene, so it points at record while they run
    // and is restored to the running scene afterwards.
    static CGVScene *loadInto(CGVScene *record, const std::vector<uint8_t> &bytes) {
        CGVScene *running = cgvScene;
        cgvScene = record;
        sceneInit0();
        InputStream in = memoryInputStream(bytes.size(), bytes.data());
        sceneLoad(cgvScene, &in);
        cgvScene = running;
        return record;
    }
};

// The structure fixture for kinds that name themselves from the production name table: they
// draw from the tests' own table while a test runs.
class NamedKindTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        // Set after the base SetUp has built the chain.
        cgvProductionNames = &names;
    }
    void TearDown() override {
        // Restored before the base TearDown disposes names, so the hook never points at a disposed
        // chain.
        cgvProductionNames = &nameGens.british;
        StructureTest::TearDown();
    }
};

}  // namespace structurekit
