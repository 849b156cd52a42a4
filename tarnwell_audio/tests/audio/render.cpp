// Offline rendering: samplers, ramps, looping, interpolation, channel matrices, sound models and
// device formats, checked sample by sample.
#include "offline.h"

#include <cmath>
#include <cstdio>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Collects, in arrival order, the data pointers the engine hands back through a clip's callback,
// so tests can compare them with the arrays they enqueued.
struct Returned {
    std::vector<void*> clips;
    static void callback(void* data, void* argument) { ((Returned*)argument)->clips.push_back(data); }
};

// Reads the left or right sample of an interleaved float frame: in stereo, frame 3 is out[6] and
// out[7]. Other layouts pass their own channel count.
float L(const std::vector<float>& out, int frame, int channels = 2) {
    return out[(size_t)frame * channels];
}
float R(const std::vector<float>& out, int frame, int channels = 2) {
    return out[(size_t)frame * channels + 1];
}

// Uses EXPECT rather than ASSERT because it returns a value; a failed creation leaves nullptr and
// the test carries on.
TaMachine* newSampler(TaMachine* parent) {
    TaMachine* sampler = nullptr;
    EXPECT_EQ(taNewSampler(&sampler, parent), 0);
    return sampler;
}

// Accumulates text printed through the engine's taPrint hook. The hook is installed only around
// one call below and removed afterwards.
std::string printed;
// Formats into a 512-byte buffer, so vsnprintf truncates longer lines, and returns the length
// vsnprintf reports.
int capturePrint(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printed += line;
    return n;
}

}  // namespace

