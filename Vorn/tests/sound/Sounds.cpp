// Sounds: shared clips, pan and fade rules, engine errors.
#include "Vorn/tests/sound/SoundTest.h"

#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include "Vorn/tests/audiostream/TestAudio.h"
#include "tarnwell_audio/src/ta_internal.h"

using namespace testaudio;

namespace {

// Frees of the blocks being watched, reported by a wrapper around the allocation hook.
std::mutex watchMutex;
std::set<void *> watched, freed;
OFreeFn plainFree = nullptr;

void watchingFree(const char *func, const char *file, int32_t line, void *block) {
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        if (watched.count(block)) freed.insert(block);
    }
    plainFree(func, file, line, block);
}

bool wasFreed(void *block) {
    std::lock_guard<std::mutex> lock(watchMutex);
    return freed.count(block) != 0;
}

struct Sounds : AudioTest {
    std::vector<float> tone = std::vector<float>(44100);
    AudioFormat mono{1, 44100, AUDIO_ENCODING_FLOAT32, 1, 4};
    AudioFormat stereo{2, 44100, AUDIO_ENCODING_FLOAT32, 1, 8};
    void SetUp() override {
        AudioTest::SetUp();
        for (size_t i = 0; i < tone.size(); i++) tone[i] = 0.1f * float(std::sin(i * 0.06));
        plainFree = ofree;
        ofree = watchingFree;
    }
    void TearDown() override {
        ofree = plainFree;
        AudioTest::TearDown();
    }
};

TEST_F(Sounds, AClipSharedByThreeSoundsGoesWithItsLastUser) {
    Sound *a = soundNew(&mono, 44100, tone.data());
    SoundClip *clip = a->impl->clip;
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        watched.insert(clip);
    }
    EXPECT_EQ(std::memcmp(clip->data, tone.data(), tone.size() * 4), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(clip->data) % 16, 0u);
    Sound *b = soundNew2(a);
    Sound c;
    soundInit2(&c, b);
    EXPECT_EQ(b->impl->clip, clip);
    EXPECT_NE(b->impl->sampler, a->impl->sampler);
    EXPECT_EQ(clip->refCount, 3u);
    soundPlay(a);
    soundLoop(b);
    soundPlay(&c);

    dispose(&a->d);
    dispose(&c.d);
    EXPECT_EQ(clip->refCount, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(wasFreed(clip));
    // Disposed while it plays: the samples go once the engine has given the clip back from
    // the last sampler, not while the audio thread may still read them.
    dispose(&b->d);
    EXPECT_TRUE(eventually([&] { return wasFreed(clip); }));
}

// Under AddressSanitizer this shows whether the samples of a disposed sound are freed while
// the audio thread may still be playing them (it goes on until the engine has handled the
// deletion, tens of milliseconds later).
TEST_F(Sounds, DisposingPlayingSoundsKeepsTheirSamplesUntilTheEngineLetsGo) {
    for (int i = 0; i < 150; i++) {
        Sound *a = soundNew(&mono, 44100, tone.data());
        soundLoop(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        dispose(&a->d);
    }
}

TEST_F(Sounds, SoundsOutliveTheEngine) {
    Sound *a = soundNew(&stereo, 100, tone.data());
    SoundClip *clip = a->impl->clip;
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        watched.insert(clip);
    }
    soundLoop(a);
    audioTerminate();
    EXPECT_FALSE(wasFreed(clip));
    dispose(&a->d);  // its sampler went with the engine
    EXPECT_TRUE(wasFreed(clip));
}

const TaChannelMatrix *matrixOf(TaMachine *sampler) {
    return reinterpret_cast<const TaSampler *>(sampler)->matrixCaller;
}

