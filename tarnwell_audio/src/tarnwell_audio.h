// Tarnwell Audio: the audio engine library.
//
// Sound is produced by trees of machines that the device's audio thread pulls: a sink (one
// output stream) at the root, mixers below it and samplers (queues of PCM clips) at the leaves.
// Every function returns a signed 32-bit code: 0 success, -1 allocation failure, -80 to -100 the
// engine's own failures (taGetErrorString), any other negative value a negated device-library
// error. Machines are handled as TaMachine pointers; a machine's kind is its delete function.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct SoundIo;
struct SoundIoDevice;
struct SoundIoOutStream;

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------------------
// Error codes

enum {
    TA_OK = 0,
    TA_ERR_NO_MEMORY = -1,
    TA_ERR_DSP_TOO_LARGE = -80,
    TA_ERR_CHANNEL_VECTOR = -81,
    TA_ERR_BUFFER_SIZE = -82,
    TA_ERR_GAIN = -83,
    TA_ERR_FREQUENCY = -84,
    TA_ERR_NO_PULL_FUNCTION = -85,
    TA_ERR_MACHINE_TYPE = -86,
    TA_ERR_NOT_DESTINATION = -87,
    TA_ERR_NOT_SOURCE = -88,
    TA_ERR_SAMPLE_RATE = -89,
    TA_ERR_SPEAKER_LAYOUT = -90,
    TA_ERR_SAMPLE_FORMAT = -91,
    TA_ERR_INDEX = -92,
    TA_ERR_NULL = -93,
    TA_ERR_INCONSISTENT = -94,
    TA_ERR_CONDITION = -95,
    TA_ERR_MUTEX = -96,
    TA_ERR_THREAD = -97,
    TA_ERR_BACKEND_NOT_TRIED = -98,
    TA_ERR_NOT_INITIALIZED = -99,
    TA_ERR_ALREADY_INITIALIZED = -100,
};

// ---------------------------------------------------------------------------------------------
// Records shared with callers

typedef struct TaMachine TaMachine;
typedef struct TaSink TaSink;
typedef struct TaSource TaSource;
typedef struct TaSoundModel TaSoundModel;

// A message of a sink's rings: function(sink, argument) runs on the ring's reader.
typedef void (*TaMessageFunc)(TaSink* sink, void* argument);

typedef struct TaMessage {
    TaMessageFunc function;
    void* argument;
} TaMessage;

// Work run on the dispatcher's thread through invoke; returns 0 or a negative code.
typedef int32_t (*TaInvokeFunc)(void* argument);

// The dispatcher serialises callers, carries requests to the audio thread and runs engine work
// on its own thread.
typedef struct TaDispatcher TaDispatcher;
struct TaDispatcher {
    void* context;
    int32_t (*lock)(TaDispatcher* dispatcher);
    int32_t (*unlock)(TaDispatcher* dispatcher);
    // Sends {function, argument} to the sink's up ring and releases the engine lock.
    int32_t (*post)(TaDispatcher* dispatcher, TaSink* sink, TaMessageFunc function, void* argument);
    // Runs function(argument) on the dispatcher's thread; called with the lock held.
    int32_t (*invoke)(TaDispatcher* dispatcher, TaInvokeFunc function, void* argument);
    // Ends the dispatcher and frees it; called with the lock held.
    int32_t (*del)(TaDispatcher* dispatcher);
};

// Called as callback(data, argument) on the dispatcher's thread, with the engine lock held, when
// the engine gives a clip back; it must not call the engine.
typedef void (*TaClipCallback)(void* data, void* argument);

// Triangular dither state.
typedef struct TaDitherState {
    int32_t previousSum;
    int32_t seedA;
    int32_t seedB;
} TaDitherState;

// Converts count samples; strides are counted in samples of each side's format.
typedef void (*TaConverter)(void* destination, size_t destinationStride, const void* source,
                            size_t sourceStride, size_t count, TaDitherState* dither);

// ---------------------------------------------------------------------------------------------
// Hooks (replaceable). Every allocation of the engine goes through the three allocation hooks;
// diagnostics go through taPrint and are skipped while it is NULL.

extern void* (*taMalloc)(size_t size);
extern void* (*taRealloc)(void* block, size_t size);
extern void (*taFree)(void* block);
extern int (*taPrint)(const char* format, ...);

// ---------------------------------------------------------------------------------------------
// Engine globals

