// Game actions played on a live world, then saved and loaded: what a game can reach by its
// own actions and steps, its own save must carry. The first byte chooses the world: even,
// the benchmark's busy railway (128 x 48 tiles, seed 2, twelve trains running, contracts
// active); odd, the signals tutorial begun (its feature lock in force). Then records, each
// a byte of steps to run and, when bytes remain, one message as a datagram carries it (its
// name's length, the name, the encoded record), run as the lockstep session runs a game
// action (offline). After each record's steps the game is saved and the save loaded into a
// fresh scene: a step that raises, a save the load refuses or a loaded game that hashes
// other than the one that saved it is a finding.
#include <cstdio>
#include <vector>

#include "Vorn/src/Memory.h"
#include "src/CGVNetMessage.h"
#include "src/SceneScreen.h"
#include "src/Main.h"
#include "src/StateHash.h"
#include "src/scenario/Scenario.h"
#include "fuzz/FuzzKit.h"
#include "testkit/BenchWorld.h"
#include "testkit/WorldKit.h"

namespace {

constexpr int MAX_RECORDS = 32;

std::vector<uint8_t> saveBytes() {
    return fuzzkit::written([](OutputStream *out) { sceneSave(cgvScene, out); });
}

std::vector<uint8_t> railwaySave() {
    benchworld::newGame(128, 2, false, 48);
    benchworld::build(12);
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);
    return bytes;
}

std::vector<uint8_t> tutorialSave() {
    scnHeadless = true;
    cgvScenarioInfo(CGV_SCENARIO_SIGNALS)->begin(CGV_SCENARIO_SIGNALS, false);
    scnHeadless = false;
    sceneStep(cgvScene);  // the tutorial's first step sets its feature lock
    std::vector<uint8_t> bytes = saveBytes();
    dispose(&cgvScene->disposable);
    return bytes;
}

[[noreturn]] void finding(const char *what, const char *detail) { fuzzkit::finding("actions", what, detail); }

using fuzzkit::lastMessage;

// The running game saved, loaded into a fresh headless scene and hashed; the running scene
// stays.
void saveAndLoad() {
    CGVScene *running = cgvScene;
    const uint64_t hash = cgvStateHash(running);
    std::vector<uint8_t> bytes;
    TRY
        bytes = saveBytes();
    CATCH(EX_ANY)
        finding("the game failed to save", lastMessage());
    END_TRY
    cgvScene = sceneSpareRecord();
    sceneWorldInit0(cgvScene);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    TRY
        sceneLoad(cgvScene, &in);
    CATCH(EX_ANY)
        finding("the game's own save failed to load", lastMessage());
    END_TRY
    if (cgvStateHash(cgvScene) != hash) finding("the reloaded game hashes differently", nullptr);
    dispose(&cgvScene->disposable);
    cgvScene = running;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool tables = [] {
        worldkit::ready();
        cgvNetMessageTablesInit(&mainDisp);
        return true;
    }();
    (void)tables;
    static const std::vector<uint8_t> worlds[2] = {railwaySave(), tutorialSave()};
    if (size < 1) return 0;
    const std::vector<uint8_t> &world = worlds[data[0] & 1];
    data++, size--;
    sceneWorldInit0(cgvScene);
    InputStream saved = memoryInputStream(world.size(), world.data());
    sceneLoad(cgvScene, &saved);
    // A loaded tutorial goes on as the game starts it: its step registered (no window here).
    if (cgvScene->scenarioState.scenario) cgvScenarioStateResume(&cgvScene->scenarioState);
    InputStream in = memoryInputStream(size, data);
    for (int record = 0; record < MAX_RECORDS && in.remaining > 0; record++) {
        uint8_t steps = 0;
        inputStreamReadFullyL(&in, "actions", VORN_SRC, __LINE__, 1, &steps);
        TRY
            for (uint32_t i = 0; i < steps; i++) sceneStep(cgvScene);
        CATCH(EX_ANY)
            finding("a step raised", lastMessage());
        END_TRY
        saveAndLoad();
        if (in.remaining == 0) break;
        bool bad = false;
        fuzzkit::answer(fuzzkit::ANSWERS, [&] {
            uint8_t length = 0;
            inputStreamReadFullyL(&in, "actions", VORN_SRC, __LINE__, 1, &length);
            char name[256];
            inputStreamReadFullyL(&in, "actions", VORN_SRC, __LINE__, length, name);
            name[length] = 0;
            bad = true;
            CGVNetMessage *m = cgvNetMessageRead(&in, name);
            bad = false;
            TRY
                if (kivGetAttribute(m->type, "netAction")) cgvNetActionRun(cgvScene, m);
            CATCH(EX_ANY)
                OFREE(m);
                RETHROW();
            END_TRY
            OFREE(m);
        });
        if (bad) break;  // the rest of the input is no message
    }
    dispose(&cgvScene->disposable);
    return 0;
}
