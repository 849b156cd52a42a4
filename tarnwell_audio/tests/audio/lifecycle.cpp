// Engine start and stop with both dispatchers, devices and backends, error texts.
#include "tarnwell_audio/src/ta_internal.h"

#include <gtest/gtest.h>

#include <soundio/soundio.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Creates a dispatcher of either kind through the out-parameter. It uses EXPECT rather than ASSERT
// because gtest's fatal assertions work only in void functions, so on failure the caller gets back
// whatever the factory left, starting from nullptr. Tests that hand the result to a successful
// taInitialize do not delete it themselves; a dispatcher that is refused or never given to the
// engine is deleted by the test.
TaDispatcher* newDispatcher(bool safe) {
    TaDispatcher* d = nullptr;
    int32_t e = safe ? taNewThreadSafeDispatcher(&d) : taNewThreadUnsafeDispatcher(&d);
    EXPECT_EQ(e, 0);
    return d;
}

// Parameterised over the dispatcher kind: true selects the thread-safe factory in newDispatcher
// and false the thread-unsafe one, and the instantiation below names the two runs after them.
class Lifecycle : public ::testing::TestWithParam<bool> {};

}  // namespace

TEST(ErrorTexts, EveryEngineCode) {
    // Index i holds the text for code -80 - i, so texts[0] is -80 and texts[20] is -100. For
    // example -99 is texts[19], the not-initialized text, and -93 is texts[13], the NULL pointer
    // text; these are the two codes the next test expects before taInitialize.
    const char* texts[21] = {
        "DSP too large: 4*maxChannelCount*maxChunkSize + stackSize + progLen must not exceed 0xFFFF",
        "Channel vector size does not match the sound model",
        "Buffer size must be positive",
        "Gain value must be finite",
        "Frequency value must be positive",
        "The given machine does not have the required pull function installed",
        "Function requires a specific machine type that differs from the type of the given machine",
        "Specified machine is not a destination machine",
        "Specified machine is not a source machine",
        "Bad, unsupported or invalid sample rate",
        "Bad, unsupported or invalid speaker layout",
        "Bad, unsupported or invalid sample format",
        "Index is out of bounds",
        "Illegal NULL pointer passed to function",
        "Inconsistent data detected due to internal error or forbidden usage",
        "Condition variable-related error",
        "Mutex-related error",
        "Thread-related error",
        "No attempt has been made to initialize the specified backend",
        "Tarnwell Audio is not initialized",
        "Cannot initialize when Tarnwell Audio is already initialized",
    };
    // Streaming the code into the assertion makes a failure name the code rather than the loop
    // index.
    for (int i = 0; i < 21; i++) EXPECT_STREQ(taGetErrorString(-80 - i), texts[i]) << (-80 - i);
    // Other codes are the device library's errors, negated.
    for (int e = 1; e <= 15; e++) EXPECT_STREQ(taGetErrorString(-e), soundio_strerror(e)) << e;
    // -8 lies inside the 1 to 15 range above; this ties the plain negation to a named library
    // constant rather than a bare number.
    EXPECT_STREQ(taGetErrorString(-8), soundio_strerror(SoundIoErrorStreaming));
    EXPECT_STREQ(taGetErrorString(0), soundio_strerror(0));
    // Codes outside both ranges, such as INT32_MIN or a positive value, only have to yield some
    // text; which text is not pinned.
    EXPECT_NE(taGetErrorString(INT32_MIN), nullptr);
    EXPECT_NE(taGetErrorString(5), nullptr);
}

// Relies on no engine being left running, since every test that initialises ends with
// taUninitialize.
TEST(Engine, CallsBeforeInitialisation) {
    EXPECT_EQ(taGetVersion(), 5);
    // Stopping an engine that was never started reports -99 rather than succeeding.
    EXPECT_EQ(taUninitialize(), -99);
    // A null dispatcher is answered with -93 even though the engine is not running, so the null
    // check is reached before the running check.
    EXPECT_EQ(taInitialize(nullptr), -93);
    EXPECT_EQ(taGetDeviceCount(), -99);
    EXPECT_EQ(taGetDefaultDevice(), -99);
    EXPECT_EQ(taRefreshDeviceList(), -99);
    EXPECT_EQ(taGetBackendError(SoundIoBackendDummy), -99);
    EXPECT_EQ(taGetDeviceBackend(-1), -99);
    // The string getters have no room for an error code and return nullptr instead.
    EXPECT_EQ(taGetDeviceName(-1), nullptr);
    EXPECT_EQ(taGetDeviceID(-1), nullptr);
    TaSoundModel* model = nullptr;
    // Sound models can be created without the engine but sinks cannot, so this model is still the
    // caller's and is deleted through its own del.
    ASSERT_EQ(taNewStereoSoundModel(&model), 0);
    TaMachine* sink = nullptr;
    EXPECT_EQ(taNewSink(&sink, model, 512), -99);
    model->del(model);
    // taSleep needs no engine and returns 0.
    EXPECT_EQ(taSleep(1), 0);
}

