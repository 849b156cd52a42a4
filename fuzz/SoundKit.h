#pragma once
// The sound loader as start-up runs it, on the engine's dummy backend.
#include <string>

#include "Vorn/src/Audio.h"
#include "src/res/ResourceLoaders.h"
#include "tarnwell_audio/src/tarnwell_audio.h"
#include "fuzz/FuzzKit.h"

namespace fuzzkit {

// Loads the file as a member of the sound set would load, then releases it.
inline void loadSoundFile(const std::string &path, const char *relativeName) {
    static bool started = [] {
        for (int32_t &b : taBackendOrder) b = 0;
        taBackendOrder[0] = taFallbackBackend;
        audioInit();
        return true;
    }();
    (void)started;
    disposableInitL(__func__, VORN_SRC, __LINE__, &soundOwner, nullptr);
    Sound sound{};
    answer(ANSWERS | 0x100000, [&] { loadSound(nullptr, &sound, nullptr, relativeName, path.c_str()); });
    dispose(&soundOwner);
}

}  // namespace fuzzkit
