// The engine's own records: machines, destinations, sources, sinks, sound models, rings and
// samplers. Shared by the engine's source files (and by tests); callers of the library see only
// tarnwell_audio.h.
//
// Thread roles: "caller side" fields change only under the engine lock (callers, or the
// dispatcher's thread, which holds the lock while it works); "audio side" fields change only on
// the sink's audio thread (the device library's thread of the sink's stream, the thread that
// renders an offline sink, or the dispatcher's thread while the sink has neither).
#pragma once

#include "tarnwell_audio/src/tarnwell_audio.h"

#include <atomic>
#include <soundio/soundio.h>
#include <stdint.h>

// ---------------------------------------------------------------------------------------------
// Message rings: 65536 bytes (4096 messages of 16 bytes), one writer and one reader thread.

enum { TA_RING_BYTES = 65536 };

typedef struct TaRing {
    TaMessage* messages;                 // TA_RING_BYTES bytes
    std::atomic<uint64_t> written;       // bytes ever written (writer only)
    std::atomic<uint64_t> read;          // bytes ever read (reader only)
} TaRing;

int32_t taRingInit(TaRing* ring);
void taRingUninit(TaRing* ring);
uint32_t taRingFillCount(TaRing* ring);
uint32_t taRingFreeCount(TaRing* ring);

// ---------------------------------------------------------------------------------------------
// Machine graph

typedef int32_t (*TaDeleteFunc)(TaMachine* machine);

typedef struct TaDestination TaDestination;
typedef struct TaDestinationFunc TaDestinationFunc;

// Pull of a destination: adds n frames of its inputs into buffer (n x W floats).
typedef void (*TaDestinationPull)(TaSink* sink, TaDestinationFunc* record, int32_t frames, float* buffer,
                                  float gain0, float gain1, double frequency0, double frequency1);
// Called (caller side, under the lock) when the tree's output format changed.
typedef void (*TaDestinationChange)(TaDestinationFunc* record, TaSource* connected);
// Pull of a source: adds its machine's output into buffer and returns the next active source of
// the destination it feeds (read before anything it did could unlink it).
typedef TaSource* (*TaSourcePull)(TaSink* sink, void* machine, int32_t frames, float* buffer, float gain0,
                                  float gain1, double frequency0, double frequency1);

struct TaMachine {
    void* self;                  // the record pull functions receive
    TaDestination* destination;  // NULL when nothing can be connected to it
    TaSource* source;            // NULL for a sink
    TaSink* sink;                // root of the tree (a sink points to itself)
    float gain[4];               // start of chunk, current, target, step per second (audio side)
    double frequency[4];         // the same for the playback-rate factor (audio side)
    TaDeleteFunc deleteFunction; // identifies the kind
};

enum { TA_RAMP_START = 0, TA_RAMP_CURRENT = 1, TA_RAMP_TARGET = 2, TA_RAMP_STEP = 3 };

// The functions a destination uses to fill a chunk; replaceable (signal-processor programs
// install their own). One heap block; the audio thread hands a replaced record back through the
// down ring with the record's release function as the message function.
struct TaDestinationFunc {
    TaDestination* destination;
    void* userData;
    TaDestinationPull pull;
    TaDestinationChange change;
    TaMessageFunc release;
};

struct TaDestination {
    TaMachine* owner;
    TaDestinationFunc* callerFunc;  // caller side
    TaDestinationFunc* audioFunc;   // audio side
    TaSource* connectedHead;        // caller side
    TaSource* connectedTail;
    TaSource* activeHead;           // audio side
    TaSource* activeTail;
};

struct TaSource {
    TaMachine* machine;
    TaDestination* destination;
    TaSource* connectedPrev;
    TaSource* connectedNext;
    TaSource* activePrev;
    TaSource* activeNext;
    TaSourcePull pull;
    TaMessageFunc release;  // (sink, machine): frees the machine and everything below it
};

void taInitMachine(TaMachine* machine, void* self, TaDestination* destination, TaSource* source, TaSink* sink,
                   TaDeleteFunc deleteFunction);
void taUninitMachine(TaMachine* machine);
int32_t taInitSource(TaSource* source, TaMachine* machine, TaDestination* destination, TaSourcePull pull,
                     TaMessageFunc release);