typedef struct TaBackendList {
    int32_t count;                 // connected contexts, 0 to 2
    struct SoundIo** contexts;     // two context pointers
    int32_t results[8];            // last connection result per backend identifier
} TaBackendList;

typedef struct TaDeviceList {
    int32_t count;
    struct SoundIoDevice** devices;
    int32_t defaultIndex;          // -1 when none
    int32_t fallbackIndex;         // -1 when none
} TaDeviceList;

typedef struct TaSinkList {
    int32_t capacity;
    int32_t count;
    TaSink** sinks;
} TaSinkList;

extern TaDispatcher* taDispatcher;
extern TaBackendList taBackendList;
extern TaDeviceList taDeviceList;
extern TaSinkList taSinkList;
// Backends tried in order at start (0 entries are skipped).
extern int32_t taBackendOrder[7];
// The backend whose devices take over when an output device cannot be used.
extern const int32_t taFallbackBackend;
// The backend whose device list must be rescanned explicitly on refresh (none in this build).
extern const int32_t taRescanBackend;

// ---------------------------------------------------------------------------------------------
// Start and stop, errors, devices

int32_t taGetVersion(void);
int32_t taInitialize(TaDispatcher* dispatcher);
int32_t taUninitialize(void);
const char* taGetErrorString(int32_t code);
int32_t taSleep(uint32_t milliseconds);
int32_t taIsLittleEndian(void);

const char* taGetBackendName(int32_t backend);
int32_t taGetBackendError(int32_t backend);
int32_t taRefreshDeviceList(void);
int32_t taGetDeviceCount(void);
int32_t taGetDefaultDevice(void);
// A device's display name and identifier ("Automatic" and "auto" for -1). The text stays valid
// until taUninitialize, also after a refresh that drops the device.
const char* taGetDeviceName(int32_t index);
const char* taGetDeviceID(int32_t index);
int32_t taGetDeviceBackend(int32_t index);

// ---------------------------------------------------------------------------------------------
// Dispatchers and message rings

int32_t taNewThreadSafeDispatcher(TaDispatcher** out);
int32_t taNewThreadUnsafeDispatcher(TaDispatcher** out);

int32_t taSendUpMessage(TaSink* sink, TaMessageFunc function, void* argument);
void taSendDownMessage(TaSink* sink, TaMessageFunc function, void* argument);
int32_t taFlushUpQueueImpl(TaSink* sink);
int32_t taFlushDownQueueImpl(TaSink* sink);
int32_t taFlushDownQueue(TaSink* sink);
int32_t taFlushDeviceEventsImpl(void);
void taDeferredFree(TaSink* sink, void* block);

// ---------------------------------------------------------------------------------------------
// Machines

int32_t taNewMonoSoundModel(TaSoundModel** out);
int32_t taNewStereoSoundModel(TaSoundModel** out);

// chunkFrames: 1 to 8192 frames per rendered chunk.
int32_t taNewSink(TaMachine** out, TaSoundModel* soundModel, int32_t chunkFrames);
// device: -1 for the automatic (default) device, else 0 to taGetDeviceCount() - 1.
int32_t taOpenSink(TaMachine* sink, int32_t device, int32_t sampleRate);
int32_t taDeleteSink(TaMachine* sink);
int32_t taGetSinkError(TaMachine* machine);
int32_t taGetSampleRate(TaMachine* machine);
int32_t taGetSpeakerCount(TaMachine* machine);

int32_t taNewMixer(TaMachine** out, TaMachine* parent);
int32_t taDeleteMixer(TaMachine* mixer);

int32_t taNewSampler(TaMachine** out, TaMachine* parent);
int32_t taDeleteSampler(TaMachine* sampler);

int32_t taDeleteMachine(TaMachine* machine);
void taSourceConnect(TaSource* source);
void taSourceDisconnect(TaSource* source);
int32_t taResetDestinationFunc(TaMachine* machine);

int32_t taSetGain(TaMachine* machine, double seconds, float gain);
int32_t taSetFrequency(TaMachine* machine, double seconds, double frequency);

// ---------------------------------------------------------------------------------------------
// Samplers

// channels >= 1; sampleRate finite and positive; format 0 to 5 (below); frames >= 1; data stays
// the caller's until callback(data, argument) gives it back. nativeByteOrder 0 byte-swaps the
// data in place once.
int32_t taEnqueueClip(TaMachine* sampler, int32_t release, TaClipCallback callback, void* argument,
                      int32_t channels, double sampleRate, int32_t format, int32_t nativeByteOrder,
                      size_t frames, void* data);