// The clip rate equals the output rate (1000), so each clip frame lands on exactly one output
// frame, and the mono clip on the stereo model appears on both sides.
TEST(Sampler, MonoClipReachesBothSidesAndFinishes) {
    OfflineEngine e;
    e.start(false, true, 64, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    float data[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Returned returned;
    // The arguments in order are: sampler, 1 to give the clip back once played (0 keeps it),
    // callback and its argument, channels, clip rate, format, an order flag, frame count and data.
    // The order flag is 1 for the plain arrays used here and 0 for the big-endian clip in the
    // format test.
    ASSERT_EQ(taEnqueueClip(sampler, 1, Returned::callback, &returned, 1, 1000, TA_FORMAT_FLOAT32, 1, 4, data), 0);
    EXPECT_EQ(taGetClipQueueSize(sampler), 1);
    // State 0 is stopped, as here before taPlay and after the clip ends; elsewhere 1 is playing
    // and 2 is paused.
    EXPECT_EQ(taGetState(sampler), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(8);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(L(out, i), data[i]);
        EXPECT_EQ(R(out, i), data[i]);
    }
    // Past the 4-frame clip, the output is silence.
    for (int i = 4; i < 8; i++) EXPECT_EQ(L(out, i), 0.0f);
    EXPECT_EQ(taGetState(sampler), 0);
    EXPECT_EQ(taGetProcessedClips(sampler), 1);
    EXPECT_EQ(taGetClipQueueSize(sampler), 0);
    ASSERT_EQ(returned.clips.size(), 1u);
    // The pointer given back is the caller's own array.
    EXPECT_EQ(returned.clips[0], data);
}

// A 22050 Hz clip on a 44100 Hz output advances half a clip frame per output frame, so 100 output
// frames read 50 of the 64 clip frames.
TEST(Sampler, HalfRateClipWithAndWithoutInterpolation) {
    OfflineEngine e;
    e.start(false, true, 32, 44100, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    std::vector<float> clip(64);
    for (int k = 0; k < 64; k++) clip[k] = (float)k / 64.0f;
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 22050, TA_FORMAT_FLOAT32, 1, clip.size(), clip.data()), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(100);
    // Even frames land exactly on a clip frame and odd frames halfway between two: for i = 10 the
    // output is clip[5], and for i = 11 it is the mean of clip[5] and clip[6].
    for (int i = 0; i < 100; i += 2) {
        EXPECT_EQ(L(out, i), clip[i / 2]);
        EXPECT_FLOAT_EQ(L(out, i + 1), (clip[i / 2] + clip[i / 2 + 1]) / 2) << i;
    }
    ASSERT_EQ(taSetInterpolation(sampler, 0), 0);
    EXPECT_EQ(taGetInterpolation(sampler), 0);
    ASSERT_EQ(taPlay(sampler), 0);  // restart from the head
    out = e.render(20);
    // With interpolation off, each clip frame is held for two output frames, so frame 7 shows
    // clip[3].
    for (int i = 0; i < 20; i++) EXPECT_EQ(L(out, i), clip[i / 2]) << i;
}

TEST(Sampler, GainRampArrivesExactlyOnItsTarget) {
    OfflineEngine e;
    e.start(false, true, 512, 44100, kStereo);
    TaMachine* mixer = nullptr;
    ASSERT_EQ(taNewMixer(&mixer, e.sink), 0);
    TaMachine* sampler = newSampler(mixer);
    std::vector<float> ones(44100, 1.0f);
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 44100, TA_FORMAT_FLOAT32, 1, ones.size(), ones.data()), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    // taSetGain takes a ramp duration in seconds and then the target, here from 1 to 0 over 1/30
    // s.
    EXPECT_EQ(taSetGain(sampler, 1.0 / 30.0, 0.0f), 0);
    std::vector<float> out = e.render(4 * 512);

    // Reference ramp, chunk by chunk: 1/30 s is 1470 frames, reached in the third chunk.
    float current = 1.0f, step = (float)((0.0 - 1.0) / (1.0 / 30.0));
    // The gain is updated once per chunk and interpolated linearly inside it. Each chunk moves it
    // by 512 × -30 / 44100 ≈ -0.348, giving 1, 0.652 and 0.303, then a negative value clamped to
    // 0. So chunk 2 ends at 0 and chunk 3 is silent.
    for (int chunk = 0; chunk < 4; chunk++) {
        float start = current;
        if (step != 0.0f) {
            if (current == 0.0f) step = 0.0f;
            else {
                float next = current + 512.0f * step / 44100.0f;
                current = next <= 0.0f ? 0.0f : next;
            }
        }
        // Checking every 37th frame keeps the loop short while still covering each chunk.
        for (int i = 0; i < 512; i += 37) {
            float expected = start + (float)i * (current - start) / 512.0f;
            EXPECT_NEAR(L(out, chunk * 512 + i), expected, 1e-6) << chunk << " " << i;
        }
    }
    // The start of chunk 2 is still above zero; the target is reached only at the chunk's end.
    EXPECT_GT(L(out, 2 * 512), 0.0f);
    for (int i = 3 * 512; i < 4 * 512; i++) ASSERT_EQ(L(out, i), 0.0f) << i;

    // Gains multiply down the tree: sink x mixer x sampler.
    ASSERT_EQ(taSetGain(sampler, 0, 1.0f), 0);
    ASSERT_EQ(taSetGain(mixer, 0, 0.5f), 0);
    ASSERT_EQ(taSetGain(e.sink, -1, 0.25f), 0);
    out = e.render(16);
    // Durations of 0 and -1 both take effect before this render, giving 1 × 0.5 × 0.25 = 0.125.
    for (int i = 0; i < 16; i++) EXPECT_EQ(L(out, i), 0.125f);

    // A non-finite target is refused with -83, the finite-gain code.
    EXPECT_EQ(taSetGain(sampler, 0, std::numeric_limits<float>::infinity()), -83);
    EXPECT_EQ(taSetGain(sampler, 0, std::numeric_limits<float>::quiet_NaN()), -83);
}

TEST(Sampler, FrequencyRampMovesThePosition) {
    OfflineEngine e;
    e.start(false, true, 441, 44100, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    // A clip whose value is its frame index / 2^17: the output shows the position.
    std::vector<float> clip(1 << 17);
    for (size_t k = 0; k < clip.size(); k++) clip[k] = (float)k / 131072.0f;
    // The rates match, so at frequency 1 the position advances one clip frame per output frame.
    // With 441-frame chunks at 44100 Hz, one second is 100 chunks.
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 44100, TA_FORMAT_FLOAT32, 1, clip.size(), clip.data()), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    // The arguments are the ramp duration in seconds, then the target frequency.
    ASSERT_EQ(taSetFrequency(sampler, 1.0, 2.0), 0);  // 1 to 2 within one second (100 chunks)
    std::vector<float> out = e.render(441 * 102);
    // Chunk c starts at frequency 1 + c/100; the position after chunk c is the sum of the rates.
    double position = 0.0;
    // The reference mirrors the per-chunk ramp: f0 at the chunk's start, f1 at its end, linear
    // inside. Chunk 0 advances 441 + 0.01 × (0 + … + 440) / 441 = 441 + 2.2 = 443.2 frames, the
    // position expected at the start of chunk 1.
    for (int c = 0; c < 102; c++) {
        double f0 = c < 100 ? 1.0 + c / 100.0 : 2.0, f1 = c < 99 ? 1.0 + (c + 1) / 100.0 : 2.0;
        // Multiplying by 131072 turns the output back into a clip position.
        EXPECT_NEAR(L(out, c * 441) * 131072.0, position, 1e-2) << c;
        for (int i = 0; i < 441; i++) position += f0 + i * (f1 - f0) / 441.0;
    }
    // After the ramp the position advances by exactly 2 frames per output frame.
    for (int i = 441 * 100 + 1; i < 441 * 102; i++)
        ASSERT_NEAR((L(out, i) - L(out, i - 1)) * 131072.0, 2.0, 0.02) << i;

    // Frequency 0 holds the position; negative, NaN and infinite frequencies are refused.
    ASSERT_EQ(taSetFrequency(sampler, 0, 0.0), 0);
    out = e.render(8);
    // Every frame repeats the first, so the position holds still.
    for (int i = 1; i < 8; i++) EXPECT_EQ(L(out, i), L(out, 0));
    // -84 is the positive-frequency code: 0 is allowed, but negatives, NaN and infinity are not.
    EXPECT_EQ(taSetFrequency(sampler, 0, -0.5), -84);
    EXPECT_EQ(taSetFrequency(sampler, 0, std::numeric_limits<double>::quiet_NaN()), -84);
    EXPECT_EQ(taSetFrequency(sampler, 0, std::numeric_limits<double>::infinity()), -84);
}

TEST(Sampler, LoopingFromALoopStart) {
    OfflineEngine e;
    // At 1024 Hz a 128-frame clip lasts 0.125 s, so the loop start of 0.1875 s below is frame 64
    // of the second clip.
    e.start(false, true, 64, 1024, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    std::vector<float> a(128), b(128);
    for (int k = 0; k < 128; k++) {
        a[k] = (float)k / 256.0f;
        b[k] = 0.5f + (float)k / 256.0f;
    }
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 1024, TA_FORMAT_FLOAT32, 1, 128, a.data()), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 1024, TA_FORMAT_FLOAT32, 1, 128, b.data()), 0);
    // Interpolation is off, so every output equals a clip sample exactly.
    ASSERT_EQ(taSetInterpolation(sampler, 0), 0);
    ASSERT_EQ(taSetLooping(sampler, 1), 0);
    EXPECT_EQ(taGetLooping(sampler), 1);
    ASSERT_EQ(taSetLoopStart(sampler, 0.1875), 0);  // 1/16 s into the second clip
    EXPECT_EQ(taGetLoopStart(sampler), 0.1875);
    ASSERT_EQ(taPlay(sampler), 0);
    // 512 frames cover a (128 frames), then b (128), then four laps of b's last 64 frames starting
    // from the loop start.
    std::vector<float> out = e.render(512);
    for (int i = 0; i < 128; i++) ASSERT_EQ(L(out, i), a[i]) << i;
    for (int i = 128; i < 256; i++) ASSERT_EQ(L(out, i), b[i - 128]) << i;
    // (i - 256) % 64 steps through one lap: frame 300 reads b[64 + 44] = b[108].
    for (int i = 256; i < 512; i++) ASSERT_EQ(L(out, i), b[64 + (i - 256) % 64]) << i;
    // Every clip change and every return to the loop start counts one processed clip.
    EXPECT_EQ(taGetProcessedClips(sampler), 6);
    // The sampler is still playing (state 1), because looping never reaches an end.
    EXPECT_EQ(taGetState(sampler), 1);

    // A loop start past the queue restarts at the head; a negative one counts as 0.
    ASSERT_EQ(taSetLoopStart(sampler, 10.0), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    out = e.render(300);
    // Frame 256 is where the queue ran out. With the loop start past the 0.25 s queue, playback
    // starts again at a[0].
    EXPECT_EQ(L(out, 256), a[0]);
    ASSERT_EQ(taSetLoopStart(sampler, -3.0), 0);
    EXPECT_EQ(taGetLoopStart(sampler), 0.0);

    // Looping off: the queue plays out once more and stops.
    ASSERT_EQ(taSetLooping(sampler, 0), 0);
    // The previous render stopped 44 frames into a, so 84 frames of a and 128 of b remain. Those
    // 212 frames end before frame 299, which is silent, and the sampler has stopped.
    out = e.render(300);
    EXPECT_EQ(taGetState(sampler), 0);
    EXPECT_EQ(L(out, 299), 0.0f);
}

