// A damaged save loaded from the Load Game page, from the main menu and from a running game's
// Save/Load window: the load is refused with "Load Error" naming what is wrong, and the menu,
// or the running game, goes on as it was. The save is a busy game whose steam power plant was
// moved onto a signal by one changed byte (a seed of the save fuzz target).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/Scene.h"
#include "src/StateHash.h"
#include "testkit/PlayGameKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/ScreenInputKit.h"

namespace {

using DamagedSave = playkit::ProgramTest<1024, 768>;

// The damaged save into the test user's saves as "damaged.sav" (the seed's first byte picks
// the fuzz target's reader).
void placeDamagedSave() {
    std::vector<uint8_t> seed =
        scenekit::readFile(std::string(CGV_SOURCE_DIR) + "/fuzz/seeds/save/regression-structure-over-signal");
    ASSERT_GT(seed.size(), 1u);
    std::filesystem::create_directories("saves");
    scenekit::writeFile("saves/damaged.sav", std::vector<uint8_t>(seed.begin() + 1, seed.end()));
}

// The "Load Error" box is up and names the file and what is wrong with it; its OK closes it.
void expectLoadErrorAndClose() {
    ASSERT_NE(hands::withText("Load Error"), nullptr) << "the refusal is shown";
    Component *text = nullptr;
    for (Component *c : hands::all())
        if (hands::textOf(c).rfind("Failed to load saves/damaged.sav", 0) == 0) text = c;
    ASSERT_NE(text, nullptr);
    EXPECT_NE(hands::textOf(text).find("Signal at 2, 39 on a tile another structure holds"), std::string::npos) << hands::textOf(text);
    hands::clickText("OK");
    EXPECT_EQ(hands::withText("Load Error"), nullptr);
}

}  // namespace

TEST_F(DamagedSave, FromTheMainMenuTheMenuGoesOn) {
    placeDamagedSave();
    hands::clickText("Load Game");
    hands::clickNamed("damaged");
    hands::clickNamed("Load");
    ASSERT_TRUE(hands::running) << "the program goes on";
    ASSERT_TRUE(hands::inMenu());
    expectLoadErrorAndClose();
    // The page and the menu answer as before.
    hands::clickNamed("Back");
    ASSERT_TRUE(hands::inMenu());
    EXPECT_NE(hands::withText("Load Game"), nullptr);
    hands::clickText("Start Game");
    EXPECT_TRUE(hands::inGame()) << "a new game starts after the refused load";
}

TEST_F(DamagedSave, FromARunningGameTheGameGoesOn) {
    placeDamagedSave();
    hands::clickText("Start Game");
    ASSERT_TRUE(hands::inGame());
    hands::wait(5);
    CGVScene *game = cgvScene;
    const uint32_t structures = game->structureIDs.next;
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(game->state.paused, 1) << "paused, so that the world holds still";
    const uint64_t hash = cgvStateHash(game);
    hands::clickNamed("SaveLoadButton");
    hands::clickNamed("damaged");
    hands::clickNamed("Load");
    ASSERT_TRUE(hands::running) << "the program goes on";
    ASSERT_TRUE(hands::inGame());
    EXPECT_EQ(cgvScene, game) << "the running game stays";
    EXPECT_EQ(cgvStateHash(game), hash) << "untouched by the refused load";
    EXPECT_EQ(game->structureIDs.next, structures);
    expectLoadErrorAndClose();
    hands::clickNamed("Back");
    // It runs on.
    hands::key(hands::KEY_SPACE);
    ASSERT_EQ(game->state.paused, 0);
    const uint64_t frames = game->frame;
    hands::wait(10);
    EXPECT_GT(game->frame, frames) << "the game runs on";
}