void taUninitSource(TaSource* source);
void taSourceActivate(TaSink* sink, void* source);
void taSourceDeactivate(TaSink* sink, void* source);
int32_t taInitDestination(TaDestination* destination, TaMachine* owner);
void taUninitDestination(TaDestination* destination);
void taDestinationPullImpl(TaSink* sink, TaDestinationFunc* record, int32_t frames, float* buffer, float gain0,
                           float gain1, double frequency0, double frequency1);
// Message function (audio thread): makes record the audio-side record of its destination.
void taDestinationChangeFunc(TaSink* sink, void* record);
// Calls the change functions of the tree below the sink, depth first (caller side).
void taNotifyFormatChange(TaSink* sink);

// Ramps of gain and frequency, once per chunk of n frames at the given rate (audio thread).
void taUpdateGainRamp(float* gain, int32_t frames, double rate);
void taUpdateFrequencyRamp(double* frequency, int32_t frames, double rate);

// ---------------------------------------------------------------------------------------------
// Sound models

typedef struct TaSoundModel TaSoundModel;
struct TaSoundModel {
    int32_t frameWidth;       // floats per rendered frame
    int32_t outputChannels;   // columns of a channel matrix
    uint8_t* layoutData;      // stereo: the channel-group table below; mono: NULL
    void (*configure)(TaSoundModel* model, struct SoundIoOutStream* stream);
    void (*accumulate)(TaSoundModel* model, int32_t count, const float* source, float* destination);
    void (*mixFrame)(TaSoundModel* model, int32_t count, const float* ignored, const float* frame, float* out,
                     float gain);
    void (*mixMatrix)(TaSoundModel* model, int32_t count, const float* matrix, const float* frame, float* out,
                      float gain);
    void (*write)(TaSoundModel* model, const struct SoundIoChannelLayout* layout, TaConverter converter,
                  TaDitherState* dither, int32_t bytesPerSample, uint8_t byteSwap, int32_t frames,
                  const float* buffer, struct SoundIoChannelArea* areas);
    int32_t (*del)(TaSoundModel* model);
    uint8_t groups[45];       // stereo: five groups of nine device channels, 255 = free
};

enum { TA_STEREO_GROUPS = 5, TA_STEREO_GROUP_SIZE = 9 };

void taStereoMixFrame(TaSoundModel* model, int32_t count, const float* ignored, const float* frame, float* out,
                      float gain);
void taMonoMixFrame(TaSoundModel* model, int32_t count, const float* ignored, const float* frame, float* out,
                    float gain);

// ---------------------------------------------------------------------------------------------
// Sinks

struct TaSink {
    TaMachine machine;
    TaDestination destination;
    TaDitherState dither;
    int32_t chunkFrames;
    TaSoundModel* soundModel;
    int32_t error;              // 0, or the code of the last failed attempt to use the chosen device
    int32_t requestedDevice;    // -1 automatic
    int32_t requestedRate;
    int32_t sampleRate;         // actual rate of the stream
    int32_t speakerCount;
    int32_t engineFormat;       // format the converter writes
    int32_t bytesPerSample;
    uint8_t byteSwap;
    TaRing upRing;              // callers -> audio thread
    TaRing downRing;            // audio thread -> dispatcher
    TaConverter converter;      // float32 -> device format
    struct SoundIoDevice* device;
    struct SoundIoOutStream* stream;
    // Set (possibly on a device-library thread) by the stream's error callback; the dispatcher
    // reopens the sink on the fallback device when it sees it.
    std::atomic<int32_t> streamFailed;
    // Offline output (tests and benchmarks): a stream record that only describes rate and layout.
    struct SoundIoOutStream* offline;
    // Who reads the up ring of an offline sink right now: 0 nobody, 1 a renderer, 2 a sender that
    // found the ring full. Any thread may render; this keeps the reader one at a time.
    std::atomic<int32_t> offlineReader;
};

// Whether something reads the sink's up ring besides the dispatcher: a started stream or an
// offline renderer. Read under the engine lock.
static inline int taSinkHasStream(const TaSink* sink) {
    return sink->stream != NULL || sink->offline != NULL;
}