TEST(Sampler, OneKeptClipLoopsEndlessly) {
    OfflineEngine e;
    e.start(false, true, 100, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    float data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Sixteenths are exact in float, so EXPECT_EQ can compare exactly.
    for (float& v : data) v /= 16.0f;
    Returned returned;
    // Kept (0) and looped on its own, the 10-frame clip plays 100 times in 1000 frames. Each lap
    // counts as one processed clip, and the clip is never given back.
    ASSERT_EQ(taEnqueueClip(sampler, 0, Returned::callback, &returned, 1, 1000, TA_FORMAT_FLOAT32, 1, 10, data), 0);
    ASSERT_EQ(taSetLooping(sampler, 1), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(1000);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(L(out, i), data[i % 10]) << i;
    EXPECT_EQ(taGetProcessedClips(sampler), 100);
    EXPECT_TRUE(returned.clips.empty());
    EXPECT_EQ(taGetClipQueueSize(sampler), 1);
    // Clearing the queue gives the clip back and stops.
    ASSERT_EQ(taClearClipQueue(sampler), 0);
    out = e.render(10);
    EXPECT_EQ(L(out, 0), 0.0f);
    // Only now does the callback receive the clip.
    EXPECT_EQ(returned.clips.size(), 1u);
    EXPECT_EQ(taGetClipQueueSize(sampler), 0);
    EXPECT_EQ(taGetState(sampler), 0);
}

TEST(Sampler, ReleasedClipsComeBackInOrderAndTheQueueStops) {
    OfflineEngine e;
    e.start(false, true, 16, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    float a[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, b[3] = {0.25f, 0.25f, 0.25f};
    Returned returned;
    // Both clips are given back once played: 5 frames of a, then 3 of b, then silence from frame
    // 8, and the callbacks arrive in queue order.
    ASSERT_EQ(taEnqueueClip(sampler, 1, Returned::callback, &returned, 1, 1000, TA_FORMAT_FLOAT32, 1, 5, a), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, Returned::callback, &returned, 1, 1000, TA_FORMAT_FLOAT32, 1, 3, b), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(16);
    EXPECT_EQ(L(out, 4), 0.5f);
    EXPECT_EQ(L(out, 5), 0.25f);
    EXPECT_EQ(L(out, 7), 0.25f);
    EXPECT_EQ(L(out, 8), 0.0f);
    EXPECT_EQ(taGetState(sampler), 0);
    EXPECT_EQ(taGetProcessedClips(sampler), 2);
    ASSERT_EQ(returned.clips.size(), 2u);
    EXPECT_EQ(returned.clips[0], a);
    EXPECT_EQ(returned.clips[1], b);
    // A sampler whose queue is empty ignores taPlay; its state returns to 0.
    ASSERT_EQ(taPlay(sampler), 0);
    e.render(16);
    EXPECT_EQ(taGetState(sampler), 0);
}

TEST(Sampler, InterpolationAcrossClipsOfDifferentChannelCounts) {
    // Runs once without looping, with the clips given back (!looping is 1), and once with looping,
    // with the clips kept.
    for (int looping = 0; looping < 2; looping++) {
        OfflineEngine e;
        e.start(false, true, 64, 1000, kStereo);
        TaMachine* sampler = newSampler(e.sink);
        float mono[2] = {0.2f, 0.4f};
        float stereo[4] = {0.6f, -0.6f, 0.8f, -0.8f};
        // At 500 Hz on a 1000 Hz output each clip frame spans two output frames, so odd frames are
        // interpolated: frame 1 is (0.2 + 0.4) / 2 = 0.3.
        ASSERT_EQ(taEnqueueClip(sampler, !looping, nullptr, nullptr, 1, 500, TA_FORMAT_FLOAT32, 1, 2, mono), 0);
        ASSERT_EQ(taEnqueueClip(sampler, !looping, nullptr, nullptr, 2, 500, TA_FORMAT_FLOAT32, 1, 2, stereo), 0);
        ASSERT_EQ(taSetLooping(sampler, looping), 0);
        ASSERT_EQ(taPlay(sampler), 0);
        std::vector<float> out = e.render(10);
        const float expected[8][2] = {
            {0.2f, 0.2f}, {0.3f, 0.3f}, {0.4f, 0.4f},
            {0.5f, -0.3f},  // mono 0.4 grows to (0.4, 0) and meets (0.6, -0.6) halfway
            {0.6f, -0.6f}, {0.7f, -0.7f}, {0.8f, -0.8f},
            {0.4f, -0.4f},  // the last frame meets silence when not looping
        };
        // Frames 0 to 6 agree in both runs; the runs differ only at the end of the queue.
        for (int i = 0; i < 7; i++) {
            EXPECT_FLOAT_EQ(L(out, i), expected[i][0]) << looping << " " << i;
            EXPECT_FLOAT_EQ(R(out, i), expected[i][1]) << looping << " " << i;
        }
        if (looping) {
            // ... and the head's mono frame (0.2, missing 0) when looping.
            EXPECT_FLOAT_EQ(L(out, 7), 0.5f);
            EXPECT_FLOAT_EQ(R(out, 7), -0.4f);
            EXPECT_FLOAT_EQ(L(out, 8), 0.2f);
        } else {
            EXPECT_FLOAT_EQ(L(out, 7), 0.4f);
            EXPECT_FLOAT_EQ(R(out, 7), -0.4f);
            EXPECT_EQ(L(out, 8), 0.0f);
        }
    }
    // Stereo into mono: the missing second value of the following frame is 0.
    OfflineEngine e;
    e.start(false, true, 64, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    float stereo[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    float mono[2] = {1.0f, 0.0f};
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 2, 500, TA_FORMAT_FLOAT32, 1, 2, stereo), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 500, TA_FORMAT_FLOAT32, 1, 2, mono), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(6);
    // Frame 3 lies halfway between the stereo frame (0.6, 0.8) and the mono 1.0 taken as (1.0, 0),
    // giving (0.8, 0.4). Frame 4 is the mono frame on both sides.
    EXPECT_FLOAT_EQ(L(out, 3), 0.8f);
    EXPECT_FLOAT_EQ(R(out, 3), 0.4f);
    EXPECT_FLOAT_EQ(L(out, 4), 1.0f);
    EXPECT_FLOAT_EQ(R(out, 4), 1.0f);
}

TEST(Sampler, ClipFormatsAndByteOrder) {
    OfflineEngine e;
    e.start(false, true, 16, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    // Interpolation is off, so each 2-frame clip fills exactly two output frames at the shared
    // 1000 Hz rate.
    ASSERT_EQ(taSetInterpolation(sampler, 0), 0);
    int16_t i16[2] = {16384, -16384};
    int32_t i32[2] = {1 << 30, -(1 << 29)};
    uint8_t i24[6] = {0x00, 0x00, 0x40, 0x00, 0x00, 0xE0};
    int8_t i8[2] = {64, -128};
    uint8_t u8[2] = {192, 0};
    float f32[2] = {0.5f, -0.25f};
    uint8_t big16[4] = {0x40, 0x00, 0xC0, 0x00};  // 16384, -16384 big-endian
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_INT16, 1, 2, i16), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_INT32, 1, 2, i32), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_INT24, 1, 2, i24), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_INT8, 1, 2, i8), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_UINT8, 1, 2, u8), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_FLOAT32, 1, 2, f32), 0);
    // An order flag of 0 marks big-endian data. The caller's array is converted in place, as the
    // memcpy below checks.
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, TA_FORMAT_INT16, 0, 2, big16), 0);
    int16_t swapped[2];
    memcpy(swapped, big16, 4);
    EXPECT_EQ(swapped[0], 16384);  // swapped in place at enqueue time
    EXPECT_EQ(swapped[1], -16384);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(16);
    // The values come two per clip in enqueue order. For example, INT16 16384 and -16384 give
    // ±0.5, and INT32 2^30 and -2^29 give 0.5 and -0.25.
    const float expected[14] = {0.5f, -0.5f, 0.5f, -0.25f, 0.5f, -0.25f, 0.5f, -1.0f, 0.5f, -1.0f, 0.5f, -0.25f, 0.5f, -0.5f};
    for (int i = 0; i < 14; i++) EXPECT_EQ(L(out, i), expected[i]) << i;
    // Each of the seven clips ended once.
    EXPECT_EQ(taGetProcessedClips(sampler), 7);
}