int32_t taClearClipQueue(TaMachine* sampler);
int32_t taPlay(TaMachine* sampler);
int32_t taEnsurePlaying(TaMachine* sampler);
int32_t taPlayAt(TaMachine* sampler, double seconds);
int32_t taPlayReset(TaMachine* sampler, double seconds);
int32_t taStop(TaMachine* sampler);
int32_t taPause(TaMachine* sampler);
int32_t taResume(TaMachine* sampler);
// 0 stopped, 1 playing, 2 paused, or a negative code.
int32_t taGetState(TaMachine* sampler);
int32_t taGetClipQueueSize(TaMachine* sampler);
int32_t taGetProcessedClips(TaMachine* sampler);
int32_t taSetLooping(TaMachine* sampler, int32_t on);
int32_t taGetLooping(TaMachine* sampler);
int32_t taSetLoopStart(TaMachine* sampler, double seconds);
double taGetLoopStart(TaMachine* sampler);
int32_t taSetInterpolation(TaMachine* sampler, int32_t on);
int32_t taGetInterpolation(TaMachine* sampler);
// values: rows x columns gains, row r (clip channel) by column k (output channel); NULL clears.
// columns must equal the sound model's output channel count; rows 1 to TA_MAX_MATRIX_ROWS.
int32_t taSetChannelMatrix(TaMachine* sampler, double seconds, int32_t rows, int32_t columns,
                           const float* values);
int32_t taClearChannelMatrix(TaMachine* sampler);

enum { TA_MAX_MATRIX_ROWS = 64, TA_MAX_CHUNK_FRAMES = 8192 };

// ---------------------------------------------------------------------------------------------
// Sample formats, converters and dither

enum {
    TA_FORMAT_FLOAT32 = 0,
    TA_FORMAT_INT32 = 1,
    TA_FORMAT_INT24 = 2,
    TA_FORMAT_INT16 = 3,
    TA_FORMAT_INT8 = 4,
    TA_FORMAT_UINT8 = 5,
};

const char* taGetSampleFormatName(int32_t format);
int32_t taGetSampleSize(int32_t format);
void taByteSwap(void* data, size_t stride, int32_t size, size_t count);
void taInitializeTriangularDitherState(TaDitherState* state);
int32_t taGenerate16BitTriangularDither(TaDitherState* state);
float taGenerateFloatTriangularDither(TaDitherState* state);
TaConverter taSelectConverter(int32_t from, int32_t to, int32_t clip, int32_t dither);
extern const TaConverter taConverters[59];

// ---------------------------------------------------------------------------------------------
// Internal: offline rendering for tests and benchmarks. Not part of the stable interface.
//
// taOpenSinkOffline gives a sink a device-less output: the given rate, the engine format that a
// device of libsoundio format deviceFormat would get, and a layout of channelCount libsoundio
// channel identifiers. The sink then counts as having a stream, and the thread that calls
// taRenderSinkOffline takes the part of its audio thread (it must not hold the engine lock).
// taRenderSinkOffline renders frames frames, in chunks of at most the sink's chunk size, into
// out: interleaved samples of the device format, channelCount per frame.
// taSyncSink waits until every request posted so far has reached the sink's up ring and runs its
// down ring (clip callbacks and notifications).

int32_t taOpenSinkOffline(TaMachine* sink, int32_t sampleRate, int32_t deviceFormat,
                          int32_t channelCount, const int32_t* channelIds);
int32_t taRenderSinkOffline(TaMachine* sink, int32_t frames, void* out);
int32_t taSyncSink(TaMachine* sink);

#ifdef __cplusplus
}
#endif

// Signal-processor programs on machines, their virtual machine, biquad filters and reverb.
#if defined(__cplusplus) && defined(__has_include)
#if __has_include("tarnwell_audio/src/ta_dsp.h")
#include "tarnwell_audio/src/ta_dsp.h"
#endif
#if __has_include("tarnwell_audio/src/ta_biquad.h")
#include "tarnwell_audio/src/ta_biquad.h"
#endif
#if __has_include("tarnwell_audio/src/ta_reverb.h")
#include "tarnwell_audio/src/ta_reverb.h"
#endif
#endif