// Two rounds check that stopping restores every global the engine sets, so that a second start
// behaves like the first.
TEST_P(Lifecycle, StartStopTwiceAndRefuseASecondStart) {
    for (int round = 0; round < 2; round++) {
        TaDispatcher* d = newDispatcher(GetParam());
        ASSERT_EQ(taInitialize(d), 0) << "round " << round;
        // A successful start stores the caller's dispatcher in the taDispatcher global.
        EXPECT_EQ(taDispatcher, d);

        TaDispatcher* other = newDispatcher(GetParam());
        // A second start is refused with -100 and leaves the running dispatcher in place.
        EXPECT_EQ(taInitialize(other), -100);
        EXPECT_EQ(taDispatcher, d);
        // The refused dispatcher still belongs to the caller.
        ASSERT_EQ(other->lock(other), 0);
        // del is called with the dispatcher locked, the same lock-then-del order used for the
        // standalone dispatcher at the end of this file, and the global must still point at d
        // afterwards.
        EXPECT_EQ(other->del(other), 0);
        EXPECT_EQ(taDispatcher, d);

        // At least one device is listed, because device 0 belongs to the dummy fallback backend,
        // as the next test checks.
        EXPECT_GE(taGetDeviceCount(), 1);
        // Stopping clears the global dispatcher and empties the backend, device and sink lists; a
        // second stop then reports -99.
        EXPECT_EQ(taUninitialize(), 0);
        EXPECT_EQ(taDispatcher, nullptr);
        EXPECT_EQ(taBackendList.count, 0);
        EXPECT_EQ(taDeviceList.count, 0);
        EXPECT_EQ(taSinkList.count, 0);
        EXPECT_EQ(taUninitialize(), -99);
    }
}

TEST_P(Lifecycle, DevicesAndBackends) {
    TaDispatcher* d = newDispatcher(GetParam());
    ASSERT_EQ(taInitialize(d), 0);
    const int32_t count = taGetDeviceCount();
    ASSERT_GE(count, 1);
    // The default device is a real index from 0 to count - 1, unlike the -1 pseudo-device.
    const int32_t def = taGetDefaultDevice();
    EXPECT_GE(def, 0);
    EXPECT_LT(def, count);
    EXPECT_GE(taDeviceList.fallbackIndex, 0);

    // -1 names the automatic choice and has fixed texts. -2 and count are out of range: they yield
    // nullptr from the string getters and -92, index out of bounds, from taGetDeviceBackend.
    EXPECT_STREQ(taGetDeviceName(-1), "Automatic");
    EXPECT_STREQ(taGetDeviceID(-1), "auto");
    for (int32_t i = 0; i < count; i++) {
        EXPECT_NE(taGetDeviceName(i), nullptr);
        EXPECT_NE(taGetDeviceID(i), nullptr);
        // Backend values are libsoundio enum values, bounded here by Jack and Dummy.
        int32_t backend = taGetDeviceBackend(i);
        EXPECT_GE(backend, SoundIoBackendJack);
        EXPECT_LE(backend, SoundIoBackendDummy);
        // taGetBackendError returns 0 for a backend whose context connected.
        EXPECT_EQ(taGetBackendError(backend), 0) << "a listed device's backend is connected";
    }
    EXPECT_EQ(taGetDeviceName(count), nullptr);
    EXPECT_EQ(taGetDeviceID(count), nullptr);
    EXPECT_EQ(taGetDeviceName(-2), nullptr);
    EXPECT_EQ(taGetDeviceBackend(count), -92);
    EXPECT_EQ(taGetDeviceBackend(-2), -92);
    // -1 resolves to a real backend, not to an error code.
    int32_t automatic = taGetDeviceBackend(-1);
    EXPECT_GE(automatic, SoundIoBackendJack);
    EXPECT_LE(automatic, SoundIoBackendDummy);

    // The fallback backend is always connected; index 0 belongs to it, and with one context the
    // default device is the fallback device.
    EXPECT_EQ(taGetBackendError(SoundIoBackendDummy), 0);
    EXPECT_EQ(taGetDeviceBackend(0), SoundIoBackendDummy);
    EXPECT_EQ(taGetDeviceBackend(taDeviceList.fallbackIndex), SoundIoBackendDummy);
    // The backend list holds either the fallback context alone or two contexts with the fallback
    // second. With one context, the default device must be the fallback device.
    if (taBackendList.count == 1) {
        EXPECT_EQ(taBackendList.contexts[0]->current_backend, SoundIoBackendDummy);
        EXPECT_EQ(taGetDefaultDevice(), taDeviceList.fallbackIndex);
    } else {
        EXPECT_EQ(taBackendList.count, 2);
        EXPECT_EQ(taBackendList.contexts[1]->current_backend, SoundIoBackendDummy);
    }
    // SoundIoBackendNone and 7 are answered with -98, the not-attempted code, while 8 is past the
    // table and gets -92.
    EXPECT_EQ(taGetBackendError(SoundIoBackendNone), -98);
    EXPECT_EQ(taGetBackendError(7), -98);
    EXPECT_EQ(taGetBackendError(8), -92);
    // Every enum value from 0 through Dummy has a name, and each must match libsoundio's own.
    for (int b = 0; b <= SoundIoBackendDummy; b++) EXPECT_STREQ(taGetBackendName(b), soundio_backend_name((SoundIoBackend)b));

    // The name is copied before the refresh, so the comparison does not depend on the old pointer
    // staying valid.
    std::string nameBefore = taGetDeviceName(0);
    // A refresh with no hardware change keeps both the count and the first entry.
    EXPECT_EQ(taRefreshDeviceList(), 0);
    EXPECT_EQ(taGetDeviceCount(), count);
    EXPECT_EQ(nameBefore, taGetDeviceName(0));
    EXPECT_EQ(taUninitialize(), 0);
}