TEST(Sampler, EnqueueRefusesBadClips) {
    OfflineEngine e;
    e.start(false, true, 16, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    float data[4] = {};
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Each refusal maps to a code in the engine's table: -93 for a null sampler, -86 for a sink
    // where a sampler is needed, -93 for null data and -82 for zero frames.
    EXPECT_EQ(taEnqueueClip(nullptr, 1, nullptr, nullptr, 1, 1000, 0, 1, 4, data), -93);
    EXPECT_EQ(taEnqueueClip(e.sink, 1, nullptr, nullptr, 1, 1000, 0, 1, 4, data), -86);
    EXPECT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 4, nullptr), -93);
    EXPECT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 0, data), -82);
    // Channel counts below 1 give -90, rates that are zero, negative or not finite give -89, and
    // formats outside the supported set give -91.
    for (int32_t channels : {0, -1, INT32_MIN})
        EXPECT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, channels, 1000, 0, 1, 4, data), -90) << channels;
    for (double rate : {0.0, -44100.0, nan, inf, -inf})
        EXPECT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, rate, 0, 1, 4, data), -89) << rate;
    for (int32_t format : {-1, 6, 1000})
        EXPECT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, format, 1, 4, data), -91) << format;
    // SIZE_MAX / 4 frames of two channels cannot be sized in a size_t, so the clip is refused like
    // a zero length, with -82.
    EXPECT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 2, 1000, 0, 1, SIZE_MAX / 4, data), -82);
    // None of the refused calls left anything queued.
    EXPECT_EQ(taGetClipQueueSize(sampler), 0);
}

