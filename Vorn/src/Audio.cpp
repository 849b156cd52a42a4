// The audio front end: signal path, sounds and the music thread.
#include "Vorn/src/Audio.h"
#include "Vorn/src/AudioTesting.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Vorn/src/Exception.h"
#include "Vorn/src/Memory.h"
#include "Vorn/src/glfw/glfw2.h"
#include "tarnwell_audio/src/tarnwell_audio.h"

static const char VORN_SRC[] = "src/Audio";

static const double FADE_SECONDS = 1.0 / 30.0;

// A block of music: 100 ms, in whole frames.
static const uint32_t MUSIC_BLOCKS_PER_SECOND = 10;
// Blocks queued ahead before the thread waits.
static const int32_t MUSIC_QUEUE_AHEAD = 19;

TaMachine *musicSampler = nullptr;
int musicThread = -1;
void *musicStreamMutex = nullptr;
void *musicStreamCond = nullptr;
InputStream musicStream{};
AudioFormat musicFormat{};
uint8_t musicPaused = 0;
uint8_t musicLooping = 0;
uint8_t musicRunning = 0;

static TaMachine *audioSink = nullptr;
static TaMachine *audioMixer = nullptr;
// Counts audioInit calls: a Sound whose sampler belongs to an earlier engine session does
// not hand it to the engine again (the engine freed it when it stopped).
static uint32_t audioSession = 0;
static bool audioUp = false;

// Guarded by musicStreamMutex: changes with every musicPlay and musicStop, so that the
// thread can tell whether the track it read a block from is still the current one.
static uint32_t musicTrack = 0;
// The played-clip count of the sampler when the current track began.
static int32_t musicPlayedBase = 0;

// Without audio (before audioInit, after audioTerminate, or a sound whose sampler went with
// an earlier engine session) every sound and music call does nothing: the engine's machines
// are gone, and a game without a sound device still runs.
static bool soundLive(const Sound *s) {
    return audioUp && s->impl && s->impl->sampler && s->impl->audioSession == audioSession;
}

// ---------------------------------------------------------------- engine errors

static uint32_t engineErrorType(int32_t code) {
    if (code >= -100 && code <= -98) return EX_ILLEGAL;
    if (code >= -97 && code <= -95) return EX_OS;
    if (code == -94) return EX_GAME_STATE;
    if (code >= -93 && code <= -81) return EX_ILLEGAL;
    if (code == -80) return EX_BAD_DATA;
    if (code == -51 || code == -50) return EX_RECORDER;
    if (code == -1) return EX_OUT_OF_MEMORY;
    if (code >= -4 && code <= -2) return EX_OS;
    if (code >= -7 && code <= -5) return EX_ILLEGAL;
    if (code == -8) return EX_OS;
    if (code >= -11 && code <= -9) return EX_ILLEGAL;
    if (code == -12 || code == -13) return EX_OS;
    if (code == -14) return 0x1000;
    if (code == -15) return EX_ILLEGAL;
    return EX_GAME_STATE;
}

[[noreturn]] static void engineThrow(const char *func, int32_t line, int32_t code) {
    const char *text = taGetErrorString(code);
    exceptionThrow(func, VORN_SRC, line, false, engineErrorType(code), code, "%s", text ? text : "");
}

// A status call: anything but 0 is a failure.
#define ENGINE(call)                                         \
    do {                                                     \
        int32_t engineCode_ = (call);                        \
        if (engineCode_ != 0) engineThrow(__func__, __LINE__, engineCode_); \
    } while (0)

// A query: a negative result is a failure.
static int32_t engineQuery(const char *func, int32_t line, int32_t result) {
    if (result < 0) engineThrow(func, line, result);
    return result;
}
#define ENGINE_QUERY(call) engineQuery(__func__, __LINE__, (call))

static int32_t taSampleFormat(AudioEncoding encoding) {
    switch (encoding) {
    case AUDIO_ENCODING_UINT8: return TA_FORMAT_UINT8;
    case AUDIO_ENCODING_INT16: return TA_FORMAT_INT16;
    case AUDIO_ENCODING_INT24: return TA_FORMAT_INT24;
    case AUDIO_ENCODING_INT32: return TA_FORMAT_INT32;
    case AUDIO_ENCODING_FLOAT32: return TA_FORMAT_FLOAT32;
    }
    THROW(EX_PROGRAMMING, "Not a valid audio encoding: %i", int(encoding));
}