TEST_P(Lifecycle, SinkOpensOnTheDefaultDeviceAndStopFreesTheTree) {
    TaDispatcher* d = newDispatcher(GetParam());
    ASSERT_EQ(taInitialize(d), 0);
    TaSoundModel* model = nullptr;
    ASSERT_EQ(taNewStereoSoundModel(&model), 0);
    TaMachine *sink = nullptr, *mixer = nullptr, *sampler = nullptr;
    ASSERT_EQ(taNewSink(&sink, model, 512), 0);
    // Before taOpenSink the sink has neither a rate nor a layout, reported as -89 (sample rate)
    // and -90 (speaker layout).
    EXPECT_EQ(taGetSampleRate(sink), -89);
    EXPECT_EQ(taGetSpeakerCount(sink), -90);
    // Device indices -2 and count are refused with -92; only -1 and 0 to count - 1 can be opened.
    EXPECT_EQ(taOpenSink(sink, -2, 44100), -92);
    EXPECT_EQ(taOpenSink(sink, taGetDeviceCount(), 44100), -92);
    // -1 lets the engine pick the device. Afterwards the sink reports no error, a positive rate
    // and at least one speaker.
    ASSERT_EQ(taOpenSink(sink, -1, 44100), 0);
    EXPECT_EQ(taGetSinkError(sink), 0);
    EXPECT_GT(taGetSampleRate(sink), 0);
    EXPECT_GE(taGetSpeakerCount(sink), 1);
    ASSERT_EQ(taNewMixer(&mixer, sink), 0);
    // taOpenSink on a mixer fails with -86, the wrong-machine-type code.
    EXPECT_EQ(taOpenSink(mixer, -1, 44100), -86);
    ASSERT_EQ(taNewSampler(&sampler, mixer), 0);
    // A null parent gives -93. A sampler as parent gives -87, because samplers are not destination
    // machines, whether a mixer or a sampler is being attached.
    EXPECT_EQ(taNewSampler(&sampler, nullptr), -93);
    EXPECT_EQ(taNewMixer(&mixer, sampler), -87);
    EXPECT_EQ(taNewSampler(&sampler, sampler), -87);
    // Reopen on an explicit device.
    EXPECT_EQ(taOpenSink(sink, 0, 22050), 0);
    EXPECT_GT(taGetSampleRate(sink), 0);
    // Whatever is still attached is freed by taUninitialize (checked by the sanitizer builds).
    EXPECT_EQ(taUninitialize(), 0);
}