TEST(Sampler, PauseHoldsTheFrameAndResumeContinues) {
    OfflineEngine e;
    e.start(false, true, 10, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    EXPECT_EQ(taPause(sampler), 0);  // stopped: nothing happens
    EXPECT_EQ(taGetState(sampler), 0);
    std::vector<float> clip(100);
    // Each value is k/128, so every output identifies its clip frame.
    for (int k = 0; k < 100; k++) clip[k] = (float)k / 128.0f;
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 1000, TA_FORMAT_FLOAT32, 1, 100, clip.data()), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(10);
    EXPECT_EQ(L(out, 9), clip[9]);
    ASSERT_EQ(taPause(sampler), 0);
    EXPECT_EQ(taGetState(sampler), 2);
    // With a chunk of 10 at 1000 Hz, the first render ended after clip[9]. While paused, every
    // frame repeats clip[10], the next frame due.
    out = e.render(10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(L(out, i), clip[10]);
    EXPECT_EQ(taResume(sampler), 0);
    EXPECT_EQ(taGetState(sampler), 1);
    // Resume continues from clip[10], so no frame is lost to the pause.
    out = e.render(10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(L(out, i), clip[10 + i]);
    // taEnsurePlaying leaves a playing sampler alone; taPlay restarts it.
    ASSERT_EQ(taEnsurePlaying(sampler), 0);
    out = e.render(1);
    // 20 frames have played, so the next one is clip[20].
    EXPECT_EQ(L(out, 0), clip[20]);
    ASSERT_EQ(taPlay(sampler), 0);
    out = e.render(1);
    EXPECT_EQ(L(out, 0), clip[0]);
    ASSERT_EQ(taStop(sampler), 0);
    out = e.render(1);
    EXPECT_EQ(L(out, 0), 0.0f);
    EXPECT_EQ(taGetState(sampler), 0);
    // Resume on a stopped sampler does nothing.
    EXPECT_EQ(taResume(sampler), 0);
    EXPECT_EQ(taGetState(sampler), 0);
}

TEST(Sampler, SeekAndResetOnEveryPath) {
    OfflineEngine e;
    e.start(false, true, 64, 1024, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    std::vector<float> a(128), b(128);
    for (int k = 0; k < 128; k++) {
        a[k] = (float)k / 256.0f;
        b[k] = 0.5f + (float)k / 256.0f;
    }
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 1024, TA_FORMAT_FLOAT32, 1, 128, a.data()), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 1024, TA_FORMAT_FLOAT32, 1, 128, b.data()), 0);
    // 0.1875 s at 1024 Hz is frame 192 of the queue, which is b[64]. The 64 remaining frames end
    // the queue, and frame 64 is silent.
    ASSERT_EQ(taPlayAt(sampler, 0.1875), 0);
    std::vector<float> out = e.render(65);
    EXPECT_EQ(L(out, 0), b[64]);
    EXPECT_EQ(L(out, 63), b[127]);
    EXPECT_EQ(L(out, 64), 0.0f);
    EXPECT_EQ(taGetState(sampler), 0);
    // Starting inside b, only the end of b is counted.
    EXPECT_EQ(taGetProcessedClips(sampler), 1);

    // Beyond the queue without looping: stopped.
    ASSERT_EQ(taPlayAt(sampler, 5.0), 0);
    out = e.render(4);
    EXPECT_EQ(L(out, 0), 0.0f);
    EXPECT_EQ(taGetState(sampler), 0);
    // ... with looping: the head.
    ASSERT_EQ(taSetLooping(sampler, 1), 0);
    ASSERT_EQ(taPlayAt(sampler, 5.0), 0);
    out = e.render(4);
    EXPECT_EQ(L(out, 1), a[1]);
    ASSERT_EQ(taSetLooping(sampler, 0), 0);

    // A reset seek clears the processed count once applied.
    ASSERT_EQ(taPlayReset(sampler, 0.0), 0);
    // The count is already 0 before the render that applies the seek.
    EXPECT_EQ(taGetProcessedClips(sampler), 0);
    out = e.render(300);
    // 300 frames play both clips out in 256 frames, which counts two processed clips.
    EXPECT_EQ(taGetProcessedClips(sampler), 2);

    // A reset seek past the end of a non-looping queue still applies the reset: the count is not
    // stuck at 0 afterwards.
    ASSERT_EQ(taPlayReset(sampler, 5.0), 0);
    e.render(4);
    EXPECT_EQ(taGetState(sampler), 0);
    EXPECT_EQ(taGetProcessedClips(sampler), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    e.render(300);
    EXPECT_EQ(taGetProcessedClips(sampler), 2);
    // The sampler's resetPending field must be back at 0, so no reset is left waiting to clear a
    // later count.
    EXPECT_EQ(((TaSampler*)sampler)->resetPending, 0);

    // ... and so does one on an empty queue.
    ASSERT_EQ(taClearClipQueue(sampler), 0);
    ASSERT_EQ(taPlayReset(sampler, 0.0), 0);
    e.render(4);
    EXPECT_EQ(taGetState(sampler), 0);
    EXPECT_EQ(((TaSampler*)sampler)->resetPending, 0);
}

TEST(Sampler, DeletingAMixerGivesBackEveryClipBelowIt) {
    OfflineEngine e;
    // Uses the thread-safe dispatcher, with two nested mixers and one sampler on each.
    e.start(true, true, 64, 1000, kStereo);
    TaMachine *mixer = nullptr, *inner = nullptr;
    ASSERT_EQ(taNewMixer(&mixer, e.sink), 0);
    ASSERT_EQ(taNewMixer(&inner, mixer), 0);
    TaMachine* s1 = newSampler(mixer);
    TaMachine* s2 = newSampler(inner);
    float data[4][8] = {};
    Returned returned;
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(taEnqueueClip(i < 2 ? s1 : s2, 0, Returned::callback, &returned, 1, 1000, 0, 1, 8, data[i]), 0);
    ASSERT_EQ(taPlay(s1), 0);
    e.render(4);
    EXPECT_TRUE(returned.clips.empty());
    // Deleting the outer mixer takes the inner mixer and both samplers with it; the clips come
    // back at the next render.
    ASSERT_EQ(taDeleteMixer(mixer), 0);
    e.render(4);
    // Sources come down in the order they were connected: the inner mixer's sampler first.
    ASSERT_EQ(returned.clips.size(), 4u);
    const int order[4] = {2, 3, 0, 1};
    for (int i = 0; i < 4; i++) EXPECT_EQ(returned.clips[i], data[order[i]]);
    // A deleted sampler gives its queue back too.
    TaMachine* s3 = newSampler(e.sink);
    ASSERT_EQ(taEnqueueClip(s3, 0, Returned::callback, &returned, 1, 1000, 0, 1, 8, data[0]), 0);
    // Deleting the sampler directly gives back its single kept clip, the fifth.
    ASSERT_EQ(taDeleteMachine(s3), 0);
    e.render(4);
    EXPECT_EQ(returned.clips.size(), 5u);
}

// ---------------------------------------------------------------------------------------------
// Sound models and channel matrices

TEST(SoundModels, StereoOntoSurroundAndMonoLayouts) {
    // expected holds one value per device channel. Where a channel lies between the two sides, as
    // with 0.6, the value equals the mean of 0.4 and 0.8.
    struct Layout {
        std::vector<int32_t> ids;
        std::vector<float> expected;  // per device channel, for a frame (L 0.4, R 0.8)
    };
    const Layout layouts[] = {
        {{1, 2, 3, 10, 11, 4}, {0.4f, 0.8f, 0.6f, 0.4f, 0.8f, 0.6f}},  // 5.1
        {{1, 2, 3, 5, 6, 4}, {0.4f, 0.8f, 0.6f, 0.4f, 0.8f, 0.6f}},    // 5.1 (back)
        {{1, 2, 10, 11, 7, 8}, {0.4f, 0.8f, 0.4f, 0.8f, 0.5f, 0.7f}},  // 6.0 (front): the centre pairs
        {{3}, {0.6f}},                                                  // mono
        {{2, 1}, {0.8f, 0.4f}},                                         // reversed stereo
        {{1, 52, 2}, {0.4f, 0.0f, 0.8f}},                               // an aux channel gets silence
    };
    for (const Layout& layout : layouts) {
        OfflineEngine e;
        e.start(false, true, 16, 1000, layout.ids);
        TaMachine* sampler = newSampler(e.sink);
        // Four identical stereo frames of (0.4, 0.8), so every output frame should match expected.
        float frame[8] = {0.4f, 0.8f, 0.4f, 0.8f, 0.4f, 0.8f, 0.4f, 0.8f};
        ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 2, 1000, 0, 1, 4, frame), 0);
        ASSERT_EQ(taPlay(sampler), 0);
        // The speaker count follows the layout's length, including the single-channel and aux
        // cases.
        EXPECT_EQ(taGetSpeakerCount(e.sink), (int32_t)layout.ids.size());
        std::vector<float> out = e.render(4);
        for (int i = 0; i < 4; i++)
            for (size_t c = 0; c < layout.ids.size(); c++)
                EXPECT_FLOAT_EQ(out[i * layout.ids.size() + c], layout.expected[c]) << layout.ids.size() << " " << c;
    }
}