double taFadeTime(TaMachine *sampler) {
    int32_t state = ENGINE_QUERY(taGetState(sampler));
    return state == 0 ? 0.0 : FADE_SECONDS;
}

static void panImpl(TaMachine *sampler, uint32_t channels, float pan) {
    float left = std::fmin(1.0f - pan, 1.0f), right = std::fmin(1.0f + pan, 1.0f);
    double fade = taFadeTime(sampler);
    if (channels == 1) {
        const float matrix[2] = {left, right};
        ENGINE(taSetChannelMatrix(sampler, fade, 1, 2, matrix));
    } else {
        const float matrix[4] = {left, 0.0f, 0.0f, right};
        ENGINE(taSetChannelMatrix(sampler, fade, 2, 2, matrix));
    }
}

// ---------------------------------------------------------------- music thread

static inline void musicLock() { glfwLockMutex(musicStreamMutex); }
static inline void musicUnlock() { glfwUnlockMutex(musicStreamMutex); }
static void musicUnlockV(void *) { musicUnlock(); }
static void freeBlock(void *block) { OFREE(block); }

// Given back by the engine, on its dispatcher's thread: a played or dropped block.
static void musicFreeFunc(void *data, void *) { ofree("musicFreeFunc", VORN_SRC, __LINE__, data); }

// Closes the installed stream; the caller holds the mutex.
static void musicCloseStream() {
    InputStream old = musicStream;
    std::memset(&musicStream, 0, sizeof musicStream);
    if (old.close) old.close(&old);
}

// Starts playback unless the music is paused or another track has begun since `track`.
// One step of the pacing: plays what is queued (unless the music is paused), then waits
// 0.1 s for the queue to drain. The wait is on the condition, so that audioTerminate, a new
// track or a stop end it at once: a paused or stalled output never drains the queue, and the
// thread must end when the audio stops all the same. False when the pacing must end (the
// audio stops or another track has begun).
static bool musicPace(uint32_t track) {
    musicLock();
    int32_t code = 0;
    bool pacing = musicRunning && track == musicTrack;
    if (pacing) {
        if (!musicPaused) code = taEnsurePlaying(musicSampler);
        if (code == 0) glfwWaitCond(musicStreamCond, musicStreamMutex, 1.0 / MUSIC_BLOCKS_PER_SECOND);
        pacing = musicRunning && track == musicTrack;
    }
    musicUnlock();
    if (code != 0) engineThrow("musicProc", __LINE__, code);
    return pacing;
}

