// The headless world: a world with trains is built, stepped, saved and loaded with no window,
// GUI, font or audio ever initialised, and every hook the world calls is wired before the
// first train exists.
#include <gtest/gtest.h>

#include <vector>

#include "Vorn/src/Audio.h"
#include "src/CGVArt.h"
#include "src/StateHash.h"
#include "src/gui/GUI.h"
#include "tests/sim/SimTestKit.h"
#include "testkit/BenchWorld.h"
#include "testkit/SceneTestKit.h"
#include "testkit/WorldKit.h"
#include "src/SceneScreen.h"

namespace {

using scenekit::hashAfter;

TEST(Headless, AWorldWithTrainsStepsSavesAndLoadsWithoutWindowGuiFontOrAudio) {
    simkit::NoGui noGui;  // none at the start: the run must not make one
    exceptionInit();
    cgvMapTablesInit(nullptr);
    worldkit::ready();
    CGVScene *a = cgvScene;
    benchworld::newGame(128, 3);
    // The hooks are there before the first train.
    EXPECT_NE(a->map.paths.trains.id, nullptr);
    EXPECT_NE(a->map.paths.trains.cutPathAt, nullptr);
    EXPECT_NE(cgvEventLogServices.trainPosition, nullptr);
    benchworld::World w = benchworld::build(12);
    ASSERT_EQ(a->map.trains.count, 12u);
    ASSERT_FALSE(w.lines.empty());

    std::vector<uint64_t> hashes{cgvStateHash(a)};
    for (int round = 0; round < 3; round++) hashes.push_back(hashAfter(a, 300));
    for (size_t i = 1; i < hashes.size(); i++) EXPECT_NE(hashes[i], hashes[i - 1]) << "the world moves";
    uint32_t running = 0;
    for (uint32_t i = 0; i < a->map.trains.count; i++) running += static_cast<Train *>(a->map.trains.data[i].p)->speed > 0;
    EXPECT_GT(running, 0u);

    // Saved and loaded into a headless record, it runs on alike.
    std::vector<uint8_t> bytes = scenekit::saveBytes();
    CGVScene *b = sceneSpareRecord();
    cgvScene = b;
    sceneWorldInit0(cgvScene);
    InputStream in = memoryInputStream(bytes.size(), bytes.data());
    sceneLoad(cgvScene, &in);
    cgvScene = a;
    EXPECT_EQ(cgvStateHash(b), cgvStateHash(a));
    EXPECT_EQ(hashAfter(b, 500), hashAfter(a, 500));

    // Nothing of the game screen came into being on the way.
    EXPECT_EQ(guiState.font, nullptr) << "no GUI";
    EXPECT_EQ(cgvArt.ubuntu12, nullptr) << "no font";
    EXPECT_EQ(a->screen->guiRoot.c.d.name, nullptr) << "no game screen";
    EXPECT_EQ(b->screen->guiRoot.c.d.name, nullptr);
    EXPECT_EQ(musicSampler, nullptr) << "no audio";

    cgvScene = b;
    dispose(&b->disposable);
    cgvScene = a;
    dispose(&a->disposable);
    dispose(&mainDisp);
}

}  // namespace
