// Test fixture: an engine with one sink rendered offline by the test's thread.
#pragma once

#include "tarnwell_audio/src/ta_internal.h"

#include <gtest/gtest.h>
#include <soundio/soundio.h>

#include <vector>

struct OfflineEngine {
    TaDispatcher* dispatcher = nullptr;
    TaSoundModel* model = nullptr;
    TaMachine* sink = nullptr;
    int channels = 0;

    // layout: libsoundio channel identifiers of the output.
    void start(bool threadSafe, bool stereoModel, int32_t chunk, int32_t rate, std::vector<int32_t> layout,
               int32_t deviceFormat = SoundIoFormatFloat32LE) {
        ASSERT_EQ(threadSafe ? taNewThreadSafeDispatcher(&dispatcher) : taNewThreadUnsafeDispatcher(&dispatcher), 0);
        ASSERT_EQ(taInitialize(dispatcher), 0);
        ASSERT_EQ(stereoModel ? taNewStereoSoundModel(&model) : taNewMonoSoundModel(&model), 0);
        ASSERT_EQ(taNewSink(&sink, model, chunk), 0);
        channels = (int)layout.size();
        ASSERT_EQ(taOpenSinkOffline(sink, rate, deviceFormat, channels, layout.data()), 0);
    }

    // Renders frames of float output after every request posted so far has reached the sink.
    std::vector<float> render(int32_t frames) {
        std::vector<float> out((size_t)frames * (size_t)channels, -99.0f);
        EXPECT_EQ(taSyncSink(sink), 0);
        EXPECT_EQ(taRenderSinkOffline(sink, frames, out.data()), 0);
        EXPECT_EQ(taSyncSink(sink), 0);  // notifications and clips given back
        return out;
    }

    void stop() {
        if (taDispatcher != nullptr) {
            EXPECT_EQ(taUninitialize(), 0);
        }
    }

    ~OfflineEngine() { stop(); }
};

inline const std::vector<int32_t> kStereo = {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight};
inline const std::vector<int32_t> kMono = {SoundIoChannelIdFrontCenter};