// One block of the current track: read, paced, queued. False when the thread must end.
static bool musicRound(uint32_t *roundTrack) {
    void *block = nullptr;
    uint32_t frames = 0;
    uint32_t track = 0;
    bool ended = false;
    bool looping = false;
    AudioFormat format{};
    int32_t playedBase = 0;

    musicLock();
    TRY
        ExceptionFinalizer unlock, dropBlock;
        TRY_FINALIZER(&unlock, 0, nullptr, musicUnlockV);
        while (musicRunning && !musicStream.read) glfwWaitCond(musicStreamCond, musicStreamMutex, GLFW_INFINITY);
        if (!musicRunning) {
            musicCloseStream();
            return false;
        }
        track = musicTrack;
        *roundTrack = track;
        format = musicFormat;
        looping = musicLooping != 0;
        playedBase = musicPlayedBase;
        // 100 ms in whole frames: at 11025 Hz a tenth of a second is not a whole frame.
        double tenth = std::floor(format.sampleRate / MUSIC_BLOCKS_PER_SECOND);
        uint32_t blockFrames = tenth >= 1.0 ? uint32_t(std::fmin(tenth, 16777216.0)) : 1;
        size_t bytes = size_t(blockFrames) * format.frameSize;
        if (bytes == 0) {
            musicCloseStream();
            ended = true;
        } else {
            block = OMALLOC(bytes);
            TRY_FINALIZER(&dropBlock, EX_ANY, &block, [](void *p) {
                OFREE(*static_cast<void **>(p));
                *static_cast<void **>(p) = nullptr;
            });
            size_t got = 0;
            while (got < bytes) {
                size_t n = musicStream.read(&musicStream, bytes - got, static_cast<uint8_t *>(block) + got);
                if (n == 0) {
                    musicCloseStream();
                    ended = true;
                    break;
                }
                got += n;
            }
            frames = uint32_t(got / format.frameSize);
        }
    END_TRY_NO_CATCH

    int32_t sampleFormat = 0;
    TRY
        ExceptionFinalizer dropBlock;
        TRY_FINALIZER(&dropBlock, EX_ANY, block, freeBlock);
        sampleFormat = taSampleFormat(format.encoding);
        // Pacing: keep about 20 blocks ahead of what has been played.
        if (!looping) {
            for (;;) {
                int32_t size = taGetClipQueueSize(musicSampler);
                if (size < 0) engineThrow("musicProc", __LINE__, size);
                if (size <= MUSIC_QUEUE_AHEAD || !musicPace(track)) break;
            }
        } else {
            int32_t size = taGetClipQueueSize(musicSampler);
            if (size < 0) engineThrow("musicProc", __LINE__, size);
            int32_t played = taGetProcessedClips(musicSampler);
            if (played < 0) engineThrow("musicProc", __LINE__, played);
            if (played - playedBase + MUSIC_QUEUE_AHEAD < size) musicPace(track);
        }
    END_TRY_NO_CATCH

    if (frames == 0) {
        OFREE(block);
        block = nullptr;
    }
    // Queue the block, unless a new track has begun meanwhile: a block of the old one would
    // play in front of it.
    musicLock();
    int32_t code = 0;
    bool current = track == musicTrack;
    if (block && current) {
        code = taEnqueueClip(musicSampler, looping ? 0 : 1, musicFreeFunc, nullptr, int32_t(format.channels),
                             format.sampleRate, sampleFormat, format.nativeByteOrder,
                             frames, block);
        if (code == 0) block = nullptr;  // the engine's now
    }
    // A track that ends before its queue got long enough starts now.
    if (code == 0 && ended && current && !musicPaused) code = taEnsurePlaying(musicSampler);
    musicUnlock();
    OFREE(block);
    if (code != 0) engineThrow("musicProc", __LINE__, code);
    return true;
}

static void musicProc(void *) {
    for (;;) {
        bool goOn = true;
        uint32_t track = 0;
        TRY
            goOn = musicRound(&track);
        CATCH(EX_ANY)
            exceptionPrint();
            // The track ends, unless a new one has replaced it meanwhile; what is queued
            // plays out (and starts now if it had not yet).
            TRY
                musicLock();
                ExceptionFinalizer unlock;
                TRY_FINALIZER(&unlock, 0, nullptr, musicUnlockV);
                if (track == musicTrack && musicStream.read) {
                    musicTrack++;
                    musicCloseStream();
                    if (!musicPaused) ENGINE(taEnsurePlaying(musicSampler));
                }
            CATCH(EX_ANY)
                exceptionPrint();
            END_TRY
        END_TRY
        if (!goOn) return;
    }
}

static void musicInit() {
    musicRunning = 1;
    musicPaused = 0;
    musicLooping = 0;
    std::memset(&musicStream, 0, sizeof musicStream);
    std::memset(&musicFormat, 0, sizeof musicFormat);
    musicStreamMutex = glfwCreateMutex();
    if (!musicStreamMutex) THROW(EX_OS, "Failed to create music mutex");
    musicStreamCond = glfwCreateCond();
    if (!musicStreamCond) THROW(EX_OS, "Failed to create music cond");
    ENGINE(taNewSampler(&musicSampler, audioSink));
    musicThread = glfwCreateThread(musicProc, nullptr);
    if (musicThread < 0) THROW(EX_OS, "Failed to create music thread: %i", musicThread);
}

// ---------------------------------------------------------------- lifecycle

