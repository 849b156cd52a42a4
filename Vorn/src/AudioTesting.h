#pragma once
// Test-only seam of the audio front end. Tests that start the audio (audioInit) without a
// sound card put the engine on its dummy device first, a device that exists everywhere;
// the engine itself stays behind the front end. Only test programs include this header.
#include <cstdint>

// From the next audioInit on, only the dummy device is tried; idempotent.
void audioTestUseDummyDevice();
// The devices tried before audioTestUseDummyDevice, again; nothing when it was not called.
void audioTestRestoreDevices();
// Blocks queued on the music sampler (played ones still counted until the engine drops
// them): the engine's clip-queue size, 0 without audio; an engine failure is raised.
int32_t audioTestMusicQueue();
