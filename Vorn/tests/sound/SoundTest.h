#pragma once
// The audio front end over the engine's dummy backend: a device that exists everywhere,
// so these tests need no sound card.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Vorn/src/Audio.h"
#include "tarnwell_audio/src/tarnwell_audio.h"

struct AudioTest : ::testing::Test {
    int32_t savedOrder[7];
    void SetUp() override {
        std::memcpy(savedOrder, taBackendOrder, sizeof savedOrder);
        for (int32_t &b : taBackendOrder) b = 0;
        taBackendOrder[0] = taFallbackBackend;
        audioInit();
    }
    void TearDown() override {
        if (musicRunning) audioTerminate();
        std::memcpy(taBackendOrder, savedOrder, sizeof savedOrder);
    }
};

// Polls `done` every 5 ms for at most `seconds`; true when it came true.
template <class F>
bool eventually(F &&done, double seconds = 5.0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