// Undoes what a failed audioInit made; the engine frees every machine when it stops.
static void audioInitFailed(void *) {
    if (musicStreamCond) glfwDestroyCond(musicStreamCond);
    if (musicStreamMutex) glfwDestroyMutex(musicStreamMutex);
    musicStreamCond = nullptr;
    musicStreamMutex = nullptr;
    musicRunning = 0;
    if (taDispatcher) taUninitialize();
    musicSampler = nullptr;
    audioSink = nullptr;
    audioMixer = nullptr;
}

// The engine plays on its silent fallback device when the device would not open, and also
// where there is no output device at all (the automatic choice then falls on the fallback
// backend's device): either way the log says once why there is no sound.
static void audioSayWhySilent() {
    int32_t deviceError = taGetSinkError(audioSink);
    const char *why = nullptr;
    if (deviceError != 0) why = taGetErrorString(deviceError);
    else if (taGetDeviceBackend(-1) == taFallbackBackend) why = "no output device";
    if (why) std::fprintf(stderr, "Failed to open the sound device (%s): the sound and the music are silent\n", why);
}

void audioInit() {
    TaDispatcher *dispatcher = nullptr;
    ENGINE(taNewThreadSafeDispatcher(&dispatcher));
    int32_t code = taInitialize(dispatcher);
    if (code != 0) {
        // The dispatcher stays ours when the engine does not start.
        if (dispatcher->lock(dispatcher) == 0) dispatcher->del(dispatcher);
        engineThrow(__func__, __LINE__, code);
    }
    TRY
        ExceptionFinalizer undo;
        TRY_FINALIZER(&undo, EX_ANY, nullptr, audioInitFailed);
        TaSoundModel *model = nullptr;
        ENGINE(taNewStereoSoundModel(&model));
        ENGINE(taNewSink(&audioSink, model, 512));
        ENGINE(taOpenSink(audioSink, -1, 44100));
        audioSayWhySilent();
        ENGINE(taNewMixer(&audioMixer, audioSink));
        musicInit();
    END_TRY_NO_CATCH
    audioSession++;
    audioUp = true;
}

void audioTerminate() {
    if (!audioUp) return;
    musicLock();
    musicRunning = 0;
    musicUnlock();
    glfwBroadcastCond(musicStreamCond);
    if (!glfwWaitThread(musicThread, GLFW_WAIT)) THROW(EX_OS, "Failed to terminate music thread");
    glfwDestroyThread(musicThread);
    musicThread = -1;
    glfwDestroyCond(musicStreamCond);
    glfwDestroyMutex(musicStreamMutex);
    musicStreamCond = nullptr;
    musicStreamMutex = nullptr;
    audioUp = false;
    taDeleteMachine(musicSampler);
    musicSampler = nullptr;
    taUninitialize();
    audioSink = nullptr;
    audioMixer = nullptr;
}

int32_t soundGlobalVolume(float gain) { return audioUp ? taSetGain(audioMixer, FADE_SECONDS, gain) : 0; }

// ---------------------------------------------------------------- sounds

static void clipRelease(SoundClip *clip) {
    if (std::atomic_ref<uint32_t>(clip->holders).fetch_sub(1, std::memory_order_acq_rel) == 1)
        ofree("clipRelease", VORN_SRC, __LINE__, clip);
}

// The engine gives a sound's clip back (its sampler deleted, or the engine stopped), on its
// dispatcher's thread.
static void clipGivenBack(void *, void *clip) { clipRelease(static_cast<SoundClip *>(clip)); }

static void soundUninit(Disposable *d) {
    auto *s = reinterpret_cast<Sound *>(d);
    SoundImpl *impl = s->impl;
    if (!impl) return;
    s->impl = nullptr;
    // The sampler of a stopped engine was freed with it.
    if (impl->sampler && audioUp && impl->audioSession == audioSession) taDeleteMachine(impl->sampler);
    SoundClip *clip = impl->clip;
    OFREE(impl);
    if (!clip) return;
    if (clip->refCount == 0) THROW(EX_PROGRAMMING, "Clip reference count underflow");
    clip->refCount--;
    // The samples stay until the engine has given the clip back from the sampler.
    clipRelease(clip);
}

