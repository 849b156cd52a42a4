#pragma once
// The audio front end over the engine's dummy backend: a device that exists everywhere,
// so these tests need no sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioTesting.h"

struct AudioTest : ::testing::Test {
    void SetUp() override {
        audioTestUseDummyDevice();
        audioInit();
    }
    void TearDown() override {
        audioTerminate();  // nothing when a test ended the audio itself
        audioTestRestoreDevices();
    }
};

// Polls `done` every 5 ms for at most `seconds`; true when it came true. The engine's
// threads run late on a busy machine (and ten times slower under a sanitizer): the limit is
// one that only a hang meets.
template <class F>
bool eventually(F &&done, double seconds = 120.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
