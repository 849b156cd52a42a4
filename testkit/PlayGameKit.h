#pragma once
// What the play tests share on top of the screen input kit: a fixture that runs the program
// in a window of a given size, a custom game of the Normal preset started from the main menu
// with a typed seed, and the offer card of a contract in the Contracts window.
#include <gtest/gtest.h>

#include <string>

#include "src/contracts/ContractCardView.h"
#include "testkit/ScreenInputKit.h"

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

// The offer card of a contract in the Contracts window, or null.
inline Component *offerOf(uint32_t contractId) {
    for (Component *c : hands::all())
        if (std::string(hands::nameOf(c)) == "ContractComponent") {
            auto *k = reinterpret_cast<ContractComponent *>(c);
            if (k->contract && k->contract->id == contractId) return c;
        }
    return nullptr;
}

}  // namespace playkit