TEST_P(Lifecycle, MachineKindsAndNullChecks) {
    TaDispatcher* d = newDispatcher(GetParam());
    ASSERT_EQ(taInitialize(d), 0);
    TaSoundModel* model = nullptr;
    ASSERT_EQ(taNewMonoSoundModel(&model), 0);
    TaMachine *sink = nullptr, *mixer = nullptr, *sampler = nullptr;
    // Both the out-pointer and the model are checked for null (-93).
    EXPECT_EQ(taNewSink(nullptr, model, 512), -93);
    EXPECT_EQ(taNewSink(&sink, nullptr, 512), -93);
    ASSERT_EQ(taNewSink(&sink, model, 256), 0);
    ASSERT_EQ(taNewMixer(&mixer, sink), 0);
    ASSERT_EQ(taNewSampler(&sampler, mixer), 0);
    EXPECT_EQ(taDeleteMachine(nullptr), -93);
    // The kind-specific deletes refuse other kinds with -86, while taDeleteMachine accepts any
    // kind.
    EXPECT_EQ(taDeleteSink(mixer), -86);
    EXPECT_EQ(taDeleteMixer(sampler), -86);
    EXPECT_EQ(taDeleteSampler(mixer), -86);
    EXPECT_EQ(taPlay(mixer), -86);
    EXPECT_EQ(taPlay(nullptr), -93);
    EXPECT_EQ(taSetGain(nullptr, 0, 1), -93);
    // taGetLoopStart returns a double, so the error arrives as -86.0.
    EXPECT_EQ(taGetLoopStart(mixer), -86.0);
    // Deleting leaf first, down to the sink, leaves the sink list empty.
    EXPECT_EQ(taDeleteMachine(sampler), 0);
    EXPECT_EQ(taDeleteMachine(mixer), 0);
    EXPECT_EQ(taDeleteMachine(sink), 0);
    EXPECT_EQ(taSinkList.count, 0);
    EXPECT_EQ(taUninitialize(), 0);
}

// Runs every Lifecycle test twice, as ThreadSafe (true) and as ThreadUnsafe (false).
INSTANTIATE_TEST_SUITE_P(Dispatchers, Lifecycle, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("ThreadSafe") : std::string("ThreadUnsafe");
                         });

TEST(Sinks, ChunkSizeIsBounded) {
    TaDispatcher* d = newDispatcher(false);
    ASSERT_EQ(taInitialize(d), 0);
    TaSoundModel* model = nullptr;
    ASSERT_EQ(taNewStereoSoundModel(&model), 0);
    TaMachine* sink = nullptr;
    // The chunk size sizes a stack buffer on the audio thread: only 1 to 8192 frames.
    for (int32_t bad : {0, -1, -512, 8193, INT32_MAX, INT32_MIN}) EXPECT_EQ(taNewSink(&sink, model, bad), -82) << bad;
    // A refused request leaves the out-pointer untouched, still nullptr.
    EXPECT_EQ(sink, nullptr);
    // 8192 and, below, 1 are the inclusive bounds and are both accepted.
    ASSERT_EQ(taNewSink(&sink, model, 8192), 0);
    // Each sink here is given its own sound model.
    TaSoundModel* model2 = nullptr;
    ASSERT_EQ(taNewStereoSoundModel(&model2), 0);
    TaMachine* sink2 = nullptr;
    ASSERT_EQ(taNewSink(&sink2, model2, 1), 0);
    // The sink list grows past its first four entries.
    TaMachine* more[5];
    for (TaMachine*& s : more) {
        TaSoundModel* m = nullptr;
        ASSERT_EQ(taNewMonoSoundModel(&m), 0);
        ASSERT_EQ(taNewSink(&s, m, 64), 0);
    }
    // 2 earlier sinks plus 5 make 7, and the capacity must have grown to at least that.
    EXPECT_EQ(taSinkList.count, 7);
    EXPECT_GE(taSinkList.capacity, 7);
    // List order is sink, sink2, more[0], more[1], more[2] and so on, so more[2] sits at index 4.
    // After it is deleted, more[1] stays at 3 and more[3] moves down to 4, which shows that
    // removal shifts later entries rather than swapping in the last one.
    EXPECT_EQ(taDeleteSink(more[2]), 0);
    EXPECT_EQ(taSinkList.count, 6);
    EXPECT_EQ(taSinkList.sinks[3], (TaSink*)more[1]);
    EXPECT_EQ(taSinkList.sinks[4], (TaSink*)more[3]);
    EXPECT_EQ(taUninitialize(), 0);
}