TEST_F(Sounds, PanGainsFollowTheBalance) {
    Sound m, s;
    soundInit(&m, &mono, 1000, tone.data());
    soundInit(&s, &stereo, 500, tone.data());
    struct Case {
        float pan, left, right;
    };
    const Case cases[] = {{0, 1, 1}, {1, 0, 1}, {-1, 1, 0}, {2, -1, 1}, {0.5f, 0.5f, 1}, {-0.25f, 1, 0.75f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pan);
        soundPan(&m, c.pan);
        const TaChannelMatrix *mm = matrixOf(m.impl->sampler);
        ASSERT_NE(mm, nullptr);
        EXPECT_EQ(mm->rows, 1);
        EXPECT_EQ(mm->columns, 2);
        EXPECT_FLOAT_EQ(mm->target[0], c.left);
        EXPECT_FLOAT_EQ(mm->target[1], c.right);
        EXPECT_EQ(mm->remaining, 0.0);  // stopped: no fade

        soundPan(&s, c.pan);
        const TaChannelMatrix *sm = matrixOf(s.impl->sampler);
        EXPECT_EQ(sm->rows, 2);
        const float expect[4] = {c.left, 0, 0, c.right};
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(sm->target[i], expect[i]) << i;
    }
    dispose(&m.d);
    dispose(&s.d);
}

TEST_F(Sounds, ChangesFadeOnlyWhileASoundPlays) {
    Sound s;
    soundInit(&s, &mono, 44100, tone.data());
    TaMachine *sampler = s.impl->sampler;
    EXPECT_EQ(taFadeTime(sampler), 0.0);
    soundVolume(&s, 0.5f);
    soundFrequency(&s, 1.5f);
    soundPan(&s, 0.2f);
    soundPan(&s, 0.3f);
    EXPECT_EQ(matrixOf(sampler)->remaining, 0.0);

    soundLoop(&s);
    EXPECT_DOUBLE_EQ(taFadeTime(sampler), 1.0 / 30.0);
    soundPan(&s, -0.3f);
    EXPECT_NE(matrixOf(sampler)->remaining, 0.0);  // ramping, or arrived (-1)
    soundVolume(&s, 0.8f);
    soundFrequency(&s, 1.0f);

    soundStop(&s);
    EXPECT_EQ(taFadeTime(sampler), 0.0);
    // A sound played once reports stopped when its clip has been played through.
    soundFrequency(&s, 50.0f);
    soundPlay(&s);
    EXPECT_TRUE(eventually([&] { return taFadeTime(sampler) == 0.0; }));
    dispose(&s.d);
}

TEST_F(Sounds, EngineFailuresRaiseWithTheEngineText) {
    Sound s;
    soundInit(&s, &mono, 100, tone.data());
    Caught gain = catchVorn([&] { soundVolume(&s, NAN); });
    EXPECT_EQ(gain.type, 0x1u);
    EXPECT_EQ(gain.value, -83);
    EXPECT_EQ(gain.message, "Gain value must be finite");
    Caught freq = catchVorn([&] { soundFrequency(&s, -0.5f); });
    EXPECT_EQ(freq.message, "Frequency value must be positive");
    dispose(&s.d);

    // A clip without frames is refused by the engine; nothing stays behind.
    Caught empty = catchVorn([&] { soundNew(&mono, 0, tone.data()); });
    EXPECT_EQ(empty.type, 0x1u);
    EXPECT_EQ(empty.value, -82);
    EXPECT_EQ(empty.message, "Buffer size must be positive");
    AudioFormat bad = mono;
    bad.encoding = AudioEncoding(7);  // past the list, still a value of the type
    Caught encoding = catchVorn([&] {
        Sound t;
        soundInit(&t, &bad, 10, tone.data());
    });
    EXPECT_EQ(encoding.type, 0x10000u);
    EXPECT_EQ(encoding.message, "Not a valid audio encoding: 7");
}

TEST_F(Sounds, EngineStartsAgainAfterTerminate) {
    EXPECT_NE(musicSampler, nullptr);
    EXPECT_GE(musicThread, 0);
    EXPECT_EQ(musicRunning, 1);
    EXPECT_EQ(soundGlobalVolume(0.5f), 0);
    audioTerminate();
    EXPECT_EQ(musicRunning, 0);
    EXPECT_EQ(musicSampler, nullptr);
    audioInit();
    Sound s;
    soundInit(&s, &mono, 100, tone.data());
    soundPlay(&s);
    dispose(&s.d);
    audioTerminate();
}

}  // namespace