static void soundInitImpl(SoundImpl *impl) {
    SoundClip *clip = impl->clip;
    int32_t sampleFormat = taSampleFormat(clip->format.encoding);
    if (!audioUp) return;  // a silent sound: it keeps its clip and has no sampler
    ENGINE(taNewSampler(&impl->sampler, audioMixer));
    impl->audioSession = audioSession;
    std::atomic_ref<uint32_t>(clip->holders).fetch_add(1, std::memory_order_relaxed);
    int32_t code = taEnqueueClip(impl->sampler, 0, clipGivenBack, clip, int32_t(clip->format.channels),
                                 clip->format.sampleRate, sampleFormat, clip->format.nativeByteOrder, clip->frames,
                                 clip->data);
    if (code != 0) {
        clipRelease(clip);
        engineThrow(__func__, __LINE__, code);
    }
    // The engine swapped foreign byte order in place: the next sampler gets native data.
    clip->format.nativeByteOrder = 1;
}

// The first step of both initialisers: the sound's implementation record and its
// Disposable. From here a failure is undone by disposing the sound.
static SoundImpl *soundBegin(Sound *s, const char *func, int32_t line) {
    auto *impl = static_cast<SoundImpl *>(ocallocL(func, VORN_SRC, line, sizeof(SoundImpl)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, impl, freeBlock);
        disposableInitL(func, VORN_SRC, line, &s->d, soundUninit);
    END_TRY_NO_CATCH
    s->impl = impl;
    return impl;
}

void soundInit(Sound *s, const AudioFormat *format, uint32_t frames, const void *data) {
    SoundImpl *impl = soundBegin(s, __func__, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &s->d, disposeV);
        size_t header = (sizeof(SoundClip) + 15) & ~size_t(15);
        uint64_t bytes = uint64_t(frames) * format->frameSize;
        if (bytes > SIZE_MAX - header) THROW(EX_OUT_OF_MEMORY, "Out of memory");
        auto *clip = static_cast<SoundClip *>(OMALLOC(header + size_t(bytes)));
        clip->refCount = 1;
        clip->holders = 1;
        clip->format = *format;
        clip->frames = frames;
        clip->data = reinterpret_cast<uint8_t *>(clip) + header;
        if (bytes) std::memcpy(clip->data, data, size_t(bytes));
        impl->clip = clip;
        soundInitImpl(impl);
    END_TRY_NO_CATCH
}

// soundInit and soundInit2 dispose a sound that fails to initialise; the allocating forms
// then free the record.
static void freeRecord(void *record) { OFREE(record); }

Sound *soundNew(const AudioFormat *format, uint32_t frames, const void *data) {
    auto *s = static_cast<Sound *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(Sound)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, s, freeRecord);
        soundInit(s, format, frames, data);
    END_TRY_NO_CATCH
    s->d.heapBlock = s;
    return s;
}

void soundInit2(Sound *s, const Sound *source) {
    SoundImpl *impl = soundBegin(s, __func__, __LINE__);
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, &s->d, disposeV);
        SoundClip *clip = source->impl->clip;
        clip->refCount++;
        std::atomic_ref<uint32_t>(clip->holders).fetch_add(1, std::memory_order_relaxed);
        impl->clip = clip;
        soundInitImpl(impl);
    END_TRY_NO_CATCH
}

Sound *soundNew2(const Sound *source) {
    auto *s = static_cast<Sound *>(disposableAllocL(__func__, VORN_SRC, __LINE__, sizeof(Sound)));
    TRY
        ExceptionFinalizer fin;
        TRY_FINALIZER(&fin, EX_ANY, s, freeRecord);
        soundInit2(s, source);
    END_TRY_NO_CATCH
    s->d.heapBlock = s;
    return s;
}

void soundPlay(Sound *s) {
    if (!soundLive(s)) return;
    ENGINE(taSetLooping(s->impl->sampler, 0));
    ENGINE(taPlay(s->impl->sampler));
}

void soundLoop(Sound *s) {
    if (!soundLive(s)) return;
    ENGINE(taSetLooping(s->impl->sampler, 1));
    ENGINE(taPlay(s->impl->sampler));
}

