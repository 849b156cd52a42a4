#pragma once
// Fixture of the whole-simulation tests: the structure tests' scene with the headless world
// of testkit/BenchWorld.h, whose name chain the fixture hands back afterwards, and a way to run
// code with another scene record as the running one.
#include "src/gui/GUI.h"
#include "testkit/BenchWorld.h"
#include "src/SceneScreen.h"
#include "testkit/StructureTestKit.h"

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
    MarkovChain *names[4];
    void SetUp() override {
        structurekit::StructureTest::SetUp();
        names[0] = cgvProductionNames, names[1] = cgvStationNames;
        names[2] = cgvTurntableNames, names[3] = cgvStorageNames;
    }
    void TearDown() override {
        cgvProductionNames = names[0], cgvStationNames = names[1];
        cgvTurntableNames = names[2], cgvStorageNames = names[3];
        structurekit::StructureTest::TearDown();
        // The test font went with the scene kit's disposal: the headless tests that run after
        // these in the same program build their worlds without art.
        cgvArt = CGVArt{};
    }
};

}  // namespace simkit
