// Sounds: shared clips, pan and fade rules, engine errors.
#include "Vorn/tests/sound/SoundTest.h"

#include <cmath>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <soundio/soundio.h>

#include "Vorn/tests/audiostream/TestAudio.h"
#include "tarnwell_audio/src/ta_testing.h"

using namespace testaudio;

namespace {

// Frees of the blocks a test watches, reported by a wrapper around the allocation hook. Each
// test starts with nothing watched or freed: the heap may give its clip the block of a clip
// that an earlier test watched go.
std::mutex watchMutex;
std::set<void *> watched, freed;
OFreeFn plainFree = nullptr;  // the hook the fixture found

void watchingFree(const char *func, const char *file, int32_t line, void *block) {
    {
        std::lock_guard<std::mutex> lock(watchMutex);
        if (watched.count(block)) freed.insert(block);
    }
    plainFree(func, file, line, block);
}

// From now on a free of the block counts; a free of an earlier block at its address no longer.
void watch(void *block) {
    std::lock_guard<std::mutex> lock(watchMutex);
    watched.insert(block);
    freed.erase(block);
}

bool wasFreed(void *block) {
    std::lock_guard<std::mutex> lock(watchMutex);
    return freed.count(block) != 0;
}

struct Sounds : AudioTest {
    HookGuard hooks;  // made before SetUp, restores after TearDown
    std::vector<float> tone = std::vector<float>(44100);
    AudioFormat mono{1, 44100, AUDIO_ENCODING_FLOAT32, 1, 4};
    AudioFormat stereo{2, 44100, AUDIO_ENCODING_FLOAT32, 1, 8};
    void SetUp() override {
        AudioTest::SetUp();
        for (size_t i = 0; i < tone.size(); i++) tone[i] = 0.1f * float(std::sin(i * 0.06));
        {
            std::lock_guard<std::mutex> lock(watchMutex);
            watched.clear();
            freed.clear();
        }
        plainFree = hooks.free;
        ofree = watchingFree;
    }
};

TEST_F(Sounds, AClipSharedByThreeSoundsGoesWithItsLastUser) {
    Sound *a = soundNew(&mono, 44100, tone.data());
    SoundClip *clip = a->impl->clip;
    watch(clip);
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

// A playing sound disposed: its samples go once, and (but for the rare sound whose sampler
// the engine deletes at once) on the engine's thread after the engine has let go of them,
// not in the dispose, while the audio thread may still be reading them (it goes on until the
// engine has handled the deletion, tens of milliseconds later). Under AddressSanitizer an
// early free is also a use after free.
TEST_F(Sounds, DisposingPlayingSoundsKeepsTheirSamplesUntilTheEngineLetsGo) {
    std::vector<SoundClip *> clips;
    uint32_t freedInDispose = 0;
    for (int i = 0; i < 150; i++) {
        Sound *a = soundNew(&mono, 44100, tone.data());
        SoundClip *clip = a->impl->clip;
        watch(clip);  // the block of an earlier clip, freed, may be this one's
        clips.push_back(clip);
        soundLoop(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        dispose(&a->d);
        freedInDispose += wasFreed(clip);
    }
    EXPECT_LT(freedInDispose, clips.size()) << "the samples waited for the engine";
    for (size_t i = 0; i < clips.size(); i++)
        EXPECT_TRUE(eventually([&] { return wasFreed(clips[i]); })) << "clip " << i << " freed in the end";
}

TEST_F(Sounds, SoundsOutliveTheEngine) {
    Sound *a = soundNew(&stereo, 100, tone.data());
    SoundClip *clip = a->impl->clip;
    watch(clip);
    soundLoop(a);
    audioTerminate();
    EXPECT_FALSE(wasFreed(clip));
    dispose(&a->d);  // its sampler went with the engine
    EXPECT_TRUE(wasFreed(clip));
}

// The channel matrix the front end last gave a sampler, read through the engine's test seam.
struct Matrix {
    int32_t rows = 0, columns = 0;
    float target[4] = {};
    double remaining = 0;
};
std::optional<Matrix> matrixOf(TaMachine *sampler) {
    Matrix m;
    if (taTestChannelMatrix(sampler, &m.rows, &m.columns, m.target, 4, &m.remaining) != 0) return std::nullopt;
    return m;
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
        std::optional<Matrix> mm = matrixOf(m.impl->sampler);
        ASSERT_TRUE(mm);
        EXPECT_EQ(mm->rows, 1);
        EXPECT_EQ(mm->columns, 2);
        EXPECT_FLOAT_EQ(mm->target[0], c.left);
        EXPECT_FLOAT_EQ(mm->target[1], c.right);
        EXPECT_EQ(mm->remaining, 0.0);  // stopped: no fade

        soundPan(&s, c.pan);
        std::optional<Matrix> sm = matrixOf(s.impl->sampler);
        ASSERT_TRUE(sm);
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

// A stream that only notes that it was closed.
struct Closable {
    bool closed = false;
    static size_t read(InputStream *, size_t, void *) { return 0; }
    static void close(InputStream *s) { static_cast<Closable *>(s->source)->closed = true; }
    InputStream stream() { return InputStream{0, this, read, close}; }
};

// Every sound and music call on the sounds given, with audio down: none may raise.
void everyCallWithoutAudio(std::initializer_list<Sound *> sounds, const AudioFormat &format) {
    for (Sound *s : sounds) {
        soundPlay(s);
        soundLoop(s);
        soundVolume(s, 0.5f);
        soundFrequency(s, 2.0f);
        soundPan(s, 0.5f);
        soundStop(s);
    }
    Closable track;
    InputStream stream = track.stream();
    musicPlay(&format, &stream, true);
    EXPECT_TRUE(track.closed);  // handed over, and no thread to take it
    musicPause(true);
    musicPause(false);
    musicVolume(0.5f);
    musicFrequency(2.0f);
    musicPan(-1.0f);
    musicStop();
    EXPECT_EQ(soundGlobalVolume(0.5f), 0);
    audioTerminate();
}

TEST_F(Sounds, CallsWithoutAudioDoNothing) {
    Sound earlier;
    soundInit(&earlier, &mono, 100, tone.data());
    soundLoop(&earlier);
    audioTerminate();
    ASSERT_EQ(musicRunning, 0);

    // A sound made while the audio is down keeps its clip and has no sampler.
    Sound silent, copy;
    soundInit(&silent, &mono, 100, tone.data());
    soundInit2(&copy, &silent);
    EXPECT_EQ(silent.impl->sampler, nullptr);
    EXPECT_EQ(copy.impl->clip, silent.impl->clip);
    everyCallWithoutAudio({&earlier, &silent, &copy}, mono);

    // Up again: the sound of the earlier engine stays silent (its sampler went with that
    // engine), a new sound on the same clip plays.
    audioInit();
    soundPlay(&earlier);
    soundPan(&earlier, 1.0f);
    soundStop(&earlier);
    Sound fresh;
    soundInit2(&fresh, &silent);
    soundLoop(&fresh);
    EXPECT_DOUBLE_EQ(taFadeTime(fresh.impl->sampler), 1.0 / 30.0);
    for (Sound *s : {&earlier, &silent, &copy, &fresh}) dispose(&s->d);
}

TEST(SoundsBeforeAudio, CallsBeforeAudioInitDoNothing) {
    ASSERT_EQ(musicRunning, 0);
    std::vector<float> tone(64, 0.25f);
    AudioFormat mono{1, 44100, AUDIO_ENCODING_FLOAT32, 1, 4};
    Sound s;
    soundInit(&s, &mono, 64, tone.data());
    Sound *t = soundNew2(&s);
    everyCallWithoutAudio({&s, t}, mono);
    dispose(&t->d);
    dispose(&s.d);
}

}  // namespace

// Without sound the engine plays on its silent fallback device: when the sound device would
// not open, and where there is no output device at all (the engine has nothing but its
// fallback backend, as on a machine without a sound card). Every sound call still works, and
// the log says why there is no sound, once, naming the device's error or that there is none.
TEST(SoundsFallback, NoSoundIsExplainedOnceInTheLog) {
    std::vector<float> tone(64, 0.25f);
    AudioFormat mono{1, 44100, AUDIO_ENCODING_FLOAT32, 1, 4};
    struct Case {
        int32_t openError;  // what the chosen device's opening fails with, 0: it opens
        std::string why;
    };
    const Case cases[] = {
        {SoundIoErrorOpeningDevice, soundio_strerror(SoundIoErrorOpeningDevice)},
        {0, "no output device"},
    };
    audioTestUseDummyDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(taTestFailNextOpen(c.openError), 0);
        testing::internal::CaptureStderr();
        audioInit();
        Sound s;
        soundInit(&s, &mono, 64, tone.data());
        soundPlay(&s);
        dispose(&s.d);
        audioTerminate();
        std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "Failed to open the sound device (" + c.why + "): the sound and the music are silent\n";
        size_t at = log.find("Failed to open the sound device");
        EXPECT_EQ(log.find(line), at) << log;
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find("Failed to open the sound device", at + 1), std::string::npos) << "said once: " << log;
    }
    audioTestRestoreDevices();
}