void soundStop(Sound *s) {
    if (soundLive(s)) ENGINE(taStop(s->impl->sampler));
}

void soundVolume(Sound *s, float gain) {
    if (!soundLive(s)) return;
    TaMachine *sampler = s->impl->sampler;
    ENGINE(taSetGain(sampler, taFadeTime(sampler), gain));
}

void soundFrequency(Sound *s, float rate) {
    if (!soundLive(s)) return;
    TaMachine *sampler = s->impl->sampler;
    ENGINE(taSetFrequency(sampler, taFadeTime(sampler), rate));
}

void soundPan(Sound *s, float pan) {
    if (soundLive(s)) panImpl(s->impl->sampler, s->impl->clip->format.channels, pan);
}

// ---------------------------------------------------------------- music

void musicPlay(const AudioFormat *format, const InputStream *stream, bool looping) {
    if (!audioUp) {
        // No music thread to take the stream over: it is closed here instead.
        InputStream dropped = *stream;
        if (dropped.close) dropped.close(&dropped);
        return;
    }
    musicLock();
    TRY
        ExceptionFinalizer unlock;
        TRY_FINALIZER(&unlock, 0, nullptr, musicUnlockV);
        ENGINE(taClearClipQueue(musicSampler));
        ENGINE(taSetLooping(musicSampler, looping ? 1 : 0));
        int32_t played = taGetProcessedClips(musicSampler);
        InputStream old = musicStream;
        musicFormat = *format;
        musicLooping = looping ? 1 : 0;
        musicStream = *stream;
        musicPaused = 0;
        musicTrack++;
        musicPlayedBase = played > 0 ? played : 0;
        glfwBroadcastCond(musicStreamCond);
        // The thread reads only under the mutex: the old stream is no longer in use.
        if (old.close) old.close(&old);
    END_TRY_NO_CATCH
}

void musicStop() {
    if (!audioUp) return;
    musicLock();
    TRY
        ExceptionFinalizer unlock;
        TRY_FINALIZER(&unlock, 0, nullptr, musicUnlockV);
        ENGINE(taClearClipQueue(musicSampler));
        musicTrack++;
        musicCloseStream();
    END_TRY_NO_CATCH
}

// A failed pause or resume is raised (after the mutex is released); musicPaused keeps what
// the game asked for, so the music thread still leaves a paused track alone.
void musicPause(bool paused) {
    if (!audioUp) return;
    musicLock();
    musicPaused = paused ? 1 : 0;
    int32_t code = paused ? taPause(musicSampler) : taResume(musicSampler);
    musicUnlock();
    if (code != 0) engineThrow(__func__, __LINE__, code);
}

void musicVolume(float gain) {
    if (audioUp) ENGINE(taSetGain(musicSampler, taFadeTime(musicSampler), gain));
}

void musicFrequency(float rate) {
    if (audioUp) ENGINE(taSetFrequency(musicSampler, taFadeTime(musicSampler), rate));
}

void musicPan(float pan) {
    if (!audioUp) return;
    musicLock();
    uint32_t channels = musicFormat.channels;
    musicUnlock();
    panImpl(musicSampler, channels, pan);
}

// ---------------------------------------------------------------- test seam

static int32_t savedBackendOrder[sizeof taBackendOrder / sizeof taBackendOrder[0]];
static bool backendOrderSaved = false;

void audioTestUseDummyDevice() {
    if (!backendOrderSaved) std::memcpy(savedBackendOrder, taBackendOrder, sizeof savedBackendOrder);
    backendOrderSaved = true;
    for (int32_t &b : taBackendOrder) b = 0;
    taBackendOrder[0] = taFallbackBackend;
}

void audioTestRestoreDevices() {
    if (!backendOrderSaved) return;
    std::memcpy(taBackendOrder, savedBackendOrder, sizeof savedBackendOrder);
    backendOrderSaved = false;
}

int32_t audioTestMusicQueue() { return audioUp ? ENGINE_QUERY(taGetClipQueueSize(musicSampler)) : 0; }
