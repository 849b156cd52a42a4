// The engine's threads: the dispatcher's thread, the audio thread of a device stream (the dummy
// device where there is no sound card) and concurrent callers.
#include "offline.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Records the thread and the lock state of every clip given back.
struct CallbackLog {
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<void*> clips;
    static void callback(void* data, void* argument) {
        CallbackLog* log = (CallbackLog*)argument;
        std::lock_guard<std::mutex> guard(log->mutex);
        log->threads.push_back(std::this_thread::get_id());
        log->clips.push_back(data);
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(mutex);
        return clips.size();
    }
};

// Counts the "Overfull" diagnostics (printed on whichever thread writes a full ring).
std::atomic<int> overfull{0};
int countOverfull(const char* format, ...) {
    if (std::strncmp(format, "Overfull", 8) == 0) overfull++;
    return 0;
}

// Polls the condition every 5 ms until it holds or a time has passed that only a hang takes:
// the engine's threads run late on a busy machine, and many times slower under the sanitizers.
template <typename F>
bool waitFor(F condition) {
    auto end = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

struct DeviceEngine {
    TaDispatcher* dispatcher = nullptr;
    TaSoundModel* model = nullptr;
    TaMachine* sink = nullptr;
    TaMachine* mixer = nullptr;

    void start() {
        ASSERT_EQ(taNewThreadSafeDispatcher(&dispatcher), 0);
        ASSERT_EQ(taInitialize(dispatcher), 0);
        ASSERT_EQ(taNewStereoSoundModel(&model), 0);
        ASSERT_EQ(taNewSink(&sink, model, 512), 0);
        ASSERT_EQ(taOpenSink(sink, -1, 44100), 0);
        ASSERT_EQ(taNewMixer(&mixer, sink), 0);
    }
    ~DeviceEngine() {
        if (taDispatcher != nullptr) {
            EXPECT_EQ(taUninitialize(), 0);
        }
    }
};

std::vector<float> sine(int frames, int rate, double hz) {
    std::vector<float> v((size_t)frames);
    for (int i = 0; i < frames; i++) v[i] = 0.25f * (float)std::sin(2.0 * M_PI * hz * i / rate);
    return v;
}

}  // namespace

