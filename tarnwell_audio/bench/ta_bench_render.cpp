// Renders 10 seconds of audio offline (one thread, no device) through sampler -> mixer -> stereo
// sound model -> sink with 16, 256 and 1024 playing samplers, and prints the real-time factor of
// each run (seconds of audio per second of rendering; above 1 is faster than real time).
//
// Every sampler loops a one-second 16-bit clip (mono or stereo, 44100 or 22050 Hz) at a slightly
// different frequency, so positions are fractional and every frame is interpolated.
//
//   ta_bench_render [--seconds S]   (seconds of audio each run renders, default 10)
#include "tarnwell_audio/src/tarnwell_audio.h"

#include <soundio/soundio.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static void require(int32_t code, const char* what) {
    if (code < 0) {
        std::fprintf(stderr, "%s failed: %d %s\n", what, code, taGetErrorString(code));
        std::exit(1);
    }
}

static double run(int samplers, double seconds) {
    const int rate = 44100, chunk = 512;
    TaDispatcher* dispatcher = nullptr;
    TaSoundModel* model = nullptr;
    TaMachine *sink = nullptr, *mixer = nullptr;
    require(taNewThreadUnsafeDispatcher(&dispatcher), "taNewThreadUnsafeDispatcher");
    require(taInitialize(dispatcher), "taInitialize");
    require(taNewStereoSoundModel(&model), "taNewStereoSoundModel");
    require(taNewSink(&sink, model, chunk), "taNewSink");
    const int32_t stereo[2] = {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight};
    require(taOpenSinkOffline(sink, rate, SoundIoFormatFloat32LE, 2, stereo), "taOpenSinkOffline");
    require(taNewMixer(&mixer, sink), "taNewMixer");
    require(taSetGain(mixer, 0, 1.0f / (float)samplers), "taSetGain");

    // Four one-second clips: mono and stereo at two rates.
    std::vector<std::vector<int16_t>> clips;
    const int channels[4] = {1, 2, 1, 2};
    const int rates[4] = {44100, 44100, 22050, 22050};
    for (int c = 0; c < 4; c++) {
        std::vector<int16_t> data((size_t)rates[c] * channels[c]);
        for (int i = 0; i < rates[c]; i++)
            for (int k = 0; k < channels[c]; k++)
                data[(size_t)i * channels[c] + k] =
                    (int16_t)(12000.0 * std::sin(2.0 * M_PI * (220.0 + 110.0 * c + 3.0 * k) * i / rates[c]));
        clips.push_back(std::move(data));
    }
    for (int s = 0; s < samplers; s++) {
        TaMachine* sampler = nullptr;
        require(taNewSampler(&sampler, mixer), "taNewSampler");
        const int c = s % 4;
        require(taEnqueueClip(sampler, 0, nullptr, nullptr, channels[c], rates[c], TA_FORMAT_INT16, 1,
                              (size_t)rates[c], clips[c].data()),
                "taEnqueueClip");
        require(taSetLooping(sampler, 1), "taSetLooping");
        require(taSetFrequency(sampler, 0, 1.0 + 0.0137 * (s % 29)), "taSetFrequency");
        require(taPlay(sampler), "taPlay");
    }
    require(taSyncSink(sink), "taSyncSink");

    const int total = (int)(seconds * rate);
    std::vector<float> out((size_t)chunk * 2);
    double peak = 0.0;
    auto start = std::chrono::steady_clock::now();
    for (int done = 0; done < total; done += chunk) {
        require(taRenderSinkOffline(sink, chunk, out.data()), "taRenderSinkOffline");
        peak = std::fmax(peak, std::fabs(out[0]));
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    require(taUninitialize(), "taUninitialize");
    if (peak == 0.0) {
        std::fprintf(stderr, "silence rendered\n");
        std::exit(1);
    }
    return seconds / elapsed;
}

int main(int argc, char** argv) {
    double seconds = 10.0;
    if (argc == 3 && !std::strcmp(argv[1], "--seconds")) seconds = std::atof(argv[2]);
    if (argc != 1 && !(argc == 3 && seconds >= 0.05 && seconds <= 3600.0)) {
        std::fprintf(stderr, "usage: ta_bench_render [--seconds S (0.05 to 3600)]\n");
        return 2;
    }
    std::printf("Offline render of %.2f s at 44100 Hz, chunks of 512 frames, one thread\n", seconds);
    std::fflush(stdout);
    for (int samplers : {16, 256, 1024}) {
        double factor = run(samplers, seconds);
        std::printf("%5d samplers: real-time factor %8.1f (%.3f s per second of audio)\n", samplers, factor,
                    1.0 / factor);
        std::fflush(stdout);
    }
    return 0;
}