TEST(SoundModels, MonoModelWritesEveryChannel) {
    OfflineEngine e;
    // A mono model on a three-channel layout.
    e.start(false, false, 16, 1000, {1, 2, 3});
    TaMachine* sampler = newSampler(e.sink);
    float data[4] = {0.25f, -0.5f, 0.75f, 1.0f};
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 4, data), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(4);
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(out[i * 3 + c], data[i]);
    // A channel matrix on the mono model: two clip channels into its one output.
    float stereo[2] = {0.2f, 0.6f};
    const float matrix[2] = {0.5f, 0.25f};
    // Rows count clip channels and columns must match the model's channel count, which is one
    // here, so a 2 × 2 matrix is refused with -81.
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, 2, 2, matrix), -81);
    ASSERT_EQ(taSetChannelMatrix(sampler, 0, 2, 1, matrix), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 2, 1000, 0, 1, 1, stereo), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    out = e.render(1);
    // 0.2 × 0.5 + 0.6 × 0.25 = 0.25.
    EXPECT_FLOAT_EQ(out[0], 0.25f);
}

TEST(ChannelMatrix, MonoStereoAndSurroundSources) {
    OfflineEngine e;
    e.start(false, true, 16, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);

    // Stereo clip, channels swapped.
    float stereo[2] = {0.25f, 0.75f};
    // Matrices are row-major, with one row per clip channel and one column per model channel. Row
    // 0, {0, 1}, sends the left clip channel to R, and row 1 sends the right one to L.
    const float swap[4] = {0, 1, 1, 0};
    ASSERT_EQ(taSetChannelMatrix(sampler, 0, 2, 2, swap), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 2, 1000, 0, 1, 1, stereo), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(2);
    EXPECT_EQ(L(out, 0), 0.75f);
    EXPECT_EQ(R(out, 0), 0.25f);
    // The one-frame clip is followed by silence.
    EXPECT_EQ(L(out, 1), 0.0f);

    // Mono clip, panned.
    float mono[1] = {0.5f};
    const float pan[2] = {0.25f, 0.75f};
    // A one-row matrix pans: 0.5 × 0.25 = 0.125 goes left and 0.5 × 0.75 = 0.375 goes right.
    ASSERT_EQ(taSetChannelMatrix(sampler, 0, 1, 2, pan), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 1, mono), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    out = e.render(1);
    EXPECT_EQ(L(out, 0), 0.125f);
    EXPECT_EQ(R(out, 0), 0.375f);

    // A 5.1 clip mixed down: FL, FR, FC, LFE, SL, SR.
    float surround[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    // The rows are in clip order: FL to L, FR to R, FC at 0.7 to both, LFE dropped, SL at 0.5 to L
    // and SR at 0.5 to R.
    const float down[12] = {1, 0, 0, 1, 0.7f, 0.7f, 0, 0, 0.5f, 0, 0, 0.5f};
    ASSERT_EQ(taSetChannelMatrix(sampler, 0, 6, 2, down), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 6, 1000, 0, 1, 1, surround), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    out = e.render(1);
    EXPECT_FLOAT_EQ(L(out, 0), 0.1f + 0.3f * 0.7f + 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(R(out, 0), 0.2f + 0.3f * 0.7f + 0.6f * 0.5f);

    // Without a matrix only the first two clip channels count.
    ASSERT_EQ(taClearChannelMatrix(sampler), 0);
    // Clearing when no matrix is set also succeeds.
    EXPECT_EQ(taClearChannelMatrix(sampler), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 6, 1000, 0, 1, 1, surround), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    out = e.render(1);
    EXPECT_EQ(L(out, 0), 0.1f);
    EXPECT_EQ(R(out, 0), 0.2f);

    // Bad shapes; the row count sizes arrays on the audio thread and is capped.
    std::vector<float> big(2 * 100, 0.0f);
    // Three columns do not match the two-channel model. Zero, negative and over-cap row counts,
    // including INT32_MAX, are also refused, while exactly TA_MAX_MATRIX_ROWS is accepted.
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, 2, 3, big.data()), -81);
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, 0, 2, big.data()), -81);
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, -4, 2, big.data()), -81);
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, TA_MAX_MATRIX_ROWS + 1, 2, big.data()), -81);
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, INT32_MAX, 2, big.data()), -81);
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, TA_MAX_MATRIX_ROWS, 2, big.data()), 0);
    EXPECT_EQ(taSetChannelMatrix(sampler, 0, 2, 2, nullptr), 0);  // clears
}

