#pragma once
// What the play tests share on top of the screen input kit: a fixture that runs the program
// in a window of a given size (or of each of several sizes), the standard game started from
// the main menu on the map of a chosen start-up seed, a custom game of the Normal preset
// started from the main menu with a typed seed (and that of seed 133 with its opening's
// plan), the offer card of a contract in the Contracts window, a new game's opening (a
// contract chosen, the bonus card played, the Train Core placed), a train built in the Build
// Trains window, the game's error messages and a place for pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/CGVRandom.h"
#include "src/Scene.h"
#include "src/SceneScreen.h"
#include "src/contracts/ContractCardView.h"
#include "src/tool/CoreTools.h"
#include "src/vehicles/RailVehicleTypes.h"
#include "src/vehicles/TrainBuild.h"
#include "testkit/BenchWorld.h"
#include "testkit/FailureKit.h"
#include "testkit/SceneTestKit.h"
#include "testkit/ScreenInputKit.h"
#include "testkit/WholeGameKit.h"

namespace playkit {

// The program at the main menu in a window of W x H, stopped after each test.
template <int W, int H>
class ProgramTest : public ::testing::Test {
  protected:
    hands::Program game;
    void SetUp() override {
        if (const char *why = hands::Program::unavailable()) GTEST_SKIP() << why;
        game.start(W, H);
    }
    void TearDown() override { game.stop(); }
};

// The same at each of several sizes: a parameterized test over window sizes, named "<W>x<H>".
struct ScreenSize {
    int w, h;
};
inline std::string sizeName(const ::testing::TestParamInfo<ScreenSize> &info) {
    return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
}
inline ScreenSize screenOf(const ScreenSize &size) { return size; }
// A parameterized test over cases of any kind, each played in a window of its own size: the
// size of a case is what screenOf(case) answers (found beside the case's type).
template <class Case>
class ProgramTestOver : public ::testing::TestWithParam<Case> {
  protected:
    hands::Program game;
    void SetUp() override {
        if (const char *why = hands::Program::unavailable()) GTEST_SKIP() << why;
        ScreenSize size = screenOf(this->GetParam());
        game.start(size.w, size.h);
    }
    void TearDown() override { game.stop(); }
};
using SizedProgramTest = ProgramTestOver<ScreenSize>;

// From the main menu: "Start Game", the standard game. Its map's seed is drawn from the
// program's random numbers, which start-up seeds from the clock; here they start from the
// given number instead, so that the game's map is known. The menu's backdrop camera draws
// from the same numbers each time it picks its next view: it is let do so first when it is
// about to, so that nothing draws between the seeding and the click.
inline void startGame(uint64_t startUpSeed) {
    auto *menu = static_cast<TrainMenu *>(cgvCurrentScreen.ctx);
    ASSERT_TRUE(hands::inMenu());
    if (menu->cameraCountdown < 16) hands::wait(int(menu->cameraCountdown) + 1);
    cgvLooksRandomSeed(startUpSeed);
    hands::clickText("Start Game");
}

// From the main menu: a custom game of the Normal preset on the map of the seed typed as
// twelve hexadecimal digits.
inline void startCustomGame(const char *seedDigits) {
    hands::clickText("Custom Game");
    hands::clickNamed("LoadPreset1");
    hands::clickNamed("SeedButton");
    hands::type(seedDigits);
    hands::clickNamed("OK");
    hands::clickNamed("Start");
}

// From the main menu: the custom game on the map of seed 133, whose Export Dock has room for
// the Train Core and a loop beside it, and the whole-game kit's plan of its opening.
inline void startPlannedGame(wholegame::Plan *plan) {
    startCustomGame("000000000085");
    ASSERT_TRUE(hands::inGame());
    hands::wait(5);
    *plan = wholegame::plan();
    ASSERT_TRUE(plan->found) << "the map of seed 133 has room for the core and a loop by the Export Dock";
}

// The offer card of a contract in the Contracts window, or null.
inline Component *offerOf(uint32_t contractId) {
    for (Component *c : hands::all())
        if (std::string(hands::nameOf(c)) == "ContractComponent") {
            auto *k = reinterpret_cast<ContractComponent *>(c);
            if (k->contract && k->contract->id == contractId) return c;
        }
    return nullptr;
}

// The error messages the game shows, for the message of a failed check.
inline std::string errors() { return cgvScene->screen->errorMessages.text; }

// The benchmark's railway (testkit/BenchWorld.h: 128 x 48, seed 2) with so many trains, built
// headless in the spare scene record while the main menu shows, given to shape (which may run
// it and change it as the test needs), and written to the user's saves as <name>.sav, to be
// loaded from the Load Game page. What it raised fails the test.
template <class Shape>
void writeRailway(const char *name, uint32_t trains, Shape shape) {
    const benchworld::Names names = benchworld::namesInUse();
    CGVScene *menu = cgvScene;
    cgvScene = sceneSpareRecord();
    std::vector<uint8_t> bytes;
    bool made = false;
    Failure f = failureOf([&] {
        benchworld::newGame(128, 2, false, 48);
        made = true;
        benchworld::World w = benchworld::build(trains);
        shape(w);
        bytes = scenekit::saveBytes();
    });
    if (made) dispose(&cgvScene->disposable);
    cgvScene = menu;
    benchworld::restoreNames(names);
    EXPECT_FALSE(f.raised) << f.message;
    std::filesystem::create_directories("saves");
    scenekit::writeFile(std::string("saves/") + name + ".sav", bytes);
}

// The name of a rail vehicle type: its entry's name in the Build Trains window.
inline const char *vehicleId(uint32_t value) {
    const RailVehicleTypeInfo *r = railVehicleTypeInfo(value);
    return r ? r->id : "?";
}

// In the open Build Trains window: an engine, then so many wagons of one type.
inline void buildTrainByHand(uint32_t engine, uint32_t wagon, int wagons) {
    hands::clickIn(&buildTrainsWindow->c, vehicleId(engine));
    hands::clickIn(&buildTrainsWindow->c, "BuildButton");
    hands::clickIn(&buildTrainsWindow->c, vehicleId(wagon));
    for (int i = 0; i < wagons; i++) hands::clickIn(&buildTrainsWindow->c, "BuildButton");
}

// A new game's opening: the contract's offer chosen and the Contracts window closed, the bonus
// card Resource Aid played, and the Train Core placed with its top left at (x, y); the Train
// Core's window that opens with it is closed again. Whether the core stands.
inline bool openGame(uint32_t contract, int32_t x, int32_t y) {
    hands::click(offerOf(contract), 0, "the chosen contract's offer");
    hands::closeWindow(hands::window("ContractsWindow"), "the Contracts window");
    hands::clickNamed("Resource Aid");
    hands::clickNamed("ConfirmButton");
    if (!hands::window("Core Placement")) hands::clickNamed("TrainCoreToggleButton");
    hands::clickTile(x + CT_CORE_SIZE / 2, y + CT_CORE_SIZE / 2);
    hands::wait(2);
    bool stands = cgvScene->coreStructure != nullptr;
    if (ctWindow()) hands::closeWindow(&ctWindow()->c, "the Train Core's window");
    return stands;
}

// Where a picture named what goes: a directory of the given name beside the test program (the
// program's own working directory is removed at its end).
inline std::string picture(const char *directory, const std::string &what) {
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path() / directory;
    std::filesystem::create_directories(dir);
    return (dir / (what + ".png")).string();
}

}  // namespace playkit
