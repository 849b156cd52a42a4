// Plays a one-second 440 Hz sine through sampler -> mixer -> stereo sound model -> sink on the
// default output device (the dummy device on machines without a sound card) and reports the
// clips the sampler processed.
#include "tarnwell_audio/src/tarnwell_audio.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

// Prints the failure and returns 1 for a negative code, and returns 0 otherwise. Callers can
// therefore write `if (check(...)) return 1`.
static int check(int32_t code, const char* what) {
    if (code < 0) {
        std::fprintf(stderr, "%s failed: %d %s\n", what, code, taGetErrorString(code));
        return 1;
    }
    return 0;
}

// Runs when the sampler hands the clip back. It counts returns in the int that argument points to
// and ignores the clip data.
static void clipReturned(void* data, void* argument) {
    (void)data;
    ++*(int*)argument;
}

int main() {
    TaDispatcher* dispatcher = nullptr;
    TaSoundModel* model = nullptr;
    TaMachine *sink = nullptr, *mixer = nullptr, *sampler = nullptr;
    // The thread-safe dispatcher lets playback go on while main sleeps and polls below.
    if (check(taNewThreadSafeDispatcher(&dispatcher), "taNewThreadSafeDispatcher")) return 1;
    if (check(taInitialize(dispatcher), "taInitialize")) return 1;
    if (check(taNewStereoSoundModel(&model), "taNewStereoSoundModel")) return 1;
    if (check(taNewSink(&sink, model, 512), "taNewSink")) return 1;
    if (check(taOpenSink(sink, -1, 44100), "taOpenSink")) return 1;
    if (check(taNewMixer(&mixer, sink), "taNewMixer")) return 1;
    if (check(taNewSampler(&sampler, mixer), "taNewSampler")) return 1;

    int32_t backend = taGetDeviceBackend(-1);
    std::printf("device: %s (%s backend), %d Hz, %d speakers, sink error %d\n", taGetDeviceName(taGetDefaultDevice()),
                taGetBackendName(backend), taGetSampleRate(sink), taGetSpeakerCount(sink), taGetSinkError(sink));

    const int rate = 44100;
    std::vector<float> sine(rate);
    // One second of 440 Hz at half amplitude, the same length as the clip passed to taEnqueueClip.
    for (int i = 0; i < rate; i++) sine[i] = 0.5f * (float)std::sin(2.0 * M_PI * 440.0 * i / rate);
    int returned = 0;
    if (check(taEnqueueClip(sampler, 1, clipReturned, &returned, 1, rate, TA_FORMAT_FLOAT32, 1, sine.size(),
                            sine.data()),
              "taEnqueueClip"))
        return 1;
    if (check(taSetGain(mixer, 0.0, 0.8f), "taSetGain")) return 1;
    if (check(taPlay(sampler), "taPlay")) return 1;

    auto start = std::chrono::steady_clock::now();
    int32_t state = 1;
    // Polls every 20 ms until the sampler's state reads 0. The 5-second limit ends the wait on a
    // device that never finishes the one-second clip.
    while (state != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state = taGetState(sampler);
        if (check(state, "taGetState")) return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int32_t processed = taGetProcessedClips(sampler);
    std::printf("played for %.2f s; processed clips: %d; clips returned: %d\n", seconds, processed, returned);
    if (check(taUninitialize(), "taUninitialize")) return 1;
    // A pass needs all three: the sampler stopped, exactly one clip processed and exactly one
    // returned through clipReturned.
    if (state != 0 || processed != 1 || returned != 1) {
        std::fprintf(stderr, "the sine did not play through\n");
        return 1;
    }
    return 0;
}