TEST(ChannelMatrix, RampEndsExactlyOnTheTarget) {
    OfflineEngine e;
    e.start(false, true, 100, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    // The left channel is 1 and the right is 0, so L and R show directly how much of each input
    // reaches each side.
    std::vector<float> clip(2 * 1000);
    for (int i = 0; i < 1000; i++) {
        clip[2 * i] = 1.0f;
        clip[2 * i + 1] = 0.0f;
    }
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 2, 1000, 0, 1, 1000, clip.data()), 0);
    const float identity[4] = {1, 0, 0, 1}, swap[4] = {0, 1, 1, 0};
    // No earlier matrix: a ramp request applies at once.
    ASSERT_EQ(taSetChannelMatrix(sampler, 0.5, 2, 2, identity), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    std::vector<float> out = e.render(100);
    EXPECT_EQ(L(out, 0), 1.0f);
    EXPECT_EQ(R(out, 99), 0.0f);

    // 0.15 s from identity to swap: 150 frames, over one and a half chunks.
    ASSERT_EQ(taSetChannelMatrix(sampler, 0.15, 2, 2, swap), 0);
    out = e.render(300);
    EXPECT_EQ(L(out, 0), 1.0f);
    EXPECT_EQ(R(out, 0), 0.0f);
    EXPECT_NEAR(L(out, 99), 1.0f - 99.0f / 150.0f, 1e-5);
    EXPECT_NEAR(R(out, 99), 99.0f / 150.0f, 1e-5);
    // Frames 150 to 199 are only required not to rise; from frame 200, the start of the next
    // chunk, the swap holds exactly.
    for (int i = 1; i < 200; i++) ASSERT_LE(L(out, i), L(out, i - 1)) << i;
    for (int i = 200; i < 300; i++) {
        ASSERT_EQ(L(out, i), 0.0f) << i;
        ASSERT_EQ(R(out, i), 1.0f) << i;
    }

    // A duration of 0 with a matrix in place switches at once.
    ASSERT_EQ(taSetChannelMatrix(sampler, 0, 2, 2, identity), 0);
    out = e.render(1);
    EXPECT_EQ(L(out, 0), 1.0f);
    EXPECT_EQ(R(out, 0), 0.0f);

    // A ramp with more rows than the previous matrix starts the new rows at 0.
    const float three[6] = {0, 1, 1, 0, 1, 1};
    // The first two rows of three swap the sides, yet frame 0 still gives L 1 and R 0, so the ramp
    // starts from the previous identity.
    ASSERT_EQ(taSetChannelMatrix(sampler, 0.1, 3, 2, three), 0);
    out = e.render(100);
    EXPECT_EQ(L(out, 0), 1.0f);
    EXPECT_EQ(R(out, 0), 0.0f);
}