int32_t taDeleteSink(TaMachine* sink);
// Renders n frames (at most the chunk size) of the sink and writes them through the sound model
// into the channel areas, which advance past them (audio thread).
void taSinkRenderChunk(TaSink* sink, int32_t frames, const struct SoundIoChannelLayout* layout,
                       struct SoundIoChannelArea* areas);
// Teardown of a sink (dispatcher's thread, lock held): stream, device, rings, tree, model, record.
void taSinkTeardown(TaSink* sink);
// Device-change callback of every context.
void taOnDevicesChange(struct SoundIo* context);
// Dispatcher tick work besides the down rings: applies up-messages of sinks that nobody else
// reads, and reopens sinks whose stream failed (dispatcher's thread, lock held).
void taServiceSinks(void);
// The stream's error callback (device-library thread).
void taStreamErrorCallback(struct SoundIoOutStream* stream, int error);
// Device format -> engine format, byte-swap flag and whether 24-bit samples sit in 32-bit words.
// Returns 0 when the engine cannot drive the format.
int taEngineFormatOf(int deviceFormat, int32_t* engineFormat, uint8_t* byteSwap, uint8_t* low24);
// Picks the device reference for a device-list index (-1 automatic); NULL when there is none.
struct SoundIoDevice* taPickDevice(int32_t index);
// Claims the reading side of an offline sink's up ring (who: 1 renderer, 2 sender); false when
// someone else holds it. taReleaseOfflineReader gives it back.
bool taClaimOfflineReader(TaSink* sink, int32_t who);
void taReleaseOfflineReader(TaSink* sink);
// Whether the installed dispatcher does all its work inline on the calling thread.
bool taDispatcherIsInline(void);
// Flushes the down rings of every sink in the sink list.
void taFlushAllDownQueues(void);

// ---------------------------------------------------------------------------------------------
// Mixer and sampler records

typedef struct TaMixer {
    TaMachine machine;
    TaDestination destination;
    TaSource source;
} TaMixer;

int32_t taDeleteMixer(TaMachine* mixer);

typedef struct TaClip TaClip;
struct TaClip {
    struct TaSampler* sampler;
    int32_t channels;
    double sampleRate;
    int32_t format;
    int32_t bytesPerSample;
    size_t frames;
    uint8_t* data;
    uint8_t release;
    TaClipCallback callback;
    void* argument;
    TaClip* prev;
    TaClip* next;
};

typedef struct TaChannelMatrix {
    struct TaSampler* sampler;
    double remaining;       // seconds of ramp left; 0 no ramp; -1 once the ramp has arrived
    int32_t rows;
    int32_t columns;
    float* current;
    float* target;
} TaChannelMatrix;

typedef struct TaSampler {
    TaMachine machine;
    TaSource source;
    TaChannelMatrix* matrixCaller;
    TaChannelMatrix* matrixAudio;
    TaClip* head;
    TaClip* tail;
    TaClip* current;
    double position;
    double loopStartAudio;
    double loopStartCaller;
    int32_t stateCaller;
    int32_t stateAudio;
    std::atomic<size_t> processed;
    size_t queueSize;
    uint8_t resetPending;
    uint8_t loopingCaller;
    uint8_t loopingAudio;
    uint8_t interpolationCaller;
    uint64_t interpolationAudio;
} TaSampler;

enum { TA_STOPPED = 0, TA_PLAYING = 1, TA_PAUSED = 2 };

// Installs (or clears) taDispatcher; the installed dispatcher's thread reads it.
void taSetInstalledDispatcher(TaDispatcher* dispatcher);
// Engine lock helpers: -99 when the engine is not initialised, else the lock's result.
int32_t taLock(void);
int32_t taUnlock(void);

// Reads a caller-side value under the engine lock; a failing lock or unlock gives its code.
template <class T, class Read>
static inline T taReadLocked(Read read) {
    int32_t e = taLock();
    if (e != 0) return (T)e;
    T value = read();
    e = taUnlock();
    return e != 0 ? (T)e : value;
}
int32_t taPost(TaSink* sink, TaMessageFunc function, void* argument);

// Diagnostics through taPrint (skipped while it is NULL).
#define TA_PRINT(...)                                                                               \
    do {                                                                                            \
        if (taPrint != NULL) taPrint(__VA_ARGS__);                                                  \
    } while (0)