TEST(Dispatchers, ThreadUnsafeDrainsDownRingsEvery33Unlocks) {
    TaDispatcher* d = newDispatcher(false);
    ASSERT_EQ(taInitialize(d), 0);
    TaSoundModel* model = nullptr;
    ASSERT_EQ(taNewStereoSoundModel(&model), 0);
    TaMachine *sink = nullptr, *sampler = nullptr;
    ASSERT_EQ(taNewSink(&sink, model, 64), 0);
    const int32_t stereo[2] = {SoundIoChannelIdFrontLeft, SoundIoChannelIdFrontRight};
    // An offline sink at 1000 Hz, float32, two channels, rendered on this thread through
    // taRenderSinkOffline.
    ASSERT_EQ(taOpenSinkOffline(sink, 1000, SoundIoFormatFloat32LE, 2, stereo), 0);
    ASSERT_EQ(taNewSampler(&sampler, sink), 0);
    static float data[8] = {};
    int returned = 0;
    // The lambda is captureless, so it converts to the plain function pointer the engine takes; it
    // counts the clips given back.
    auto callback = [](void*, void* argument) { ++*(int*)argument; };
    std::vector<float> out(2 * 64);

    // First clip: drain however far the counter is, so that it starts again from 0.
    ASSERT_EQ(taEnqueueClip(sampler, 1, callback, &returned, 1, 1000, TA_FORMAT_FLOAT32, 1, 8, data), 0);
    // Rendering 64 frames runs past the clip's 8 frames, so the clip finishes within this render.
    ASSERT_EQ(taPlay(sampler), 0);
    ASSERT_EQ(taRenderSinkOffline(sink, 64, out.data()), 0);
    // Each taGetDeviceCount call counts as one unlock of the thread-unsafe dispatcher. The loop
    // counts calls until the callback has run, and is capped at 40 so that a missing drain fails
    // instead of hanging.
    int calls = 0;
    while (returned == 0 && calls < 40) {
        EXPECT_GE(taGetDeviceCount(), 1);
        calls++;
    }
    ASSERT_EQ(returned, 1);
    // However far the counter was, a drain must come within 33 unlocks.
    EXPECT_LE(calls, 33);

    // Second clip: the enqueue and the play are two unlocks; the 33rd unlock drains.
    ASSERT_EQ(taEnqueueClip(sampler, 1, callback, &returned, 1, 1000, TA_FORMAT_FLOAT32, 1, 8, data), 0);
    ASSERT_EQ(taPlay(sampler), 0);
    ASSERT_EQ(taRenderSinkOffline(sink, 64, out.data()), 0);
    // 2 + 30 = 32 unlocks, one short of the drain, so only the first clip has come back.
    for (int i = 0; i < 30; i++) EXPECT_GE(taGetDeviceCount(), 1);
    EXPECT_EQ(returned, 1);
    // The 33rd unlock drains, and the second callback runs.
    EXPECT_GE(taGetDeviceCount(), 1);
    EXPECT_EQ(returned, 2);
    EXPECT_EQ(taUninitialize(), 0);
}

TEST(Dispatchers, ThreadSafeInvokeRunsOnItsThread) {
    TaDispatcher* d = newDispatcher(true);
    // invoke is called here only with the lock held, and the dispatcher is deleted while locked.
    // This dispatcher never went to taInitialize, so the test deletes it itself.
    ASSERT_EQ(d->lock(d), 0);
    // Static because the probe must be captureless to serve as a plain function pointer.
    static std::thread::id seen;
    auto probe = [](void* argument) -> int32_t {
        seen = std::this_thread::get_id();
        return *(int32_t*)argument;
    };
    int32_t value = -42;
    // invoke hands back the function's own return value and runs it on another thread; the second
    // call checks that a plain 0 result also comes through.
    EXPECT_EQ(d->invoke(d, probe, &value), -42);
    EXPECT_NE(seen, std::this_thread::get_id());
    value = 0;
    EXPECT_EQ(d->invoke(d, probe, &value), 0);
    EXPECT_EQ(d->unlock(d), 0);
    ASSERT_EQ(d->lock(d), 0);
    EXPECT_EQ(d->del(d), 0);
}