TEST(ChannelMatrix, RampWithoutAnAudioSideMatrixAppliesAtOnce) {
    OfflineEngine e;
    e.start(false, true, 10, 1000, kStereo);
    TaMachine* sampler = newSampler(e.sink);
    float clip[2 * 40];
    for (int i = 0; i < 40; i++) {
        clip[2 * i] = 1.0f;
        clip[2 * i + 1] = 0.0f;
    }
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 2, 1000, 0, 1, 40, clip), 0);
    const float identity[4] = {1, 0, 0, 1}, swap[4] = {0, 1, 1, 0};
    ASSERT_EQ(taSetChannelMatrix(sampler, 0, 2, 2, identity), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    e.render(10);
    // Take the audio-side matrix away behind the engine's back: the next ramp finds nothing to
    // ramp from, reports it and applies its target at once.
    TaSampler* s = (TaSampler*)sampler;
    // matrixAudio is the sampler's audio-side matrix. It is kept in taken so the test can free it
    // itself once the field no longer points to it.
    TaChannelMatrix* taken = s->matrixAudio;
    ASSERT_NE(taken, nullptr);
    s->matrixAudio = nullptr;
    printed.clear();
    // capturePrint collects the engine's diagnostic text. The hook is reset to nullptr right after
    // the render, so no later test writes into printed.
    taPrint = capturePrint;
    ASSERT_EQ(taSetChannelMatrix(sampler, 1.0, 2, 2, swap), 0);
    std::vector<float> out = e.render(10);
    taPrint = nullptr;
    // Freed through taFree once the render no longer needs it.
    taFree(taken);
    EXPECT_EQ(printed, "Assertion tmp != NULL failed @ src/ta_sampler : 412\n");
    // The clip's L 1 and R 0 come out swapped from the first frame on, with no ramp.
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(L(out, i), 0.0f);
        EXPECT_EQ(R(out, i), 1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Device formats

TEST(DeviceFormats, SinkConvertsToTheDeviceFormat) {
    float data[3] = {0.5f, -1.0f, 1.5f};
    struct Case {
        int32_t deviceFormat;
        int bytes;
        std::vector<int64_t> expected;  // per frame, as the device reads the sample
    };
    // The expected integers pin the scaling and clipping for each format. 1.5 is out of range, and
    // its clipped value appears as 32766 in S16 and 255 in U8.
    const Case cases[] = {
        {SoundIoFormatFloat32LE, 4, {}},
        {SoundIoFormatS16LE, 2, {16383, -32768, 32766}},
        {SoundIoFormatS32LE, 4, {1073741823, INT32_MIN, 2147483646}},
        // 24 bits in the low three bytes of a 32-bit word, sign-extended.
        {SoundIoFormatS24LE, 4, {1073741823 >> 8, -8388608, 2147483646 >> 8}},
        {SoundIoFormatU8, 1, {191, 1, 255}},
        {SoundIoFormatS8, 1, {63, -127, 127}},
    };
    for (const Case& c : cases) {
        OfflineEngine e;
        e.start(false, true, 16, 1000, kMono, c.deviceFormat);
        TaMachine* sampler = newSampler(e.sink);
        ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 3, data), 0);
        ASSERT_EQ(taPlay(sampler), 0);
        // Three frames plus 8 guard bytes, all 0xAA, so any write past the frames shows up.
        std::vector<uint8_t> out(3 * c.bytes + 8, 0xAA);
        // taSyncSink comes first, as in OfflineEngine::render, so the enqueue and the play have
        // reached the sink before rendering.
        ASSERT_EQ(taSyncSink(e.sink), 0);
        ASSERT_EQ(taRenderSinkOffline(e.sink, 3, out.data()), 0);
        EXPECT_EQ(out[3 * c.bytes], 0xAA) << "nothing written past the frames";
        for (int i = 0; i < 3; i++) {
            const uint8_t* p = &out[i * c.bytes];
            int64_t v;
            if (c.deviceFormat == SoundIoFormatFloat32LE) {
                float f;
                memcpy(&f, p, 4);
                // Float output is only clipped: frame 2's 1.5 becomes 1.0.
                EXPECT_EQ(f, i == 2 ? 1.0f : data[i]);  // clipped
                continue;
            } else if (c.bytes == 2) {
                int16_t s;
                memcpy(&s, p, 2);
                v = s;
            } else if (c.bytes == 4) {
                int32_t s;
                memcpy(&s, p, 4);
                v = s;
            } else {
                // The one-byte formats are read as signed for S8 and as unsigned for U8.
                v = c.deviceFormat == SoundIoFormatS8 ? (int64_t)(int8_t)p[0] : (int64_t)p[0];
            }
            EXPECT_EQ(v, c.expected[i]) << c.deviceFormat << " frame " << i;
            // S24 sits in a 4-byte word and must stay within the signed 24-bit range.
            if (c.deviceFormat == SoundIoFormatS24LE) {
                EXPECT_GE(v, -8388608);
                EXPECT_LE(v, 8388607);
            }
        }
    }
    // Big-endian devices get their samples byte-swapped.
    OfflineEngine e;
    // For S16BE, 0.5 becomes 16383, which is 0x3FFF, written high byte first.
    e.start(false, true, 16, 1000, kMono, SoundIoFormatS16BE);
    TaMachine* sampler = newSampler(e.sink);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 1, data), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    uint8_t be[2];
    ASSERT_EQ(taSyncSink(e.sink), 0);
    ASSERT_EQ(taRenderSinkOffline(e.sink, 1, be), 0);
    EXPECT_EQ(be[0], 0x3F);  // 16383
    EXPECT_EQ(be[1], 0xFF);
    // U16LE is refused with -91, the sample-format code.
    EXPECT_EQ(taOpenSinkOffline(e.sink, 1000, SoundIoFormatU16LE, 1, kMono.data()), -91);
}