TEST(Threads, ClipCallbacksRunOnTheDispatcherThread) {
    OfflineEngine e;
    e.start(true, true, 64, 1000, kStereo);
    TaMachine* sampler = nullptr;
    ASSERT_EQ(taNewSampler(&sampler, e.sink), 0);
    float a[10] = {}, b[10] = {}, c[10] = {};
    CallbackLog log;
    for (float* clip : {a, b, c})
        ASSERT_EQ(taEnqueueClip(sampler, 1, CallbackLog::callback, &log, 1, 1000, 0, 1, 10, clip), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    ASSERT_EQ(taSyncSink(e.sink), 0);
    std::vector<float> out(2 * 64);
    ASSERT_EQ(taRenderSinkOffline(e.sink, 64, out.data()), 0);
    // The dispatcher's own thread drains the down ring within its 33 ms period.
    ASSERT_TRUE(waitFor([&] { return log.size() == 3; }));
    EXPECT_EQ(log.clips[0], a);
    EXPECT_EQ(log.clips[1], b);
    EXPECT_EQ(log.clips[2], c);
    for (std::thread::id id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(log.threads[0], log.threads[1]);
    EXPECT_EQ(taGetState(sampler), 0);
    EXPECT_EQ(taGetProcessedClips(sampler), 3);
}

TEST(Threads, DevicePlaybackGivesClipsBackOnTheDispatcher) {
    DeviceEngine e;
    e.start();
    const int rate = taGetSampleRate(e.sink);
    ASSERT_GT(rate, 0);
    TaMachine* sampler = nullptr;
    ASSERT_EQ(taNewSampler(&sampler, e.mixer), 0);
    std::vector<float> tone = sine(rate / 10, rate, 440.0);
    CallbackLog log;
    ASSERT_EQ(taEnqueueClip(sampler, 1, CallbackLog::callback, &log, 1, rate, 0, 1, tone.size(), tone.data()), 0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, CallbackLog::callback, &log, 1, rate, 0, 1, tone.size(), tone.data()), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    auto begin = Clock::now();
    ASSERT_TRUE(waitFor([&] { return taGetState(sampler) == 0; }));
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_GT(seconds, 0.1);  // the device plays in real time
    EXPECT_EQ(taGetProcessedClips(sampler), 2);
    EXPECT_EQ(log.size(), 2u);
    for (std::thread::id id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(taGetClipQueueSize(sampler), 0);
}

TEST(Threads, UpRingOverfillWithoutAStreamIsAppliedByTheLockHolder) {
    for (bool threadSafe : {true, false}) {
        TaDispatcher* d = nullptr;
        ASSERT_EQ(threadSafe ? taNewThreadSafeDispatcher(&d) : taNewThreadUnsafeDispatcher(&d), 0);
        ASSERT_EQ(taInitialize(d), 0);
        TaSoundModel* model = nullptr;
        ASSERT_EQ(taNewStereoSoundModel(&model), 0);
        TaMachine* sink = nullptr;
        ASSERT_EQ(taNewSink(&sink, model, 64), 0);
        TaMachine* sampler = nullptr;
        ASSERT_EQ(taNewSampler(&sampler, sink), 0);
        // No stream reads this sink's up ring: far more requests than the ring holds must neither
        // hang nor be lost.
        for (int i = 0; i < 10000; i++) ASSERT_EQ(taSetGain(sampler, 0, (float)(i % 7) / 8.0f), 0) << i;
        ASSERT_EQ(taSetGain(sampler, 0, 0.5f), 0);
        float data[4] = {1, 1, 1, 1};
        ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 1000, 0, 1, 4, data), 0);
        ASSERT_EQ(taPlay(sampler), 0);
        const int32_t stereo[2] = {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight};
        ASSERT_EQ(taOpenSinkOffline(sink, 1000, SoundIoFormatFloat32LE, 2, stereo), 0);
        ASSERT_EQ(taSyncSink(sink), 0);
        float out[8];
        ASSERT_EQ(taRenderSinkOffline(sink, 4, out), 0);
        EXPECT_EQ(out[0], 0.5f) << threadSafe;
        EXPECT_EQ(out[7], 0.5f) << threadSafe;
        EXPECT_EQ(taUninitialize(), 0);
    }
}

TEST(Threads, FullUpRingWithoutAStreamIsFlushedBySender) {
    TaDispatcher* d = nullptr;
    ASSERT_EQ(taNewThreadUnsafeDispatcher(&d), 0);
    ASSERT_EQ(taInitialize(d), 0);
    TaSoundModel* model = nullptr;
    ASSERT_EQ(taNewMonoSoundModel(&model), 0);
    TaMachine* sink = nullptr;
    ASSERT_EQ(taNewSink(&sink, model, 64), 0);
    static std::vector<int> applied;
    applied.clear();
    auto record = [](TaSink*, void* argument) { applied.push_back((int)(intptr_t)argument); };
    overfull = 0;
    taPrint = countOverfull;
    // 4096 messages fit; the 4097th finds the ring full and, with nobody else reading it, the
    // sender applies the waiting ones.
    for (int i = 0; i < 4096; i++) ASSERT_EQ(taSendUpMessage((TaSink*)sink, record, (void*)(intptr_t)i), 0);
    EXPECT_EQ(overfull.load(), 0);
    EXPECT_TRUE(applied.empty());
    for (int i = 4096; i < 5000; i++) ASSERT_EQ(taSendUpMessage((TaSink*)sink, record, (void*)(intptr_t)i), 0);
    taPrint = nullptr;
    EXPECT_EQ(overfull.load(), 1);
    EXPECT_EQ(applied.size(), 4096u);
    ASSERT_EQ(taFlushUpQueueImpl((TaSink*)sink), 0);
    ASSERT_EQ(applied.size(), 5000u);
    for (int i = 0; i < 5000; i++) ASSERT_EQ(applied[i], i);
    EXPECT_EQ(taUninitialize(), 0);
}

TEST(Threads, UpRingOverfillWaitsForTheReader) {
    OfflineEngine e;
    e.start(true, true, 16, 1000, kStereo);
    TaMachine* sampler = nullptr;
    ASSERT_EQ(taNewSampler(&sampler, e.sink), 0);
    std::vector<float> ones(1000, 1.0f);
    ASSERT_EQ(taEnqueueClip(sampler, 0, nullptr, nullptr, 1, 1000, 0, 1, ones.size(), ones.data()), 0);
    ASSERT_EQ(taSetLooping(sampler, 1), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    ASSERT_EQ(taSyncSink(e.sink), 0);
    // A second thread renders (the sink's audio thread) once told to; two callers post 2 x 6000
    // requests, so the ring fills up before anything reads it.
    std::atomic<bool> go{false}, done{false};
    std::atomic<long> rendered{0};
    std::thread audio([&] {
        std::vector<float> out(2 * 16);
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (!done.load()) {
            taRenderSinkOffline(e.sink, 16, out.data());
            rendered++;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto caller = [&](float value) {
        for (int i = 0; i < 6000; i++) ASSERT_EQ(taSetGain(sampler, 0, value), 0);
    };
    overfull = 0;
    taPrint = countOverfull;
    std::thread c1(caller, 0.25f), c2(caller, 0.25f);
    ASSERT_TRUE(waitFor([&] { return overfull.load() >= 1; }));
    go = true;
    c1.join();
    c2.join();
    ASSERT_EQ(taSetGain(sampler, 0, 0.75f), 0);
    ASSERT_EQ(taSyncSink(e.sink), 0);
    long before = rendered.load();
    ASSERT_TRUE(waitFor([&] { return rendered.load() > before + 2; }));
    done = true;
    audio.join();
    taPrint = nullptr;
    EXPECT_GE(overfull.load(), 1);  // the ring did fill up
    std::vector<float> out = e.render(4);
    EXPECT_EQ(out[0], 0.75f);
}

TEST(Threads, StreamErrorMovesTheSinkToTheFallbackDevice) {
    DeviceEngine e;
    e.start();
    ASSERT_EQ(taGetSinkError(e.sink), 0);
    TaMachine* sampler = nullptr;
    ASSERT_EQ(taNewSampler(&sampler, e.mixer), 0);
    // The device library reports a streaming error on one of its threads.
    ASSERT_EQ(e.dispatcher->lock(e.dispatcher), 0);
    SoundIoOutStream* stream = ((TaSink*)e.sink)->stream;
    ASSERT_EQ(e.dispatcher->unlock(e.dispatcher), 0);
    ASSERT_NE(stream, nullptr);
    std::thread library([stream] { taStreamErrorCallback(stream, SoundIoErrorStreaming); });
    library.join();
    ASSERT_TRUE(waitFor([&] { return taGetSinkError(e.sink) == -8; }));
    EXPECT_EQ(taGetSampleRate(e.sink), 8000);
    EXPECT_EQ(taGetSpeakerCount(e.sink), 1);
    // It plays on.
    std::vector<float> tone = sine(800, 8000, 440.0);
    ASSERT_EQ(taEnqueueClip(sampler, 1, nullptr, nullptr, 1, 8000, 0, 1, tone.size(), tone.data()), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    ASSERT_TRUE(waitFor([&] { return taGetState(sampler) == 0; }));
    EXPECT_EQ(taGetProcessedClips(sampler), 1);
}

TEST(Threads, ConcurrentCallersOnADeviceStream) {
    DeviceEngine e;
    e.start();
    const int rate = taGetSampleRate(e.sink);
    std::vector<float> tone = sine(rate / 50, rate, 330.0);  // 20 ms
    CallbackLog log;
    std::atomic<int> enqueued{0};
    auto caller = [&](int id) {
        TaMachine* sampler = nullptr;
        ASSERT_EQ(taNewSampler(&sampler, id % 2 ? e.mixer : e.sink), 0);
        const float pan[2] = {0.3f, 0.7f};
        for (int round = 0; round < 40; round++) {
            ASSERT_EQ(taEnqueueClip(sampler, round % 3 != 0, CallbackLog::callback, &log, 1, rate, 0, 1, tone.size(),
                                    tone.data()), 0);
            enqueued++;
            ASSERT_EQ(taSetGain(sampler, 1.0 / 30.0, 0.5f + 0.01f * round), 0);
            ASSERT_EQ(taSetFrequency(sampler, 0.01, 1.0 + 0.01 * (round % 5)), 0);
            ASSERT_EQ(taSetChannelMatrix(sampler, 0.02, 1, 2, pan), 0);
            ASSERT_EQ(round % 4 == 0 ? taPlay(sampler) : taEnsurePlaying(sampler), 0);
            if (round % 7 == 0) {
                ASSERT_EQ(taPause(sampler), 0);
                ASSERT_EQ(taResume(sampler), 0);
            }
            ASSERT_GE(taGetState(sampler), 0);
            ASSERT_GE(taGetProcessedClips(sampler), 0);
            ASSERT_GE(taGetClipQueueSize(sampler), 0);
            if (round == 20) {
                ASSERT_EQ(taClearClipQueue(sampler), 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(taDeleteSampler(sampler), 0);
    };
    std::vector<std::thread> callers;
    for (int id = 0; id < 4; id++) callers.emplace_back(caller, id);
    ASSERT_EQ(taSetGain(e.mixer, 0.05, 0.8f), 0);
    for (std::thread& t : callers) t.join();
    // Every clip comes back exactly once, on the dispatcher's thread.
    ASSERT_TRUE(waitFor([&] { return (int)log.size() == enqueued.load(); }));
    for (std::thread::id id : log.threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(taDeleteMachine(e.mixer), 0);
    EXPECT_EQ(taDeleteMachine(e.sink), 0);
}

// The device library hands out new device records, as a backend does when its devices change:
// every context connects to its backend again (on the dispatcher's thread) and lets go of its
// old devices, so that the engine's list holds the last reference to each until its next
// refresh.
int32_t renewDevicesInvoked(void*) {
    for (int32_t c = 0; c < taBackendList.count; c++) {
        SoundIo* context = taBackendList.contexts[c];
        const SoundIoBackend backend = context->current_backend;
        soundio_disconnect(context);
        if (int e = soundio_connect_backend(context, backend)) return -e;
        soundio_flush_events(context);
    }
    return 0;
}

int32_t renewDevices() {
    if (int32_t e = taLock()) return e;
    int32_t result = taDispatcher->invoke(taDispatcher, renewDevicesInvoked, nullptr);
    int32_t e = taUnlock();
    return result != 0 ? result : e;
}

// A device's name and identifier stay readable after the refresh that frees the device, until
// the engine stops, and asking again gives the same text, not one more copy.
TEST(Threads, DeviceNamesOutliveTheRefreshThatFreesTheirDevice) {
    for (bool threadSafe : {false, true}) {
        SCOPED_TRACE(threadSafe ? "thread-safe dispatcher" : "thread-unsafe dispatcher");
        TaDispatcher* d = nullptr;
        ASSERT_EQ(threadSafe ? taNewThreadSafeDispatcher(&d) : taNewThreadUnsafeDispatcher(&d), 0);
        ASSERT_EQ(taInitialize(d), 0);
        const char* name = taGetDeviceName(0);
        const char* id = taGetDeviceID(0);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(id, nullptr);
        const std::string nameWas = name, idWas = id;
        for (int round = 0; round < 3; round++) {
            ASSERT_EQ(renewDevices(), 0);
            ASSERT_EQ(taRefreshDeviceList(), 0);
            EXPECT_EQ(name, nameWas);
            EXPECT_EQ(id, idWas);
            EXPECT_EQ(taGetDeviceName(0), name);
            EXPECT_EQ(taGetDeviceID(0), id);
        }
        EXPECT_EQ(taUninitialize(), 0);
    }
}

// One thread reads the devices' names and identifiers while another refreshes the list over
// renewed devices: no text a reader holds is freed under it (the ThreadSanitizer build checks).
TEST(Threads, DeviceNamesReadWhileTheListIsRefreshed) {
    TaDispatcher* d = nullptr;
    ASSERT_EQ(taNewThreadSafeDispatcher(&d), 0);
    ASSERT_EQ(taInitialize(d), 0);
    std::atomic<bool> refreshing{true};
    std::atomic<size_t> texts{0};
    std::thread reader([&] {
        while (refreshing.load()) {
            const int32_t count = taGetDeviceCount();
            for (int32_t i = -1; i < count; i++) {
                size_t length = 0;
                if (const char* name = taGetDeviceName(i)) length += std::strlen(name);
                if (const char* id = taGetDeviceID(i)) length += std::strlen(id);
                if (length > 0) texts++;
            }
        }
    });
    int32_t failed = 0;
    for (int round = 0; round < 100 && failed == 0; round++) {
        failed = renewDevices();
        if (failed == 0) failed = taRefreshDeviceList();
    }
    refreshing = false;
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_GT(texts.load(), 0u);
    EXPECT_EQ(taUninitialize(), 0);
}

TEST(Threads, ManyRequestsBeforeAnOfflineRender) {
    // More requests than either ring holds, posted before the first render: the sender applies
    // them itself while no render runs, whichever dispatcher carries them.
    for (bool threadSafe : {false, true}) {
        OfflineEngine e;
        e.start(threadSafe, true, 64, 1000, kStereo);
        std::vector<TaMachine*> samplers(1200);
        std::vector<float> ones(100, 1.0f);
        for (TaMachine*& s : samplers) {
            ASSERT_EQ(taNewSampler(&s, e.sink), 0);
            ASSERT_EQ(taEnqueueClip(s, 0, nullptr, nullptr, 1, 1000, 0, 1, ones.size(), ones.data()), 0);
            ASSERT_EQ(taSetLooping(s, 1), 0);
            ASSERT_EQ(taSetGain(s, 0, 0.0005f), 0);  // handled requests come back through the down ring
            ASSERT_EQ(taSetFrequency(s, 0, 1.0), 0);
            ASSERT_EQ(taPlay(s), 0);
        }
        std::vector<float> out = e.render(8);
        EXPECT_NEAR(out[0], 0.6f, 1e-4) << threadSafe;
        EXPECT_NEAR(out[15], 0.6f, 1e-4) << threadSafe;
    }
}
