#pragma once
// Fixture of the whole-simulation tests: the structure tests' scene with the headless world
// of testkit/BenchWorld.h, whose name chain the fixture hands back afterwards, a way to run
// code with another scene record as the running one, and a bridge and a tunnel on the joins
// of that world's lines with what the trains' paths hold of them; the checks the tests share that
// a save of the running game loads alike, and what a load of bytes raises.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/CGVNetMessage.h"
#include "src/Refusal.h"
#include "src/gui/GUI.h"
#include "src/tool/Destruction.h"
#include "src/tool/RailConstruction.h"
#include "testkit/BenchWorld.h"
#include "testkit/FailureKit.h"
#include "src/SceneScreen.h"
#include "testkit/StructureTestKit.h"

extern const KivDeclaration KIV_STRUCT_NetDestroy, KIV_STRUCT_NetRBBridge, KIV_STRUCT_NetRBTunnel;

namespace simkit {

// No GUI, as a headless test expects to start: whatever GUI font a test before it in the
// process left is put aside while the guard lives, and back when it goes.
struct NoGui {
    BMFont *font = guiState.font;
    NoGui() { guiState.font = nullptr; }
    ~NoGui() { guiState.font = font; }
    NoGui(const NoGui &) = delete;
    NoGui &operator=(const NoGui &) = delete;
};

// Runs f with s as the running scene.
template <class F>
void in(CGVScene *s, F f) {
    CGVScene *running = cgvScene;
    cgvScene = s;
    f();
    cgvScene = running;
}

class SimTest : public structurekit::StructureTest {
protected:
    benchworld::Names names{};
    void SetUp() override {
        structurekit::StructureTest::SetUp();
        names = benchworld::namesInUse();
    }
    void TearDown() override {
        benchworld::restoreNames(names);
        structurekit::StructureTest::TearDown();
        // The test font went with the scene kit's disposal: the headless tests that run after
        // these in the same program build their worlds without art.
        cgvArt = CGVArt{};
    }

    // The running game saved and its save loaded: the load takes it, the loaded copy hashes
    // as the game and runs on alike with it (tells what) for a few steps; the game goes on.
    void savesAndLoadsAlike(const std::string &what) {
        SCOPED_TRACE(what);
        CGVScene *a = cgvScene, *b = nullptr;
        Failure f = failureOf([&] { b = scenekit::loadedCopy(a); });
        ASSERT_FALSE(f.raised) << f.message;
        scenekit::stepAlike(a, b, 1, 20);
        dispose(&b->disposable);
        cgvScene = a;
    }

    // Loads bytes into a spare scene; what it raised (the running scene stays current).
    Failure loadFailure(const std::vector<uint8_t> &bytes) {
        CGVScene *running = cgvScene;
        cgvScene = sceneSpareRecord();
        Failure f = failureOf([&] { scenekit::loadBytes(bytes); });
        if (!f.raised) dispose(&cgvScene->disposable);
        cgvScene = running;
        return f;
    }
};

// The fixture with the popups of the actions refused while a test runs (a headless game shows
// none: the hook of the error popup is the test's).
class PopupTest : public SimTest {
protected:
    static std::vector<std::string> &popups() {
        static std::vector<std::string> shown;
        return shown;
    }
    CGVRefusalHooks hooks{};
    void SetUp() override {
        SimTest::SetUp();
        hooks = cgvRefusalHooks;
        cgvRefusalHooks.popup = [](const char *text) { popups().push_back(text); };
        popups().clear();
    }
    void TearDown() override {
        cgvRefusalHooks = hooks;
        SimTest::TearDown();
    }
};

using benchworld::Span;

// The player's demolition of the span, as the action layer runs it.
inline void demolish(const Span &s) {
    NetDestroy a{CGVCursor{s.x0, s.y, 0, 0}, CGVCursor{s.x1, s.y, 0, 0}};
    cgvNetActionImpl(cgvScene, &KIV_STRUCT_NetDestroy, &a);
}

// Whether the demolition tool would take the span now (no train in the way).
inline bool demolishable(const Span &s) {
    CGVCursor from{s.x0, s.y, 0, 0}, to{s.x1, s.y, 0, 0};
    CGVStash cost{};
    uint8_t valid = 0;
    DestructionState st{&from, &to, 0, 0, 0, cost, &valid, cgvScene};
    return cgvDestructionScan(&st, false) == DS_OK;
}

using benchworld::issueAction;
using benchworld::JoinPortals;
using benchworld::buildJoinPortals;

// Where a train's path holds steps in a tunnel or on a bridge over the span: bit 0 ahead of
// its head's step, bit 1 behind its tail's.
enum : uint32_t { STEPS_AHEAD = 1, STEPS_BEHIND = 2 };
inline uint32_t portalStepsOf(Train *t, const Span &s) {
    if (!t->path) return 0;
    const uint32_t head = cgvPathStepAt(t->path, t->head, 0), tail = trainTailStep(t);
    uint32_t where = 0;
    for (uint32_t i = 0; i < cgvPathCount(t->path); i++) {
        const CGVPathStep *p = cgvPathGetStep(t->path, i);
        if (p->kind == 0 || p->y != s.y || p->x < s.x0 || p->x > s.x1) continue;
        if (i > head) where |= STEPS_AHEAD;
        if (i < tail) where |= STEPS_BEHIND;
    }
    return where;
}

}  // namespace simkit
